#!/usr/bin/env bash
# Builds the tests labelled `asan` with AddressSanitizer in a tree of their own (build-asan/, or
# $KQ_ASAN_BUILD_DIR) and runs them. Exits non-zero on a failure or a reported memory error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/sanitizer-tree.sh"
kq_sanitizer_tree_run "${KQ_ASAN_BUILD_DIR:-$root/build-asan}" address Debug asan
