#include "imaging/loader.h"

#include "imaging/formats.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <webp/decode.h>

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

// WebP carries no resolution; use the usual 96 dpi of a new bitmap.
constexpr double kWebpResolution = 96.0 / 25.4;

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

Result checkPixels(qint64 width, qint64 height)
{
    if (width < 1 || height < 1)
        return Result::failure(QStringLiteral("图片尺寸无效（%1 x %2）").arg(width).arg(height));
    if (width * height > pixelLimit())
        return Result::failure(QStringLiteral("图片过大（%1 x %2 像素，上限 %3 像素）")
                                   .arg(width).arg(height).arg(pixelLimit()));
    return Result::success();
}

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

// Opens the header of a non-WebP source with the loader libvips picks for its
// content, after checking that loader is one we trust.
Result openHeader(const QString &path, const QString &sniffed, VImage *out, vips::VOption *options)
{
    const QByteArray native = nativePath(path);
    const char *loader = vips_foreign_find_load(native.constData());
    if (!loader) {
        vips_error_clear();
        delete options;
        return Result::failure(QStringLiteral("不是可识别的图片文件"));
    }
    if (!isAllowedLoader(QByteArray(loader), sniffed)) {
        delete options;
        return Result::failure(QStringLiteral("不支持的图片格式"));
    }
    // A truncated or damaged file fails the read instead of coming out grey.
    options->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
    try {
        *out = VImage::new_from_file(native.constData(), options);
    } catch (const vips::VError &e) {
        return Result::failure(QStringLiteral("无法读取图片：%1").arg(vipsError(e)));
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
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
    });
}

qint64 pixelLimit() { return g_pixelLimit.load(); }

void setPixelLimit(qint64 pixels) { g_pixelLimit.store(pixels > 0 ? pixels : kDefaultPixelLimit); }

Result decodewebp(const QByteArray &data, VImage *out)
{
    ensureEngine();
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
    const auto size = static_cast<size_t>(data.size());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK)
        return Result::failure(QStringLiteral("无法解码的 WebP 文件"));
    if (features.has_animation)
        return Result::failure(QStringLiteral("无法解码的 WebP 文件（不支持动画 WebP）"));
    if (Result r = checkPixels(features.width, features.height); !r)
        return r;

    int width = 0;
    int height = 0;
    uint8_t *bgra = WebPDecodeBGRA(bytes, size, &width, &height);
    if (!bgra)
        return Result::failure(QStringLiteral("无法解码的 WebP 文件"));

    // Repack BGRA into RGB(A) in a buffer libvips takes over.
    const int bands = features.has_alpha ? 4 : 3;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto *rgb = static_cast<uint8_t *>(g_try_malloc(pixels * bands));
    if (!rgb) {
        WebPFree(bgra);
        return Result::failure(QStringLiteral("内存不足，无法解码 WebP 文件"));
    }
    const uint8_t *src = bgra;
    uint8_t *dst = rgb;
    for (size_t i = 0; i < pixels; ++i, src += 4, dst += bands) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        if (bands == 4)
            dst[3] = src[3];
    }
    WebPFree(bgra);

    try {
        VImage image = VImage::new_from_memory_steal(rgb, pixels * bands, width, height, bands,
                                                     VIPS_FORMAT_UCHAR);
        const double res = kWebpResolution;
        *out = image.copy(VImage::option()
                              ->set("interpretation", VIPS_INTERPRETATION_sRGB)
                              ->set("xres", res)
                              ->set("yres", res));
    } catch (const vips::VError &e) {
        return Result::failure(QStringLiteral("无法解码的 WebP 文件：%1").arg(vipsError(e)));
    }
    return Result::success();
}

Result imageInfo(const QString &path, ImageInfo *info)
{
    ensureEngine();
    if (!QFileInfo(path).isFile())
        return Result::failure(QStringLiteral("文件不存在"));
    const QString sniffed = sniffformat(path);
    if (sniffed == u"webp") {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return Result::failure(QStringLiteral("无法读取文件：%1").arg(f.errorString()));
        // Every WebP header variant fits in the first 30 bytes.
        const QByteArray head = f.read(64);
        int w = 0;
        int h = 0;
        if (!WebPGetInfo(reinterpret_cast<const uint8_t *>(head.constData()),
                         static_cast<size_t>(head.size()), &w, &h))
            return Result::failure(QStringLiteral("无法解码的 WebP 文件"));
        *info = {w, h, kWebpResolution, kWebpResolution};
        return Result::success();
    }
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
    } catch (const vips::VError &e) {
        return Result::failure(QStringLiteral("无法读取图片：%1").arg(vipsError(e)));
    }
    *out = image;
    return Result::success();
}

} // namespace pixvane::imaging
