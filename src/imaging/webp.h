#pragma once

#include "imaging/loader.h"
#include "util/result.h"

#include <QByteArrayView>
#include <QString>

namespace pixvane::imaging {

// decodewebp() is declared in loader.h and lives in webp.cpp with these.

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
