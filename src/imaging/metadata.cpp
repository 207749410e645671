#include "imaging/metadata.h"

#include "imaging/loader.h"

#include <QList>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <cctype>
#include <cstring>

using vips::VImage;

namespace pixvane::imaging {

namespace {

const uchar *bytesOf(QByteArrayView data) { return reinterpret_cast<const uchar *>(data.data()); }

// Searches raw bytes for "gps" in any ASCII case: OR-ing 0x20 turns 'G' (0x47) into 'g' (0x67). It
// matches inside longer words too, so "exif:GPSLatitude" counts, and text shorter than three bytes
// gives false.
bool containsGps(QByteArrayView text)
{
    for (qsizetype i = 0; i + 3 <= text.size(); ++i)
        if ((text[i] | 0x20) == 'g' && (text[i + 1] | 0x20) == 'p' && (text[i + 2] | 0x20) == 's')
            return true;
    return false;
}

// Expects the name without its namespace prefix: "GPSLatitude" matches, "exif:GPSLatitude" would
// not.
bool isGpsName(QStringView localName) { return localName.startsWith(u"gps", Qt::CaseInsensitive); }

// ---- EXIF ----------------------------------------------------------------

// What the first directory of an EXIF block says about GPS and orientation.
struct ExifFacts {
    bool readable = false;
    bool gps = false;
    bool thumbnail = false; // a second directory (IFD1): the thumbnail's
    int orientation = 1;
};

ExifFacts readExif(QByteArrayView exif)
{
    ExifFacts facts;
    if (exif.startsWith(QByteArrayView("Exif\0\0", 6)))
        exif = exif.sliced(6);
    const uchar *d = bytesOf(exif);
    const qsizetype n = exif.size();
    if (n < 8)
        return facts;
    bool little = false;
    if (exif.startsWith(QByteArrayView("II*\0", 4)))
        little = true;
    else if (!exif.startsWith(QByteArrayView("MM\0*", 4)))
        return facts;
    auto u16 = [&](qsizetype at) { return little ? qFromLittleEndian<quint16>(d + at) : qFromBigEndian<quint16>(d + at); };
    auto u32 = [&](qsizetype at) { return little ? qFromLittleEndian<quint32>(d + at) : qFromBigEndian<quint32>(d + at); };
    const qint64 ifd = u32(4);
    if (ifd < 8 || ifd + 2 > n)
        return facts;
    const int entries = u16(ifd);
    if (ifd + 2 + qint64(entries) * 12 > n)
        return facts;
    for (int i = 0; i < entries; ++i) {
        const qsizetype at = ifd + 2 + i * 12;
        const quint16 tag = u16(at);
        if (tag == 0x8825)
            facts.gps = true;
        else if (tag == 0x0112 && u32(at + 4) == 1)
            facts.orientation = u16(at + 2) == 3 ? u16(at + 8) : u16(at + 2) == 4 ? int(u32(at + 8)) : 0;
    }
    // The offset of the next directory follows the entries; a block cut
    // short there is taken to have one.
    const qint64 next = ifd + 2 + qint64(entries) * 12;
    facts.thumbnail = next + 4 > n || u32(next) != 0;
    if (facts.orientation < 1 || facts.orientation > 8)
        return facts;
    facts.readable = true;
    return facts;
}

// The orientation (1..8) the first directory stores; 1 when it stores none,
// 0 when the block cannot be read.
int orientationOrUnknown(QByteArrayView exif)
{
    const ExifFacts facts = readExif(exif);
    return facts.readable ? facts.orientation : 0;
}

// The data of an ImageMagick "Raw profile type" comment: a line break, the
// profile's name, its length, then the bytes in hex. Empty when it does not
// read so.
QByteArray rawProfileData(QByteArrayView text)
{
    // Skips past three line breaks. In "\nexif\n 4\n4949\n2a00" they stand before the name, after
    // it and after the length, so at ends on the first "4" of the hex.
    qsizetype at = 0;
    for (int line = 0; line < 3; ++line) {
        at = text.indexOf('\n', at);
        if (at < 0)
            return {};
        ++at;
    }
    // Only hex digits are gathered, which joins the wrapped lines: the example above gives
    // "49492a00", the four bytes "II*\0".
    QByteArray hex;
    hex.reserve(text.size() - at);
    for (const char c : text.sliced(at))
        if (std::isxdigit(uchar(c)))
            hex.append(c);
    return QByteArray::fromHex(hex);
}

// ---- field rules -----------------------------------------------------------

QByteArray blobOf(const VImage &image, const char *name)
{
    // The pointer libvips hands out belongs to the image, so the bytes are copied. The result is
    // empty both for a missing field and for an empty one.
    const void *data = nullptr;
    size_t length = 0;
    if (vips_image_get_blob(image.get_image(), name, &data, &length) != 0) {
        // A failed lookup leaves a message in libvips's error buffer, which would otherwise turn
        // up in the report of some later, unrelated error.
        vips_error_clear();
        return {};
    }
    return QByteArray(static_cast<const char *>(data), qsizetype(length));
}

// Unlike blobOf this tells a missing field (nullopt) from an empty string. The text is copied up
// to its first zero byte.
std::optional<QByteArray> stringOf(const VImage &image, const char *name)
{
    const char *text = nullptr;
    if (vips_image_get_string(image.get_image(), name, &text) != 0 || !text) {
        vips_error_clear();
        return std::nullopt;
    }
    return QByteArray(text);
}

// "png-comment-3-Title" -> "Title"; empty for other fields.
QByteArray commentKey(const QByteArray &field)
{
    static const QByteArray prefix("png-comment-");
    if (!field.startsWith(prefix))
        return {};
    // The search starts behind the prefix, at the number, so the first dash found is the one
    // before the key. A key with dashes of its own stays whole: "png-comment-0-a-b" gives "a-b".
    const qsizetype dash = field.indexOf('-', prefix.size());
    return dash < 0 ? QByteArray() : field.mid(dash + 1);
}

// The keyword under which PNG text chunks carry XMP. Text with this key is handled as XML, other
// comments as plain text.
constexpr QByteArrayView kXmpKey("XML:com.adobe.xmp");

// Where the loaders put the EXIF thumbnail, and the savers take it from.
constexpr QByteArrayView kThumbnailField("jpeg-thumbnail-data");

// ---- JPEG ------------------------------------------------------------------

enum class Verdict { Keep, Drop, Unusable };

Verdict jpegSegment(uchar marker, QByteArrayView payload, const MetadataRules &rules)
{
    switch (marker) {
    case 0xE0: // JFIF: density
    case 0xEE: // Adobe: colour transform
        return Verdict::Keep;
    case 0xE2:
        return payload.startsWith(QByteArrayView("ICC_PROFILE\0", 12)) ? Verdict::Keep : Verdict::Drop;
    case 0xE1: {
        const bool exif = payload.startsWith(QByteArrayView("Exif\0\0", 6));
        if (!rules.keep)
            // The decoder turned the pixels by the EXIF orientation; without
            // the EXIF viewers would show them turned back.
            return exif && orientationOrUnknown(payload) != 1 ? Verdict::Unusable : Verdict::Drop;
        // A kept EXIF block goes without its thumbnail, which is not cut
        // out of the block as it is.
        if (exif && exifHoldsThumbnail(payload))
            return Verdict::Unusable;
        if (rules.keepGps)
            return Verdict::Keep;
        const bool gps = exif ? exifHoldsGps(payload) : containsGps(payload);
        return gps ? Verdict::Unusable : Verdict::Keep;
    }
    default:
        break;
    }
    // Other application segments (IPTC in APP13, FlashPix, MPF, makers'
    // blocks) and comments: the encoders write none of them.
    if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)
        return Verdict::Drop;
    return Verdict::Keep;
}

// 0xC0 to 0xCF are frame headers except for three: 0xC4 defines Huffman tables, 0xC8 is reserved
// and 0xCC sets arithmetic coding conditions.
bool isStartOfFrame(uchar marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the file marker by marker and builds a copy without the dropped segments. Image data is
// copied, never decoded, so a result means that the structure reads, not that the pixels do.
std::optional<QByteArray> jpegAsWritten(const QByteArray &file, const MetadataRules &rules)
{
    const uchar *d = bytesOf(file);
    const qsizetype n = file.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return std::nullopt;
    QByteArray out;
    out.reserve(n);
    out.append("\xFF\xD8", 2);
    // The end marker is accepted only after a frame header and a scan have both been seen, so a
    // file with no picture in it is refused.
    bool frame = false;
    bool scan = false;
    qsizetype at = 2;
    for (;;) {
        // On each turn at must stand on the 0xFF of a marker. Stray bytes between segments end the
        // walk.
        if (at >= n || d[at] != 0xFF)
            return std::nullopt;
        // m stops on the marker code itself. Copies start at m - 1, which keeps one 0xFF and
        // leaves further fill bytes out.
        qsizetype m = at;
        while (m < n && d[m] == 0xFF) // fill bytes
            ++m;
        if (m >= n)
            return std::nullopt;
        const uchar marker = d[m];
        if (marker == 0xD9) {
            if (!frame || !scan)
                return std::nullopt;
            // Anything after the end of the image (other pictures of an MPO,
            // with EXIF blocks of their own) is left behind.
            out.append("\xFF\xD9", 2);
            return out;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            return std::nullopt; // no segment starts so outside a scan
        if (m + 3 > n)
            return std::nullopt;
        // The stored length counts its own two bytes but not the marker. For FF E0 00 10 it is 16,
        // so the segment ends at m + 17 and its payload is the 14 bytes from m + 3.
        const qsizetype length = (qsizetype(d[m + 1]) << 8) | d[m + 2];
        qsizetype end = m + 1 + length;
        // A length below 2 would make the payload size negative further down.
        if (length < 2 || end > n)
            return std::nullopt;
        if (marker == 0xDA) {
            if (!frame)
                return std::nullopt;
            scan = true;
            // Entropy-coded data runs to the next marker: 0xFF followed by
            // neither a stuffed zero nor a restart marker.
            for (;;) {
                // The scan header was stepped over through its length, so the search starts in the
                // coded data. Data that runs out before another marker means a cut-off file.
                const void *ff = end < n ? std::memchr(d + end, 0xFF, size_t(n - end)) : nullptr;
                if (!ff)
                    return std::nullopt;
                end = static_cast<const uchar *>(ff) - d;
                if (end + 1 >= n)
                    return std::nullopt;
                const uchar next = d[end + 1];
                // FF 00 and FF D0 to FF D7 belong to the data and are stepped over in pairs.
                // Anything else ends this scan, a second 0xFF included, which the outer loop then
                // takes as fill.
                if (next != 0x00 && (next < 0xD0 || next > 0xD7))
                    break;
                end += 2;
            }
            out.append(file.constData() + m - 1, end - (m - 1));
            // Back to the outer loop without going through jpegSegment. A progressive file has
            // more tables and scans here, each handled in its turn.
            at = end;
            continue;
        }
        if (isStartOfFrame(marker))
            frame = true;
        switch (jpegSegment(marker, QByteArrayView(d + m + 3, length - 2), rules)) {
        case Verdict::Keep:
            out.append(file.constData() + m - 1, end - (m - 1));
            break;
        case Verdict::Drop:
            break;
        case Verdict::Unusable:
            return std::nullopt;
        }
        at = end;
    }
}

// ---- PNG -------------------------------------------------------------------

// The text of a tEXt, zTXt or iTXt chunk, decompressed; nullopt when it
// does not read (or would take too much memory to).
struct PngText {
    QByteArray key;
    QByteArray text;
};

// Unpacks a zlib stream with qUncompress. Nullopt means too large or unreadable, and pngChunk then
// decides by the rules what becomes of the chunk.
std::optional<QByteArray> inflate(QByteArrayView deflated)
{
    // A text of a few kilobytes compresses to less; larger ones are not
    // worth unpacking here (up to about a thousand times their size).
    if (deflated.size() > 64 * 1024)
        return std::nullopt;
    // qUncompress expects the unpacked length as four big-endian bytes before the stream. PNG does
    // not store it, so an estimate goes in: 100 packed bytes give 464.
    QByteArray input(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(deflated.size() * 4 + 64), input.data());
    input.append(deflated.data(), deflated.size());
    QByteArray text = qUncompress(input);
    // qUncompress reports failure by an empty result, so a stream that really unpacks to nothing
    // is counted as unreadable too.
    if (text.isEmpty() && !deflated.isEmpty())
        return std::nullopt;
    return text;
}

// Expects one of the three text types: whatever is neither tEXt nor zTXt is read as iTXt.
std::optional<PngText> pngText(QByteArrayView type, QByteArrayView data)
{
    const qsizetype nul = data.indexOf('\0');
    // The key ends at the first zero byte and must have at least one character; no zero byte (-1)
    // and an empty key (0) both fail here.
    if (nul < 1)
        return std::nullopt;
    PngText t{data.first(nul).toByteArray(), {}};
    QByteArrayView rest = data.sliced(nul + 1);
    if (type == "tEXt") {
        t.text = rest.toByteArray();
    } else if (type == "zTXt") {
        // The byte after the key names the compression method, and 0 (deflate) is the only one PNG
        // defines.
        if (rest.isEmpty() || rest[0] != 0)
            return std::nullopt;
        const std::optional<QByteArray> text = inflate(rest.sliced(1));
        if (!text)
            return std::nullopt;
        t.text = *text;
    } else {
        // iTXt: compression flag and method, language tag, translated key.
        if (rest.size() < 2)
            return std::nullopt;
        const bool compressed = rest[0] != 0;
        rest = rest.sliced(2);
        // Two zero-terminated strings, either of which may be empty, lie between the flags and the
        // text.
        for (int field = 0; field < 2; ++field) {
            const qsizetype end = rest.indexOf('\0');
            if (end < 0)
                return std::nullopt;
            rest = rest.sliced(end + 1);
        }
        if (compressed) {
            const std::optional<QByteArray> text = inflate(rest);
            if (!text)
                return std::nullopt;
            t.text = *text;
        } else {
            t.text = rest.toByteArray();
        }
    }
    return t;
}

Verdict pngChunk(QByteArrayView type, QByteArrayView data, const MetadataRules &rules)
{
    if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
        if (!rules.keep)
            return Verdict::Drop;
        const std::optional<PngText> text = pngText(type, data);
        if (!text)
            return rules.keepGps ? Verdict::Keep : Verdict::Unusable;
        if (commentIsIptc(text->key))
            return Verdict::Drop;
        if (rules.keepGps)
            return Verdict::Keep;
        if (text->key == kXmpKey)
            // The encoders write it without its GPS properties, which
            // cannot be cut out of the chunk as it is.
            return containsGps(text->text) ? Verdict::Unusable : Verdict::Keep;
        return commentHoldsGps(text->key, text->text) ? Verdict::Drop : Verdict::Keep;
    }
    // eXIf, and the zxIf and exIf of older writers.
    if (type.compare(QByteArrayView("exif"), Qt::CaseInsensitive) == 0 || type.compare(QByteArrayView("zxif"), Qt::CaseInsensitive) == 0) {
        const bool plain = type == "eXIf";
        if (!rules.keep)
            return plain && orientationOrUnknown(data) != 1 ? Verdict::Unusable : Verdict::Drop;
        if (!plain || exifHoldsThumbnail(data))
            return Verdict::Unusable;
        if (rules.keepGps)
            return Verdict::Keep;
        return !plain || exifHoldsGps(data) ? Verdict::Unusable : Verdict::Keep;
    }
    return Verdict::Keep;
}

std::optional<QByteArray> pngAsWritten(const QByteArray &file, const MetadataRules &rules)
{
    static const QByteArrayView signature("\x89PNG\r\n\x1a\n", 8);
    if (!QByteArrayView(file).startsWith(signature))
        return std::nullopt;
    const uchar *d = bytesOf(file);
    const qsizetype n = file.size();
    QByteArray out;
    out.reserve(n);
    out.append(signature.data(), signature.size());
    qsizetype at = signature.size();
    // A chunk takes 12 bytes besides its data: length, type and checksum, four each.
    while (at + 12 <= n) {
        const quint32 length = qFromBigEndian<quint32>(d + at);
        // PNG limits a length to 2^31 - 1. The sum is taken in 64 bits so that a huge length
        // cannot wrap and pass the test.
        if (length > 0x7fffffffu || qint64(length) + 12 > n - at)
            return std::nullopt;
        const QByteArrayView type(file.constData() + at + 4, 4);
        for (const char c : type)
            if (!std::isalpha(uchar(c)))
                return std::nullopt;
        if (at == signature.size() && type != "IHDR")
            return std::nullopt;
        const qsizetype size = qsizetype(length) + 12;
        if (type == "IEND") {
            // Returning here leaves out whatever follows the end chunk.
            out.append(file.constData() + at, size);
            return out;
        }
        switch (pngChunk(type, QByteArrayView(file.constData() + at + 8, length), rules)) {
        case Verdict::Keep:
            // Copied with its checksum, which stays right because type and data are unchanged.
            out.append(file.constData() + at, size);
            break;
        case Verdict::Drop:
            break;
        case Verdict::Unusable:
            return std::nullopt;
        }
        at += size;
    }
    return std::nullopt; // no IEND
}

// ---- the other formats -----------------------------------------------------

// The metadata a file holds, for the formats whose bytes are used only as
// they are.
struct Found {
    bool unreadable = false;
    bool exif = false;    // EXIF or camera tags
    bool xmp = false;
    bool comment = false; // comments, descriptions, other application blocks
    bool iptc = false;    // IPTC or Photoshop blocks
    bool gps = false;     // something among them holds, or may hold, a position
    bool thumbnail = false; // the EXIF holds, or may hold, a thumbnail
};

Found webpFound(const QByteArray &file)
{
    Found f;
    const uchar *d = bytesOf(file);
    const qsizetype n = file.size();
    if (n < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WEBP") {
        f.unreadable = true;
        return f;
    }
    for (qsizetype at = 12; at < n;) {
        if (at + 8 > n) {
            f.unreadable = true;
            break;
        }
        const qint64 size = qFromLittleEndian<quint32>(d + at + 4);
        if (size > n - at - 8) {
            f.unreadable = true;
            break;
        }
        const QByteArrayView fourcc(file.constData() + at, 4);
        const QByteArrayView data(file.constData() + at + 8, size);
        if (fourcc == "EXIF") {
            f.exif = true;
            f.gps = f.gps || exifHoldsGps(data);
            f.thumbnail = f.thumbnail || exifHoldsThumbnail(data);
        } else if (fourcc == "XMP ") {
            f.xmp = true;
            f.gps = f.gps || containsGps(data);
        }
        at += 8 + size + (size & 1);
    }
    return f;
}

// TIFF tags of metadata: camera and author tags, EXIF, GPS, XMP, IPTC,
// Photoshop and descriptions.
Found tiffFound(const QByteArray &file)
{
    Found f;
    const uchar *d = bytesOf(file);
    const qsizetype n = file.size();
    const bool little = file.startsWith("II*");
    // Classic TIFF only. BigTIFF has 43 in place of 42 after the byte order, so it lands here as
    // unreadable.
    if (n < 8 || (!little && !file.startsWith(QByteArrayView("MM\0*", 4)))) {
        f.unreadable = true;
        return f;
    }
    auto u16 = [&](qsizetype at) { return little ? qFromLittleEndian<quint16>(d + at) : qFromBigEndian<quint16>(d + at); };
    auto u32 = [&](qsizetype at) { return little ? qFromLittleEndian<quint32>(d + at) : qFromBigEndian<quint32>(d + at); };
    // Bytes per value, indexed by TIFF field type: type 3 (SHORT) takes 2. Index 0 is no valid
    // type.
    static const int typeSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    // The bytes of an entry's value, when they lie in the file.
    auto valueOf = [&](qsizetype entry) -> QByteArrayView {
        const quint16 type = u16(entry + 2);
        const qint64 count = u32(entry + 4);
        if (type == 0 || type >= std::size(typeSizes))
            return {};
        const qint64 bytes = count * typeSizes[type];
        // Values of up to four bytes sit in the entry itself, longer ones at the offset stored
        // there. Two SHORTs (4 bytes) are inline, three (6 bytes) are not.
        const qint64 at = bytes <= 4 ? entry + 8 : qint64(u32(entry + 8));
        if (at < 0 || bytes > n - at)
            return {};
        return QByteArrayView(file.constData() + at, bytes);
    };
    // Directories form a linked list that a damaged file can close into a ring. Remembering the
    // offsets ends that, and the cap lets 65 directories through and marks a file with more as
    // unreadable.
    QSet<qint64> seen;
    for (qint64 ifd = u32(4); ifd != 0; ) {
        if (seen.contains(ifd) || seen.size() > 64 || ifd < 8 || ifd + 2 > n) {
            f.unreadable = true;
            break;
        }
        seen.insert(ifd);
        const int entries = u16(ifd);
        // The extra 4 bytes are the offset of the next directory, read after the loop; 0 there
        // ends the list.
        if (ifd + 2 + qint64(entries) * 12 + 4 > n) {
            f.unreadable = true;
            break;
        }
        for (int i = 0; i < entries; ++i) {
            const qsizetype entry = ifd + 2 + i * 12;
            const quint16 tag = u16(entry);
            switch (tag) {
            case 270: // ImageDescription
                f.comment = true;
                f.gps = f.gps || containsGps(valueOf(entry));
                break;
            case 271: case 272: case 305: case 306: case 315: case 316: case 33432: case 42016:
            case 40091: case 40092: case 40093: case 40094: case 40095: case 50341:
            case 34665: // EXIF directory
                f.exif = true;
                break;
            case 34853: // GPS directory
                f.exif = true;
                f.gps = true;
                break;
            case 700: {
                f.xmp = true;
                const QByteArrayView xmp = valueOf(entry);
                // An empty result may also mean that the value lies outside the file, so it counts
                // as holding a position.
                f.gps = f.gps || xmp.isEmpty() || containsGps(xmp);
                break;
            }
            case 33723: case 34377: // IPTC, Photoshop
                f.iptc = true;
                break;
            default:
                break;
            }
        }
        ifd = u32(ifd + 2 + qint64(entries) * 12);
    }
    return f;
}

Found gifFound(const QByteArray &file)
{
    Found f;
    const uchar *d = bytesOf(file);
    const qsizetype n = file.size();
    auto fail = [&] {
        f.unreadable = true;
        return f;
    };
    // Six bytes of signature and seven of screen descriptor come first; byte 10 holds the flags.
    if (n < 13 || !(file.startsWith("GIF87a") || file.startsWith("GIF89a")))
        return fail();
    qsizetype at = 13;
    // The low three flag bits give the size of the global colour table: 7 means 2^8 = 256 colours,
    // 768 bytes.
    if (d[10] & 0x80)
        at += 3 * (qsizetype(1) << ((d[10] & 7) + 1));
    // Sub-blocks from at, gathered; moves at past their terminator.
    auto subBlocks = [&](QByteArray *into) {
        // Each sub-block is a size byte and that many bytes, and a size of 0 ends the run. True
        // means the terminator was reached, false that the file ended first.
        while (at < n) {
            const int size = d[at++];
            if (size == 0)
                return true;
            if (at + size > n)
                return false;
            if (into)
                into->append(file.constData() + at, size);
            at += size;
        }
        return false;
    };
    while (at < n) {
        const uchar block = d[at++];
        if (block == 0x3B)
            return f;
        // An image: nine bytes of descriptor, the last one its flags, then an optional colour
        // table of its own and the pixel data in sub-blocks.
        if (block == 0x2C) {
            if (at + 9 > n)
                return fail();
            const uchar flags = d[at + 8];
            at += 9;
            if (flags & 0x80)
                at += 3 * (qsizetype(1) << ((flags & 7) + 1));
            ++at; // LZW minimum code size
            // The additions above may have carried at beyond the file, so it is checked before
            // sub-blocks are read.
            if (at > n || !subBlocks(nullptr))
                return fail();
        } else if (block == 0x21) {
            if (at >= n)
                return fail();
            const uchar label = d[at++];
            QByteArray data;
            // Gathering leaves the size bytes out, so a word in a comment that is split between
            // two sub-blocks is still found.
            if (!subBlocks(&data))
                return fail();
            if (label == 0xFE) {
                f.comment = true;
                f.gps = f.gps || containsGps(data);
            } else if (label == 0xFF) {
                // An application extension opens with eleven bytes: an eight-character name and a
                // three-character code.
                const QByteArray id = data.left(11);
                if (id == "XMP DataXMP") {
                    f.xmp = true;
                    f.gps = f.gps || containsGps(data);
                } else if (id != "NETSCAPE2.0" && id != "ANIMEXTS1.0" && id != "ICCRGBG1012") {
                    // An application block not known by name counts as a comment, so it keeps the
                    // file from being used when metadata must go.
                    f.comment = true;
                    f.gps = f.gps || containsGps(data);
                }
            }
        } else {
            return fail();
        }
    }
    return fail(); // no trailer
}

// ISO-BMFF boxes (AVIF, JPEG XL containers): calls each box with its type
// and payload; false when the boxes do not read.
template <typename Visit>
bool forEachBox(QByteArrayView data, Visit visit)
{
    const uchar *d = bytesOf(data);
    const qsizetype n = data.size();
    for (qsizetype at = 0; at < n;) {
        if (at + 8 > n)
            return false;
        // The size includes the header: 24 with a header of 8 leaves 16 bytes of payload. Two
        // values are special: 1 puts a 64-bit size after the type, 0 runs the box to the end of
        // the data.
        qint64 size = qFromBigEndian<quint32>(d + at);
        qsizetype header = 8;
        if (size == 1) {
            if (at + 16 > n)
                return false;
            size = qint64(qFromBigEndian<quint64>(d + at + 8));
            header = 16;
        } else if (size == 0) {
            size = n - at;
        }
        // Also catches 64-bit sizes that turned negative in the cast. Since size is at least the
        // header, at moves forward on each turn and the loop ends.
        if (size < header || size > n - at)
            return false;
        // A visitor returns false for a payload it cannot read. That stops the walk, and through
        // nested calls it reaches the outermost one.
        if (!visit(data.sliced(at + 4, 4), data.sliced(at + header, size - header)))
            return false;
        at += size;
    }
    return true;
}

// HEIF keeps EXIF and XMP as items of the "meta" box, named in its item
// information ("iinf"): an "Exif" item, or a "mime" item (XMP). Where their
// data lies is not looked up: either may hold a position.
Found avifFound(const QByteArray &file)
{
    Found f;
    const bool read = forEachBox(file, [&](QByteArrayView type, QByteArrayView payload) {
        if (type != "meta")
            return true;
        if (payload.size() < 4)
            return false;
        return forEachBox(payload.sliced(4), [&](QByteArrayView childType, QByteArrayView child) {
            if (childType != "iinf")
                return true;
            if (child.size() < 4)
                return false;
            const qsizetype countBytes = child[0] == 0 ? 2 : 4;
            if (child.size() < 4 + countBytes)
                return false;
            return forEachBox(child.sliced(4 + countBytes), [&](QByteArrayView entryType, QByteArrayView entry) {
                if (entryType != "infe")
                    return true;
                if (entry.size() < 4)
                    return false;
                const int version = uchar(entry[0]);
                if (version < 2)
                    return true; // no item types before version 2
                const qsizetype typeAt = 4 + (version == 2 ? 2 : 4) + 2;
                if (entry.size() < typeAt + 4)
                    return false;
                const QByteArrayView itemType = entry.sliced(typeAt, 4);
                if (itemType == "Exif") {
                    f.exif = true;
                    f.gps = true;
                    f.thumbnail = true;
                } else if (itemType == "mime") {
                    f.xmp = true;
                    f.gps = true;
                }
                return true;
            });
        });
    });
    f.unreadable = !read;
    return f;
}

Found jxlFound(const QByteArray &file)
{
    Found f;
    if (file.startsWith("\xFF\x0A"))
        return f; // a bare codestream holds no metadata
    const bool read = forEachBox(file, [&](QByteArrayView type, QByteArrayView payload) {
        QByteArrayView kind = type;
        bool compressed = false;
        if (type == "brob") {
            if (payload.size() < 4)
                return false;
            kind = payload.first(4);
            compressed = true;
        }
        if (kind == "Exif") {
            f.exif = true;
            // Four bytes of offset to the TIFF header.
            if (compressed || payload.size() < 4) {
                f.gps = true;
                f.thumbnail = true;
            } else {
                const quint32 offset = qFromBigEndian<quint32>(payload.data());
                const bool outside = offset > quint32(payload.size() - 4);
                f.gps = f.gps || outside || exifHoldsGps(payload.sliced(4 + offset));
                f.thumbnail = f.thumbnail || outside || exifHoldsThumbnail(payload.sliced(4 + offset));
            }
        } else if (kind == "xml ") {
            f.xmp = true;
            f.gps = f.gps || compressed || containsGps(payload);
        } else if (kind == "jumb") {
            f.comment = true;
            f.gps = f.gps || compressed || containsGps(payload);
        }
        return true;
    });
    f.unreadable = !read;
    return f;
}

bool usableAsTheyAre(const Found &f, const MetadataRules &rules)
{
    if (f.unreadable || f.iptc)
        return false;
    if (!rules.keep)
        return !f.exif && !f.xmp && !f.comment && !f.gps;
    return !f.thumbnail && (rules.keepGps || !f.gps);
}

} // namespace

// An unreadable block counts as holding a position, so callers must read true as "may hold one".
bool exifHoldsGps(QByteArrayView exif)
{
    const ExifFacts facts = readExif(exif);
    return !facts.readable || facts.gps;
}

bool exifHoldsThumbnail(QByteArrayView exif)
{
    const ExifFacts facts = readExif(exif);
    return !facts.readable || facts.thumbnail;
}

bool commentIsIptc(QByteArrayView key)
{
    return key.compare(QByteArrayView("Raw profile type iptc"), Qt::CaseInsensitive) == 0
        || key.compare(QByteArrayView("Raw profile type 8bim"), Qt::CaseInsensitive) == 0;
}

bool commentHoldsGps(QByteArrayView key, QByteArrayView text)
{
    // Finds names and readable text. A raw profile is written in hex, where "gps" cannot show, so
    // those are decoded below.
    if (containsGps(key) || containsGps(text))
        return true;
    static const QByteArrayView raw("Raw profile type ");
    if (key.size() < raw.size() || key.first(raw.size()).compare(raw, Qt::CaseInsensitive) != 0)
        return false;
    const QByteArrayView kind = key.sliced(raw.size());
    const QByteArray data = rawProfileData(text);
    // Data that does not decode counts as holding a position, like unreadable EXIF. Here "app1" is
    // read as EXIF.
    if (kind.compare(QByteArrayView("exif"), Qt::CaseInsensitive) == 0
        || kind.compare(QByteArrayView("app1"), Qt::CaseInsensitive) == 0)
        return data.isEmpty() || exifHoldsGps(data);
    if (kind.compare(QByteArrayView("xmp"), Qt::CaseInsensitive) == 0)
        return data.isEmpty() || containsGps(data);
    return false;
}

// Returns the packet unchanged when "gps" does not occur in it, a rewritten one without the GPS
// elements and attributes otherwise, and an empty one when it does not parse. Callers remove the
// field on an empty result.
QByteArray xmpWithoutGps(const QByteArray &xmp)
{
    QByteArray packet = xmp;
    // Zero bytes at the end are padding that an XML reader would reject. They are cut from the
    // working copy only, so a packet without GPS goes back byte for byte.
    while (packet.endsWith('\0'))
        packet.chop(1);
    if (!containsGps(packet))
        return xmp;
    QXmlStreamReader in(packet);
    QByteArray out;
    QXmlStreamWriter w(&out);
    while (!in.atEnd()) {
        switch (in.readNext()) {
        case QXmlStreamReader::StartDocument:
            if (!in.documentVersion().isEmpty())
                w.writeStartDocument(in.documentVersion().toString());
            break;
        case QXmlStreamReader::StartElement: {
            if (isGpsName(in.name())) {
                // Reads on through the matching end tag, so no EndElement arrives for an element
                // that was never written and the writer's nesting stays balanced.
                in.skipCurrentElement();
                break;
            }
            w.writeStartElement(in.qualifiedName().toString());
            // Declarations and names as they were written: prefixes stay.
            for (const QXmlStreamNamespaceDeclaration &ns : in.namespaceDeclarations())
                w.writeAttribute(ns.prefix().isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + ns.prefix().toString(),
                                 ns.namespaceUri().toString());
            // XMP may write simple properties as attributes, as in exif:GPSLatitude="...", so
            // elements alone would not cover them.
            for (const QXmlStreamAttribute &a : in.attributes())
                if (!isGpsName(a.name()))
                    w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
            break;
        }
        case QXmlStreamReader::EndElement:
            w.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (in.isCDATA())
                w.writeCDATA(in.text().toString());
            else
                w.writeCharacters(in.text().toString());
            break;
        case QXmlStreamReader::Comment:
            w.writeComment(in.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            w.writeProcessingInstruction(in.processingInstructionTarget().toString(),
                                         in.processingInstructionData().toString());
            break;
        case QXmlStreamReader::EndDocument:
            break; // (writeEndDocument() would add a line break)
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
        case QXmlStreamReader::Invalid:
        default:
            // Entities and document types have no place in XMP.
            return {};
        }
    }
    if (in.hasError())
        return {};
    return out;
}

void stripMetadataFields(VImage &image, const MetadataRules &rules)
{
    QList<QByteArray> remove;
    QList<QByteArray> comments;
    gchar **fields = vips_image_get_fields(image.get_image());
    for (gchar **f = fields; *f; ++f) {
        const QByteArray name(*f);
        // The EXIF thumbnail shows the source, not the output (a strip of
        // a cut would carry the whole picture): never written. IFD1 is its
        // directory; libvips leaves the thumbnail out once its field is gone.
        if (name == VIPS_META_IPTC_NAME || name == VIPS_META_PHOTOSHOP_NAME || name == kThumbnailField
            || name.startsWith("exif-ifd1-") || name == kMetadataDroppedField)
            remove.append(name);
        else if (name.startsWith("png-comment-"))
            comments.append(name);
        else if (!rules.keep && (name.startsWith("exif-ifd") || name == VIPS_META_EXIF_NAME || name == VIPS_META_XMP_NAME || name == VIPS_META_IMAGEDESCRIPTION || name == "gif-comment"))
            remove.append(name);
        else if (rules.keep && !rules.keepGps && name.startsWith("exif-ifd3-")) // IFD 3: the GPS directory
            remove.append(name);
    }
    g_strfreev(fields);

    const bool dropGps = rules.keep && !rules.keepGps;
    for (const QByteArray &name : std::as_const(comments)) {
        const QByteArray key = commentKey(name);
        const std::optional<QByteArray> text = stringOf(image, name.constData());
        if (!rules.keep || commentIsIptc(key) || !text) {
            remove.append(name);
        } else if (dropGps && key == kXmpKey) {
            const QByteArray clean = xmpWithoutGps(*text);
            if (clean.isEmpty())
                remove.append(name);
            else if (clean != *text)
                vips_image_set_string(image.get_image(), name.constData(), clean.constData());
        } else if (dropGps && commentHoldsGps(key, *text)) {
            remove.append(name);
        }
    }
    if (dropGps) {
        if (image.get_typeof(VIPS_META_XMP_NAME) != 0) {
            const QByteArray xmp = blobOf(image, VIPS_META_XMP_NAME);
            const QByteArray clean = xmpWithoutGps(xmp);
            if (clean.isEmpty())
                remove.append(VIPS_META_XMP_NAME);
            else if (clean != xmp)
                vips_image_set_blob_copy(image.get_image(), VIPS_META_XMP_NAME, clean.constData(), size_t(clean.size()));
        }
        for (const char *name : {VIPS_META_IMAGEDESCRIPTION, "gif-comment"})
            if (const std::optional<QByteArray> text = image.get_typeof(name) != 0 ? stringOf(image, name) : std::nullopt;
                text && containsGps(*text))
                remove.append(name);
    }
    for (const QByteArray &field : std::as_const(remove))
        if (image.get_typeof(field.constData()) != 0)
            image.remove(field.constData());
    // The pixels come turned by the source's orientation: an orientation
    // field left over (a strip copies its source's fields) or one in a kept
    // EXIF block would have viewers turn them again.
    image.set(VIPS_META_ORIENTATION, 1);
}

// Returns the bytes to use, or nullopt when the file cannot serve under these rules. JPEG and PNG
// results may be shorter than the input; for the other formats the result is the file itself.
std::optional<QByteArray> sourceAsWritten(const QByteArray &file, Encoder format, const MetadataRules &rules)
{
    switch (format) {
    case Encoder::Jpeg: return jpegAsWritten(file, rules);
    case Encoder::Png: return pngAsWritten(file, rules);
    case Encoder::Bmp: return file; // no metadata but a colour profile
    case Encoder::Webp: return usableAsTheyAre(webpFound(file), rules) ? std::optional(file) : std::nullopt;
    case Encoder::Tiff: return usableAsTheyAre(tiffFound(file), rules) ? std::optional(file) : std::nullopt;
    case Encoder::Gif: return usableAsTheyAre(gifFound(file), rules) ? std::optional(file) : std::nullopt;
    case Encoder::Avif: return usableAsTheyAre(avifFound(file), rules) ? std::optional(file) : std::nullopt;
    case Encoder::Jxl: return usableAsTheyAre(jxlFound(file), rules) ? std::optional(file) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace pixvane::imaging
