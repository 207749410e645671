/*
 * Builds a folder tree by recursion: ListFolders seeds one set of canonical paths with the root
 * itself, and scan passes that set and the output list down through the levels, so a folder met in
 * one branch is known in the others.
 */
#include "batch/folderscan.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace pixvane {

namespace {

void scan(const QString &dir, QStringList &out, QSet<QString> &seen, const std::atomic<bool> *cancel,
          const std::function<bool(const QString &)> &skip)
{
    const QFileInfoList children = QDir(dir).entryInfoList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &child : children) {
        // Returning ends this level only; the levels above stop at their own next child, so the
        // flag has to stay true.
        if (cancel && cancel->load())
            return;
        // A link to a folder is not entered: the tree ends at the folder
        // named, as find does without -L.
        if (child.isSymLink())
            continue;
        const QString canonical = child.canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        // Recorded before skip is asked, so a refused folder is not asked about again under
        // another path.
        seen.insert(canonical);
        const QString path = dir + child.fileName() + u'/';
        if (skip && skip(path))
            continue;
        out.append(path);
        scan(path, out, seen, cancel, skip);
    }
}

} // namespace

QStringList ListFolders(const QString &dirName, const std::atomic<bool> *cancel,
                        const std::function<bool(const QString &)> &skip)
{
    QString dir = dirName;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    QStringList out;
    QSet<QString> seen{QFileInfo(dir).canonicalFilePath()};
    scan(dir, out, seen, cancel, skip);
    return out;
}

} // namespace pixvane
