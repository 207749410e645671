// screenshots: paints every window of both programs at its own size into
// PNG files, in the language asked for, to look at how the texts fit.
//
//   screenshots DIR [zh|en]      (QT_QPA_PLATFORM=offscreen works)
//
// Writes DIR/<lang>-main.png (and -main-merge.png, -main-cut.png),
// -about.png, -about-installed.png, -watermark.png, -download.png,
// -updater.png and -updater-offline.png (its list could not be had),
// -results.png (rows with notes), -results-failures.png (the failures
// filter), -compare.png (a source against a low-quality output) and, on a
// real display (xvfb-run), -screen-watermark.png: the whole screen with the
// watermark window where it opens. The windows run from a temporary program
// folder and ask no server anything.

#include "batch/presets.h"
#include "shell/comparewindow.h"
#include "shell/mainwindow.h"
#include "shell/presetcontrol.h"
#include "shell/resultview.h"
#include "shellparts/downloadwindow.h"
#include "updater/tform1.h"
#include "watermarkui/tform_water.h"
#include "widgets/decor.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QMessageBox>
#include <QScreen>
#include <QSpinBox>
#include <QPainter>
#include <QSignalSpy>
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

// A picture with text, edges and gradients, where compression shows.
QImage samplePicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(40, 110, 200));
    sky.setColorAt(1, QColor(250, 190, 120));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromHsv(i * 30, 200, 220));
        p.setPen(QPen(Qt::black, 3));
        p.drawEllipse(QPointF(width * (0.1 + 0.07 * i), height * (0.3 + 0.04 * (i % 5))), width / 18.0, width / 18.0);
    }
    QFont font;
    font.setPixelSize(height / 14);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, height / 2, width, height / 2), Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("pixvane 图片批量处理\nThe quick brown fox jumps over the lazy dog"));
    return image;
}

// Rows of a run as the window shows them, and a source with its output.
void fillResults(ResultView *view, const QString &dir)
{
    const QString source = dir + QStringLiteral("/海边 photo.jpg");
    const QString output = dir + QStringLiteral("/海边 photo-out.jpg");
    const QImage picture = samplePicture(2400, 1600);
    picture.save(source, "JPEG", 92);
    picture.scaled(1200, 800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(output, "JPEG", 20);
    view->startRun();
    EntryResult done;
    done.index = 0;
    done.source = source;
    done.outputs = {output};
    done.bytesBefore = QFileInfo(source).size();
    done.bytesAfter = QFileInfo(output).size();
    done.quality = 20;
    done.notes = {QCoreApplication::translate("batch", "质量 %1 · %2 KB").arg(20).arg(done.bytesAfter / 1024)};
    view->addEntry(done);
    EntryResult kept = done;
    kept.index = 1;
    kept.source = dir + QStringLiteral("/IMG_2041.jpg");
    kept.outputs = {dir + QStringLiteral("/outdir/IMG_2041.jpg")};
    kept.bytesBefore = kept.bytesAfter = 412'331;
    kept.keptSource = true;
    kept.notes = {QCoreApplication::translate("batch", "保留原文件（新文件不更小）")};
    view->addEntry(kept);
    EntryResult failed;
    failed.index = 2;
    failed.source = dir + QStringLiteral("/broken.png");
    failed.status = EntryResult::Failed;
    failed.reason = QCoreApplication::translate("imaging", "PNG 文件已损坏或不完整");
    failed.bytesBefore = 18'220;
    view->addEntry(failed);
    EntryResult anim = done;
    anim.index = 3;
    anim.source = dir + QStringLiteral("/loading.gif");
    anim.outputs = {dir + QStringLiteral("/outdir/loading.jpg")};
    anim.bytesBefore = 96'120;
    anim.bytesAfter = 20'410;
    anim.notes = {QCoreApplication::translate("batch", "源文件有 %1 帧，%2 只保存第一帧").arg(24).arg(QStringLiteral("JPEG"))};
    view->addEntry(anim);
    EntryResult skipped;
    skipped.index = 4;
    skipped.source = dir + QStringLiteral("/notes.txt");
    skipped.status = EntryResult::Skipped;
    skipped.reason = QCoreApplication::translate("batch", "非图片文件跳过");
    view->addEntry(skipped);
    RunSummary summary;
    summary.entries = 5;
    summary.done = 3;
    summary.failed = 1;
    summary.skipped = 1;
    summary.bytesBefore = done.bytesBefore + kept.bytesBefore + anim.bytesBefore;
    summary.bytesAfter = done.bytesAfter + kept.bytesAfter + anim.bytesAfter;
    view->finishRun(summary);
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
    // The file server of the watermark's sample pictures is a closed port.
    QDir(folder.path()).mkpath(QStringLiteral("config"));
    if (QFile ini(folder.filePath(QStringLiteral("config/config.ini"))); ini.open(QIODevice::WriteOnly))
        ini.write("[Service]\r\nservice_base=http://127.0.0.1:9/\r\nfile_base=http://127.0.0.1:9/\r\nallow_http=1\r\n");
    // Two presets in the list, the second chosen.
    JobOptions web;
    web.format = QStringLiteral("webp");
    web.size = 1200;
    savePreset(folder.filePath(QStringLiteral("config/presets.ini")), QStringLiteral("网页 1200"), web);
    savePreset(folder.filePath(QStringLiteral("config/presets.ini")), QStringLiteral("长图切块"), JobOptions());
    MainWindowOptions options;
    options.appdir = folder.path();
    options.checkUpdates = false;
    TForm_main main(options);
    main.setFileList({QStringLiteral("/home/user/Pictures/2026 夏天 holiday/a very long folder name that goes on and on/IMG_20260714_101530.jpg"),
                      QStringLiteral("/home/user/Pictures/b.png")});
    if (auto *presets = main.findChild<PresetControl *>())
        presets->pick(QStringLiteral("长图切块"));
    // The automatic quality at its default level, as the field shows it.
    if (auto *high = main.findChild<QAction *>(QStringLiteral("quality12")))
        high->trigger();
    bool ok = save(&main, prefix + QStringLiteral("main.png"));
    if (auto *fixed = main.findChild<QAction *>(QStringLiteral("quality0")))
        fixed->trigger();
    if (auto *tabs = main.findChild<QTabWidget *>(QStringLiteral("PageControl1"))) {
        const QStringList pages = {QStringLiteral("merge"), QStringLiteral("cut")};
        for (int i = 1; i < tabs->count() && i <= pages.size(); ++i) {
            tabs->setCurrentIndex(i);
            ok = save(&main, prefix + QStringLiteral("main-%1.png").arg(pages.at(i - 1))) && ok;
        }
        tabs->setCurrentIndex(0);
    }
    if (auto *results = main.findChild<ResultView *>()) {
        QTemporaryDir pictures;
        fillResults(results, pictures.path());
        ok = save(&main, prefix + QStringLiteral("results.png")) && ok;
        results->failuresOnlyBox()->setChecked(true);
        ok = save(&main, prefix + QStringLiteral("results-failures.png")) && ok;
        results->failuresOnlyBox()->setChecked(false);
        if (CompareWindow *compare = results->compare(0)) {
            QSignalSpy area(compare, &CompareWindow::areaShown);
            compare->show();
            (void)QTest::qWaitForWindowExposed(compare);
            Q_EMIT compare->pairView()->pointed(QPointF(0.3, 0.7));
            for (int i = 0; i < 100 && compare->isLoading(); ++i)
                area.wait(100);
            ok = save(compare, prefix + QStringLiteral("compare.png")) && ok;
        }
        main.show();
    }
    ok = save(main.aboutWindow(), prefix + QStringLiteral("about.png")) && ok;
    main.aboutWindow()->setPackaged(true);
    ok = save(main.aboutWindow(), prefix + QStringLiteral("about-installed.png")) && ok;
    // A design on the picture that comes with the program (no server is
    // asked: its address is a closed port).
    if (Tform_water *water = main.waterWindow()) {
        QSignalSpy rendered(water, &Tform_water::renderFinished);
        for (const char *name : {"CheckBox1", "CheckBox2", "CheckBox7"})
            if (auto *box = water->findChild<QCheckBox *>(QLatin1String(name)))
                box->setChecked(true);
        if (auto *spin = water->findChild<QSpinBox *>(QStringLiteral("SpinEdit3")))
            spin->setValue(24);
        main.show();
        main.N17Click();
        (void)QTest::qWaitForWindowExposed(water);
        for (int i = 0; i < 50 && (rendered.isEmpty() || water->isRendering()); ++i)
            rendered.wait(100);
        ok = save(water, prefix + QStringLiteral("watermark.png")) && ok;
    }
    if (auto *down = main.findChild<TForm_down *>()) {
        down->setWindowTitle(QCoreApplication::translate("shellparts", "远程协助工具下载(首次运行时会显示此下载窗口)"));
        ok = save(down, prefix + QStringLiteral("download.png")) && ok;
    }

    UpdaterOptions updater = UpdaterOptions::forFolder(folder.path() + u'/');
    updater.settings.serviceBase = QStringLiteral("http://127.0.0.1:9/");
    updater.endMainProgram = false;
    // Offline: the list cannot be had, the main program is started again.
    updater.startProgram = [](const QString &) { return true; };
    TForm1 form(updater);
    QSignalSpy listed(&form, &TForm1::listReady);
    form.show();
    listed.wait(15000);
    if (auto *box = form.findChild<QMessageBox *>()) {
        (void)QTest::qWaitForWindowExposed(box);
        QTest::qWait(200);
        ok = box->grab().save(prefix + QStringLiteral("updater-offline.png")) && ok;
        QTextStream(stdout) << prefix + QStringLiteral("updater-offline.png") << "\n";
        box->accept();
    }
    ok = save(&form, prefix + QStringLiteral("updater.png")) && ok;

    // Where the windows open, over the whole screen (a real display only).
    if (QScreen *screen = main.screen(); screen && QGuiApplication::platformName() == u"xcb") {
        main.show();
        (void)QTest::qWaitForWindowExposed(&main);
        main.N17Click();
        (void)QTest::qWaitForWindowExposed(main.waterWindow());
        QTest::qWait(500);
        const QPixmap whole = screen->grabWindow(0);
        if (!whole.isNull()) {
            ok = whole.save(prefix + QStringLiteral("screen-watermark.png")) && ok;
            QTextStream(stdout) << prefix + QStringLiteral("screen-watermark.png") << "\n";
        }
    }
    return ok ? 0 : 1;
}
