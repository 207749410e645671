#pragma once

#include "util/result.h"

#include <vips/vips8>

#include <QByteArray>
#include <QString>

namespace pixvane::imaging {

// Animated PNG: the acTL, fcTL and fdAT chunks beside a PNG's own.

// What the chunks of an animated PNG declare, read without decoding a pixel.
struct ApngLayout {
    int width = 0;       // the canvas (IHDR)
    int height = 0;
    int frames = 0;      // frame controls found (acTL's count when the file is whole)
    int declared = 0;    // acTL's count; 0 without acTL
};

// The layout of the PNG at path, checked: every chunk inside the file, the
// sequence numbers in order, each frame's data present and its rectangle
// inside the canvas, as many frames as acTL declares, within the pixel limit.
// Fails, saying what is wrong, otherwise (a still PNG fails too).
Result apngLayout(const QString &path, ApngLayout *layout);

// The frames acTL declares in a PNG that holds at least one frame control:
// an animation, which loadApng reads whole. 1 for a still PNG, and for one
// whose acTL stands alone (no frame control follows it). Reads chunk headers
// only.
int apngFrames(const QString &path);

// Every frame of an animated PNG composed on its canvas (offsets, blending
// and disposal as the file says), 8-bit sRGB with alpha, stacked top to
// bottom with "page-height", "n-pages", "delay" (ms a frame) and "loop" set
// as the GIF and WebP loaders set them.
Result loadApng(const QString &path, vips::VImage *out);

// An image of several frames ("page-height" rows each; "delay" and "loop"
// when set) as an animated PNG: each frame whole, replacing the one before.
// Fails on frames that would not share one header. May throw vips::VError.
Result saveApngToBuffer(const vips::VImage &frames, QByteArray *png, int compression = 6);
Result saveApng(const vips::VImage &frames, const QString &path, int compression = 6);

} // namespace pixvane::imaging
