#pragma once

#include "imaging/probe.h"
#include "imaging/writer.h"
#include "util/result.h"

#include <QString>

#include <vips/vips8>

namespace pixvane::imaging {

enum ResizeMode { ByWidth = 0, ByHeight = 1, ByRatio = 2, FitBox = 3, LongEdge = 4, ShortEdge = 5 };

// New size of a width x height image for size value v: by width (mode 0), by
// height (1), divided by v (2), rounding up; the largest size inside a box v
// wide and boxHeight high with the aspect kept (3, as vipsthumbnail's --size
// and sharp's fit "inside"); the longer (4) or shorter (5) side made v, the
// other in proportion. False when the image, v or the box is smaller than 1.
bool resizedSize(int width, int height, int v, int mode, int *newWidth, int *newHeight, int boxHeight = 0);

// True for the modes that name a size (all but the divisor): "no enlarging"
// applies to them.
inline bool namesASize(int mode) { return mode != ByRatio; }

// image scaled (bilinear) to exactly width x height. Alpha is premultiplied
// while scaling, so transparent pixels do not bleed their colour into edges.
// May throw vips::VError.
vips::VImage scaleTo(const vips::VImage &image, int width, int height);

// An image of `pages` frames of pageHeight rows stacked (as loaded with all
// its frames) scaled frame by frame to width x height each; pageHeight 0 or
// the whole height: one frame. May throw vips::VError.
vips::VImage scalePages(const vips::VImage &strip, int pageHeight, int width, int height);

// Decodes a WebP source and writes it at full size to outputname(dest, ext).
Result webptofile(const QString &source, const QString &dest, const QString &ext, int quality);

// Re-encodes source at its own size to outputname(dest, ext); GIF and WebP
// outputs keep every frame of an animated source.
// With a probe of source (still the file at that path), what it tells is
// not read again (see SourceImage::open).
Result convertimage(const QString &source, const QString &dest, const QString &ext, int quality,
                    const SaveOptions &save = {}, const SourceProbe *probe = nullptr);

// Scales source by the size rules (bilinear) and writes it to dest itself,
// encoded as ext. The output keeps the source's resolution. save.noLargerThan
// applies only when the size does not change; with save.noEnlarge an image
// already within the size (width, height, box or edge) keeps its size. GIF and WebP outputs
// keep every frame of an animated source. A probe as for convertimage.
Result resizeimage(const QString &source, const QString &dest, const QString &ext, int size,
                   int quality, int mode, const SaveOptions &save = {}, int boxHeight = 0,
                   const SourceProbe *probe = nullptr);

} // namespace pixvane::imaging
