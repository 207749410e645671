#pragma once

#include "util/apppaths.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace pixvane {

class TForm_down;

// The remote-desktop programs looked for, in order: ToDesk where it installs
// itself (Windows: "Program Files (x86)" first, then "Program Files"; Linux:
// /opt/todesk/bin/todesk, then "todesk" on PATH), then the program's own tool
// downloaddir + "remo" (+ ".exe" on Windows): the program folder, or the
// user's download folder when installed.
QStringList remoteToolCandidates(const AppPaths &paths);
QString remoProgramPath(const AppPaths &paths);

// What N10Click works with; defaults() gives the real ones.
struct RemoteAssist {
    QStringList candidates;                 // existing-or-not paths in order of preference
    QString remo;                           // the program's own tool (also the download target)
    QString remoUrl;                        // where the tool is downloaded from
    std::function<QString()> nextRemoUrl;   // a mirror drawn anew for each download (optional)
    std::function<bool(const QString &program, const QStringList &arguments)> start;

    static RemoteAssist defaults(const AppPaths &paths);
};

// "远程协助": asks, then starts the first tool found (ToDesk with no
// arguments, the own tool with appdir as its argument), or offers to
// download the own tool in the download window, shown centred on
// mainWindow. Returns at once; the questions are window-modal.
void N10Click(QWidget *mainWindow, TForm_down *down, const AppPaths &paths);
void N10Click(QWidget *mainWindow, TForm_down *down, const AppPaths &paths, const RemoteAssist &assist);

} // namespace pixvane
