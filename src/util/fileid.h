#pragma once

#include <QString>

namespace pixvane {

// What a path names, independent of how it is spelt: "a/x.png", "./a/x.png",
// "a//x.png", a symbolic link to it and a hard link all give one key. An
// existing file is keyed by device and inode; a path that does not exist yet
// by the canonical path of its nearest existing folder plus the rest, cleaned.
// Empty for an empty path.
QString fileKey(const QString &path);

} // namespace pixvane
