#pragma once

#include "util/result.h"
#include "watermark/watercompose.h"
#include "watermark/watersettings.h"

#include <vips/vips8>

#include <QImage>
#include <QSize>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace pixvane::imaging {

// The picture of a regular file of at most 256 MiB, as stored (no EXIF
// turn); a pipe or device at the path is never opened for reading (it would
// hold the run). Null, with the reason in *why when given, when it cannot
// be read.
QImage readPicture(const QString &path, QString *why = nullptr);

// The side a design's pixel sizes refer to when the designer's sample
// picture is not at hand.
inline constexpr int kDefaultReferenceSide = 1000;

// A watermark design read once and drawn onto any number of outputs, from
// any thread at once.
//
// Sizes are relative: the design's pixel sizes (font size, margins, shadow
// offset, corrections, the logo) hold for a picture whose shorter side is
// the reference side, and every output gets them scaled by its own shorter
// side over that one, so a 480-pixel and a 4000-pixel output look alike. The
// reference side is the shorter side of the designer's sample picture, so
// that an output of the sample's size carries exactly the preview's
// watermark.
class PreparedWatermark {
public:
    // The design in iniPath (the designer's "water.ini"): its logo is the
    // file of the key "logo", or "logob.png" beside iniPath; the reference
    // side is the shorter side of "water.jpg" beside iniPath
    // (kDefaultReferenceSide without one). Fails, saying why, when the file
    // is missing, the design draws nothing (neither text nor logo switched
    // on), the logo cannot be read, or the text needs fonts and the program
    // has no QGuiApplication.
    static Result load(const QString &iniPath, std::shared_ptr<const PreparedWatermark> *prepared);
    // A design in memory.
    static Result fromSettings(const WaterSettings &settings, const QImage &logo, int referenceSide,
                               std::shared_ptr<const PreparedWatermark> *prepared);

    const WaterSettings &settings() const { return m_settings; }
    const QImage &logo() const { return m_logo; }
    int referenceSide() const { return m_referenceSide; }

    // Shorter side of the picture over the reference side.
    double scaleFor(QSize picture) const;
    // The watermark of a picture of this size (the design scaled for it),
    // rendered once per size and kept for the next picture of that size.
    std::shared_ptr<const WaterOverlay> overlayFor(QSize picture) const;

    // image with the watermark blended on, as blendWaterOverlay does: an
    // 8-bit sRGB or 16-bit RGB image (grey and CMYK images become one), with
    // its alpha if it has one. With `framed` (an image of several frames of
    // page-height rows stacked) every frame gets the watermark. Lazy: nothing
    // is computed until the result is. May throw vips::VError.
    vips::VImage apply(const vips::VImage &image, bool framed = false) const;

private:
    PreparedWatermark() = default;

    // A layer of the overlay as blending takes it.
    struct BlendLayer {
        vips::VImage keep;   // 1 - alpha / 255, float, one band
        vips::VImage colour; // premultiplied RGBA + 0.5, float
    };
    struct Rendered {
        std::shared_ptr<const WaterOverlay> overlay;
        std::vector<BlendLayer> layers;
    };
    Rendered renderedFor(QSize picture) const;

    WaterSettings m_settings;
    QImage m_logo;
    int m_referenceSide = kDefaultReferenceSide;
    mutable std::mutex m_mutex; // the cache, and QPainter text drawing
    mutable std::map<quint64, Rendered> m_cache;
};

} // namespace pixvane::imaging
