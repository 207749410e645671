#pragma once

#include <vips/vips8>

#include <QByteArray>
#include <QString>

// HEIF, AVIF and JPEG XL: the libvips loaders that read them and the encoder
// settings that write them.
namespace pixvane::imaging {

// The libvips loader (its type name) that reads content sniffContent() calls
// "heif", "avif" or "jxl"; nullptr for any other content. Chosen by our own
// sniffing, not libvips': libvips 8.14 does not know the brands avis and hevx
// and would hand such a file to ImageMagick.
const char *modernLoader(const QString &sniffed);

// True when loader (a libvips type name) is the one we trust with content
// sniffed as "heif", "avif" or "jxl": each format only with its own loader.
bool isModernLoader(const QByteArray &loader, const QString &sniffed);

// Encoders of the output formats "avif" and "jxl" at quality 0..100; they
// throw vips::VError like the libvips savers they call.
// libheif refuses to decode images wider or higher than this.
inline constexpr int kHeifMaxSide = 16384;

// For a HEIF or AVIF file libheif refused: the reason when an image size it
// declares (an "ispe" box) passes kHeifMaxSide, so that the file is not
// called damaged; empty otherwise.
QString heifSizeFault(const QString &path, const QString &sniffed);

void saveAvif(const vips::VImage &image, const char *file, int quality);
QByteArray saveAvifToBuffer(const vips::VImage &image, int quality);
void saveJxl(const vips::VImage &image, const char *file, int quality);
QByteArray saveJxlToBuffer(const vips::VImage &image, int quality);

} // namespace pixvane::imaging
