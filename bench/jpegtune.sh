#!/usr/bin/env bash
# Builds bench/jpegtune (the encoder's tuning harness) into BUILD_DIR.
#   bench/jpegtune.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
g++ -std=c++20 -O2 -Wall -Wextra -DPIXVANE_JPEG_TUNING -I"$here/src" \
    "$here/bench/jpegtune.cpp" "$here/src/imaging/jpegenc/jpegenc.cpp" \
    $(pkg-config --cflags --libs vips-cpp libjpeg) -o "$1/jpegtune"
