#include "imaging/merge.h"

#include "imaging/convert.h"
#include "imaging/formats.h"
#include "imaging/loader.h"
#include "imaging/writer.h"

#include <cmath>

using vips::VImage;

namespace pixvane::imaging {

MergeLayout mergeLayout(const std::vector<QSize> &sizes, bool unify)
{
    MergeLayout layout;
    if (sizes.empty())
        return layout;
    // Boundaries between the stacked images and their widths, in floating
    // point while the stack is scaled; rounded once at the end so that the
    // rectangles tile the canvas without gaps.
    std::vector<double> bounds{0.0, double(sizes[0].height())};
    std::vector<double> widths{double(sizes[0].width())};
    qint64 curW = sizes[0].width();
    qint64 curH = sizes[0].height();
    for (size_t i = 1; i < sizes.size(); ++i) {
        qint64 w = sizes[i].width();
        qint64 h = sizes[i].height();
        if (unify && curW != w) {
            if (curW > w) {
                const auto newH = static_cast<qint64>(std::ceil(double(w) / double(curW) * double(curH)));
                const double sy = curH > 0 ? double(newH) / double(curH) : 0.0;
                for (double &b : bounds)
                    b *= sy;
                bounds.back() = double(newH);
                for (double &width : widths)
                    width = double(w);
                curW = w;
                curH = newH;
            } else {
                h = static_cast<qint64>(std::ceil(double(curW) / double(w) * double(h)));
                w = curW;
            }
        } else {
            curW = std::max(curW, w);
        }
        widths.push_back(double(w));
        curH += h;
        bounds.push_back(double(curH));
    }
    layout.width = static_cast<int>(curW);
    layout.height = static_cast<int>(std::min<qint64>(curH, INT_MAX));
    for (size_t i = 0; i < widths.size(); ++i) {
        const auto top = std::llround(bounds[i]);
        const auto bottom = std::llround(bounds[i + 1]);
        layout.rects.emplace_back(0, static_cast<int>(top), static_cast<int>(std::llround(widths[i])),
                                  static_cast<int>(bottom - top));
    }
    return layout;
}

namespace {

// Stacks [lo, hi) as a balanced tree of joins, so that long lists stay shallow.
VImage stack(const std::vector<VImage> &parts, size_t lo, size_t hi)
{
    if (hi - lo == 1)
        return parts[lo];
    const size_t mid = lo + (hi - lo) / 2;
    return stack(parts, lo, mid).join(stack(parts, mid, hi), VIPS_DIRECTION_VERTICAL);
}

// 8-bit sRGB, imported through an embedded colour profile when there is one.
VImage toSrgb(VImage image)
{
    if (image.get_typeof(VIPS_META_ICC_NAME) != 0)
        image = image.icc_transform("srgb", VImage::option()->set("embedded", true));
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR)
        image = image.cast(VIPS_FORMAT_UCHAR);
    return image;
}

} // namespace

Result mergeimages(const QStringList &mergelist, const QString &outputPath, const QString &format,
                   int quality, bool unify, MergeReport *report, const SaveOptions &save)
{
    MergeReport local;
    MergeReport &rep = report ? *report : local;
    rep = {};
    rep.output = outputname(outputPath, format);
    if (!encoderFor(format))
        return Result::failure(QStringLiteral("不支持的输出格式：%1").arg(format));

    QStringList candidates = mergelist;
    while (true) {
        QStringList paths;
        std::vector<QSize> sizes;
        std::vector<VImage> images;
        ImageInfo first;
        for (const QString &path : std::as_const(candidates)) {
            ImageInfo info;
            VImage image;
            Result r = imageInfo(path, &info);
            if (r)
                r = loadImage(path, &image);
            if (!r) {
                rep.skipped.append(path + QStringLiteral(": ") + r.message);
                continue;
            }
            if (paths.isEmpty())
                first = info;
            paths.append(path);
            sizes.emplace_back(info.width, info.height);
            images.push_back(image);
        }
        if (paths.size() < 2)
            return Result::failure(QStringLiteral("可合并的图片少于两张"));

        const MergeLayout layout = mergeLayout(sizes, unify);
        if (qint64(layout.width) * layout.height > pixelLimit())
            return Result::failure(QStringLiteral("合并结果 %1 x %2 超出像素上限 %3")
                                       .arg(layout.width).arg(layout.height).arg(pixelLimit()));

        SaveFault fault = SaveFault::None;
        Result saved;
        try {
            bool needAlpha = false;
            for (size_t i = 0; i < images.size(); ++i) {
                images[i] = toSrgb(images[i]);
                needAlpha = needAlpha || images[i].has_alpha() || layout.rects[i].width() < layout.width;
            }
            std::vector<VImage> parts;
            for (size_t i = 0; i < images.size(); ++i) {
                const QRect &rect = layout.rects[i];
                if (rect.height() < 1 || rect.width() < 1)
                    continue;
                VImage image = images[i];
                if (needAlpha && !image.has_alpha())
                    image = image.bandjoin_const({255.0});
                image = scaleTo(image, rect.width(), rect.height());
                if (image.width() < layout.width)
                    image = image.embed(0, 0, layout.width, image.height(),
                                        VImage::option()->set("extend", VIPS_EXTEND_BLACK));
                parts.push_back(image);
            }
            VImage merged = stack(parts, 0, parts.size())
                                .copy(VImage::option()->set("xres", first.xres)->set("yres", first.yres));
            saved = saveImage(merged, rep.output, format, std::clamp(quality, 1, 100), save, &fault);
        } catch (const vips::VError &) {
            vips_error_clear();
            return Result::failure(QStringLiteral("无法组合图片"));
        }
        if (saved) {
            rep.merged = static_cast<int>(paths.size());
            rep.mergedPaths = paths;
            return saved;
        }
        if (fault != SaveFault::Pipeline)
            return saved;
        // Sources are decoded while the merged file is written: one that
        // fails to decode to its end is left out, and the rest merged again.
        QStringList readable;
        for (const QString &path : std::as_const(paths)) {
            if (Result r = checkDecodes(path); !r)
                rep.skipped.append(path + QStringLiteral(": ") + r.message);
            else
                readable.append(path);
        }
        if (readable.size() == paths.size())
            return saved;
        candidates = readable;
    }
}

Result mergepair(const QString &top, const QString &bottom, const QString &outputPath,
                 const QString &format, int quality, bool unify)
{
    return mergeimages({top, bottom}, outputPath, format, quality, unify);
}

} // namespace pixvane::imaging
