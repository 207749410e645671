#pragma once

#include "imaging/jpegenc/jpegenc.h"

#include <vips/vips8>

#include <QByteArray>
#include <QString>

namespace pixvane::imaging {

// Which encoder writes JPEG files: ours (the default), or libjpeg-turbo's own
// pipeline with our tables at its usual speed.
enum class JpegEncoder { Best, Fast };

// "best" or "fast", as the command line and the settings write it; parse
// returns false for anything else.
const char *jpegEncoderName(JpegEncoder encoder);
bool parseJpegEncoder(const QString &text, JpegEncoder *encoder);

struct OwnJpegOptions {
    JpegEncoder encoder = JpegEncoder::Best;
    jpegenc::Chroma chroma = jpegenc::Chroma::Auto;
    bool progressive = false;
};

// True when image goes through our encoder: 8- or 16-bit grey or sRGB of
// one or three bands (no alpha left, not CMYK) whose coefficients fit the
// memory budget of fitted Huffman tables. Others take libvips' jpegsave.
bool ownJpegApplies(const vips::VImage &image);

// image as a JPEG file with the metadata libvips' jpegsave would write for
// it (EXIF rebuilt from its fields, XMP, IPTC, ICC profile). Empty when
// encoding failed. May throw vips::VError.
QByteArray encodeOwnJpeg(const vips::VImage &image, int quality, const OwnJpegOptions &options);

} // namespace pixvane::imaging
