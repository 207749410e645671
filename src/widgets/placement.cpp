#include "widgets/placement.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMargins>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace pixvane {

QRect fittedGeometry(const QSize &wanted, const QSize &minimum, const QRect &available, const QMargins &frame,
                     const QPoint &centre)
{
    const QSize room = available.size().shrunkBy(frame);
    const QSize size = wanted.boundedTo(room).expandedTo(minimum);
    const QSize outer = size.grownBy(frame);
    int x = centre.x() - outer.width() / 2;
    int y = centre.y() - outer.height() / 2;
    // Right and bottom edges first, so that a window larger than the area
    // ends with its left edge and title bar on it.
    x = std::max(available.left(), std::min(x, available.left() + available.width() - outer.width()));
    y = std::max(available.top(), std::min(y, available.top() + available.height() - outer.height()));
    return QRect(QPoint(x + frame.left(), y + frame.top()), size);
}

QRect usableArea(const QScreen *screen)
{
    QRect area = screen->availableGeometry();
    const qreal dpr = screen->devicePixelRatio();
    if (!qFuzzyCompare(dpr, std::round(dpr)))
        area.adjust(0, 0, -1, -1);
    return area;
}

QMargins windowFrame(const QWidget *window)
{
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    const QMargins real(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                        outer.bottom() - inner.bottom());
    // Shown (or framed before): the frame is what it is, none at all included.
    if (window->isVisible() || !real.isNull())
        return real;
    // Not framed yet: reckon with a title bar and thin borders.
    const int border = 2;
    const int title = std::max(window->style()->pixelMetric(QStyle::PM_TitleBarHeight), window->fontMetrics().height() + 12);
    return {border, title, border, border};
}

void placeCentredOn(QWidget *window, const QWidget *over)
{
    window->ensurePolished();
    if (QLayout *layout = window->layout())
        layout->activate(); // sets the window's minimum size from its layout
    // Until a window shows, its size is the default one; showing gives it
    // its layout's size, unless it was sized explicitly.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const QScreen *screen = over ? over->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = usableArea(screen);
    const QPoint centre = over && over->isVisible() ? over->frameGeometry().center() : available.center();
    window->setGeometry(
        fittedGeometry(window->size(), window->minimumSize(), available, windowFrame(window), centre));
}

} // namespace pixvane
