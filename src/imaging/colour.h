#pragma once

#include <vips/vips8>

namespace pixvane::imaging {

// A CMYK image as 8-bit sRGB, through its embedded profile (or a generic
// CMYK one). May throw vips::VError.
vips::VImage srgbFromCmyk(const vips::VImage &image);

} // namespace pixvane::imaging
