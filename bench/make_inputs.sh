#!/usr/bin/env bash
# Writes the benchmark inputs under build/bench-inputs/scale-<SCALE>/W1..W6,
# deterministically (fixed seeds, no network). Inputs already written by the
# same generator at the same scale are kept.
#   bench/make_inputs.sh            full size
#   QUICK=1 bench/make_inputs.sh    sides shrunk to a tenth
#   SCALE=0.25 bench/make_inputs.sh
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
ensure_packages python3 python3-numpy python3-pil

stamp="scale=$SCALE $(sha256sum "$BENCH_ROOT/bench/make_inputs.py" | cut -d' ' -f1)"
if [[ -f "$INPUTS/.stamp" && "$(cat "$INPUTS/.stamp")" == "$stamp" ]]; then
  echo "Inputs up to date in $INPUTS" >&2
  exit 0
fi
rm -rf "$INPUTS"
mkdir -p "$INPUTS"
$PY "$BENCH_ROOT/bench/make_inputs.py" "$INPUTS" "$SCALE" >&2
echo "$stamp" > "$INPUTS/.stamp"
