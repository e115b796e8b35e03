#!/usr/bin/env bash
# Installs the Debian packages Palimora needs, only those that are missing.
#   scripts/setup.sh run    what building and running the program needs
#   scripts/setup.sh test   that plus what the tests use
set -euo pipefail

run_packages=(g++ cmake make pkg-config zlib1g-dev libjpeg62-turbo-dev qt6-base-dev qt6-tools-dev qt6-l10n-tools
  qt6-translations-l10n libqt6svg6 fonts-noto-cjk libwebp-dev libtiff-dev libheif-dev libjxl-dev)
test_packages=(libgtest-dev libpng-dev libgif-dev pngcheck libjpeg-turbo-progs clang libclang-rt-14-dev dpkg-dev file desktop-file-utils lintian xvfb xauth libbenchmark-dev
  webp libtiff-tools libheif-examples libavif-bin libjxl-tools)

wanted=("${run_packages[@]}")
if [[ "${1:-run}" == test ]]; then
  wanted+=("${test_packages[@]}")
fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[[ $(id -u) -ne 0 ]] && sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
