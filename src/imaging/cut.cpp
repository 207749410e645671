#include "imaging/cut.h"

#include "imaging/loader.h"
#include "imaging/writer.h"
#include "util/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


using vips::VImage;

namespace pixvane::imaging {

std::vector<Strip> stripTable(int height, bool fixedHeight, int count)
{
    std::vector<Strip> strips;
    if (count < 1 || height < 0)
        return strips;
    const qint64 step = fixedHeight ? count : (qint64(height) + count - 1) / count;
    const qint64 number = fixedHeight ? (qint64(height) + count - 1) / count : count;
    strips.reserve(static_cast<size_t>(std::min<qint64>(number, height)));
    // Equal parts of a short image leave trailing strips empty (or less):
    // they are never written, so they are not listed.
    for (qint64 i = 1; i <= number; ++i) {
        const qint64 top = (i - 1) * step;
        if (top >= height)
            break;
        const qint64 h = step * i <= height ? step : height - top;
        strips.push_back({static_cast<int>(top), static_cast<int>(h)});
    }
    return strips;
}

QString piecename(const QString &outdir, const QString &source, int i, const QString &ext)
{
    return outdir + QFileInfo(source).fileName() + QStringLiteral("_cut_%1_.").arg(i) + ext;
}

QString converterName() { return QStringLiteral("webptopic") + exeSuffix(); }

Result cutimage(const QString &source, const QString &outdir, const CutOptions &options,
                QStringList *written)
{
    if (options.count < 1)
        return Result::failure(QStringLiteral("切割参数无效：%1").arg(options.count));
    // Strips are cut from one decoding of the source, held with random access
    // (in memory, or in a temporary file when large).
    VImage image;
    if (Result r = loadImage(source, &image, {.randomAccess = true}); !r)
        return r;
    const std::vector<Strip> strips = stripTable(image.height(), options.fixedHeight, options.count);

    const QString converter = options.converterDir.isEmpty()
        ? QString()
        : QDir(options.converterDir).filePath(converterName());
    const bool useConverter = options.format == u"webp" && !converter.isEmpty() && QFileInfo(converter).isFile();
    const QString pieceFormat = useConverter ? QStringLiteral("jpg") : options.format;

    QStringList pieces;
    // A cut whose own work fails half-way takes back the pieces it wrote.
    auto fail = [&pieces](int number, const QString &why) {
        for (const QString &piece : pieces)
            QFile::remove(piece);
        return Result::failure(QStringLiteral("第 %1 块：%2").arg(number).arg(why));
    };
    int number = 0;
    for (const Strip &strip : strips) {
        ++number;
        const QString piece = piecename(outdir, source, number, pieceFormat);
        if (options.mayWrite)
            if (Result r = options.mayWrite(piece); !r)
                return fail(number, r.message);
        VImage part;
        try {
            part = image.extract_area(0, strip.top, image.width(), strip.height);
        } catch (const vips::VError &) {
            vips_error_clear();
            return fail(number, QStringLiteral("切割失败"));
        }
        SaveFault fault = SaveFault::None;
        // The source is decoded when the first piece is written: its damage
        // shows up here.
        if (Result r = saveImage(part, piece, pieceFormat, options.quality, {}, &fault); !r)
            return fail(number, explainSaveFailure(source, r, fault).message);
        pieces.append(piece);
        if (useConverter) {
            const QString webp = QFileInfo(piecename(outdir, source, number, QStringLiteral("webp"))).absoluteFilePath();
            if (options.mayWrite)
                if (Result r = options.mayWrite(webp); !r)
                    return Result::failure(QStringLiteral("第 %1 块：%2").arg(number).arg(r.message));
            const QStringList args = {piece, webp, QString::number(options.quality), QStringLiteral("4"),
                                      options.sizeText};
            // The JPEG pieces written so far stay: the converter's failure
            // is not theirs.
            if (Result r = runwait(converter, args, options.converterTimeoutMs, threadCancelFlag()); !r) {
                if (written)
                    written->append(pieces);
                return Result::failure(QStringLiteral("第 %1 块：%2").arg(number).arg(r.message));
            }
        }
    }
    if (written)
        written->append(pieces);
    return Result::success();
}

} // namespace pixvane::imaging
