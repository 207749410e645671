#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace pixvane {

// Every sub-folder below dirName, recursively, in depth-first pre-order (a
// folder, then its whole sub-tree, then its next sibling), each ending in '/'.
// Hidden folders are included. Links to folders are neither listed nor
// entered (the tree stays inside the folder named), and a folder already
// listed is never entered twice. Stops early,
// with what it has, when `cancel` becomes true. Folders for which `skip`
// returns true are neither listed nor entered.
QStringList ListFolders(const QString &dirName, const std::atomic<bool> *cancel = nullptr,
                        const std::function<bool(const QString &)> &skip = {});

} // namespace pixvane
