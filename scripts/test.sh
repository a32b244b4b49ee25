#!/usr/bin/env bash
# Installs what is missing, checks the source layout, builds, and runs every test. Exits
# non-zero on any failure.
# Extra arguments go to ctest (e.g. scripts/test.sh -L settings).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KQ_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
# A misformatted source fails the run before anything is built.
"$root/scripts/check-format.sh"
"$root/scripts/build.sh"
"$root/scripts/test-tsan.sh"
"$root/scripts/test-asan.sh"
"$root/scripts/test-fuzz.sh"
cd "$build"
ctest --output-on-failure --parallel "${KQ_JOBS:-$(nproc)}" "$@"
