#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer and runs each for the
# given number of seconds (default 120). New crashers are saved into the
# target's folder under fuzz/corpus/ (named crash-<hash>; rename them after
# the fault when fixing it); the growing working corpus stays under
# build-fuzz/ so the repository keeps only the seeds.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
shift || true
scripts/setup.sh test
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPALIMORA_LIBFUZZER=ON -DPALIMORA_TESTS=OFF -DPALIMORA_GUI=OFF >/dev/null
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for f in fuzz/targets/*.cmake; do targets+=("$(basename "$f" .cmake)"); done
fi
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/%/_fuzzer}"
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t" "fuzz/corpus/$t"
  echo "== $t for ${seconds}s"
  dict=()
  [[ -f "fuzz/$t.dict" ]] && dict=(-dict="fuzz/$t.dict")
  "build-fuzz/fuzz/${t}_fuzzer" "build-fuzz/corpus/$t" "fuzz/corpus/$t" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="fuzz/corpus/$t/crash-" 2>&1 | grep -E '^(stat::|#[0-9]+ +DONE|==|SUMMARY|artifact_prefix)' || true
done
