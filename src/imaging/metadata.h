#pragma once

#include "imaging/formats.h"

#include <vips/vips8>

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace pixvane::imaging {

// Which of a source's metadata an output keeps. IPTC and Photoshop blocks
// never: they hold captions and places in forms we do not filter; nor the
// EXIF thumbnail (and its directory, IFD1), which shows the source rather
// than the output.
//
// By default an output holds nothing of the source's metadata: its pixels
// turned by the EXIF orientation (written as orientation 1, where the format
// has the field), its resolution and its ICC profile. The EXIF block libvips
// writes into JPEG, WebP and AVIF files carries only those and the fields
// EXIF requires of any file (its version, the colour space, the pixel size).
struct MetadataRules {
    // EXIF (without its thumbnail), XMP and text comments (PNG text chunks,
    // TIFF descriptions); without it an output carries none of them.
    bool keep = false;
    // With keep: the GPS position as well. Without it the position leaves
    // every block: the EXIF GPS directory, GPS properties of the XMP, and
    // comments that mention GPS.
    bool keepGps = false;
};

// Sets the image's metadata fields as the libvips savers should write them
// under rules. The savers rebuild the EXIF block from the "exif-ifdN-"
// fields, write "xmp-data" as it is, and (PNG) each "png-comment-N-KEY"
// field as a text chunk KEY.
void stripMetadataFields(vips::VImage &image, const MetadataRules &rules);

// The XMP packet without its GPS properties: every element or attribute
// whose local name starts with "GPS" in any letter case (exif:GPSLatitude,
// exifEX:GPSHPositioningError, drone-dji:GpsLongitude), the rest as it was.
// The packet itself when it holds none; empty when it is not well-formed XML
// (which a caller drops whole).
QByteArray xmpWithoutGps(const QByteArray &xmp);

// For an EXIF block (TIFF data, with or without the "Exif\0\0" header of
// JPEG files): true when its first directory points to a GPS directory or
// the block cannot be read.
bool exifHoldsGps(QByteArrayView exif);

// True when an EXIF block has a second directory (IFD1, the thumbnail's) or
// cannot be read.
bool exifHoldsThumbnail(QByteArrayView exif);

// True when a text comment may hold a GPS position: "GPS" in its key or
// text, or an ImageMagick "Raw profile type" comment (hex data) of EXIF or
// XMP that does, or cannot be read.
bool commentHoldsGps(QByteArrayView key, QByteArrayView text);

// True for comments holding IPTC or Photoshop blocks (ImageMagick's "Raw
// profile type iptc" and "8bim"): dropped like those blocks.
bool commentIsIptc(QByteArrayView key);

// A source file in the format being written, as its metadata would be
// written under rules, for comparing sizes with an encoding and for writing
// instead of it. JPEG: Exif/XMP (APP1) segments unless kept, IPTC (APP13),
// comments, other application segments and bytes after the end of the image
// leave; JFIF (APP0), the ICC profile (APP2), Adobe (APP14) and the image
// data stay as they are. A kept EXIF block that holds a thumbnail makes the
// bytes unusable (in every format). PNG: text and EXIF chunks leave unless kept (text
// holding GPS does unless keepGps), every other chunk stays with its CRC.
// The other formats come as they are when they hold nothing the rules
// remove.
//
// nullopt when the bytes cannot be used: the structure does not read
// cleanly; they hold something to remove that cannot be cut out losslessly
// (GPS inside a kept EXIF or XMP block, any removable metadata of the other
// formats); or removing the EXIF would lose an orientation the pixels were
// turned by.
std::optional<QByteArray> sourceAsWritten(const QByteArray &file, Encoder format, const MetadataRules &rules);

} // namespace pixvane::imaging
