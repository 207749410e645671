// update: replaces the files of the main program with those of the current
// release and starts it again.

#include "updater/tform1.h"
#include "util/apppaths.h"
#include "widgets/decor.h"

#include <QApplication>
#include <QLocale>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("update"));
    pixvane::installQtTranslations(QLocale::system());
    const pixvane::AppPaths paths = pixvane::AppPaths::forFolder(QCoreApplication::applicationDirPath());
    pixvane::TForm1 window(pixvane::UpdaterOptions::forFolder(paths.appdir));
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return app.exec();
}
