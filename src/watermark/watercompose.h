#pragma once

#include "watermark/watersettings.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <vector>

namespace pixvane {

// How a watermark design is drawn onto a picture. The designer's preview and
// every output of a batch run draw it with these routines, so that an output
// shows exactly what the preview shows. QtGui only (QPainter on QImage): text
// needs a QGuiApplication (any platform, "offscreen" included) for its fonts.

// Top-left corner of the logo (w x h) on the sample (W x H) for a logo place
// 10..18, margin m from the edges; halves are rounded up. Any other place
// gives (0, 0).
QPoint logoPosition(int picposition, QSize sample, QSize logo, int margin);

// Top-left corner of the measured text box (tw x th) on the sample for a text
// place 1..9, margin d. pxx and pxy correct the box: tw' = ceil(tw - pxx),
// th' = ceil(th - pxy). Any other place gives (0, 0).
QPoint textPosition(int position, QSize sample, QSizeF box, int distance, int pxx, int pxy);

// The font of the watermark text: family (the generic sans-serif family when
// it is not installed), size in pixels, regular unless told.
QFont waterFont(const QString &family, int pixelSize);
// The font as designed: fonttype, fontsize and the styles isbold, isxx
// (italic), isxhx (underline) and isscx (strike-out).
QFont waterFont(const WaterSettings &settings);

// Size of text laid out with font in a box as wide as the sample, wrapping
// between words (or inside a word that does not fit on a line); lines below
// the sample's height are left out.
QSizeF measureWaterText(const QString &text, const QFont &font, QSize sample);

// Where a watermark was drawn.
struct WaterGeometry {
    bool logoDrawn = false;
    QRect logo;         // the logo at its own size (may reach past the canvas)
    bool textDrawn = false;
    bool shadowDrawn = false;
    QRectF text;        // (X, Y, tw, ceil(th)), before it is turned
    QRectF shadow;      // the text box moved by yysize right and down
    // What the text covers once turned by its angle (the box itself when
    // it is not turned). A turned box that would reach past the picture is
    // moved back inside (text and shadow alike) as far as the picture has
    // room.
    QRectF textBounds;
    // Tiled text: text, shadow and textBounds are those of the copy centred
    // on the picture (never moved inside); the copies stand tileStep.width()
    // apart in a row and the rows tileStep.height() apart, every other row
    // moved right by half a step. Empty when the text is not tiled.
    QSize tileStep;
};

// The watermark alone, on transparent layers that cover only the parts of
// the picture it touches: the logo (when ispicwater; hidden when alpha is 0)
// on one, the shadow (when isfontwater and isfd) and the text (when
// isfontwater) on the next, blended in that order. The text is drawn in its
// styles, turned by `angle` degrees counter-clockwise about the centre of its
// box, and its layer (shadow included) takes the opacity fontalpha / 255
// (0 hides it). Tiled text (`tile`) repeats over the whole picture in
// staggered rows, the places and margins of the text unused: its layer is
// one tile of the pattern, drawn once and repeated.
struct WaterOverlay {
    struct Layer {
        QImage image;  // Format_ARGB32_Premultiplied
        QPoint origin; // its top-left corner on the picture
        // When not empty: image is one tile of a pattern that repeats right
        // and down from origin over an area of this size.
        QSize repeatedOver;
        // What the layer covers on the picture.
        QRect area() const { return QRect(origin, repeatedOver.isEmpty() ? image.size() : repeatedOver); }
    };
    std::vector<Layer> layers;
    WaterGeometry geometry;
    bool isEmpty() const { return layers.empty(); }
};

WaterOverlay renderWaterOverlay(const WaterSettings &settings, QSize picture, const QImage &logo);

// Draws the layers onto canvas (an opaque 32-bit image), one after the
// other, each over its area: each channel becomes
// round(canvas * (255 - alpha) / 255 + layer), alpha and the layer's
// premultiplied colour from the layer. The batch's outputs blend with the
// same arithmetic (see imaging/watermarkapply.h).
void blendWaterOverlay(QImage *canvas, const WaterOverlay &overlay);

// The sample with the watermark: the sample as 32-bit RGB (its size and
// resolution) with renderWaterOverlay's layer blended on.
QImage composeWatermark(const WaterSettings &settings, const QImage &sample, const QImage &logo,
                        WaterGeometry *geometry = nullptr);

// The design for a picture `scale` times the size of the one it was made on:
// font size, margins, shadow offset and corrections scaled and rounded (a
// font size or a shadow offset that was not 0 stays at least 1). A scale of
// 1 gives the design itself.
WaterSettings scaledWaterSettings(const WaterSettings &settings, double scale);

// The logo for that picture: scaled smoothly to round(w * scale) x
// round(h * scale) (at least 1 x 1); the logo itself at a scale of 1.
QImage scaledWaterLogo(const QImage &logo, double scale);

} // namespace pixvane
