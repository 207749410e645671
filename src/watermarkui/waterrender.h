#pragma once

#include "util/result.h"
#include "watermark/watercompose.h"
#include "watermark/watersettings.h"

#include <QImage>
#include <QString>

namespace pixvane {

struct WaterRenderJob {
    WaterSettings settings;
    QString samplefile;
    QString logofile;
    QString previewfile;
    // Drawn on when samplefile (or logofile) is missing or unreadable; none
    // given: the render stops (or has no logo).
    QImage fallbackSample;
    QImage fallbackLogo;
};

struct WaterRenderOutcome {
    Result result;
    bool sampleMissing = false; // no sample picture: nothing was written
    bool fallbackSampleUsed = false; // drawn on the job's fallback sample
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
