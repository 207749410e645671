#!/usr/bin/env bash
# Checks the .deb that "make package" built: unpacked into a temporary root,
# its batch program runs from the installed path and converts a picture; its
# programs are stripped and small; its desktop entry, metainfo, manual pages,
# shell completion, copyright and changelog are in place and valid; lintian
# finds neither an error nor a warning (its notes of level "info" that we
# accept are listed in the README, each with its reason).
set -euo pipefail
build=${1:-build}
deb=$(ls -t "$build"/pixvane_*.deb | head -n 1)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
echo "package: $deb ($(stat -c %s "$deb") bytes)"
dpkg-deb -f "$deb" Package Version Installed-Size Depends
version=$(dpkg-deb -f "$deb" Version)

fail() {
    echo "package check failed: $*" >&2
    exit 1
}

batch="$root/usr/bin/pixvane-batch"
"$batch" --version
test -x "$root/usr/bin/pixvane"
test -x "$root/usr/libexec/pixvane/update"
test -f "$root/usr/libexec/pixvane/installed"
"$root/usr/bin/pixvane" --version
"$root/usr/libexec/pixvane/update" --version
test -s "$root/usr/share/doc/pixvane/manual/manual-zh.html"
test -s "$root/usr/share/doc/pixvane/manual/manual-en.html"
test -s "$root/usr/share/doc/pixvane/manual/images/zh-main.png"

# "Open with": files and folders handed to the installed program fill its
# list (as a file manager hands them over: absolute paths, any characters).
home=$(mktemp -d)
mkdir -p "$home/pics/图 folder"
: >"$home/pics/a b.jpg"
: >"$home/pics/图 folder/c.png"
listed=$(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" QT_QPA_PLATFORM=offscreen \
    PIXVANE_PRINT_LIST=1 "$root/usr/bin/pixvane" "$home/pics/a b.jpg" "$home/pics/图 folder/" 2>/dev/null)
rm -rf "$home"
expected=$(printf '%s\n%s' "$home/pics/a b.jpg" "$home/pics/图 folder/")
[ "$listed" = "$expected" ] || fail "the installed program did not list the files it was given: $listed"
for size in 16 32 48 128 256; do
    test -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/org.pixvane.Pixvane.png"
done

# The programs carry neither symbols nor debug information, and each stays
# well below the size of a build with them.
for program in usr/bin/pixvane usr/bin/pixvane-batch usr/libexec/pixvane/update; do
    sections=$(readelf -S -W "$root/$program")
    if grep -qE '\.symtab|\.debug_' <<<"$sections"; then
        fail "$program is not stripped"
    fi
    bytes=$(stat -c %s "$root/$program")
    [ "$bytes" -lt $((5 * 1024 * 1024)) ] || fail "$program has $bytes bytes (5 MiB at most)"
    echo "$program: $bytes bytes, stripped"
done

# Debian's documents: the changelog of this very version, the copyright in
# the machine-readable format, the manual pages compressed.
doc="$root/usr/share/doc/pixvane"
zcat "$doc/changelog.gz" | head -n 1 | grep -qF "pixvane ($version) " ||
    fail "changelog.gz does not start with version $version"
head -n 1 "$doc/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"
for page in pixvane pixvane-batch; do
    zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q '^\.SH NAME' || fail "no manual page $page(1)"
done

# Shell completion where bash-completion and zsh look for it, and it parses.
bash -n "$root/usr/share/bash-completion/completions/pixvane-batch"
if command -v zsh >/dev/null; then
    zsh -n "$root/usr/share/zsh/vendor-completions/_pixvane-batch"
else
    test -s "$root/usr/share/zsh/vendor-completions/_pixvane-batch"
fi

vips black "$root/in.png" 64 48 >/dev/null
"$batch" --keep-size --format webp --out "$root/out" "$root/in.png"
vipsheader "$root/out/in.webp"

desktop-file-validate "$root/usr/share/applications/org.pixvane.Pixvane.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.pixvane.Pixvane.metainfo.xml"

# Errors and warnings fail the check; the notes are shown.
lintian --fail-on error,warning --display-level '>=info' "$deb"
echo "package check passed"
