#include "watermarkui/waterrender.h"

#include "util/regularfile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

namespace pixvane {

namespace {

// Only a regular file is opened: a pipe or device at the path would hold
// the window's work for ever.
QImage readImage(const QString &path)
{
    const FileBytes file = readRegularFile(path, 256 * 1024 * 1024);
    if (!file.ok())
        return {};
    QBuffer buffer;
    buffer.setData(file.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    return reader.read();
}

} // namespace

WaterRenderOutcome renderWatermark(const WaterRenderJob &job)
{
    WaterRenderOutcome outcome;
    QImage sample;
    QString missing;
    if (!QFileInfo(job.samplefile).isFile()) {
        missing = QCoreApplication::translate("watermark", "示例图片不存在：%1").arg(job.samplefile);
    } else {
        sample = readImage(job.samplefile);
        if (sample.isNull())
            missing = QCoreApplication::translate("watermark", "示例图片无法读取：%1").arg(job.samplefile);
    }
    if (sample.isNull()) {
        if (job.fallbackSample.isNull()) {
            outcome.sampleMissing = true;
            outcome.result = Result::failure(missing);
            return outcome;
        }
        sample = job.fallbackSample;
        outcome.fallbackSampleUsed = true;
    }
    QImage logo = job.settings.ispicwater ? readImage(job.logofile) : QImage();
    if (job.settings.ispicwater && logo.isNull())
        logo = job.fallbackLogo;
    const QImage canvas = composeWatermark(job.settings, sample, logo, &outcome.geometry);

    QSaveFile file(job.previewfile);
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(kPreviewQuality);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.result = Result::failure(
            QCoreApplication::translate("watermark", "无法写入预览图 %1：%2").arg(job.previewfile, file.errorString()));
    } else if (!writer.write(canvas)) {
        file.cancelWriting();
        outcome.result = Result::failure(
            QCoreApplication::translate("watermark", "无法写入预览图 %1：%2").arg(job.previewfile, writer.errorString()));
    } else if (!file.commit()) {
        outcome.result = Result::failure(
            QCoreApplication::translate("watermark", "无法写入预览图 %1：%2").arg(job.previewfile, file.errorString()));
    }
    outcome.preview = readImage(job.previewfile);
    if (outcome.result && outcome.preview.isNull())
        outcome.result = Result::failure(QCoreApplication::translate("watermark", "预览图无法读回：%1").arg(job.previewfile));
    return outcome;
}

} // namespace pixvane
