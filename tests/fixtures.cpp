#include "fixtures.h"

#include "batch/runner.h"
#include "imaging/loader.h"

#include <QDir>
#include <QtEndian>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using vips::VImage;

namespace fixtures {

void write(const QString &path, const ImageOptions &options)
{
    pixvane::imaging::ensureEngine();
    // A black image gives the size, and new_from_image fills it with one band per number in
    // colour: three numbers make RGB.
    VImage image = VImage::black(options.width, options.height).new_from_image(options.colour).cast(VIPS_FORMAT_UCHAR);
    image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (options.alphaLeftHalf) {
        // Band 0 of xyz holds each pixel's x. At width 64, columns 0 to 31 get alpha 0 and columns
        // 32 to 63 get 255.
        VImage alpha = (VImage::xyz(options.width, options.height)[0] >= options.width / 2)
                           .ifthenelse(255, 0)
                           .cast(VIPS_FORMAT_UCHAR);
        image = image.bandjoin(alpha);
    }
    // libvips counts pixels per millimetre: 72 dpi becomes about 2.83.
    const double res = options.dpi / 25.4;
    image = image.copy(VImage::option()->set("xres", res)->set("yres", res));
    if (options.orientation > 0) {
        // Metadata may be set only on an image that nothing else shares, hence the copy first.
        image = image.copy();
        image.set(VIPS_META_ORIENTATION, options.orientation);
    }
    const QByteArray file = QFile::encodeName(path);
    const QString ext = QFileInfo(path).suffix().toLower();
    // PNG and lossless WebP give the exact colours back, JPEG only close ones, so tests on JPEG
    // pixels need a tolerance. The spelling "tif" is not accepted, only "tiff".
    if (ext == u"jpg" || ext == u"jpeg")
        image.jpegsave(file.constData(), VImage::option()->set("Q", 95));
    else if (ext == u"png")
        image.pngsave(file.constData());
    else if (ext == u"gif")
        image.gifsave(file.constData());
    else if (ext == u"tiff")
        image.tiffsave(file.constData());
    else if (ext == u"webp")
        image.webpsave(file.constData(), VImage::option()->set("lossless", true));
    else if (ext == u"bmp")
        image.magicksave(file.constData(), VImage::option()->set("format", "bmp3"));
    else
        qFatal("fixtures::write: unknown extension %s", qPrintable(ext));
}

void writeGradient(const QString &path, int width, int height)
{
    pixvane::imaging::ensureEngine();
    // Band 1 of xyz is the row number. The modulo comes before the cast, which would clip at 255
    // instead of wrapping: row 300 gets 44.
    VImage rows = (VImage::xyz(width, height)[1] % 256).cast(VIPS_FORMAT_UCHAR);
    VImage image = rows.bandjoin(rows).bandjoin(rows).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == u"jpg" || ext == u"jpeg")
        image.jpegsave(QFile::encodeName(path).constData(), VImage::option()->set("Q", 95));
    else
        image.pngsave(QFile::encodeName(path).constData());
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened looks the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray contentsOrMissing(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArrayLiteral("<missing>");
}

VImage load(const QString &path)
{
    pixvane::imaging::ensureEngine();
    return VImage::new_from_file(QFile::encodeName(path).constData());
}

std::vector<double> pixel(const QString &path, int x, int y)
{
    // One number per band, so an image with alpha gives four. The file is opened anew on each call
    // and shows what is on disk now.
    return load(path).getpoint(x, y);
}

QStringList hiddenFiles(const QString &folder)
{
    // The list of our outputs that each output folder holds is no leftover.
    QStringList hidden = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QRegularExpression(QStringLiteral("^\\.")));
    hidden.removeAll(QStringLiteral(".pixvane-outputs"));
    return hidden;
}

CliRun runProgram(const QString &program, const QString &folder, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    CliRun run;
    if (!p.waitForFinished(120000))
        return run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

void put16(QByteArray &d, int v)
{
    d.append(char(v & 0xff));
    d.append(char((v >> 8) & 0xff));
}

void put32(QByteArray &d, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        d.append(char((v >> (8 * i)) & 0xff));
}

void tiffEntry(QByteArray &d, int tag, int type, quint32 count, quint32 value)
{
    put16(d, tag);
    put16(d, type);
    put32(d, count);
    put32(d, value);
}

quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QStringList runLines(const pixvane::JobOptions &options, pixvane::RunSummary *summary)
{
    // Declared before the runner and so destroyed after it, since the connected lambda writes into
    // it.
    QStringList lines;
    pixvane::BatchRunner runner;
    // Connected before run, so that the first lines are caught as well.
    QObject::connect(&runner, &pixvane::BatchRunner::line, [&](const QString &l) { lines.append(l); });
    const pixvane::RunSummary s = runner.run(options);
    if (summary)
        *summary = s;
    return lines;
}

QList<pixvane::EntryResult> runResults(const pixvane::JobOptions &options, pixvane::RunSummary *summary)
{
    QList<pixvane::EntryResult> results;
    pixvane::BatchRunner runner;
    QObject::connect(&runner, &pixvane::BatchRunner::entryFinished,
                     [&](const pixvane::EntryResult &r) { results.append(r); });
    const pixvane::RunSummary s = runner.run(options);
    if (summary)
        *summary = s;
    return results;
}

} // namespace fixtures
