#!/usr/bin/env bash
# Rewrites our C and C++ sources (the list of scripts/format-files.sh, or the files given) to
# follow .clang-format. scripts/check-format.sh checks the same list without changing it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${KQ_FORMAT_ROOT:-$(cd "$here/.." && pwd)}
clang_format=${CLANG_FORMAT:-clang-format}
if ! "$clang_format" --version 2>/dev/null | grep -q 'version 14\.'; then
  echo "format: needs clang-format 14 (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
cd "$root"
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(KQ_FORMAT_ROOT="$root" "$here/format-files.sh")
fi
if [ ${#files[@]} -gt 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 "$clang_format" --style=file -i
fi
