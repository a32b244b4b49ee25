#!/usr/bin/env bash
# Runs the given test programs one after the other and fails when one fails or when anything
# they (or the simulated devices they start) write to stdout or stderr shows a login secret:
# every cookie, token and password of these tests carries the marker below.
#
#   check-no-secrets.sh [--sim] PROGRAM... [--no-sim PROGRAM...]
#
# The programs after --sim start a simulated device; their output must also hold the line the
# simulator writes when it is ready ("[sim] ..."), which proves that the simulator's own output
# reached the scan. --no-sim ends that list.
set -uo pipefail
marker=S3cr3t
status=0
expect_sim=0
for program in "$@"; do
  case "$program" in
    --sim) expect_sim=1; continue ;;
    --no-sim) expect_sim=0; continue ;;
  esac
  log=$(mktemp)
  if ! "$program" >"$log" 2>&1; then
    echo "FAILED: $program"
    tail -n 80 "$log" | grep -v "$marker"
    status=1
  fi
  if grep -q "$marker" "$log"; then
    # Line numbers only: the report must not repeat the secret.
    echo "A login secret was printed by $program, on output lines:" \
         "$(grep -n "$marker" "$log" | cut -d: -f1 | tr '\n' ' ')"
    status=1
  fi
  if [ "$expect_sim" = 1 ] && ! grep -q '^\[sim\] ' "$log"; then
    echo "The simulated device's own output did not reach the scan of $program"
    status=1
  fi
  rm -f "$log"
done
exit $status
