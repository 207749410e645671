#pragma once

#include "util/fileid.h"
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
//
// With a valid `expected`, the file that moved must be that one (device and
// inode; a link is judged by the file it points to): a file that took the
// path's place since it was checked moves back and the removal fails.
// `where` tells where the file went, for restoreFromTrash.
struct TrashedFile {
    QString original; // the absolute path it had
    QString files;    // its place in the trash
    QString info;     // its ".trashinfo"
};
Result removeToTrash(const QString &path, bool *trashed = nullptr, const FileStamp &expected = {},
                     TrashedFile *where = nullptr);

// Puts a trashed file back at its path, never over a file that has taken
// that place meanwhile.
Result restoreFromTrash(const TrashedFile &file);

// Removes a trashed file for good, with its info file.
void purgeFromTrash(const TrashedFile &file);

// The user's home trash folder ("$XDG_DATA_HOME/Trash", or
// "~/.local/share/Trash").
QString homeTrashFolder();

} // namespace pixvane
