#pragma once

#include "imaging/imageinfo.h"
#include "util/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vips/vips8>

namespace pixvane::imaging {

// Decodes WebP bytes with libwebp into an sRGB image (RGBA when the file has
// alpha, RGB otherwise), owning its pixels, upright (the orientation of an
// EXIF chunk applied).
Result decodewebp(const QByteArray &data, vips::VImage *out);

// Upright size of a WebP source (swapped when its EXIF orientation turns it
// by 90 degrees) and the 96 dpi every WebP gets. Reads the file header and
// the chunk headers only, never the image data.
Result webpInfo(const QString &path, ImageInfo *info);

// True when the WebP file at path holds an animation (libwebp decodes still
// images only; animations go to the libvips loader).
bool webpIsAnimated(const QString &path);

// The orientation (1..8) an EXIF block gives in its first IFD: a TIFF
// structure, with or without the "Exif\0\0" prefix of JPEG's APP1. Anything
// absent, damaged or out of range means 1 (as stored).
int exifOrientation(QByteArrayView exif);

} // namespace pixvane::imaging
