#include "imaging/sourceprobe.h"

#include <QFile>

#include <algorithm>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pixvane::imaging {

qint64 SourceProbe::declaredBytes() const
{
    const int w = infoRead ? info.width : width;
    const int h = infoRead ? info.height : height;
    return qint64(w) * h * 4 * std::max(1, std::max(frames.readable, infoRead ? info.pages : 1));
}

int openRegularFile(const QString &path, FileStamp *stamp)
{
#ifndef Q_OS_WIN
    // Only what is a regular file by its name is opened, and only the file
    // it was is read.
    const QByteArray native = QFile::encodeName(path);
    struct stat named {};
    if (::stat(native.constData(), &named) != 0 || !S_ISREG(named.st_mode))
        return -1;
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != named.st_dev || st.st_ino != named.st_ino) {
        ::close(fd);
        return -1;
    }
    stamp->device = quint64(st.st_dev);
    stamp->inode = quint64(st.st_ino);
    stamp->size = qint64(st.st_size);
    stamp->mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return fd;
#else
    *stamp = stampOf(path);
    return stamp->valid() ? 0 : -1;
#endif
}

bool readProbedFile(const QString &path, const FileStamp &stamp, QByteArray *bytes)
{
#ifndef Q_OS_WIN
    FileStamp now;
    const int fd = openRegularFile(path, &now);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    if (!(now == stamp))
        return false;
    *bytes = file.read(stamp.size);
    return bytes->size() == stamp.size;
#else
    Q_UNUSED(path);
    Q_UNUSED(stamp);
    Q_UNUSED(bytes);
    return false;
#endif
}

} // namespace pixvane::imaging
