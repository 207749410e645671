#include "imaging/convert.h"

#include "imaging/formats.h"
#include "imaging/loader.h"
#include "imaging/webp.h"
#include "imaging/writer.h"

#include <QCoreApplication>
#include <QFile>

using vips::VImage;

namespace pixvane::imaging {

namespace {

qint64 ceilDiv(qint64 a, qint64 b) { return (a + b - 1) / b; }

// JPEG shrink-on-load for a reduction of `factor` of a width x height
// picture: libjpeg scales in the DCT (block averages, not a pick of pixels)
// by the largest of 8, 4 and 2 that does not pass the target, the rest is
// left to the bilinear resize. Only by a factor that divides both sides: a
// side that does not divide ends in a pixel covering part of a block, and
// libvips centres a reduction on whole pixels, shifting the picture by a
// fraction of a pixel (measured: waves 12 pixels long in the result differ
// from a lanczos3 reduction by 3.4 to 4.7 levels on average instead of 1.2
// to 2.3).
int jpegShrinkFor(double factor, int width, int height)
{
    for (int shrink : {8, 4, 2})
        if (factor >= shrink && width % shrink == 0 && height % shrink == 0)
            return shrink;
    return 1;
}

} // namespace

VImage scaleTo(const VImage &source, int width, int height)
{
    if (source.width() == width && source.height() == height)
        return source;
    const bool alpha = source.has_alpha();
    VImage image = alpha ? source.premultiply() : source;
    image = image.resize(double(width) / image.width(),
                         VImage::option()
                             ->set("vscale", double(height) / image.height())
                             ->set("kernel", VIPS_KERNEL_LINEAR));
    if (alpha)
        image = image.unpremultiply().cast(source.format());
    // Guard against a rounding difference of a pixel.
    if (image.width() != width || image.height() != height)
        image = image.gravity(VIPS_COMPASS_DIRECTION_NORTH_WEST, width, height,
                              VImage::option()->set("extend", VIPS_EXTEND_COPY));
    return image;
}

VImage scalePages(const VImage &strip, int pageHeight, int width, int height)
{
    const int pages = pageHeight > 0 ? strip.height() / pageHeight : 1;
    if (pages <= 1)
        return scaleTo(strip, width, height);
    // Each frame on its own: no frame bleeds into the next.
    std::vector<VImage> frames;
    frames.reserve(size_t(pages));
    for (int i = 0; i < pages; ++i)
        frames.push_back(scaleTo(strip.crop(0, i * pageHeight, strip.width(), pageHeight), width, height));
    VImage joined = VImage::arrayjoin(frames, VImage::option()->set("across", 1)).copy();
    joined.set(VIPS_META_PAGE_HEIGHT, height);
    return joined;
}

namespace {

// The rows of one frame of an image loaded with all its frames; 0 for one frame.
int pageHeightOf(const VImage &image)
{
    if (image.get_typeof(VIPS_META_PAGE_HEIGHT) != G_TYPE_INT)
        return 0;
    const int pageHeight = image.get_int(VIPS_META_PAGE_HEIGHT);
    return pageHeight > 0 && pageHeight < image.height() && image.height() % pageHeight == 0 ? pageHeight : 0;
}

} // namespace

bool resizedSize(int width, int height, int v, int mode, int *newWidth, int *newHeight, int boxHeight)
{
    if (width < 1 || height < 1 || v < 1)
        return false;
    if (mode == LongEdge || mode == ShortEdge)
        mode = (width >= height) == (mode == LongEdge) ? ByWidth : ByHeight;
    qint64 w = 0;
    qint64 h = 0;
    switch (mode) {
    case FitBox:
        if (boxHeight < 1)
            return false;
        // The side that reaches the box first takes its size; the other is
        // rounded to the nearest pixel, never past the box.
        if (qint64(v) * height <= qint64(boxHeight) * width) {
            w = v;
            h = std::clamp<qint64>((qint64(v) * height * 2 + width) / (2 * qint64(width)), 1, boxHeight);
        } else {
            h = boxHeight;
            w = std::clamp<qint64>((qint64(boxHeight) * width * 2 + height) / (2 * qint64(height)), 1, v);
        }
        break;
    case ByWidth:
        w = v;
        h = ceilDiv(qint64(v) * height, width);
        break;
    case ByHeight:
        w = ceilDiv(qint64(v) * width, height);
        h = v;
        break;
    default:
        w = ceilDiv(width, v);
        h = ceilDiv(height, v);
        break;
    }
    if (w > INT_MAX || h > INT_MAX)
        return false;
    *newWidth = static_cast<int>(w);
    *newHeight = static_cast<int>(h);
    return true;
}

Result webptofile(const QString &source, const QString &dest, const QString &ext, int quality)
{
    QFile f(source);
    if (!f.open(QIODevice::ReadOnly))
        return Result::failure(QCoreApplication::translate("imaging", "无法读取文件：%1").arg(f.errorString()));
    VImage image;
    if (Result r = decodewebp(f.readAll(), &image); !r)
        return r;
    f.close();
    return saveImage(image, outputname(dest, ext), ext, quality);
}

Result convertimage(const QString &source, const QString &dest, const QString &ext, int quality,
                    const SaveOptions &save, const SourceProbe *probe)
{
    if (probe && !probe->valid())
        probe = nullptr;
    VImage image;
    LoadOptions load;
    load.allPages = probe ? keepsFramesOf(ext, probe->format) : keepsFrames(ext, source);
    if (Result r = loadImage(source, &image, load, probe); !r)
        return r;
    SaveFault fault = SaveFault::None;
    const Result saved = saveImage(image, outputname(dest, ext), ext, quality, save, &fault);
    return saved ? saved : explainSaveFailure(source, saved, fault);
}

Result resizeimage(const QString &source, const QString &dest, const QString &ext, int size,
                   int quality, int mode, const SaveOptions &save, int boxHeight, const SourceProbe *probe)
{
    if (probe && !probe->valid())
        probe = nullptr;
    // One reading of the header serves the size rules and the decoding.
    SourceImage input;
    if (Result r = input.open(source, false, probe); !r)
        return r;
    const ImageInfo info = input.info();
    int newWidth = 0;
    int newHeight = 0;
    if (size < 1)
        return Result::failure(QCoreApplication::translate("imaging", "缩放参数无效：%1").arg(size));
    if (!resizedSize(info.width, info.height, size, mode, &newWidth, &newHeight, boxHeight))
        return Result::failure(QCoreApplication::translate("imaging", "缩放后的尺寸无效"));
    if (qint64(newWidth) * newHeight > pixelLimit())
        return Result::failure(QCoreApplication::translate("imaging", "结果 %1 x %2 超出像素上限 %3")
                                   .arg(newWidth).arg(newHeight).arg(pixelLimit()));

    if (save.noEnlarge && namesASize(mode) && info.width <= newWidth && info.height <= newHeight) {
        // Already within the size: re-encoded at its own size.
        newWidth = info.width;
        newHeight = info.height;
    }
    const double reduction = std::min(double(info.width) / newWidth, double(info.height) / newHeight);
    VImage image;
    LoadOptions load;
    load.jpegShrink = jpegShrinkFor(reduction, info.width, info.height);
    load.allPages = probe ? keepsFramesOf(ext, probe->format) : keepsFrames(ext, source);
    if (Result r = input.load(&image, load); !r)
        return r;
    try {
        image = scalePages(image, pageHeightOf(image), newWidth, newHeight)
                    .copy(VImage::option()->set("xres", info.xres)->set("yres", info.yres));
    } catch (const vips::VError &) {
        vips_error_clear();
        return Result::failure(QCoreApplication::translate("imaging", "缩放失败"));
    }
    SaveOptions options = save;
    if (newWidth != info.width || newHeight != info.height)
        options.noLargerThan.clear();
    SaveFault fault = SaveFault::None;
    const Result saved = saveImage(image, dest, ext, quality, options, &fault);
    return saved ? saved : explainSaveFailure(source, saved, fault);
}

} // namespace pixvane::imaging
