#pragma once

#include <QDir>
#include <QString>

namespace pixvane {

// The program's folders, fixed at start-up. Each ends with '/'.
//
// A program run from its own folder (the build tree, a copied folder) keeps
// everything in that folder. An installed program (cmake --install, the
// package) cannot write its folder: its settings, logs and downloads go to
// the user's folders instead. The install rules put a marker file beside
// the updater in <prefix>/libexec/pixvane/; a program is installed exactly
// when that marker lies where the install layout puts it relative to the
// running executable, whatever the prefix.
struct AppPaths {
    QString appdir;      // folder of the running main program
    QString logdir;      // appdir + "log/"; installed: the user's data folder + "log/"
    QString configdir;   // appdir + "config/"; installed: the user's configuration folder
    QString configini;   // configdir + "config.ini"
    QString helperdir;   // folder of the updater: appdir; installed: <prefix>/libexec/pixvane/
    QString downloaddir; // where downloaded tools go: appdir; installed: the user's download folder
    QString workdir;     // the program's own writable folder: appdir; installed: the user's data folder
    bool installed = false;

    // A program that lives in folder and keeps its files there.
    static AppPaths forFolder(const QString &folder);
    // An installed program whose main executable is in programFolder; the
    // user's folders come from QStandardPaths.
    static AppPaths forInstalled(const QString &programFolder);

    // The main program in programFolder (its bin/ when installed).
    static AppPaths forMainProgram(const QString &programFolder);
    // The updater in updaterFolder (<prefix>/libexec/pixvane/ when installed).
    static AppPaths forUpdater(const QString &updaterFolder);

    // The name of the marker file the install rules write.
    static QString installMarkerName();
    // The updater's folder seen from the main program's folder in the
    // install layout, and the other way round (each ends with '/').
    static QString helperFromProgram();
    static QString programFromHelper();
    // The user's configuration folder for pixvane (what AppConfigLocation
    // gives the main program, the same for the updater), ending with '/'.
    static QString userConfigFolder();
};

} // namespace pixvane
