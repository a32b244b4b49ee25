#!/usr/bin/env bash
# Checks that our C and C++ sources follow .clang-format; names every file that does not and
# exits non-zero. Without arguments it checks the list of scripts/format-files.sh, otherwise the
# files given. scripts/format.sh rewrites the files into shape.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${KQ_FORMAT_ROOT:-$(cd "$here/.." && pwd)}
clang_format=${CLANG_FORMAT:-clang-format}

# Other clang-format versions lay out some constructs differently; only 14 (Debian 12) counts.
if ! version=$("$clang_format" --version 2>/dev/null); then
  echo "check-format: $clang_format not found (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
if ! grep -q 'version 14\.' <<<"$version"; then
  echo "check-format: needs clang-format 14, found: $version" >&2
  exit 2
fi

cd "$root"
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(KQ_FORMAT_ROOT="$root" "$here/format-files.sh")
fi
if [ ${#files[@]} -eq 0 ]; then
  exit 0
fi

# One clang-format run per batch; every complaint starts with "<file>:<line>:<column>: ".
set +e
report=$(printf '%s\0' "${files[@]}" |
  xargs -0 "$clang_format" --style=file --dry-run --Werror 2>&1)
status=$?
set -e
if [ $status -eq 0 ]; then
  exit 0
fi
bad=$(grep -oE '^[^:[:space:]][^:]*:[0-9]+:[0-9]+: (error|warning):' <<<"$report" |
  sed -E 's/:[0-9]+:[0-9]+: (error|warning):$//' | sort -u)
if [ -z "$bad" ]; then
  # Not a layout complaint (a file that cannot be read, a broken .clang-format): show it whole.
  echo "$report" >&2
  echo "check-format: clang-format failed" >&2
  exit 2
fi
echo "Not formatted (run scripts/format.sh):" >&2
sed 's/^/  /' <<<"$bad" >&2
exit 1
