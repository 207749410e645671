#include "util/fileid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/stat.h>
#endif

#include <QDateTime>

namespace pixvane {

QString whyNotAFile(const QString &path)
{
#ifndef Q_OS_WIN
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0) {
        if (errno == ELOOP)
            return QCoreApplication::translate("batch", "符号链接循环");
        if (errno == EACCES)
            return QCoreApplication::translate("batch", "没有权限读取");
        if (errno == ENAMETOOLONG)
            return QCoreApplication::translate("batch", "文件名过长");
        if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return QCoreApplication::translate("batch", "符号链接指向的文件不存在");
        return QCoreApplication::translate("batch", "文件不存在");
    }
    if (S_ISDIR(st.st_mode))
        return QCoreApplication::translate("batch", "是文件夹，不是文件");
    if (!S_ISREG(st.st_mode))
        return QCoreApplication::translate("batch", "不是普通文件（管道、设备或套接字）");
    return {};
#else
    return QFileInfo(path).isFile() ? QString() : QCoreApplication::translate("batch", "文件不存在");
#endif
}

FileStamp stampOf(const QString &path)
{
    FileStamp stamp;
#ifndef Q_OS_WIN
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return stamp;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#else
    const QFileInfo info(path);
    if (!info.isFile())
        return stamp;
    stamp.size = info.size();
    stamp.mtimeNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
#endif
    return stamp;
}


QString fileKey(const QString &path)
{
    if (path.isEmpty())
        return {};
#ifndef Q_OS_WIN
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return QStringLiteral("i:%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
#else
    if (QFileInfo::exists(path))
        return QStringLiteral("p:") + QFileInfo(path).canonicalFilePath().toLower();
#endif
    // Not there (yet): where it would be.
    return pathKey(path);
}

QString fileKey(const FileStamp &stamp)
{
#ifndef Q_OS_WIN
    if (stamp.valid())
        return QStringLiteral("i:%1:%2").arg(stamp.device).arg(stamp.inode);
#else
    Q_UNUSED(stamp);
#endif
    return {};
}

QString pathKey(const QString &path)
{
    if (path.isEmpty())
        return {};
    QString rest;
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The last name stays as it is; the folders above it are resolved.
    const qsizetype last = current.lastIndexOf(u'/');
    if (last > 0) {
        rest = current.mid(last + 1);
        current = current.left(last);
    }
    while (true) {
        const QFileInfo info(current);
        if (info.exists())
            return QStringLiteral("p:") + QDir::cleanPath(info.canonicalFilePath() + u'/' + rest);
        const qsizetype slash = current.lastIndexOf(u'/');
        if (slash <= 0)
            return QStringLiteral("p:") + QDir::cleanPath(current + u'/' + rest);
        // For /data/new/sub/x.png with only /data present, rest grows from x.png to sub/x.png to
        // new/sub/x.png, and the key is p:/data/new/sub/x.png.
        rest = current.mid(slash + 1) + u'/' + rest;
        current = current.left(slash);
    }
}

Result checkInside(const QString &root, const QString &path)
{
    const QString real = QFileInfo(root).canonicalFilePath();
    if (real.isEmpty())
        return Result::failure(QCoreApplication::translate("util", "文件夹不存在：%1").arg(root));
    // Drops the two characters of the "p:" prefix.
    const QString where = pathKey(path).mid(2);
    // The closing slash keeps /app from matching /app2/x.
    const QString prefix = real.endsWith(u'/') ? real : real + u'/';
    if (!where.startsWith(prefix) || where.size() == prefix.size())
        return Result::failure(QCoreApplication::translate("util", "目标 %1 经由链接指向程序文件夹之外（%2），已拒绝").arg(path, where));
    return Result::success();
}

} // namespace pixvane
