#!/usr/bin/env bash
# Builds every fuzz target (declared with kq_add_fuzzer, cmake/KqFuzzing.cmake) with clang in a
# tree of its own (build-fuzz/, or $KQ_FUZZ_BUILD_DIR) and fuzzes each for a short, bounded time
# ($KQ_FUZZ_SECONDS, default 10) from its committed corpus (fuzz/<area>/corpus/<Name>/; what it
# finds goes to a scratch folder), as many targets at a time as there are processors
# ($KQ_FUZZ_JOBS, default $KQ_JOBS or nproc: a fuzzer runs on one thread, so each target still
# gets its whole time on a processor). Prints every target's runs and runs per second. Exits
# non-zero on a crash or a sanitizer report; the input is kept in <tree>/fuzz-artifacts: commit
# it to the target's corpus and the corpus test of the normal build replays it from then on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KQ_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${KQ_FUZZ_SECONDS:-10}
# Links the main tree's ONVIF serializers when that tree is configured (soap-reuse.sh).
source "$root/scripts/soap-reuse.sh"
source "$root/scripts/stage-time.sh"
kq_soap_reuse "$build" "${KQ_BUILD_DIR:-$root/build}"
# Configures the tree once, reads its target list and builds every target (run by kq_stage, so
# each step returns its own failure). A warning of our own code fails the build; like every
# configure argument, that takes effect in a tree configured here (CI starts clean).
configure_and_build() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DKQ_BUILD_FUZZ=ON -DKQ_BUILD_TESTS=OFF -DKQ_BUILD_BENCH=OFF \
          -DKQ_DEBUG_INFO=lines -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${KQ_SOAP_REUSE[@]}" || return
  else
    cmake "$build" >/dev/null || return   # the target list is written at configure time
  fi
  while IFS=$'\t' read -r program corpus; do
    programs+=("$program"); corpora+=("$corpus"); targets+=("$(basename "$program")")
  done < "$build/fuzz-targets.txt" || return
  if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets"; return 1
  fi
  cmake --build "$build" --parallel "${KQ_JOBS:-$(nproc)}" --target "${targets[@]}"
}
programs=() corpora=() targets=()
kq_stage "fuzz build" configure_and_build
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
parallel=${KQ_FUZZ_JOBS:-${KQ_JOBS:-$(nproc)}}

# Fuzzes target $1 (an index); its log and exit status go to the scratch folder.
fuzz_one() {
  local i=$1 target=${targets[$1]} status=0
  mkdir -p "$scratch/$target"
  "${programs[$i]}" -max_total_time="$seconds" -timeout=10 -print_funcs=0 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" "$scratch/$target" "${corpora[$i]}" \
    >"$scratch/$target.log" 2>&1 || status=$?
  echo "$status" >"$scratch/$target.status"
}

# Fuzzes every target, $parallel at a time.
fuzz_all() {
  local running=0 i
  for i in "${!targets[@]}"; do
    if [ "$running" -ge "$parallel" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    echo "== ${targets[$i]} (${seconds}s)"
    fuzz_one "$i" &
    running=$((running + 1))
  done
  wait
}
kq_stage "fuzz runs" fuzz_all

summary=() failed=()
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$scratch/$target.log"
  if [ "$(cat "$scratch/$target.status" 2>/dev/null || echo missing)" != 0 ]; then
    tail -n 60 "$log"
    echo "$target failed; the input is in $artifacts"
    failed+=("$target")
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  summary+=("$(printf '%-34s %12s runs %10s runs/s' "$target" "${runs:-?}" "${rate:-?}")")
done
echo "== runs per target (${seconds}s each, ${parallel} at a time)"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
