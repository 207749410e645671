#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace pixvane {

// What a folder scan does with a sub-folder it finds.
enum class FolderVisit {
    List,     // listed and entered
    PassOver, // not listed, but entered: its sub-folders are listed as usual
    Skip,     // neither listed nor entered
};

// Every sub-folder below dirName, recursively, in depth-first pre-order (a
// folder, then its whole sub-tree, then its next sibling), siblings in
// natural name order, each ending in '/'. Hidden folders are included. Links
// to folders are neither listed nor entered (the tree stays inside the
// folder named), and a folder already listed is never entered twice. Stops
// early, with what it has, when `cancel` becomes true. `visit` decides for
// each folder (listed when it is not given).
//
// A folder whose name is not valid in the system's encoding cannot be named
// again from its text: it is listed with its name escaped ("bad\xFF/"), never
// entered, and its index in the result goes to `undecodable`.
QStringList ListFolders(const QString &dirName, const std::atomic<bool> *cancel = nullptr,
                        const std::function<FolderVisit(const QString &)> &visit = {},
                        QList<qsizetype> *undecodable = nullptr);

// The sub-folders of folder that a recursive run writing to outdir (the
// output folder as given, blank for "outdir" beside each source) takes: not
// the run's own output folders and what is below them; folders that hold
// only files we wrote are passed over, their sub-folders taken.
QStringList runFolders(const QString &folder, const QString &outdir, const std::atomic<bool> *cancel = nullptr,
                       QList<qsizetype> *undecodable = nullptr);

} // namespace pixvane
