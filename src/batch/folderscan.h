#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

namespace pixvane {

// Every sub-folder below dirName, recursively, in depth-first pre-order (a
// folder, then its whole sub-tree, then its next sibling), each ending in '/'.
// Hidden folders are included. Folders reached through links are followed,
// but a folder already listed is never entered twice (no loops). Stops early,
// with what it has, when `cancel` becomes true.
QStringList ListFolders(const QString &dirName, const std::atomic<bool> *cancel = nullptr);

} // namespace pixvane
