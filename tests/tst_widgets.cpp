// Pieces the windows of both programs share: message boxes over their
// window, Qt's own texts in the interface's language.
#include "updater/tform1.h"
#include "widgets/decor.h"

#include <QApplication>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace pixvane;

namespace {

// The distance between the centres of two frames.
int offCentre(const QWidget *a, const QWidget *b)
{
    // The frame geometry counts the window manager's title bar and borders, and the Manhattan
    // length adds both axes: 3 pixels across and 2 down give 5, which already fails a limit of 4.
    return (a->frameGeometry().center() - b->frameGeometry().center()).manhattanLength();
}

} // namespace

// Qt Test runs the private slots in the order declared; a slot ending in _data fills the table for
// its namesake, which then runs once per row.
class TestWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void qtTextsInTheInterfaceLanguage_data();
    void qtTextsInTheInterfaceLanguage();
    void messageBoxOverItsWindow_data();
    void messageBoxOverItsWindow();
    void updaterListFailureOverTheUpdater();
};

void TestWidgets::qtTextsInTheInterfaceLanguage_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("open"); // in the accept button of the file picker
    QTest::newRow("simplified Chinese") << QLocale(QLocale::Chinese, QLocale::China) << true << "确定" << "取消"
                                        << "打开";
    QTest::newRow("traditional Chinese") << QLocale(QLocale::Chinese, QLocale::Taiwan) << true << "確定" << "取消"
                                         << "開啟";
    // This row runs after both Chinese ones in the same process, so the English texts appear only
    // if a catalogue installed for an earlier row no longer answers.
    QTest::newRow("no catalogue: Qt's own texts") << QLocale(QLocale::Esperanto) << false << "OK" << "Cancel"
                                                  << "Open";
}

// The message box buttons and the file and folder pickers are Qt's: their
// texts come from Qt's catalogues (Debian: qt6-translations-l10n).
void TestWidgets::qtTextsInTheInterfaceLanguage()
{
    QFETCH(QLocale, locale);
    QFETCH(bool, found);
    QFETCH(QString, ok);
    QFETCH(QString, cancel);
    QFETCH(QString, open);
    // Must come before the box and the picker are built, because they fetch their button texts
    // from the translators installed at that time.
    QCOMPARE(installQtTranslations(locale), found);
    QMessageBox box(QMessageBox::Question, QStringLiteral("友情提示"), QStringLiteral("确认需要创建快捷方式到桌面吗"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    // The ampersand only marks the shortcut key, so it is dropped before the comparison.
    QCOMPARE(box.button(QMessageBox::Ok)->text().remove(u'&'), ok);
    QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(u'&'), cancel);
    QFileDialog picker(nullptr, QStringLiteral("请选择路径："));
    // A native picker would offer no QPushButton children to search below.
    picker.setOption(QFileDialog::DontUseNativeDialog);
    picker.setFileMode(QFileDialog::ExistingFiles);
    const QList<QPushButton *> buttons = picker.findChildren<QPushButton *>();
    const bool translated = std::any_of(buttons.cbegin(), buttons.cend(), [&](const QPushButton *b) {
        // A prefix is enough, since a translation may append its shortcut letter: "打开(&O)" becomes
        // "打开(O)" and still matches "打开".
        return b->text().remove(u'&').startsWith(open);
    });
    QVERIFY2(translated, qPrintable(open));
}

void TestWidgets::messageBoxOverItsWindow_data()
{
    QTest::addColumn<bool>("shownFirst");
    QTest::addColumn<QString>("title");
    QTest::newRow("window on the screen") << true << "TalmoreVarnelo在线升级程序";
    QTest::newRow("window shown later") << false << "TalmoreVarnelo在线升级程序";
    // Forty characters of title are far wider than the two of the text, so a box sized by its text
    // alone would fail the width check.
    QTest::newRow("a long title, a short text") << true << QString(40, u'升');
}

void TestWidgets::messageBoxOverItsWindow()
{
    QFETCH(bool, shownFirst);
    QFETCH(QString, title);
    QWidget window;
    window.resize(535, 328);
    // Puts the window's centre about 167 pixels right of and 84 below the screen's centre, so a
    // box merely centred on the screen would miss by some 251.
    window.move(QGuiApplication::primaryScreen()->availableGeometry().center() - QPoint(100, 80));
    if (shownFirst) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Lives on the heap because closing deletes it; the window, as parent, frees it if a check
    // fails earlier.
    auto *box = new QMessageBox(QMessageBox::Warning, title, QStringLiteral("失败"), QMessageBox::Ok, &window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QMessageBox> alive(box);
    openMessageOver(box, &window);
    if (!shownFirst) {
        QTest::qWait(50);
        QVERIFY(!box->isVisible()); // nowhere to sit yet
        window.show();
    }
    QTRY_VERIFY(box->isVisible());
    QTest::qWait(20); // the second placement, once framed
    QVERIFY2(offCentre(box, &window) <= 4, qPrintable(QString::number(offCentre(box, &window))));
    QVERIFY(box->width() >= titleWidth(box, title));
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    // The click closes the box, and its deletion waits for the event loop, hence the retrying
    // check on the guarded pointer.
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!alive);
}

// The updater asks for its list as it starts: a failure is told over its
// window once that is on the screen, not where the window is not yet.
void TestWidgets::updaterListFailureOverTheUpdater()
{
    // Listening without a port number lets the system pick a free one; once closed, connections to
    // it are refused.
    QTcpServer closed; // a port nobody answers on
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    QTemporaryDir dir;
    UpdaterOptions options = UpdaterOptions::forFolder(dir.path() + u'/');
    options.settings.serviceBase = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    options.endMainProgram = false;
    // Stands in for launching a program: it starts nothing and reports failure.
    options.startProgram = [](const QString &) { return false; };
    TForm1 form(options);
    // The spy has to be connected before the event loop runs, or the signal could pass unseen.
    QSignalSpy ready(&form, &TForm1::listReady);
    QVERIFY(ready.wait(20000));
    QCOMPARE(ready.first().first().toBool(), false);
    // The box already exists as a descendant of the form, but stays hidden until the form is
    // shown.
    auto *box = form.findChild<QMessageBox *>();
    QVERIFY(box);
    QVERIFY(!box->isVisible());
    form.move(QGuiApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(120, 90));
    form.show();
    QTRY_VERIFY(box->isVisible());
    QTest::qWait(20);
    QVERIFY2(offCentre(box, &form) <= 4, qPrintable(QString::number(offCentre(box, &form))));
    QVERIFY(box->width() >= titleWidth(box, form.windowTitle()));
    // Only the beginning is compared, so the message may go on with further details.
    QVERIFY(box->text().startsWith(QStringLiteral("可能是网络错误,请检查网络")));
}

// Supplies the main function with the application object that widgets need.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
