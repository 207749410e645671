#pragma once

#include "util/result.h"

#include <QString>
#include <QtGlobal>

namespace pixvane {

// What a file is right now: enough to tell later whether the file at a path
// is still the one that was read (same file, same content as far as its size
// and modification time tell).
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;

    bool valid() const { return size >= 0; }
    bool operator==(const FileStamp &) const = default;
};

// Why path cannot be read as a regular file (missing, a folder, a pipe, a
// device, a link to nothing, no permission), as the user should be told it;
// empty when it can.
QString whyNotAFile(const QString &path);

// The stamp of the file path names (links followed); invalid when there is none.
FileStamp stampOf(const QString &path);

// What a path names, independent of how it is spelt: "a/x.png", "./a/x.png",
// "a//x.png", a symbolic link to it and a hard link all give one key. An
// existing file is keyed by device and inode; a path that does not exist yet
// by the canonical path of its nearest existing folder plus the rest, cleaned.
// Empty for an empty path.
QString fileKey(const QString &path);
// fileKey() of the file a valid stamp was taken of; empty where a stamp does
// not name the file (no device and inode: Windows).
QString fileKey(const FileStamp &stamp);

// Where a path points, as a name: the canonical path of its folder (the
// nearest one that exists) plus the rest, cleaned. The last name is not
// resolved, so a link and its target differ; a path and the file that later
// takes its place do not.
QString pathKey(const QString &path);

// Success when path lies inside the real location of the folder root, its
// existing folders resolved through any links (the last name itself is not:
// a link there is replaced, never written through). For writing into a
// program folder that holds links.
Result checkInside(const QString &root, const QString &path);

} // namespace pixvane
