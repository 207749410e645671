#pragma once

#include "util/result.h"

#include <vips/vips8>

#include <QString>

#include <optional>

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

// An uncompressed 24-bit BMP (as writeBmp writes them, and most programs):
// what its header says, checked against the file's size.
struct PlainBmp {
    qint64 width = 0;
    qint64 height = 0;
    bool topDown = false;   // rows stored top to bottom (a negative height)
    qint64 dataOffset = 0;
    qint64 stride = 0;      // bytes of a row, padded to 4
    double xres = 0;        // pixels per millimetre; 0 when not stated
    double yres = 0;
};
// nullopt for any other BMP (palettes, 16 or 32 bits, compression, a file
// cut short), which goes to the general loader.
std::optional<PlainBmp> plainBmp(const QString &path);

// The pixels of such a file as an 8-bit sRGB image, mapped from the file
// and read as they are needed, at any size the format allows (the loader
// libvips reaches through ImageMagick refuses sides beyond 16000 pixels).
vips::VImage loadPlainBmp(const QString &path, const PlainBmp &bmp);

} // namespace pixvane::imaging
