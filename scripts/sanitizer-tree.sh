# Sourced by the sanitizer test scripts: configures a build tree of their own once, builds in it
# only the programs of the tests that carry the sanitizer's ctest label (the target
# kq_tests_<label>, which cmake/KqTesting.cmake derives from the labels) and runs those tests.
# When the main tree (build/, or $KQ_BUILD_DIR) is configured, the sanitizer tree links its
# compiled ONVIF serializers (built outside any sanitizer in every tree) instead of compiling
# its own; the main tree's copy is brought up to date first. The tests run as many at a time as
# the main tree's (tests that need the machine alone say so, RUN_SERIAL).
#   kq_sanitizer_tree_run BUILD_DIR SANITIZER BUILD_TYPE LABEL
kq_sanitizer_tree_run() {
  local build=$1 sanitizer=$2 build_type=$3 label=$4
  local root main soap_from="" generator=() reuse=()
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  main=${KQ_BUILD_DIR:-$root/build}
  if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  if [ -f "$build/CMakeCache.txt" ]; then
    soap_from=$(sed -n 's/^KQ_ONVIF_SOAP_FROM:PATH=//p' "$build/CMakeCache.txt")
  elif [ -f "$main/onvif/wsdl/kq_onvif_soap.txt" ]; then
    soap_from=$(cd "$main" && pwd)
    reuse=(-DKQ_ONVIF_SOAP_FROM="$soap_from")
  fi
  if [ -n "$soap_from" ]; then
    cmake --build "$soap_from" --parallel "${KQ_JOBS:-$(nproc)}" --target kq_onvif_soap
  fi
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE="$build_type" \
          -DKQ_SANITIZE="$sanitizer" -DKQ_BUILD_BENCH=OFF "${reuse[@]}"
  fi
  cmake --build "$build" --parallel "${KQ_JOBS:-$(nproc)}" --target "kq_tests_$label"
  (cd "$build" && ctest --output-on-failure --no-tests=error --parallel "${KQ_JOBS:-$(nproc)}" \
                       -L "^${label}\$")
}
