#!/usr/bin/env bash
# Runs the given test programs one after the other and fails when one fails or when anything
# they (or the simulated device they start) write to stdout or stderr shows a login secret:
# every cookie, token and password of these tests carries the marker below.
set -uo pipefail
marker=S3cr3t
status=0
for program in "$@"; do
  log=$(mktemp)
  if ! "$program" >"$log" 2>&1; then
    echo "FAILED: $program"
    tail -n 80 "$log"
    status=1
  fi
  if grep -q "$marker" "$log"; then
    # Line numbers only: the report must not repeat the secret.
    echo "A login secret was printed by $program, on output lines:" \
         "$(grep -n "$marker" "$log" | cut -d: -f1 | tr '\n' ' ')"
    status=1
  fi
  rm -f "$log"
done
exit $status
