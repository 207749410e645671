#pragma once

#include "util/result.h"
#include "watermark/watersettings.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace pixvane {

// Top-left corner of the logo (w x h) on the sample (W x H) for a logo place
// 10..18, margin m from the edges; halves are rounded up. Any other place
// gives (0, 0).
QPoint logoPosition(int picposition, QSize sample, QSize logo, int margin);

// Top-left corner of the measured text box (tw x th) on the sample for a text
// place 1..9, margin d. pxx and pxy correct the box: tw' = ceil(tw - pxx),
// th' = ceil(th - pxy). Any other place gives (0, 0).
QPoint textPosition(int position, QSize sample, QSizeF box, int distance, int pxx, int pxy);

// The font of the watermark text: family (the generic sans-serif family when
// it is not installed), size in pixels, always bold.
QFont waterFont(const QString &family, int pixelSize);

// Size of text laid out with font in a box as wide as the sample, wrapping
// between words (or inside a word that does not fit on a line); lines below
// the sample's height are left out.
QSizeF measureWaterText(const QString &text, const QFont &font, QSize sample);

// Where composeWatermark drew what.
struct WaterGeometry {
    bool logoDrawn = false;
    QRect logo;         // the logo at its own size (may reach past the canvas)
    bool textDrawn = false;
    bool shadowDrawn = false;
    QRectF text;        // (X, Y, tw, ceil(th))
    QRectF shadow;      // the text box moved by yysize right and down
};

// The sample with the watermark: logo (when ispicwater; hidden when alpha is
// 0), then the shadow (when isfontwater and isfd), then the text (when
// isfontwater). The result is 32-bit RGB with the sample's size and
// resolution.
QImage composeWatermark(const WaterSettings &settings, const QImage &sample, const QImage &logo,
                        WaterGeometry *geometry = nullptr);

struct WaterRenderJob {
    WaterSettings settings;
    QString samplefile;
    QString logofile;
    QString previewfile;
};

struct WaterRenderOutcome {
    Result result;
    bool sampleMissing = false; // no sample picture: nothing was written
    QImage preview;             // previewfile as written (or the older one when writing failed)
    WaterGeometry geometry;
};

// JPEG quality of the preview file.
inline constexpr int kPreviewQuality = 90;

// Loads the sample and the logo, composes the watermark and replaces
// previewfile with it as a JPEG (quality 90); the file is replaced only when
// fully written. A logo that is missing or not a picture gives a preview
// without logo. Safe to call on any thread.
WaterRenderOutcome renderWatermark(const WaterRenderJob &job);

} // namespace pixvane
