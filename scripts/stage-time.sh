# Sourced by the build and test scripts. kq_stage NAME COMMAND... runs the command and prints
# how long it took; with KQ_STAGE_LOG set (scripts/test.sh sets it) the line also goes to that
# file, which test.sh prints as one table at the end. A failing command ends the calling script
# as it would without the wrapper (set -e), so only finished stages are timed.
kq_stage() {
  local name=$1 start=$SECONDS line
  shift
  "$@"
  line=$(printf '%-24s %6d s' "$name" $((SECONDS - start)))
  echo "== stage: $line"
  if [ -n "${KQ_STAGE_LOG:-}" ]; then echo "$line" >>"$KQ_STAGE_LOG"; fi
}
