#include "watermark/watercompose.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTransform>
#include <QTextLayout>

#include <algorithm>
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

// The logo as drawn: its alpha channel scaled by ceil(alpha / 10), so 0
// hides it and 1..10 keep its own opacity.
QImage logoAsDrawn(const QImage &logo, int alphaScale)
{
    if (alphaScale <= 1 || !logo.hasAlphaChannel())
        return logo;
    QImage drawn = logo.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < drawn.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(drawn.scanLine(y));
        for (int x = 0; x < drawn.width(); ++x)
            row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), std::min(255, qAlpha(row[x]) * alphaScale));
    }
    return drawn;
}

int scaled(int value, double scale)
{
    return static_cast<int>(std::lround(value * scale));
}

// Scaled, but not to 0 when it was not 0.
int scaledKeepingSign(int value, double scale)
{
    const int s = scaled(value, scale);
    if (value != 0 && s == 0)
        return value > 0 ? 1 : -1;
    return s;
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
    return font;
}

QFont waterFont(const WaterSettings &settings)
{
    QFont font = waterFont(settings.fonttype, settings.fontsize);
    font.setBold(settings.isbold);
    font.setItalic(settings.isxx);
    font.setUnderline(settings.isxhx);
    font.setStrikeOut(settings.isscx);
    return font;
}

QSizeF measureWaterText(const QString &text, const QFont &font, QSize sample)
{
    return layoutText(text, font, sample).size;
}

WaterOverlay renderWaterOverlay(const WaterSettings &s, QSize size, const QImage &logo)
{
    WaterOverlay overlay;
    WaterGeometry &geo = overlay.geometry;
    const QRect picture(QPoint(0, 0), size);
    // A layer for what is drawn in area (clipped to the picture), with the
    // painter moved so that it draws in picture coordinates.
    auto layerFor = [&](const QRect &area, const auto &draw) {
        const QRect clipped = area & picture;
        if (clipped.isEmpty())
            return;
        WaterOverlay::Layer layer{QImage(clipped.size(), QImage::Format_ARGB32_Premultiplied), clipped.topLeft()};
        layer.image.fill(Qt::transparent);
        QPainter painter(&layer.image);
        painter.translate(-clipped.topLeft());
        draw(painter);
        painter.end();
        overlay.layers.push_back(std::move(layer));
    };

    const int alphaScale = static_cast<int>(std::ceil(s.alpha / 10.0));
    if (s.ispicwater && !logo.isNull() && alphaScale > 0) {
        const QImage drawn = logoAsDrawn(logo, alphaScale);
        geo.logoDrawn = true;
        geo.logo = QRect(logoPosition(s.picposition, size, logo.size(), s.picdistance), logo.size());
        layerFor(geo.logo, [&](QPainter &painter) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(geo.logo.topLeft(), drawn);
        });
    }

    if (s.isfontwater && !s.text.isEmpty() && s.fontsize > 0 && s.fontalpha > 0) {
        const TextBlock block = layoutText(s.text, waterFont(s), size);
        const QPoint at = textPosition(s.position, size, block.size, s.distance, s.pxx, s.pxy);
        QRectF box(at, QSizeF(block.size.width(), std::ceil(block.size.height())));
        // Turned about the box's centre; counter-clockwise for a positive
        // angle, as a font's escapement turns. What the turned box (and its
        // shadow) covers is moved back inside the picture where it reaches
        // past an edge.
        const double angle = std::fmod(double(s.angle), 360.0);
        QTransform turn;
        auto turnAbout = [&](QPointF centre) {
            QTransform t;
            t.translate(centre.x(), centre.y());
            t.rotate(-angle);
            t.translate(-centre.x(), -centre.y());
            return t;
        };
        QRectF covered = box;
        const QPointF shadowOffset(s.yysize, s.yysize);
        if (angle != 0) {
            turn = turnAbout(box.center());
            covered = turn.mapRect(box);
            if (s.isfd)
                covered |= covered.translated(shadowOffset);
            auto inside = [](double low, double high, double limit) {
                if (high - low >= limit)
                    return (limit - (high - low)) / 2 - low; // too large: centred
                if (low < 0)
                    return -low;
                if (high > limit)
                    return limit - high;
                return 0.0;
            };
            const QPointF shift(std::round(inside(covered.left(), covered.right(), size.width())),
                                std::round(inside(covered.top(), covered.bottom(), size.height())));
            box.translate(shift);
            covered.translate(shift);
            turn = turnAbout(box.center());
        }
        const QPointF origin = box.topLeft();
        geo.textDrawn = true;
        geo.text = box;
        geo.textBounds = angle != 0 ? turn.mapRect(box) : box;
        // Ink may reach a little past the box (anti-aliasing, overhanging
        // glyphs, a slanted last letter): the layer takes that room too.
        const int slack = std::max(4, s.fontsize / 2);
        QRect area = covered.toAlignedRect().adjusted(-slack, -slack, slack, slack);
        if (s.isfd) {
            geo.shadowDrawn = true;
            geo.shadow = box.translated(shadowOffset);
            area |= geo.shadow.toAlignedRect().adjusted(-slack, -slack, slack, slack);
        }
        layerFor(area, [&](QPainter &painter) {
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setRenderHint(QPainter::Antialiasing);
            const QTransform base = painter.transform();
            if (s.isfd) {
                // The shadow falls right and down on the picture, whichever
                // way the text is turned.
                QTransform shadow = turn;
                shadow *= QTransform::fromTranslate(shadowOffset.x(), shadowOffset.y());
                painter.setTransform(shadow * base);
                painter.setPen(fromWindowColour(s.color2));
                block.layout->draw(&painter, origin);
            }
            painter.setTransform(turn * base);
            painter.setPen(fromWindowColour(s.color1));
            block.layout->draw(&painter, origin);
            if (s.fontalpha < 255) {
                // The whole text layer at the designed opacity: the text
                // does not show the shadow through itself.
                painter.resetTransform();
                painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                const QPaintDevice *layer = painter.device();
                painter.fillRect(QRect(0, 0, layer->width(), layer->height()), QColor(0, 0, 0, s.fontalpha));
            }
        });
    }
    return overlay;
}

void blendWaterOverlay(QImage *canvas, const WaterOverlay &overlay)
{
    if (!canvas)
        return;
    for (const WaterOverlay::Layer &layer : overlay.layers) {
        const QRect area = QRect(layer.origin, layer.image.size()) & canvas->rect();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto *src = reinterpret_cast<const QRgb *>(layer.image.constScanLine(y - layer.origin.y()));
            auto *dst = reinterpret_cast<QRgb *>(canvas->scanLine(y));
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb l = src[x - layer.origin.x()];
                const int a = qAlpha(l);
                if (a == 0)
                    continue;
                const double keep = 1.0 - a / 255.0;
                auto mix = [keep](int under, int over) {
                    return std::clamp(static_cast<int>(std::lround(under * keep + over)), 0, 255);
                };
                const QRgb p = dst[x];
                dst[x] = qRgba(mix(qRed(p), qRed(l)), mix(qGreen(p), qGreen(l)), mix(qBlue(p), qBlue(l)), qAlpha(p));
            }
        }
    }
}

QImage composeWatermark(const WaterSettings &s, const QImage &sample, const QImage &logo,
                        WaterGeometry *geometry)
{
    QImage canvas(sample.size(), QImage::Format_RGB32);
    canvas.fill(Qt::black);
    canvas.setDotsPerMeterX(sample.dotsPerMeterX());
    canvas.setDotsPerMeterY(sample.dotsPerMeterY());
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), sample.size()), sample);
    }
    const WaterOverlay overlay = renderWaterOverlay(s, sample.size(), logo);
    blendWaterOverlay(&canvas, overlay);
    if (geometry)
        *geometry = overlay.geometry;
    return canvas;
}

WaterSettings scaledWaterSettings(const WaterSettings &settings, double scale)
{
    WaterSettings s = settings;
    if (scale == 1.0)
        return s;
    s.fontsize = scaledKeepingSign(settings.fontsize, scale);
    s.distance = scaled(settings.distance, scale);
    s.picdistance = scaled(settings.picdistance, scale);
    s.yysize = scaledKeepingSign(settings.yysize, scale);
    s.pxx = scaled(settings.pxx, scale);
    s.pxy = scaled(settings.pxy, scale);
    return s;
}

QImage scaledWaterLogo(const QImage &logo, double scale)
{
    if (logo.isNull() || scale == 1.0)
        return logo;
    const QSize size(std::max(1, scaled(logo.width(), scale)), std::max(1, scaled(logo.height(), scale)));
    return logo.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace pixvane
