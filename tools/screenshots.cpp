// screenshots: paints every window of both programs at its own size into
// PNG files, in the language asked for, to look at how the texts fit.
//
//   screenshots DIR [zh|en]      (QT_QPA_PLATFORM=offscreen works)
//
// Writes DIR/<lang>-main.png (and -main-merge.png, -main-cut.png),
// -about.png, -about-installed.png, -watermark.png, -download.png,
// -updater.png. The windows run from a temporary program folder and ask no
// server anything.

#include "shell/mainwindow.h"
#include "shellparts/downloadwindow.h"
#include "updater/tform1.h"
#include "widgets/decor.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace pixvane;

namespace {

bool save(QWidget *window, const QString &file)
{
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    QTest::qWait(200);
    const bool ok = window->grab().save(file);
    QTextStream(stdout) << file << (ok ? "" : " (not written)") << "\n";
    window->hide();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: screenshots DIR [zh|en]\n";
        return 2;
    }
    const QString dir = args.at(1);
    const QString lang = args.value(2, QStringLiteral("en"));
    QDir().mkpath(dir);
    applyLanguage(languageFromText(lang).value_or(Language::English));
    const QString prefix = QDir(dir).filePath(lang + u'-');

    QTemporaryDir folder;
    MainWindowOptions options;
    options.appdir = folder.path();
    options.checkUpdates = false;
    TForm_main main(options);
    bool ok = save(&main, prefix + QStringLiteral("main.png"));
    if (auto *tabs = main.findChild<QTabWidget *>(QStringLiteral("PageControl1"))) {
        const QStringList pages = {QStringLiteral("merge"), QStringLiteral("cut")};
        for (int i = 1; i < tabs->count() && i <= pages.size(); ++i) {
            tabs->setCurrentIndex(i);
            ok = save(&main, prefix + QStringLiteral("main-%1.png").arg(pages.at(i - 1))) && ok;
        }
        tabs->setCurrentIndex(0);
    }
    ok = save(main.aboutWindow(), prefix + QStringLiteral("about.png")) && ok;
    main.aboutWindow()->setPackaged(true);
    ok = save(main.aboutWindow(), prefix + QStringLiteral("about-installed.png")) && ok;
    ok = save(main.waterWindow(), prefix + QStringLiteral("watermark.png")) && ok;
    if (auto *down = main.findChild<TForm_down *>()) {
        down->setWindowTitle(QCoreApplication::translate("shellparts", "远程协助工具下载(首次运行时会显示此下载窗口)"));
        ok = save(down, prefix + QStringLiteral("download.png")) && ok;
    }

    UpdaterOptions updater = UpdaterOptions::forFolder(folder.path() + u'/');
    updater.settings.serviceBase = QStringLiteral("http://127.0.0.1:9/");
    updater.endMainProgram = false;
    updater.startProgram = [](const QString &) { return false; };
    TForm1 form(updater);
    ok = save(&form, prefix + QStringLiteral("updater.png")) && ok;
    return ok ? 0 : 1;
}
