#include "imaging/preview.h"

#include "imaging/autoquality.h"
#include "imaging/colour.h"
#include "imaging/convert.h"
#include "imaging/loader.h"

#include <QCoreApplication>

#include <algorithm>

using vips::VImage;

namespace pixvane::imaging {

namespace {

// The largest JPEG shrink-on-load factor that keeps the image at least
// `wanted` wide and high.
int jpegShrinkFor(QSize full, QSize wanted)
{
    // For 6000x4000 wanted at 1000x667, factor 4 leaves 1500x1000; 8 would leave 750x500, too
    // small, so the result is 4.
    int shrink = 1;
    while (shrink < 8 && full.width() / (shrink * 2) >= wanted.width() && full.height() / (shrink * 2) >= wanted.height())
        shrink *= 2;
    return shrink;
}

QImage toQImage(VImage image)
{
    if (image.interpretation() == VIPS_INTERPRETATION_CMYK)
        image = srgbFromCmyk(image);
    else if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR)
        image = image.cast(VIPS_FORMAT_UCHAR);
    const bool alpha = image.bands() >= 4;
    // Bands past the fourth are dropped, because the QImage formats below take exactly 3 or 4
    // bytes per pixel.
    image = image.extract_band(0, VImage::option()->set("n", alpha ? 4 : 3));
    size_t size = 0;
    void *pixels = image.write_to_memory(&size);
    const int width = image.width();
    const int height = image.height();
    const int stride = width * (alpha ? 4 : 3);
    QImage view(static_cast<const uchar *>(pixels), width, height, stride,
                alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // view only borrows the libvips buffer, so the deep copy must come before g_free.
    QImage copy = view.copy();
    g_free(pixels);
    return copy;
}

Result failed(const QString &path, const vips::VError &e)
{
    return Result::failure(QCoreApplication::translate("preview", "无法显示 %1：%2").arg(path, vipsError(e)));
}

// The picture at path (full is its size) scaled to size, a JPEG shrunk
// while it is decoded. May throw vips::VError.
Result loadScaled(const QString &path, QSize full, QSize size, VImage *out)
{
    LoadOptions options;
    options.jpegShrink = jpegShrinkFor(full, size);
    if (Result r = loadImage(path, out, options); !r)
        return r;
    // Shrinking goes in powers of two and seldom hits the size exactly; this resize does the rest.
    if (out->width() != size.width() || out->height() != size.height())
        *out = scaleTo(*out, size.width(), size.height());
    return Result::success();
}

} // namespace

Result loadPreview(const QString &path, QSize box, QImage *out, QSize *fullSize)
{
    ensureEngine();
    ImageInfo info;
    if (Result r = imageInfo(path, &info); !r)
        return r;
    const QSize full(info.width, info.height);
    // Set before decoding, so it holds the size even if the load then fails.
    if (fullSize)
        *fullSize = full;
    // A 10000x10 picture in a 100x100 box would scale to 100x0; the last expandedTo makes it
    // 100x1.
    const QSize shown = full.width() <= box.width() && full.height() <= box.height()
        ? full : full.scaled(box.expandedTo({1, 1}), Qt::KeepAspectRatio).expandedTo({1, 1});
    try {
        VImage image;
        // libvips computes pixels lazily, so decoding errors may surface only in toQImage, which
        // must stay inside the try.
        if (Result r = loadScaled(path, full, shown, &image); !r)
            return r;
        *out = toQImage(image);
    } catch (const vips::VError &e) {
        return failed(path, e);
    }
    return Result::success();
}

Result loadArea(const QString &path, QSize scaledTo, QRect area, QImage *out)
{
    ensureEngine();
    ImageInfo info;
    if (Result r = imageInfo(path, &info); !r)
        return r;
    const QSize full(info.width, info.height);
    area = area.intersected(QRect(QPoint(0, 0), scaledTo));
    if (area.isEmpty() || scaledTo.isEmpty())
        return Result::failure(QCoreApplication::translate("preview", "区域在图片之外"));
    try {
        VImage image;
        if (Result r = loadScaled(path, full, scaledTo, &image); !r)
            return r;
        *out = toQImage(image.extract_area(area.x(), area.y(), area.width(), area.height()));
    } catch (const vips::VError &e) {
        return failed(path, e);
    }
    return Result::success();
}

namespace {

VImage fromQImage(const QImage &picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    std::vector<uchar> bytes(size_t(rgba.width()) * size_t(rgba.height()) * 4);
    for (int y = 0; y < rgba.height(); ++y)
        std::copy_n(rgba.constScanLine(y), size_t(rgba.width()) * 4, bytes.data() + size_t(y) * size_t(rgba.width()) * 4);
    // Copied into memory of its own before the bytes go.
    return VImage::new_from_memory(bytes.data(), bytes.size(), rgba.width(), rgba.height(), 4, VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

// Blue at 0.5, yellow at 1.5, red at 3 and above; more opaque as it grows.
QRgb heatOf(float d)
{
    if (d < 0.5f)
        return qRgba(0, 0, 0, 0);
    const float t = std::min(1.0f, (d - 0.5f) / 2.5f);
    const float r = std::min(1.0f, 2 * t);
    const float g = t < 0.4f ? t / 0.4f : std::max(0.0f, 1 - (t - 0.4f) / 0.6f);
    const float b = std::max(0.0f, 1 - 2.5f * t);
    const int alpha = int(50 + 120 * t);
    // Premultiplied, as Format_ARGB32_Premultiplied wants it.
    return qRgba(int(r * alpha), int(g * alpha), int(b * alpha), alpha);
}

} // namespace

Result differenceHeat(const QImage &source, const QImage &output, QImage *heat, double *distance)
{
    ensureEngine();
    if (source.size() != output.size() || source.width() < 8 || source.height() < 8)
        return Result::failure(QCoreApplication::translate("preview", "区域太小，无法计算差异"));
    DistanceMap map;
    try {
        map = butteraugliMap(fromQImage(source), fromQImage(output));
    } catch (const vips::VError &e) {
        return Result::failure(QCoreApplication::translate("preview", "无法计算差异：%1").arg(vipsError(e)));
    }
    if (map.isEmpty())
        return Result::failure(QCoreApplication::translate("preview", "无法计算差异"));
    QImage out(map.width, map.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < map.height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < map.width; ++x)
            row[x] = heatOf(map.values[size_t(y) * size_t(map.width) + size_t(x)]);
    }
    *heat = out;
    if (distance)
        *distance = map.distance;
    return Result::success();
}

} // namespace pixvane::imaging
