#pragma once

#include "util/result.h"

#include <QString>

namespace pixvane {

// Removes a file the way a desktop does: into the freedesktop.org trash of
// the user (under $XDG_DATA_HOME, created when missing) when the file lies on
// the same file system, else into the trash folder at the top of its own file
// system (".Trash/<uid>" or ".Trash-<uid>"). The file is only ever renamed,
// never copied, so it cannot end up anywhere else; its info file (which
// lets the desktop restore it) is on disk before it moves. Where no trash can
// take it (a full disk, no trash on its file system, no permission), the file
// stays where it is and the result says why. `trashed` is set on success.
Result removeToTrash(const QString &path, bool *trashed = nullptr);

// The user's home trash folder ("$XDG_DATA_HOME/Trash", or
// "~/.local/share/Trash").
QString homeTrashFolder();

} // namespace pixvane
