#pragma once

#include <QIcon>
#include <QPixmap>

namespace pixvane {

// The program's icon, drawn in code: a rounded tile with stacked strips.
QIcon appIcon();
QPixmap appPixmap(int size);

} // namespace pixvane
