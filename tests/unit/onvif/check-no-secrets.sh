#!/usr/bin/env bash
# Runs the given ONVIF test programs one after the other and fails when one fails or when
# anything they (or the simulated device they start) write to stdout or stderr shows an ONVIF
# secret: the password (every password of these tests carries the marker below), an HTTP digest
# response, or a WS-Security password digest or nonce.
set -uo pipefail
patterns=(
  'S3cr3t'
  'response="?[0-9a-fA-F]{32}'
  '"(password|nonce)" *: *"[^"]+'
  '<([A-Za-z0-9_]+:)?(Password|Nonce)[^>]*>[^<]+'
  'Authorization: *(Basic|Digest) +[^ ]'
)
status=0
for program in "$@"; do
  log=$(mktemp)
  if ! "$program" >"$log" 2>&1; then
    echo "FAILED: $program"
    tail -n 80 "$log" | grep -v -E "$(IFS='|'; echo "${patterns[*]}")"
    status=1
  fi
  for pattern in "${patterns[@]}"; do
    if grep -q -E -- "$pattern" "$log"; then
      # Line numbers only: the report must not repeat the secret.
      echo "An ONVIF secret ($pattern) was printed by $program, on output lines:" \
           "$(grep -n -E -- "$pattern" "$log" | cut -d: -f1 | tr '\n' ' ')"
      status=1
    fi
  done
  rm -f "$log"
done
exit $status
