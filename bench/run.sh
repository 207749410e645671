#!/usr/bin/env bash
# Times pixvane-batch against libvips, sharp, ImageMagick and GraphicsMagick on
# the same work, on real photos, and records peak memory.
#
#   bench/run.sh BUILD_DIR [TASK...]
#
# TASK is any of: compress small webp merge cut formats quality jpeg memory
# responsiveness (default: all ten);
# "corpus" only builds the corpus, "report" only prints the table of the last
# results. The
# corpus is built on first use under bench/corpus/ and reused afterwards;
# results go to bench/out/ (results.md, plus the hyperfine CSV/JSON and the
# /usr/bin/time logs of each task).
#
# Environment:
#   BENCH_RUNS     timed runs per command (default 3)
#   BENCH_WARMUP   warm-up runs per command (default 1)
#   BENCH_PHOTOS   photos in the corpus (default 40)
#   BENCH_SMALL    files of the many-small-files task (default 3000)
#   BENCH_NAIVE_CROP  set: also time vips crop of each strip straight from
#                  the JPEG (slow: every strip decodes the rows above it)
#   BENCH_QUALITY_PHOTOS  distinct photos the quality task scores (default 6,
#                  a few minutes; 12, all of them, for the full run)
#   BENCH_JPEG_PHOTOS  distinct photos the jpeg task scores (default 12, all
#                  of them: about 20 minutes on 2 cores)
#
# The jpeg task weighs our JPEG encoder (best and fast) and today's libvips
# jpegsave against sharp with mozjpeg (4:2:0) at equal butteraugli 3-norm:
# each encoder's (distance, ln bytes) curve over qualities 20..95 on each
# photo at width 1280, reduced to its Pareto front and interpolated linearly
# in distance; the log difference to mozjpeg averaged over distances 0.8..2.0
# (and 0.8..1.2) in steps of 0.01, then over photos (bench/jpegcurve.py).
# Also: --quality auto at 0.9, 1.2 and 1.6 against mozjpeg's lowest fixed
# quality of the grid that keeps every photo within the distance, and the
# CPU time per megapixel of each encoder on one thread: each tool's run
# less the same run writing uncompressed pixels (BMP, .v, raw), which
# leaves the encoder.
#
# The quality task weighs --quality auto[:DISTANCE] against fixed
# qualities, scored with butteraugli_main (libjxl-devtools) --pnorm 3
# against the photos resized to width 1280: for each distance, the bytes of
# the auto run and of the lowest quality of a grid (60..98) that meets the
# distance on every photo, for pixvane, sharp and sharp with mozjpeg; and
# the time of the auto run on all photos at width 1280 against a fixed one.
#
# sharp (npm, with a libvips of its own) is a peer only: bench/sharp/ holds
# the package list and the short script that drives it with 2 workers, and
# the first run installs it there with npm. Without npm its rows are left
# out, with a note in the report.
#
# pixvane writes JPEGs with optimised Huffman tables (as sharp does by
# default); merge and cut also time the libvips peer with optimize_coding,
# the same encoder settings, beside the plain one the goals are set
# against.
#
# The small task is the cost per file: BENCH_SMALL copies of one wallpaper
# photo at 640x400, each resized to width 200; its table also gives the time
# per file in ms.
#
# The memory task times nothing: it records the peak resident memory of one
# pixvane-batch run on each of two large images, a lossless WebP of a few KB
# that declares 16383x16383 pixels (converted to JPEG) and a 22000x22000 JPEG
# (converted to BMP), against the size of one decoded copy of the image.
#
# Ratios are pixvane / reference: below 1 means pixvane is faster (or
# smaller). Peak memory is the "Maximum resident set size" of /usr/bin/time
# -v: for a command that starts several processes it is the largest single
# process, not the sum.
set -euo pipefail

BUILD_DIR=${1:-build}
shift || true
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$HERE")
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
PIX="$BUILD_DIR/src/cli/pixvane-batch"
CORPUS="$HERE/corpus"
OUT="$HERE/out"
RUNS=${BENCH_RUNS:-3}
WARMUP=${BENCH_WARMUP:-1}
NPHOTOS=${BENCH_PHOTOS:-40}
NSMALL=${BENCH_SMALL:-3000}
NMERGE=20
BIG_W=2560
BIG_H=32000
STRIP=1600
MEM_WEBP_SIDE=16383
MEM_BMP_SIDE=22000

TASKS=("$@")
[ ${#TASKS[@]} -gt 0 ] || TASKS=(compress small webp merge cut formats quality jpeg memory preview responsiveness)

# libvips warns on every open of some of the photos ("unknown EXIF resolution
# unit"); quiet for all the tools alike.
export VIPS_WARNING=0

die() { echo "bench: $*" >&2; exit 1; }
say() { echo "== $*" >&2; }

# Debian's convert/mogrify are alternatives links; call ImageMagick by its
# real name so that nothing earlier on PATH stands in for it.
IM_MOGRIFY=$(command -v mogrify-im6.q16 || command -v /usr/bin/mogrify || true)
for tool in hyperfine vips vipsthumbnail vipsheader gm dpkg-deb apt-get awk; do
    command -v "$tool" >/dev/null || die "$tool not found (run: make deps)"
done
[ -n "$IM_MOGRIFY" ] || die "ImageMagick mogrify not found (run: make deps)"
[ -x /usr/bin/time ] || die "/usr/bin/time not found (run: make deps)"
[ -x "$PIX" ] || die "$PIX not found (build first: make build)"
for task in "${TASKS[@]}"; do
    case "$task" in compress | small | webp | merge | cut | formats | quality | jpeg | memory | preview | responsiveness | corpus | report) ;; *) die "unknown task: $task" ;; esac
done

# ---------------------------------------------------------------- corpus

PHOTOS="$CORPUS/photos"
BIG="$CORPUS/big/tall-${BIG_W}x$BIG_H.jpg"
SMALL="$CORPUS/small"

build_photos() {
    [ -f "$PHOTOS/.complete-$NPHOTOS" ] && return
    say "corpus: photos from plasma-workspace-wallpapers"
    mkdir -p "$CORPUS"
    if ! ls "$CORPUS"/plasma-workspace-wallpapers_*.deb >/dev/null 2>&1; then
        (cd "$CORPUS" && apt-get download plasma-workspace-wallpapers) ||
            die "apt-get download plasma-workspace-wallpapers failed (try apt-get update)"
    fi
    rm -rf "$CORPUS/pkg" "$PHOTOS"
    dpkg-deb -x "$(ls "$CORPUS"/plasma-workspace-wallpapers_*.deb | head -n1)" "$CORPUS/pkg"
    mkdir -p "$PHOTOS"
    # Real 2560x1600 JPEGs only: most other sizes in the package are links.
    local originals=() f name
    while IFS= read -r f; do
        [ "$(vipsheader -f width "$f" 2>/dev/null)x$(vipsheader -f height "$f" 2>/dev/null)" = 2560x1600 ] ||
            continue
        originals+=("$f")
    done < <(find "$CORPUS"/pkg/usr/share/wallpapers/*/contents/images/ -type f -iname '*.jpg' | sort)
    [ ${#originals[@]} -gt 0 ] || die "no 2560x1600 JPEG in the package"
    local i=0 n=${#originals[@]}
    while [ $i -lt "$NPHOTOS" ]; do
        f=${originals[$((i % n))]}
        name=$(basename "$(dirname "$(dirname "$(dirname "$f")")")")
        # Copies (past the package's own photos) get names of their own.
        if [ $i -lt "$n" ]; then
            cp "$f" "$(printf '%s/p%02d-%s.jpg' "$PHOTOS" $((i + 1)) "$name")"
        else
            cp "$f" "$(printf '%s/p%02d-%s-copy%d.jpg' "$PHOTOS" $((i + 1)) "$name" $((i / n)))"
        fi
        i=$((i + 1))
    done
    rm -rf "$CORPUS/pkg"
    say "corpus: ${#originals[@]} distinct photos, $NPHOTOS files"
    touch "$PHOTOS/.complete-$NPHOTOS"
}

build_big() {
    [ -f "$BIG.complete" ] && return
    say "corpus: ${BIG_W}x${BIG_H} JPEG from the photos"
    mkdir -p "$(dirname "$BIG")"
    # Photos of 2560x1600 side by side and one below the other.
    local across=$((BIG_W / 2560)) rows=$((BIG_H / 1600)) list=() files
    mapfile -t files < <(ls "$PHOTOS"/*.jpg)
    local i
    for ((i = 0; i < across * rows; i++)); do
        list+=("${files[$((i % ${#files[@]}))]}")
    done
    vips arrayjoin "${list[*]}" "${BIG}[Q=90]" --across "$across"
    [ "$(vipsheader -f width "$BIG")x$(vipsheader -f height "$BIG")" = "${BIG_W}x${BIG_H}" ] ||
        die "$BIG has the wrong size"
    touch "$BIG.complete"
}

build_small() {
    [ -f "$SMALL/.complete-$NSMALL" ] && return
    build_photos
    say "corpus: $NSMALL copies of one photo at 640x400"
    rm -rf "$SMALL"
    mkdir -p "$SMALL"
    local first i
    first=$(ls "$PHOTOS"/*.jpg | head -n1)
    vips thumbnail "$first" "$SMALL/s00001.jpg[Q=90]" 640 --height 400 --size both
    [ "$(vipsheader -f width "$SMALL/s00001.jpg")x$(vipsheader -f height "$SMALL/s00001.jpg")" = 640x400 ] ||
        die "$SMALL/s00001.jpg has the wrong size"
    for ((i = 2; i <= NSMALL; i++)); do
        cp "$SMALL/s00001.jpg" "$(printf '%s/s%05d.jpg' "$SMALL" $i)"
    done
    touch "$SMALL/.complete-$NSMALL"
}

# sharp, installed on first use into bench/sharp/node_modules; SHARP is empty
# (and SHARP_NOTE says why) when it cannot be had.
SHARP=""
SHARP_NOTE=""
setup_sharp() {
    [ -n "$SHARP$SHARP_NOTE" ] && return
    local dir="$HERE/sharp"
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
        SHARP_NOTE="sharp left out: node or npm not found"
        return
    fi
    if ! (cd "$dir" && node -e "require('sharp')") >/dev/null 2>&1; then
        say "sharp: npm install in $dir"
        (cd "$dir" && npm install --no-audit --no-fund --loglevel=error >&2) || {
            SHARP_NOTE="sharp left out: npm install failed"
            return
        }
    fi
    SHARP="node '$dir/batch.js'"
    SHARP_NOTE="sharp $(cd "$dir" && node -p "require('sharp').versions.sharp + ' (libvips ' + require('sharp').versions.vips + ')'")"
}

# HEIC copies of the first NHEIC photos, made with libvips (HEVC at Q 90).
NHEIC=${BENCH_HEIC:-10}
HEIC="$CORPUS/heic"
build_heic() {
    [ -f "$HEIC/.complete-$NHEIC" ] && return
    build_photos
    say "corpus: $NHEIC HEIC photos"
    rm -rf "$HEIC"
    mkdir -p "$HEIC"
    local f
    for f in $(ls "$PHOTOS"/*.jpg | head -n "$NHEIC"); do
        vips heifsave "$f" "$HEIC/$(basename "${f%.jpg}").heic" --Q 90 --compression hevc
    done
    touch "$HEIC/.complete-$NHEIC"
}

MEMORY="$CORPUS/memory"

build_memory() {
    [ -f "$MEMORY/.complete" ] && return
    say "corpus: ${MEM_WEBP_SIDE}x${MEM_WEBP_SIDE} lossless WebP, ${MEM_BMP_SIDE}x${MEM_BMP_SIDE} JPEG"
    rm -rf "$MEMORY"
    mkdir -p "$MEMORY"
    # Black compresses to almost nothing: a tiny file that decodes to 768 MiB.
    vips black "$MEMORY/huge.webp[lossless]" "$MEM_WEBP_SIDE" "$MEM_WEBP_SIDE" --bands 3
    vips black "$MEMORY/big.jpg[Q=90]" "$MEM_BMP_SIDE" "$MEM_BMP_SIDE" --bands 3
    touch "$MEMORY/.complete"
}

# A watermark design as the designer saves it: a text at the bottom right
# with its shadow and a half-transparent logo at the top left, on a sample
# of 800x500 (the sizes hold for an output whose shorter side is 500).
WATERMARK="$CORPUS/watermark"
build_watermark() {
    [ -f "$WATERMARK/.complete" ] && return
    rm -rf "$WATERMARK"
    mkdir -p "$WATERMARK"
    vips black "$WATERMARK/water.jpg" 800 500 --bands 3
    vips black "$WATERMARK/t.v" 160 80 --bands 4
    vips linear "$WATERMARK/t.v" "$WATERMARK/logob.png" "0 0 0 0" "230 40 40 180" --uchar
    rm "$WATERMARK/t.v"
    printf '%s\n' '[WTConf]' fontsize=36 distance=12 position=4 picposition=10 isfontwater=1 ispicwater=1 \
        alpha=10 picdistance=12 isfd=1 'fonttype=DejaVu Sans' 'text=pixvane 水印' color1=clWhite color2=clBlack \
        yysize=2 >"$WATERMARK/water.ini"
    touch "$WATERMARK/.complete"
}

# ---------------------------------------------------------------- helpers

# Each task leaves its results in bench/out/TASK.{rows,goals,checks,stamp};
# the report gathers those of all tasks, so that tasks timed one at a time
# still end up in one table.
mkdir -p "$OUT"
ROWS=/dev/null   # task, tool, median s, sd s, peak MiB, is pixvane
GOALS=/dev/null  # goal text, ratio, limit, met or not
CHECKS=/dev/null # ok or WRONG lines
start_task() {
    ROWS="$OUT/$1.rows"
    GOALS="$OUT/$1.goals"
    CHECKS="$OUT/$1.checks"
    : >"$ROWS"
    : >"$GOALS"
    : >"$CHECKS"
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $RUNS runs + $WARMUP warm-up" >"$OUT/$1.stamp"
}

# Peak resident memory in MiB of one run of a shell command.
peak_mib() {
    local log=$1 cmd=$2
    /usr/bin/time -v -o "$log" sh -c "$cmd" >/dev/null 2>&1 || die "failed: $cmd (see $log)"
    awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$log"
}

# bench TASK NAME1 PREP1 CMD1 NAME2 PREP2 CMD2 ...: one run of each command
# under /usr/bin/time -v, then one
# hyperfine run with all the commands side by side. The first command is
# pixvane's. Leaves the outputs of the last timed runs.
bench() {
    local task=$1
    shift
    local names=() preps=() cmds=() args=()
    while [ $# -gt 0 ]; do
        names+=("$1")
        preps+=("$2")
        cmds+=("$3")
        shift 3
    done
    local i
    for i in "${!names[@]}"; do
        args+=(-n "${names[$i]}" --prepare "${preps[$i]}" "${cmds[$i]}")
    done
    say "$task: peak memory"
    local mibs=()
    for i in "${!names[@]}"; do
        sh -c "${preps[$i]}"
        mibs+=("$(peak_mib "$OUT/$task-${names[$i]}.time" "${cmds[$i]}")")
    done
    say "$task: hyperfine, $RUNS runs + $WARMUP warm-up"
    hyperfine --style basic --warmup "$WARMUP" --runs "$RUNS" \
        --export-csv "$OUT/$task.csv" --export-json "$OUT/$task.json" "${args[@]}" >&2
    for i in "${!names[@]}"; do
        local mib=${mibs[$i]}
        # hyperfine's CSV: command,mean,stddev,median,user,system,min,max
        awk -F, -v task="$task" -v name="${names[$i]}" -v mib="$mib" -v pix=$((i == 0)) \
            'NR > 1 && $1 == name { printf "%s\t%s\t%s\t%s\t%s\t%s\n", task, name, $4, $3, mib, pix }' \
            "$OUT/$task.csv" >>"$ROWS"
    done
}

# Time or memory of one row.
row_value() { awk -F'\t' -v t="$1" -v n="$2" -v c="$3" '$1 == t && $2 == n { print $c }' "$ROWS"; }

goal() { # goal TEXT NUMERATOR DENOMINATOR LIMIT ("-": none, the ratio is only shown)
    awk -v text="$1" -v a="$2" -v b="$3" -v lim="$4" 'BEGIN {
        r = a / b
        if (lim == "-") printf "%s\t%.2f\t-\t-\n", text, r
        else printf "%s\t%.2f\t%s\t%s\n", text, r, lim, (r <= lim + 0 ? "met" : "MISSED")
    }' >>"$GOALS"
}

check() { # check TEXT EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then
        echo "ok    $1: $3" >>"$CHECKS"
    else
        echo "WRONG $1: expected $2, got $3" >>"$CHECKS"
    fi
}

# Sizes of the files matching a glob, as "WxH" lines counted: "40 x 480x300".
# One vipsheader per field for all the files (one per file is slow for
# thousands of them).
sizes_of() {
    local files=() f
    for f in "$@"; do
        [ -e "$f" ] && files+=("$f")
    done
    [ ${#files[@]} -gt 0 ] || { echo; return; }
    paste -d x <(printf '%s\0' "${files[@]}" | xargs -0 vipsheader -f width) \
        <(printf '%s\0' "${files[@]}" | xargs -0 vipsheader -f height) |
        sort | uniq -c | awk '{ printf "%s%s x %s", (NR > 1 ? ", " : ""), $1, $2 } END { print "" }'
}

# ---------------------------------------------------------------- tasks

clean() { echo "rm -rf '$1' && mkdir -p '$1'"; }

task_compress() {
    build_photos
    setup_sharp
    start_task compress
    local o="$OUT/compress"
    local pix="$o/pixvane" vt="$o/vipsthumbnail" vt2="$o/vipsthumbnail-P2" im="$o/magick" gm="$o/gm" sh="$o/sharp"
    local peers=()
    [ -z "$SHARP" ] || peers=(sharp-2-workers "$(clean "$sh")" "$SHARP 2 480 90 '$PHOTOS' '$sh'")
    build_watermark
    local pw="$o/pixvane-watermark"
    bench compress \
        pixvane "$(clean "$pix")" \
        "'$PIX' --job compress --format jpg --quality 90 --width 480 --out '$pix' '$PHOTOS'/*.jpg" \
        pixvane-watermark "$(clean "$pw")" \
        "'$PIX' --job compress --format jpg --quality 90 --width 480 --watermark '$WATERMARK/water.ini' --out '$pw' '$PHOTOS'/*.jpg" \
        "${peers[@]}" \
        vipsthumbnail "$(clean "$vt")" \
        "vipsthumbnail --size 480x -o '$vt/%s.jpg[Q=90]' '$PHOTOS'/*.jpg" \
        vipsthumbnail-P2 "$(clean "$vt2")" \
        "cd '$PHOTOS' && ls *.jpg | xargs -P2 -n$(((NPHOTOS + 1) / 2)) vipsthumbnail --size 480x -o '$vt2/%s.jpg[Q=90]'" \
        magick "$(clean "$im")" \
        "cd '$PHOTOS' && '$IM_MOGRIFY' -path '$im' -resize 480x -quality 90 *.jpg" \
        gm "$(clean "$gm")" \
        "cd '$PHOTOS' && gm mogrify -output-directory '$gm' -resize 480x -quality 90 *.jpg"
    check "compress: pixvane files" "$NPHOTOS x 480x300" "$(sizes_of "$pix"/*.jpg)"
    check "compress: vipsthumbnail files" "$NPHOTOS x 480x300" "$(sizes_of "$vt"/*.jpg)"
    check "compress: pixvane with watermark files" "$NPHOTOS x 480x300" "$(sizes_of "$pw"/*.jpg)"
    goal "compress: pixvane with watermark / pixvane, time" \
        "$(row_value compress pixvane-watermark 3)" "$(row_value compress pixvane 3)" 1.15
    check "compress: vipsthumbnail-P2 files" "$NPHOTOS x 480x300" "$(sizes_of "$vt2"/*.jpg)"
    goal "compress: pixvane / vipsthumbnail, time" \
        "$(row_value compress pixvane 3)" "$(row_value compress vipsthumbnail 3)" 1.0
    if [ -n "$SHARP" ]; then
        check "compress: sharp files" "$NPHOTOS x 480x300" "$(sizes_of "$sh"/*.jpg)"
        goal "compress: pixvane / sharp with 2 workers, time" \
            "$(row_value compress pixvane 3)" "$(row_value compress sharp-2-workers 3)" 1.0
    fi
}

task_small() {
    build_small
    setup_sharp
    start_task small
    local o="$OUT/small"
    local pix="$o/pixvane" vt2="$o/vipsthumbnail-P2" sh="$o/sharp"
    local peers=()
    [ -z "$SHARP" ] || peers=(sharp-2-workers "$(clean "$sh")" "$SHARP 2 200 90 '$SMALL' '$sh'")
    bench small \
        pixvane "$(clean "$pix")" \
        "'$PIX' --job compress --format jpg --quality 90 --width 200 --out '$pix' '$SMALL'" \
        "${peers[@]}" \
        vipsthumbnail-P2 "$(clean "$vt2")" \
        "cd '$SMALL' && ls | xargs -P2 -n$(((NSMALL + 1) / 2)) vipsthumbnail --size 200x -o '$vt2/%s.jpg[Q=90]'"
    check "small: pixvane files" "$NSMALL x 200x125" "$(sizes_of "$pix"/*.jpg)"
    check "small: vipsthumbnail-P2 files" "$NSMALL x 200x125" "$(sizes_of "$vt2"/*.jpg)"
    echo "$NSMALL" >"$OUT/small.files"
    if [ -n "$SHARP" ]; then
        check "small: sharp files" "$NSMALL x 200x125" "$(sizes_of "$sh"/*.jpg)"
        goal "small: pixvane / sharp with 2 workers, time" \
            "$(row_value small pixvane 3)" "$(row_value small sharp-2-workers 3)" 1.0
    fi
    goal "small: pixvane / vipsthumbnail-P2, time (no goal set)" \
        "$(row_value small pixvane 3)" "$(row_value small vipsthumbnail-P2 3)" -
}

task_webp() {
    build_photos
    start_task webp
    local o="$OUT/webp"
    local pix="$o/pixvane" vp="$o/vips" im="$o/magick" gm="$o/gm"
    bench webp \
        pixvane "$(clean "$pix")" \
        "'$PIX' --job compress --format webp --quality 80 --keep-size --out '$pix' '$PHOTOS'/*.jpg" \
        vips-xargs-P2 "$(clean "$vp")" \
        "cd '$PHOTOS' && ls *.jpg | xargs -P2 -I{} vips webpsave {} '$vp/{}.webp' --Q 80" \
        magick "$(clean "$im")" \
        "cd '$PHOTOS' && '$IM_MOGRIFY' -path '$im' -format webp -quality 80 *.jpg" \
        gm "$(clean "$gm")" \
        "cd '$PHOTOS' && gm mogrify -output-directory '$gm' -format webp -quality 80 *.jpg"
    check "webp: pixvane files" "$NPHOTOS x 2560x1600" "$(sizes_of "$pix"/*.webp)"
    check "webp: vips files" "$NPHOTOS x 2560x1600" "$(sizes_of "$vp"/*.webp)"
    goal "webp: pixvane / vips webpsave, time (no goal set)" \
        "$(row_value webp pixvane 3)" "$(row_value webp vips-xargs-P2 3)" -
}

task_merge() {
    build_photos
    start_task merge
    local o="$OUT/merge" files
    local pix="$o/pixvane" vp="$o/vips" vo="$o/vips-optimize"
    files=$(ls "$PHOTOS"/*.jpg | head -n "$NMERGE" | tr '\n' ' ')
    bench merge \
        pixvane "$(clean "$pix")" \
        "'$PIX' --job merge --format jpg --quality 90 --merge-name merged.jpg --out '$pix' $files" \
        vips-arrayjoin "$(clean "$vp")" \
        "vips arrayjoin '$files' '$vp/merged.jpg[Q=90]' --across 1" \
        vips-arrayjoin-optimize "$(clean "$vo")" \
        "vips arrayjoin '$files' '$vo/merged.jpg[Q=90,optimize_coding]' --across 1"
    check "merge: pixvane file" "1 x 2560x$((1600 * NMERGE))" "$(sizes_of "$pix"/*.jpg)"
    check "merge: vips file" "1 x 2560x$((1600 * NMERGE))" "$(sizes_of "$vp"/*.jpg)"
    goal "merge: pixvane / vips arrayjoin, time" \
        "$(row_value merge pixvane 3)" "$(row_value merge vips-arrayjoin 3)" 1.0
    goal "merge: pixvane / vips arrayjoin, peak memory" \
        "$(row_value merge pixvane 5)" "$(row_value merge vips-arrayjoin 5)" 1.2
    goal "merge: pixvane / vips arrayjoin with optimize_coding (our JPEG settings), time (no goal set)" \
        "$(row_value merge pixvane 3)" "$(row_value merge vips-arrayjoin-optimize 3)" -
}

# A shell loop that crops strip after strip of SOURCE (quoted) into DIR.
crop_loop() {
    echo "i=0; while [ \$i -lt $3 ]; do vips crop $1 '$2/strip'\$i'.jpg[Q=90]' 0 \$((i * $STRIP)) $BIG_W $STRIP || exit 1; i=\$((i + 1)); done"
}

task_cut() {
    build_photos
    build_big
    start_task cut
    local o="$OUT/cut"
    local pix="$o/pixvane" cp="$o/vips-copy" co="$o/vips-copy-optimize" cr="$o/vips-crop" cj="$o/vips-crop-jpeg"
    local ps="$o/pixvane-smart"
    local n=$((BIG_H / STRIP))
    local extra=()
    # The loop decodes the source once into a .v file that each crop maps.
    # Cropping each strip straight from the JPEG decodes every row above the
    # strip again (and libvips 8.14 holds them in memory): about two minutes
    # a run here, so only on request.
    if [ -n "${BENCH_NAIVE_CROP:-}" ]; then
        extra=(vips-crop-jpeg-loop "$(clean "$cj")" "$(crop_loop "'$BIG'" "$cj" "$n")")
    fi
    bench cut \
        pixvane "$(clean "$pix")" \
        "'$PIX' --job cut --strip-height $STRIP --format jpg --quality 90 --out '$pix' '$BIG'" \
        pixvane-smart "$(clean "$ps")" \
        "'$PIX' --job cut --strip-height $STRIP --smart --format jpg --quality 90 --out '$ps' '$BIG'" \
        vips-copy "$(clean "$cp")" \
        "vips copy '$BIG' '$cp/out.jpg[Q=90]'" \
        vips-copy-optimize "$(clean "$co")" \
        "vips copy '$BIG' '$co/out.jpg[Q=90,optimize_coding]'" \
        vips-crop-loop "$(clean "$cr")" \
        "vips copy '$BIG' '$cr/tall.v' && $(crop_loop "'$cr/tall.v'" "$cr" "$n") && rm '$cr/tall.v'" \
        "${extra[@]}"
    check "cut: pixvane files" "$n x ${BIG_W}x$STRIP" "$(sizes_of "$pix"/*.jpg)"
    local names
    names=$(cd "$pix" && ls | sort -V | sed -n '1p;$p' | tr '\n' ' ')
    local base
    base=$(basename "$BIG")
    check "cut: pixvane first and last names" "${base}_cut_1_.jpg ${base}_cut_${n}_.jpg " "$names"
    check "cut: vips crop files" "$n x ${BIG_W}x$STRIP" "$(sizes_of "$cr"/*.jpg)"
    check "cut: vips copy file" "1 x ${BIG_W}x$BIG_H" "$(sizes_of "$cp"/*.jpg)"
    goal "cut: pixvane / one vips copy (decode+encode), time" \
        "$(row_value cut pixvane 3)" "$(row_value cut vips-copy 3)" 1.3
    goal "cut: pixvane / one vips copy with optimize_coding (our JPEG settings), time (no goal set)" \
        "$(row_value cut pixvane 3)" "$(row_value cut vips-copy-optimize 3)" -
    # Every row judged while the page decodes, in the same pass.
    goal "cut: pixvane --smart / pixvane, time" \
        "$(row_value cut pixvane-smart 3)" "$(row_value cut pixvane 3)" 1.15
}

# Total bytes of the files matching a glob.
bytes_of() { cat "$@" 2>/dev/null | wc -c; }

# The modern formats and the size options: HEIC to JPEG and JPEG to AVIF at
# width 1280 against libvips doing the same, the --max-kb run, and what
# fitted Huffman tables save on the width-480 outputs at identical pixels.
task_formats() {
    build_photos
    build_heic
    start_task formats
    local o="$OUT/formats" avif_photos
    local hp="$o/heic-pixvane" hv="$o/heic-vips" ap="$o/avif-pixvane" av="$o/avif-vips"
    local kp="$o/maxkb-pixvane" wp="$o/w1280-pixvane"
    avif_photos=$(ls "$PHOTOS"/*.jpg | head -n "$NHEIC" | tr '\n' ' ')
    bench formats \
        heic-to-jpg-pixvane "$(clean "$hp")" \
        "'$PIX' --keep-size --format jpg --quality 90 --out '$hp' '$HEIC'" \
        heic-to-jpg-vips-P2 "$(clean "$hv")" \
        "cd '$HEIC' && ls *.heic | xargs -P2 -I{} sh -c 'vips copy \"\$1\" \"$hv/\${1%.heic}.jpg[Q=90,optimize_coding]\"' _ {}" \
        avif-1280-pixvane "$(clean "$ap")" \
        "'$PIX' --width 1280 --format avif --quality 60 --out '$ap' $avif_photos" \
        avif-1280-vipsthumbnail-P2 "$(clean "$av")" \
        "printf '%s\\n' $avif_photos | xargs -P2 -n$(((NHEIC + 1) / 2)) vipsthumbnail --size 1280x -o '$av/%s.avif[Q=60,compression=av1,effort=3]'" \
        jpg-1280-pixvane "$(clean "$wp")" \
        "'$PIX' --width 1280 --format jpg --quality 90 --out '$wp' '$PHOTOS'" \
        jpg-1280-max200kb-pixvane "$(clean "$kp")" \
        "'$PIX' --width 1280 --format jpg --quality 90 --max-kb 200 --out '$kp' '$PHOTOS'"
    check "formats: heic to jpg, pixvane files" "$NHEIC x 2560x1600" "$(sizes_of "$hp"/*.jpg)"
    check "formats: heic to jpg, vips files" "$NHEIC x 2560x1600" "$(sizes_of "$hv"/*.jpg)"
    check "formats: avif 1280, pixvane files" "$NHEIC x 1280x800" "$(sizes_of "$ap"/*.avif)"
    check "formats: avif 1280, vipsthumbnail files" "$NHEIC x 1280x800" "$(sizes_of "$av"/*.avif)"
    local big
    big=$(find "$kp" -name '*.jpg' -size +200k | wc -l)
    check "formats: --max-kb 200 files over 200 KB" "0" "$big"
    check "formats: --max-kb 200 files" "$NPHOTOS x 1280x800" "$(sizes_of "$kp"/*.jpg)"
    goal "formats: heic to jpg, pixvane / vips copy P2, time" \
        "$(row_value formats heic-to-jpg-pixvane 3)" "$(row_value formats heic-to-jpg-vips-P2 3)" 1.0
    goal "formats: jpg to avif 1280, pixvane / vipsthumbnail P2, time" \
        "$(row_value formats avif-1280-pixvane 3)" "$(row_value formats avif-1280-vipsthumbnail-P2 3)" 1.0
    goal "formats: --max-kb 200 / plain run at width 1280, time (no goal set)" \
        "$(row_value formats jpg-1280-max200kb-pixvane 3)" "$(row_value formats jpg-1280-pixvane 3)" -
    {
        echo "heic to jpg bytes: pixvane $(bytes_of "$hp"/*.jpg), vips $(bytes_of "$hv"/*.jpg), sources $(bytes_of "$HEIC"/*.heic)"
        echo "avif 1280 bytes: pixvane $(bytes_of "$ap"/*.avif), vipsthumbnail $(bytes_of "$av"/*.avif)"
        echo "jpg 1280 bytes: plain $(bytes_of "$wp"/*.jpg), --max-kb 200 $(bytes_of "$kp"/*.jpg)"
    } >"$OUT/formats.sizes"
    # Fitted Huffman tables at identical pixels: the width-480 outputs of the
    # compress task (or of a run made here), decoded once and encoded with
    # the standard tables and with fitted ones.
    local w480="$OUT/compress/pixvane" hf="$o/huffman"
    if ! ls "$w480"/*.jpg >/dev/null 2>&1; then
        w480="$o/w480"
        rm -rf "$w480" && mkdir -p "$w480"
        "$PIX" --width 480 --format jpg --quality 90 --out "$w480" "$PHOTOS" >/dev/null 2>&1
    fi
    rm -rf "$hf" && mkdir -p "$hf/standard" "$hf/fitted"
    local f n
    for f in "$w480"/*.jpg; do
        n=$(basename "$f" .jpg)
        vips copy "$f" "$hf/$n.v"
        vips jpegsave "$hf/$n.v" "$hf/standard/$n.jpg" --Q 90
        vips jpegsave "$hf/$n.v" "$hf/fitted/$n.jpg" --Q 90 --optimize-coding
        rm "$hf/$n.v"
    done
    echo "width 480 at Q 90, identical pixels: standard tables $(bytes_of "$hf"/standard/*.jpg) bytes, fitted $(bytes_of "$hf"/fitted/*.jpg) bytes" >>"$OUT/formats.sizes"
}

# ---------------------------------------------------------------- quality

QUALITY_TARGETS="0.9 1.2 1.6"
QUALITY_GRID="60 65 70 75 80 85 90 95 98"
NQUALITY=${BENCH_QUALITY_PHOTOS:-6}

# butteraugli_main 3-norm of every JPEG of DIR against its reference in
# REFS (same name, .png), two at a time: "name distance" lines, sorted.
score_dir() {
    local refs=$1 dir=$2
    (cd "$dir" && ls *.jpg) | xargs -P2 -I{} sh -c \
        'n=${1%.jpg}; printf "%s %s\n" "$n" "$(butteraugli_main "$2/$n.png" "$3/$1" --pnorm 3 2>/dev/null | sed -n "s/^3-norm: //p")"' \
        _ {} "$refs" "$dir" | sort
}

# Largest distance of a scored list (empty scores count as failures).
worst_of() { awk '{ if ($2 == "") $2 = 99; if ($2 > w) w = $2 } END { printf "%.4f", w }' "$1"; }

task_quality() {
    build_photos
    setup_sharp
    command -v butteraugli_main >/dev/null || die "butteraugli_main not found (run: make bench, which installs libjxl-devtools)"
    start_task quality
    local o="$OUT/quality" refs="$OUT/quality/refs" f
    rm -rf "$o" && mkdir -p "$refs"
    # The references: the first distinct photos at width 1280, lossless.
    say "quality: $NQUALITY references at width 1280"
    for f in $(ls "$PHOTOS"/*.jpg | grep -v -- '-copy' | head -n "$NQUALITY"); do
        vips thumbnail "$f" "$refs/$(basename "${f%.jpg}").png" 1280 --height 100000
    done
    # Fixed qualities of the grid, each tool, scored once.
    local tools=(pixvane) tool q dir
    [ -z "$SHARP" ] || tools+=(sharp sharp-mozjpeg)
    for tool in "${tools[@]}"; do
        for q in $QUALITY_GRID; do
            dir="$o/$tool-q$q"
            mkdir -p "$dir"
            case $tool in
            pixvane) "$PIX" --keep-size --format jpg --quality "$q" --out "$dir" "$refs" >/dev/null ;;
            sharp) eval "$SHARP 2 1280 $q '$refs' '$dir'" ;;
            sharp-mozjpeg) eval "$SHARP 2 1280 $q '$refs' '$dir' mozjpeg" ;;
            esac
            score_dir "$refs" "$dir" >"$dir.scores"
        done
        say "quality: $tool grid scored"
    done
    local t auto_dir autosec fixedsec sizes="$OUT/quality.sizes"
    : >"$sizes"
    for t in $QUALITY_TARGETS; do
        auto_dir="$o/auto-$t"
        mkdir -p "$auto_dir"
        "$PIX" --keep-size --format jpg --quality "auto:$t" --out "$auto_dir" "$refs" >/dev/null
        score_dir "$refs" "$auto_dir" >"$auto_dir.scores"
        local auto_bytes over worst line="distance $t: auto $(bytes_of "$auto_dir"/*.jpg) bytes"
        auto_bytes=$(bytes_of "$auto_dir"/*.jpg)
        worst=$(worst_of "$auto_dir.scores")
        over=$(awk -v t="$t" '$2 == "" || $2 > t + 0 { n++ } END { print n + 0 }' "$auto_dir.scores")
        line="$line (worst $worst, $over of $NQUALITY over the distance)"
        local mozjpeg_bytes=""
        for tool in "${tools[@]}"; do
            local chosen="" b=""
            for q in $QUALITY_GRID; do
                if awk -v w="$(worst_of "$o/$tool-q$q.scores")" -v t="$t" 'BEGIN { exit !(w <= t + 0) }'; then
                    chosen=$q
                    break
                fi
            done
            if [ -n "$chosen" ]; then
                b=$(bytes_of "$o/$tool-q$chosen"/*.jpg)
                line="$line, $tool q$chosen $b bytes"
            else
                line="$line, $tool: no quality of the grid meets it"
            fi
            [ "$tool" != sharp-mozjpeg ] || mozjpeg_bytes=$b
            [ "$tool" != pixvane ] || [ -z "$b" ] ||
                goal "quality $t: auto / pixvane lowest fixed quality meeting it, bytes (no goal set)" "$auto_bytes" "$b" -
        done
        echo "$line" >>"$sizes"
        [ -z "$mozjpeg_bytes" ] ||
            goal "quality $t: auto / sharp mozjpeg lowest fixed quality meeting it, bytes" "$auto_bytes" "$mozjpeg_bytes" 0.8
        check "quality $t: auto outputs" "$NQUALITY x 1280x800" "$(sizes_of "$auto_dir"/*.jpg)"
    done
    # Time: all the photos to width 1280, auto against a fixed quality.
    local fa="$o/time-auto" ff="$o/time-fixed"
    bench quality \
        pixvane-auto "$(clean "$fa")" \
        "'$PIX' --width 1280 --format jpg --quality auto --out '$fa' '$PHOTOS'" \
        pixvane-q90 "$(clean "$ff")" \
        "'$PIX' --width 1280 --format jpg --quality 90 --out '$ff' '$PHOTOS'"
    check "quality: auto files at width 1280" "$NPHOTOS x 1280x800" "$(sizes_of "$fa"/*.jpg)"
    goal "quality: auto / fixed quality 90 at width 1280, time" \
        "$(row_value quality pixvane-auto 3)" "$(row_value quality pixvane-q90 3)" 4.0
}

# memory_run NAME FORMAT SOURCE: one pixvane-batch run under /usr/bin/time;
# appends "NAME, peak MiB, exit status, decoded MiB" to memory.peaks.
memory_run() {
    local name=$1 format=$2 source=$3 out="$OUT/memory/$1" status=0 kib w h
    rm -rf "$out"
    mkdir -p "$out"
    /usr/bin/time -f %M -o "$OUT/memory-$name.time" \
        "$PIX" --job compress --keep-size --format "$format" --out "$out" "$source" \
        >"$OUT/memory-$name.log" 2>&1 || status=$?
    # With a failed command, time writes a line of its own before %M.
    kib=$(tail -n 1 "$OUT/memory-$name.time")
    w=$(vipsheader -f width "$source")
    h=$(vipsheader -f height "$source")
    awk -v n="$name" -v k="$kib" -v s="$status" -v w="$w" -v h="$h" \
        'BEGIN { printf "%s\t%.0f\t%s\t%.0f\n", n, k / 1024, s, w * h * 3 / 1048576 }' >>"$OUT/memory.peaks"
    check "memory: $name exit status" 0 "$status"
}

memory_value() { awk -F'\t' -v n="$1" -v c="$2" '$1 == n { print $c }' "$OUT/memory.peaks"; }

task_memory() {
    build_memory
    start_task memory
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), one run each" >"$OUT/memory.stamp"
    : >"$OUT/memory.peaks"
    say "memory: peak of pixvane-batch on large images"
    memory_run webp-to-jpg jpg "$MEMORY/huge.webp"
    memory_run jpg-to-bmp bmp "$MEMORY/big.jpg"
    check "memory: webp-to-jpg file" "1 x ${MEM_WEBP_SIDE}x$MEM_WEBP_SIDE" \
        "$(sizes_of "$OUT/memory/webp-to-jpg"/*.jpg)"
    # libvips reads BMP through ImageMagick, which refuses sides past 16000:
    # read our 54-byte header and the file size instead.
    local bmp="$OUT/memory/jpg-to-bmp/big.bmp" stride=$(((MEM_BMP_SIDE * 3 + 3) / 4 * 4))
    check "memory: jpg-to-bmp header width height" "$MEM_BMP_SIDE $MEM_BMP_SIDE" \
        "$( [ -f "$bmp" ] && od -An -t d4 -j 18 -N 8 "$bmp" | awk '{ print $1, $2 }')"
    check "memory: jpg-to-bmp file size" "$((54 + stride * MEM_BMP_SIDE))" \
        "$( [ -f "$bmp" ] && stat -c %s "$bmp")"
    local row
    for row in webp-to-jpg jpg-to-bmp; do
        echo "memory: $row peak $(memory_value "$row" 2) MiB (one decoded copy: $(memory_value "$row" 4) MiB)" >&2
    done
    goal "memory: webp to jpg, peak / one decoded copy" \
        "$(memory_value webp-to-jpg 2)" "$(memory_value webp-to-jpg 4)" 1.3
    goal "memory: jpg to bmp (streamed), peak / one decoded copy" \
        "$(memory_value jpg-to-bmp 2)" "$(memory_value jpg-to-bmp 4)" 0.2
}

# The compare window on a 50-megapixel source and its 1280-pixel output: time
# to the first preview of both, to the first area at 100 %, to a second area,
# the longest hold of the window's event loop, and the peak memory
# (bench/previewprobe.cpp). The medians of RUNS runs.
PREVIEW_SOURCE="$CORPUS/preview/source-9088x5680.jpg"

build_preview() {
    [ -f "$PREVIEW_SOURCE.complete" ] && return
    build_photos
    say "corpus: a 52-megapixel JPEG"
    mkdir -p "$(dirname "$PREVIEW_SOURCE")"
    vips resize "$(ls "$PHOTOS"/*.jpg | head -n 1)" "${PREVIEW_SOURCE}[Q=90]" 3.55
    touch "$PREVIEW_SOURCE.complete"
}

task_preview() {
    build_preview
    start_task preview
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), median of $RUNS runs" >"$OUT/preview.stamp"
    local out="$OUT/preview" probe="$BUILD_DIR/src/shell/pixvane-previewprobe" i
    rm -rf "$out" && mkdir -p "$out"
    "$PIX" --job compress --format jpg --width 1280 --out "$out" "$PREVIEW_SOURCE" >/dev/null 2>&1 ||
        die "preview: the output could not be made"
    say "preview: building the probe"
    cmake --build "$BUILD_DIR" --target pixvane-previewprobe >&2
    : >"$OUT/preview.runs"
    for ((i = 0; i < RUNS; i++)); do
        /usr/bin/time -f %M -o "$OUT/preview.time" env QT_QPA_PLATFORM=offscreen \
            "$probe" "$PREVIEW_SOURCE" "$out/$(basename "$PREVIEW_SOURCE")" >"$OUT/preview.line" 2>/dev/null ||
            die "preview: the probe failed"
        echo "$(cat "$OUT/preview.line") peak $(tail -n 1 "$OUT/preview.time")" >>"$OUT/preview.runs"
    done
    median() { awk -v k="$1" '{ for (i = 1; i < NF; i++) if ($i == k) print $(i + 1) }' "$OUT/preview.runs" | sort -n |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
    local first area next stall peak
    first=$(median preview)
    area=$(median area)
    next=$(median next)
    stall=$(median stall)
    peak=$(awk -v k="$(median peak)" 'BEGIN { printf "%.0f", k / 1024 }')
    echo "preview: first preview ${first} ms, first 100 % area ${area} ms, next area ${next} ms, longest event-loop hold ${stall} ms, peak ${peak} MiB" >&2
    printf '%s\t%s\t%s\t%s\t%s\n' "$first" "$area" "$next" "$stall" "$peak" >"$OUT/preview.figures"
    goal "preview: longest event-loop hold / 50 ms" "$stall" 50 1.0
    goal "preview: first preview of a 52 MP source / 1 s" "$first" 1000 1.0
    check "preview: output" "1 x 1280x800" "$(sizes_of "$out"/*.jpg)"
}

task_corpus() {
    build_photos
    build_small
    build_heic
    build_big
    build_memory
}

task_report() { :; }

# ---------------------------------------------------------------- jpeg

# Denser where 4:2:0 gives way to 4:4:4 (quality 90), so that the curves
# keep their shape there.
JPEG_GRID="20 30 40 50 55 60 65 70 75 80 83 85 87 89 90 92 95"
NJPEG=${BENCH_JPEG_PHOTOS:-12}

# "photo quality distance bytes" of every DIR/q<Q>/<photo>.jpg, two at a time.
score_grid() {
    local refs=$1 dir=$2
    (cd "$dir" && ls -d q*/*.jpg) | xargs -P2 -I{} sh -c \
        'q=${1%%/*}; n=$(basename "$1" .jpg); printf "%s %s %s %s\n" "$n" "${q#q}" "$(butteraugli_main "$2/$n.png" "$3/$1" --pnorm 3 2>/dev/null | sed -n "s/^3-norm: //p")" "$(stat -c %s "$3/$1")"' \
        _ {} "$refs" "$dir"
}

# CPU seconds (user + system) of a shell command.
cpu_of() {
    /usr/bin/time -f '%U %S' -o "$OUT/jpeg.cpu" sh -c "$1" >/dev/null 2>&1 || true
    awk '{ printf "%.3f", $1 + $2 }' "$OUT/jpeg.cpu"
}

task_jpeg() {
    build_photos
    setup_sharp
    command -v butteraugli_main >/dev/null || die "butteraugli_main not found (run: make bench, which installs libjxl-devtools)"
    command -v python3 >/dev/null || die "python3 not found (run: make deps)"
    start_task jpeg
    local o="$OUT/jpeg" refs="$OUT/jpeg/refs" f q
    rm -rf "$o" && mkdir -p "$refs"
    say "jpeg: $NJPEG references at width 1280"
    for f in $(ls "$PHOTOS"/*.jpg | grep -v -- '-copy' | head -n "$NJPEG"); do
        vips thumbnail "$f" "$refs/$(basename "${f%.jpg}").png" 1280 --height 100000
    done
    local scores="$o/scores" enc
    : >"$scores"
    local encoders=(best fast today)
    [ -z "$SHARP" ] || encoders+=(mozjpeg)
    for enc in "${encoders[@]}"; do
        for q in $JPEG_GRID; do
            mkdir -p "$o/$enc/q$q"
            case $enc in
            best | fast) "$PIX" --keep-size --jpeg-encoder "$enc" --format jpg --quality "$q" --out "$o/$enc/q$q" "$refs" >/dev/null ;;
            today)
                for f in "$refs"/*.png; do
                    vips jpegsave "$f" "$o/$enc/q$q/$(basename "${f%.png}").jpg" --Q "$q" --optimize-coding
                done
                ;;
            esac
        done
        [ "$enc" != mozjpeg ] || (cd "$HERE/sharp" && node encode.js "$refs" "$o/$enc" "$(echo $JPEG_GRID | tr ' ' ,)" mozjpeg)
        score_grid "$refs" "$o/$enc" | sed "s/^/$enc /" >>"$scores"
        say "jpeg: $enc scored"
    done
    # Automatic quality at three distances.
    local t auto_lines="$o/auto"
    : >"$auto_lines"
    for t in 0.9 1.2 1.6; do
        mkdir -p "$o/auto-$t/q0"
        "$PIX" --keep-size --format jpg --quality "auto:$t" --out "$o/auto-$t/q0" "$refs" >/dev/null
        score_grid "$refs" "$o/auto-$t" | sed "s/^/auto-$t /" >>"$auto_lines"
    done
    # CPU per megapixel on one thread: each run less the same run writing
    # uncompressed pixels.
    local mp
    mp=$(for f in "$refs"/*.png; do echo "$(vipsheader -f width "$f") $(vipsheader -f height "$f")"; done |
        awk '{ s += $1 * $2 } END { printf "%.3f", s / 1e6 }')
    export VIPS_CONCURRENCY=1
    local run="'$PIX' --jobs 1 --keep-size --quality 80 '$refs' --out '$o/cpu'"
    local pix_raw cpu_best cpu_fast cpu_today cpu_moz=""
    pix_raw=$(cpu_of "rm -rf '$o/cpu' && $run --format bmp")
    cpu_best=$(awk -v a="$(cpu_of "rm -rf '$o/cpu' && $run --format jpg")" -v b="$pix_raw" 'BEGIN { print a - b }')
    cpu_fast=$(awk -v a="$(cpu_of "rm -rf '$o/cpu' && $run --format jpg --jpeg-encoder fast")" -v b="$pix_raw" 'BEGIN { print a - b }')
    mkdir -p "$o/cpu"
    cpu_today=$(awk -v a="$(cpu_of "for f in '$refs'/*.png; do vips jpegsave \"\$f\" '$o/cpu/t.jpg' --Q 80 --optimize-coding; done")" \
        -v b="$(cpu_of "for f in '$refs'/*.png; do vips copy \"\$f\" '$o/cpu/t.v'; done")" 'BEGIN { print a - b }')
    [ -z "$SHARP" ] || cpu_moz=$(awk -v a="$(cpu_of "cd '$HERE/sharp' && node encode.js '$refs' '$o/cpu' 80 mozjpeg")" \
        -v b="$(cpu_of "cd '$HERE/sharp' && node encode.js '$refs' '$o/cpu' 80 raw")" 'BEGIN { print a - b }')
    unset VIPS_CONCURRENCY
    python3 "$HERE/jpegcurve.py" "$scores" mozjpeg 0.8 2.0 >"$o/ratio-wide"
    python3 "$HERE/jpegcurve.py" "$scores" mozjpeg 0.8 1.2 >"$o/ratio-near"
    {
        echo "Bytes at equal butteraugli 3-norm against sharp's mozjpeg 4:2:0 ($NJPEG photos at width 1280, qualities 20..95):"
        echo
        echo "| encoder | bytes, distance 0.8..2.0 | bytes, 0.8..1.2 | photos | CPU ms per MP, one thread |"
        echo "|---|---:|---:|---:|---:|"
        for enc in "${encoders[@]}"; do
            local cpu=""
            case $enc in best) cpu=$cpu_best ;; fast) cpu=$cpu_fast ;; today) cpu=$cpu_today ;; mozjpeg) cpu=$cpu_moz ;; esac
            awk -v e="$enc" -v near="$(awk -v e="$enc" '$1 == e { print $2 }' "$o/ratio-near")" -v cpu="$cpu" -v mp="$mp" \
                '$1 == e { printf "| %s | %.3f | %.3f | %s | %.1f |\n", e, $2, near, $3, cpu * 1000 / mp }' "$o/ratio-wide"
        done
        echo
        echo "Automatic quality against sharp's mozjpeg at its lowest quality of the grid that keeps every photo within the distance:"
        echo
        echo "| distance | auto bytes | mean distance | worst | below target (mean) | mozjpeg quality | mozjpeg bytes | ratio |"
        echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
        for t in 0.9 1.2 1.6; do
            local mq mb ab
            mq=$(awk -v t="$t" '$1 == "mozjpeg" { if ($4 == "" || $4 > t + 0) bad[$3] = 1; seen[$3] = 1 }
                END { best = ""; for (q in seen) if (!(q in bad) && (best == "" || q + 0 < best + 0)) best = q; print best }' "$scores")
            mb=$(awk -v q="$mq" '$1 == "mozjpeg" && $3 == q { s += $5 } END { print s + 0 }' "$scores")
            ab=$(awk -v e="auto-$t" '$1 == e { s += $5 } END { print s + 0 }' "$auto_lines")
            awk -v e="auto-$t" -v t="$t" -v mq="$mq" -v mb="$mb" '$1 == e { n++; s += $5; d += $4; if ($4 > w) w = $4; below += (t - $4) / t }
                END { printf "| %s | %d | %.3f | %.3f | %.1f %% | %s | %d | %s |\n", t, s, d / n, w, below / n * 100, mq, mb, (mb > 0 ? sprintf("%.3f", s / mb) : "-") }' "$auto_lines"
            [ -z "$mq" ] || goal "jpeg auto $t: bytes / mozjpeg lowest fixed quality within it" "$ab" "$mb" 0.8
            goal "jpeg auto $t: mean distance short of it / the distance" \
                "$(awk -v e="auto-$t" -v t="$t" '$1 == e { n++; d += $4 } END { printf "%.6f", t - d / n }' "$auto_lines")" "$t" 0.03
            check "jpeg auto $t: outputs within the distance" "0" \
                "$(awk -v e="auto-$t" -v t="$t" '$1 == e && ($4 == "" || $4 > t + 0) { n++ } END { print n + 0 }' "$auto_lines")"
        done
    } >"$o/table.md"
    local wide near
    wide=$(awk '$1 == "best" { print $2 }' "$o/ratio-wide")
    near=$(awk '$1 == "best" { print $2 }' "$o/ratio-near")
    goal "jpeg best: bytes / mozjpeg 4:2:0 at equal distance, 0.8..2.0" "$wide" 1 0.9
    goal "jpeg best: bytes / mozjpeg 4:2:0 at equal distance, 0.8..1.2" "$near" 1 0.85
    goal "jpeg best: CPU per MP / fast" "$cpu_best" "$cpu_fast" 10
    goal "jpeg fast: CPU per MP / libvips jpegsave" "$cpu_fast" "$cpu_today" 1.1
    # Quality 90 against today's quality 90: distance (mean over photos) and bytes.
    local e
    for e in best fast; do
        goal "jpeg $e at quality 90: mean distance / libvips jpegsave's" \
            "$(awk -v e="$e" '$1 == e && $3 == 90 { s += $4 } END { print s }' "$scores")" \
            "$(awk '$1 == "today" && $3 == 90 { s += $4 } END { print s }' "$scores")" 1.0
        goal "jpeg $e at quality 90: bytes / libvips jpegsave's" \
            "$(awk -v e="$e" '$1 == e && $3 == 90 { s += $5 } END { print s }' "$scores")" \
            "$(awk '$1 == "today" && $3 == 90 { s += $5 } END { print s }' "$scores")" 1.0
    done
    check "jpeg: best outputs of the grid" "$((NJPEG * $(echo $JPEG_GRID | wc -w)))" "$(ls "$o"/best/q*/*.jpg | wc -l)"
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'), one run" >"$OUT/jpeg.stamp"
}

# The window's answer time during a batch: its own script and report
# (bench/out/responsiveness.md), appended to results.md below.
task_responsiveness() { "$HERE/responsiveness.sh" "$BUILD_DIR"; }

for task in "${TASKS[@]}"; do
    "task_$task"
done
[ "${TASKS[*]}" != corpus ] || exit 0

# ---------------------------------------------------------------- report

report() {
    local tasks=() t
    for t in compress small webp merge cut formats quality; do
        [ -s "$OUT/$t.rows" ] && tasks+=("$t")
    done
    # Tasks with goals and checks: the timed ones, and memory.
    local all=("${tasks[@]}")
    [ -s "$OUT/memory.peaks" ] && all+=(memory)
    [ -s "$OUT/preview.figures" ] && all+=(preview)
    [ -s "$OUT/jpeg/table.md" ] && all+=(jpeg)
    echo "# pixvane-batch benchmark"
    echo
    echo "$(nproc) cores, $(vips --version), $(basename "$IM_MOGRIFY") $("$IM_MOGRIFY" -version | sed -n '1s/^Version: ImageMagick \([^ ]*\).*/\1/p'), $(gm version | sed -n '1s/^\(GraphicsMagick [^ ]*\).*/\1/p')."
    echo "Work: $NPHOTOS photos of 2560x1600 (plasma-workspace-wallpapers) to width 480, $NSMALL copies of"
    echo "one at 640x400 to width 200 (small), merge of the first $NMERGE, cut of a ${BIG_W}x${BIG_H} JPEG"
    echo "into $STRIP-pixel strips. Time is hyperfine's median; peak memory is the largest single process."
    echo "Ratios are pixvane / that row (below 1: pixvane is faster or smaller)."
    setup_sharp
    [ -z "$SHARP_NOTE" ] || echo "Peer: $SHARP_NOTE."
    echo
    for t in "${all[@]}"; do
        echo "- $t: $(cat "$OUT/$t.stamp")"
    done
    if [ ${#tasks[@]} -gt 0 ]; then
        echo
        echo "| task | tool | time s (± sd) | pixvane / tool | peak MiB | pixvane / tool |"
        echo "|---|---|---:|---:|---:|---:|"
    fi
    for t in "${tasks[@]}"; do
        awk -F'\t' '
            $6 == 1 { pt = $3; pm = $5 }
            { tool[NR] = $2; tm[NR] = $3; sd[NR] = $4; m[NR] = $5; n = NR }
            END {
                for (i = 1; i <= n; i++)
                    printf "| %s | %s | %.2f (± %.2f) | %.2f | %d | %.2f |\n", (i == 1 ? FILENAME : ""), tool[i],
                           tm[i], sd[i], pt / tm[i], m[i], (m[i] > 0 ? pm / m[i] : 0)
            }' "$OUT/$t.rows" | sed "s|$OUT/$t.rows|$t|"
    done
    if [ -s "$OUT/small.rows" ] && [ -s "$OUT/small.files" ]; then
        echo
        echo "Cost per file of the small task:"
        echo
        echo "| tool | ms per file | peak MiB |"
        echo "|---|---:|---:|"
        awk -F'\t' -v n="$(cat "$OUT/small.files")" \
            '{ printf "| %s | %.2f | %d |\n", $2, $3 * 1000 / n, $5 }' "$OUT/small.rows"
    fi
    if [ -s "$OUT/preview.figures" ]; then
        echo
        echo "The compare window on a 9088x5680 JPEG and its 1280-pixel output (medians):"
        echo
        echo "| first preview ms | first 100 % area ms | next area ms | longest event-loop hold ms | peak MiB |"
        echo "|---:|---:|---:|---:|---:|"
        awk -F'\t' '{ printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }' "$OUT/preview.figures"
    fi
    if [ -s "$OUT/memory.peaks" ]; then
        echo
        echo "Peak memory of one pixvane-batch run (compress, --keep-size), against one decoded copy of the image:"
        echo
        echo "| run | peak MiB | decoded MiB | exit status |"
        echo "|---|---:|---:|---:|"
        awk -F'\t' '{ printf "| %s | %s | %s | %s |\n", $1, $2, $4, $3 }' "$OUT/memory.peaks"
    fi
    echo
    echo "| goal | ratio | limit | |"
    echo "|---|---:|---:|---|"
    for t in "${all[@]}"; do
        awk -F'\t' '{ printf "| %s | %s | %s | %s |\n", $1, $2, $3, $4 }' "$OUT/$t.goals"
    done
    echo
    echo "Output checks:"
    echo
    for t in "${all[@]}"; do
        sed 's/^/    /' "$OUT/$t.checks"
    done
    if [ -s "$OUT/formats.sizes" ]; then
        echo
        echo "Sizes of the formats task:"
        echo
        sed 's/^/    /' "$OUT/formats.sizes"
    fi
    if [ -s "$OUT/quality.sizes" ]; then
        echo
        echo "Bytes of the quality task ($NQUALITY photos at width 1280, butteraugli_main 3-norm):"
        echo
        sed 's/^/    /' "$OUT/quality.sizes"
    fi
    if [ -s "$OUT/jpeg/table.md" ]; then
        echo
        cat "$OUT/jpeg/table.md"
    fi
    if [ -s "$OUT/responsiveness.md" ]; then
        echo
        cat "$OUT/responsiveness.md"
    fi
}

report | tee "$OUT/results.md"
for task in "${TASKS[@]}"; do
    [ ! -f "$OUT/$task.checks" ] || ! grep -q '^WRONG' "$OUT/$task.checks" || exit 1
done
