/*
 * Works out the folder set for a running executable, with a marker file on disk deciding between a
 * self-contained layout and an installed one. forMainProgram() and forUpdater() normalise the
 * folder they are given, test for the marker and hand over to forInstalled() or forFolder(), so
 * both programs arrive at the same installed paths from different starting points. Folders are
 * only computed here, not created.
 */
#include "util/apppaths.h"

#include <QFileInfo>
#include <QStandardPaths>

// Both are set by the build from the install layout (GNUInstallDirs).
#ifndef PIXVANE_HELPER_FROM_BIN
#define PIXVANE_HELPER_FROM_BIN "../libexec/pixvane"
#endif
#ifndef PIXVANE_BIN_FROM_HELPER
#define PIXVANE_BIN_FROM_HELPER "../../bin"
#endif

namespace pixvane {

namespace {

QString folderPath(const QString &folder)
{
    QString path = QDir::cleanPath(QDir(folder).absolutePath()) + u'/';
    // cleanPath() drops a trailing slash except on the root, where appending one gives "//".
    if (path == u"//")
        path = QStringLiteral("/");
    return path;
}

QString userFolder(QStandardPaths::StandardLocation location, const QString &fallback)
{
    // An empty result must not reach folderPath(), which would resolve it to the current
    // directory.
    const QString found = QStandardPaths::writableLocation(location);
    return folderPath(found.isEmpty() ? fallback : found);
}

bool hasMarker(const QString &helperFolder)
{
    return QFileInfo(helperFolder + AppPaths::installMarkerName()).isFile();
}

} // namespace

QString AppPaths::installMarkerName() { return QStringLiteral("installed"); }

QString AppPaths::helperFromProgram() { return QStringLiteral(PIXVANE_HELPER_FROM_BIN "/"); }

QString AppPaths::programFromHelper() { return QStringLiteral(PIXVANE_BIN_FROM_HELPER "/"); }

QString AppPaths::userConfigFolder()
{
    // Named here rather than through AppConfigLocation: the updater runs
    // under an application name of its own and must find the same files.
    return userFolder(QStandardPaths::GenericConfigLocation, QDir::homePath() + QStringLiteral("/.config"))
        + QStringLiteral("pixvane/");
}

AppPaths AppPaths::forFolder(const QString &folder)
{
    AppPaths p;
    p.appdir = folderPath(folder);
    p.logdir = p.appdir + QStringLiteral("log/");
    p.configdir = p.appdir + QStringLiteral("config/");
    p.configini = p.configdir + QStringLiteral("config.ini");
    p.helperdir = p.appdir;
    p.downloaddir = p.appdir;
    p.workdir = p.appdir;
    return p;
}

AppPaths AppPaths::forInstalled(const QString &programFolder)
{
    AppPaths p;
    p.installed = true;
    p.appdir = folderPath(programFolder);
    // With the default layout, "/usr/bin/" gives "/usr/bin/../libexec/pixvane/", which
    // folderPath() collapses to "/usr/libexec/pixvane/".
    p.helperdir = folderPath(p.appdir + helperFromProgram());
    p.configdir = userConfigFolder();
    p.configini = p.configdir + QStringLiteral("config.ini");
    p.workdir = userFolder(QStandardPaths::GenericDataLocation, QDir::homePath() + QStringLiteral("/.local/share"))
        + QStringLiteral("pixvane/");
    p.logdir = p.workdir + QStringLiteral("log/");
    p.downloaddir = userFolder(QStandardPaths::DownloadLocation, QDir::homePath());
    return p;
}

AppPaths AppPaths::forMainProgram(const QString &programFolder)
{
    const QString folder = folderPath(programFolder);
    if (hasMarker(folderPath(folder + helperFromProgram())))
        return forInstalled(folder);
    return forFolder(folder);
}

AppPaths AppPaths::forUpdater(const QString &updaterFolder)
{
    const QString folder = folderPath(updaterFolder);
    // The marker lies beside the updater, so its own folder is tested. forInstalled() expects the
    // main program's folder, hence the step back: "/usr/libexec/pixvane/../../bin/" becomes
    // "/usr/bin/".
    if (hasMarker(folder))
        return forInstalled(folder + programFromHelper());
    return forFolder(folder);
}

} // namespace pixvane
