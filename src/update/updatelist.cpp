/*
 * Decides which files of a release have to be fetched and where each may be written.
 * buildUpdateList() sends an element without a problem through resolveTarget() first and looks at
 * the disk only with the path that came back. Refused elements stay in the list so that they can
 * be shown, but only accepted rows add to the total.
 */
#include "update/updatelist.h"

#include "util/fileversion.h"
#include "util/helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace pixvane {

Result resolveTarget(const QString &appdir, const QString &tofilename, QString *target)
{
    // Separators are unified before any test, so that "..\x" is caught by the same segment check
    // as "../x".
    QString name = tofilename;
    name.replace(u'\\', u'/');
    const auto refuse = [&](const QString &why) {
        if (target)
            target->clear();
        return Result::failure(QCoreApplication::translate("update", "路径不合法（%1）：%2").arg(why, tofilename));
    };
    if (name.trimmed().isEmpty())
        return refuse(QCoreApplication::translate("update", "空文件名"));
    if (name.startsWith(u'/'))
        return refuse(QCoreApplication::translate("update", "绝对路径"));
    if (name.contains(u':'))
        return refuse(QCoreApplication::translate("update", "含有冒号"));
    for (QChar c : name) {
        if (c.unicode() < 0x20)
            return refuse(QCoreApplication::translate("update", "含有控制字符"));
    }
    if (name.endsWith(u'/'))
        return refuse(QCoreApplication::translate("update", "不是文件"));
    const QStringList segments = name.split(u'/');
    for (const QString &segment : segments) {
        if (segment == u"..")
            return refuse(QCoreApplication::translate("update", "上级目录"));
    }
    // cleanPath drops appdir's trailing '/', so the prefix test adds it back; without it
    // "/opt/app2/x" would pass as lying below "/opt/app". A root of "/" already ends in the
    // separator and is used as it is.
    const QString root = QDir::cleanPath(appdir);
    const QString full = QDir::cleanPath(root + u'/' + name);
    if (!full.startsWith(root == u"/" ? root : root + u'/') || full == root)
        return refuse(QCoreApplication::translate("update", "不在程序目录内"));
    if (target)
        *target = full;
    return Result::success();
}

UpdateListing buildUpdateList(const QList<UpdateFile> &files, const QString &appdir,
                              const std::function<QString(const QString &)> &versionOf)
{
    UpdateListing listing;
    for (const UpdateFile &file : files) {
        QString target;
        const Result safe = file.problem.isEmpty() ? resolveTarget(appdir, file.tofilename, &target)
                                                   : Result::failure(file.problem);
        if (safe) {
            if (file.ischeckLocal == 1 && QFileInfo(target).isFile())
                continue;
            if (file.ischeckVersion == 1) {
                const QString local = QFileInfo(target).isFile()
                    ? (versionOf ? versionOf(target) : getfileversion(target))
                    : QString();
                if (local == file.version)
                    continue;
            }
        }
        Tlistdata row;
        // Numbers follow the rows kept, not the elements, so one left out makes no gap: k = 8
        // gives "09", k = 9 gives "10".
        const qsizetype k = listing.rows.size();
        row.nob = k < 9 ? QStringLiteral("0%1").arg(k + 1) : QString::number(k + 1);
        row.filename = file.filename;
        row.tofilename = file.tofilename;
        row.size = file.size;
        // A size that is not an integer, or is negative, counts as 0, so no row can lower the
        // total. The original text stays in row.size.
        int bytes = 0;
        if (!isint(file.size, &bytes) || bytes < 0)
            bytes = 0;
        row.bytes = bytes;
        row.size1 = formatsize(bytes);
        row.uptime = file.uptime;
        row.sha256 = file.sha256.trimmed();
        if (safe) {
            row.target = target;
            listing.total += bytes;
        } else {
            row.refusal = safe.message;
            row.invalid = !file.problem.isEmpty();
        }
        listing.rows.append(row);
    }
    return listing;
}

} // namespace pixvane
