// How the compare window copes with a large source: the time from asking
// for a comparison to the first preview of both files, to the first area at
// 100 %, and to a second area elsewhere, and the longest time the window's
// event loop was held meanwhile (a timer asks every 5 ms).
//
//   pixvane-previewprobe SOURCE OUTPUT
//
// Prints "preview <ms> area <ms> next <ms> stall <ms>". Peak memory is
// measured around it (bench/run.sh, task preview).

#include "shell/comparewindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: pixvane-previewprobe SOURCE OUTPUT\n";
        return 2;
    }
    CompareWindow window;
    window.resize(1280, 900);
    window.show();
    // The window's own first paint (fonts, style) is not the source's doing.
    (void)QTest::qWaitForWindowExposed(&window);
    QTest::qWait(100);
    QElapsedTimer sinceTick;
    qint64 stall = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        stall = std::max(stall, sinceTick.restart());
    });
    QSignalSpy preview(&window, &CompareWindow::previewShown);
    QSignalSpy area(&window, &CompareWindow::areaShown);
    QElapsedTimer clock;
    sinceTick.start();
    ticker.start();
    clock.start();
    window.compare(args[1], args[2], QFileInfo(args[1]).size(), QFileInfo(args[2]).size());
    if (!preview.wait(60000))
        return 1;
    const qint64 previewMs = clock.elapsed();
    if (area.isEmpty() && !area.wait(60000))
        return 1;
    const qint64 areaMs = clock.elapsed();
    clock.restart();
    Q_EMIT window.pairView()->pointed(QPointF(0.8, 0.85));
    if (!area.wait(60000))
        return 1;
    const qint64 nextMs = clock.elapsed();
    QTextStream(stdout) << "preview " << previewMs << " area " << areaMs << " next " << nextMs << " stall " << stall << "\n";
    return 0;
}
