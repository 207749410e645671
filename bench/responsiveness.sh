#!/usr/bin/env bash
# How quickly the main window answers during a batch: the time from a click on
# a menu title to the menu on the screen, idle and while a 40-photo own-size
# WebP batch runs, on a virtual X server (the probe is bench/uiprobe.cpp). The
# goal: the median during the batch within 1.5 times the idle median.
#
#   bench/responsiveness.sh BUILD_DIR
#
# Environment:
#   BENCH_UI_SAMPLES  clicks per phase (default 20)
#   BENCH_PHOTOS      photos in the batch (default 40)
#
# The photos are those of bench/run.sh's corpus when it has been built
# (bench/corpus/photos), otherwise made-up photos of the same size
# (bench/corpus/uiphotos). Results go to bench/out/responsiveness.{log,md}.
set -euo pipefail

BUILD_DIR=${1:-build}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$HERE")
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
OUT="$HERE/out"
SAMPLES=${BENCH_UI_SAMPLES:-20}
NPHOTOS=${BENCH_PHOTOS:-40}
LIMIT=1.5

die() { echo "responsiveness: $*" >&2; exit 1; }
say() { echo "== $*" >&2; }

for tool in xvfb-run xdotool vips cmake; do
    command -v "$tool" >/dev/null || die "$tool not found (run: make deps)"
done
[ -f "$BUILD_DIR/build.ninja" ] || die "$BUILD_DIR is not configured (build first: make build)"

say "building the probe"
cmake --build "$BUILD_DIR" --target pixvane-uiprobe >&2
PROBE="$BUILD_DIR/src/shell/pixvane-uiprobe"
[ -x "$PROBE" ] || die "$PROBE was not built"

PHOTOS="$HERE/corpus/photos"
if [ ! -f "$PHOTOS/.complete-$NPHOTOS" ]; then
    PHOTOS="$HERE/corpus/uiphotos"
    if [ ! -f "$PHOTOS/.complete-$NPHOTOS" ]; then
        say "corpus: $NPHOTOS made-up 2560x1600 photos"
        rm -rf "$PHOTOS"
        mkdir -p "$PHOTOS"
        tmp=$(mktemp -d)
        trap 'rm -rf "$tmp"' EXIT
        # Smooth colour fields with grain: about the work of a real photo.
        for ((i = 1; i <= NPHOTOS; i++)); do
            vips gaussnoise "$tmp/n.v" 2560 1600 --mean 128 --sigma 90 --seed "$i"
            vips gaussblur "$tmp/n.v" "$tmp/b.v" 6
            vips bandjoin "$tmp/b.v $tmp/n.v $tmp/b.v" "$tmp/c.v"
            vips cast "$tmp/c.v" "$(printf '%s/p%02d.jpg[Q=90]' "$PHOTOS" "$i")" uchar
        done
        touch "$PHOTOS/.complete-$NPHOTOS"
    fi
fi

mkdir -p "$OUT"
say "probe: $SAMPLES clicks idle, $SAMPLES during the batch ($(nproc) cores)"
export VIPS_WARNING=0
xvfb-run -a -s "-screen 0 1600x1000x24" "$PROBE" --photos "$PHOTOS" --samples "$SAMPLES" >"$OUT/responsiveness.log" ||
    die "the probe failed (see $OUT/responsiveness.log)"

ratio=$(awk -F'\t' '$1 == "ratio on screen" { print $2 }' "$OUT/responsiveness.log")
[ -n "$ratio" ] || die "no result (see $OUT/responsiveness.log)"
met=$(awk -v r="$ratio" -v l="$LIMIT" 'BEGIN { print (r <= l) ? "met" : "NOT met" }')
{
    echo "## Responsiveness: click on a menu title to the menu shown"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $SAMPLES clicks idle and $SAMPLES during the batch, in turns;" \
        "$(nproc) cores; $(basename "$PHOTOS") ($NPHOTOS photos, own size to WebP)"
    echo
    echo "| clicks | to the menu | median | p90 | max |"
    echo "|---|---|---|---|---|"
    awk -F'\t' '$1 ~ /^(idle|busy) (painted|on screen)$/ {
        split($1, w, " "); sub(/^median /, "", $2); sub(/^p90 /, "", $3); sub(/^max /, "", $4)
        what = $1; sub(/^(idle|busy) /, "", what)
        print "| " w[1] " | " what " | " $2 " | " $3 " | " $4 " |" }' "$OUT/responsiveness.log"
    echo
    awk -F'\t' '$1 == "batch" { print "batch: " $2 ", " $3 }' "$OUT/responsiveness.log"
    echo
    echo "busy / idle median, menu on screen: $ratio (goal <= $LIMIT: $met);" \
        "painted: $(awk -F'\t' '$1 == "ratio painted" { print $2 }' "$OUT/responsiveness.log")"
} | tee "$OUT/responsiveness.md"
