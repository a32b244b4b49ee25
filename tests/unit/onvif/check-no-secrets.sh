#!/usr/bin/env bash
# check-no-secrets.sh LOG...: fails when a log is missing or when anything in it shows an ONVIF
# secret: the password (every password of these tests carries the marker below), an HTTP digest
# response, or a WS-Security password digest or nonce. The logs are what the ONVIF test programs
# (and the simulated device they start) wrote to stdout and stderr in their own test run.
set -uo pipefail
patterns=(
  'S3cr3t'
  'response="?[0-9a-fA-F]{32}'
  '"(password|nonce)" *: *"[^"]+'
  '<([A-Za-z0-9_]+:)?(Password|Nonce)[^>]*>[^<]+'
  'Authorization: *(Basic|Digest) +[^ ]'
)
if [ $# -eq 0 ]; then
  echo "no logs to scan"
  exit 1
fi
status=0
for log in "$@"; do
  if [ ! -f "$log" ]; then
    echo "MISSING: $log (its test did not run to its end in this run)"
    status=1
    continue
  fi
  for pattern in "${patterns[@]}"; do
    if grep -q -E -- "$pattern" "$log"; then
      # Line numbers only: the report must not repeat the secret.
      echo "An ONVIF secret ($pattern) was printed in $log, on output lines:" \
           "$(grep -n -E -- "$pattern" "$log" | cut -d: -f1 | tr '\n' ' ')"
      status=1
    fi
  done
done
exit $status
