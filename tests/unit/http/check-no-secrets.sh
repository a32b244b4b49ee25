#!/usr/bin/env bash
# Fails when a log is missing or when anything in it shows a login secret: every cookie, token
# and password of these tests carries the marker below. The logs are what the test programs
# (and the simulated devices they start) wrote to stdout and stderr in their own test run.
#
#   check-no-secrets.sh [--no-sim TEST]... LOG...
#
# Every program starts a simulated device unless its test is named with --no-sim; the log of one
# that does must also hold the line the simulator writes when it is ready ("[sim] ..."), which
# proves that the simulator's own output reached the scan.
set -uo pipefail
marker=S3cr3t
no_sim=" "
while [ $# -ge 2 ] && [ "$1" = --no-sim ]; do
  no_sim+="$2 "
  shift 2
done
if [ $# -eq 0 ]; then
  echo "no logs to scan"
  exit 1
fi
status=0
scanned=" "
for log in "$@"; do scanned+="$(basename "$log" .log) "; done
for test in $no_sim; do
  case "$scanned" in
    *" $test "*) ;;
    *) echo "--no-sim $test: no log of that test is scanned"; status=1 ;;
  esac
done
for log in "$@"; do
  if [ ! -f "$log" ]; then
    echo "MISSING: $log (its test did not run to its end in this run)"
    status=1
    continue
  fi
  if grep -q "$marker" "$log"; then
    # Line numbers only: the report must not repeat the secret.
    echo "A login secret was printed in $log, on output lines:" \
         "$(grep -n "$marker" "$log" | cut -d: -f1 | tr '\n' ' ')"
    status=1
  fi
  case "$no_sim" in
    *" $(basename "$log" .log) "*) ;;
    *)
      if ! grep -q '^\[sim\] ' "$log"; then
        echo "The simulated device's own output did not reach the scan of $log"
        status=1
      fi
      ;;
  esac
done
exit $status
