/*
 * Recognises image formats from leading bytes and answers questions about format and extension
 * texts. Detection works in two layers: each path overload reads a short prefix and passes it to
 * its byte overload, and sniffContent tries sniffformat's two-byte table before looking at longer
 * signatures. The text lookups compare case-sensitively, so "JPG" is not taken for "jpg". The only
 * state kept between calls is constant tables built on first use.
 */
#include "imaging/formats.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdint>

namespace pixvane::imaging {

QString sniffformat(const QByteArray &head)
{
    if (head.size() < 2)
        return {};
    // Through uint8_t because char may be signed: 0xFF would otherwise widen to -1 and set every
    // high bit of v.
    const auto b0 = static_cast<uint8_t>(head[0]);
    const auto b1 = static_cast<uint8_t>(head[1]);
    // The first byte is the low one, so the constants below read backwards: a JPEG starts FF D8
    // and gives 0xD8FF.
    const uint16_t v = static_cast<uint16_t>(b0 | (b1 << 8));
    switch (v) {
    case 0x4D42: return QStringLiteral("bmp");
    case 0xD8FF: return QStringLiteral("jpeg");
    case 0x4947: return QStringLiteral("gif");
    case 0x050A: return QStringLiteral("pcx");
    case 0x5089: return QStringLiteral("png");
    case 0x4238: return QStringLiteral("psd");
    case 0xA659: return QStringLiteral("ras");
    case 0xDA01: return QStringLiteral("sgi");
    case 0x4949: return QStringLiteral("tiff");
    case 0x4952: return QStringLiteral("webp");
    default: return {};
    }
}

QString sniffformat(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // An empty or one-byte file yields a shorter array, which the size check in the byte overload
    // answers with an empty text.
    return sniffformat(f.read(2));
}

QString sniffContent(const QByteArray &head)
{
    if (QString format = sniffformat(head); !format.isEmpty())
        return format;
    // JPEG XL: a bare codestream, or the signature box of the container.
    static const QByteArray jxlContainer("\0\0\0\x0CJXL \r\n\x87\n", 12);
    // FF 0A gives 0x0AFF, which is not in the two-byte table, so a codestream does reach this
    // test. A head shorter than the container signature simply does not match.
    if (head.startsWith("\xFF\x0A") || head.startsWith(jxlContainer))
        return QStringLiteral("jxl");
    // ISO-BMFF: the first box is "ftyp", its major brand follows.
    if (head.size() < 12 || head.mid(4, 4) != "ftyp")
        return {};
    // Bytes 0-3 hold the box size, 4-7 "ftyp" and 8-11 the major brand, hence the minimum of 12
    // above.
    const QByteArray brand = head.mid(8, 4);
    for (const char *heif : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
        if (brand == heif)
            return QStringLiteral("heif");
    if (brand == "avif" || brand == "avis")
        return QStringLiteral("avif");
    return {};
}

QString sniffContent(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // 16 bytes cover the longest prefix examined, which is 12.
    return sniffContent(f.read(16));
}

QString formatLabel(const QString &format)
{
    if (format == u"jpg" || format == u"jpeg")
        return QStringLiteral("JPEG");
    if (format == u"png" || format == u"gif" || format == u"bmp" || format == u"tiff")
        return format.toUpper();
    if (format == u"webp")
        return QStringLiteral("WebP");
    if (format == u"heif" || format == u"avif")
        return format.toUpper();
    if (format == u"jxl")
        return QStringLiteral("JPEG XL");
    return QCoreApplication::translate("imaging", "图片");
}

const QStringList &outputFormats()
{
    static const QStringList formats = {
        QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("jpeg"), QStringLiteral("bmp"),
        QStringLiteral("gif"), QStringLiteral("tiff"), QStringLiteral("webp"), QStringLiteral("avif"),
        QStringLiteral("jxl")};
    return formats;
}

bool isImageExtension(const QString &ext)
{
    // Wider than outputFormats: "tif", "heic" and "heif" count as images here but have no encoder
    // in encoderFor.
    static const QStringList image = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
        QStringLiteral("bmp"), QStringLiteral("tiff"), QStringLiteral("webp"), QStringLiteral("tif"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("avif"), QStringLiteral("jxl")};
    return image.contains(ext);
}

bool decodesWhole(const QString &ext)
{
    return ext == u"webp" || ext == u"heic" || ext == u"heif" || ext == u"avif" || ext == u"jxl";
}

QString mimesubtype(const QString &ext)
{
    if (ext == u"png" || ext == u"bmp" || ext == u"gif" || ext == u"tiff" || ext == u"webp" || ext == u"avif"
        || ext == u"jxl")
        return ext;
    // "jpg" ends up here as well as unknown texts.
    return QStringLiteral("jpeg");
}

QString outputname(const QString &path, const QString &ext)
{
    // Without a separator both searches give -1, so the folder is empty and the name is the whole
    // path. Cutting the folder off first keeps its dots out of the search: "a.b/c" with "png"
    // becomes "a.b/c.png".
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString folder = path.left(slash + 1);
    QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    return folder + name + u'.' + ext;
}

const EncoderInfo *encoderFor(const QString &format)
{
    // Static, so the returned pointers stay valid for the whole run and callers must not free
    // them.
    static const EncoderInfo jpeg{Encoder::Jpeg, false, 65500}; // libjpeg's JPEG_MAX_DIMENSION
    static const EncoderInfo png{Encoder::Png, true, 0x7fffffff};
    static const EncoderInfo gif{Encoder::Gif, true, 65535};
    static const EncoderInfo tiff{Encoder::Tiff, true, 0x7fffffff};
    static const EncoderInfo bmp{Encoder::Bmp, false, 0x7fffffff};
    static const EncoderInfo webp{Encoder::Webp, true, 16383};
    // libheif reads no image wider or higher than 16384 (its security limit),
    // so a larger AVIF would not read back. JPEG XL sides go up to 2^30.
    static const EncoderInfo avif{Encoder::Avif, true, 16384};
    static const EncoderInfo jxl{Encoder::Jxl, true, 1 << 30};
    if (format == u"jpg" || format == u"jpeg")
        return &jpeg;
    if (format == u"png")
        return &png;
    if (format == u"gif")
        return &gif;
    if (format == u"tiff")
        return &tiff;
    if (format == u"bmp")
        return &bmp;
    if (format == u"webp")
        return &webp;
    if (format == u"avif")
        return &avif;
    if (format == u"jxl")
        return &jxl;
    return nullptr;
}

} // namespace pixvane::imaging
