#pragma once

#include "imaging/imageinfo.h"

#include <QString>

class QFile;

namespace pixvane::imaging {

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

// From the file's header and structure only (no pixel is decoded); a file
// that cannot be read counts as one frame.
SourceFrames sourceFrames(const QString &path);
// The same for the file at path already open, whose first bytes sniffed as
// format. When the count reads the header, *info receives it and *infoRead
// is set.
SourceFrames sourceFrames(QFile &file, const QString &path, const QString &format, ImageInfo *info, bool *infoRead);

} // namespace pixvane::imaging
