#!/usr/bin/env bash
# Installs every Debian 12 package Pimo needs to build, test and run.
# Safe to run again: it asks apt only for what is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential g++ cmake ninja-build pkg-config git
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  # fuzzing and sanitizers
  clang libclang-rt-14-dev afl++ gcc-12-plugin-dev
  # core and store
  libicu-dev libutfcpp-dev libsqlite3-dev libssl-dev
  # application
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins libqt6svg6
  libgl-dev libxkbcommon-dev
  librsvg2-dev libcairo2-dev libfontconfig-dev zlib1g-dev libharfbuzz-dev
  # text recognition reads English always; other tesseract-ocr-* languages of the
  # user's locale are used when installed (README, "Languages of text recognition")
  libtesseract-dev tesseract-ocr-eng
  libarchive-dev
  curl ca-certificates
  # self-update tests: a loopback HTTPS server, certificates and keys, /bin/kill
  python3 openssl procps
  # the installed desktop entry is checked by the distribution's own validator
  desktop-file-utils
  # fonts the layout and exports are pinned to
  fontconfig fonts-dejavu-core fonts-liberation2 fonts-noto-color-emoji fonts-wqy-microhei
  # a display for running the window on a machine without one
  xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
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
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
