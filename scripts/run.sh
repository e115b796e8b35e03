#!/usr/bin/env bash
# Installs what is missing, builds build/palimora and joins the sample
# images side by side in a scratch folder under build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPALIMORA_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target palimora >/dev/null
out=build/sample-join
rm -rf "$out" && mkdir -p "$out"
cp samples/* "$out"/
build/palimora "$out"/*
result=$(ls "$out"/*_linked* 2>/dev/null | head -n 1)
echo "Joined $(ls samples | wc -l) sample images into: $result"
