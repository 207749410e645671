#pragma once

#include "imaging/smartcut.h"
#include "imaging/writer.h"
#include "util/result.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pixvane::imaging {

// Strips of an image `height` pixels high: `count` equal parts (each ceil(height
// / count) high, the last one shorter; parts that would hold no rows are left
// out), or strips `count` pixels high when fixedHeight is set. Empty when count
// is below 1.
std::vector<Strip> stripTable(int height, bool fixedHeight, int count);

// "<outdir><source file name with extension>_cut_<i>_.<ext>"
QString piecename(const QString &outdir, const QString &source, int i, const QString &ext);

// Name of the external WebP converter looked for in the program folder.
QString converterName();

// What a cut found beyond its pieces.
struct CutReport {
    // Smart cut: the strips (1-based) whose lower boundary found no quiet row
    // in its window and stayed at the planned row.
    std::vector<int> unquiet;
    int window = 0; // half the window, in rows
    // The source's metadata was damaged and left out (ImageInfo::metadataDropped).
    bool metadataDropped = false;
};

struct CutOptions {
    QString format = QStringLiteral("jpg");
    int quality = 90;
    bool fixedHeight = false;
    int count = 0;
    // Folder holding the external WebP converter; for output "webp" with the
    // converter present, pieces are written as JPEG and handed to it.
    QString converterDir;
    QString sizeText = QStringLiteral("480"); // last argument of the converter
    int converterTimeoutMs = 120000;
    // Asked before each file is written (pieces, and the converter's WebP
    // outputs); a failure stops the cut with its reason.
    std::function<Result(const QString &path)> mayWrite;
    // Memory the strips may take while they are gathered (three of them at
    // a time); larger strips are cut from a random-access decoding, which
    // libvips keeps in a temporary file when it is large.
    qint64 memoryLimit = qint64(1) << 30;
    // Strips encoded at the same time, each on a thread of its own; more
    // than one when the cut has the machine to itself.
    int encoders = 1;
    // The file name the pieces are named after; empty: the source's.
    QString stem;
    // Encoder settings and metadata of the pieces (the size rules of
    // SaveOptions do not apply to pieces). With save.group the pieces are
    // named only when the group commits (not with the external converter,
    // which reads them by name), and `written` stays empty.
    SaveOptions save;
    // Paths of pieces that may replace the file there, with that file as it
    // was decided; any other piece never replaces a file.
    QHash<QString, FileStamp> replacing;
    // Smart cut: each boundary moves to the nearest quiet row within
    // kSmartWindow of the strip height around its planned row (see
    // smartcut.h); the rows are judged while the source is decoded, in the
    // same single pass.
    bool smart = false;
    // Smart cut: the pixels at the left and right edges of each row that
    // are not looked at for quiet rows (a frame, a scroll bar).
    int border = 0;
    // > 0: no strip is higher; planned boundaries move up to this height.
    int maxHeight = 0;
    CutReport *report = nullptr; // filled when the cut succeeds
};

// Slices source into full-width strips written into outdir (which must exist);
// the source is decoded once, top to bottom, while the strips are encoded. A
// failure takes back the pieces written, except when the external converter
// fails: the JPEG pieces stay.
// The files written are added to `written`.
Result cutimage(const QString &source, const QString &outdir, const CutOptions &options,
                QStringList *written = nullptr);
// The same for an image made in this program (a stitched chapter), read
// once top to bottom; name stands for it in messages and options.stem names
// the pieces. Strips too large to gather within options.memoryLimit fail.
Result cutimage(const vips::VImage &image, const QString &name, const QString &outdir, const CutOptions &options,
                QStringList *written = nullptr);

} // namespace pixvane::imaging
