# Sourced by the sanitizer test scripts: configures a small build tree of their own once, builds
# the named targets in it and runs the matching tests there.
#   kq_sanitizer_tree_run BUILD_DIR SANITIZER BUILD_TYPE CTEST_REGEX TARGET...
kq_sanitizer_tree_run() {
  local build=$1 sanitizer=$2 build_type=$3 tests=$4
  shift 4
  local root generator=()
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE="$build_type" \
          -DKQ_SANITIZE="$sanitizer" -DKQ_BUILD_BENCH=OFF
  fi
  cmake --build "$build" --parallel "${KQ_JOBS:-$(nproc)}" --target "$@"
  (cd "$build" && ctest --output-on-failure -R "$tests")
}
