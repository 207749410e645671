#!/usr/bin/env bash
# Checks the .deb that "make package" built: unpacked into a temporary root,
# its batch program runs from the installed path and converts a picture, and
# its desktop entry and metainfo validate.
set -euo pipefail
build=${1:-build}
deb=$(ls -t "$build"/pixvane_*.deb | head -n 1)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
echo "package: $deb"
dpkg-deb -f "$deb" Package Version Depends

batch="$root/usr/bin/pixvane-batch"
"$batch" --version
test -x "$root/usr/bin/pixvane"
test -x "$root/usr/libexec/pixvane/update"
test -f "$root/usr/libexec/pixvane/installed"
"$root/usr/bin/pixvane" --version
"$root/usr/libexec/pixvane/update" --version
test -s "$root/usr/share/man/man1/pixvane-batch.1"
for size in 16 32 48 128 256; do
    test -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/org.pixvane.Pixvane.png"
done

vips black "$root/in.png" 64 48 >/dev/null
"$batch" --keep-size --format webp --out "$root/out" "$root/in.png"
vipsheader "$root/out/in.webp"

desktop-file-validate "$root/usr/share/applications/org.pixvane.Pixvane.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.pixvane.Pixvane.metainfo.xml"
echo "package check passed"
