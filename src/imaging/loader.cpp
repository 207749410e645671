#include "imaging/loader.h"

#include "imaging/formats.h"
#include "imaging/webp.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <malloc.h>
#include <sys/resource.h>
#endif

#include <atomic>
#include <cstring>
#include <mutex>

using vips::VImage;

namespace pixvane::imaging {

namespace {

std::atomic<qint64> g_pixelLimit{kDefaultPixelLimit};

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

int orientationOf(const VImage &image)
{
    if (image.get_typeof(VIPS_META_ORIENTATION) == 0)
        return 1;
    try {
        return image.get_int(VIPS_META_ORIENTATION);
    } catch (const vips::VError &) {
        vips_error_clear();
        return 1;
    }
}

// Loaders we hand untrusted files to. ImageMagick is used for BMP only.
bool isAllowedLoader(const QByteArray &loader, const QString &sniffed)
{
    static const char *const trusted[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng",
                                          "VipsForeignLoadGif", "VipsForeignLoadNsgif",
                                          "VipsForeignLoadTiff"};
    for (const char *prefix : trusted)
        if (loader.startsWith(prefix))
            return true;
    return sniffed == u"bmp" && loader.startsWith("VipsForeignLoadMagick");
}

Result readFile(const QString &path, QByteArray *data)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Result::failure(QStringLiteral("无法读取文件：%1").arg(f.errorString()));
    *data = f.readAll();
    return Result::success();
}

QString damaged(const QString &sniffed)
{
    return QStringLiteral("%1 文件已损坏或不完整").arg(formatLabel(sniffed));
}

// The formats whose loaders we hand files to (BMP through ImageMagick).
bool isKnownSourceFormat(const QString &sniffed)
{
    return sniffed == u"jpeg" || sniffed == u"png" || sniffed == u"gif" || sniffed == u"tiff"
        || sniffed == u"bmp";
}

// A PNG ends with its IEND chunk; a file cut anywhere does not. (Some
// writers append bytes after it, so the tail is searched, not just its end.)
bool pngEndsWell(const QString &path)
{
    static const QByteArray iend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 12)
        return false;
    const qint64 tail = std::min<qint64>(f.size(), 64 * 1024);
    return f.seek(f.size() - tail) && f.read(tail).contains(iend);
}

// Opens the header of a non-WebP source with the loader libvips picks for its
// content, after checking that loader is one we trust.
Result openHeader(const QString &path, const QString &sniffed, VImage *out, vips::VOption *options)
{
    const QByteArray native = nativePath(path);
    const char *loader = vips_foreign_find_load(native.constData());
    if (!loader) {
        vips_error_clear();
        delete options;
        return Result::failure(isKnownSourceFormat(sniffed) ? damaged(sniffed) : QStringLiteral("不是可识别的图片文件"));
    }
    if (!isAllowedLoader(QByteArray(loader), sniffed)) {
        delete options;
        return Result::failure(isKnownSourceFormat(sniffed) ? damaged(sniffed) : QStringLiteral("不支持的图片格式"));
    }
    // A damaged file fails the read instead of coming out partly grey. An
    // end-of-image marker inside JPEG data is only a warning to libjpeg.
    options->set("fail_on", sniffed == u"jpeg" ? VIPS_FAIL_ON_WARNING : VIPS_FAIL_ON_ERROR);
    try {
        *out = VImage::new_from_file(native.constData(), options);
    } catch (const vips::VError &) {
        // The library's error text is shared by every thread: it may name
        // another file's fault. Say what we know of this one.
        vips_error_clear();
        return Result::failure(damaged(sniffed));
    }
    return Result::success();
}

} // namespace

QString vipsError(const vips::VError &e)
{
    QString text = QString::fromUtf8(e.what()).trimmed();
    vips_error_clear();
    return text.replace(u'\n', u' ');
}

void ensureEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QByteArray argv0 = QCoreApplication::instance()
                                     ? QCoreApplication::applicationFilePath().toLocal8Bit()
                                     : QByteArray("pixvane");
        if (VIPS_INIT(argv0.constData()) != 0)
            qFatal("libvips failed to start: %s", vips_error_buffer());
        // One worker per pipeline: batches run entries side by side instead.
        // (With several workers, libvips 8.14 sometimes lets a truncated
        // JPEG through as grey instead of failing the read.)
        vips_concurrency_set(1);
#ifdef Q_OS_LINUX
        // A merge keeps every source open while it streams them: allow as
        // many files as the system lets us. Fewer malloc arenas keep the
        // memory of parallel entries from fragmenting.
        rlimit files{};
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
        }
        mallopt(M_ARENA_MAX, 2);
#endif
        // Warnings go to a log shared by every thread and name no file;
        // failures are reported per entry instead.
        if (qEnvironmentVariableIsEmpty("PIXVANE_VIPS_WARNINGS"))
            g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
    });
}

qint64 pixelLimit() { return g_pixelLimit.load(); }

void setPixelLimit(qint64 pixels) { g_pixelLimit.store(pixels > 0 ? pixels : kDefaultPixelLimit); }

Result checkPixels(qint64 width, qint64 height)
{
    if (width < 1 || height < 1)
        return Result::failure(QStringLiteral("图片尺寸无效（%1 x %2）").arg(width).arg(height));
    if (width * height > pixelLimit())
        return Result::failure(QStringLiteral("图片过大（%1 x %2 像素，上限 %3 像素）")
                                   .arg(width).arg(height).arg(pixelLimit()));
    return Result::success();
}

Result imageInfo(const QString &path, ImageInfo *info)
{
    ensureEngine();
    if (!QFileInfo(path).isFile())
        return Result::failure(QStringLiteral("文件不存在"));
    const QString sniffed = sniffformat(path);
    if (sniffed == u"webp")
        return webpInfo(path, info);
    VImage header;
    if (Result r = openHeader(path, sniffed, &header, VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)); !r)
        return r;
    const bool swap = orientationOf(header) >= 5;
    info->width = swap ? header.height() : header.width();
    info->height = swap ? header.width() : header.height();
    info->xres = swap ? header.yres() : header.xres();
    info->yres = swap ? header.xres() : header.yres();
    return Result::success();
}

Result loadImage(const QString &path, VImage *out, const LoadOptions &options)
{
    ensureEngine();
    if (!QFileInfo(path).isFile())
        return Result::failure(QStringLiteral("文件不存在"));
    if (QFileInfo(path).size() == 0)
        return Result::failure(QStringLiteral("文件为空"));
    const QString sniffed = sniffformat(path);
    if (sniffed == u"webp") {
        QByteArray data;
        if (Result r = readFile(path, &data); !r)
            return r;
        return decodewebp(data, out);
    }

    if (sniffed == u"png" && !pngEndsWell(path))
        return Result::failure(damaged(sniffed));

    // The header first: it tells the size (for the pixel limit) and whether
    // the image must be rotated, which needs random access to its pixels.
    VImage header;
    if (Result r = openHeader(path, sniffed, &header, VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)); !r)
        return r;
    if (Result r = checkPixels(header.width(), header.height()); !r)
        return r;
    const int orientation = orientationOf(header);
    const bool isJpeg = sniffed == u"jpeg";
    const int shrink = isJpeg && (options.jpegShrink == 2 || options.jpegShrink == 4 || options.jpegShrink == 8)
                           ? options.jpegShrink
                           : 1;

    const bool random = options.randomAccess || orientation > 1;
    VImage image = header;
    if (shrink > 1 || random) {
        vips::VOption *opts = VImage::option()->set("access", random ? VIPS_ACCESS_RANDOM
                                                                     : VIPS_ACCESS_SEQUENTIAL);
        if (shrink > 1)
            opts->set("shrink", shrink);
        if (Result r = openHeader(path, sniffed, &image, opts); !r)
            return r;
    }
    try {
        if (orientation > 1)
            image = image.autorot();
    } catch (const vips::VError &) {
        vips_error_clear();
        return Result::failure(damaged(sniffed));
    }
    *out = image;
    return Result::success();
}

Result checkDecodes(const QString &path)
{
    VImage image;
    if (Result r = loadImage(path, &image); !r)
        return r;
    try {
        // Every pixel, once, top to bottom.
        (void)image.avg();
    } catch (const vips::VError &) {
        vips_error_clear();
        return Result::failure(damaged(sniffformat(path)));
    }
    return Result::success();
}

Result explainSaveFailure(const QString &source, const Result &failed, SaveFault fault)
{
    if (fault != SaveFault::Pipeline)
        return failed;
    // Sources are decoded while the output is written: decode this one on
    // its own to tell its damage from a failure of the encoder.
    if (Result decoded = checkDecodes(source); !decoded)
        return decoded;
    return failed;
}

} // namespace pixvane::imaging
