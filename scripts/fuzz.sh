#!/usr/bin/env bash
# Builds every fuzz target with clang and libFuzzer and runs each for the
# given number of seconds (default 120). New crashers are saved into the
# target's folder under fuzz/corpus/ (named crash-<hash>; rename them after
# the fault when fixing it); the growing working corpus stays under
# build-fuzz/ so the repository keeps only the seeds. Exits non-zero when
# any target found a crash, a leak, a time-out or ran out of memory.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
shift || true
scripts/setup.sh test
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPALIMORA_LIBFUZZER=ON -DPALIMORA_TESTS=OFF -DPALIMORA_GUI=OFF -DPALIMORA_SANITIZE=OFF >/dev/null
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for f in fuzz/targets/*.cmake; do targets+=("$(basename "$f" .cmake)"); done
fi
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/%/_fuzzer}"
failed=()
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t" "fuzz/corpus/$t"
  echo "== $t for ${seconds}s"
  dict=()
  [[ -f "fuzz/$t.dict" ]] && dict=(-dict="fuzz/$t.dict")
  log=build-fuzz/$t.log
  rc=0
  "build-fuzz/fuzz/${t}_fuzzer" "build-fuzz/corpus/$t" "fuzz/corpus/$t" "${dict[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="fuzz/corpus/$t/" >"$log" 2>&1 || rc=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY|artifact_prefix)' "$log" || true
  if [[ $rc -ne 0 ]]; then
    echo "!! $t failed (exit $rc); the input is saved under fuzz/corpus/$t/ as crash-*, the log in $log"
    failed+=("$t")
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets, ${seconds}s each, no failure"
