#!/usr/bin/env bash
# Lists the C and C++ sources that are ours to format, one a line, relative to the source tree
# (KQ_FORMAT_ROOT, by default the tree this script is in). In a git checkout: the tracked
# *.h, *.cpp and *.c files; elsewhere the same kinds under the source folders. Left out: gSOAP
# inputs (*.gsoap.h, soapcpp2's own syntax) and everything generated into build trees.
set -euo pipefail
root=${KQ_FORMAT_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -- '*.h' '*.cpp' '*.c'
else
  folders=()
  for d in platform sdk onvif unitlocator tools tests bench fuzz; do
    if [ -d "$d" ]; then folders+=("$d"); fi
  done
  if [ ${#folders[@]} -gt 0 ]; then
    find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort
  fi
fi | grep -v -e '\.gsoap\.h$' || true
