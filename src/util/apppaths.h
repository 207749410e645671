#pragma once

#include <QDir>
#include <QString>

namespace pixvane {

// The program's folders, fixed at start-up. Each ends with '/'.
struct AppPaths {
    QString appdir;    // folder of the running executable
    QString logdir;    // appdir + "log/"
    QString configdir; // appdir + "config/"
    QString configini; // configdir + "config.ini"

    static AppPaths forFolder(const QString &folder)
    {
        AppPaths p;
        p.appdir = QDir::cleanPath(QDir(folder).absolutePath()) + u'/';
        if (p.appdir == u"//")
            p.appdir = QStringLiteral("/");
        p.logdir = p.appdir + QStringLiteral("log/");
        p.configdir = p.appdir + QStringLiteral("config/");
        p.configini = p.configdir + QStringLiteral("config.ini");
        return p;
    }
};

} // namespace pixvane
