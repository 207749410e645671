#include "util/fileid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace pixvane {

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
    // Not there (yet): the nearest folder that exists, resolved, and the
    // names below it.
    QString rest;
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (true) {
        const QFileInfo info(current);
        if (info.exists()) {
            const QString base = info.canonicalFilePath();
            return QStringLiteral("p:") + QDir::cleanPath(base + u'/' + rest);
        }
        const qsizetype slash = current.lastIndexOf(u'/');
        if (slash <= 0)
            return QStringLiteral("p:") + QDir::cleanPath(current + u'/' + rest);
        rest = rest.isEmpty() ? current.mid(slash + 1) : current.mid(slash + 1) + u'/' + rest;
        current = current.left(slash);
    }
}

} // namespace pixvane
