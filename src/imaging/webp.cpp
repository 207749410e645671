#include "imaging/webp.h"

#include "imaging/engine.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

#include <webp/decode.h>

#include <algorithm>
#include <functional>

using vips::VImage;

namespace pixvane::imaging {

namespace {

// WebP carries no resolution; use the usual 96 dpi of a new bitmap.
constexpr double kWebpResolution = 96.0 / 25.4;

// VP8X flag: the file has an "EXIF" chunk.
constexpr uchar kExifFlag = 0x08;

// The orientation sits in the first IFD, near the start of the EXIF block;
// a large block (thumbnails, maker notes) is not read to its end.
constexpr qint64 kExifScan = 64 * 1024;

// Real files have a handful of chunks; a file of thousands of empty ones is
// not walked to its end.
constexpr int kMaxChunks = 1024;

// Bytes [offset, offset + length) of a source, fewer where it ends.
using ReadAt = std::function<QByteArray(qint64 offset, qint64 length)>;

quint32 le32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Orientation from the EXIF chunk of an extended WebP of `size` bytes; 1 for
// a simple WebP, an extended one without the EXIF flag or chunk, or a chunk
// list that runs past the end of the file.
int containerOrientation(qint64 size, const ReadAt &readAt)
{
    // "RIFF" size "WEBP", then the 18 bytes of the VP8X chunk.
    const QByteArray head = readAt(0, 30);
    if (head.size() < 30 || !head.startsWith("RIFF") || head.mid(8, 8) != "WEBPVP8X")
        return 1;
    if (le32(head, 16) < 10 || !(uchar(head.at(20)) & kExifFlag))
        return 1;
    const qint64 end = std::min(size, 8 + qint64(le32(head, 4)));
    qint64 offset = 12;
    for (int i = 0; i < kMaxChunks && end - offset >= 8; ++i) {
        const QByteArray chunk = readAt(offset, 8);
        if (chunk.size() < 8)
            return 1;
        const qint64 length = le32(chunk, 4);
        if (length > end - offset - 8)
            return 1;
        if (chunk.startsWith("EXIF"))
            return exifOrientation(readAt(offset + 8, std::min(length, kExifScan)));
        offset += 8 + length + (length & 1);
    }
    return 1;
}

} // namespace

int exifOrientation(QByteArrayView exif)
{
    if (exif.startsWith(QByteArrayView("Exif\0\0", 6)))
        exif = exif.sliced(6);
    const qint64 size = exif.size();
    if (size < 8)
        return 1;
    bool little = false;
    if (exif.startsWith("II"))
        little = true;
    else if (!exif.startsWith("MM"))
        return 1;
    const auto *p = reinterpret_cast<const uchar *>(exif.data());
    auto u16 = [&](qint64 at) -> quint32 {
        return little ? qFromLittleEndian<quint16>(p + at) : qFromBigEndian<quint16>(p + at);
    };
    auto u32 = [&](qint64 at) -> quint32 {
        return little ? qFromLittleEndian<quint32>(p + at) : qFromBigEndian<quint32>(p + at);
    };
    if (u16(2) != 42)
        return 1;
    // IFD0: a 16-bit entry count, then 12-byte entries (tag, type, count,
    // value or offset).
    const qint64 ifd = u32(4);
    if (ifd < 8 || ifd > size - 2)
        return 1;
    const qint64 entries = u16(ifd);
    for (qint64 i = 0; i < entries; ++i) {
        const qint64 at = ifd + 2 + 12 * i;
        if (at > size - 12)
            return 1;
        if (u16(at) != 0x0112)
            continue;
        const quint32 type = u16(at + 2);
        quint32 value = 0;
        if (u32(at + 4) == 1 && type == 3) // SHORT
            value = u16(at + 8);
        else if (u32(at + 4) == 1 && type == 4) // LONG
            value = u32(at + 8);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

Result decodewebp(const QByteArray &data, VImage *out)
{
    ensureEngine();
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
    const auto size = static_cast<size_t>(data.size());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK)
        return Result::failure(QCoreApplication::translate("imaging", "无法解码的 WebP 文件"));
    if (features.has_animation)
        return Result::failure(QCoreApplication::translate("imaging", "无法解码的 WebP 文件（不支持动画 WebP）"));
    if (Result r = checkPixels(features.width, features.height); !r)
        return r;

    // Decoded straight into the buffer the image takes over: RGBA when the
    // file has alpha, RGB otherwise.
    const int width = features.width;
    const int height = features.height;
    const int bands = features.has_alpha ? 4 : 3;
    const size_t stride = size_t(width) * size_t(bands);
    const size_t total = stride * size_t(height);
    auto *pixels = static_cast<uint8_t *>(g_try_malloc(total));
    if (!pixels)
        return Result::failure(QCoreApplication::translate("imaging", "内存不足，无法解码 WebP 文件"));
    const uint8_t *decoded = bands == 4
        ? WebPDecodeRGBAInto(bytes, size, pixels, total, int(stride))
        : WebPDecodeRGBInto(bytes, size, pixels, total, int(stride));
    if (!decoded) {
        g_free(pixels);
        return Result::failure(QCoreApplication::translate("imaging", "无法解码的 WebP 文件"));
    }

    VImage image;
    try {
        image = VImage::new_from_memory_steal(pixels, total, width, height, bands, VIPS_FORMAT_UCHAR);
    } catch (const vips::VError &e) {
        g_free(pixels); // not taken over when the image could not be made
        return Result::failure(QCoreApplication::translate("imaging", "无法解码的 WebP 文件：%1").arg(vipsError(e)));
    }
    try {
        image = image.copy(VImage::option()
                               ->set("interpretation", VIPS_INTERPRETATION_sRGB)
                               ->set("xres", kWebpResolution)
                               ->set("yres", kWebpResolution));
        const int orientation = containerOrientation(
            data.size(), [&data](qint64 offset, qint64 length) { return data.mid(offset, length); });
        if (orientation > 1) {
            image.set(VIPS_META_ORIENTATION, orientation);
            image = image.autorot();
        }
    } catch (const vips::VError &e) {
        return Result::failure(QCoreApplication::translate("imaging", "无法解码的 WebP 文件：%1").arg(vipsError(e)));
    }
    *out = image;
    return Result::success();
}

Result webpInfo(const QString &path, ImageInfo *info)
{
    // Unbuffered: every read below fetches just the bytes it asks for.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Result::failure(QCoreApplication::translate("imaging", "无法读取文件：%1").arg(f.errorString()));
    // Every WebP header variant fits in the first 30 bytes.
    const QByteArray head = f.read(64);
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(reinterpret_cast<const uint8_t *>(head.constData()), static_cast<size_t>(head.size()),
                     &width, &height))
        return Result::failure(QCoreApplication::translate("imaging", "无法解码的 WebP 文件"));
    const int orientation = containerOrientation(f.size(), [&f](qint64 offset, qint64 length) {
        return f.seek(offset) ? f.read(length) : QByteArray();
    });
    const bool swap = orientation >= 5;
    *info = {swap ? height : width, swap ? width : height, kWebpResolution, kWebpResolution};
    return Result::success();
}

} // namespace pixvane::imaging

namespace pixvane::imaging {

bool webpIsAnimated(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray head = f.read(64);
    WebPBitstreamFeatures features;
    return WebPGetFeatures(reinterpret_cast<const uint8_t *>(head.constData()), size_t(head.size()), &features)
               == VP8_STATUS_OK
        && features.has_animation;
}

} // namespace pixvane::imaging
