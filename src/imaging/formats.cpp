#include "imaging/formats.h"

#include <QFile>

#include <cstdint>

namespace pixvane::imaging {

QString sniffformat(const QByteArray &head)
{
    if (head.size() < 2)
        return {};
    const auto b0 = static_cast<uint8_t>(head[0]);
    const auto b1 = static_cast<uint8_t>(head[1]);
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
    return sniffformat(f.read(2));
}

QString formatLabel(const QString &format)
{
    if (format == u"jpg" || format == u"jpeg")
        return QStringLiteral("JPEG");
    if (format == u"png" || format == u"gif" || format == u"bmp" || format == u"tiff")
        return format.toUpper();
    if (format == u"webp")
        return QStringLiteral("WebP");
    return QStringLiteral("图片");
}

const QStringList &outputFormats()
{
    static const QStringList formats = {
        QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("jpeg"), QStringLiteral("bmp"),
        QStringLiteral("gif"), QStringLiteral("tiff"), QStringLiteral("webp")};
    return formats;
}

bool isImageExtension(const QString &ext)
{
    static const QStringList image = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
        QStringLiteral("bmp"), QStringLiteral("tiff"), QStringLiteral("webp")};
    return image.contains(ext);
}

QString mimesubtype(const QString &ext)
{
    if (ext == u"png" || ext == u"bmp" || ext == u"gif" || ext == u"tiff" || ext == u"webp")
        return ext;
    return QStringLiteral("jpeg");
}

QString outputname(const QString &path, const QString &ext)
{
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
    static const EncoderInfo jpeg{Encoder::Jpeg, false, 65500}; // libjpeg's JPEG_MAX_DIMENSION
    static const EncoderInfo png{Encoder::Png, true, 0x7fffffff};
    static const EncoderInfo gif{Encoder::Gif, true, 65535};
    static const EncoderInfo tiff{Encoder::Tiff, true, 0x7fffffff};
    static const EncoderInfo bmp{Encoder::Bmp, false, 0x7fffffff};
    static const EncoderInfo webp{Encoder::Webp, true, 16383};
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
    return nullptr;
}

} // namespace pixvane::imaging
