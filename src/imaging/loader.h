#pragma once

#include "imaging/bmp.h"
#include "imaging/engine.h"
#include "imaging/imageinfo.h"
#include "imaging/sourceprobe.h"
#include "imaging/savefault.h"
#include "util/result.h"

#include <vips/vips8>

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QFile;

namespace pixvane::imaging {

struct LoadOptions {
    // JPEG shrink-on-load factor (1, 2, 4 or 8); other formats ignore it.
    int jpegShrink = 1;
    // Random access instead of one pass top to bottom: the image is decoded
    // once (into memory, or a temporary file when large) and may then be read
    // in any order, several times.
    bool randomAccess = false;
    // Every frame of an animation (GIF, WebP, animated PNG) or page of a document, stacked
    // top to bottom, "page-height" rows each, with their delays and loop
    // count; otherwise the first frame only.
    bool allPages = false;
};

// Loads a source for processing, upright (EXIF orientation applied). Sources
// that sniff as "webp" go through libwebp, everything else through the libvips
// loader for its content (JPEG, PNG, GIF, TIFF, HEIF and AVIF, JPEG XL; BMP
// through ImageMagick). HEIF and AVIF come out as libheif turns them (their
// primary image, transformations applied). Pixels are decoded lazily and
// streamed top to bottom where the format allows, so each loaded image must be
// read once, in order.
Result loadImage(const QString &path, vips::VImage *out, const LoadOptions &options = {});
// The same with a probe of the file at path (see SourceImage::open).
Result loadImage(const QString &path, vips::VImage *out, const LoadOptions &options, const SourceProbe *probe);

// True for a frame count that the format can write back (GIF, WebP, PNG as
// an animated PNG).
bool keepsFrames(const QString &format);
// The same for an output of the source at path: a PNG output keeps the frames
// of an animation (GIF, WebP, animated PNG), not the pages of a document.
bool keepsFrames(const QString &format, const QString &source);
// The same for a source whose content sniffed as `sniffed` (sniffContent).
bool keepsFramesOf(const QString &format, const QString &sniffed);

// True when the JPEG open in file (at path) needs no mending of its header
// before libjpeg reads it (see SourceImage); head holds its first bytes,
// and file is positioned after them.
bool jpegHeaderIsClean(QFile &file, const QString &path, const QByteArray &head);

// Upright size and resolution of a source, read from its header only.
Result imageInfo(const QString &path, ImageInfo *info);

// A source whose header has been read once: what imageInfo() tells, and a
// load() that reuses the open header instead of reading it again when the
// options allow (same access, no shrink). For work that needs the size before
// it decides how to load, without opening the file twice.
class SourceImage {
public:
    // Checks and opens the header; `randomAccess` is the access load() will
    // most likely want (a later load() with other options opens again).
    // With a probe of the file (which the caller found still the file at
    // path), what it tells is not read again: the type, the size on disk,
    // whether a JPEG header needs mending, the frames of a PNG.
    Result open(const QString &path, bool randomAccess = false, const SourceProbe *probe = nullptr);
    const ImageInfo &info() const { return m_info; }
    // As loadImage(path, out, options). Once per open().
    Result load(vips::VImage *out, const LoadOptions &options = {});

private:
    // What the open header tells: the upright size, resolution, frames and
    // the date taken (a probe's frames of a PNG instead of counting them).
    void takeHeader(const SourceProbe *probe);
    // Opens the file (or its cleaned copy) with the loader found, fail level
    // and options of this source.
    Result open(vips::VOption *options, vips::VImage *out) const;

    QString m_path;
    QString m_sniffed;
    // A JPEG in memory: without the stray bytes of its header, or a small
    // one read whole from the file probed; one copy for every open of it.
    std::shared_ptr<VipsBlob> m_jpegBlob;
    QByteArray m_loader; // libvips nickname ("jpegload"); empty for WebP
    std::optional<PlainBmp> m_bmp; // a plain BMP, read by our own loader
    vips::VImage m_header;
    bool m_headerRandom = false;
    bool m_apng = false; // an animated PNG (see apngFrames)
    int m_orientation = 1;
    ImageInfo m_info;
};

// Decodes every pixel of a source once: fails, naming the damage, when the
// file cannot be read to its end.
Result checkDecodes(const QString &path);

// The reason of a failed save of an image read from source: the source's own
// damage when the pipeline failed and the source does not decode, otherwise
// the save's own reason.
Result explainSaveFailure(const QString &source, const Result &failed, SaveFault fault);

} // namespace pixvane::imaging
