#include "imaging/bmp.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

using vips::VImage;

namespace pixvane::imaging {

namespace {

constexpr qint64 kHeaderSize = 54;

Result writeFailure(const QString &reason)
{
    return Result::failure(QCoreApplication::translate("imaging", "写入文件失败：%1").arg(reason));
}

#ifndef Q_OS_WIN

// An exhausted quota (EDQUOT) gets the same message as a full disk; other codes carry the system's
// own text.
Result errnoFailure(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return Result::failure(QCoreApplication::translate("imaging", "磁盘空间不足"));
    return writeFailure(qt_error_string(error));
}

// The output file, written at given offsets.
class OutputFile {
public:
    // Covers the early returns. A close error is lost here, so the success path has to go through
    // close().
    ~OutputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    Result open(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return m_fd >= 0 ? Result::success() : errnoFailure(errno);
    }

    // Takes the disk space of the whole file now, so that a full disk shows
    // before any pixel is computed.
    Result reserve(qint64 size)
    {
        const int rc = ::posix_fallocate(m_fd, 0, size);
        // posix_fallocate returns its error code instead of setting errno. These four end the
        // save; after any other code ftruncate sets the length without reserving space.
        if (rc == ENOSPC || rc == EDQUOT || rc == EFBIG || rc == EIO)
            return errnoFailure(rc);
        if (rc != 0 && ::ftruncate(m_fd, size) != 0) {
            // Neither works on this file (a device, say): the writes tell.
        }
        return Result::success();
    }

    bool writeAt(qint64 offset, const uint8_t *data, qint64 size)
    {
        // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped.
        while (size > 0) {
            const ssize_t n = ::pwrite(m_fd, data, size_t(size), off_t(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A return of 0 sets no errno; it counts as EIO, which also keeps the loop from
                // spinning.
                m_error = n < 0 ? errno : EIO;
                return false;
            }
            data += n;
            offset += n;
            size -= n;
        }
        return true;
    }

    Result close()
    {
        const int rc = ::close(m_fd);
        // Cleared even when close fails, so that the destructor does not close a descriptor number
        // that may be in use again.
        m_fd = -1;
        return rc == 0 ? Result::success() : errnoFailure(errno);
    }

    Result failure() const { return errnoFailure(m_error); }

private:
    int m_fd = -1;
    int m_error = 0;
};

#else

class OutputFile {
public:
    Result open(const QString &path)
    {
        m_file.setFileName(path);
        return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate) ? Result::success() : failure();
    }
    Result reserve(qint64 size) { return m_file.resize(size) ? Result::success() : failure(); }
    bool writeAt(qint64 offset, const uint8_t *data, qint64 size)
    {
        return m_file.seek(offset) && m_file.write(reinterpret_cast<const char *>(data), size) == size;
    }
    Result close()
    {
        // QFile::close returns nothing, so buffered bytes are flushed first to learn whether they
        // were written.
        const bool ok = m_file.flush();
        m_file.close();
        return ok ? Result::success() : failure();
    }
    Result failure() const { return writeFailure(m_file.errorString()); }

private:
    QFile m_file;
};

#endif

struct RowSink {
    OutputFile *file = nullptr;
    qint64 width = 0;
    qint64 height = 0;
    qint64 stride = 0;
    std::vector<uint8_t> rows; // padding bytes stay zero
    // Tells a failed write from a failure to compute pixels, since vips_sink_disc returns an error
    // for both.
    bool writeFailed = false;
};

// Called by vips_sink_disc with each band of rows, top to bottom: the band
// goes to the file bottom-up, BGR, in one write.
int writeRows(VipsRegion *region, VipsRect *area, void *user)
{
    auto *sink = static_cast<RowSink *>(user);
    const qint64 count = area->height;
    const size_t bytes = size_t(count * sink->stride);
    // The buffer only grows, and resize zeroes the new bytes. Rows start at multiples of one
    // stride, so padding falls in the same places for each band and is never overwritten.
    if (sink->rows.size() < bytes)
        sink->rows.resize(bytes);
    for (qint64 i = 0; i < count; ++i) {
        const auto *src = reinterpret_cast<const uint8_t *>(VIPS_REGION_ADDR(region, area->left, area->top + i));
        uint8_t *dst = sink->rows.data() + (count - 1 - i) * sink->stride;
        for (qint64 x = 0; x < sink->width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    // The last row of the band lies first in the file.
    const qint64 offset = kHeaderSize + (sink->height - area->top - count) * sink->stride;
    // With height 10, a band of 4 rows from top 0 goes to 54 + 6 * stride, and the next 4 rows to
    // 54 + 2 * stride.
    if (!sink->file->writeAt(offset, sink->rows.data(), qint64(bytes))) {
        sink->writeFailed = true;
        return -1;
    }
    return 0;
}

// Rows are padded to a multiple of 4 bytes: width 5 gives 15, stored as 16; width 4 stays at 12.
qint64 strideOf(qint64 width) { return (width * 3 + 3) & ~qint64(3); }

} // namespace

Result writeBmp(VImage image, const QString &path)
{
    // Converted before bands are dropped, because the conversion may need them all (the K of
    // CMYK).
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    // Alpha is cut off, not blended: transparent pixels show their stored colour. With one or two
    // bands the first is repeated as grey.
    if (image.bands() > 3)
        image = image.extract_band(0, VImage::option()->set("n", 3));
    else if (image.bands() < 3)
        image = VImage::bandjoin({image[0], image[0], image[0]});
    if (image.format() != VIPS_FORMAT_UCHAR)
        image = image.cast(VIPS_FORMAT_UCHAR);

    const qint64 width = image.width();
    const qint64 height = image.height();
    const qint64 stride = strideOf(width);
    const qint64 fileSize = kHeaderSize + stride * height;
    // The header holds sizes in 32 bits. Checked before opening, so an image too large does not
    // truncate an existing file.
    if (fileSize > 0xFFFFFFFFLL)
        return Result::failure(QCoreApplication::translate("imaging", "图片超出 BMP 格式的大小上限"));

    uchar header[kHeaderSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    qToLittleEndian<quint32>(static_cast<quint32>(fileSize), header + 2);
    qToLittleEndian<quint32>(kHeaderSize, header + 10);
    qToLittleEndian<quint32>(40, header + 14);
    qToLittleEndian<qint32>(static_cast<qint32>(width), header + 18);
    // A positive height declares the rows bottom-up, the order writeRows produces.
    qToLittleEndian<qint32>(static_cast<qint32>(height), header + 22);
    qToLittleEndian<quint16>(1, header + 26);
    qToLittleEndian<quint16>(24, header + 28);
    qToLittleEndian<quint32>(static_cast<quint32>(stride * height), header + 34);
    // libvips keeps resolution in pixels per millimetre: 2.835 becomes 2835 per metre.
    qToLittleEndian<qint32>(static_cast<qint32>(image.xres() * 1000.0 + 0.5), header + 38);
    qToLittleEndian<qint32>(static_cast<qint32>(image.yres() * 1000.0 + 0.5), header + 42);

    OutputFile file;
    if (Result r = file.open(path); !r)
        return r;
    if (Result r = file.reserve(fileSize); !r)
        return r;
    if (!file.writeAt(0, header, kHeaderSize))
        return file.failure();

    RowSink sink;
    sink.file = &file;
    sink.width = width;
    sink.height = height;
    sink.stride = stride;
    if (vips_sink_disc(image.get_image(), writeRows, &sink) != 0) {
        if (!sink.writeFailed)
            throw vips::VError();
        // The write error is reported through the Result, so libvips' own message must not linger
        // for a later VError.
        vips_error_clear();
        return file.failure();
    }
    return file.close();
}

Result checkBmp(const QString &path, int width, int height)
{
    auto unreadable = [](const QString &why) {
        return Result::failure(QCoreApplication::translate("imaging", "写入的文件无法读回：%1").arg(why));
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return unreadable(f.errorString());
    const QByteArray header = f.read(kHeaderSize);
    if (header.size() < kHeaderSize)
        return unreadable(QCoreApplication::translate("imaging", "BMP 文件头不完整"));
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    const qint64 w = qFromLittleEndian<qint32>(h + 18);
    // Read as signed: a top-down BMP has a negative height and is refused by ht < 1 below.
    const qint64 ht = qFromLittleEndian<qint32>(h + 22);
    if (h[0] != 'B' || h[1] != 'M' || qFromLittleEndian<quint32>(h + 10) != kHeaderSize
        || qFromLittleEndian<quint32>(h + 14) != 40 || qFromLittleEndian<quint16>(h + 26) != 1
        || qFromLittleEndian<quint16>(h + 28) != 24 || qFromLittleEndian<quint32>(h + 30) != 0 || w < 1 || ht < 1)
        return unreadable(QCoreApplication::translate("imaging", "不是 24 位未压缩的 BMP 文件"));
    if (w != width || ht != height)
        return Result::failure(QCoreApplication::translate("imaging", "写入的文件尺寸不符（%1 x %2）").arg(w).arg(ht));
    const qint64 pixelBytes = strideOf(w) * ht;
    // Both stored sizes and the real length must match exactly; extra bytes at the end fail too.
    if (qFromLittleEndian<quint32>(h + 34) != pixelBytes || qFromLittleEndian<quint32>(h + 2) != kHeaderSize + pixelBytes
        || f.size() != kHeaderSize + pixelBytes)
        return unreadable(QCoreApplication::translate("imaging", "BMP 文件大小不符"));
    return Result::success();
}

std::optional<PlainBmp> plainBmp(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = f.read(kHeaderSize);
    if (head.size() < kHeaderSize)
        return std::nullopt;
    const auto *h = reinterpret_cast<const uchar *>(head.constData());
    const quint32 infoSize = qFromLittleEndian<quint32>(h + 14);
    // The information headers of Windows 3 to 5 share their first fields;
    // a plain 24-bit file needs nothing of the later ones.
    if (h[0] != 'B' || h[1] != 'M' || (infoSize != 40 && infoSize != 108 && infoSize != 124)
        || qFromLittleEndian<quint16>(h + 26) != 1 || qFromLittleEndian<quint16>(h + 28) != 24
        || qFromLittleEndian<quint32>(h + 30) != 0)
        return std::nullopt;
    PlainBmp bmp;
    bmp.width = qFromLittleEndian<qint32>(h + 18);
    const qint64 height = qFromLittleEndian<qint32>(h + 22);
    bmp.topDown = height < 0;
    bmp.height = height < 0 ? -height : height;
    bmp.dataOffset = qFromLittleEndian<quint32>(h + 10);
    bmp.stride = strideOf(bmp.width);
    bmp.xres = qFromLittleEndian<qint32>(h + 38) / 1000.0;
    bmp.yres = qFromLittleEndian<qint32>(h + 42) / 1000.0;
    if (bmp.width < 1 || bmp.height < 1 || bmp.stride > std::numeric_limits<int>::max()
        || bmp.dataOffset < 14 + qint64(infoSize) || f.size() < bmp.dataOffset + bmp.stride * bmp.height)
        return std::nullopt;
    return bmp;
}

VImage loadPlainBmp(const QString &path, const PlainBmp &bmp)
{
    // The file's bytes as rows of one band, mapped, not read: then the three
    // samples of each pixel, every third byte from each of three starts, in
    // RGB order; bottom-up rows turned upright.
    const VImage bytes = VImage::rawload(QFile::encodeName(path).constData(), int(bmp.stride), int(bmp.height), 1,
                                         VImage::option()->set("offset", guint64(bmp.dataOffset)));
    const int span = int(bmp.width * 3);
    auto samples = [&](int first) {
        const VImage from = bytes.extract_area(first, 0, span - first, int(bmp.height));
        return first == 0 ? from : from.embed(0, 0, span, int(bmp.height));
    };
    VImage image = VImage::bandjoin({samples(2), samples(1), samples(0)}).subsample(3, 1);
    if (!bmp.topDown)
        image = image.flip(VIPS_DIRECTION_VERTICAL);
    // Pixels per metre as libvips' pixels per millimetre; none stated: 72 dpi.
    const double xres = bmp.xres > 0 ? bmp.xres : 72 / 25.4;
    const double yres = bmp.yres > 0 ? bmp.yres : 72 / 25.4;
    return image.copy(VImage::option()
                          ->set("interpretation", VIPS_INTERPRETATION_sRGB)
                          ->set("xres", xres)
                          ->set("yres", yres));
}

} // namespace pixvane::imaging
