// update: replaces the files of the main program with those of the current
// release and starts it again.

#include "updater/tform1.h"
#include "util/apppaths.h"
#include "widgets/decor.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

namespace {

const char *const kDescription =
    "Replaces the files of pixvane with those of its current release and starts it again.";

} // namespace

int main(int argc, char *argv[])
{
    const QStringList arguments = pixvane::argumentList(argc, argv);
    if (const int code = pixvane::handleProgramArguments(QStringLiteral("update"), QString::fromUtf8(kDescription), arguments);
        code >= 0)
        return code;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("update"));
    QApplication::setApplicationVersion(QStringLiteral(PIXVANE_VERSION));
    const pixvane::AppPaths paths = pixvane::AppPaths::forUpdater(QCoreApplication::applicationDirPath());
    pixvane::applyLanguage(pixvane::programLanguage(arguments, paths.configini));
    if (paths.installed) {
        // A package must not rewrite its own files: its updates come from
        // the package manager.
        QMessageBox::information(nullptr, QCoreApplication::translate("update", "友情提示"),
                                 pixvane::packageUpdateNote());
        return 0;
    }
    pixvane::TForm1 window(pixvane::UpdaterOptions::forFolder(paths.appdir));
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return app.exec();
}
