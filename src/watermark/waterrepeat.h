#pragma once

#include "watermark/watercompose.h"

#include <vips/vips8>

#include <QRect>

#include <cstddef>
#include <memory>
#include <optional>

namespace pixvane {

// A layer of an overlay (drawn once, or a tile repeated over its area)
// blended onto an 8-bit RGB image in one pass as its pixels are read, with
// blendWaterOverlay's arithmetic: each channel in area becomes
// round(image * (255 - alpha) / 255 + layer). The layer is read where the
// overlay holds it, which the result keeps alive. The image is read once,
// row by row, so a source that decodes top to bottom is never asked for a
// row twice. nullopt for any other image (16 bits, an alpha band, another
// number of bands): those take the general way.
std::optional<vips::VImage> blendLayer(const vips::VImage &image, std::shared_ptr<const WaterOverlay> overlay,
                                       std::size_t layer, QRect area);

} // namespace pixvane
