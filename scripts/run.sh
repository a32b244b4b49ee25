#!/usr/bin/env bash
# Installs what is missing, builds, and starts UnitLocator on the user's display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY is not set). Start it from a desktop session, or under" >&2
  echo "        a virtual display: xvfb-run scripts/run.sh" >&2
  exit 2
fi
"$root/scripts/install-deps.sh"
# The test scripts make warnings errors in the same tree; a newer compiler's new warnings must
# not stop the program from building here.
KQ_TARGETS="UnitLocator" "$root/scripts/build.sh" -DKQ_DEBUG_INFO=full \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF
exec "${KQ_BUILD_DIR:-$root/build}/bin/UnitLocator"
