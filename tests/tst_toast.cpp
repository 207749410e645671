/*
 * Checks the message strip from the outside: how wide it is, where it sits on its host, how many
 * ticks it stays, and what happens when another host or text takes over. Each test shows a real
 * host window, calls show() or laymsg(), and reads the result back through panel(), label(),
 * timer() and countdown(). Ticks are made by calling TimermsgTimer() directly, so no test waits
 * for the one-second timer. Tests that use laymsg() work on Toast::global(), which lives on
 * between them; the others build their own Toast.
 */
#include "widgets/toast.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <memory>

using pixvane::GetWidthText;
using pixvane::Toast;
using pixvane::ToastStyle;

namespace {

// Dividing by 2.0 keeps the half, and std::ceil rounds towards positive infinity: 505 gives 253,
// while -151 gives -75, not -76. Plain integer division would give 252 for the first.
int ceilHalf(int v)
{
    return static_cast<int>(std::ceil(v / 2.0));
}

// The caller owns the host. Tests declare it before their own Toast, so the toast is destroyed
// first. A window that is not exposed in time only causes a warning, and the test goes on with the
// geometry it has.
std::unique_ptr<QWidget> makeHost(int width, int height)
{
    auto host = std::make_unique<QWidget>();
    host->resize(width, height);
    host->show();
    if (!QTest::qWaitForWindowExposed(host.get())) // the frame is known once shown
        qWarning("host window not exposed");
    return host;
}

} // namespace

class TestToast : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void widthIsMeasuredTextPlusPadding_data();
    void widthIsMeasuredTextPlusPadding();
    void placedOnOuterFrameWithCeilings_data();
    void placedOnOuterFrameWithCeilings();
    void clientAreaVariant();
    void ticksUntilHidden_data();
    void ticksUntilHidden();
    void secondHostTakesThePanelOver();
    void runningCountdownIsNotRestarted();
    void textCanBeReplacedWhileVisible();
    void neverTakesFocus();
    void laymsgUsesOneProgramWidePanel();
    void textIsNeverMarkup_data();
    void textIsNeverMarkup();
};

void TestToast::widthIsMeasuredTextPlusPadding_data()
{
    QTest::addColumn<QString>("msg");
    QTest::addColumn<int>("padding");
    // With no text the measured width must be 0, so the strip is exactly as wide as its padding.
    QTest::newRow("empty") << QString() << 40;
    QTest::newRow("latin") << QStringLiteral("Settings saved") << 40;
    QTest::newRow("cjk") << QStringLiteral("水印配置保存成功") << 40;
    QTest::newRow("updater padding") << QStringLiteral("软件升级成功,正在打开主程序") << 20;
}

void TestToast::widthIsMeasuredTextPlusPadding()
{
    QFETCH(QString, msg);
    QFETCH(int, padding);
    auto host = makeHost(600, 400);
    Toast toast(ToastStyle{padding, false});
    toast.show(msg, 1, host.get());
    QVERIFY(toast.panel());
    QCOMPARE(toast.panel()->width(), GetWidthText(msg) + padding);
    QCOMPARE(toast.panel()->height(), 40);
    if (msg.isEmpty())
        QCOMPARE(toast.panel()->width(), padding);
    else
        QVERIFY(GetWidthText(msg) > 0);
}

void TestToast::placedOnOuterFrameWithCeilings_data()
{
    // Host sizes chosen from the measured width of the message, so the
    // halves fall on .5 and show the rounding direction.
    QTest::addColumn<QString>("msg");
    // The width is given relative to the strip because the measured text depends on the fonts
    // installed. On a host without a frame, -1 leaves -0.5, which rounds up to 0.
    QTest::addColumn<int>("hostWidthOverStrip"); // host client width - strip width
    QTest::addColumn<int>("hostHeight");
    QTest::newRow("odd height rounds up") << QStringLiteral("保存成功") << 200 << 545;
    QTest::newRow("one pixel narrower than strip") << QStringLiteral("保存成功") << -1 << 300;
    QTest::newRow("much narrower than strip") << QStringLiteral("一个比窗口更宽的很长很长很长的提示文字") << -151 << 300;
    QTest::newRow("empty message") << QString() << 61 << 100;
}

void TestToast::placedOnOuterFrameWithCeilings()
{
    QFETCH(QString, msg);
    QFETCH(int, hostWidthOverStrip);
    QFETCH(int, hostHeight);
    const int w = GetWidthText(msg) + 40;
    // The floor of 120 takes effect for short messages: the empty one has w = 40, so 40 + 61 = 101
    // becomes 120. The expected position still holds because it is computed from the size the
    // window really got.
    auto host = makeHost(qMax(w + hostWidthOverStrip, 120), hostHeight);
    const QSize outer = host->frameGeometry().size();

    Toast toast;
    toast.show(msg, 0, host.get());
    QWidget *panel = toast.panel();
    QCOMPARE(panel->parentWidget(), host.get());
    // With a frameless height of 545, (545 - 40) / 2 = 252.5 puts the top at 253. A strip wider
    // than its host gets a negative left edge instead of being shrunk.
    QCOMPARE(panel->geometry(), QRect(ceilHalf(outer.width() - w), ceilHalf(outer.height() - 40), w, 40));
    QVERIFY(!panel->isHidden());
}

void TestToast::clientAreaVariant()
{
    auto host = makeHost(301, 545);
    const QString msg = QStringLiteral("软件升级成功,正在打开主程序");
    const int w = GetWidthText(msg) + 20;
    Toast toast(ToastStyle{20, true});
    toast.show(msg, 5, host.get());
    // This style centres on the client size of 301 x 545, so the numbers are fixed and no frame
    // size enters: (545 - 40) / 2.0 rounds up to 253.
    QCOMPARE(toast.panel()->geometry(), QRect(ceilHalf(301 - w), 253, w, 40));
}

void TestToast::ticksUntilHidden_data()
{
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("visibleTicks");
    QTest::newRow("zero means two") << 0 << 2;
    QTest::newRow("negative means two") << -7 << 2;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("three") << 3 << 3;
    QTest::newRow("hundred") << 100 << 100;
}

void TestToast::ticksUntilHidden()
{
    QFETCH(int, times);
    QFETCH(int, visibleTicks);
    auto host = makeHost(400, 300);
    Toast toast;
    toast.show(QStringLiteral("提示"), times, host.get());
    QCOMPARE(toast.timer()->objectName(), QStringLiteral("Timermsg"));
    QCOMPARE(toast.timer()->interval(), 1000);
    QCOMPARE(toast.countdown(), visibleTicks);
    // A count of N survives N ticks, and tick N + 1 hides the strip and stops the timer. For times
    // = 1, the first tick leaves it visible and the second hides it. No events are processed in
    // this loop, so the real timer cannot add a tick.
    for (int i = 0; i < visibleTicks; ++i) {
        QVERIFY(toast.timer()->isActive());
        toast.TimermsgTimer();
        QVERIFY2(!toast.panel()->isHidden(), qPrintable(QStringLiteral("hidden after tick %1").arg(i + 1)));
    }
    toast.TimermsgTimer();
    QVERIFY(toast.panel()->isHidden());
    QVERIFY(!toast.timer()->isActive());
    QCOMPARE(toast.panel()->parentWidget(), host.get()); // keeps its last host while hidden
}

void TestToast::secondHostTakesThePanelOver()
{
    // The two hosts get different fonts so that the checks at the end can tell whose font the
    // strip carries.
    auto first = makeHost(500, 400);
    QFont firstFont(QStringLiteral("DejaVu Serif"));
    firstFont.setPixelSize(17);
    first->setFont(firstFont);
    auto second = makeHost(700, 300);
    QFont secondFont(QStringLiteral("DejaVu Sans Mono"));
    secondFont.setPixelSize(9);
    second->setFont(secondFont);

    Toast toast;
    toast.show(QStringLiteral("第一个"), 5, first.get());
    QWidget *panel = toast.panel();
    toast.TimermsgTimer();
    toast.show(QStringLiteral("第二个提示"), 1, second.get());

    QCOMPARE(toast.panel(), panel); // the same strip, moved
    QCOMPARE(panel->parentWidget(), second.get());
    QVERIFY(first->findChildren<QLabel *>().isEmpty());
    QCOMPARE(toast.label()->text(), QStringLiteral("第二个提示"));
    // GetWidthText() is given no font, so the expected width does not depend on which host's font
    // the strip has kept.
    QCOMPARE(panel->width(), GetWidthText(QStringLiteral("第二个提示")) + 40);
    // The new count replaces what was left of the first message's five.
    QCOMPARE(toast.countdown(), 1);
    QCOMPARE(panel->font().pixelSize(), 17); // the first host's font stays
    QCOMPARE(panel->font().family(), firstFont.family());
}

void TestToast::runningCountdownIsNotRestarted()
{
    auto host = makeHost(400, 300);
    Toast toast;
    toast.show(QStringLiteral("一"), 3, host.get());
    // QTimer::start() on an active timer ends it and registers a new one, so an unchanged id shows
    // that the second show() left the running timer alone.
    const int id = toast.timer()->timerId();
    QVERIFY(id > 0);
    toast.show(QStringLiteral("二"), 3, host.get());
    QCOMPARE(toast.timer()->timerId(), id);
}

void TestToast::textCanBeReplacedWhileVisible()
{
    auto host = makeHost(600, 400);
    Toast toast;
    toast.show(QStringLiteral("升级程序更新(00.00%)"), 100, host.get());
    const QRect before = toast.panel()->geometry();
    // Progress text is written straight to the label; the strip keeps the size it was given by
    // show(), even for a longer text.
    toast.label()->setText(QStringLiteral("升级程序更新(57.25%) and a much longer text than before"));
    QCOMPARE(toast.panel()->geometry(), before);
    QVERIFY(!toast.panel()->isHidden());
}

void TestToast::neverTakesFocus()
{
    auto host = makeHost(600, 400);
    auto *edit = new QLineEdit(host.get());
    edit->show();
    host->activateWindow();
    // QApplication::focusWidget() names a widget only while its window is active, so the last
    // check needs this wait.
    QVERIFY(QTest::qWaitForWindowActive(host.get()));
    edit->setFocus();
    QCOMPARE(host->focusWidget(), edit);
    Toast toast;
    toast.show(QStringLiteral("复制成功"), 2, host.get());
    QCOMPARE(toast.panel()->focusPolicy(), Qt::NoFocus);
    QCOMPARE(host->focusWidget(), edit);
    QCOMPARE(QApplication::focusWidget(), edit);
}

void TestToast::laymsgUsesOneProgramWidePanel()
{
    auto first = makeHost(500, 400);
    auto second = makeHost(500, 400);
    QCOMPARE(pixvane::laymsg(QStringLiteral("甲"), 0, first.get()), QString());
    QWidget *panel = Toast::global()->panel();
    QVERIFY(panel);
    pixvane::laymsg(QStringLiteral("乙"), 0, second.get());
    QCOMPARE(Toast::global()->panel(), panel);
    QCOMPARE(panel->parentWidget(), second.get());
    QCOMPARE(Toast::global()->style().padding, 40);
    // The count of 0 passed through laymsg() becomes the default of two, as it does with show().
    QCOMPARE(Toast::global()->countdown(), 2);
}

void TestToast::textIsNeverMarkup_data()
{
    QTest::addColumn<QString>("msg");
    QTest::newRow("bold tag in a path") << QStringLiteral("/home/u/<b>photos</b>/a.png转换完成");
    QTest::newRow("whole text a tag") << QStringLiteral("<b>x</b>");
    QTest::newRow("entity") << QStringLiteral("&lt;b&gt; saved");
    QTest::newRow("line break tag") << QStringLiteral("a<br>b");
}

// What the user gets is the text as given: tags and entities stay visible,
// on the program-wide panel and on a window's own toast alike.
void TestToast::textIsNeverMarkup()
{
    QFETCH(QString, msg);
    auto host = makeHost(900, 400);
    Toast own(ToastStyle{20, true});
    own.show(msg, 1, host.get());
    pixvane::laymsg(msg, 1, host.get());
    for (QLabel *label : {own.label(), Toast::global()->label()}) {
        QVERIFY(label);
        QCOMPARE(label->text(), msg);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Shown as markup, the tags would vanish and the text would be narrower.
        QVERIFY(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(msg));
    }
}

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_MAIN(TestToast)
#include "tst_toast.moc"
