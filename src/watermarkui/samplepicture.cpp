#include "watermarkui/samplepicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace pixvane {

QImage builtInSamplePicture()
{
    const int w = 800;
    const int h = 600;
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, h * 0.62);
    sky.setColorAt(0, QColor(58, 123, 213));
    sky.setColorAt(0.7, QColor(160, 200, 235));
    sky.setColorAt(1, QColor(250, 214, 165));
    p.fillRect(image.rect(), sky);

    QRadialGradient sun(QPointF(w * 0.72, h * 0.30), 70);
    sun.setColorAt(0, QColor(255, 250, 220));
    sun.setColorAt(0.5, QColor(255, 226, 130));
    sun.setColorAt(1, QColor(255, 226, 130, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(w * 0.72, h * 0.30), 70, 70);

    // Far hills, then near ones, each a band under a wavy ridge.
    const auto ridge = [&](double base, double amplitude, double period, double phase, const QColor &top,
                           const QColor &bottom) {
        QPainterPath path;
        path.moveTo(0, h);
        for (int x = 0; x <= w; x += 8) {
            const double t = double(x) / period + phase;
            path.lineTo(x, base - amplitude * (0.6 * std::sin(t) + 0.4 * std::sin(2.3 * t + 1.0)));
        }
        path.lineTo(w, h);
        path.closeSubpath();
        QLinearGradient fill(0, base - amplitude, 0, h * 0.7);
        fill.setColorAt(0, top);
        fill.setColorAt(1, bottom);
        p.setBrush(fill);
        p.drawPath(path);
    };
    ridge(h * 0.50, 45, 130, 0.4, QColor(110, 140, 180), QColor(90, 120, 150));
    ridge(h * 0.58, 38, 90, 2.1, QColor(60, 120, 80), QColor(30, 80, 50));

    // The lake, with the sun's reflection.
    QLinearGradient water(0, h * 0.66, 0, h);
    water.setColorAt(0, QColor(70, 130, 190));
    water.setColorAt(1, QColor(20, 50, 90));
    p.setBrush(water);
    p.drawRect(QRectF(0, h * 0.66, w, h * 0.34));
    p.setBrush(QColor(255, 235, 170, 120));
    for (int i = 0; i < 9; ++i) {
        const double y = h * 0.68 + i * 18;
        const double half = 60 - i * 5;
        p.drawRoundedRect(QRectF(w * 0.72 - half, y, 2 * half, 4), 2, 2);
    }

    // A dark shore at the bottom left, where a light watermark must show.
    QPainterPath shore;
    shore.moveTo(0, h);
    shore.lineTo(0, h * 0.80);
    shore.cubicTo(w * 0.15, h * 0.78, w * 0.30, h * 0.90, w * 0.42, h);
    shore.closeSubpath();
    p.setBrush(QColor(35, 45, 30));
    p.drawPath(shore);
    return image;
}

QImage builtInLogo()
{
    QImage logo(120, 120, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 120);
    fill.setColorAt(0, QColor(255, 112, 67));
    fill.setColorAt(1, QColor(230, 74, 25));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(6, 6, 108, 108), 22, 22);
    p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // A picture frame with a hill and a sun inside.
    p.drawRoundedRect(QRectF(26, 30, 68, 60), 8, 8);
    QPainterPath hill;
    hill.moveTo(30, 84);
    hill.lineTo(52, 58);
    hill.lineTo(66, 72);
    hill.lineTo(74, 64);
    hill.lineTo(90, 84);
    p.drawPath(hill);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(78, 46), 7, 7);
    return logo;
}

} // namespace pixvane
