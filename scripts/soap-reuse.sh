# Sourced by the scripts that build a sanitizer or fuzz tree. The ONVIF serializers carry no
# sanitizer or coverage instrumentation in any tree, so such a tree links the main tree's
# compiled copy instead of compiling its own, the longest part of its build.
#   kq_soap_reuse BUILD_DIR MAIN_DIR
# Brings the main tree's copy up to date when BUILD_DIR links it (or will: it is not configured
# yet and the main tree is), and sets KQ_SOAP_REUSE to the configure arguments for a new tree.
kq_soap_reuse() {
  local build=$1 main=$2 soap_from=""
  KQ_SOAP_REUSE=()
  if [ -f "$build/CMakeCache.txt" ]; then
    soap_from=$(sed -n 's/^KQ_ONVIF_SOAP_FROM:PATH=//p' "$build/CMakeCache.txt")
  elif [ -f "$main/onvif/wsdl/kq_onvif_soap.txt" ]; then
    soap_from=$(cd "$main" && pwd)
    KQ_SOAP_REUSE=(-DKQ_ONVIF_SOAP_FROM="$soap_from")
  fi
  if [ -n "$soap_from" ]; then
    cmake --build "$soap_from" --parallel "${KQ_JOBS:-$(nproc)}" --target kq_onvif_soap
  fi
}
