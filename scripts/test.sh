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
# Each test runs once: one with a sanitizer label in that sanitizer's tree, which checks more,
# every other one in the main tree, which leaves the former's programs out of its default build
# (KQ_SANITIZED_TESTS_ELSEWHERE; `cmake --build build --target kq_tests_asan` adds them).
"$root/scripts/build.sh" -DKQ_SANITIZED_TESTS_ELSEWHERE=ON
"$root/scripts/test-tsan.sh"
"$root/scripts/test-asan.sh"
"$root/scripts/test-fuzz.sh"
cd "$build"
ctest --output-on-failure --parallel "${KQ_JOBS:-$(nproc)}" --label-exclude '^(asan|tsan)$' "$@"
