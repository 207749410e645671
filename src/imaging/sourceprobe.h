#pragma once

#include "imaging/imageinfo.h"
#include "util/fileid.h"

#include <QByteArray>
#include <QString>

namespace pixvane::imaging {

// One reading of a source before any pixel is decoded: the plan opens each
// source once for it and hands it to the worker, which uses it instead of
// reading the same again while the file is still the one probed (its stamp).
struct SourceProbe {
    FileStamp stamp;       // the file read, from its open descriptor; invalid: not probed
    QString format;        // sniffContent() of its first bytes
    SourceFrames frames;   // as sourceFrames() counts them
    bool jpegClean = true; // a JPEG whose header needs no mending (see SourceImage)
    // The size the header declares, as stored (before EXIF orientation);
    // 0 when the probe did not read it.
    int width = 0;
    int height = 0;
    int bands = 0;
    // The whole header as imageInfo() reads it, for the formats whose frames
    // are counted from it (GIF, WebP, TIFF, HEIF, AVIF, JPEG XL).
    bool infoRead = false;
    ImageInfo info;

    bool valid() const { return stamp.valid(); }
    // Bytes of one decoded copy of every frame (4 per pixel); 0 when the
    // size is not known.
    qint64 declaredBytes() const;
};

// The descriptor of the regular file at path (links followed), read-only,
// and its stamp from the open file; -1 for anything else, which is never
// opened for reading (a pipe, a device).
int openRegularFile(const QString &path, FileStamp *stamp);

// Reads the whole file at path into *bytes when it is still the file that
// stamp was taken of (checked on the open file itself); false otherwise.
bool readProbedFile(const QString &path, const FileStamp &stamp, QByteArray *bytes);

} // namespace pixvane::imaging
