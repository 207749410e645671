#pragma once

#include "util/result.h"

#include <vips/vips8>

#include <QString>

namespace pixvane::imaging {

// Writes image to path as an uncompressed 24-bit BMP (54-byte header, rows
// bottom-up, resolution in pixels per metre), converted to 8-bit sRGB first.
//
// The file is sized up front and the image is streamed into it top to bottom,
// each band of rows going to its place from the end of the file: memory stays
// at a few bands of rows whatever the image size. Fails when the file would
// pass the format's 4 GiB, or on a write error ("磁盘空间不足" when the disk
// is full); a failed write may leave a partial file, which the caller removes.
// Computing the pixels may throw vips::VError (a damaged source, a cancel).
Result writeBmp(vips::VImage image, const QString &path);

// Checks that path holds a BMP as writeBmp writes it, of width x height:
// header fields and the file size they imply. Needs no BMP loader (the one
// libvips reaches through ImageMagick refuses sides beyond 16000 pixels).
Result checkBmp(const QString &path, int width, int height);

} // namespace pixvane::imaging
