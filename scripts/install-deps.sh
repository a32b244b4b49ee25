#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need; installs only what is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qtbase5-dev qttools5-dev-tools qttranslations5-l10n
  libboost1.81-dev libboost-system1.81-dev libboost-thread1.81-dev libboost-url1.81-dev
  libprotobuf-dev libprotobuf-lite32 protobuf-compiler
  libssl-dev libcurl4-openssl-dev libjsoncpp-dev rapidjson-dev libxlsxwriter-dev
  gsoap libgsoap-dev
  googletest libgtest-dev libgmock-dev
  xvfb xauth python3 python3-cryptography iproute2 procps
  clang libclang-rt-14-dev libbenchmark-dev
  lld   # links several times faster than GNU ld (cmake/KqCompiler.cmake)
  clang-format git   # the source layout check (scripts/check-format.sh) and its test
  valgrind   # instruction counts of the depacketiser benchmark (callgrind)
  ffmpeg   # makes the frame-size fixture of the frame buffer tests
  fonts-liberation2   # metric match for "Arial", the font the style sheet asks for
  fonts-noto-cjk      # the Chinese texts' font (what Debian's Chinese desktop installs)
  fontconfig          # fc-match: a fit test finds the Liberation fonts for a child of its own
  locales             # locale sources: the date-parser test builds de_DE and zh_CN itself
  # a real RTSP peer for the RTSP client's tests (GStreamer's rtsp-server, media made by ffmpeg)
  python3-gi gir1.2-gst-rtsp-server-1.0 python3-gst-1.0 gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-tools
  stunnel4   # TLS in front of that peer: RTSP and its HTTP tunnel over TLS
  time strace hyperfine   # the RTSP client benchmark: CPU time, recv calls, time to first frame
  nmap   # the address-range search benchmark: its TCP connect scan of the same range
  python3-openpyxl libreoffice-calc-nogui   # read the exported workbooks back in the tests
  libgl1-mesa-dri   # a desktop machine's GL driver: the window tests must run clean beside it
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
