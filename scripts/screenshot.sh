#!/usr/bin/env bash
# Renders the main window offscreen with three pictures dropped and one
# previewed, to <build>/screenshot.png. PALIMORA_BUILD_DIR names the build
# directory (default: build), so a second build can render without
# touching the first.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PALIMORA_BUILD_DIR:-build}
scripts/setup.sh test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target gui_screenshot >/dev/null
QT_QPA_PLATFORM=offscreen "$build"/tests/gui/gui_screenshot "$(realpath "$build")/screenshot.png"
