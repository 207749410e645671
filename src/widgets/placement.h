#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace pixvane {

// Where a window goes on the screen, for windows that are centred on
// another one (or on the screen) when they open.

// The client geometry of a window that wants wanted (client size), no
// smaller than minimum, with frame around it: no larger than available less
// the frame, centred on centre, and moved so that the whole frame lies in
// available. A window that cannot fit keeps its top left corner (its title
// bar) in available.
QRect fittedGeometry(const QSize &wanted, const QSize &minimum, const QRect &available, const QMargins &frame,
                     const QPoint &centre);

// The screen's available area. At a fractional scale the area in
// device-independent pixels is rounded and may end half a device pixel past
// the screen: a pixel is kept back.
QRect usableArea(const QScreen *screen);

// The frame the window manager puts around window: the real one once the
// window has been framed, else an estimate (a title bar and thin borders).
QMargins windowFrame(const QWidget *window);

// Centres window on over and shows all of it on over's screen: smaller when
// the screen is smaller than the window. A window never shown is first
// given the size it would take when it shows (its layout's), so that its
// centre is its real centre. Does not show the window.
void placeCentredOn(QWidget *window, const QWidget *over);

} // namespace pixvane
