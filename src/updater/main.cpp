// update: replaces the files of the main program with those of the current
// release and starts it again.

#include "updater/tform1.h"
#include "util/apppaths.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("update"));
    const pixvane::AppPaths paths = pixvane::AppPaths::forFolder(QCoreApplication::applicationDirPath());
    pixvane::TForm1 window(pixvane::UpdaterOptions::forFolder(paths.appdir));
    window.show();
    return app.exec();
}
