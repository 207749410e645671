#include "imaging/writer.h"

#include "imaging/apng.h"
#include "imaging/autoquality.h"
#include "imaging/bmp.h"
#include "imaging/colour.h"
#include "imaging/formats.h"
#include "imaging/loader.h"
#include "imaging/metadata.h"
#include "imaging/modernformats.h"
#include "imaging/watermarkapply.h"
#include "util/regularfile.h"
#include "util/trash.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <optional>
#include <vector>

#include <cerrno>
#include <cstring>
#include <limits>

#ifndef Q_OS_WIN
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

using vips::VImage;

namespace pixvane::imaging {

namespace {

bool cancelled(const SaveOptions &options) { return options.cancel && options.cancel->load(); }

// Fitting Huffman tables to an image takes a first pass over all of its
// coefficients, which libjpeg holds in memory at once: 2 bytes a sample
// (1.6 GB for a 16383x16383 RGB image, whose decoding streams in a few
// MB). Images larger than this get the standard tables and stream.
constexpr qint64 kOptimizedCodingBytes = qint64(128) << 20;

bool fitsOptimizedCoding(const VImage &image)
{
    return qint64(image.width()) * image.height() * image.bands() * 2 <= kOptimizedCodingBytes;
}

vips::VOption *jpegOptions(const VImage &image, int quality, const SaveOptions &options)
{
    // Huffman tables fitted to the image: the same pixels in fewer bytes.
    return VImage::option()
        ->set("Q", std::clamp(quality, 1, 100))
        ->set("optimize_coding", fitsOptimizedCoding(image))
        ->set("interlace", options.progressive);
}

vips::VOption *webpOptions(int quality)
{
    return VImage::option()->set("Q", std::clamp(quality, 0, 100));
}

// JPEG from our encoder where it applies (see ownJpegApplies); empty bytes
// when it does not. Throws vips::VError when it fails.
QByteArray ownJpeg(const VImage &image, int quality, const SaveOptions &options,
                   jpegenc::Chroma chroma = jpegenc::Chroma::Auto)
{
    if (!ownJpegApplies(image))
        return {};
    const QByteArray bytes = encodeOwnJpeg(image, quality, {options.jpegEncoder, chroma, options.progressive});
    if (bytes.isEmpty())
        throw vips::VError("jpeg encoder failed");
    return bytes;
}

bool isFramed(const VImage &image, Encoder encoder);

void encode(const VImage &image, const QByteArray &file, Encoder encoder, int quality, const SaveOptions &options)
{
    switch (encoder) {
    case Encoder::Jpeg:
        if (const QByteArray own = ownJpeg(image, quality, options); !own.isEmpty()) {
            // The temporary file exists: a save never makes it anew (one
            // removed by a signal's clean-up stays removed).
            QFile out(QFile::decodeName(file));
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::ExistingOnly) || out.write(own) != own.size()
                || !out.flush())
                throw vips::VError("jpeg write failed");
            break;
        }
        image.jpegsave(file.constData(), jpegOptions(image, quality, options));
        break;
    case Encoder::Webp:
        image.webpsave(file.constData(), webpOptions(quality));
        break;
    case Encoder::Png:
        if (isFramed(image, encoder)) {
            if (!saveApng(image, QFile::decodeName(file), 6))
                throw vips::VError("animated png write failed");
            break;
        }
        image.pngsave(file.constData(), VImage::option()->set("compression", 6)->set("palette", options.palette));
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
    case Encoder::Avif:
        saveAvif(image, file.constData(), quality);
        break;
    case Encoder::Jxl:
        saveJxl(image, file.constData(), quality);
        break;
    }
}

QByteArray takeBlob(VipsBlob *blob)
{
    size_t length = 0;
    const void *data = vips_blob_get(blob, &length);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

// The encoders maxBytes and the automatic quality work with, into memory.
QByteArray encodeToMemory(const VImage &image, Encoder encoder, int quality, const SaveOptions &options)
{
    switch (encoder) {
    case Encoder::Jpeg:
        if (QByteArray own = ownJpeg(image, quality, options); !own.isEmpty())
            return own;
        return takeBlob(image.jpegsave_buffer(jpegOptions(image, quality, options)));
    case Encoder::Webp: return takeBlob(image.webpsave_buffer(webpOptions(quality)));
    case Encoder::Avif: return saveAvifToBuffer(image, quality);
    case Encoder::Jxl: return saveJxlToBuffer(image, quality);
    default: break;
    }
    return {};
}

bool boundsSize(Encoder encoder)
{
    return encoder == Encoder::Jpeg || encoder == Encoder::Webp || encoder == Encoder::Avif;
}

// The highest quality in 1..quality whose encoding of image takes at most
// maxBytes: quality itself first, then by bisection below it, in at most
// kMaxSizeEncodes encodings. Fails with the smallest size reached when none
// fits. May throw vips::VError.
Result encodeWithin(const VImage &image, Encoder encoder, int quality, qint64 maxBytes,
                    const SaveOptions &options, QByteArray *bytes, int *chosen)
{
    quality = std::clamp(quality, 1, 100);
    int encodes = 0;
    qint64 smallest = -1;
    int smallestQuality = quality;
    auto fits = [&](int q, QByteArray *out) {
        ++encodes;
        *out = encodeToMemory(image, encoder, q, options);
        if (smallest < 0 || out->size() < smallest) {
            smallest = out->size();
            smallestQuality = q;
        }
        return out->size() <= maxBytes;
    };
    QByteArray trial;
    if (fits(quality, &trial)) {
        *bytes = trial;
        *chosen = quality;
        return Result::success();
    }
    int low = 1;
    int high = quality - 1;
    int best = -1;
    while (low <= high && encodes < kMaxSizeEncodes) {
        if (cancelled(options))
            return Result::failure(QCoreApplication::translate("imaging", "已取消"));
        const int mid = (low + high) / 2;
        if (fits(mid, &trial)) {
            best = mid;
            *bytes = trial;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    if (best < 0)
        return Result::failure(QCoreApplication::translate("imaging", "无法压缩到 %1 KiB 以内：质量 %2 时最小为 %3 KiB")
                                   .arg(maxBytes / 1024).arg(smallestQuality).arg((smallest + 1023) / 1024));
    *chosen = best;
    return Result::success();
}

MetadataRules metadataRules(const SaveOptions &options)
{
    return {options.keepMetadata, options.keepMetadata && options.keepGps};
}

// The image's metadata as the save options want it written. Outputs carry
// pixels, resolution and colour profile, not the source's camera data
// (EXIF, XMP, IPTC and text comments may hold a location), unless asked.
void applyMetadataRules(VImage &image, const SaveOptions &options)
{
    stripMetadataFields(image, metadataRules(options));
}

Result writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Only into the temporary file made for the save, never a new one.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::ExistingOnly) || f.write(bytes) != bytes.size()
        || !f.flush())
        return Result::failure(QCoreApplication::translate("imaging", "无法写入文件：%1").arg(f.errorString()));
    return Result::success();
}

// The encoder that writes what sniffContent() calls sniffed, if any.
std::optional<Encoder> encoderOfContent(const QString &sniffed)
{
    static const std::pair<const char *, Encoder> table[] = {
        {"jpeg", Encoder::Jpeg}, {"png", Encoder::Png}, {"gif", Encoder::Gif}, {"tiff", Encoder::Tiff},
        {"bmp", Encoder::Bmp}, {"webp", Encoder::Webp}, {"avif", Encoder::Avif}, {"jxl", Encoder::Jxl}};
    for (const auto &[name, encoder] : table)
        if (sniffed == QLatin1String(name))
            return encoder;
    return std::nullopt;
}

// The libvips loader of the files an encoder writes (BMP is checked by
// checkBmp instead).
const char *loaderOf(Encoder encoder)
{
    switch (encoder) {
    case Encoder::Jpeg: return "jpegload";
    case Encoder::Png: return "pngload";
    case Encoder::Gif: return "gifload";
    case Encoder::Tiff: return "tiffload";
    case Encoder::Webp: return "webpload";
    case Encoder::Avif: return "heifload";
    case Encoder::Jxl: return "jxlload";
    case Encoder::Bmp: break;
    }
    return nullptr;
}

// True when the written file opens, with the loader of the format it was
// written in, as an image of the expected size.
Result readsBack(const QString &path, Encoder encoder, int width, int height, bool allPages = false, int pageHeight = 0)
{
    int w = 0;
    int h = 0;
    const QByteArray native = QFile::encodeName(path);
    try {
        VImage check;
        vips::VOption *options = VImage::option()
                                     ->set("access", VIPS_ACCESS_SEQUENTIAL)
                                     ->set("filename", native.constData())
                                     ->set("out", &check);
        if (allPages && encoder == Encoder::Png) {
            // An animated PNG: its chunks checked, every frame in place.
            delete options;
            ApngLayout layout;
            if (Result r = apngLayout(path, &layout); !r)
                return Result::failure(QCoreApplication::translate("imaging", "写入的文件无法读回：%1").arg(r.message));
            w = layout.width;
            h = layout.height * layout.frames;
        } else {
            if (allPages)
                options->set("n", -1);
            VImage::call(loaderOf(encoder), options);
            w = check.width();
            h = check.height();
        }
    } catch (const vips::VError &e) {
        return Result::failure(QCoreApplication::translate("imaging", "写入的文件无法读回：%1").arg(vipsError(e)));
    }
    // An animated WebP merges frames that repeat the one before into one
    // longer frame: fewer frames of the same size, the same animation.
    const bool merged = allPages && encoder == Encoder::Webp && pageHeight > 0 && h >= pageHeight && h < height
        && h % pageHeight == 0;
    if (w != width || (h != height && !merged))
        return Result::failure(QCoreApplication::translate("imaging", "写入的文件尺寸不符（%1 x %2）").arg(w).arg(h));
    return Result::success();
}

// The background colour (sRGB, 0..255) in the bands and range of an image
// with alpha that is flattened onto it.
std::vector<double> backgroundFor(const VImage &image, std::vector<double> colour)
{
    if (colour.size() != 3)
        colour = {255, 255, 255};
    if (image.bands() < 4)
        colour = {0.2126 * colour[0] + 0.7152 * colour[1] + 0.0722 * colour[2]};
    const double scale = image.format() == VIPS_FORMAT_USHORT ? 257.0 : 1.0;
    for (double &c : colour)
        c *= scale;
    return colour;
}

// True for an image of several frames (loaded with all of them) that the
// encoder writes as such.
bool isFramed(const VImage &image, Encoder encoder)
{
    if (encoder != Encoder::Gif && encoder != Encoder::Webp && encoder != Encoder::Tiff && encoder != Encoder::Png)
        return false;
    if (image.get_typeof(VIPS_META_PAGE_HEIGHT) != G_TYPE_INT)
        return false;
    const int pageHeight = image.get_int(VIPS_META_PAGE_HEIGHT);
    return pageHeight > 0 && pageHeight < image.height();
}

// Temporary files of saves in progress, for removeTemporaryFilesAndBlock().
std::mutex g_tempMutex;
QSet<QString> g_temps;

void onEval(VipsImage *image, VipsProgress *, void *flag)
{
    if (static_cast<const std::atomic<bool> *>(flag)->load())
        vips_image_set_kill(image, TRUE);
}

// 8-bit sRGB for the formats that would otherwise store CMYK (TIFF) or
// 16 bits per sample (PNG, TIFF).
VImage toSrgbForSave(VImage image, Encoder encoder)
{
    if (encoder == Encoder::Jpeg || image.interpretation() != VIPS_INTERPRETATION_CMYK)
        return image;
    return srgbFromCmyk(image);
}

// Free space of the file system holding folder, in bytes (-1 if unknown).
qint64 freeSpace(const QString &folder)
{
#ifndef Q_OS_WIN
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) == 0)
        return qint64(st.f_bavail) * qint64(st.f_frsize);
#else
    Q_UNUSED(folder);
#endif
    return -1;
}

bool syncFile(const QString &path)
{
#ifndef Q_OS_WIN
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
#else
    Q_UNUSED(path);
    return true;
#endif
}

// Flushes the file system holding folder unless its device is in done.
void syncFileSystem(const QString &folder, QSet<quint64> *done)
{
#ifdef Q_OS_LINUX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !done->contains(quint64(st.st_dev))) {
        done->insert(quint64(st.st_dev));
        if (::syncfs(fd) != 0)
            ::fsync(fd);
    }
    ::close(fd);
#else
    Q_UNUSED(done);
    syncFile(folder);
#endif
}

const QString kTempTag = QStringLiteral(".pixvane-");

// The longest file name the file systems we write to take, in bytes.
constexpr qsizetype kMaxNameBytes = 255;

// The template of our temporary file for an output named fileName:
// ".<name>.pixvane-<pid>-XXXXXX.part", the name cut short (whole
// characters) where the whole would not fit in a file name.
QString temporaryTemplate(const QString &fileName)
{
    const QString tail = kTempTag + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX.part");
    const qsizetype room = kMaxNameBytes - 1 - QFile::encodeName(tail).size();
    QString name = fileName;
    while (!name.isEmpty() && QFile::encodeName(name).size() > room)
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1);
    return u'.' + name + tail;
}

// Space that our own failed saves gave back lately, by file system. With
// several jobs on one disk, the first to find it full removes its temporary
// file, and the next finds that space free although it failed for want of
// it: a disk counts as full when what is free, less what we just gave
// back, is next to nothing.
struct Released {
    quint64 device = 0;
    qint64 bytes = 0;
    qint64 at = 0; // ms since the epoch
};
std::mutex g_releasedMutex;
std::vector<Released> g_released;
constexpr qint64 kReleaseMemoryMs = 30 * 1000;

std::optional<quint64> deviceOf(const QString &folder)
{
#ifndef Q_OS_WIN
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0)
        return quint64(st.st_dev);
#else
    Q_UNUSED(folder);
#endif
    return std::nullopt;
}

void noteReleased(const QString &folder, qint64 bytes)
{
    const std::optional<quint64> device = deviceOf(folder);
    if (!device || bytes <= 0)
        return;
    const std::lock_guard lock(g_releasedMutex);
    g_released.push_back({*device, bytes, QDateTime::currentMSecsSinceEpoch()});
}

qint64 releasedLately(const QString &folder)
{
    const std::optional<quint64> device = deviceOf(folder);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const std::lock_guard lock(g_releasedMutex);
    std::erase_if(g_released, [now](const Released &r) { return now - r.at > kReleaseMemoryMs; });
    qint64 total = 0;
    for (const Released &r : g_released)
        if (device && r.device == *device)
            total += r.bytes;
    return total;
}

// The space a file takes on its disk.
qint64 allocatedSize(const QString &path)
{
#ifndef Q_OS_WIN
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : 0;
#else
    return QFileInfo(path).size();
#endif
}

// True when a failure's text is the system's own for a full disk (a write
// of ours said so).
bool saysDiskFull(const QString &text)
{
    if (text.isEmpty())
        return false;
    if (text.contains(QCoreApplication::translate("imaging", "磁盘空间不足")))
        return true;
#ifndef Q_OS_WIN
    return text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))) || text.contains(QString::fromLocal8Bit(std::strerror(EDQUOT)));
#else
    return false;
#endif
}

// "name (n).ext" beside path.
QString numberedPath(const QString &path, int n)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    return path.left(path.size() - name.size()) + stem + QStringLiteral(" (%1)").arg(n) + ext;
}

// Renames from to to unless to exists; false with errno EEXIST when it does.
bool renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // A file system without the atomic form: a last look, then the rename.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
        errno = EEXIST;
        return false;
    }
    return std::rename(a.constData(), b.constData()) == 0;
}

Result renameFailure()
{
    return Result::failure(QCoreApplication::translate("imaging", "无法替换目标文件：%1").arg(QString::fromLocal8Bit(std::strerror(errno))));
}

// True when the file at path may be replaced: it is still the one the
// decision saw (or no decision was recorded).
bool stillAsDecided(const QString &path, const FileStamp &replacing)
{
    return !replacing.valid() || stampOf(path) == replacing;
}

// Gives the finished temporary file its name. A file at path is replaced
// only when mayReplace and it is still the file the decision saw; otherwise
// the file takes the first free "name (n).ext" and *savedAs tells it.
Result commitFile(const QString &tempPath, const QString &path, bool mayReplace, const FileStamp &replacing,
                  QString *savedAs)
{
    if (mayReplace && stillAsDecided(path, replacing)) {
        std::error_code ec;
        std::filesystem::rename(std::filesystem::path(tempPath.toStdU16String()),
                                std::filesystem::path(path.toStdU16String()), ec);
        if (ec)
            return Result::failure(QCoreApplication::translate("imaging", "无法替换目标文件：%1").arg(QString::fromLocal8Bit(ec.message())));
        return Result::success();
    }
    if (renameNoReplace(tempPath, path))
        return Result::success();
    for (int n = 2; errno == EEXIST && n < 10000; ++n) {
        const QString free = numberedPath(path, n);
        if (renameNoReplace(tempPath, free)) {
            *savedAs = free;
            return Result::success();
        }
    }
    return renameFailure();
}

} // namespace

void PendingFolders::add(const QString &folder)
{
    const std::lock_guard lock(m_mutex);
    m_folders.insert(folder);
}

bool PendingFolders::flush(const QString &folder)
{
    // With the files' data deferred, the folder stays listed: flushing it
    // now makes its names durable, not the data of its other new files,
    // which flushAll() still owes.
    if (!m_deferData) {
        const std::lock_guard lock(m_mutex);
        m_folders.remove(folder);
    }
    return syncFile(folder);
}

bool PendingFolders::flushFiles(const QStringList &paths)
{
    if (!m_deferData)
        return true;
    return std::all_of(paths.cbegin(), paths.cend(), [](const QString &path) { return syncFile(path); });
}

void PendingFolders::flushAll()
{
    QSet<QString> folders;
    {
        const std::lock_guard lock(m_mutex);
        folders.swap(m_folders);
    }
    if (m_deferData) {
        // The files written into these folders, their names included: one
        // syncfs() per file system.
        QSet<quint64> done;
        for (const QString &folder : std::as_const(folders))
            syncFileSystem(folder, &done);
        return;
    }
    for (const QString &folder : std::as_const(folders))
        syncFile(folder);
}

bool PendingFolders::isEmpty() const
{
    const std::lock_guard lock(m_mutex);
    return m_folders.isEmpty();
}

void removeTemporaryFilesAndBlock()
{
    // Never unlocked: the program ends right after this.
    g_tempMutex.lock();
    const QSet<QString> temps = g_temps;
    for (const QString &temp : temps)
        QFile::remove(temp);
    g_temps.clear();
    // libvips' savers open their file by name: one that was about to start
    // makes the file anew. A second pass after a moment takes that too.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const QString &temp : temps)
        QFile::remove(temp);
}

bool isTemporaryFileName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..*\\.pixvane-([0-9]+-)?[A-Za-z0-9]{6}\\.part$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(fileName).hasMatch();
}

namespace {

// The process that writes a temporary file of ours, from its name; 0 when
// the name does not tell.
qint64 writerOf(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("\\.pixvane-([0-9]+)-[A-Za-z0-9]{6}\\.part$"));
    const QRegularExpressionMatch m = pattern.match(fileName);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

// When the system started, from /proc/stat; invalid when unknown.
QDateTime bootTime()
{
    QFile stat(QStringLiteral("/proc/stat"));
    if (stat.open(QIODevice::ReadOnly))
        for (const QByteArray &line : stat.readAll().split('\n'))
            if (line.startsWith("btime "))
                return QDateTime::fromSecsSinceEpoch(line.mid(6).trimmed().toLongLong());
    return {};
}

// True for a process that has ended but is not yet reaped by its parent (a
// run killed a moment ago): it writes nothing any more.
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ...": the name may hold blanks and parentheses.
    const QByteArray line = stat.read(512);
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

bool processRuns(qint64 pid)
{
#ifndef Q_OS_WIN
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM)
        && !processEnded(pid);
#else
    Q_UNUSED(pid);
    return true;
#endif
}

} // namespace

int removeStaleTemporaryFiles(const QString &folder, const QDateTime &before)
{
    int removed = 0;
    static const QDateTime booted = bootTime();
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral(".*.part")},
                                                           QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
        if (file.isSymLink() || !isTemporaryFileName(file.fileName()))
            continue;
        const qint64 pid = writerOf(file.fileName());
        bool stale = false;
        if (pid == 0)
            stale = file.lastModified() < before;
        else if (pid != QCoreApplication::applicationPid())
            // A live process of that number may be another program that
            // got the number after a restart: then the file predates it.
            stale = !processRuns(pid) || (booted.isValid() && file.lastModified() < booted);
        if (stale && QFile::remove(file.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

namespace {

// One save, step by step: the output checked against the format's limits,
// a temporary file beside it, the image prepared and encoded (its quality
// chosen when asked), the source's own bytes kept when they are smaller,
// the file read back and flushed, then given its name. A failing step
// removes the temporary file and says why; fault() tells its kind.
class Save {
public:
    Save(const VImage &source, const QString &path, const QString &format, int quality, const SaveOptions &options)
        : m_source(source), m_path(path), m_format(format), m_quality(quality), m_options(options),
          m_info(encoderFor(format)), m_folder(QFileInfo(path).absoluteDir())
    {
        m_framed = m_info && isFramed(source, m_info->encoder);
        m_report.metadataDropped = source.get_typeof(kMetadataDroppedField) != 0;
    }

    SaveFault fault() const { return m_fault; }

    // The format, the output's size and its folder allow the save.
    Result check()
    {
        if (!m_info)
            return Result::failure(QCoreApplication::translate("imaging", "不支持的输出格式：%1").arg(m_format));
        const int width = m_source.width();
        const int height = m_source.height();
        if (width < 1 || height < 1)
            return Result::failure(QCoreApplication::translate("imaging", "画布尺寸为零，无法保存"));
        // The format's limit holds for each frame of an animation, not for
        // the frames stacked.
        const int frameHeight = m_framed ? m_source.get_int(VIPS_META_PAGE_HEIGHT) : height;
        if (width > m_info->maxSide || frameHeight > m_info->maxSide)
            return Result::failure(QCoreApplication::translate("imaging", "结果 %1 x %2 超出 %3 格式的上限：每边最多 %4 像素%5")
                                       .arg(width).arg(frameHeight).arg(formatLabel(m_format)).arg(m_info->maxSide)
                                       .arg(m_info->encoder == Encoder::Jpeg ? QCoreApplication::translate("imaging", "（libjpeg 的上限）") : QString()));
        if (qint64(width) * height > pixelLimit())
            return Result::failure(QCoreApplication::translate("imaging", "结果 %1 x %2 超出像素上限 %3")
                                       .arg(width).arg(height).arg(pixelLimit()));
        if (!m_folder.exists())
            return Result::failure(QCoreApplication::translate("imaging", "输出文件夹不存在：%1").arg(m_folder.path()));
        return Result::success();
    }

    // The temporary file the image is written to, beside its final name.
    Result createTemporary()
    {
        const std::lock_guard lock(g_tempMutex);
        // The writer's process number in the name: another run leaves the
        // file alone while we are alive.
        QTemporaryFile temp(m_folder.filePath(temporaryTemplate(QFileInfo(m_path).fileName())));
        temp.setAutoRemove(false);
        if (!temp.open()) {
            m_fault = freeSpace(m_folder.path()) == 0 ? SaveFault::DiskFull : SaveFault::Write;
            return Result::failure(m_fault == SaveFault::DiskFull
                                       ? QCoreApplication::translate("imaging", "磁盘空间不足")
                                       : QCoreApplication::translate("imaging", "无法写入输出文件夹：%1").arg(temp.errorString()));
        }
        m_temp = temp.fileName();
        g_temps.insert(m_temp);
        return Result::success();
    }

    // The image as the options want it written, encoded into the temporary file.
    Result encode()
    {
        try {
            const VImage image = prepared();
            if (m_info->encoder == Encoder::Bmp) {
                if (Result r = writeBmp(image, m_temp); !r)
                    return fail(SaveFault::Write, r.message);
            } else if (choosesQuality()) {
                if (Result r = encodeChosen(image); !r)
                    return r;
            } else {
                imaging::encode(image, QFile::encodeName(m_temp), m_info->encoder, m_quality, m_options);
            }
        } catch (const vips::VError &) {
            // The library's error text is shared by every thread of the
            // process, so it may describe another file: say only what we
            // know here.
            vips_error_clear();
            return fail(SaveFault::Pipeline, QCoreApplication::translate("imaging", "生成 %1 文件失败").arg(formatLabel(m_format)));
        }
        if (cancelled(m_options))
            return fail(SaveFault::Cancelled, {});
        return Result::success();
    }

    // The source's own bytes, with its metadata as the options write it
    // (see sourceAsWritten), when the encoding came out no smaller. Bytes as
    // they were are checked by their size, being a copy of a file already
    // decoded; bytes with segments cut out are read back as well.
    Result keepSourceIfSmaller()
    {
        if (m_options.noLargerThan.isEmpty() || m_options.watermark
            || encoderOfContent(m_options.noLargerThanFormat.isEmpty() ? sniffContent(m_options.noLargerThan)
                                                                       : m_options.noLargerThanFormat)
                != m_info->encoder)
            return Result::success();
        // Read now, and only from a regular file: the bytes written must be
        // of the format judged above, whatever the path holds by now.
        const QByteArray file = readRegularFile(m_options.noLargerThan, std::numeric_limits<qint64>::max()).bytes;
        if (file.isEmpty())
            return fail(SaveFault::Write, QCoreApplication::translate("imaging", "无法读取源文件"));
        if (encoderOfContent(sniffContent(file.left(16))) != m_info->encoder)
            return Result::success();
        const std::optional<QByteArray> original = sourceAsWritten(file, m_info->encoder, metadataRules(m_options));
        if (!original || QFileInfo(m_temp).size() < original->size())
            return Result::success();
        if (Result r = writeBytes(m_temp, *original); !r)
            return fail(SaveFault::Write, r.message);
        if (QFileInfo(m_temp).size() != original->size())
            return fail(SaveFault::Write, QCoreApplication::translate("imaging", "写入的文件大小不符"));
        if (original->size() != file.size()) {
            // A source stored turned (EXIF orientation 5..8, kept) reads
            // back with its sides swapped.
            const int pageHeight = m_framed ? m_source.get_int(VIPS_META_PAGE_HEIGHT) : 0;
            const Result r = readsBack(m_temp, m_info->encoder, m_source.width(), m_source.height(), m_framed, pageHeight);
            if (!r && (m_framed || !readsBack(m_temp, m_info->encoder, m_source.height(), m_source.width())))
                return fail(SaveFault::Write, r.message);
        }
        m_report.keptSource = true;
        m_report.quality = -1;
        m_report.distance = -1;
        return Result::success();
    }

    // With skipLargerThan: an encoding larger than that is not written at
    // all; the save ends there, successfully, and the report tells it.
    void skipIfLarger()
    {
        const qint64 encoded = QFileInfo(m_temp).size();
        if (m_report.keptSource || m_options.group || m_options.skipLargerThan < 0 || encoded <= m_options.skipLargerThan)
            return;
        const qint64 held = allocatedSize(m_temp);
        if (QFile::remove(m_temp))
            noteReleased(m_folder.path(), held);
        forget();
        m_skipped = true;
        m_report.largerThanSource = true;
        m_report.bytes = encoded;
        m_fault = SaveFault::None;
        if (m_options.report)
            *m_options.report = m_report;
    }

    bool skipped() const { return m_skipped; }

    // The file decodes to the image's size (the source's own bytes were
    // checked as they were written), and is on disk before it takes the
    // place of anything (a source may be deleted next), unless the run
    // flushes new files at its end.
    Result verify()
    {
        if (!m_report.keptSource) {
            // BMP sides may pass the 16000 pixels ImageMagick's policy allows.
            const Result r = m_info->encoder == Encoder::Bmp
                ? checkBmp(m_temp, m_source.width(), m_source.height())
                : readsBack(m_temp, m_info->encoder, m_source.width(), m_source.height(), m_framed,
                            m_framed ? m_source.get_int(VIPS_META_PAGE_HEIGHT) : 0);
            if (!r)
                return fail(SaveFault::Write, r.message);
        }
        // Our temporary file is private to us; give the result the
        // permissions an ordinary new file (or the file it replaces) would have.
        const QFileInfo existing(m_path);
        m_replaces = existing.exists();
        QFile::setPermissions(m_temp, m_replaces ? existing.permissions()
                                                 : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                                     | QFile::ReadGroup | QFile::ReadOther);
        const bool deferred = !m_replaces && m_options.pendingFolders && m_options.pendingFolders->defersFileData();
        if (!deferred && !syncFile(m_temp))
            return fail(SaveFault::Write, QCoreApplication::translate("imaging", "无法把文件写入磁盘"));
        return Result::success();
    }

    // The file takes its name (or waits for the rest of its group).
    Result commit()
    {
        if (m_options.group) {
            // Named with the rest of its group; until then the temporary
            // file stays listed for removal on a signal.
            m_report.bytes = QFileInfo(m_temp).size();
            m_options.group->add({m_temp, m_path, m_options.mayReplace, m_options.replacing, {}});
        } else {
            if (Result r = commitFile(m_temp, m_path, m_options.mayReplace, m_options.replacing, &m_report.savedAs); !r)
                return fail(SaveFault::Write, r.message);
            forget();
            m_report.bytes = QFileInfo(m_report.savedAs.isEmpty() ? m_path : m_report.savedAs).size();
        }
        if (m_options.pendingFolders)
            m_options.pendingFolders->add(m_folder.path());
        else if (!m_options.group)
            syncFile(m_folder.path());
        m_fault = SaveFault::None;
        if (m_options.report)
            *m_options.report = m_report;
        return Result::success();
    }

private:
    bool choosesQuality() const
    {
        return (m_options.maxBytes > 0 && boundsSize(m_info->encoder)) || autoApplies();
    }

    bool autoApplies() const { return m_options.autoDistance > 0 && autoQualityApplies(m_info->encoder); }

    // Metadata by the rules, sRGB, flattened where the format has no
    // alpha, the watermark drawn, our XMP packet set; a cancel stops it at
    // its next tile. May throw vips::VError.
    VImage prepared() const
    {
        VImage image = m_source.copy();
        applyMetadataRules(image, m_options);
        if (m_options.cancel) {
            vips_image_set_progress(image.get_image(), TRUE);
            g_signal_connect(image.get_image(), "eval", G_CALLBACK(onEval),
                             const_cast<std::atomic<bool> *>(m_options.cancel));
        }
        image = toSrgbForSave(image, m_info->encoder);
        if (!m_info->keepsAlpha && image.has_alpha())
            image = image.flatten(VImage::option()->set("background", backgroundFor(image, m_options.background)));
        if (m_options.watermark)
            image = m_options.watermark->apply(image, m_framed);
        if (!m_options.xmp.isEmpty() && m_info->encoder == Encoder::Jpeg) {
            image = image.copy();
            vips_image_set_blob_copy(image.get_image(), VIPS_META_XMP_NAME, m_options.xmp.constData(),
                                     size_t(m_options.xmp.size()));
        }
        return image;
    }

    // Automatic quality and the size target: trial encodings of one
    // decoding kept in memory, the chosen file written. May throw vips::VError.
    Result encodeChosen(const VImage &image)
    {
        const VImage decoded = image.copy_memory();
        QByteArray bytes;
        int start = m_quality;
        if (autoApplies()) {
            const Encoder encoder = m_info->encoder;
            const SaveOptions &options = m_options;
            const AutoQuality chosen = findAutoQuality(
                decoded, encoder, options.autoDistance,
                [&](const VImage &trial, int q, bool subsampled) {
                    if (encoder != Encoder::Jpeg)
                        return encodeToMemory(trial, encoder, q, options);
                    if (QByteArray own = ownJpeg(trial, q, options, subsampled ? jpegenc::Chroma::Subsampled : jpegenc::Chroma::Full);
                        !own.isEmpty())
                        return own;
                    return takeBlob(trial.jpegsave_buffer(
                        jpegOptions(trial, q, options)
                            ->set("subsample_mode", subsampled ? VIPS_FOREIGN_SUBSAMPLE_ON : VIPS_FOREIGN_SUBSAMPLE_OFF)));
                },
                options.background, options.cancel);
            if (cancelled(options))
                return fail(SaveFault::Cancelled, {});
            m_report.autoTrials = chosen.trials;
            if (chosen.ok) {
                bytes = chosen.bytes;
                start = chosen.quality;
                m_report.quality = chosen.quality;
                m_report.distance = chosen.distance;
                m_report.autoReached = chosen.reached;
                m_report.chromaSubsampled = chosen.chromaSubsampled;
            }
        }
        if (m_options.maxBytes > 0 && boundsSize(m_info->encoder) && (bytes.isEmpty() || bytes.size() > m_options.maxBytes)) {
            const bool lowering = !bytes.isEmpty();
            if (Result r = encodeWithin(decoded, m_info->encoder, lowering ? std::max(1, start - 1) : start,
                                        m_options.maxBytes, m_options, &bytes, &m_report.quality);
                !r)
                return fail(SaveFault::Refused, r.message);
            if (lowering) {
                m_report.loweredForSize = true;
                m_report.distance = encodedDistance(decoded, bytes, m_options.background);
            }
        } else if (bytes.isEmpty()) {
            bytes = encodeToMemory(decoded, m_info->encoder, m_quality, m_options);
        }
        if (Result r = writeBytes(m_temp, bytes); !r)
            return fail(SaveFault::Write, r.message);
        return Result::success();
    }

    void forget()
    {
        const std::lock_guard lock(g_tempMutex);
        g_temps.remove(m_temp);
    }

    // Removes the temporary file and tells why the save failed. A full disk
    // is told by the system's own words for it, or by the space left while
    // our file still holds it, less what other saves of ours gave back since
    // they failed.
    Result fail(SaveFault kind, const QString &text)
    {
        if (kind == SaveFault::Pipeline || kind == SaveFault::Write) {
            const qint64 left = freeSpace(m_folder.path());
            if (saysDiskFull(text) || (left >= 0 && left - releasedLately(m_folder.path()) < 64 * 1024))
                kind = SaveFault::DiskFull;
        }
        if (cancelled(m_options))
            kind = SaveFault::Cancelled;
        const qint64 held = allocatedSize(m_temp);
        if (QFile::remove(m_temp))
            noteReleased(m_folder.path(), held);
        forget();
        m_fault = kind;
        switch (kind) {
        case SaveFault::Cancelled: return Result::failure(QCoreApplication::translate("imaging", "已取消"));
        case SaveFault::DiskFull: return Result::failure(QCoreApplication::translate("imaging", "磁盘空间不足，无法写入 %1 文件").arg(formatLabel(m_format)));
        default: return Result::failure(text);
        }
    }

    const VImage &m_source;
    const QString m_path;
    const QString m_format;
    const int m_quality;
    const SaveOptions &m_options;
    const EncoderInfo *const m_info;
    const QDir m_folder;
    bool m_framed = false;
    bool m_replaces = false;
    bool m_skipped = false;
    QString m_temp;
    SaveReport m_report;
    SaveFault m_fault = SaveFault::Refused;
};

} // namespace

Result saveImage(const VImage &source, const QString &path, const QString &format, int quality,
                 const SaveOptions &options, SaveFault *fault)
{
    ensureEngine();
    Save save(source, path, format, quality, options);
    Result r = save.check();
    if (r)
        r = save.createTemporary();
    if (r)
        r = save.encode();
    if (r)
        r = save.keepSourceIfSmaller();
    if (r)
        save.skipIfLarger();
    if (r && !save.skipped())
        r = save.verify();
    if (r && !save.skipped())
        r = save.commit();
    if (fault)
        *fault = save.fault();
    return r;
}

CommitGroup::~CommitGroup() { discard(); }

void CommitGroup::add(File file)
{
    const std::lock_guard lock(m_mutex);
    m_files.push_back(std::move(file));
}

std::vector<CommitGroup::File> CommitGroup::files() const
{
    const std::lock_guard lock(m_mutex);
    return m_files;
}

bool CommitGroup::isEmpty() const
{
    const std::lock_guard lock(m_mutex);
    return m_files.empty();
}

void CommitGroup::discard()
{
    const std::lock_guard lock(m_mutex);
    const std::lock_guard temps(g_tempMutex);
    for (const File &file : m_files)
        if (g_temps.remove(file.temp))
            QFile::remove(file.temp);
    m_files.clear();
}

Result CommitGroup::commit()
{
    const std::lock_guard lock(m_mutex);
    std::vector<TrashedFile> trashed;
    std::vector<QString> placed;
    auto undo = [&](const Result &why) {
        for (const QString &path : placed)
            QFile::remove(path);
        for (const TrashedFile &file : trashed)
            restoreFromTrash(file);
        return why;
    };
    for (File &file : m_files) {
        // A file that may be replaced, and is still the one decided on,
        // waits in the trash until the whole group is in place.
        const FileStamp there = stampOf(file.path);
        if (file.mayReplace && there.valid() && stillAsDecided(file.path, file.replacing)) {
            TrashedFile moved;
            if (Result r = removeToTrash(file.path, nullptr, there, &moved); !r)
                return undo(Result::failure(QCoreApplication::translate("imaging", "无法先把要替换的文件移入回收站：%1（%2）").arg(file.path, r.message)));
            trashed.push_back(moved);
        }
        // Nothing is replaced here: what took the name meanwhile stays.
        if (Result r = commitFile(file.temp, file.path, false, {}, &file.savedAs); !r)
            return undo(r);
        placed.push_back(file.savedAs.isEmpty() ? file.path : file.savedAs);
    }
    for (const TrashedFile &file : trashed)
        purgeFromTrash(file);
    const std::lock_guard temps(g_tempMutex);
    for (const File &file : m_files)
        g_temps.remove(file.temp);
    return Result::success();
}

bool maxBytesApplies(const QString &format)
{
    const EncoderInfo *info = encoderFor(format);
    return info && boundsSize(info->encoder);
}

} // namespace pixvane::imaging
