#!/usr/bin/env bash
# Renders the main window offscreen with three pictures dropped and one
# previewed, once in Japanese and once in English, to
# <build>/screenshot-ja.png and <build>/screenshot-en.png. PALIMORA_BUILD_DIR
# names the build directory (default: build), so a second build can render
# without touching the first.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PALIMORA_BUILD_DIR:-build}
scripts/setup.sh test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target gui_screenshot >/dev/null
for lang in ja_JP.UTF-8 en_US.UTF-8; do
  env -u LC_ALL -u LC_MESSAGES LANG="$lang" QT_QPA_PLATFORM=offscreen \
    "$build"/tests/gui/gui_screenshot "$(realpath "$build")/screenshot-${lang%%_*}.png"
done
