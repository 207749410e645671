/*
 * Paints the program's icon at run time, so no image file is needed. appIcon collects one
 * appPixmap drawing per size.
 */
#include "shell/appicon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace pixvane {

QPixmap appPixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size, size);
    gradient.setColorAt(0, QColor(255, 87, 34));
    gradient.setColorAt(1, QColor(255, 184, 0));
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size * 0.2, size * 0.2);
    p.fillPath(tile, gradient);
    // Three strips: an image cut into pieces.
    const qreal margin = size * 0.2;
    // All measures scale with size: at 100 the margin is 20, the gap 6 and each strip 16 high,
    // with alpha falling from 230 to 190 to 150.
    const qreal gap = size * 0.06;
    const qreal h = (size - 2 * margin - 2 * gap) / 3;
    for (int i = 0; i < 3; ++i)
        p.fillRect(QRectF(margin, margin + i * (h + gap), size - 2 * margin, h), QColor(255, 255, 255, 230 - i * 40));
    return pixmap;
}

QIcon appIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(appPixmap(size));
    return icon;
}

} // namespace pixvane
