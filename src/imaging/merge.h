#pragma once

#include "imaging/writer.h"
#include "util/result.h"

#include <QByteArrayView>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

namespace pixvane::imaging {

// Where each image lands when a list is stacked top to bottom, left-aligned.
// The canvas is the size that merging the list pair by pair would give: with
// unify, the wider of each pair (the stack so far, or the next image) is
// scaled down to the narrower width, rounding the new height up.
struct MergeLayout {
    int width = 0;
    int height = 0;
    std::vector<QRect> rects; // one per input size, in order
    // The part of the canvas each image owns: its rectangle and the gap and
    // background right of and below it, up to its neighbours or the edge.
    // The cells tile the canvas row by row, `columns` to a row.
    std::vector<QRect> cells;
    int columns = 1;
};

MergeLayout mergeLayout(const std::vector<QSize> &sizes, bool unify);

// How a merge arranges its images.
struct MergeArrangement {
    enum Direction { Vertical, Horizontal };
    Direction direction = Vertical;
    // 2 or more: a grid of that many columns, filled row by row (the
    // direction does not apply); each image at the top left of its cell,
    // columns as wide as their widest image, rows as high as their highest.
    int columns = 0;
    int gap = 0;     // pixels between neighbouring images
    // One size along the direction: vertical, the narrowest width (as
    // mergeLayout); horizontal, the lowest height (the same rule turned);
    // a grid, the narrowest width. Larger images are scaled down.
    bool unify = false;
    // sRGB 0..255 of the gaps and of what no image covers; empty:
    // transparent (formats without alpha fill it with SaveOptions::background).
    std::vector<double> background;
    // Images a merge needs to write anything: a part of a split merge may
    // hold one.
    int minimumImages = 2;
};

// Where each image lands. Vertical without a gap is mergeLayout; gaps move
// the images apart.
MergeLayout arrangeLayout(const std::vector<QSize> &sizes, const MergeArrangement &arrangement);

// One file of a merge split by a height cap: images [first, first + count)
// of the list, and the height their layout has.
struct MergePartLayout {
    int first = 0;
    int count = 0;
    int height = 0;
    bool exceeds = false; // a lone image (a grid: a lone row) higher than the cap
};

// Packs the images, in order, into parts whose layout (gaps included) is at
// most maxHeight high; an image is never split, and one that alone is higher
// than the cap forms a part of its own. A grid is packed by whole rows. An
// empty size (an image whose header cannot be read) joins the part it falls
// in without taking room. Horizontal merges and a cap of 0 or less give one
// part.
std::vector<MergePartLayout> splitByHeight(const std::vector<QSize> &sizes, const MergeArrangement &arrangement,
                                           int maxHeight);

// True when an ICC profile describes sRGB: an RGB matrix/TRC profile (no
// lookup tables) whose colorants are sRGB's and whose three curves follow
// the sRGB curve, whatever its name or version says. Images with such a
// profile are sRGB already; anything else, damaged data included, is not.
bool isSrgbProfile(QByteArrayView icc);

struct MergeReport {
    QString output;      // the file written
    int merged = 0;      // images in it
    QStringList mergedPaths; // their paths, in order
    struct Skipped {
        QString path;   // an image that could not be read
        QString reason; // why
    };
    std::vector<Skipped> skipped;
    QSize size;          // of the merged picture
};

// Stacks the images of mergelist into outputname(outputPath, format), each
// decoded and drawn once. Unreadable images (also those whose damage shows
// only while their pixels are read) are left out and listed in the report;
// fewer readable images than arrangement.minimumImages (two, unless told)
// write nothing and fail. The quality
// is clamped to 1..100; the result has the first image's resolution.
Result mergeimages(const QStringList &mergelist, const QString &outputPath, const QString &format,
                   int quality, bool unify, MergeReport *report = nullptr, const SaveOptions &save = {});
// The same in any arrangement.
Result mergeimages(const QStringList &mergelist, const QString &outputPath, const QString &format,
                   int quality, const MergeArrangement &arrangement, MergeReport *report = nullptr,
                   const SaveOptions &save = {});

// The merged picture of mergelist as mergeimages would write it, not
// written: the images are decoded while it is read, once, top to bottom
// (an image damaged past its header fails that read). report->output stays
// empty.
Result stackedImage(const QStringList &mergelist, const MergeArrangement &arrangement, vips::VImage *out,
                    MergeReport *report = nullptr);

// Two images stacked: mergeimages of {top, bottom}.
Result mergepair(const QString &top, const QString &bottom, const QString &outputPath,
                 const QString &format, int quality, bool unify);

} // namespace pixvane::imaging
