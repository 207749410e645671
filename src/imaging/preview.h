#pragma once

#include "util/result.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

namespace pixvane::imaging {

// Pictures of a file for looking at it, not for processing: upright, 8-bit
// sRGB, alpha kept. Both decode no more than they show, so a 50-megapixel
// source costs a shrunken decode for the whole view and a strip of rows for
// an area.

// The whole file scaled to fit box (never enlarged); fullSize gets its
// upright size. JPEGs shrink while they decode.
Result loadPreview(const QString &path, QSize box, QImage *out, QSize *fullSize = nullptr);

// The area of the file as if it were scaled to scaledTo (its own upright
// size: the pixels as they are), at that scale. The area is clipped to the
// scaled image.
Result loadArea(const QString &path, QSize scaledTo, QRect area, QImage *out);

// What the eye sees differ between source and output over one area (two
// pictures of one size, as loadArea gives them): butteraugli's distance map
// as a heat picture, transparent where the distance stays below 0.5, then
// from blue through yellow to red at 3 and above; distance gets the area's
// 3-norm. About a second a megapixel. Fails when the metric cannot be
// computed (an area smaller than 8 x 8).
Result differenceHeat(const QImage &source, const QImage &output, QImage *heat, double *distance);

} // namespace pixvane::imaging
