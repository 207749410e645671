// screenshots: paints every window of both programs at its own size into
// PNG files, in the language asked for, to look at how the texts fit.
//
//   screenshots DIR [zh|en] [100|150]     (QT_QPA_PLATFORM=offscreen works)
//
// The third argument is the scale in percent (QT_SCALE_FACTOR, 100 unless
// given): the pictures have that many device pixels per 100 of the window's.
// Writes DIR/<lang>-main.png (and -main-merge.png, -main-cut.png; the
// second size row of the compress tab: -main-fit.png, -main-long-edge.png,
// -main-short-edge.png), the window with a menu open: -quality-menu.png
// (the automatic levels), -more-options.png,
// -about.png, -about-installed.png, -watermark.png, -download.png,
// -updater.png and -updater-offline.png (its list could not be had; the
// output says whether it started pixvane again),
// -results.png (rows with notes), -results-failures.png (the failures
// filter), -compare.png (a source against a low-quality output),
// -compare-heat.png (the same with its difference heat layer) and, on a
// real display (xvfb-run), -screen-watermark.png: the whole screen with the
// watermark window where it opens. The windows run from a temporary program
// folder and ask no server anything.

#include "batch/outcometext.h"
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
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QMessageBox>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QPainter>
#include <QSignalSpy>
#include <QDir>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

using namespace pixvane;

namespace {

// Shows the window, lets it settle, paints it into the file and hides it again. The result tells
// only whether the file was written; a window not exposed in time is painted all the same.
bool save(QWidget *window, const QString &file)
{
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    // Keeps the event loop running for 200 ms, so that layouts and repaints still under way can
    // finish.
    QTest::qWait(200);
    // grab() renders the widget itself and not the screen, so it also works without a display.
    const bool ok = window->grab().save(file);
    QTextStream(stdout) << file << (ok ? "" : " (not written)") << "\n";
    window->hide();
    return ok;
}

// The window with one of its menus open under anchor, as one picture.
bool saveWithMenu(QWidget *window, QMenu *menu, QWidget *anchor, const QString &file)
{
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
    (void)QTest::qWaitForWindowExposed(menu);
    QTest::qWait(200);
    const QPixmap back = window->grab();
    const QPixmap front = menu->grab();
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    const QRect area = QRect(origin, window->size()).united(QRect(menu->pos(), menu->size()));
    QPixmap canvas(area.size() * back.devicePixelRatio());
    canvas.setDevicePixelRatio(back.devicePixelRatio());
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.drawPixmap(origin - area.topLeft(), back);
    p.drawPixmap(menu->pos() - area.topLeft(), front);
    p.end();
    menu->hide();
    const bool ok = canvas.save(file);
    QTextStream(stdout) << file << (ok ? "" : " (not written)") << "\n";
    window->hide();
    return ok;
}

// A text of the program as the window shows it; in English, a text left in
// Chinese is told (its source no longer matches the translations).
QString shown(const char *context, const char *source)
{
    const QString text = QCoreApplication::translate(context, source);
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    if (installedLanguage() == Language::English && text.contains(han))
        QTextStream(stderr) << "not translated: " << context << " \"" << QString::fromUtf8(source) << "\"\n";
    return text;
}


// A picture with text, edges and gradients, where compression shows.
QImage samplePicture(int width, int height)
{
    // The pixels of a new QImage are undefined, so the gradient below has to cover the whole
    // picture.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(40, 110, 200));
    sky.setColorAt(1, QColor(250, 190, 120));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    // Twelve outlined discs run from left to right, the hue moving on by 30 degrees each time and
    // the height repeating every five. The last one, i = 11, has hue 330 and lies at 0.87 of the
    // width and 0.34 of the height.
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromHsv(i * 30, 200, 220));
        p.setPen(QPen(Qt::black, 3));
        p.drawEllipse(QPointF(width * (0.1 + 0.07 * i), height * (0.3 + 0.04 * (i % 5))), width / 18.0, width / 18.0);
    }
    QFont font;
    // Scales with the picture: 1600 pixels of height give letters of 114.
    font.setPixelSize(height / 14);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, height / 2, width, height / 2), Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("pixvane 图片批量处理\nThe quick brown fox jumps over the lazy dog"));
    return image;
}

// Rows of a run as the window shows them, its lines in the log, and the
// files behind the rows (a source with its output, the outputs whose size
// in pixels the table reads).
void fillResults(ResultView *view, BatchRunner *runner, const QString &dir)
{
    // The log names the files where a user keeps them.
    const auto logged = [](const QString &path) {
        return QStringLiteral("/home/user/Pictures/2026 夏天 holiday/") + QFileInfo(path).fileName();
    };
    const QString source = dir + QStringLiteral("/海边 photo.jpg");
    const QString output = dir + QStringLiteral("/海边 photo-out.jpg");
    const QImage picture = samplePicture(2400, 1600);
    picture.save(source, "JPEG", 92);
    picture.scaled(1200, 800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(output, "JPEG", 20);
    QDir(dir).mkpath(QStringLiteral("outdir"));
    picture.save(dir + QStringLiteral("/outdir/IMG_2041.jpg"), "JPEG", 80);
    picture.scaled(480, 320).save(dir + QStringLiteral("/outdir/loading.jpg"), "JPEG", 60);
    view->startRun(90);
    EntryResult done;
    done.index = 0;
    done.source = source;
    done.outputs = {output};
    done.bytesBefore = QFileInfo(source).size();
    done.bytesAfter = QFileInfo(output).size();
    // Automatic quality that a size target lowered: the distance it reached.
    done.quality = 20;
    done.distance = 3.41;
    done.notes = {{.kind = Note::SizeTarget, .quality = 20, .distance = done.distance, .bytes = done.bytesAfter,
                   .lowered = true}};
    view->addEntry(done);
    Q_EMIT runner->line(logged(source) + shown("batch", "压缩成功"));
    Q_EMIT runner->line(logged(source) + shown("batch", "：自动质量超出目标大小，按目标大小以质量 %1 保存，%2 KiB，距离 %3")
                                             .arg(20).arg((done.bytesAfter + 1023) / 1024).arg(done.distance, 0, 'f', 2));
    EntryResult kept = done;
    kept.quality = -1;
    kept.distance = -1;
    kept.index = 1;
    kept.source = dir + QStringLiteral("/IMG_2041.jpg");
    kept.outputs = {dir + QStringLiteral("/outdir/IMG_2041.jpg")};
    kept.bytesBefore = kept.bytesAfter = 412'331;
    kept.keptSource = true;
    kept.notes = {{.kind = Note::SourceBytesKept}};
    view->addEntry(kept);
    Q_EMIT runner->line(logged(kept.source) + shown("batch", "压缩成功"));
    Q_EMIT runner->line(logged(kept.source) + shown("batch", "：压缩后不比原文件小，已写入原文件的内容"));
    EntryResult failed;
    failed.index = 2;
    failed.source = dir + QStringLiteral("/broken.png");
    failed.status = EntryResult::Failed;
    failed.reason = Reason::engine(shown("imaging", "%1 文件已损坏或不完整").arg(QStringLiteral("PNG")));
    failed.bytesBefore = 18'220;
    view->addEntry(failed);
    Q_EMIT runner->line(logged(failed.source) + shown("batch", "处理失败：") + outcometext::reasonText(failed.reason));
    EntryResult anim = done;
    anim.quality = -1;
    anim.distance = -1;
    anim.index = 3;
    anim.source = dir + QStringLiteral("/loading.gif");
    anim.outputs = {dir + QStringLiteral("/outdir/loading.jpg")};
    anim.bytesBefore = 96'120;
    anim.bytesAfter = 20'410;
    anim.notes = {{.kind = Note::FramesDropped, .format = QStringLiteral("jpg"), .frames = 24, .outputFrames = 1}};
    view->addEntry(anim);
    Q_EMIT runner->line(logged(anim.source) + shown("batch", "压缩成功"));
    Q_EMIT runner->line(logged(anim.source) + shown("batch", "：源文件有 %1 帧，%2 只保存第一帧").arg(24).arg(QStringLiteral("JPEG")));
    EntryResult skipped;
    skipped.index = 4;
    skipped.source = dir + QStringLiteral("/notes.txt");
    skipped.status = EntryResult::Skipped;
    skipped.reason = {.kind = Reason::NotAnImage};
    view->addEntry(skipped);
    Q_EMIT runner->line(logged(skipped.source) + shown("batch", "：非图片文件跳过"));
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
    // The scale is the platform's, set before the application starts.
    const int percent = argc > 3 ? std::atoi(argv[3]) : 100;
    if (percent < 50 || percent > 400) {
        std::fprintf(stderr, "usage: screenshots DIR [zh|en] [100|150]\n");
        return 2;
    }
    if (percent != 100)
        qputenv("QT_SCALE_FACTOR", QByteArray::number(percent / 100.0));
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: screenshots DIR [zh|en] [100|150]\n";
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
    // The quality menu with its automatic levels, the chosen one ticked.
    if (auto *mode = main.findChild<QToolButton *>(QStringLiteral("qualityMode")); mode && mode->menu())
        ok = saveWithMenu(&main, mode->menu(), mode, prefix + QStringLiteral("quality-menu.png")) && ok;
    if (auto *fixed = main.findChild<QAction *>(QStringLiteral("quality0")))
        fixed->trigger();
    // The options used less often, keeping the file dates and the fast JPEG
    // encoder ticked.
    if (auto *more = main.findChild<QPushButton *>(QStringLiteral("moreOptions")); more && more->menu()) {
        QList<QAction *> ticked;
        for (const char *name : {"keepDates", "fastJpeg"})
            if (auto *action = main.findChild<QAction *>(QLatin1String(name)); action && !action->isChecked()) {
                action->trigger(); // as a click does: the button counts it
                ticked.append(action);
            }
        ok = saveWithMenu(&main, more->menu(), more, prefix + QStringLiteral("more-options.png")) && ok;
        for (QAction *action : std::as_const(ticked))
            action->trigger();
    }
    // The second size row: a box, the long edge, the short edge.
    auto *other = main.findChild<QRadioButton *>(QStringLiteral("otherSize"));
    auto *kind = main.findChild<QComboBox *>(QStringLiteral("sizeKind"));
    auto *size = main.findChild<QLineEdit *>(QStringLiteral("LabeledEdit2"));
    auto *boxHeight = main.findChild<QSpinBox *>(QStringLiteral("boxHeight"));
    if (other && kind && size && boxHeight) {
        const QString width = size->text();
        const QStringList kinds = {QStringLiteral("fit"), QStringLiteral("long-edge"), QStringLiteral("short-edge")};
        const QStringList sizes = {QStringLiteral("1600"), QStringLiteral("2048"), QStringLiteral("1080")};
        boxHeight->setValue(1200);
        for (int i = 0; i < kind->count() && i < kinds.size(); ++i) {
            // As the user picks it: the list's choice picks its button.
            kind->setCurrentIndex(i);
            Q_EMIT kind->activated(i);
            size->setText(sizes.at(i));
            Q_EMIT size->textEdited(sizes.at(i));
            ok = save(&main, prefix + QStringLiteral("main-%1.png").arg(kinds.at(i))) && ok;
        }
        kind->setCurrentIndex(0);
        if (auto *byWidth = main.findChild<QRadioButton *>(QStringLiteral("RadioButton1")))
            byWidth->click();
        size->setText(width);
        Q_EMIT size->textEdited(width);
    }
    if (auto *tabs = main.findChild<QTabWidget *>(QStringLiteral("PageControl1"))) {
        const QStringList pages = {QStringLiteral("merge"), QStringLiteral("cut")};
        for (int i = 1; i < tabs->count() && i <= pages.size(); ++i) {
            tabs->setCurrentIndex(i);
            ok = save(&main, prefix + QStringLiteral("main-%1.png").arg(pages.at(i - 1))) && ok;
        }
        tabs->setCurrentIndex(0);
    }
    if (auto *results = main.findChild<ResultView *>()) {
        QTemporaryDir pictures(QDir::tempPath() + QStringLiteral("/holiday-XXXXXX"));
        fillResults(results, main.runner(), pictures.path());
        // The table given the room, as a user widens the window (up to the
        // screen's width) and drags the divider after a run.
        const QSize shown = main.size();
        if (const QScreen *screen = main.screen())
            main.resize(std::max(shown.width(), std::min(screen->availableGeometry().width() - 40, 1640)), shown.height());
        QList<int> before;
        if (auto *split = main.findChild<QSplitter *>(QStringLiteral("resultSplitter"))) {
            before = split->sizes();
            const int whole = before.value(0) + before.value(1);
            split->setSizes({whole / 5, whole - whole / 5});
        }
        ok = save(&main, prefix + QStringLiteral("results.png")) && ok;
        results->failuresOnlyBox()->setChecked(true);
        ok = save(&main, prefix + QStringLiteral("results-failures.png")) && ok;
        results->failuresOnlyBox()->setChecked(false);
        if (auto *split = main.findChild<QSplitter *>(QStringLiteral("resultSplitter")); split && !before.isEmpty())
            split->setSizes(before);
        main.resize(shown);
        if (CompareWindow *compare = results->compare(0)) {
            QSignalSpy area(compare, &CompareWindow::areaShown);
            compare->show();
            (void)QTest::qWaitForWindowExposed(compare);
            Q_EMIT compare->pairView()->pointed(QPointF(0.3, 0.7));
            for (int i = 0; i < 100 && compare->isLoading(); ++i)
                area.wait(100);
            ok = save(compare, prefix + QStringLiteral("compare.png")) && ok;
            // With the heat layer: where the eye sees the output differ.
            compare->heatBox()->setChecked(true);
            area.wait(200);
            for (int i = 0; i < 200 && compare->isLoading(); ++i)
                area.wait(100);
            ok = save(compare, prefix + QStringLiteral("compare-heat.png")) && ok;
            compare->heatBox()->setChecked(false);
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
        down->setWindowTitle(shown("shellparts", "远程协助工具下载(首次运行时会显示此下载窗口)"));
        ok = save(down, prefix + QStringLiteral("download.png")) && ok;
    }

    UpdaterOptions updater = UpdaterOptions::forFolder(folder.path() + u'/');
    updater.settings.serviceBase = QStringLiteral("http://127.0.0.1:9/");
    updater.endMainProgram = false;
    // Offline: the list cannot be had, the main program is started again.
    bool startedAgain = false;
    updater.startProgram = [&startedAgain](const QString &) { return startedAgain = true; };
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
    QTextStream(stdout) << "the updater " << (startedAgain ? "started pixvane again" : "did not start pixvane again") << "\n";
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
