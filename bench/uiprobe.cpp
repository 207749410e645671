// How quickly the main window answers while a batch runs: the time from a
// click on a menu title (a real X input event, sent through XTEST) to the
// menu's first paint by the program, and to the menu on the screen (the X
// server's pixels under it changed), measured while idle and during a batch
// that converts a folder of photos to WebP at their own size, in turns of a
// few clicks each. Run it under an X server (bench/responsiveness.sh starts
// Xvfb).
//
//   pixvane-uiprobe --photos DIR [--samples N]
//
// Prints one line per click ("idle|busy <painted ms> <on screen ms>"), then
// summary lines (median, p90, max of each), the batch's work, and the ratios
// of the busy to the idle medians.

#include "shell/mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

namespace {

using Clock = std::chrono::steady_clock;

// The probe's own X connection: clicks through XTEST (loaded at run time,
// so no XTEST headers are needed) and reads of the screen.
struct XProbe {
    Display *display = nullptr;
    int (*fakeButton)(Display *, unsigned, int, unsigned long) = nullptr;
    int (*fakeMotion)(Display *, int, int, int, unsigned long) = nullptr;

    bool open()
    {
        void *xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!xtst)
            return false;
        fakeButton = reinterpret_cast<decltype(fakeButton)>(dlsym(xtst, "XTestFakeButtonEvent"));
        fakeMotion = reinterpret_cast<decltype(fakeMotion)>(dlsym(xtst, "XTestFakeMotionEvent"));
        display = XOpenDisplay(nullptr);
        return display && fakeButton && fakeMotion;
    }
    void move(const QPoint &p)
    {
        fakeMotion(display, -1, p.x(), p.y(), 0);
        XFlush(display);
    }
    void button(bool down)
    {
        fakeButton(display, 1, down ? 1 : 0, 0);
        XFlush(display);
    }
    // The pixels of a row of the screen as the X server shows them now.
    QByteArray row(const QRect &r)
    {
        XImage *image = XGetImage(display, DefaultRootWindow(display), r.x(), r.y(), unsigned(r.width()), 1,
                                  AllPlanes, ZPixmap);
        if (!image)
            return {};
        QByteArray bytes(image->data, image->bytes_per_line);
        XDestroyImage(image);
        return bytes;
    }
};

// Notes when the menu is painted and hidden, and where it shows.
class MenuWatch : public QObject {
public:
    std::atomic<qint64> paintedAt{0}; // ns since the clock's epoch; 0: not yet
    std::atomic<bool> visible{false};

    QRect strip() const
    {
        const std::lock_guard lock(m_mutex);
        return m_strip;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Paint:
            if (paintedAt == 0)
                paintedAt = Clock::now().time_since_epoch().count();
            break;
        case QEvent::Show: {
            visible = true;
            // A row across the first item's text: it differs from what lies
            // under the menu once the menu is on the screen.
            auto *menu = static_cast<QMenu *>(watched);
            const QRect item = menu->actionGeometry(menu->actions().value(0));
            const QPoint left = menu->mapToGlobal(QPoint(item.left() + 2, item.center().y()));
            const std::lock_guard lock(m_mutex);
            m_strip = QRect(left, QSize(std::max(1, item.width() - 4), 1));
            break;
        }
        case QEvent::Hide:
            visible = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    mutable std::mutex m_mutex;
    QRect m_strip;
};

bool waitFor(const std::function<bool()> &done, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

void summary(const char *name, const std::vector<double> &v)
{
    std::printf("%s\tmedian %.1f ms\tp90 %.1f ms\tmax %.1f ms\tsamples %zu\n", name, median(v), quantile(v, 0.9),
                v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()), v.size());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString photos;
    int samples = 20;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--photos")
            photos = args[++i];
        else if (args[i] == u"--samples")
            samples = args[++i].toInt();
    }
    QStringList list;
    for (const QFileInfo &f : QDir(photos).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        list.append(f.absoluteFilePath());
    if (list.isEmpty()) {
        std::fprintf(stderr, "uiprobe: no photos in %s\n", qPrintable(photos));
        return 2;
    }
    XProbe xprobe;
    if (!xprobe.open()) {
        std::fprintf(stderr, "uiprobe: no X display or no XTEST (libXtst.so.6)\n");
        return 2;
    }

    QTemporaryDir appdir;
    QTemporaryDir outdir;
    MainWindowOptions options;
    options.appdir = appdir.path() + u'/';
    options.checkUpdates = false;
    TForm_main window(options);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    QTest::qWait(600); // the window settles where it is placed once framed
    window.setFileList(list);
    window.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentIndex(0);
    window.findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->setChecked(true);
    window.findChild<QComboBox *>(QStringLiteral("ComboBox1"))->setCurrentText(QStringLiteral("webp"));
    window.findChild<QLineEdit *>(QStringLiteral("LabeledEdit6"))->setText(outdir.path() + u'/');

    auto *bar = window.findChild<QMenuBar *>(QStringLiteral("MainMenu1"));
    auto *menu = window.findChild<QMenu *>(QStringLiteral("N4"));
    MenuWatch watch;
    menu->installEventFilter(&watch);
    const QPoint title = bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).center());

    // Samples in ms: the menu painted by the program, the menu on the screen.
    std::vector<double> idlePaint, idleScreen, busyPaint, busyScreen;
    std::atomic<bool> batchWanted{false};
    std::atomic<bool> running{false};
    bool failed = false;
    int batches = 0;
    int converted = 0;
    QObject::connect(window.runner(), &pixvane::BatchRunner::entryFinished, &window,
                     [&](const pixvane::EntryResult &r) { converted += r.status == pixvane::EntryResult::Done; });

    // Keeps a batch going while busy samples are taken, and none otherwise.
    QTimer keepBusy;
    keepBusy.setInterval(20);
    QObject::connect(&keepBusy, &QTimer::timeout, &window, [&] {
        running = window.runner()->isRunning();
        if (batchWanted && !running) {
            QDir(outdir.path()).removeRecursively();
            QDir().mkpath(outdir.path());
            window.CnButton1Click();
            ++batches;
        } else if (!batchWanted && running) {
            window.runner()->cancel();
        }
    });
    keepBusy.start();

    std::thread probe([&] {
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> pause(150, 350);
        xprobe.move(title);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Opens the menu and closes it again; false when it did not show.
        const auto click = [&](std::vector<double> *paint, std::vector<double> *screen) {
            const QRect strip = watch.strip();
            const QByteArray closed = strip.isEmpty() ? QByteArray() : xprobe.row(strip);
            watch.paintedAt = 0;
            const qint64 t0 = Clock::now().time_since_epoch().count();
            xprobe.button(true);
            qint64 onScreen = 0;
            const bool shown = waitFor([&] {
                if (strip.isEmpty())
                    return watch.paintedAt != 0;
                if (xprobe.row(strip) == closed)
                    return false;
                onScreen = Clock::now().time_since_epoch().count();
                return true;
            }, 20000);
            xprobe.button(false);
            if (!shown || !waitFor([&] { return watch.paintedAt != 0; }, 20000))
                return false;
            if (paint) {
                paint->push_back(double(watch.paintedAt - t0) / 1e6);
                screen->push_back(double(onScreen - t0) / 1e6);
                std::printf("%s\t%.1f\t%.1f\n", paint == &idlePaint ? "idle" : "busy", paint->back(), screen->back());
                std::fflush(stdout);
            }
            // A second click on the title closes the menu.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            xprobe.button(true);
            xprobe.button(false);
            if (!waitFor([&] { return !watch.visible; }, 20000))
                QMetaObject::invokeMethod(menu, &QMenu::hide, Qt::QueuedConnection);
            return waitFor([&] { return !watch.visible; }, 20000);
        };
        // A first opening creates the menu's window and tells where it shows.
        bool ok = click(nullptr, nullptr);
        // Idle and busy in turns, a few clicks each, so that whatever else
        // the machine does falls on both alike.
        const int block = 5;
        for (int done = 0; ok && done < samples; done += block) {
            for (const bool busy : {false, true}) {
                batchWanted = busy;
                waitFor([&] { return running == busy; }, 30000);
                // Let the workers get going, or the machine settle.
                std::this_thread::sleep_for(std::chrono::milliseconds(busy ? 1500 : 500));
                for (int i = 0; ok && i < std::min(block, samples - done); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
                    ok = click(busy ? &busyPaint : &idlePaint, busy ? &busyScreen : &idleScreen);
                }
            }
        }
        if (!ok)
            std::fprintf(stderr, "uiprobe: the menu did not show\n");
        failed = !ok;
        batchWanted = false;
        QMetaObject::invokeMethod(&app, [&] {
            if (window.runner()->isRunning()) {
                QObject::connect(window.runner(), &pixvane::BatchRunner::finished, &app, &QApplication::quit);
                window.runner()->cancel();
            } else {
                QApplication::quit();
            }
        }, Qt::QueuedConnection);
    });

    app.exec();
    probe.join();
    summary("idle painted", idlePaint);
    summary("busy painted", busyPaint);
    summary("idle on screen", idleScreen);
    summary("busy on screen", busyScreen);
    std::printf("batch\t%d runs\t%d photos converted\n", batches, converted);
    std::printf("ratio painted\t%.2f\n", median(idlePaint) > 0 ? median(busyPaint) / median(idlePaint) : 0);
    std::printf("ratio on screen\t%.2f\n", median(idleScreen) > 0 ? median(busyScreen) / median(idleScreen) : 0);
    return failed ? 1 : 0;
}
