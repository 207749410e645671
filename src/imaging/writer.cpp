#include "imaging/writer.h"

#include "imaging/formats.h"
#include "imaging/loader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>

#include <filesystem>

using vips::VImage;

namespace pixvane::imaging {

namespace {

// An uncompressed 24-bit BMP, rows bottom-up, resolution in pixels per metre.
Result writeBmp(VImage image, const QString &path)
{
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.bands() > 3)
        image = image.extract_band(0, VImage::option()->set("n", 3));
    else if (image.bands() < 3)
        image = image[0].bandjoin({image[0], image[0]});
    if (image.format() != VIPS_FORMAT_UCHAR)
        image = image.cast(VIPS_FORMAT_UCHAR);

    const qint64 width = image.width();
    const qint64 height = image.height();
    const qint64 stride = (width * 3 + 3) & ~qint64(3);
    const qint64 fileSize = 54 + stride * height;
    if (fileSize > 0xFFFFFFFFLL)
        return Result::failure(QStringLiteral("图片超出 BMP 格式的大小上限"));

    size_t size = 0;
    auto *pixels = static_cast<uint8_t *>(image.write_to_memory(&size));
    const std::unique_ptr<uint8_t, decltype(&g_free)> owner(pixels, &g_free);

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Result::failure(QStringLiteral("无法写入文件：%1").arg(file.errorString()));

    uchar header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    qToLittleEndian<quint32>(static_cast<quint32>(fileSize), header + 2);
    qToLittleEndian<quint32>(54, header + 10);
    qToLittleEndian<quint32>(40, header + 14);
    qToLittleEndian<qint32>(static_cast<qint32>(width), header + 18);
    qToLittleEndian<qint32>(static_cast<qint32>(height), header + 22);
    qToLittleEndian<quint16>(1, header + 26);
    qToLittleEndian<quint16>(24, header + 28);
    qToLittleEndian<quint32>(static_cast<quint32>(stride * height), header + 34);
    qToLittleEndian<qint32>(static_cast<qint32>(image.xres() * 1000.0 + 0.5), header + 38);
    qToLittleEndian<qint32>(static_cast<qint32>(image.yres() * 1000.0 + 0.5), header + 42);
    bool ok = file.write(reinterpret_cast<const char *>(header), 54) == 54;

    QByteArray row(stride, '\0');
    for (qint64 y = height - 1; ok && y >= 0; --y) {
        const uint8_t *src = pixels + y * width * 3;
        auto *dst = reinterpret_cast<uint8_t *>(row.data());
        for (qint64 x = 0; x < width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
        ok = file.write(row) == stride;
    }
    if (!ok || !file.flush())
        return Result::failure(QStringLiteral("写入文件失败：%1").arg(file.errorString()));
    return Result::success();
}

void encode(const VImage &image, const QByteArray &file, Encoder encoder, int quality)
{
    switch (encoder) {
    case Encoder::Jpeg:
        image.jpegsave(file.constData(), VImage::option()->set("Q", std::clamp(quality, 1, 100)));
        break;
    case Encoder::Webp:
        image.webpsave(file.constData(), VImage::option()->set("Q", std::clamp(quality, 0, 100)));
        break;
    case Encoder::Png:
        image.pngsave(file.constData(), VImage::option()->set("compression", 6));
        break;
    case Encoder::Gif:
        image.gifsave(file.constData());
        break;
    case Encoder::Tiff:
        image.tiffsave(file.constData(),
                       VImage::option()->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE));
        break;
    case Encoder::Bmp:
        break; // written by writeBmp
    }
}

// True when the written file opens as an image of the expected size.
Result readsBack(const QString &path, int width, int height)
{
    int w = 0;
    int h = 0;
    const QByteArray native = QFile::encodeName(path);
    try {
        VImage check = VImage::new_from_file(native.constData(),
                                             VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        w = check.width();
        h = check.height();
    } catch (const vips::VError &e) {
        return Result::failure(QStringLiteral("写入的文件无法读回：%1").arg(vipsError(e)));
    }
    if (w != width || h != height)
        return Result::failure(QStringLiteral("写入的文件尺寸不符（%1 x %2）").arg(w).arg(h));
    return Result::success();
}

} // namespace

Result saveImage(const VImage &source, const QString &path, const QString &format, int quality)
{
    ensureEngine();
    const EncoderInfo *info = encoderFor(format);
    if (!info)
        return Result::failure(QStringLiteral("不支持的输出格式：%1").arg(format));
    const int width = source.width();
    const int height = source.height();
    if (width < 1 || height < 1)
        return Result::failure(QStringLiteral("画布尺寸为零，无法保存"));
    if (width > info->maxSide || height > info->maxSide)
        return Result::failure(QStringLiteral("结果 %1 x %2 超出 %3 格式的上限（每边 %4 像素）")
                                   .arg(width).arg(height).arg(format).arg(info->maxSide));
    if (qint64(width) * height > pixelLimit())
        return Result::failure(QStringLiteral("结果 %1 x %2 超出像素上限 %3")
                                   .arg(width).arg(height).arg(pixelLimit()));

    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    if (!folder.exists())
        return Result::failure(QStringLiteral("输出文件夹不存在：%1").arg(folder.path()));

    QTemporaryFile temp(folder.filePath(QStringLiteral(".%1.XXXXXX.part").arg(target.fileName())));
    temp.setAutoRemove(false);
    if (!temp.open())
        return Result::failure(QStringLiteral("无法写入输出文件夹：%1").arg(temp.errorString()));
    const QString tempPath = temp.fileName();
    temp.close();
    auto fail = [&](const QString &why) {
        QFile::remove(tempPath);
        return Result::failure(why);
    };

    try {
        // Outputs carry pixels, resolution and colour profile, not the
        // source's camera data (EXIF, XMP and IPTC may hold a location).
        VImage image = source.copy();
        for (const char *field : {VIPS_META_EXIF_NAME, VIPS_META_XMP_NAME, VIPS_META_IPTC_NAME})
            if (image.get_typeof(field) != 0)
                image.remove(field);
        if (!info->keepsAlpha && image.has_alpha())
            image = image.flatten(VImage::option()->set("background", std::vector<double>{0.0}));
        if (info->encoder == Encoder::Bmp) {
            if (Result r = writeBmp(image, tempPath); !r)
                return fail(r.message);
        } else {
            encode(image, QFile::encodeName(tempPath), info->encoder, quality);
        }
    } catch (const vips::VError &e) {
        return fail(QStringLiteral("保存失败：%1").arg(vipsError(e)));
    }
    if (Result r = readsBack(tempPath, width, height); !r)
        return fail(r.message);

    // Our temporary file is private to us; give the result the permissions an
    // ordinary new file (or the file it replaces) would have.
    const QFile::Permissions perms = QFileInfo::exists(path)
        ? QFileInfo(path).permissions()
        : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
    QFile::setPermissions(tempPath, perms);

    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(tempPath.toStdU16String()),
                            std::filesystem::path(path.toStdU16String()), ec);
    if (ec)
        return fail(QStringLiteral("无法替换目标文件：%1").arg(QString::fromLocal8Bit(ec.message())));
    return Result::success();
}

} // namespace pixvane::imaging
