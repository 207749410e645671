#include "imaging/merge.h"

#include "imaging/convert.h"
#include "imaging/formats.h"
#include "imaging/loader.h"
#include "imaging/writer.h"

#include <QCoreApplication>
#include <QtEndian>

#include <array>
#include <cmath>

using vips::VImage;

namespace pixvane::imaging {

// Adds the images one at a time to a running stack of size curW x curH. With unify, whichever is
// wider, the stack so far or the new image, is scaled down to the other's width, so nothing is
// enlarged. Without it, images keep their widths and the canvas takes the widest.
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
                // The stack is wider than the new image, so everything placed so far shrinks. A
                // 200x100 stack meeting a 100x50 image gets newH = ceil(100 / 200 * 100) = 50 and
                // sy = 0.5; bounds {0, 100} become {0, 50}, and the new image then ends at 100.
                const auto newH = static_cast<qint64>(std::ceil(double(w) / double(curW) * double(curH)));
                const double sy = curH > 0 ? double(newH) / double(curH) : 0.0;
                for (double &b : bounds)
                    b *= sy;
                // The last boundary must equal curH exactly, since the next image starts there;
                // the multiplication alone could leave a floating-point remainder.
                bounds.back() = double(newH);
                for (double &width : widths)
                    width = double(w);
                curW = w;
                curH = newH;
            } else {
                // The new image is the wider one, so only its own height changes: 200x50 joining a
                // stack 100 wide gets ceil(100 / 200 * 50) = 25 rows.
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
        // Heights are differences of rounded boundaries, not rounded heights. Bounds 0, 33.5 and
        // 67 give rows 0 to 34 and 34 to 67, heights 34 and 33, which still add up to 67.
        const auto top = std::llround(bounds[i]);
        const auto bottom = std::llround(bounds[i + 1]);
        layout.rects.emplace_back(0, static_cast<int>(top), static_cast<int>(std::llround(widths[i])),
                                  static_cast<int>(bottom - top));
        // The cell spans the full canvas width even where the image is narrower; the merge fills
        // the difference.
        layout.cells.emplace_back(0, static_cast<int>(top), layout.width, static_cast<int>(bottom - top));
    }
    return layout;
}

namespace {

// The grid: each image (scaled to the narrowest width when unified) at the
// top left of its cell.
MergeLayout gridLayout(const std::vector<QSize> &sizes, int columns, int gap, bool unify)
{
    // Expects at least one size and a positive column count, as arrangeLayout ensures; the
    // divisions by columns below rely on it.
    MergeLayout layout;
    const int n = int(sizes.size());
    // With fewer images than columns there is one row without empty columns.
    columns = std::min(columns, n);
    layout.columns = columns;
    std::vector<QSize> scaled = sizes;
    if (unify) {
        // Widths of zero or less are left out of the minimum, as one such image would otherwise
        // shrink the others to nothing.
        int narrowest = INT_MAX;
        for (const QSize &size : sizes)
            if (size.width() > 0)
                narrowest = std::min(narrowest, size.width());
        // Heights round up, so a flat image keeps at least one row: with narrowest 200, a 300x100
        // image becomes 200 x ceil(66.7) = 200x67.
        for (QSize &size : scaled)
            if (size.width() > narrowest)
                size = QSize(narrowest, static_cast<int>(std::ceil(double(narrowest) / size.width() * size.height())));
    }
    // Rounds up: 5 images in 2 columns give (5 + 1) / 2 = 3 rows.
    const int rows = (n + columns - 1) / columns;
    std::vector<qint64> widths(size_t(columns), 0);
    std::vector<qint64> heights(size_t(rows), 0);
    for (int i = 0; i < n; ++i) {
        // A column is as wide as its widest image, and a row as high as its highest.
        widths[size_t(i % columns)] = std::max<qint64>(widths[size_t(i % columns)], scaled[size_t(i)].width());
        heights[size_t(i / columns)] = std::max<qint64>(heights[size_t(i / columns)], scaled[size_t(i)].height());
    }
    std::vector<qint64> lefts(size_t(columns) + 1, 0);
    std::vector<qint64> tops(size_t(rows) + 1, 0);
    // Each start includes the gap after the previous column, so a cell owns the gap to its right,
    // and in the same way the gap below it. The last column and row have none, which keeps gaps
    // off the outer edges.
    for (int c = 0; c < columns; ++c)
        lefts[size_t(c) + 1] = lefts[size_t(c)] + widths[size_t(c)] + (c + 1 < columns ? gap : 0);
    for (int r = 0; r < rows; ++r)
        tops[size_t(r) + 1] = tops[size_t(r)] + heights[size_t(r)] + (r + 1 < rows ? gap : 0);
    layout.width = static_cast<int>(std::min<qint64>(lefts.back(), INT_MAX));
    layout.height = static_cast<int>(std::min<qint64>(tops.back(), INT_MAX));
    for (int i = 0; i < n; ++i) {
        const int c = i % columns;
        const int r = i / columns;
        // The last row's last cell reaches the right edge.
        const qint64 right = (i == n - 1) ? lefts.back() : lefts[size_t(c) + 1];
        layout.rects.emplace_back(int(lefts[size_t(c)]), int(tops[size_t(r)]), scaled[size_t(i)].width(),
                                  scaled[size_t(i)].height());
        layout.cells.emplace_back(int(lefts[size_t(c)]), int(tops[size_t(r)]), int(right - lefts[size_t(c)]),
                                  int(tops[size_t(r) + 1] - tops[size_t(r)]));
    }
    return layout;
}

} // namespace

// Picks the grid for two or more columns, where the direction plays no part, and otherwise a
// single column or a single row. Rectangles and cells come back in the order of sizes, one of each
// per image. A negative gap counts as zero.
MergeLayout arrangeLayout(const std::vector<QSize> &sizes, const MergeArrangement &arrangement)
{
    const int n = int(sizes.size());
    const int gap = std::max(0, arrangement.gap);
    if (n == 0)
        return {};
    if (arrangement.columns >= 2)
        return gridLayout(sizes, arrangement.columns, gap, arrangement.unify);
    const bool across = arrangement.direction == MergeArrangement::Horizontal;
    // Horizontal is vertical turned: the same rule on heights.
    std::vector<QSize> turned = sizes;
    if (across)
        for (QSize &size : turned)
            size.transpose();
    MergeLayout stacked = mergeLayout(turned, arrangement.unify);
    MergeLayout layout;
    // The merge closes a row after this many images, so a horizontal strip must report all n of
    // them as columns.
    layout.columns = across ? n : 1;
    // mergeLayout knows nothing of gaps, so they are added here along the stacking axis. Two
    // 100x50 images side by side with gap 10 are stacked as 50x100 each, 200 high in all, and come
    // out as 210 x 50.
    const qint64 gaps = qint64(gap) * (n - 1);
    layout.width = static_cast<int>(std::min<qint64>(qint64(across ? stacked.height : stacked.width) + (across ? gaps : 0), INT_MAX));
    layout.height = static_cast<int>(std::min<qint64>(qint64(across ? stacked.width : stacked.height) + (across ? 0 : gaps), INT_MAX));
    for (int i = 0; i < n; ++i) {
        QRect rect = stacked.rects[size_t(i)];
        QRect cell = stacked.cells[size_t(i)];
        rect.translate(0, gap * i);
        cell.translate(0, gap * i);
        // The gap below an image belongs to its cell, so the cells still cover the canvas without
        // holes; the last image has no gap after it.
        if (i + 1 < n)
            cell.setHeight(cell.height() + gap);
        if (across) {
            // Turns the rectangle back: transposed() swaps width and height but keeps the corner,
            // so the corner is swapped separately. In the example above, the second rectangle at
            // (0, 110), sized 50x100, ends at (110, 0), sized 100x50.
            rect = rect.transposed();
            rect.moveTo(rect.y(), rect.x());
            cell = cell.transposed();
            cell.moveTo(cell.y(), cell.x());
        }
        layout.rects.push_back(rect);
        layout.cells.push_back(cell);
    }
    return layout;
}

// Cuts the list greedily into consecutive parts, each holding as many whole units as fit under
// maxHeight. Parts are index ranges into sizes, unreadable images included. With equal widths, no
// gap and a cap of 100, heights 60, 30 and 50 give the parts {60, 30} and {50}.
std::vector<MergePartLayout> splitByHeight(const std::vector<QSize> &sizes, const MergeArrangement &arrangement,
                                           int maxHeight)
{
    std::vector<MergePartLayout> parts;
    const int n = int(sizes.size());
    if (n == 0)
        return parts;
    // An empty size stands for an image that could not be read. It takes no room in a layout but
    // still counts in the index ranges.
    auto readable = [&](int i) { return !sizes[size_t(i)].isEmpty(); };
    // The height of images [first, end) laid out alone.
    auto heightOf = [&](int first, int end) {
        std::vector<QSize> part;
        for (int i = first; i < end; ++i)
            if (readable(i))
                part.push_back(sizes[size_t(i)]);
        return part.empty() ? 0 : arrangeLayout(part, arrangement).height;
    };
    const int whole = heightOf(0, n);
    const bool across = arrangement.direction == MergeArrangement::Horizontal && arrangement.columns < 2;
    // A cap of zero or less means no cap. A horizontal strip is one row, so there is nowhere to
    // cut it by height.
    if (maxHeight <= 0 || across || whole <= maxHeight) {
        parts.push_back({0, n, whole, false});
        return parts;
    }
    // The units that are never split: single images, or the rows of a grid
    // (as many readable images as it has columns).
    const int perUnit = arrangement.columns >= 2 ? arrangement.columns : 1;
    std::vector<int> unitEnds;
    for (int i = 0, inUnit = 0; i < n; ++i) {
        // Counts readable images only, because the merge skips the others and fills its rows with
        // what remains. With 2 columns and the second of four images unreadable, the first unit is
        // [0, 3) and the last image is left for a short row.
        if (readable(i) && ++inUnit == perUnit) {
            unitEnds.push_back(i + 1);
            inUnit = 0;
        }
    }
    if (unitEnds.empty() || unitEnds.back() != n) {
        // Unreadable images after the last full unit join it; a short last
        // row is a unit of its own.
        bool more = false;
        for (int i = unitEnds.empty() ? 0 : unitEnds.back(); i < n; ++i)
            more = more || readable(i);
        if (more || unitEnds.empty())
            unitEnds.push_back(n);
        else
            unitEnds.back() = n;
    }
    MergePartLayout current;
    int unitStart = 0;
    for (const int unitEnd : unitEnds) {
        if (current.count > 0) {
            // Laid out again rather than added up, since with unify a narrow image rescales the
            // ones before it. A 200x100 part joined by a 100x10 image is 50 + 10 = 60 high, less
            // than before.
            const int grown = heightOf(current.first, unitEnd);
            if (grown <= maxHeight) {
                current.count = unitEnd - current.first;
                current.height = grown;
                unitStart = unitEnd;
                continue;
            }
            // The unit does not fit: the part is closed as it stood, and the unit starts the next
            // one.
            parts.push_back(current);
        }
        current.first = unitStart;
        current.count = unitEnd - unitStart;
        current.height = heightOf(unitStart, unitEnd);
        current.exceeds = current.height > maxHeight;
        unitStart = unitEnd;
        // A unit over the cap is a part alone: nothing joins it.
        if (current.exceeds) {
            parts.push_back(current);
            current = {};
            current.first = unitEnd;
        }
    }
    if (current.count > 0)
        parts.push_back(current);
    else if (!parts.empty() && parts.back().first + parts.back().count < n)
        parts.back().count = n - parts.back().first; // nothing readable was left
    return parts;
}

namespace {

// sRGB's colorants adapted to D50, as ICC profiles store them.
constexpr std::array<std::array<double, 3>, 3> kSrgbColorants{{
    {0.4360747, 0.2225045, 0.0139322}, // rXYZ
    {0.3850649, 0.7168786, 0.0971045}, // gXYZ
    {0.1430804, 0.0606169, 0.7141733}, // bXYZ
}};

// Decodes an sRGB value in 0..1 to linear light: a straight line near black and a power curve
// above it. 0.5 gives about 0.214.
double srgbToLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// These readers do no bounds check of their own; callers test the length of the data first.
quint32 be32(QByteArrayView data, qsizetype at) { return qFromBigEndian<quint32>(data.data() + at); }
quint16 be16(QByteArrayView data, qsizetype at) { return qFromBigEndian<quint16>(data.data() + at); }
// Signed fixed point with 16 fraction bits: 0x00008000 reads as 0.5 and 0xFFFF8000 as -0.5. The
// cast to qint32 is what keeps negative values negative.
double s15Fixed16(QByteArrayView data, qsizetype at) { return qint32(be32(data, at)) / 65536.0; }

// A curve within a fifth of a level (of 255) of the sRGB curve everywhere.
constexpr double kCurveTolerance = 0.2 / 255;

// A 'curv' or 'para' tag that follows the sRGB curve.
bool isSrgbCurve(QByteArrayView tag)
{
    if (tag.size() < 12)
        return false;
    if (tag.startsWith("curv")) {
        // The count is widened to 64 bits so that 12 + 2 * n cannot overflow for a huge value in
        // the file.
        const qint64 n = be32(tag, 8);
        // 0 entries: identity; 1: a plain gamma. Neither is sRGB.
        if (n < 2 || tag.size() < 12 + 2 * n)
            return false;
        // Entry i of n stands for the input i / (n - 1), so the first entry is compared at 0 and
        // the last at 1. This is also why n must be at least 2.
        for (qint64 i = 0; i < n; ++i)
            if (std::abs(be16(tag, 12 + 2 * i) / 65535.0 - srgbToLinear(double(i) / double(n - 1))) > kCurveTolerance)
                return false;
        return true;
    }
    if (tag.startsWith("para")) {
        // Parameter count for each function type 0 to 4. Type 3, the usual shape of sRGB, has five
        // and needs 12 + 20 = 32 bytes. Parameters that a type lacks stay zero in p.
        static constexpr int kParams[] = {1, 3, 4, 5, 7};
        const int type = be16(tag, 8);
        if (type > 4 || tag.size() < 12 + 4 * kParams[type])
            return false;
        double p[7] = {};
        for (int i = 0; i < kParams[type]; ++i)
            p[i] = s15Fixed16(tag, 12 + 4 * i);
        const double g = p[0];
        const double a = p[1];
        const double b = p[2];
        const double c = p[3];
        const double d = p[4];
        const double e = p[5];
        const double f = p[6];
        // A negative base with a fractional exponent would give NaN, so the power part is held at
        // zero there.
        auto power = [g](double base) { return base > 0 ? std::pow(base, g) : 0.0; };
        // Formulas are judged by their result at all 256 8-bit levels, not by their parameters, so
        // differently written but equivalent curves pass.
        for (int i = 0; i <= 255; ++i) {
            const double x = i / 255.0;
            double y = 0;
            switch (type) {
            case 0: y = power(x); break;
            case 1: y = x >= -b / a ? power(a * x + b) : 0; break;
            case 2: y = x >= -b / a ? power(a * x + b) + c : c; break;
            case 3: y = x >= d ? power(a * x + b) : c * x; break;
            default: y = x >= d ? power(a * x + b) + e : c * x + f; break;
            }
            // NaN compares false with the tolerance and would pass without the isfinite test.
            if (!std::isfinite(y) || std::abs(y - srgbToLinear(x)) > kCurveTolerance)
                return false;
        }
        return true;
    }
    return false;
}

// Stacks [lo, hi) as a balanced tree of joins, so that long lists stay shallow.
VImage stack(const std::vector<VImage> &parts, size_t lo, size_t hi)
{
    // The range must not be empty: with hi == lo the halving never reaches this case. The merge
    // checks its lists before it calls stack or across. A thousand parts make a tree about ten
    // joins deep instead of a chain of 999.
    if (hi - lo == 1)
        return parts[lo];
    const size_t mid = lo + (hi - lo) / 2;
    return stack(parts, lo, mid).join(stack(parts, mid, hi), VIPS_DIRECTION_VERTICAL);
}

// Joins [lo, hi) side by side, as a balanced tree.
VImage across(const std::vector<VImage> &parts, size_t lo, size_t hi)
{
    if (hi - lo == 1)
        return parts[lo];
    const size_t mid = lo + (hi - lo) / 2;
    return across(parts, lo, mid).join(across(parts, mid, hi), VIPS_DIRECTION_HORIZONTAL);
}

// The embedded colour profile of an image; empty when there is none.
QByteArrayView iccOf(const VImage &image)
{
    if (image.get_typeof(VIPS_META_ICC_NAME) == 0)
        return {};
    size_t length = 0;
    // The view points into memory the image owns, so it is valid only while that image is alive.
    // toSrgb uses it just to decide, before the image is replaced.
    const void *data = image.get_blob(VIPS_META_ICC_NAME, &length);
    return QByteArrayView(static_cast<const char *>(data), qsizetype(length));
}

// 8-bit sRGB, imported through an embedded colour profile when there is one
// (and it is not sRGB's: the transform would change nothing but the time).
VImage toSrgb(VImage image)
{
    // The profile has to be applied before the steps below, while the pixels are still the numbers
    // it describes.
    if (const QByteArrayView icc = iccOf(image); !icc.isEmpty() && !isSrgbProfile(icc))
        image = image.icc_transform("srgb", VImage::option()->set("embedded", true));
    // Catches what has no profile or skipped the transform, such as greyscale or 16-bit images.
    // One that is already 8-bit sRGB passes through unchanged.
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR)
        image = image.cast(VIPS_FORMAT_UCHAR);
    return image;
}

// The merged canvas of the images (8-bit sRGB by now or not) laid out as
// layout says; false when it holds no pixel. May throw vips::VError.
bool composeCanvas(std::vector<VImage> images, const MergeLayout &layout, const MergeArrangement &arrangement,
                   const ImageInfo &first, VImage *merged)
{
    // What no image covers: the background colour, or transparent.
    const bool coloured = arrangement.background.size() == 3;
    bool needAlpha = false;
    for (size_t i = 0; i < images.size(); ++i) {
        images[i] = toSrgb(images[i]);
        needAlpha = needAlpha || images[i].has_alpha()
                    || (!coloured && layout.rects[i].size() != layout.cells[i].size());
    }
    std::vector<double> fill = coloured ? arrangement.background : std::vector<double>{0.0, 0.0, 0.0};
    if (needAlpha)
        fill.push_back(coloured ? 255.0 : 0.0);
    // Each image in its cell; the cells of a row side by side; the rows stacked.
    std::vector<VImage> parts;
    std::vector<VImage> row;
    for (size_t i = 0; i < images.size(); ++i) {
        const QRect &rect = layout.rects[i];
        const QRect &cell = layout.cells[i];
        if (cell.width() >= 1 && cell.height() >= 1) {
            VImage part;
            if (rect.width() >= 1 && rect.height() >= 1) {
                part = images[i];
                if (needAlpha && !part.has_alpha())
                    part = part.bandjoin_const({255.0});
                part = scaleTo(part, rect.width(), rect.height());
                if (part.width() != cell.width() || part.height() != cell.height())
                    part = part.embed(0, 0, cell.width(), cell.height(),
                                      VImage::option()
                                          ->set("extend", VIPS_EXTEND_BACKGROUND)
                                          ->set("background", fill));
            } else {
                part = VImage::black(cell.width(), cell.height(), VImage::option()->set("bands", int(fill.size())))
                           .new_from_image(fill)
                           .cast(VIPS_FORMAT_UCHAR)
                           .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
            }
            row.push_back(part);
        }
        if ((i + 1) % size_t(layout.columns) == 0 || i + 1 == images.size()) {
            if (!row.empty())
                parts.push_back(across(row, 0, row.size()));
            row.clear();
        }
    }
    if (parts.empty())
        return false;
    *merged = stack(parts, 0, parts.size())
                  .copy(VImage::option()->set("xres", first.xres)->set("yres", first.yres));
    return true;
}

} // namespace

// Recognises a profile by its contents, not its name: an RGB matrix profile whose colorants and
// three curves match sRGB. Anything malformed or doubtful gives false, which costs a transform at
// most, whereas a wrong true would leave the colours unconverted.
bool isSrgbProfile(QByteArrayView icc)
{
    // Header: size, then colour space and connection space.
    if (icc.size() < 132 || be32(icc, 0) > quint32(icc.size()) || be32(icc, 0) < 132)
        return false;
    // Tags must lie within the size the profile declares, so bytes after it are cut off.
    icc = icc.first(be32(icc, 0));
    if (icc.sliced(16, 4) != "RGB " || icc.sliced(20, 4) != "XYZ ")
        return false;
    const qint64 count = be32(icc, 128);
    // Dividing instead of multiplying bounds the tag count by the space for its 12-byte entries,
    // 132 bytes into the profile.
    if (count > (icc.size() - 132) / 12)
        return false;
    QByteArrayView colorants[3];
    QByteArrayView curves[3];
    static const char *const colorantTags[] = {"rXYZ", "gXYZ", "bXYZ"};
    static const char *const curveTags[] = {"rTRC", "gTRC", "bTRC"};
    for (qint64 i = 0; i < count; ++i) {
        const qsizetype at = 132 + 12 * qsizetype(i);
        const QByteArrayView signature = icc.sliced(at, 4);
        const quint32 offset = be32(icc, at + 4);
        const quint32 length = be32(icc, at + 8);
        // The offset is tested first so that the subtraction cannot wrap; offset + length could
        // overflow 32 bits.
        if (offset > quint32(icc.size()) || length > quint32(icc.size()) - offset)
            return false;
        const QByteArrayView tag = icc.sliced(offset, length);
        // Lookup tables take precedence over the matrix and curves in colour
        // management: such a profile may say anything.
        if (signature.startsWith("A2B") || signature.startsWith("B2A") || signature.startsWith("D2B")
            || signature.startsWith("B2D"))
            return false;
        for (int c = 0; c < 3; ++c) {
            if (signature == colorantTags[c])
                colorants[c] = tag;
            if (signature == curveTags[c])
                curves[c] = tag;
        }
    }
    for (int c = 0; c < 3; ++c) {
        // A tag that was not found is still an empty view here and fails these length checks, so a
        // profile without all six tags is refused.
        if (colorants[c].size() < 20 || !colorants[c].startsWith("XYZ ") || !isSrgbCurve(curves[c]))
            return false;
        // The three numbers follow an 8-byte tag header, hence 8 + 4 * k. The tolerance allows for
        // rounding in how profiles store them.
        for (int k = 0; k < 3; ++k)
            if (std::abs(s15Fixed16(colorants[c], 8 + 4 * k) - kSrgbColorants[c][k]) > 0.002)
                return false;
    }
    return true;
}

namespace {

// The images of a merge that load, their sizes and layout: those that do
// not load are listed in rep.skipped. Fails when fewer than the
// arrangement's minimum load or the canvas passes the pixel limit.
struct Gathered {
    QStringList paths;
    std::vector<VImage> images;
    ImageInfo first;
    MergeLayout layout;
};

Result gather(const QStringList &candidates, const MergeArrangement &arrangement, MergeReport &rep, Gathered *out)
{
    std::vector<QSize> sizes;
    for (const QString &path : candidates) {
        ImageInfo info;
        VImage image;
        Result r = imageInfo(path, &info);
        if (r)
            r = loadImage(path, &image);
        if (!r) {
            rep.skipped.push_back({path, r.message});
            continue;
        }
        if (out->paths.isEmpty())
            out->first = info;
        out->paths.append(path);
        sizes.emplace_back(info.width, info.height);
        out->images.push_back(image);
    }
    if (out->paths.size() < std::max(1, arrangement.minimumImages))
        return Result::failure(arrangement.minimumImages <= 1
                                   ? QCoreApplication::translate("imaging", "没有可合并的图片")
                                   : QCoreApplication::translate("imaging", "可合并的图片少于两张"));
    out->layout = arrangeLayout(sizes, arrangement);
    if (qint64(out->layout.width) * out->layout.height > pixelLimit())
        return Result::failure(QCoreApplication::translate("imaging", "合并结果 %1 x %2 超出像素上限 %3")
                                   .arg(out->layout.width).arg(out->layout.height).arg(pixelLimit()));
    return Result::success();
}

} // namespace

Result mergeimages(const QStringList &mergelist, const QString &outputPath, const QString &format,
                   int quality, bool unify, MergeReport *report, const SaveOptions &save)
{
    MergeArrangement arrangement;
    arrangement.unify = unify;
    return mergeimages(mergelist, outputPath, format, quality, arrangement, report, save);
}

Result mergeimages(const QStringList &mergelist, const QString &outputPath, const QString &format,
                   int quality, const MergeArrangement &arrangement, MergeReport *report, const SaveOptions &save)
{
    MergeReport local;
    MergeReport &rep = report ? *report : local;
    rep = {};
    rep.output = outputname(outputPath, format);
    if (!encoderFor(format))
        return Result::failure(QCoreApplication::translate("imaging", "不支持的输出格式：%1").arg(format));

    QStringList candidates = mergelist;
    while (true) {
        Gathered g;
        if (Result r = gather(candidates, arrangement, rep, &g); !r)
            return r;
        const QStringList &paths = g.paths;
        const MergeLayout &layout = g.layout;

        SaveFault fault = SaveFault::None;
        Result saved;
        try {
            VImage merged;
            if (!composeCanvas(g.images, layout, arrangement, g.first, &merged))
                return Result::failure(QCoreApplication::translate("imaging", "画布尺寸为零，无法保存"));
            saved = saveImage(merged, rep.output, format, std::clamp(quality, 1, 100), save, &fault);
        } catch (const vips::VError &) {
            vips_error_clear();
            return Result::failure(QCoreApplication::translate("imaging", "无法组合图片"));
        }
        if (saved) {
            rep.size = QSize(layout.width, layout.height);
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
                rep.skipped.push_back({path, r.message});
            else
                readable.append(path);
        }
        if (readable.size() == paths.size())
            return saved;
        candidates = readable;
    }
}

Result stackedImage(const QStringList &mergelist, const MergeArrangement &arrangement, VImage *out,
                    MergeReport *report)
{
    MergeReport local;
    MergeReport &rep = report ? *report : local;
    rep = {};
    Gathered g;
    if (Result r = gather(mergelist, arrangement, rep, &g); !r)
        return r;
    const QStringList &paths = g.paths;
    const MergeLayout &layout = g.layout;
    try {
        if (!composeCanvas(g.images, layout, arrangement, g.first, out))
            return Result::failure(QCoreApplication::translate("imaging", "画布尺寸为零，无法保存"));
    } catch (const vips::VError &) {
        vips_error_clear();
        return Result::failure(QCoreApplication::translate("imaging", "无法组合图片"));
    }
    rep.size = QSize(layout.width, layout.height);
    rep.merged = int(paths.size());
    rep.mergedPaths = paths;
    return Result::success();
}

Result mergepair(const QString &top, const QString &bottom, const QString &outputPath,
                 const QString &format, int quality, bool unify)
{
    return mergeimages({top, bottom}, outputPath, format, quality, unify);
}

} // namespace pixvane::imaging
