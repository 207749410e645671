/*
 * Helpers for label colour, progress values and a top-to-bottom gradient picture.
 */
#include "util/decor.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include <limits>

namespace pixvane {

void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

int progressValue(qint64 bytes)
{
    // Clamped before the cast: 3000000000 bytes gives 2147483647 and a negative count gives 0.
    return static_cast<int>(qBound(qint64(0), bytes, qint64(std::numeric_limits<int>::max())));
}

QPixmap sidePanel(const QSize &size)
{
    QPixmap pixmap(size);
    // A new pixmap's pixels are uninitialised, so the fill has to cover its whole rectangle.
    QPainter p(&pixmap);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, QColor(30, 159, 255));
    gradient.setColorAt(1, QColor(12, 70, 140));
    p.fillRect(pixmap.rect(), gradient);
    return pixmap;
}

} // namespace pixvane
