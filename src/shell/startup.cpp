#include "shell/startup.h"

#include "util/helpers.h"
#include "util/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pixvane::startup {

bool probeWritable(const QString &appdir)
{
    canwrite(appdir);
    const QString probe = appdir + QStringLiteral("t1e2s3t4.txt");
    if (!QFileInfo::exists(probe))
        return false;
    QFile::remove(probe);
    return true;
}

QStringList relocationCandidates()
{
#ifdef Q_OS_WIN
    QStringList out;
    for (const char drive : QByteArrayLiteral("DCEFGHIJ"))
        out.append(QStringLiteral("%1:/pixvane/").arg(QLatin1Char(drive)));
    return out;
#else
    const QString home = QDir::homePath();
    return {home + QStringLiteral("/.local/share/pixvane/"), home + QStringLiteral("/pixvane/")};
#endif
}

bool preparedir(const QString &folder)
{
    if (!ensuredir(folder))
        return false;
    return ensuredir(folder + QStringLiteral("config/"));
}

QString mainProgramName() { return QStringLiteral("pixvane") + exeSuffix(); }

QString supersededProgramName() { return QStringLiteral("corvelpixvane") + exeSuffix(); }

QStringList programFiles()
{
    return {mainProgramName(), QStringLiteral("update") + exeSuffix(), QStringLiteral("isbd.txt"),
            QStringLiteral("webptopic") + exeSuffix()};
}

void copyfiles(const QString &appdir, const QString &folder)
{
    for (const QString &name : programFiles()) {
        const QString from = appdir + name;
        const QString to = folder + name;
        if (QFileInfo::exists(from) && !QFileInfo::exists(to))
            QFile::copy(from, to); // keeps the permissions, so programs stay executable
    }
}

QString readIsbd(const QString &appdir)
{
    const QString file = appdir + QStringLiteral("isbd.txt");
    if (!QFileInfo::exists(file))
        return {};
    return readtext(file, QString()).trimmed();
}

QString createDesktopShortcut(const QString &exe, const QString &desktopFolder, QString *error)
{
    const QFileInfo program(exe);
    if (!QDir(desktopFolder).exists()) {
        *error = QStringLiteral("桌面文件夹不存在：%1").arg(desktopFolder);
        return {};
    }
#ifdef Q_OS_WIN
    // Windows: a .lnk made by the shell; Qt's link() makes one.
    const QString file = QDir(desktopFolder).filePath(QStringLiteral("TalmoreVarnelo.lnk"));
    QFile::remove(file);
    if (!QFile::link(program.absoluteFilePath(), file)) {
        *error = QStringLiteral("无法创建快捷方式");
        return {};
    }
    return file;
#else
    const QString file = QDir(desktopFolder).filePath(QStringLiteral("TalmoreVarnelo.desktop"));
    // Exec quoting of the desktop entry format: the path in double quotes,
    // with ", `, $ and \ escaped.
    QString quoted = program.absoluteFilePath();
    for (const QChar c : {u'\\', u'"', u'`', u'$'})
        quoted.replace(c, QStringLiteral("\\") + c);
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=TalmoreVarnelo\n"
                                        "Comment=TalmoreVarnelo\nExec=\"%1\"\nPath=%2\nIcon=%3\nTerminal=false\n")
                             .arg(quoted, program.absolutePath(), program.absoluteFilePath());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0 || !out.flush()) {
        *error = QStringLiteral("无法写入快捷方式：%1").arg(out.errorString());
        return {};
    }
    out.setPermissions(out.permissions() | QFile::ExeOwner | QFile::ExeUser);
    return file;
#endif
}

} // namespace pixvane::startup
