#include "imaging/colour.h"

using vips::VImage;

namespace pixvane::imaging {

VImage srgbFromCmyk(const VImage &image)
{
    VImage srgb = image.icc_transform("srgb", VImage::option()
                                                  ->set("embedded", true)
                                                  ->set("input_profile", "cmyk")
                                                  ->set("depth", 8));
    return srgb.format() == VIPS_FORMAT_UCHAR ? srgb : srgb.cast(VIPS_FORMAT_UCHAR);
}

} // namespace pixvane::imaging
