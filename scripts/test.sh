#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal
# build, and one under AddressSanitizer and UndefinedBehaviorSanitizer.
# Each build is configured with every option the tests need, whatever an
# earlier configure (such as scripts/run.sh's) left in its cache.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
status=0
for variant in build build-asan; do
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPALIMORA_TESTS=ON -DPALIMORA_GUI=ON -DPALIMORA_BENCH=OFF
         -DPALIMORA_LIBFUZZER=OFF -DPALIMORA_SANITIZE=OFF)
  [[ $variant == build-asan ]] && flags+=(-DPALIMORA_SANITIZE=ON)
  echo "== $variant"
  cmake -S . -B "$variant" "${flags[@]}" >/dev/null
  cmake --build "$variant" -j"$jobs"
  # A build without tests must fail here, not pass with nothing run.
  (cd "$variant" && ctest --output-on-failure --no-tests=error -j"$jobs" | tee ctest.log) || status=1
done
exit $status
