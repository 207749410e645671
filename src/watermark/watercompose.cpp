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

// Turns about centre by angle degrees, counter-clockwise for a positive
// angle, as a font's escapement turns.
QTransform turnAbout(QPointF centre, double angle)
{
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.rotate(-angle);
    t.translate(-centre.x(), -centre.y());
    return t;
}

// Draws the text of block at each of corners (the top-left corners of its
// boxes, each box turned by angle about its centre): every shadow first,
// then every text, and gives what the painter's device holds the text's
// opacity.
void paintText(QPainter &painter, const WaterSettings &s, const TextBlock &block, QSizeF boxSize, double angle,
               const std::vector<QPointF> &corners)
{
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::Antialiasing);
    const QTransform base = painter.transform();
    const auto turnOf = [&](QPointF corner) {
        return angle != 0 ? turnAbout(QRectF(corner, boxSize).center(), angle) : QTransform();
    };
    if (s.isfd) {
        // The shadow falls right and down on the picture, whichever way the
        // text is turned.
        painter.setPen(fromWindowColour(s.color2));
        for (const QPointF &corner : corners) {
            QTransform shadow = turnOf(corner);
            shadow *= QTransform::fromTranslate(s.yysize, s.yysize);
            painter.setTransform(shadow * base);
            block.layout->draw(&painter, corner);
        }
    }
    painter.setPen(fromWindowColour(s.color1));
    for (const QPointF &corner : corners) {
        painter.setTransform(turnOf(corner) * base);
        block.layout->draw(&painter, corner);
    }
    if (s.fontalpha < 255) {
        // The whole text layer at the designed opacity: the text does not
        // show the shadow through itself.
        painter.resetTransform();
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        const QPaintDevice *layer = painter.device();
        painter.fillRect(QRect(0, 0, layer->width(), layer->height()), QColor(0, 0, 0, s.fontalpha));
    }
}

int positiveModulo(int value, int modulus)
{
    const int r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// The text repeated over the whole picture: one tile of the pattern, which
// repeats from the picture's top-left corner. The copies stand in rows, each
// row moved right by half a step from the one above, and one copy sits where
// the centred text would. A copy's room is what its turned box (and shadow)
// covers, with two text sizes between the copies of a row and one between
// rows, so that copies never touch.
WaterOverlay::Layer tiledText(const WaterSettings &s, QSize size, const TextBlock &block, WaterGeometry *geo)
{
    const QSizeF boxSize(block.size.width(), std::ceil(block.size.height()));
    const double angle = std::fmod(double(s.angle), 360.0);
    const QPointF shadowOffset(s.yysize, s.yysize);
    // What one copy covers, from its box's top-left corner.
    const QRectF box(QPointF(0, 0), boxSize);
    QRectF covered = angle != 0 ? turnAbout(box.center(), angle).mapRect(box) : box;
    if (s.isfd)
        covered |= covered.translated(shadowOffset);
    const int gap = std::max(1, s.fontsize);
    const int stepX = 2 * static_cast<int>(std::ceil((covered.width() + 2 * gap) / 2.0)); // even: rows move by half
    const int stepY = static_cast<int>(std::ceil(covered.height() + gap));
    // One period of the pattern is two rows high. Where it would be larger
    // than the picture it never repeats that way: the tile ends with the
    // picture.
    const QSize period(stepX, 2 * stepY);
    const QSize tileSize(std::min(period.width(), size.width()), std::min(period.height(), size.height()));

    const QPoint centred = textPosition(5, size, block.size, 0, 0, 0);
    geo->textDrawn = true;
    geo->text = QRectF(centred, boxSize);
    geo->textBounds = angle != 0 ? turnAbout(geo->text.center(), angle).mapRect(geo->text) : geo->text;
    geo->shadowDrawn = s.isfd;
    if (s.isfd)
        geo->shadow = geo->text.translated(shadowOffset);
    geo->tileStep = QSize(stepX, stepY);

    // The copies of the two rows of the period, each with its neighbours a
    // period away in every direction, as far as their ink (with room for
    // anti-aliasing and overhanging glyphs) reaches into the tile.
    const int slack = std::max(4, s.fontsize / 2);
    const QRectF inked = covered.adjusted(-slack, -slack, slack, slack);
    const QRectF tileArea(QPointF(0, 0), QSizeF(tileSize));
    const QPoint first(positiveModulo(centred.x(), period.width()), positiveModulo(centred.y(), period.height()));
    const QPoint second(positiveModulo(first.x() + stepX / 2, period.width()), first.y() + stepY);
    // The multiples of step that move ink from low to high (relative to
    // at) onto 0..length.
    const auto reaching = [](int at, double low, double high, int step, int length) {
        return std::pair{static_cast<int>(std::floor((-high - at) / step)),
                         static_cast<int>(std::ceil((length - low - at) / step))};
    };
    std::vector<QPointF> corners;
    for (const QPoint &row : {first, second}) {
        const auto [top, bottom] = reaching(row.y(), inked.top(), inked.bottom(), period.height(), tileSize.height());
        const auto [left, right] = reaching(row.x(), inked.left(), inked.right(), period.width(), tileSize.width());
        for (int j = top; j <= bottom; ++j)
            for (int i = left; i <= right; ++i) {
                const QPointF corner(row.x() + i * period.width(), row.y() + j * period.height());
                if (inked.translated(corner).intersects(tileArea))
                    corners.push_back(corner);
            }
    }

    WaterOverlay::Layer layer{QImage(tileSize, QImage::Format_ARGB32_Premultiplied), QPoint(0, 0), size};
    layer.image.fill(Qt::transparent);
    QPainter painter(&layer.image);
    paintText(painter, s, block, boxSize, angle, corners);
    painter.end();
    return layer;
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
        WaterOverlay::Layer layer{QImage(clipped.size(), QImage::Format_ARGB32_Premultiplied), clipped.topLeft(), QSize()};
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
        if (s.tile) {
            overlay.layers.push_back(tiledText(s, size, block, &geo));
            return overlay;
        }
        const QPoint at = textPosition(s.position, size, block.size, s.distance, s.pxx, s.pxy);
        QRectF box(at, QSizeF(block.size.width(), std::ceil(block.size.height())));
        // Turned about the box's centre. What the turned box (and its
        // shadow) covers is moved back inside the picture where it reaches
        // past an edge.
        const double angle = std::fmod(double(s.angle), 360.0);
        QRectF covered = box;
        const QPointF shadowOffset(s.yysize, s.yysize);
        if (angle != 0) {
            covered = turnAbout(box.center(), angle).mapRect(box);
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
        }
        geo.textDrawn = true;
        geo.text = box;
        geo.textBounds = angle != 0 ? turnAbout(box.center(), angle).mapRect(box) : box;
        // Ink may reach a little past the box (anti-aliasing, overhanging
        // glyphs, a slanted last letter): the layer takes that room too.
        const int slack = std::max(4, s.fontsize / 2);
        QRect area = covered.toAlignedRect().adjusted(-slack, -slack, slack, slack);
        if (s.isfd) {
            geo.shadowDrawn = true;
            geo.shadow = box.translated(shadowOffset);
            area |= geo.shadow.toAlignedRect().adjusted(-slack, -slack, slack, slack);
        }
        layerFor(area, [&](QPainter &painter) { paintText(painter, s, block, box.size(), angle, {box.topLeft()}); });
    }
    return overlay;
}

void blendWaterOverlay(QImage *canvas, const WaterOverlay &overlay)
{
    if (!canvas)
        return;
    for (const WaterOverlay::Layer &layer : overlay.layers) {
        // A layer repeated over its area wraps round to its own start.
        const QRect area = layer.area() & canvas->rect();
        const int tileWidth = layer.image.width(), tileHeight = layer.image.height();
        if (area.isEmpty() || tileWidth == 0 || tileHeight == 0)
            continue;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto *src = reinterpret_cast<const QRgb *>(layer.image.constScanLine((y - layer.origin.y()) % tileHeight));
            auto *dst = reinterpret_cast<QRgb *>(canvas->scanLine(y));
            int tx = (area.left() - layer.origin.x()) % tileWidth;
            for (int x = area.left(); x <= area.right(); ++x, tx = tx + 1 == tileWidth ? 0 : tx + 1) {
                const QRgb l = src[tx];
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
