#include "watermarkui/waterrender.h"

#include "imaging/watermarkapply.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace pixvane {

WaterRenderOutcome renderWatermark(const WaterRenderJob &job)
{
    WaterRenderOutcome outcome;
    QImage sample;
    QString missing;
    if (!QFileInfo(job.samplefile).isFile()) {
        missing = QCoreApplication::translate("watermark", "示例图片不存在：%1").arg(job.samplefile);
    } else {
        sample = imaging::readPicture(job.samplefile);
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
    QImage logo = job.settings.ispicwater ? imaging::readPicture(job.logofile) : QImage();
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
    outcome.preview = imaging::readPicture(job.previewfile);
    if (outcome.result && outcome.preview.isNull())
        outcome.result = Result::failure(QCoreApplication::translate("watermark", "预览图无法读回：%1").arg(job.previewfile));
    return outcome;
}

} // namespace pixvane
