// pixvane: batch work on image files.

#include "shell/mainwindow.h"
#include "util/language.h"
#include "widgets/decor.h"

#include <QApplication>
#include <QEventLoop>
#include <QTextStream>

namespace {

const char *const kDescription =
    "Batch work on image files: compress or convert, merge, or cut, in a window.";

} // namespace

int main(int argc, char **argv)
{
    const QStringList arguments = pixvane::argumentList(argc, argv);
    if (const int code = pixvane::handleProgramArguments(QStringLiteral("pixvane"), QString::fromUtf8(kDescription), arguments);
        code >= 0)
        return code;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pixvane"));
    QApplication::setApplicationVersion(QStringLiteral(PIXVANE_VERSION));
    // Our texts and Qt's own dialogs (pickers, message box buttons) in the
    // chosen language.
    const pixvane::AppPaths paths = pixvane::AppPaths::forMainProgram(QCoreApplication::applicationDirPath());
    pixvane::applyLanguage(pixvane::programLanguage(arguments, paths.configini));
    // The window lives in the tray while minimised; only its own close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    TForm_main window;
    if (window.quitRequested())
        return 0;
    // Files and folders handed over by the desktop ("Open with") or the
    // command line fill the list, folders with their sub-folders as the
    // folder picker lists them.
    const bool listing = window.openPaths(pixvane::scanProgramArguments(QCoreApplication::arguments()).paths, true)
        && window.isListing();
    // The package check asks what the list holds after such a start.
    if (qEnvironmentVariableIsSet("PIXVANE_PRINT_LIST")) {
        if (listing) {
            QEventLoop wait;
            QObject::connect(&window, &TForm_main::folderListed, &wait, &QEventLoop::quit);
            wait.exec();
        }
        QTextStream(stdout) << window.jobOptions().list.join(u'\n') << "\n";
        return 0;
    }
    window.show();
    return app.exec();
}
