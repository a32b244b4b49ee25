#!/usr/bin/env bash
# Builds the tests labelled `tsan` with ThreadSanitizer in a tree of their own (build-tsan/, or
# $KQ_TSAN_BUILD_DIR) and runs them. Exits non-zero on a failure or a reported race.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/sanitizer-tree.sh"
kq_sanitizer_tree_run "${KQ_TSAN_BUILD_DIR:-$root/build-tsan}" thread RelWithDebInfo tsan
