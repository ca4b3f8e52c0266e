#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need. Quiet and quick when
# everything is already there; uses sudo when not run as root.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-qpa-plugins libgl-dev
  libsdl2-mixer-dev
  libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev
  libjpeg62-turbo-dev
  libtag1-dev libhpdf-dev libcurl4-openssl-dev ca-certificates nlohmann-json3-dev libzip-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  libebur128-dev fonts-dejavu-core fonts-vlgothic ffmpeg
  fonts-liberation2 xvfb xauth x11-utils strace poppler-utils openssl dpkg-dev file
  clang-14 libclang-rt-14-dev
  libharfbuzz-dev libfribidi-dev fonts-noto-core fonts-wqy-zenhei fonts-nanum fonts-symbola
  libboost-dev libqrencode-dev zbar-tools chromium nodejs
)
PACKAGES+=("$@") # what a caller needs besides (scripts/build.sh: npm where nodejs comes without it)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "Please install as root: apt-get install ${missing[*]}" >&2; exit 1; }
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
