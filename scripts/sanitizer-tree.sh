# Sourced by the sanitizer test scripts: configures a build tree of their own once, builds in it
# only the programs of the tests that carry the sanitizer's ctest label (the target
# kq_tests_<label>, which cmake/KqTesting.cmake derives from the labels) and runs those tests.
# When the main tree (build/, or $KQ_BUILD_DIR) is configured, the sanitizer tree links its
# compiled ONVIF serializers (soap-reuse.sh). The tests run as many at a time as the main tree's
# (tests that need the machine alone say so, RUN_SERIAL).
#   kq_sanitizer_tree_run BUILD_DIR SANITIZER BUILD_TYPE LABEL
source "$(dirname "${BASH_SOURCE[0]}")/soap-reuse.sh"
source "$(dirname "${BASH_SOURCE[0]}")/stage-time.sh"
# Configures BUILD_DIR once and builds the programs of LABEL's tests in it (run by kq_stage, so
# each step returns its own failure). A warning of our own code fails the build (GCC's
# maybe-uninitialized apart, cmake/KqCompiler.cmake); like every argument here, that takes effect
# when the tree is configured, so a tree configured before keeps what it had (CI starts clean).
kq_sanitizer_tree_build() {
  local build=$1 sanitizer=$2 build_type=$3 label=$4
  local root generator=()
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE="$build_type" \
          -DKQ_SANITIZE="$sanitizer" -DKQ_BUILD_BENCH=OFF -DKQ_DEBUG_INFO=lines \
          -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${KQ_SOAP_REUSE[@]}" || return
  fi
  cmake --build "$build" --parallel "${KQ_JOBS:-$(nproc)}" --target "kq_tests_$label"
}
kq_sanitizer_tree_run() {
  local build=$1 sanitizer=$2 build_type=$3 label=$4 root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  kq_soap_reuse "$build" "${KQ_BUILD_DIR:-$root/build}"
  kq_stage "$label build" kq_sanitizer_tree_build "$build" "$sanitizer" "$build_type" "$label"
  (cd "$build" && kq_stage "$label tests" ctest --output-on-failure --no-tests=error \
                   --parallel "${KQ_JOBS:-$(nproc)}" -L "^${label}\$")
}
