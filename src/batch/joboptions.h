#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace pixvane {

// The three jobs, in tab order.
enum class Job { Compress = 0, Merge = 1, Cut = 2 };

// What a run does with an output path that already holds a file.
enum class ExistingPolicy {
    Auto,     // replace only an earlier output of ours from the same, unchanged source; keep any other file
    Replace,  // replace the file (never a source of the run)
    KeepBoth, // write under a free name: "name (2).ext"
    Skip,     // leave the file, do not process the entry
};

// Everything a batch run reads from the window, copied out of the widgets
// before the run starts so that workers never touch them.
struct JobOptions {
    Job job = Job::Compress;
    QStringList list;               // the file list, one path per element (see splitList)
    // Optional, parallel to list: the folder whose sub-folders the outputs of
    // that line keep below outdir (the folder a user named, for the lines a
    // recursive scan added below it). Empty: the run's base folder.
    QStringList lineBases;
    // Optional, parallel to list: the line came as bytes that do not decode
    // (its text would name another file); it is refused, never opened.
    QList<bool> lineUndecodable;
    bool keepSize = false;          // compress at own size ("按原始比例转换格式")
    // 0 by width, 1 by height, 2 by ratio, 3 inside a box `size` wide and
    // boxHeight high, 4 long edge, 5 short edge (imaging::ResizeMode)
    int resizeMode = 0;
    int boxHeight = 0;
    int size = 480;                 // compress: the size value of the mode; below 1 is refused by checkJob
    QString format = QStringLiteral("jpg"); // as typed; trimmed and lower-cased by the run
    // compress: several sizes and formats, every combination per source
    // (sizes outer, formats inner). Empty: size (and boxHeight) and format
    // alone. A size's width is the value of resizeMode, its height the box
    // height of a fit.
    QList<QSize> sizes;
    QStringList formats;
    // compress: the output's base name from {name} {ext} {width} {height} {n}
    // {date} (see expandNamePattern); empty: "{name}", or "{name}_{width}"
    // with several sizes. The extension is always the output format's.
    QString namePattern;
    int quality = 90;
    QString mergeName = QStringLiteral("合并.jpg"); // not translated: pixvane-batch's default, which scripts rely on
    bool unify = false;             // merge: one size along the direction ("统一尺寸")
    int mergeDirection = 0;         // merge: 0 top to bottom, 1 left to right
    int mergeColumns = 0;           // merge: 2 or more: a grid of that many columns
    int mergeGap = 0;               // merge: pixels between the images
    QString mergeBackground;        // merge: "#rrggbb" of the gaps and uncovered areas; empty: transparent
    // merge, top to bottom or a grid: no merged file higher than this; the
    // images are packed in order into "<name>-1.<ext>", "<name>-2.<ext>", ...
    // (never an image split; one higher than this alone). 0: one file.
    int mergeMaxHeight = 0;
    bool fixedHeight = false;       // cut strips of `count` pixels instead of `count` parts
    int count = 0;                  // cut: parts, or the strip height; below 1 is refused by checkJob
    QString outdir;                 // empty: "outdir/" beside each source
    bool deleteSources = false;
    ExistingPolicy existing = ExistingPolicy::Auto;

    // Output settings beyond format and quality.
    bool noLarger = false;          // compress: never an output larger than its source ("不增大文件")
    int maxKb = 0;                  // compress: target size in KB for JPEG, WebP, AVIF; 0: none ("目标大小")
    // compress to JPEG or WebP: the quality (and JPEG chroma) chosen per
    // image as the lowest within this butteraugli distance; 0: the fixed
    // quality above ("自动质量"; see imaging/autoquality.h).
    double autoDistance = 0;
    bool keepExif = false;          // keep EXIF and XMP ("保留 EXIF 信息")
    bool keepGps = false;           // with keepExif: keep the GPS position
    bool progressive = false;       // JPEG: progressive
    bool fastJpeg = false;          // JPEG: libjpeg-turbo's own encoder, not ours ("快速 JPEG 编码")
    bool pngPalette = false;        // PNG: palette of at most 256 colours
    bool noEnlarge = false;         // compress to a size (not a divisor): images within it keep theirs ("不放大")
    bool keepDates = false;         // outputs get their source's modification time ("保留文件日期")
    QString background = QStringLiteral("#ffffff"); // transparency in formats without alpha: "#rrggbb"
    // Every output (compress, merge, cut) carries the watermark designed in
    // waterIni ("添加水印"), drawn after resizing at a size relative to the output.
    bool watermark = false;
    QString waterIni;               // the designer's "water.ini"
    bool smartCut = false;          // cut: boundaries move to quiet rows ("智能切割")
    int maxHeight = 0;              // cut: no strip higher than this; 0: no limit
    // cut: the files of each folder of the list (a chapter, in natural name
    // order) are stacked top to bottom in memory and that picture is cut;
    // no stacked file is written. The strips are named after the folder
    // ("<folder>_cut_<i>_.<ext>"). pixvane-batch --job stitch.
    bool stitch = false;
    int cutBorder = 0;              // smart cut: pixels at both sides of a row not looked at ("忽略边框")

    // The line of a skipped file that is no image names it ("notes.txt：非图片文件跳过"),
    // as pixvane-batch prints it; the window's log keeps the bare text.
    bool namedSkipLines = false;
    QString converterDir;           // where the external WebP converter may lie (the program folder)
    int converterTimeoutMs = 120000;
    int threads = 0;                // 0: one per core
};

} // namespace pixvane
