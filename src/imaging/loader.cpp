#include "imaging/loader.h"

#include "imaging/apng.h"
#include "imaging/formats.h"
#include "imaging/modernformats.h"
#include "imaging/webp.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_LINUX
#endif

#include <atomic>
#include <optional>
#include <utility>
#include <cstring>
#include <mutex>

using vips::VImage;


namespace pixvane::imaging {

namespace {

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

int orientationOf(const VImage &image)
{
    if (image.get_typeof(VIPS_META_ORIENTATION) == 0)
        return 1;
    try {
        return image.get_int(VIPS_META_ORIENTATION);
    } catch (const vips::VError &) {
        vips_error_clear();
        return 1;
    }
}

// Loaders we hand untrusted files to. ImageMagick is used for BMP only, the
// HEIF and JPEG XL loaders only for their own content.
bool isAllowedLoader(const QByteArray &loader, const QString &sniffed)
{
    static const char *const trusted[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng",
                                          "VipsForeignLoadGif", "VipsForeignLoadNsgif",
                                          "VipsForeignLoadTiff"};
    for (const char *prefix : trusted)
        if (loader.startsWith(prefix))
            return true;
    return (sniffed == u"bmp" && loader.startsWith("VipsForeignLoadMagick")) || isModernLoader(loader, sniffed);
}

// A WebP file as far as its RIFF header says it reaches: bytes appended
// after it (or a file padded with gigabytes) are never read.
Result readWebp(const QString &path, QByteArray *data)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Result::failure(QCoreApplication::translate("imaging", "无法读取文件：%1").arg(f.errorString()));
    const QByteArray head = f.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WEBP")
        return Result::failure(QCoreApplication::translate("imaging", "无法解码的 WebP 文件"));
    const qint64 riffSize = qint64(quint8(head[4])) | qint64(quint8(head[5])) << 8 | qint64(quint8(head[6])) << 16
        | qint64(quint8(head[7])) << 24;
    // A WebP holds at most 16383 x 16383 pixels; even stored without
    // compression they take less than this.
    constexpr qint64 kMaxWebpBytes = qint64(1) << 30;
    const qint64 length = std::min(f.size(), riffSize + 8);
    if (length > kMaxWebpBytes)
        return Result::failure(QCoreApplication::translate("imaging", "WebP 文件声明的大小（%1 MiB）过大").arg(length >> 20));
    f.seek(0);
    *data = f.read(length);
    if (data->size() != length)
        return Result::failure(QCoreApplication::translate("imaging", "无法读取文件：%1").arg(f.errorString()));
    return Result::success();
}

QString damagedLabel(const QString &sniffed)
{
    return QCoreApplication::translate("imaging", "%1 文件已损坏或不完整").arg(formatLabel(sniffed));
}

// A TIFF variant the TIFF library cannot decode, told by the tags of its
// first directory; empty for any other file.
QString tiffVariantFault(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = f.read(1 << 16);
    if (head.size() < 8 || !(head.startsWith("II*\0") || head.startsWith("MM\0*")))
        return {};
    const bool little = head[0] == 'I';
    auto u16 = [&](qsizetype at) -> quint32 {
        if (at < 0 || at + 2 > head.size())
            return 0;
        const quint32 a = uchar(head[at]), b = uchar(head[at + 1]);
        return little ? a | b << 8 : a << 8 | b;
    };
    auto u32 = [&](qsizetype at) -> quint32 { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
    const qsizetype ifd = qsizetype(u32(4));
    const quint32 count = u16(ifd);
    quint32 compression = 1;
    quint32 photometric = 0;
    quint32 subH = 2, subV = 2; // the TIFF default for YCbCr
    for (quint32 i = 0; i < count && i < 512; ++i) {
        const qsizetype at = ifd + 2 + qsizetype(i) * 12;
        const quint32 tag = u16(at);
        const quint32 value = u16(at + 2) == 3 ? u16(at + 8) : u32(at + 8);
        if (tag == 259)
            compression = value;
        else if (tag == 262)
            photometric = value;
        else if (tag == 530) {
            subH = u16(at + 8);
            subV = u16(at + 10);
        }
    }
    if (compression == 6)
        return QCoreApplication::translate("imaging", "TIFF（旧式 JPEG 压缩）暂不支持");
    if (photometric == 6 && compression != 7 && (subH != 1 || subV != 1))
        return QCoreApplication::translate("imaging", "TIFF（色度子采样的 YCbCr）暂不支持");
    return {};
}

// Why a file of a format we read did not decode: an unsupported variant
// where we can tell, damage otherwise.
QString damaged(const QString &sniffed, const QString &path = {})
{
    if (sniffed == u"tiff" && !path.isEmpty())
        if (const QString variant = tiffVariantFault(path); !variant.isEmpty())
            return variant;
    return damagedLabel(sniffed);
}

// The formats whose loaders we hand files to (BMP through ImageMagick).
bool isKnownSourceFormat(const QString &sniffed)
{
    return sniffed == u"jpeg" || sniffed == u"png" || sniffed == u"gif" || sniffed == u"tiff"
        || sniffed == u"bmp" || modernLoader(sniffed);
}

// A JPEG with its header mended (see jpegWithCleanHeader).
struct CleanJpeg {
    QByteArray bytes;
    bool metadataDropped = false; // a damaged metadata segment was left out
};

// Markers that begin a segment of a JPEG header (with a length).
bool isHeaderMarker(uchar marker)
{
    return (marker >= 0xC0 && marker <= 0xCF && marker != 0xC8) || marker == 0xDA || marker == 0xDB || marker == 0xDD
        || (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

bool isFrameMarker(uchar marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The frame size (width, height) that a run of segments starting at `at`
// declares, when every length lands on the next marker up to the start of
// scan and a frame header is among them; nullopt otherwise.
std::optional<std::pair<int, int>> frameOfSegments(const QByteArray &head, qsizetype at)
{
    std::optional<std::pair<int, int>> frame;
    while (at + 4 <= head.size()) {
        const uchar marker = uchar(head[at + 1]);
        if (uchar(head[at]) != 0xFF || !isHeaderMarker(marker))
            return std::nullopt;
        if (marker == 0xDA)
            return frame;
        const qsizetype length = (qsizetype(uchar(head[at + 2])) << 8) | uchar(head[at + 3]);
        if (length < 2)
            return std::nullopt;
        if (isFrameMarker(marker) && length >= 7 && at + 9 <= head.size())
            frame = std::pair{(int(uchar(head[at + 7])) << 8) | uchar(head[at + 8]),
                              (int(uchar(head[at + 5])) << 8) | uchar(head[at + 6])};
        at += 2 + length;
    }
    return std::nullopt;
}

// The size libjpeg finds in a JPEG when it reads over any damage of its
// header (as libvips does by default); nullopt when even so it cannot.
std::optional<std::pair<int, int>> lenientSize(const QString &path)
{
    try {
        const VImage image = VImage::new_from_file(QFile::encodeName(path).constData(),
                                                   VImage::option()->set("fail_on", VIPS_FAIL_ON_NONE));
        return std::pair{image.width(), image.height()};
    } catch (const vips::VError &) {
        vips_error_clear();
        return std::nullopt;
    }
}

// A JPEG whose header needs mending before libjpeg reads it without a
// warning, mended: stray bytes between segments (some editors and cameras
// write them; libjpeg warns "extraneous bytes before marker" and reads every
// pixel) left out, and a metadata segment (EXIF, XMP, a comment) whose length
// is wrong left out whole, the header taken up again where its segments run
// cleanly to the frame libjpeg itself finds (never the frame of a thumbnail
// inside the damaged block). Empty when the header is clean, when it is not
// a JPEG we can walk, or when the stray bytes lie in the image data (which
// is damage, and fails the read as such).
// `head` holds the first bytes of f, which is positioned after them.
CleanJpeg jpegWithCleanHeader(QFile &f, const QString &path, QByteArray head)
{
    if (!head.startsWith("\xFF\xD8"))
        return {};
    CleanJpeg out;
    QByteArray &clean = out.bytes;
    clean = QByteArray("\xFF\xD8", 2);
    qsizetype at = 2;
    bool stray = false;
    // The last segment taken: where it starts in the file and in clean, and
    // whether it holds metadata only.
    qsizetype lastAt = -1;
    qsizetype lastClean = -1;
    bool lastMetadata = false;
    std::optional<std::optional<std::pair<int, int>>> frame; // libjpeg's, once asked
    auto more = [&] {
        if (head.size() >= (1 << 20) || f.atEnd())
            return false;
        head += f.read(std::min<qint64>(head.size(), (1 << 20) - head.size()));
        return true;
    };
    while (true) {
        if (at + 4 > head.size()) {
            if (!more())
                return {};
            continue;
        }
        if (uchar(head[at]) != 0xFF || uchar(head[at + 1]) < 0xC0 || uchar(head[at + 1]) == 0xFF) {
            const qsizetype next = head.indexOf('\xFF', at + 1);
            if (lastMetadata && (next < 0 || !frameOfSegments(head, next))) {
                // The metadata segment before does not end where its length
                // says: it goes, and the header goes on from the first place
                // after its start where segments run cleanly to the frame.
                while (head.size() < (1 << 20) && more()) {
                }
                if (!frame)
                    frame = lenientSize(path);
                qsizetype resume = -1;
                for (qsizetype p = head.indexOf('\xFF', lastAt + 4); *frame && p >= 0 && p + 4 <= head.size();
                     p = head.indexOf('\xFF', p + 1))
                    if (isHeaderMarker(uchar(head[p + 1])) && frameOfSegments(head, p) == **frame) {
                        resume = p;
                        break;
                    }
                if (resume > 0) {
                    clean.truncate(lastClean);
                    out.metadataDropped = true;
                    lastMetadata = false;
                    stray = true;
                    at = resume;
                    continue;
                }
            }
            // Bytes that are no marker: skip to the next marker.
            if (next < 0)
                return {};
            stray = true;
            lastMetadata = false;
            at = next;
            continue;
        }
        const uchar marker = uchar(head[at + 1]);
        if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7))
            return {}; // no segment lengths to walk here
        if (marker == 0xDA) {
            if (!stray)
                return {};
            // Start of scan: from here on, the file as it is.
            clean += head.mid(at);
            clean += f.readAll();
            return out;
        }
        const qsizetype length = (qsizetype(uchar(head[at + 2])) << 8) | uchar(head[at + 3]);
        if (length < 2)
            return {};
        if (at + 2 + length > head.size()) {
            if (!more())
                return {};
            continue;
        }
        lastAt = at;
        lastClean = clean.size();
        lastMetadata = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
        clean += head.mid(at, 2 + length);
        at += 2 + length;
    }
}

CleanJpeg jpegWithCleanHeader(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Header segments fit in the first 64 KB of most files, in the first
    // megabyte of all but odd ones.
    return jpegWithCleanHeader(f, path, f.read(64 * 1024));
}

// The libvips loader (its nickname, "jpegload") for a non-WebP source, after
// checking it is one we trust.
Result findLoader(const QByteArray &native, const QString &sniffed, QByteArray *nickname)
{
    // libvips tells a JPEG by the same two bytes we sniffed: no need to ask
    // every loader about the file.
    if (sniffed == u"jpeg") {
        *nickname = QByteArrayLiteral("jpegload");
        return Result::success();
    }
    // HEIF, AVIF and JPEG XL go to their loaders as we sniffed them.
    const char *loader = modernLoader(sniffed);
    if (!loader)
        loader = vips_foreign_find_load(native.constData());
    if (!loader) {
        vips_error_clear();
        return Result::failure(isKnownSourceFormat(sniffed) ? damaged(sniffed) : QCoreApplication::translate("imaging", "不是可识别的图片文件"));
    }
    if (!isAllowedLoader(QByteArray(loader), sniffed))
        return Result::failure(isKnownSourceFormat(sniffed) ? damaged(sniffed) : QCoreApplication::translate("imaging", "不支持的图片格式"));
    const char *nick = vips_nickname_find(g_type_from_name(loader));
    if (!nick)
        return Result::failure(damaged(sniffed));
    *nickname = QByteArray(nick);
    return Result::success();
}

// Opens the header of a non-WebP source with its loader (see findLoader).
// Takes options.
Result openWith(const QByteArray &native, const QByteArray &loader, const QString &sniffed, VImage *out,
                vips::VOption *options)
{
    // A damaged file fails the read instead of coming out partly grey. An
    // end-of-image marker inside JPEG data is only a warning to libjpeg.
    options->set("fail_on", sniffed == u"jpeg" ? VIPS_FAIL_ON_WARNING : VIPS_FAIL_ON_ERROR);
    try {
        VImage image;
        VImage::call(loader.constData(), options->set("filename", native.constData())->set("out", &image));
        *out = image;
    } catch (const vips::VError &) {
        // The library's error text is shared by every thread: it may name
        // another file's fault. Say what we know of this one.
        vips_error_clear();
        if (const QString tooLarge = heifSizeFault(QFile::decodeName(native), sniffed); !tooLarge.isEmpty())
            return Result::failure(tooLarge);
        return Result::failure(damaged(sniffed, QFile::decodeName(native)));
    }
    return Result::success();
}

// bytes as a blob of libvips (copied once); null for none.
std::shared_ptr<VipsBlob> blobOf(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    return std::shared_ptr<VipsBlob>(vips_blob_copy(bytes.constData(), size_t(bytes.size())),
                                     [](VipsBlob *blob) { vips_area_unref(VIPS_AREA(blob)); });
}

// The largest JPEG read into memory whole before it is decoded: what saves
// opens on small files, while its copies (the bytes read and the loader's
// blob, for a moment both) stay small beside the decoding budget of each
// worker.
constexpr qint64 kJpegInMemoryBytes = 2 * 1024 * 1024;

vips::VOption *accessOption(bool random)
{
    return VImage::option()->set("access", random ? VIPS_ACCESS_RANDOM : VIPS_ACCESS_SEQUENTIAL);
}

} // namespace

Result SourceImage::open(const QString &path, bool randomAccess, const SourceProbe *probe)
{
    ensureEngine();
    *this = SourceImage();
    m_path = path;
    // A probe speaks for the file only while it is still the one probed:
    // each open of an entry (one per output) checks that again.
    if (probe && probe->valid() && !(stampOf(path) == probe->stamp))
        probe = nullptr;
    if (!probe || !probe->valid()) {
        const QFileInfo file(path);
        if (!file.isFile())
            return Result::failure(QCoreApplication::translate("imaging", "文件不存在"));
        if (file.size() == 0)
            return Result::failure(QCoreApplication::translate("imaging", "文件为空"));
        m_sniffed = sniffContent(path);
        probe = nullptr;
    } else if (probe->stamp.size == 0) {
        return Result::failure(QCoreApplication::translate("imaging", "文件为空"));
    } else {
        m_sniffed = probe->format;
        // A small JPEG is read once, from the very file probed: the loader
        // then reads memory instead of opening the file again for the
        // header and for each pass. A file no longer the one probed is
        // read afresh.
        if (m_sniffed == u"jpeg" && probe->jpegClean && probe->stamp.size <= kJpegInMemoryBytes) {
            QByteArray whole;
            if (!readProbedFile(path, probe->stamp, &whole))
                return open(path, randomAccess, nullptr);
            m_jpegBlob = blobOf(std::exchange(whole, QByteArray()));
        }
    }
    if (m_sniffed == u"webp" && !webpIsAnimated(path))
        return webpInfo(path, &m_info);
    // A PNG cut after its last row (its end chunk lost) still holds the
    // whole picture: it is read, and a missing row fails the read.
    if (m_sniffed == u"jpeg" && !(probe && probe->jpegClean)) {
        CleanJpeg mended = jpegWithCleanHeader(path);
        m_jpegBlob = blobOf(mended.bytes);
        m_info.metadataDropped = mended.metadataDropped;
    }

    // The header tells the size (for the pixel limit) and whether the image
    // must be rotated, which needs random access to its pixels.
    const QByteArray native = nativePath(path);
    if (m_sniffed == u"bmp")
        m_bmp = plainBmp(path);
    if (m_bmp)
        m_loader = QByteArrayLiteral("bmp");
    else if (m_sniffed == u"webp")
        m_loader = QByteArrayLiteral("webpload");
    else if (Result r = findLoader(native, m_sniffed, &m_loader); !r)
        return r;
    if (Result r = open(accessOption(randomAccess), &m_header); !r) {
        m_loader.clear();
        return r;
    }
    m_headerRandom = randomAccess;
    takeHeader(probe);
    return Result::success();
}

void SourceImage::takeHeader(const SourceProbe *probe)
{
    m_orientation = orientationOf(m_header);
    const bool swap = m_orientation >= 5;
    m_info.width = swap ? m_header.height() : m_header.width();
    m_info.height = swap ? m_header.width() : m_header.height();
    m_info.xres = swap ? m_header.yres() : m_header.xres();
    m_info.yres = swap ? m_header.xres() : m_header.yres();
    if (m_header.get_typeof(VIPS_META_N_PAGES) == G_TYPE_INT)
        m_info.pages = std::max(1, m_header.get_int(VIPS_META_N_PAGES));
    if (m_sniffed == u"png") {
        // An animation whose structure is whole is read frame by frame; a
        // damaged one (a bad checksum, a frame cut off) still shows its
        // default image, as libvips reads it.
        // (The probe counted them so: readable frames beyond the first only
        // when the structure is whole.)
        const int frames = probe ? probe->frames.readable : apngFrames(m_path);
        ApngLayout layout;
        m_apng = frames > 1 && (probe || (apngLayout(m_path, &layout) && layout.frames == frames));
        if (m_apng)
            m_info.pages = std::max(m_info.pages, frames);
    }
    // "2021:03:04 12:00:00 (2021:03:04 12:00:00, ASCII, 20 components, 20 bytes)"
    if (const GType type = m_header.get_typeof("exif-ifd2-DateTimeOriginal"); type == G_TYPE_STRING || type == VIPS_TYPE_REF_STRING) {
        const QString taken = QString::fromUtf8(m_header.get_string("exif-ifd2-DateTimeOriginal")).left(10);
        static const QRegularExpression date(QStringLiteral("^(\\d{4}):(\\d{2}):(\\d{2})$"));
        if (const QRegularExpressionMatch m = date.match(taken); m.hasMatch() && m.captured(1) != u"0000")
            m_info.dateTaken = m.captured(1) + u'-' + m.captured(2) + u'-' + m.captured(3);
    }
}

Result SourceImage::open(vips::VOption *options, VImage *out) const
{
    if (m_bmp) {
        // Our own loader of plain BMPs: it maps the file, any access serves.
        delete options;
        try {
            *out = loadPlainBmp(m_path, *m_bmp);
        } catch (const vips::VError &) {
            vips_error_clear();
            return Result::failure(damaged(m_sniffed));
        }
        return Result::success();
    }
    if (m_jpegBlob) {
        // The header's stray bytes left out (or the file as read once);
        // read from memory that the image keeps alive.
        options->set("fail_on", VIPS_FAIL_ON_WARNING);
        try {
            VImage image;
            VImage::call("jpegload_buffer", options->set("buffer", m_jpegBlob.get())->set("out", &image));
            *out = image;
            return Result::success();
        } catch (const vips::VError &) {
            vips_error_clear();
            return Result::failure(damaged(m_sniffed));
        }
    }
    return openWith(nativePath(m_path), m_loader, m_sniffed, out, options);
}

Result SourceImage::load(VImage *out, const LoadOptions &options)
{
    if (m_sniffed == u"webp" && m_loader.isEmpty()) {
        QByteArray data;
        if (Result r = readWebp(m_path, &data); !r)
            return r;
        return decodewebp(data, out);
    }
    if (m_loader.isEmpty())
        return Result::failure(QCoreApplication::translate("imaging", "文件未打开"));
    if (Result r = checkPixels(m_header.width(), m_header.height()); !r)
        return r;
    const int shrink = m_sniffed == u"jpeg"
            && (options.jpegShrink == 2 || options.jpegShrink == 4 || options.jpegShrink == 8)
        ? options.jpegShrink
        : 1;
    const bool random = options.randomAccess || m_orientation > 1;
    const bool allPages = options.allPages && m_info.pages > 1;
    // The open header serves unless the load needs other options.
    VImage image = m_header;
    m_header = VImage();
    if (shrink > 1 || random != m_headerRandom || allPages) {
        vips::VOption *opts = accessOption(random);
        if (shrink > 1)
            opts->set("shrink", shrink);
        if (allPages)
            opts->set("n", -1);
        if (m_apng && allPages) {
            // Every frame composed by our own reader; libvips reads the
            // default image only.
            delete opts;
            if (Result r = loadApng(m_path, &image); !r)
                return r;
        } else if (Result r = open(opts, &image); !r) {
            return r;
        }
        if (allPages && qint64(image.width()) * image.height() > pixelLimit())
            return Result::failure(QCoreApplication::translate("imaging", "图片过大（%1 帧，共 %2 x %3 像素，上限 %4 像素）")
                                       .arg(m_info.pages).arg(image.width()).arg(image.height()).arg(pixelLimit()));
    }
    m_loader.clear();
    try {
        if (m_orientation > 1 && !(m_apng && allPages))
            image = image.autorot();
        // Told on to whoever saves the pixels (SaveReport::metadataDropped).
        if (m_info.metadataDropped) {
            image = image.copy();
            image.set(kMetadataDroppedField, 1);
        }
    } catch (const vips::VError &) {
        vips_error_clear();
        return Result::failure(damaged(m_sniffed));
    }
    *out = image;
    return Result::success();
}

bool keepsFrames(const QString &format)
{
    return format == u"gif" || format == u"webp" || format == u"png";
}

bool keepsFrames(const QString &format, const QString &source)
{
    return format != u"png" ? keepsFrames(format) : keepsFramesOf(format, sniffContent(source));
}

bool keepsFramesOf(const QString &format, const QString &sniffed)
{
    if (format != u"png")
        return keepsFrames(format);
    // A PNG keeps the frames of an animation; the pages of a TIFF or the
    // images of a HEIF file give it their first (primary) one.
    return sniffed == u"png" || sniffed == u"gif" || sniffed == u"webp";
}

bool jpegHeaderIsClean(QFile &file, const QString &path, const QByteArray &head)
{
    return jpegWithCleanHeader(file, path, head).bytes.isEmpty();
}

Result imageInfo(const QString &path, ImageInfo *info)
{
    SourceImage source;
    if (Result r = source.open(path); !r)
        return r;
    *info = source.info();
    return Result::success();
}

Result loadImage(const QString &path, VImage *out, const LoadOptions &options)
{
    return loadImage(path, out, options, nullptr);
}

Result loadImage(const QString &path, VImage *out, const LoadOptions &options, const SourceProbe *probe)
{
    SourceImage source;
    if (Result r = source.open(path, options.randomAccess, probe); !r)
        return r;
    return source.load(out, options);
}

Result checkDecodes(const QString &path)
{
    VImage image;
    if (Result r = loadImage(path, &image); !r)
        return r;
    try {
        // Every pixel, once, top to bottom.
        (void)image.avg();
    } catch (const vips::VError &) {
        vips_error_clear();
        return Result::failure(damaged(sniffContent(path), path));
    }
    return Result::success();
}

Result explainSaveFailure(const QString &source, const Result &failed, SaveFault fault)
{
    if (fault != SaveFault::Pipeline)
        return failed;
    // Sources are decoded while the output is written: decode this one on
    // its own to tell its damage from a failure of the encoder.
    if (Result decoded = checkDecodes(source); !decoded)
        return decoded;
    return failed;
}

} // namespace pixvane::imaging
