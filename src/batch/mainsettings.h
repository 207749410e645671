#pragma once

#include "util/result.h"

#include <QString>

namespace pixvane {

// The job settings of the main window, kept in config.ini, section "Conf".
// Each field is named after its key.
struct MainSettings {
    int tid = 0;            // resize mode: 0 by width, 1 by height, 2 by divisor
    QString width = QStringLiteral("480"); // size value, as typed
    int position = 90;      // quality
    int cuttid = 0;         // cut mode: 0 equal parts, 1 fixed strip height
    int cutnums = 0;        // number of parts or strip height
    QString outdir;         // output folder, empty for "outdir/" beside each source
    QString hbdst = QStringLiteral("合并.jpg"); // merged file name (not translated here: see load())
    QString cutpre = QStringLiteral("切片");    // prefix of the cut pieces (not translated here: see load())
    int pagetid = 0;        // selected job tab
    int istranjpg = 0;      // 1: convert the format at the original size
    int istrandel = 0;      // 1: delete the sources afterwards
    int istyw = 0;          // 1: merge at one common width
    QString tranext = QStringLiteral("jpg"); // output format

    // Output options beyond the thirteen keys above; written only once they
    // differ from their defaults (or are in the file already), so that a file
    // of a user who never sets them stays as it was.
    int nolarger = 0;       // 1: never an output larger than its source
    int maxkb = 0;          // target size in KB, 0 for none
    int keepexif = 0;       // 1: keep EXIF and XMP
    int keepgps = 0;        // 1: with keepexif, keep the GPS position
    int progressive = 0;    // 1: progressive JPEG
    int jpegfast = 0;       // 1: JPEG by libjpeg-turbo's own encoder (faster, larger files)
    int pngpalette = 0;     // 1: PNG with a palette
    int existing = 0;       // an output path that holds a file: 0 auto, 1 replace, 2 keep both, 3 skip
    int noenlarge = 0;      // 1: resize to a size leaves smaller images at their size
    int sizemode = 0;       // resize: 3 inside a box, 4 long edge, 5 short edge (then tid is 0); 0: tid says
    int boxheight = 0;      // resize inside a box: its height (its width is "width")
    int keepdates = 0;      // 1: outputs get their source's modification time
    int addwater = 0;       // 1: every output carries the watermark of "water.ini" ("添加水印")
    int smartcut = 0;       // 1: cut boundaries move to quiet rows ("智能切割")
    int maxheight = 0;      // cut: the highest a strip may be; 0 for no limit
    int cutborder = 0;
    int stitch = 0;         // 1: the merge tab stitches: each folder stacked and cut into strips ("合并后切割")
    int stitchheight = 0;   // its strip height; 0: the default (1280)      // smart cut: pixels at both sides of a row not looked at ("忽略边框")
    int mergedir = 0;       // merge: 0 top to bottom, 1 left to right
    int mergecols = 0;      // merge: 2 or more for a grid of that many columns
    int mergegap = 0;       // merge: pixels between the images
    int autoquality = 0;    // the automatic quality's target in tenths of a distance (9, 12, 16); 0: the slider's quality
    int mergemaxheight = 0; // merge top to bottom or as a grid: several files, none higher; 0 for one file
    QString mergebg;        // merge: "#rrggbb" of the gaps; empty: transparent
    QString background = QStringLiteral("#ffffff"); // what transparency becomes in jpg and bmp
    // compress, each written only when set (or in the file already): the
    // outputs' name pattern ("{name}_{width}"), several sizes ("480,960")
    // and several formats ("webp,jpg"); empty: the name, size and format above.
    QString namepattern;
    QString sizelist;
    QString formatlist;
    // The size value of each resize mode, kept while another mode is used
    // ("width" above holds the active mode's, which takes precedence): keys
    // "bywidth", "byheight", "bydivisor", written only once they differ from
    // these defaults.
    QString sizes[3] = {QStringLiteral("480"), QStringLiteral("480"), QStringLiteral("2")};

    // Read only, never written by save().
    qint64 maxpixels = 500000000; // "maxpixels": the decoder's pixel limit
    int converter_timeout = 120;  // "converter_timeout": seconds the external converter may run

    // Reads configini; a missing file or key gives the default. A width that
    // is not an integer becomes "480"; only the low eight bits of tid count.
    // hbdst and istyw are not read: they start from their defaults every time.
    static MainSettings load(const QString &configini);
    // The defaults of hbdst and cutpre that load() gives: the texts above,
    // translated when the interface is not Chinese.
    static QString defaultMergeName();
    static QString defaultCutPrefix();

    // Writes the thirteen keys in the order tid, width, position, cuttid,
    // cutnums, outdir, hbdst, cutpre, pagetid, istranjpg, istrandel, istyw,
    // tranext, then the output options as said above; every other line of
    // the file is kept.
    Result save(const QString &configini) const;
};

} // namespace pixvane
