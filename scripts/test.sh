#!/usr/bin/env bash
# Installs what is missing, checks the source layout, builds, and runs every test. Exits
# non-zero on any failure.
# Extra arguments go to ctest (e.g. scripts/test.sh -L settings).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KQ_BUILD_DIR:-$root/build}
source "$root/scripts/stage-time.sh"
# Every stage's time, printed together at the end (and as each stage ends).
export KQ_STAGE_LOG
KQ_STAGE_LOG=$(mktemp)
trap 'rm -f "$KQ_STAGE_LOG"' EXIT
run_start=$SECONDS
# KQ_TESTS_ONLY=1 runs only the main tests, in a tree that is already built.
if [ "${KQ_TESTS_ONLY:-0}" != 1 ]; then
  kq_stage "install check" "$root/scripts/install-deps.sh"
  # A misformatted source fails the run before anything is built.
  kq_stage "format check" "$root/scripts/check-format.sh"
  # Each test runs once: one with a sanitizer label in that sanitizer's tree, which checks more,
  # every other one in the main tree, which leaves the former's programs out of its default
  # build (KQ_SANITIZED_TESTS_ELSEWHERE; `cmake --build build --target kq_tests_asan` adds
  # them). The tree only runs tests here, so line tables are its debug information
  # (scripts/run.sh asks for the full information again). A warning of our own code fails the
  # build here (GCC's maybe-uninitialized apart, cmake/KqCompiler.cmake), never in run.sh.
  kq_stage "main build" "$root/scripts/build.sh" -DKQ_SANITIZED_TESTS_ELSEWHERE=ON \
    -DKQ_DEBUG_INFO=lines -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  "$root/scripts/test-tsan.sh"
  "$root/scripts/test-asan.sh"
  "$root/scripts/test-fuzz.sh"
fi
cd "$build"
status=0
kq_stage "main tests" ctest --output-on-failure --parallel "${KQ_JOBS:-$(nproc)}" \
  --no-tests=error --label-exclude '^(asan|tsan)$' "$@" || status=$?
echo "== stage times"
cat "$KQ_STAGE_LOG"
printf '%-24s %6d s\n' "whole run" $((SECONDS - run_start))
exit $status
