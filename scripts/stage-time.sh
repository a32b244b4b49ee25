# Sourced by the build and test scripts. kq_stage NAME COMMAND... runs the command, prints how
# long it took and returns the command's status, however kq_stage itself is called: alone under
# set -e a failing stage ends the calling script with that status, and on the left of || or &&
# the caller gets it. A failed stage's time is printed too, marked as failed. With KQ_STAGE_LOG
# set (scripts/test.sh sets it) the line also goes to that file, which test.sh prints as one
# table at the end.
# Bash ignores set -e inside anything run on the left of || or &&, this function's command
# included, so a shell function given as COMMAND must return its first failure itself
# (`step || return`) rather than rely on set -e.
kq_stage() {
  local name=$1 start=$SECONDS line status=0
  shift
  "$@" || status=$?
  line=$(printf '%-24s %6d s' "$name" $((SECONDS - start)))
  if [ "$status" -ne 0 ]; then line="$line  (failed, status $status)"; fi
  echo "== stage: $line"
  if [ -n "${KQ_STAGE_LOG:-}" ]; then echo "$line" >>"$KQ_STAGE_LOG"; fi
  return "$status"
}
