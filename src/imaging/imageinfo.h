#pragma once

#include "util/result.h"

#include <QString>
#include <QtGlobal>

namespace pixvane::imaging {

// What a source's header tells, before any pixel is decoded.
struct ImageInfo {
    int width = 0;   // upright, after EXIF orientation
    int height = 0;
    double xres = 0; // pixels per millimetre
    double yres = 0;
    int pages = 1;   // frames of an animation, pages of a document
    QString dateTaken = QString(); // EXIF DateTimeOriginal as "YYYY-MM-DD"; empty when the header has none
    // The source's metadata was damaged (a JPEG segment whose length is
    // wrong) and is left out: the pixels load without it.
    bool metadataDropped = false;
};

// The field an image loaded without its damaged metadata carries (set to 1).
inline constexpr char kMetadataDroppedField[] = "pixvane-metadata-dropped";

// Largest number of pixels a source (or an output) may have. Headers are read
// before any pixel is decoded, so a decompression bomb is refused cheaply.
qint64 pixelLimit();
void setPixelLimit(qint64 pixels);
constexpr qint64 kDefaultPixelLimit = 500'000'000;

// Fails, saying why, when a width x height source is empty or passes the
// pixel limit.
Result checkPixels(qint64 width, qint64 height);

} // namespace pixvane::imaging
