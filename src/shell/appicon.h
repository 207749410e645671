#pragma once

#include <QIcon>
#include <QPixmap>

namespace pixvane {

// The name of the installed desktop entry and of the icon the package puts
// into the icon theme (packaging/ installs both under it).
inline constexpr char kAppId[] = "org.pixvane.Pixvane";

// The program's icon, drawn in code: a rounded tile with stacked strips.
QIcon appIcon();
QPixmap appPixmap(int size);

} // namespace pixvane
