/*
 * Finds and fills a folder the program can write to, and creates its desktop shortcut. The
 * functions share no state; each works on the paths it is given. Names are appended directly to
 * appdir and folder, so those must end with '/', while desktopFolder goes through QDir and need
 * not. On systems other than Windows the shortcut is a text file whose values pass through
 * desktopExec() and desktopString().
 */
#include "shell/startup.h"

#include "util/helpers.h"
#include "util/process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pixvane::startup {

// The file's presence decides, not a return value of canwrite(), so the name here must match the
// file that canwrite() leaves behind.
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
    // Looping over a QByteArray leaves out the terminating zero that a plain literal would add as
    // a ninth drive. The first candidate is "D:/pixvane/".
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

// Works in a single pass, so the backslashes it adds are not escaped again. Only a blank in first
// place is escaped; later ones stay.
QString desktopString(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u' ' && i == 0)
            out += QStringLiteral("\\s"); // a leading blank would be trimmed away
        else
            out += c;
    }
    return out;
}

// The two layers add up: a$b becomes "a\$b" in quotes and then "a\\$b", and one backslash in the
// path ends up as four.
QString desktopExec(const QString &program)
{
    // The argument quoting first: in double quotes, with a backslash before
    // each double quote, backtick, dollar sign and backslash, and % doubled
    // (a lone % starts a field code).
    QString quoted;
    quoted.reserve(program.size() + 8);
    quoted += u'"';
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    // Then the escapes of every string value, which readers undo first.
    return desktopString(quoted);
}

// error must not be null, as it is written without a check; it is set only on failure.
QString createDesktopShortcut(const QString &exe, const QString &desktopFolder, QString *error, const QString &themeIcon)
{
    const QFileInfo program(exe);
    if (!QDir(desktopFolder).exists()) {
        *error = QCoreApplication::translate("startup", "桌面文件夹不存在：%1").arg(desktopFolder);
        return {};
    }
#ifdef Q_OS_WIN
    // Windows: a .lnk made by the shell; Qt's link() makes one.
    const QString file = QDir(desktopFolder).filePath(QStringLiteral("TalmoreVarnelo.lnk"));
    // link() does not overwrite an existing file, so an older shortcut has to go first.
    QFile::remove(file);
    if (!QFile::link(program.absoluteFilePath(), file)) {
        *error = QCoreApplication::translate("startup", "无法创建快捷方式");
        return {};
    }
    return file;
#else
    const QString file = QDir(desktopFolder).filePath(QStringLiteral("TalmoreVarnelo.desktop"));
    // The three values go into one arg() call, which fills the places in a single pass. With
    // chained calls, a path containing "%2" would be taken for a placeholder.
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=TalmoreVarnelo\n"
                                        "Comment=TalmoreVarnelo\nExec=%1\nPath=%2\nIcon=%3\nTerminal=false\n")
                             .arg(desktopExec(program.absoluteFilePath()), desktopString(program.absolutePath()),
                                  themeIcon.isEmpty() ? desktopString(program.absoluteFilePath()) : desktopString(themeIcon));
    QFile out(file);
    // flush() pushes the buffered text out, so a write error shows up here and not unnoticed at
    // close.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0 || !out.flush()) {
        *error = QCoreApplication::translate("startup", "无法写入快捷方式：%1").arg(out.errorString());
        return {};
    }
    // Some desktops refuse to start a launcher that is not executable.
    out.setPermissions(out.permissions() | QFile::ExeOwner | QFile::ExeUser);
    return file;
#endif
}

} // namespace pixvane::startup
