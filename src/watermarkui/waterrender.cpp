#include "watermarkui/waterrender.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QTextLayout>

#include <cmath>
#include <memory>

namespace pixvane {

namespace {

int ceilHalf(double value)
{
    return static_cast<int>(std::ceil(value / 2.0));
}

QColor fromWindowColour(quint32 colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// The text laid out the way it is measured and drawn.
struct TextBlock {
    std::unique_ptr<QTextLayout> layout;
    QSizeF size;
};

TextBlock layoutText(const QString &text, const QFont &font, QSize sample)
{
    TextBlock block;
    block.layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    block.layout->setTextOption(option);
    block.layout->setCacheEnabled(true);
    qreal y = 0;
    qreal width = 0;
    block.layout->beginLayout();
    while (y < sample.height()) {
        QTextLine line = block.layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(sample.width());
        line.setPosition(QPointF(0, y));
        y += line.height();
        width = std::max(width, line.naturalTextWidth());
    }
    block.layout->endLayout();
    block.size = QSizeF(width, std::min<qreal>(y, sample.height()));
    return block;
}

QImage readImage(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.read();
}

} // namespace

QPoint logoPosition(int picposition, QSize sample, QSize logo, int m)
{
    const int W = sample.width(), H = sample.height(), w = logo.width(), h = logo.height();
    const int cx = ceilHalf(W - w), cy = ceilHalf(H - h);
    switch (picposition) {
    case 10: return {m, m};
    case 11: return {W - w - m, m};
    case 12: return {m, H - h - m};
    case 13: return {W - w - m, H - h - m};
    case 14: return {cx, cy};
    case 15: return {cx, m};
    case 16: return {m, cy};
    case 17: return {W - w - m, cy};
    case 18: return {cx, H - h - m};
    default: return {0, 0};
    }
}

QPoint textPosition(int position, QSize sample, QSizeF box, int d, int pxx, int pxy)
{
    const int W = sample.width(), H = sample.height();
    const int tw = static_cast<int>(std::ceil(box.width() - pxx));
    const int th = static_cast<int>(std::ceil(box.height() - pxy));
    const int cx = ceilHalf(W - tw), cy = ceilHalf(H - th);
    switch (position) {
    case 1: return {d - pxx, d};
    case 2: return {W - tw - d, d};
    case 3: return {d - pxx, H - th - d};
    case 4: return {W - tw - d, H - th - d};
    case 5: return {cx, cy};
    case 6: return {cx, d};
    case 7: return {d, cy}; // this cell has no pxx
    case 8: return {W - tw - d, cy};
    case 9: return {cx, H - th - d};
    default: return {0, 0};
    }
}

QFont waterFont(const QString &family, int pixelSize)
{
    QFont font;
    if (!family.isEmpty() && QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
        font.setFamily(family);
    } else {
        font.setFamily(QStringLiteral("sans-serif"));
        font.setStyleHint(QFont::SansSerif);
    }
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

QSizeF measureWaterText(const QString &text, const QFont &font, QSize sample)
{
    return layoutText(text, font, sample).size;
}

QImage composeWatermark(const WaterSettings &s, const QImage &sample, const QImage &logo,
                        WaterGeometry *geometry)
{
    WaterGeometry geo;
    QImage canvas(sample.size(), QImage::Format_RGB32);
    canvas.fill(Qt::black);
    canvas.setDotsPerMeterX(sample.dotsPerMeterX());
    canvas.setDotsPerMeterY(sample.dotsPerMeterY());
    const QSize size = sample.size();

    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), sample);

    // Logo opacity: the alpha channel is scaled by ceil(alpha / 10), so 0
    // hides the logo and 1..10 keep its own opacity.
    const int alphaScale = static_cast<int>(std::ceil(s.alpha / 10.0));
    if (s.ispicwater && !logo.isNull() && alphaScale > 0) {
        const QPoint at = logoPosition(s.picposition, size, logo.size(), s.picdistance);
        QImage drawn = logo;
        if (alphaScale > 1 && logo.hasAlphaChannel()) {
            drawn = logo.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < drawn.height(); ++y) {
                auto *row = reinterpret_cast<QRgb *>(drawn.scanLine(y));
                for (int x = 0; x < drawn.width(); ++x)
                    row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]),
                                   std::min(255, qAlpha(row[x]) * alphaScale));
            }
        }
        painter.drawImage(at, drawn);
        geo.logoDrawn = true;
        geo.logo = QRect(at, logo.size());
    }

    if (s.isfontwater && !s.text.isEmpty() && s.fontsize > 0) {
        const TextBlock block = layoutText(s.text, waterFont(s.fonttype, s.fontsize), size);
        const QPoint at = textPosition(s.position, size, block.size, s.distance, s.pxx, s.pxy);
        const QRectF box(at, QSizeF(block.size.width(), std::ceil(block.size.height())));
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::Antialiasing);
        if (s.isfd) {
            painter.setPen(fromWindowColour(s.color2));
            block.layout->draw(&painter, at + QPointF(s.yysize, s.yysize));
            geo.shadowDrawn = true;
            geo.shadow = box.translated(s.yysize, s.yysize);
        }
        painter.setPen(fromWindowColour(s.color1));
        block.layout->draw(&painter, at);
        geo.textDrawn = true;
        geo.text = box;
    }
    painter.end();

    if (geometry)
        *geometry = geo;
    return canvas;
}

WaterRenderOutcome renderWatermark(const WaterRenderJob &job)
{
    WaterRenderOutcome outcome;
    if (!QFileInfo(job.samplefile).isFile()) {
        outcome.sampleMissing = true;
        outcome.result = Result::failure(QCoreApplication::translate("watermark", "示例图片不存在：%1").arg(job.samplefile));
        return outcome;
    }
    const QImage sample = readImage(job.samplefile);
    if (sample.isNull()) {
        outcome.sampleMissing = true;
        outcome.result = Result::failure(QCoreApplication::translate("watermark", "示例图片无法读取：%1").arg(job.samplefile));
        return outcome;
    }
    const QImage logo = job.settings.ispicwater ? readImage(job.logofile) : QImage();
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
