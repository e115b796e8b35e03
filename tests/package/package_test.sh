#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root and runs the
# installed program there as a user who cannot write beside the executable:
# the join must work and the settings must go to $XDG_CONFIG_HOME.
set -euo pipefail
build_dir=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

(cd "$build_dir" && cpack -G DEB -B "$work/pkg" >/dev/null)
deb=$(ls "$work"/pkg/palimora_*_amd64.deb)
echo "built $(basename "$deb")"
[[ $(basename "$deb") == palimora_1.1.0_amd64.deb ]]

# Read whole before matching: grep -q closing the pipe early would fail it.
info=$(dpkg-deb -I "$deb")
grep -q 'Depends:.*libc6' <<<"$info" || { echo "no computed dependencies"; exit 1; }
for lib in libwebp libtiff libheif libjxl; do
  grep -q "Depends:.*$lib" <<<"$info" || { echo "the package does not depend on $lib"; exit 1; }
done
lintian_out=$(lintian --no-tag-display-limit "$deb" 2>&1 || true)
if grep -q '^E:' <<<"$lintian_out"; then echo "$lintian_out"; exit 1; fi
desktop-file-validate "$source_dir/packaging/palimora.desktop"

root="$work/root"
dpkg-deb -x "$deb" "$root"
chmod -R a-w "$root/usr"
test -f "$root/usr/share/applications/palimora.desktop"
test -f "$root/usr/share/icons/hicolor/scalable/apps/palimora.svg"
test -f "$root/usr/share/man/man1/palimora.1.gz"

data="$work/data"
mkdir -p "$data/config"
cp "$source_dir"/samples/* "$data/"
chmod -R a+rwX "$data"

# root writes everywhere: run as an unprivileged user so the read-only
# executable folder really is read-only to the program.
as_user=()
if [[ $(id -u) -eq 0 ]]; then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi
first=$(ls "$data"/*.* | sort | head -n 1)
env -i PATH=/usr/bin:/bin HOME="$data" XDG_CONFIG_HOME="$data/config" \
  "${as_user[@]}" "$root/usr/bin/palimora" "$data"/*.*
base=$(basename "${first%.*}")
test -s "$data/${base}_linked.jpg" || { ls -la "$data"; echo "no output"; exit 1; }
test -f "$data/config/palimora/palimora.ini" || { echo "no settings under XDG_CONFIG_HOME"; exit 1; }
grep -q '^Suffix=_linked' "$data/config/palimora/palimora.ini"
test ! -e "$root/usr/bin/palimora.ini"
help=$(env -i PATH=/usr/bin:/bin HOME="$data" XDG_CONFIG_HOME="$data/config" \
  "${as_user[@]}" "$root/usr/bin/palimora" --help)
grep -q "$data/config/palimora/palimora.ini" <<<"$help"
echo "package test passed"
