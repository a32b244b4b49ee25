#!/usr/bin/env bash
# Builds every libFuzzer target with clang in a tree of its own (build-fuzz/, or
# $KQ_FUZZ_BUILD_DIR) and runs each for a short time ($KQ_FUZZ_SECONDS, default 10). A folder
# fuzz/<area>/make_seeds.py, when present, writes seed inputs: make_seeds.py <corpus-root>, one
# sub-folder per target. Exits non-zero on a crash or a sanitizer report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KQ_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${KQ_FUZZ_SECONDS:-10}
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKQ_BUILD_FUZZ=ON -DKQ_BUILD_TESTS=OFF -DKQ_BUILD_BENCH=OFF
fi
mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets"; exit 0
fi
cmake --build "$build" --parallel "${KQ_JOBS:-$(nproc)}" --target "${targets[@]}"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for seeds in "$root"/fuzz/*/make_seeds.py; do
  [ -f "$seeds" ] && python3 "$seeds" "$corpus"
done
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
for target in "${targets[@]}"; do
  mkdir -p "$corpus/$target"
  echo "== $target (${seconds}s)"
  log="$corpus/$target.log"
  if ! "$build/bin/$target" -max_total_time="$seconds" -artifact_prefix="$artifacts/$target-" \
       "$corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$target failed; the input is in $artifacts"
    exit 1
  fi
  tail -n 1 "$log"
done
