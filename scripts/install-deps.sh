#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git clang-format lld
  qt6-base-dev qt6-base-dev-tools libqt6svg6-dev qt6-image-formats-plugins qt6-httpserver-dev qt6-websockets-dev
  qt6-multimedia-dev qt6-webengine-dev qt6-webchannel-dev qt6-pdf-dev qt6-tools-dev libqt6opengl6-dev
  qcoro-qt6-dev
  libsqlite3-dev libsqlitecpp-dev
  libprotobuf-dev protobuf-compiler
  libssl-dev libmp3lame-dev libmpv-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libzip-dev zlib1g-dev libmd4c-dev libmd4c-html0-dev libgumbo-dev libqrencode-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick fonts-noto-cjk fonts-noto-color-emoji fonts-texgyre-math valgrind stress-ng
  fonts-arphic-uming fonts-arphic-ukai fonts-wqy-zenhei poppler-utils docx2txt
  breeze-icon-theme qt6-translations-l10n python3
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
