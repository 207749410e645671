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

Result removeToTrash(const QString &path, bool *trashed)
{
    if (trashed)
        *trashed = false;
    if (!QFile::moveToTrash(path))
        return Result::failure(QCoreApplication::translate("util", "回收站无法接收此文件"));
    if (trashed)
        *trashed = true;
    return Result::success();
}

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

bool moveIntoTrash(const QString &absolute, const QString &trash)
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
            return true;
        }
        ::unlink(native(infoPath).constData());
        return false;
    }
    return false;
}

} // namespace

Result removeToTrash(const QString &path, bool *trashed)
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
    if (!moveIntoTrash(absolute, trash)) {
        const int code = errno;
        return Result::failure(code == ENOSPC ? QCoreApplication::translate("util", "磁盘空间不足")
                               : code ? QString::fromLocal8Bit(std::strerror(code))
                                      : QCoreApplication::translate("util", "回收站无法接收此文件"));
    }
    if (trashed)
        *trashed = true;
    return Result::success();
}

#endif

} // namespace pixvane
