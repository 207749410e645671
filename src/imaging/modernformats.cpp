#include "imaging/modernformats.h"

#include "imaging/formats.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

#include <algorithm>

using vips::VImage;

namespace pixvane::imaging {

const char *modernLoader(const QString &sniffed)
{
    if (sniffed == u"heif" || sniffed == u"avif")
        return "VipsForeignLoadHeifFile";
    if (sniffed == u"jxl")
        return "VipsForeignLoadJxlFile";
    return nullptr;
}

bool isModernLoader(const QByteArray &loader, const QString &sniffed)
{
    if (sniffed == u"heif" || sniffed == u"avif")
        return loader.startsWith("VipsForeignLoadHeif");
    if (sniffed == u"jxl")
        return loader.startsWith("VipsForeignLoadJxl");
    return false;
}

QString heifSizeFault(const QString &path, const QString &sniffed)
{
    if (sniffed != u"heif" && sniffed != u"avif")
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The item properties sit in the "meta" box near the start of the file.
    const QByteArray head = f.read(1 << 20);
    // An ispe box: size 20, "ispe", version and flags, width, height.
    for (qsizetype at = head.indexOf("ispe"); at >= 4 && at + 16 <= head.size(); at = head.indexOf("ispe", at + 4)) {
        const auto *p = reinterpret_cast<const uchar *>(head.constData() + at);
        if (qFromBigEndian<quint32>(p - 4) != 20)
            continue;
        const quint32 width = qFromBigEndian<quint32>(p + 8);
        const quint32 height = qFromBigEndian<quint32>(p + 12);
        if (width > quint32(kHeifMaxSide) || height > quint32(kHeifMaxSide))
            return QCoreApplication::translate("imaging", "图片过大（%1 x %2 像素）：%3 每边最多 %4 像素（libheif 的上限）")
                .arg(width).arg(height).arg(formatLabel(sniffed)).arg(kHeifMaxSide);
    }
    return {};
}

// AV1 through libheif's aom encoder, 8 bits per sample (what every AVIF
// reader takes; 16-bit sources are scaled down by libvips).
//
// Effort measured with `vips heifsave --compression av1 --Q 60 --effort N`
// (libheif 1.15 with libaom 3.6) on two 2560x1600 photos of
// bench/corpus/photos: CPU seconds (user), file size, PSNR in dB against the
// source:
//
//   effort  p01-Autumn            p04-ColorfulCups
//   0       0.54 s 287 kB 33.02   0.42 s 163 kB 38.20
//   1       0.69 s 284 kB 33.30   0.66 s 126 kB 38.15
//   2       1.50 s 275 kB 33.82   0.92 s 122 kB 38.26
//   3       2.18 s 271 kB 33.97   1.41 s 130 kB 38.91
//   4       7.92 s 271 kB 34.04   6.22 s 137 kB 39.14   (libvips' default)
//   5      10.43 s 272 kB 34.08   7.29 s 137 kB 39.19
//   6      19.91 s 271 kB 34.08  11.06 s 137 kB 39.19
//
// Effort 3 is within 0.1-0.25 dB of the default at the same size, in a third
// of its time or less; below it the quality drops faster than the time.
constexpr int kAvifEffort = 3;

namespace {

vips::VOption *avifOptions(int quality)
{
    return VImage::option()
        ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1)
        ->set("encoder", VIPS_FOREIGN_HEIF_ENCODER_AOM)
        ->set("Q", std::clamp(quality, 1, 100))
        ->set("effort", kAvifEffort)
        ->set("bitdepth", 8);
}

} // namespace

void saveAvif(const VImage &image, const char *file, int quality)
{
    image.heifsave(file, avifOptions(quality));
}

QByteArray saveAvifToBuffer(const VImage &image, int quality)
{
    VipsBlob *blob = image.heifsave_buffer(avifOptions(quality));
    size_t length = 0;
    const void *data = vips_blob_get(blob, &length);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

// libjxl at libvips' default effort 7: 2.4 s of CPU for p01-Autumn at Q 60.
void saveJxl(const VImage &image, const char *file, int quality)
{
    image.jxlsave(file, VImage::option()->set("Q", std::clamp(quality, 0, 100)));
}

QByteArray saveJxlToBuffer(const VImage &image, int quality)
{
    VipsBlob *blob = image.jxlsave_buffer(VImage::option()->set("Q", std::clamp(quality, 0, 100)));
    size_t length = 0;
    const void *data = vips_blob_get(blob, &length);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

} // namespace pixvane::imaging
