#include "util/regularfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pixvane {

namespace {

FileBytes refused(FileBytes::Status status, const QString &path)
{
    FileBytes f;
    f.status = status;
    switch (status) {
    case FileBytes::Missing:
        f.message = QCoreApplication::translate("util", "%1 不存在").arg(path);
        break;
    case FileBytes::NotRegular:
        f.message = QCoreApplication::translate("util", "%1 不是普通文件（文件夹、管道、设备或套接字），未读取").arg(path);
        break;
    case FileBytes::TooLarge:
        f.message = QCoreApplication::translate("util", "%1 过大，未读取").arg(path);
        break;
    case FileBytes::Read:
    case FileBytes::Failed:
        break;
    }
    return f;
}

#ifndef Q_OS_WIN
FileBytes failed(const QString &path, int error)
{
    FileBytes f;
    f.message = QCoreApplication::translate("util", "无法读取 %1：%2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    return f;
}
#endif

} // namespace

FileBytes readRegularFile(const QString &path, qint64 maxBytes)
{
    if (path.isEmpty())
        return refused(FileBytes::Missing, path);
#ifndef Q_OS_WIN
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a pipe for reading returns at once instead of
    // waiting for a writer; O_NOCTTY: a terminal never becomes ours.
    int fd = -1;
    do
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (error == ENOENT || error == ENOTDIR)
            return refused(FileBytes::Missing, path);
        // A socket cannot be opened at all; a folder opens but is refused below.
        if (error == ENXIO || error == EOPNOTSUPP
            || (::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode)))
            return refused(FileBytes::NotRegular, path);
        return failed(path, error);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failed(path, errno);
    if (!S_ISREG(st.st_mode))
        return refused(FileBytes::NotRegular, path);
    if (st.st_size > maxBytes)
        return refused(FileBytes::TooLarge, path);
    FileBytes f;
    f.bytes.reserve(qsizetype(st.st_size));
    // Read to the end, whatever the size said: the file may grow while read,
    // but never past the limit.
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed(path, errno);
        }
        if (n == 0)
            break;
        if (f.bytes.size() + n > maxBytes)
            return refused(FileBytes::TooLarge, path);
        f.bytes.append(buffer, qsizetype(n));
    }
    f.status = FileBytes::Read;
    return f;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return refused(FileBytes::Missing, path);
    if (!info.isFile())
        return refused(FileBytes::NotRegular, path);
    if (info.size() > maxBytes)
        return refused(FileBytes::TooLarge, path);
    QFile file(path);
    FileBytes f;
    if (!file.open(QIODevice::ReadOnly)) {
        f.message = QCoreApplication::translate("util", "无法读取 %1：%2").arg(path, file.errorString());
        return f;
    }
    f.bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        f.bytes.clear();
        f.message = QCoreApplication::translate("util", "无法读取 %1：%2").arg(path, file.errorString());
        return f;
    }
    if (f.bytes.size() > maxBytes)
        return refused(FileBytes::TooLarge, path);
    f.status = FileBytes::Read;
    return f;
#endif
}

} // namespace pixvane
