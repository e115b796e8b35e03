#!/usr/bin/env bash
# Times build/palimora against libvips, ImageMagick 6, GraphicsMagick and
# Pillow on the same inputs in the same run and prints a Markdown table of
# median wall times, paired ratios, peak memory and the canvas each wrote.
#
#   bench/compare.sh                   timing and memory, all workloads
#   bench/compare.sh --check [TOOL...] check the written pictures against a
#                                      reference join (default: palimora)
#
# Environment:
#   QUICK=1          sides shrunk to a tenth, 3 rounds (for trying the script)
#   SCALE=F          side factor of the inputs (default 1, QUICK: 0.1)
#   RUNS=N           alternating rounds (default 10, QUICK: 3)
#   WORKLOADS="W1 W3" subset of W1 W2 W3 W4 W5 W6
#   TOOLS="..."      subset of: palimora vips im gm pil
#   PALIMORA=PATH    the binary to time (default build/palimora)
#   VIPS_ACCESS=sequential  open the libvips inputs for sequential access
#
# Workloads:
#   W1  8 JPEG photos 3000 x 2000 side by side, JPEG quality 70
#   W2  6 PNG screenshots 1920 x 1080, one under another, PNG
#   W3  24 small BMP/GIF/palette PNG/RGBA PNG/JPEG files, side by side, PNG
#   W4  40 JPEG 1200 x 800, one under another, JPEG quality 70
#   W5  12 JPEG photos 6000 x 4000, one under another, JPEG quality 70
#   W6  4 WebP and 4 LZW TIFF photos 3000 x 2000, side by side, JPEG quality 70
set -euo pipefail
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"

ensure_packages hyperfine time libvips-tools libvips-dev gcc pkg-config imagemagick \
  graphicsmagick python3-numpy python3-pil libjpeg-turbo-progs
"$BENCH_ROOT/bench/make_inputs.sh"

PALIMORA=$(realpath -m "${PALIMORA:-$BENCH_ROOT/build/palimora}")
WORKLOADS=${WORKLOADS:-W1 W2 W3 W4 W5 W6}
TOOLS=${TOOLS:-palimora vips im gm pil}
RUN_DIR=$BENCH_ROOT/build/bench-run/scale-$SCALE
QUALITY=70
SUFFIX=_joined
# Named by full path: a convert earlier on PATH need not be ImageMagick.
IM=/usr/bin/convert-im6.q16
GM=/usr/bin/gm
VIPS=/usr/bin/vips
# The batch road without a window, even where a display is at hand.
export QT_QPA_PLATFORM=offscreen

# ImageMagick's stock policy refuses pictures wider or taller than 16K pixels
# and caps its memory; the joins here are larger. A private policy file
# raises the limits for these runs only.
MAGICK_DIR=$RUN_DIR/magick
mkdir -p "$MAGICK_DIR"
cat > "$MAGICK_DIR/policy.xml" <<'EOF'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="32GiB"/>
  <policy domain="resource" name="width" value="1MP"/>
  <policy domain="resource" name="height" value="1MP"/>
  <policy domain="resource" name="area" value="16GP"/>
  <policy domain="resource" name="disk" value="64GiB"/>
</policymap>
EOF
export MAGICK_CONFIGURE_PATH=$MAGICK_DIR

# W3 mixes sizes and band counts, which "vips arrayjoin" cannot join into
# the same picture; a small libvips program does it there.
VIPS_JOIN=$RUN_DIR/vips_join
if [[ ! -x $VIPS_JOIN || $BENCH_ROOT/bench/vips_join.c -nt $VIPS_JOIN ]]; then
  # shellcheck disable=SC2046
  gcc -O2 -Wall -Wextra -o "$VIPS_JOIN" "$BENCH_ROOT/bench/vips_join.c" $(pkg-config --cflags --libs vips)
fi

# Sets DIRECTION (h: side by side, v: one under another), FORMAT (jpg|png),
# TITLE and FILES (the inputs in join order) for workload $1.
workload() {
  case $1 in
    W1) DIRECTION=h FORMAT=jpg TITLE="8 JPEG photos, side by side, JPEG q70" ;;
    W2) DIRECTION=v FORMAT=png TITLE="6 PNG screenshots, one under another, PNG" ;;
    W3) DIRECTION=h FORMAT=png TITLE="24 small mixed files, side by side, PNG" ;;
    W4) DIRECTION=v FORMAT=jpg TITLE="40 JPEG 1200x800, one under another, JPEG q70" ;;
    W5) DIRECTION=v FORMAT=jpg TITLE="12 JPEG photos 6000x4000, one under another, JPEG q70" ;;
    W6) DIRECTION=h FORMAT=jpg TITLE="4 WebP + 4 TIFF photos 3000x2000, side by side, JPEG q70" ;;
    *) echo "unknown workload $1" >&2; exit 2 ;;
  esac
  mapfile -t FILES < <(find "$INPUTS/$1" -maxdepth 1 -type f ! -name '.*' | LC_ALL=C sort)
  [[ ${#FILES[@]} -gt 0 ]] || { echo "no inputs in $INPUTS/$1" >&2; exit 1; }
}

out_dir() { echo "$RUN_DIR/$1/out/$2"; }

# The file a tool writes for workload $1: palimora derives it from the first
# input (base name, suffix, extension of the format); the peers get a fixed name.
output_file() {
  local w=$1 tool=$2
  if [[ $tool == palimora ]]; then
    local base
    base=$(basename "${FILES[0]}")
    echo "$(out_dir "$w" palimora)/${base%.*}$SUFFIX.$FORMAT"
  else
    echo "$(out_dir "$w" "$tool")/joined.$FORMAT"
  fi
}

# A private copy of the binary with its own INI file beside it.
prepare_palimora() {
  local w=$1 bin=$RUN_DIR/$1/bin
  mkdir -p "$bin"
  cp "$PALIMORA" "$bin/palimora"
  local format=0 alignment=0
  [[ $FORMAT == png ]] && format=1
  [[ $DIRECTION == h ]] && alignment=1
  cat > "$bin/palimora.ini" <<EOF
[Main]
Format=$format
Alignment=$alignment
Quality=$QUALITY
OutPutDirectory=$(out_dir "$w" palimora)
Sorted=0
Prefix=
Suffix=$SUFFIX
EOF
}

# Fills ARGV with the command line of tool $2 for workload $1.
tool_argv() {
  local w=$1 tool=$2 out
  out=$(output_file "$w" "$tool")
  case $tool in
    palimora)
      ARGV=("$RUN_DIR/$w/bin/palimora" "${FILES[@]}") ;;
    vips)
      if [[ $w == W3 ]]; then
        ARGV=("$VIPS_JOIN" "$DIRECTION" "$out" "${FILES[@]}")
        return
      fi
      local across=1 target=$out list=() f
      [[ $DIRECTION == h ]] && across=${#FILES[@]}
      [[ $FORMAT == jpg ]] && target="${out}[Q=$QUALITY,optimize_coding=false]"
      for f in "${FILES[@]}"; do
        list+=("$f${VIPS_ACCESS:+[access=$VIPS_ACCESS]}")
      done
      ARGV=("$VIPS" arrayjoin "${list[*]}" "$target" --across "$across"
            --halign low --valign low --background 255) ;;
    im|gm)
      local prog=("$IM") append=+append
      [[ $tool == gm ]] && prog=("$GM" convert)
      [[ $DIRECTION == v ]] && append=-append
      if [[ $FORMAT == jpg ]]; then
        ARGV=("${prog[@]}" "${FILES[@]}" -background white "$append"
              -define jpeg:optimize-coding=false -sampling-factor 2x2 -quality "$QUALITY" "$out")
      else
        local opaque=(-alpha off)
        [[ $tool == gm ]] && opaque=(+matte)
        ARGV=("${prog[@]}" "${FILES[@]}" -background white "$append" "${opaque[@]}" "PNG24:$out")
      fi ;;
    pil)
      ARGV=("$PY" "$BENCH_ROOT/bench/pil_join.py" "$DIRECTION" "$QUALITY" "$out" "${FILES[@]}") ;;
    *) echo "unknown tool $tool" >&2; exit 2 ;;
  esac
}

clean_out() { rm -rf "$1"; mkdir -p "$1"; }

# Runs tool $2 once on workload $1 from a clean output folder and checks that
# it wrote its file; prints the reason and fails otherwise.
run_once() {
  local w=$1 tool=$2 log=$RUN_DIR/$1/$2.log mark=$RUN_DIR/$1/.before-$2
  clean_out "$(out_dir "$w" "$tool")"
  tool_argv "$w" "$tool"
  touch "$mark"
  local rc=0
  timeout 1800 "${ARGV[@]}" >"$log" 2>&1 || rc=$?
  # A file written beside the inputs would join the next run's inputs.
  local stray
  stray=$(find "$INPUTS/$w" -newer "$mark" -type f | tr '\n' ' ')
  if [[ -n $stray ]]; then
    echo "$w: $tool wrote beside the inputs, removed: $stray" >&2
    find "$INPUTS/$w" -newer "$mark" -type f -delete
  fi
  if [[ $rc -ne 0 ]]; then
    echo "$w: $tool failed (exit $rc): $(head -c 300 "$log")" >&2
    return 1
  fi
  local expected
  expected=$(output_file "$w" "$tool")
  if [[ ! -s $expected ]]; then
    local written
    written=$(find "$(out_dir "$w" "$tool")" -type f | tr '\n' ' ')
    echo "$w: $tool did not write $expected (written: ${written:-nothing})" >&2
    return 1
  fi
}

setup_workload() {
  local w=$1
  workload "$w"
  mkdir -p "$RUN_DIR/$w"
  rm -rf "$RUN_DIR/$w/rounds" "$RUN_DIR/$w/out"
  mkdir -p "$RUN_DIR/$w/rounds"
  ACTIVE=()
  local tool
  for tool in $TOOLS; do
    if [[ $tool == palimora ]]; then
      if [[ ! -x $PALIMORA ]]; then
        echo "$w: no binary at $PALIMORA; palimora left out" >&2
        continue
      fi
      prepare_palimora "$w"
    fi
    # One untimed run each: a tool that fails or writes nothing is left out
    # of the table rather than stopping the others.
    if run_once "$w" "$tool"; then
      ACTIVE+=("$tool")
    else
      echo "$w: $tool left out" >&2
    fi
  done
}

# Hyperfine's command text (split by it into words without a shell).
quoted() { local q; printf -v q '%q ' "$@"; echo "${q% }"; }

time_workload() {
  local w=$1 n=${#ACTIVE[@]} round i tool
  [[ $n -gt 0 ]] || return 0
  for ((round = 0; round < RUNS; round++)); do
    # Every round runs each tool once; the order rotates so that no tool
    # always follows the same neighbour.
    local args=(-N --runs 1 --style basic --export-json "$RUN_DIR/$w/rounds/$(printf %03d "$round").json")
    [[ $round -eq 0 ]] && args+=(--warmup 1)
    local names=() prepares=() commands=()
    for ((i = 0; i < n; i++)); do
      tool=${ACTIVE[$(((i + round) % n))]}
      tool_argv "$w" "$tool"
      names+=(-n "$tool")
      prepares+=(--prepare "$(quoted find "$(out_dir "$w" "$tool")" -mindepth 1 -delete)")
      commands+=("$(quoted "${ARGV[@]}")")
    done
    echo "$w: round $((round + 1))/$RUNS" >&2
    hyperfine "${args[@]}" "${names[@]}" "${prepares[@]}" "${commands[@]}" >>"$RUN_DIR/$w/hyperfine.log" 2>&1 \
      || { echo "$w: hyperfine failed, see $RUN_DIR/$w/hyperfine.log" >&2; exit 1; }
  done
}

# Peak resident set size of one run per tool, and the canvas it wrote.
measure_workload() {
  local w=$1 tool kb file
  : > "$RUN_DIR/$w/mem.tsv"
  : > "$RUN_DIR/$w/canvas.tsv"
  : > "$RUN_DIR/$w/commands.tsv"
  for tool in "${ACTIVE[@]}"; do
    clean_out "$(out_dir "$w" "$tool")"
    tool_argv "$w" "$tool"
    printf '%s\t%s\n' "$tool" "$(quoted "${ARGV[@]}")" >> "$RUN_DIR/$w/commands.tsv"
    /usr/bin/time -v -o "$RUN_DIR/$w/time-$tool.txt" "${ARGV[@]}" >/dev/null 2>&1 \
      || { echo "$w: $tool failed under /usr/bin/time" >&2; continue; }
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$RUN_DIR/$w/time-$tool.txt")
    printf '%s\t%s\n' "$tool" "$kb" >> "$RUN_DIR/$w/mem.tsv"
    file=$(output_file "$w" "$tool")
    printf '%s\t%sx%s, %s bands\n' "$tool" "$(vipsheader -f width "$file")" \
      "$(vipsheader -f height "$file")" "$(vipsheader -f bands "$file")" >> "$RUN_DIR/$w/canvas.tsv"
  done
  $PY -c 'import json, sys
json.dump({"title": sys.argv[1], "direction": sys.argv[2], "format": sys.argv[3],
           "tools": sys.argv[4].split(), "inputs": sys.argv[5:]}, sys.stdout, indent=1)' \
    "$TITLE" "$DIRECTION" "$FORMAT" "${ACTIVE[*]}" "${FILES[@]}" > "$RUN_DIR/$w/workload.json"
}

# Compares what tool $2 wrote for workload $1 with the reference join.
check_workload() {
  local w=$1 tool=$2 ref=$RUN_DIR/$1/expected
  RESULT="FAIL"
  if [[ $tool == palimora ]]; then
    [[ -x $PALIMORA ]] || { RESULT="n/a (no binary at $PALIMORA)"; return 0; }
    prepare_palimora "$w"
  fi
  if ! run_once "$w" "$tool" 2>"$RUN_DIR/$w/check-$tool.err"; then
    RESULT="FAIL: $(tr '\n' ' ' < "$RUN_DIR/$w/check-$tool.err")"
    return 0
  fi
  local written
  written=$(output_file "$w" "$tool")
  [[ -s $ref.ppm ]] || $PY "$BENCH_ROOT/bench/reference_join.py" expect "$DIRECTION" "$ref.ppm" "${FILES[@]}"
  if [[ $FORMAT == jpg ]]; then
    [[ -s $ref.jpg ]] || cjpeg -quality "$QUALITY" -outfile "$ref.jpg" "$ref.ppm"
    if cmp -s "$ref.jpg" "$written"; then
      RESULT="PASS: $(basename "$written") is byte-identical to cjpeg -quality $QUALITY"
    else
      RESULT="FAIL: $(basename "$written") differs from cjpeg -quality $QUALITY ($(stat -c %s "$written") vs $(stat -c %s "$ref.jpg") bytes; $(cmp "$ref.jpg" "$written" 2>&1 | head -1 || true))"
    fi
  else
    local why
    if why=$($PY "$BENCH_ROOT/bench/reference_join.py" compare-png "$ref.ppm" "$written"); then
      RESULT="PASS: $(basename "$written") decodes to the reference pixels"
    else
      RESULT="FAIL: $(basename "$written"): $why"
    fi
  fi
}

run_checks() {
  local tools=("$@") w tool failed=0
  [[ ${#tools[@]} -gt 0 ]] || tools=(palimora)
  echo "### Correctness at scale $SCALE"
  echo
  echo "| Workload | tool | result |"
  echo "|---|---|---|"
  for w in $WORKLOADS; do
    workload "$w"
    mkdir -p "$RUN_DIR/$w"
    rm -f "$RUN_DIR/$w/expected.ppm" "$RUN_DIR/$w/expected.jpg"
    for tool in "${tools[@]}"; do
      check_workload "$w" "$tool"
      [[ $RESULT == PASS* ]] || failed=1
      echo "| $w | $tool | $RESULT |"
    done
    rm -f "$RUN_DIR/$w/expected.ppm"
  done
  return $failed
}

main() {
  if [[ ${1:-} == --check ]]; then
    shift
    run_checks "$@"
    return
  fi
  local w
  for w in $WORKLOADS; do
    setup_workload "$w"
    time_workload "$w"
    measure_workload "$w"
  done
  echo "## Palimora against its peers (scale $SCALE, $RUNS rounds, $(nproc) cores, $(date -u +%Y-%m-%d))"
  echo
  echo "palimora: $PALIMORA (work tree at $(git -C "$BENCH_ROOT" rev-parse --short HEAD 2>/dev/null || echo '?'));" \
    "$($VIPS --version); ImageMagick $($IM -version | awk 'NR == 1 {print $3}');" \
    "GraphicsMagick $($GM version | awk 'NR == 1 {print $2}'); Pillow $($PY -c 'import PIL; print(PIL.__version__)');" \
    "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  # shellcheck disable=SC2086
  $PY "$BENCH_ROOT/bench/report.py" "$RUN_DIR" $WORKLOADS
}

main "$@"
