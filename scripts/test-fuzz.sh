#!/usr/bin/env bash
# Builds every fuzz target (declared with kq_add_fuzzer, cmake/KqFuzzing.cmake) with clang in a
# tree of its own (build-fuzz/, or $KQ_FUZZ_BUILD_DIR) and fuzzes each for a short, bounded time
# ($KQ_FUZZ_SECONDS, default 10) from its committed corpus (fuzz/<area>/corpus/<Name>/; what it
# finds goes to a scratch folder). Prints every target's runs and runs per second. Exits
# non-zero on a crash or a sanitizer report; the input is kept in <tree>/fuzz-artifacts: commit
# it to the target's corpus and the corpus test of the normal build replays it from then on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KQ_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${KQ_FUZZ_SECONDS:-10}
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKQ_BUILD_FUZZ=ON -DKQ_BUILD_TESTS=OFF -DKQ_BUILD_BENCH=OFF
else
  cmake "$build" >/dev/null   # the target list is written at configure time
fi
programs=() corpora=() targets=()
while IFS=$'\t' read -r program corpus; do
  programs+=("$program"); corpora+=("$corpus"); targets+=("$(basename "$program")")
done < "$build/fuzz-targets.txt"
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets"; exit 1
fi
cmake --build "$build" --parallel "${KQ_JOBS:-$(nproc)}" --target "${targets[@]}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
summary=()
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  mkdir -p "$scratch/$target"
  echo "== $target (${seconds}s)"
  log="$scratch/$target.log"
  if ! "${programs[$i]}" -max_total_time="$seconds" -timeout=10 -print_funcs=0 -print_final_stats=1 \
       -artifact_prefix="$artifacts/$target-" "$scratch/$target" "${corpora[$i]}" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$target failed; the input is in $artifacts"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  summary+=("$(printf '%-34s %12s runs %10s runs/s' "$target" "${runs:-?}" "${rate:-?}")")
done
echo "== runs per target (${seconds}s each)"
printf '%s\n' "${summary[@]}"
