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

// The frames (or pages) of a source, counted twice: as the file's own
// structure declares them, and as the loader will read them. The two differ
// where the loader cannot see every frame: a PNG whose acTL has no frame
// control reads as its still image, an AVIF or HEIF image sequence as its
// still image, and a GIF of more frames than the loader takes as that many.
// An output made from such a source keeps at most `readable` frames.
struct SourceFrames {
    int frames = 1;   // in the file
    int readable = 1; // what the loader reads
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
