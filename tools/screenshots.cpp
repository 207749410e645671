// screenshots: paints every window of both programs at its own size into
// PNG files, in the language asked for, to look at how the texts fit.
//
//   screenshots DIR [zh|en]      (QT_QPA_PLATFORM=offscreen works)
//
// Writes DIR/<lang>-main.png (and -main-merge.png, -main-cut.png),
// -about.png, -about-installed.png, -watermark.png, -download.png,
// -updater.png, -results.png (rows with notes), -results-failures.png (the
// failures filter) and -compare.png (a source against a low-quality output). The windows run from a temporary program folder and ask no
// server anything.

#include "shell/comparewindow.h"
#include "shell/mainwindow.h"
#include "shell/resultview.h"
#include "shellparts/downloadwindow.h"
#include "updater/tform1.h"
#include "widgets/decor.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLinearGradient>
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

// Rows of a run as the window shows them, and a source with its output.
void fillResults(ResultView *view, const QString &dir)
{
    const QString source = dir + QStringLiteral("/海边 photo.jpg");
    const QString output = dir + QStringLiteral("/海边 photo-out.jpg");
    const QImage picture = samplePicture(2400, 1600);
    picture.save(source, "JPEG", 92);
    // Half the size and quality 20 against 92 for the source, so the comparison has a visible loss
    // to show.
    picture.scaled(1200, 800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(output, "JPEG", 20);
    // The run is opened before the first row is added and closed with the summary after the last.
    view->startRun();
    EntryResult done;
    // The rows are numbered 0 to 4 in the order they are added; main() later asks for the
    // comparison of row 0, the only one here whose two files are really written.
    done.index = 0;
    done.source = source;
    done.outputs = {output};
    done.bytesBefore = QFileInfo(source).size();
    done.bytesAfter = QFileInfo(output).size();
    done.quality = 20;
    // Looked up in the translation context "batch", so that the note appears in the language
    // chosen for the pictures.
    done.notes = {QCoreApplication::translate("batch", "质量 %1 · %2 KB").arg(20).arg(done.bytesAfter / 1024)};
    view->addEntry(done);
    // Starts as a copy, so what is not set again, such as the quality of 20, carries over from the
    // first row. The GIF row below does the same.
    EntryResult kept = done;
    kept.index = 1;
    kept.source = dir + QStringLiteral("/IMG_2041.jpg");
    kept.outputs = {dir + QStringLiteral("/outdir/IMG_2041.jpg")};
    // Equal sizes before and after, as fits a row whose source was kept.
    kept.bytesBefore = kept.bytesAfter = 412'331;
    kept.keptSource = true;
    kept.notes = {QCoreApplication::translate("batch", "保留原文件（新文件不更小）")};
    view->addEntry(kept);
    // Starts from an empty entry and not from a copy, so the failure has no outputs and no notes,
    // only a reason.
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
    // The counts have to match the rows above: 3 done, including the kept source, 1 failed and 1
    // skipped make 5. The byte totals add up the three done rows only, so the 18'220 bytes of the
    // failed one are left out.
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
    // Without a second argument the pictures are made in English.
    const QString lang = args.value(2, QStringLiteral("en"));
    QDir().mkpath(dir);
    // Comes before any window is built, so that their texts are made in this language. A text that
    // is not recognised falls back to English, yet the file names still begin with it as typed.
    applyLanguage(languageFromText(lang).value_or(Language::English));
    const QString prefix = QDir(dir).filePath(lang + u'-');

    // Declared before the windows, so it is destroyed after them and the program folder lasts as
    // long as they do.
    QTemporaryDir folder;
    MainWindowOptions options;
    options.appdir = folder.path();
    options.checkUpdates = false;
    TForm_main main(options);
    // One very long path with both scripts and one short path, to show how the list copes with
    // text wider than itself.
    main.setFileList({QStringLiteral("/home/user/Pictures/2026 夏天 holiday/a very long folder name that goes on and on/IMG_20260714_101530.jpg"),
                      QStringLiteral("/home/user/Pictures/b.png")});
    bool ok = save(&main, prefix + QStringLiteral("main.png"));
    if (auto *tabs = main.findChild<QTabWidget *>(QStringLiteral("PageControl1"))) {
        const QStringList pages = {QStringLiteral("merge"), QStringLiteral("cut")};
        // Tab i takes the name at i - 1, as tab 0 is already saved: 1 is merge, 2 is cut. The loop
        // stops at the shorter of the two, so an extra tab gets no picture.
        for (int i = 1; i < tabs->count() && i <= pages.size(); ++i) {
            tabs->setCurrentIndex(i);
            // save() stands left of the && so that it runs even after an earlier failure; the same
            // holds for the calls below.
            ok = save(&main, prefix + QStringLiteral("main-%1.png").arg(pages.at(i - 1))) && ok;
        }
        tabs->setCurrentIndex(0);
    }
    if (auto *results = main.findChild<ResultView *>()) {
        // Lasts until the end of this block, so the two pictures are still there while the
        // comparison loads them.
        QTemporaryDir pictures;
        fillResults(results, pictures.path());
        ok = save(&main, prefix + QStringLiteral("results.png")) && ok;
        results->failuresOnlyBox()->setChecked(true);
        ok = save(&main, prefix + QStringLiteral("results-failures.png")) && ok;
        results->failuresOnlyBox()->setChecked(false);
        if (CompareWindow *compare = results->compare(0)) {
            // Set up before the signal below is sent, so that an early answer is not lost.
            QSignalSpy area(compare, &CompareWindow::areaShown);
            compare->show();
            (void)QTest::qWaitForWindowExposed(compare);
            Q_EMIT compare->pairView()->pointed(QPointF(0.3, 0.7));
            // Each round ends when areaShown arrives or after 100 ms, so the wait is at most about
            // ten seconds. If loading has not finished by then, the window is painted as it is.
            for (int i = 0; i < 100 && compare->isLoading(); ++i)
                area.wait(100);
            ok = save(compare, prefix + QStringLiteral("compare.png")) && ok;
        }
        // save() has hidden the main window, so it is shown again before the next windows are
        // taken from it.
        main.show();
    }
    ok = save(main.aboutWindow(), prefix + QStringLiteral("about.png")) && ok;
    // The same window is painted twice, the second time switched to its packaged form.
    main.aboutWindow()->setPackaged(true);
    ok = save(main.aboutWindow(), prefix + QStringLiteral("about-installed.png")) && ok;
    ok = save(main.waterWindow(), prefix + QStringLiteral("watermark.png")) && ok;
    if (auto *down = main.findChild<TForm_down *>()) {
        down->setWindowTitle(QCoreApplication::translate("shellparts", "远程协助工具下载(首次运行时会显示此下载窗口)"));
        ok = save(down, prefix + QStringLiteral("download.png")) && ok;
    }

    // path() comes without a closing slash, so one is added here.
    UpdaterOptions updater = UpdaterOptions::forFolder(folder.path() + u'/');
    updater.settings.serviceBase = QStringLiteral("http://127.0.0.1:9/");
    // Together with the function below, which starts nothing and reports false, this keeps the
    // updater window from ending or starting a program.
    updater.endMainProgram = false;
    updater.startProgram = [](const QString &) { return false; };
    TForm1 form(updater);
    ok = save(&form, prefix + QStringLiteral("updater.png")) && ok;
    // 0 only if every picture that was attempted could be written; a window that findChild() does
    // not find is passed over and does not count as a failure.
    return ok ? 0 : 1;
}
