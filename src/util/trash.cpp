#include "util/trash.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pixvane {

QString homeTrashFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/Trash"));
}

#ifdef Q_OS_WIN

Result removeToTrash(const QString &path, bool *trashed, const FileStamp &expected, TrashedFile *where)
{
    if (trashed)
        *trashed = false;
    if (expected.valid() && !(stampOf(path) == expected))
        return Result::failure(QCoreApplication::translate("util", "文件已被改动或替换"));
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return Result::failure(QCoreApplication::translate("util", "回收站无法接收此文件"));
    if (where)
        *where = {QFileInfo(path).absoluteFilePath(), inTrash, {}};
    if (trashed)
        *trashed = true;
    return Result::success();
}

Result restoreFromTrash(const TrashedFile &file)
{
    if (QFileInfo::exists(file.original) || !QFile::rename(file.files, file.original))
        return Result::failure(QCoreApplication::translate("util", "无法从回收站移回：%1").arg(file.original));
    return Result::success();
}

void purgeFromTrash(const TrashedFile &file) { QFile::remove(file.files); }

#else

namespace {

QByteArray native(const QString &path) { return QFile::encodeName(path); }

bool statOf(const QString &path, struct stat *st, bool follow = true)
{
    return (follow ? ::stat(native(path).constData(), st) : ::lstat(native(path).constData(), st)) == 0;
}

// A folder of ours: a real folder (no link), owned by us, private.
bool ensurePrivateFolder(const QString &path)
{
    struct stat st {};
    if (!statOf(path, &st, false)) {
        if (::mkdir(native(path).constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (!statOf(path, &st, false))
            return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// files/ and info/ of a trash folder, made when missing.
bool prepareTrash(const QString &trash)
{
    return ensurePrivateFolder(trash) && ensurePrivateFolder(trash + QStringLiteral("/files"))
        && ensurePrivateFolder(trash + QStringLiteral("/info"));
}

// The mount point of the file system holding path: the highest folder above
// it on the same device.
QString topDirectory(const QString &folder, dev_t device)
{
    QString current = folder;
    while (true) {
        const qsizetype slash = current.lastIndexOf(u'/');
        const QString parent = slash <= 0 ? QStringLiteral("/") : current.left(slash);
        struct stat st {};
        if (parent == current || !statOf(parent, &st) || st.st_dev != device)
            return current;
        current = parent;
    }
}

// A trash folder on path's own file system that we may use, or empty.
QString trashFor(const QString &absolute, dev_t device)
{
    const QString home = homeTrashFolder();
    // The home trash lives under the data folder; make that first.
    const QString dataHome = QFileInfo(home).path();
    QDir().mkpath(dataHome);
    struct stat st {};
    if (statOf(dataHome, &st) && st.st_dev == device && prepareTrash(home))
        return home;

    const QString top = topDirectory(QFileInfo(absolute).path(), device);
    const QString uid = QString::number(::getuid());
    // An administrator's shared ".Trash" (sticky, not a link) holds one folder per user.
    const QString shared = top + QStringLiteral("/.Trash");
    if (statOf(shared, &st, false) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString mine = shared + u'/' + uid;
        if (prepareTrash(mine))
            return mine;
    }
    const QString own = (top == u"/" ? QString() : top) + QStringLiteral("/.Trash-") + uid;
    if (prepareTrash(own)) {
        struct stat ts {};
        if (statOf(own, &ts) && ts.st_dev == device)
            return own;
    }
    return {};
}

// The device and inode of what `moved` is (a link: of the file it points
// to, read as it pointed from `from`'s folder).
bool identityOf(const QString &moved, const QString &from, dev_t *device, ino_t *inode)
{
    struct stat st {};
    if (!statOf(moved, &st, false))
        return false;
    if (S_ISLNK(st.st_mode)) {
        const QByteArray link = [&] {
            QByteArray buffer(4096, '\0');
            const ssize_t n = ::readlink(native(moved).constData(), buffer.data(), size_t(buffer.size()));
            return n > 0 ? buffer.left(n) : QByteArray();
        }();
        if (link.isEmpty())
            return false;
        QString resolved = QFile::decodeName(link);
        if (!resolved.startsWith(u'/'))
            resolved = QFileInfo(from).path() + u'/' + resolved;
        if (!statOf(resolved, &st))
            return false;
    }
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

bool moveIntoTrash(const QString &absolute, const QString &trash, TrashedFile *where)
{
    const QString name = QFileInfo(absolute).fileName();
    const QByteArray info = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(absolute, "/")
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1()
        + "\n";
    for (int n = 1; n < 10000; ++n) {
        const QString entry = n == 1 ? name : QStringLiteral("%1.%2").arg(name).arg(n);
        const QString infoPath = trash + QStringLiteral("/info/") + entry + QStringLiteral(".trashinfo");
        const QString target = trash + QStringLiteral("/files/") + entry;
        // The info file claims the name; a name taken by another entry is skipped.
        const int fd = ::open(native(infoPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // The info file is on disk before the file moves: a trashed file
        // can always be restored. A full disk fails here, leaving the file.
        bool written = ::write(fd, info.constData(), size_t(info.size())) == info.size();
        written = ::fsync(fd) == 0 && written;
        written = ::close(fd) == 0 && written;
        struct stat st {};
        if (!written || statOf(target, &st, false)) {
            ::unlink(native(infoPath).constData());
            if (!written)
                return false;
            continue;
        }
        if (::rename(native(absolute).constData(), native(target).constData()) == 0) {
            // The rename itself survives a power cut.
            const int dirFd = ::open(native(trash + QStringLiteral("/files")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dirFd >= 0) {
                ::fsync(dirFd);
                ::close(dirFd);
            }
            *where = {absolute, target, infoPath};
            return true;
        }
        ::unlink(native(infoPath).constData());
        return false;
    }
    return false;
}

} // namespace

Result removeToTrash(const QString &path, bool *trashed, const FileStamp &expected, TrashedFile *where)
{
    if (trashed)
        *trashed = false;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat st {};
    if (!statOf(absolute, &st, false))
        return Result::failure(QCoreApplication::translate("util", "文件不存在"));
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return Result::failure(QCoreApplication::translate("util", "不是普通文件"));
    const QString trash = trashFor(absolute, st.st_dev);
    if (trash.isEmpty())
        return Result::failure(QCoreApplication::translate("util", "此文件所在的磁盘没有可用的回收站"));
    errno = 0;
    TrashedFile moved;
    if (!moveIntoTrash(absolute, trash, &moved)) {
        const int code = errno;
        return Result::failure(code == ENOSPC ? QCoreApplication::translate("util", "磁盘空间不足")
                               : code ? QString::fromLocal8Bit(std::strerror(code))
                                      : QCoreApplication::translate("util", "回收站无法接收此文件"));
    }
    // The path is checked, then moved by name: a file renamed into its place
    // in between would be taken instead. What moved is looked at again.
    if (expected.valid()) {
        dev_t device = 0;
        ino_t inode = 0;
        if (!identityOf(moved.files, absolute, &device, &inode) || quint64(device) != expected.device
            || quint64(inode) != expected.inode) {
            const Result back = restoreFromTrash(moved);
            return Result::failure(back ? QCoreApplication::translate("util", "文件在移入回收站时被替换，已移回原处")
                                        : QCoreApplication::translate("util", "文件在移入回收站时被替换，它留在回收站中：%1").arg(moved.files));
        }
    }
    if (where)
        *where = moved;
    if (trashed)
        *trashed = true;
    return Result::success();
}

Result restoreFromTrash(const TrashedFile &file)
{
    // Never over a file that took the place meanwhile.
    if (::renameat2(AT_FDCWD, native(file.files).constData(), AT_FDCWD, native(file.original).constData(),
                    RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return Result::failure(QCoreApplication::translate("util", "无法从回收站移回：%1").arg(file.original));
        struct stat st {};
        if (statOf(file.original, &st, false)
            || ::rename(native(file.files).constData(), native(file.original).constData()) != 0)
            return Result::failure(QCoreApplication::translate("util", "无法从回收站移回：%1").arg(file.original));
    }
    if (!file.info.isEmpty())
        ::unlink(native(file.info).constData());
    return Result::success();
}

void purgeFromTrash(const TrashedFile &file)
{
    // The file first: an info file without its file is what a desktop
    // shows as an empty entry, a file without info one it cannot restore.
    ::unlink(native(file.files).constData());
    if (!file.info.isEmpty())
        ::unlink(native(file.info).constData());
}

#endif

} // namespace pixvane
