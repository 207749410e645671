#include "batch/folderscan.h"

#include "batch/jobplan.h"
#include "batch/runplan.h"
#include "util/helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace pixvane {

namespace {

struct Scan {
    const std::atomic<bool> *cancel;
    const std::function<FolderVisit(const QString &)> &visit;
    QStringList out;
    QList<qsizetype> undecodable;
    QSet<QString> seen; // folders entered, by what they are

    bool cancelled() const { return cancel && cancel->load(); }

    // The sub-folders of dir (no links), in natural name order; names that
    // do not decode escaped and flagged.
    void children(const QString &dir, QStringList *names, QList<bool> *bad, QStringList *ids) const
    {
#ifndef Q_OS_WIN
        const QByteArray native = QFile::encodeName(dir);
        DIR *d = ::opendir(native.constData());
        if (!d)
            return;
        while (const dirent *entry = ::readdir(d)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            // A link to a folder is not entered: the tree ends at the
            // folder named, as find does without -L.
            struct stat st {};
            if (::lstat((native + name).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
            const bool undecodable = isUndecodable(name);
            names->append(undecodable ? escapedName(name) : QFile::decodeName(name));
            bad->append(undecodable);
            ids->append(QString::number(quint64(st.st_dev)) + u':' + QString::number(quint64(st.st_ino)));
        }
        ::closedir(d);
#else
        const QFileInfoList found = QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo &child : found) {
            if (child.isSymLink())
                continue;
            names->append(child.fileName());
            bad->append(false);
            ids->append(child.canonicalFilePath());
        }
#endif
    }

    void run(const QString &dir)
    {
        QStringList names;
        QList<bool> bad;
        QStringList ids;
        children(dir, &names, &bad, &ids);
        for (const qsizetype i : naturalOrder(names)) {
            if (cancelled())
                return;
            const QString path = dir + names[i] + u'/';
            if (bad[i]) {
                undecodable.append(out.size());
                out.append(path);
                continue;
            }
            if (ids[i].isEmpty() || seen.contains(ids[i]))
                continue;
            seen.insert(ids[i]);
            const FolderVisit choice = visit ? visit(path) : FolderVisit::List;
            if (choice == FolderVisit::Skip)
                continue;
            if (choice == FolderVisit::List)
                out.append(path);
            run(path);
        }
    }
};

QString idOf(const QString &dir)
{
#ifndef Q_OS_WIN
    struct stat st {};
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0)
        return {};
    return QString::number(quint64(st.st_dev)) + u':' + QString::number(quint64(st.st_ino));
#else
    return QFileInfo(dir).canonicalFilePath();
#endif
}

} // namespace

QStringList ListFolders(const QString &dirName, const std::atomic<bool> *cancel,
                        const std::function<FolderVisit(const QString &)> &visit, QList<qsizetype> *undecodable)
{
    QString dir = dirName;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    Scan scan{cancel, visit, {}, {}, {}};
    scan.seen.insert(idOf(dir));
    scan.run(dir);
    if (undecodable)
        *undecodable = scan.undecodable;
    return scan.out;
}

QStringList runFolders(const QString &folder, const QString &outdir, const std::atomic<bool> *cancel,
                       QList<qsizetype> *undecodable)
{
    return ListFolders(folder, cancel, [&outdir](const QString &sub) {
        if (isOutputFolder(outdir, sub))
            return FolderVisit::Skip;
        // Earlier outputs are not processed again, whatever the output
        // folder is now; the user's folders below them are.
        return outputlist::holdsOnlyOurOutputs(sub) ? FolderVisit::PassOver : FolderVisit::List;
    }, undecodable);
}

} // namespace pixvane
