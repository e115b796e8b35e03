# shellcheck shell=bash disable=SC2034
# Shared by the benchmark scripts: package installs, scale and folders.
# Sourced, not run.

BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Debian's interpreter: python3-numpy and python3-pil install for it, not
# for any other python3 that may come first on PATH.
PY=/usr/bin/python3

# QUICK=1 shrinks every picture to a tenth of its sides and takes fewer
# rounds; SCALE sets the side factor directly.
if [[ -n "${QUICK:-}" && "${QUICK}" != 0 ]]; then
  SCALE=${SCALE:-0.1}
  RUNS=${RUNS:-3}
else
  SCALE=${SCALE:-1}
  RUNS=${RUNS:-10}
fi
INPUTS=${BENCH_INPUTS:-$BENCH_ROOT/build/bench-inputs}/scale-$SCALE

# Installs the named Debian packages that are not installed yet.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
