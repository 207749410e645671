#include "imaging/jpegenc/jpegimage.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

// libvips rebuilds an image's EXIF block from its "exif-ifdN-" fields, its
// size and resolution before its savers write it. It exports the routine,
// though its header does not declare it.
extern "C" int vips__exif_update(VipsImage *image);

using vips::VImage;

namespace pixvane::imaging {

namespace {

// Coefficient memory up to which Huffman tables are fitted (as libvips'
// jpegsave is asked to in writer.cpp): 2 bytes a sample.
constexpr qint64 kCoefficientBudget = qint64(128) << 20;

std::string blob(const VImage &image, const char *name)
{
    if (image.get_typeof(name) == 0)
        return {};
    size_t length = 0;
    const void *data = image.get_blob(name, &length);
    return std::string(static_cast<const char *>(data), length);
}

// The APP segments jpegsave writes: EXIF (rebuilt, always present), XMP
// (at most 60000 bytes, after Adobe's namespace name), IPTC, then the ICC
// profile in chunks.
std::vector<jpegenc::Segment> segmentsOf(const VImage &image)
{
    std::vector<jpegenc::Segment> segments;
    VImage meta = image.copy();
    if (vips__exif_update(meta.get_image()) != 0)
        throw vips::VError(vips_error_buffer());
    if (std::string exif = blob(meta, VIPS_META_EXIF_NAME); !exif.empty())
        segments.push_back({0xE1, std::move(exif)});
    if (std::string xmp = blob(meta, VIPS_META_XMP_NAME); !xmp.empty()) {
        xmp.resize(std::min<std::size_t>(xmp.size(), 60000));
        static const char kXmpName[] = "http://ns.adobe.com/xap/1.0/";
        segments.push_back({0xE1, std::string(kXmpName, sizeof kXmpName) + xmp});
    }
    if (std::string iptc = blob(meta, VIPS_META_IPTC_NAME); !iptc.empty())
        segments.push_back({0xED, std::move(iptc)});
    if (const std::string icc = blob(meta, VIPS_META_ICC_NAME); !icc.empty()) {
        // "ICC_PROFILE\0", chunk number, chunk count, at most 65519 bytes each.
        constexpr std::size_t kChunk = 65519;
        const std::size_t chunks = (icc.size() + kChunk - 1) / kChunk;
        if (chunks <= 255)
            for (std::size_t i = 0; i < chunks; ++i) {
                std::string payload("ICC_PROFILE", 12);
                payload.push_back(char(i + 1));
                payload.push_back(char(chunks));
                payload += icc.substr(i * kChunk, kChunk);
                segments.push_back({0xE2, std::move(payload)});
            }
    }
    return segments;
}

// 8-bit samples as jpegsave would write them.
VImage eightBit(VImage image)
{
    if (image.format() == VIPS_FORMAT_UCHAR)
        return image;
    switch (image.interpretation()) {
    case VIPS_INTERPRETATION_RGB16: return image.colourspace(VIPS_INTERPRETATION_sRGB);
    case VIPS_INTERPRETATION_GREY16: return image.colourspace(VIPS_INTERPRETATION_B_W);
    default: return image.cast(VIPS_FORMAT_UCHAR, VImage::option()->set("shift", image.format() == VIPS_FORMAT_USHORT));
    }
}

} // namespace

const char *jpegEncoderName(JpegEncoder encoder) { return encoder == JpegEncoder::Fast ? "fast" : "best"; }

bool parseJpegEncoder(const QString &text, JpegEncoder *encoder)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("best"))
        *encoder = JpegEncoder::Best;
    else if (t == QLatin1String("fast"))
        *encoder = JpegEncoder::Fast;
    else
        return false;
    return true;
}

bool ownJpegApplies(const VImage &image)
{
    const int bands = image.bands();
    if (bands != 1 && bands != 3)
        return false;
    if (image.format() != VIPS_FORMAT_UCHAR && image.format() != VIPS_FORMAT_USHORT)
        return false;
    switch (image.interpretation()) {
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB16:
        if (bands != 3)
            return false;
        break;
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16:
        if (bands != 1)
            return false;
        break;
    case VIPS_INTERPRETATION_MULTIBAND:
        break;
    default:
        return false;
    }
    return qint64(image.width()) * image.height() * bands * 2 <= kCoefficientBudget;
}

QByteArray encodeOwnJpeg(const VImage &source, int quality, const OwnJpegOptions &options)
{
    const VImage image = eightBit(source);
    jpegenc::Settings settings;
    settings.quality = std::clamp(quality, 1, 100);
    settings.mode = options.encoder == JpegEncoder::Fast ? jpegenc::Mode::Fast : jpegenc::Mode::Best;
    settings.chroma = options.chroma;
    settings.progressive = options.progressive;
    settings.jfif = false; // the EXIF block carries the resolution
    settings.segments = segmentsOf(image);
    size_t size = 0;
    std::unique_ptr<void, decltype(&g_free)> pixels(image.write_to_memory(&size), &g_free);
    jpegenc::Raster raster;
    raster.pixels = static_cast<const std::uint8_t *>(pixels.get());
    raster.width = image.width();
    raster.height = image.height();
    raster.bands = image.bands();
    raster.stride = std::size_t(raster.width) * std::size_t(raster.bands);
    if (!raster.pixels || size < raster.stride * std::size_t(raster.height))
        return {};
    const std::string file = jpegenc::encode(raster, settings);
    return QByteArray(file.data(), qsizetype(file.size()));
}

} // namespace pixvane::imaging
