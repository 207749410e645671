#include "shellparts/remoteassist.h"

#include "shellparts/downloadwindow.h"
#include "update/servicesettings.h"
#include "util/executable.h"
#include "util/process.h"
#include "widgets/placement.h"
#include "widgets/toast.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QPointer>
#include <QWidget>

namespace pixvane {

namespace {

QString caption() { return QCoreApplication::translate("shellparts", "友情提示"); }
QString prompt()
{
    return QCoreApplication::translate("shellparts", "即将打开远程协助工具吗，等待几秒，程序启动后，请将设备代码和临时密码发给我们");
}

// then is called without a test, so it must not be empty. It gets true for the Ok button alone;
// Cancel, Escape and closing the box all give false.
void ask(QWidget *parent, const QString &text, std::function<void(bool ok)> then)
{
    auto *box = new QMessageBox(QMessageBox::Question, caption(), text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, then = std::move(then)](int) { then(box->clickedButton() == box->button(QMessageBox::Ok)); });
    box->open();
}

} // namespace

// The name is appended directly, so downloaddir has to end with a separator.
QString remoProgramPath(const AppPaths &paths)
{
    return paths.downloaddir + QStringLiteral("remo") + exeSuffix();
}

// The order is the preference: installed copies of ToDesk come before our own file. findExecutable
// may return the /opt path again, which does no harm because N10Click stops at the first usable
// entry.
QStringList remoteToolCandidates(const AppPaths &paths)
{
    QStringList tools;
#ifdef Q_OS_WIN
    tools << QStringLiteral("C:/Program Files (x86)/ToDesk/ToDesk.exe") << QStringLiteral("C:/Program Files/ToDesk/ToDesk.exe");
#else
    tools << QStringLiteral("/opt/todesk/bin/todesk");
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("todesk"));
    if (!onPath.isEmpty())
        tools << onPath;
#endif
    tools << remoProgramPath(paths);
    return tools;
}

// Captures settings and appdir by value, since both locals are gone when the functions are called.
// bounded(10) gives 0 to 9, drawn anew on each call of nextRemoUrl.
RemoteAssist RemoteAssist::defaults(const AppPaths &paths)
{
    RemoteAssist assist;
    assist.candidates = remoteToolCandidates(paths);
    assist.remo = remoProgramPath(paths);
    const ServiceSettings settings = ServiceSettings::load(paths.configini);
    assist.nextRemoUrl = [settings] {
        return settings.remoUrl(static_cast<int>(QRandomGenerator::global()->bounded(10)));
    };
    assist.remoUrl = assist.nextRemoUrl();
    const QString appdir = paths.appdir;
    assist.start = [appdir](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments, appdir);
    };
    return assist;
}

// Builds the defaults on every click, so the configuration file is read again each time.
void N10Click(QWidget *mainWindow, TForm_down *down, const AppPaths &paths)
{
    N10Click(mainWindow, down, paths, RemoteAssist::defaults(paths));
}

void N10Click(QWidget *mainWindow, TForm_down *down, const AppPaths &paths, const RemoteAssist &assist)
{
    QString tool;
    for (const QString &candidate : assist.candidates) {
        if (!QFileInfo(candidate).isFile())
            continue;
        // Our own tool is used only while it is a whole program; anything
        // else under its name (a page a mirror sent, a cut file) goes, and
        // is downloaded again.
        if (candidate == assist.remo && !checkExecutableFile(candidate, true)) {
            QFile::remove(candidate);
            continue;
        }
        tool = candidate;
        break;
    }
    if (!tool.isEmpty()) {
        // The own tool gets the program folder; ToDesk gets nothing.
        const bool own = tool == assist.remo;
        const QStringList arguments = own ? QStringList{paths.appdir} : QStringList{};
        ask(mainWindow, prompt(), [mainWindow, tool, arguments, own, start = assist.start](bool ok) {
            if (!ok || !start || start(tool, arguments))
                return;
            // A tool of ours that does not start is fetched anew next time.
            if (own)
                QFile::remove(tool);
            laymsg(own ? QCoreApplication::translate("shellparts", "无法启动远程协助工具，请再点一次重新下载")
                       : QCoreApplication::translate("shellparts", "无法启动远程协助工具"),
                   0, mainWindow);
        });
        return;
    }
    const QString url = assist.remoUrl;
    const std::function<QString()> nextUrl = assist.nextRemoUrl;
    const QString target = assist.remo;
    const HttpOptions options = ServiceSettings::load(paths.configini).httpOptions();
    QPointer<TForm_down> window(down);
    ask(mainWindow, QCoreApplication::translate("shellparts", "您还未下载远程协助工具，系统将下载远程协助工具"),
        [mainWindow, window, url, nextUrl, target, options](bool ok) {
            if (!ok) {
                laymsg(QCoreApplication::translate("shellparts", "您取消了操作"), 0, mainWindow);
                return;
            }
            if (!window)
                return;
            window->downurl = url;
            window->nextUrl = nextUrl;
            window->downtofilename = target;
            window->setWindowTitle(QCoreApplication::translate("shellparts", "远程协助工具下载(首次运行时会显示此下载窗口)"));
            window->subtitle = QCoreApplication::translate("shellparts", "远程协助工具");
            window->isautoopen = true;
            window->httpOptions = options;
            window->check = DownloadCheck();
            window->check.program = true;
            window->check.root = QFileInfo(target).absolutePath();
            placeCentredOn(window, mainWindow);
            window->show();
            window->raise();
            window->activateWindow();
        });
}

} // namespace pixvane
