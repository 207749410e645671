#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>

class QLabel;

namespace pixvane {

// Pieces the small windows of both programs share.

// Sets a label's text colour through its palette.
void setTextColour(QLabel *label, const QColor &colour);

// A byte count as a progress bar value (the bar takes an int).
int progressValue(qint64 bytes);

// The blue picture on the left of the download and updater windows: the
// vendor's gradient, to draw a symbol and a caption on.
QPixmap sidePanel(const QSize &size);

} // namespace pixvane
