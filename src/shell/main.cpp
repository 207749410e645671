// pixvane: batch work on image files.

#include "shell/mainwindow.h"
#include "widgets/decor.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pixvane"));
    // Qt's own dialogs (pickers, message box buttons) in the desktop's language.
    pixvane::installQtTranslations(QLocale::system());
    // The window lives in the tray while minimised; only its own close ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    TForm_main window;
    if (window.quitRequested())
        return 0;
    window.show();
    return app.exec();
}
