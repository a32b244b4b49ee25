#!/usr/bin/env bash
# keep-output.sh LOG COMMAND...: runs COMMAND, passes on what it writes to stdout and stderr and
# also keeps it in LOG for a later test that scans it, and exits with COMMAND's status. LOG
# appears only once COMMAND has ended, so a scan never reads a run that is still going on.
set -uo pipefail
log=$1
shift
mkdir -p "$(dirname "$log")"
rm -f "$log" "$log.part"
"$@" 2>&1 | tee "$log.part"
status=${PIPESTATUS[0]}
mv -f "$log.part" "$log"
exit "$status"
