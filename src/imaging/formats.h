#pragma once

#include <QString>
#include <QStringList>

namespace pixvane::imaging {

// Format of a file told by its first two bytes: "bmp", "jpeg", "gif", "pcx",
// "png", "psd", "ras", "sgi", "tiff", "webp", or empty when none matches or the
// file is shorter than two bytes or cannot be read. Only "webp" changes how a
// source is decoded.
QString sniffformat(const QString &path);
QString sniffformat(const QByteArray &head);

// Format of a file told by its content, for choosing its loader and naming
// its damage: sniffformat's answer when it has one; otherwise "heif" or
// "avif" for an ISO-BMFF file whose ftyp box names a HEIF brand (heic, heix,
// heim, heis, hevc, hevx, mif1, msf1) or an AVIF brand (avif, avis) as its
// major brand, "jxl" for a JPEG XL codestream or container; empty for
// anything else. The path overload reads the first 16 bytes.
QString sniffContent(const QString &path);
QString sniffContent(const QByteArray &head);

// How messages name a format: "JPEG", "PNG", "GIF", "TIFF", "BMP", "WebP",
// "HEIF", "AVIF", "JPEG XL" for a format text or a sniffed format; "图片" for
// anything else.
QString formatLabel(const QString &format);

// The output formats offered to the user, in menu order.
const QStringList &outputFormats();

// True for the extensions the batch treats as images (lower case, no dot).
bool isImageExtension(const QString &ext);

// True for the image extensions whose decoders hold the whole image in memory
// from its first pixel on: WebP (libwebp), HEIF and AVIF (libheif), JPEG XL
// (libjxl). The others stream.
bool decodesWhole(const QString &ext);

// MIME subtype of the encoder that writes an output of this extension.
// Compared case-sensitively; anything unknown falls back to "jpeg".
QString mimesubtype(const QString &ext);

// The path with the last extension of its file name replaced by ext
// (appended when the name has none). Dots in folder names are left alone.
QString outputname(const QString &path, const QString &ext);

// How a format text is written. The quality (0..100) means:
//  - JPEG: libjpeg quality, 0 is raised to 1 (the encoder's minimum);
//  - WebP: lossy quality 0..100;
//  - AVIF: AV1 quality 1..100 (0 is raised to 1), 8 bits per sample;
//  - JPEG XL: lossy quality 0..100 (libvips turns it into libjxl's
//    distance);
//  - PNG, GIF, TIFF and BMP are lossless or palette formats: the quality does
//    not change their pixels. PNG and TIFF use deflate at a fixed level, GIF is
//    quantised to 256 colours, BMP is stored uncompressed.
enum class Encoder { Jpeg, Png, Gif, Tiff, Bmp, Webp, Avif, Jxl };

struct EncoderInfo {
    Encoder encoder;
    bool keepsAlpha;  // false: transparent areas come out black
    int maxSide;      // largest width or height the format can store
};

// The encoder for an output format text; nullptr when the text names no
// output format we can write (content must always match the extension).
const EncoderInfo *encoderFor(const QString &format);

} // namespace pixvane::imaging
