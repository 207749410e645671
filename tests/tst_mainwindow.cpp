#include "fixtures.h"

#include "batch/mainsettings.h"
#include "batch/outcometext.h"
#include "batch/resultrecord.h"

#include "shell/aboutwindow.h"
#include "shell/appicon.h"
#include "shell/jobpanel.h"
#include "shell/mainwindow.h"
#include "util/language.h"
#include "shell/comparewindow.h"
#include "shell/resultview.h"
#include "shell/startup.h"
#include "shellparts/downloadwindow.h"
#include "shellparts/remoteassist.h"
#include "util/inifile.h"
#include "widgets/decor.h"
#include "widgets/toast.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTextBlock>
#include <QUrl>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <cstdio>

using namespace pixvane;

Q_DECLARE_METATYPE(MainSettings)

namespace {

// Answers every modal message box that opens while it lives, recording its
// text; `accept` picks OK, otherwise Cancel (or the escape button).
class ModalCatcher : public QObject {
public:
    // A modal box holds its caller in a nested event loop, so nothing after that call runs until
    // the box is closed. The timer keeps firing inside that loop and closes the box from there,
    // which is why the catcher has to be built before the call under test. Keep just one alive at
    // a time where the recorded texts are compared.
    explicit ModalCatcher(bool accept = true)
        : m_accept(accept)
    {
        m_timer.setInterval(10);
        // The lambda is tied to the timer alone. As the timer is a member, the connection ends
        // together with the catcher and cannot run on a destroyed object.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Recorded before the click, while the box is still the active one. Title and text are
            // joined by a bar, so expected values in the tests read "title|text".
            texts.append(box->windowTitle() + u'|' + box->text());
            QAbstractButton *button = m_accept ? box->button(QMessageBox::Ok) : box->button(QMessageBox::Cancel);
            // A box without the wanted standard button is still closed, by its escape button or
            // else its first one; left open, it would block the test for good.
            if (!button)
                button = box->escapeButton() ? box->escapeButton() : box->buttons().value(0);
            button->click();
        });
        m_timer.start();
    }
    QStringList texts;

private:
    bool m_accept;
    QTimer m_timer;
};

// Options for a window that lives entirely in appdir. With the update check off, no answer from
// outside can change the announcement or open something during a test.
MainWindowOptions testOptions(const QString &appdir)
{
    MainWindowOptions o;
    o.appdir = appdir;
    o.checkUpdates = false;
    return o;
}

// Finds a widget by object name at any depth. The type counts too: asking for a QLabel where the
// name belongs to a QLineEdit finds nothing. A miss ends the whole test program through qFatal, so
// callers use the result without checking it, and renaming a widget in the window stops the run
// here.
template <typename T>
T *child(QWidget *w, const char *name)
{
    T *found = w->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Lines come back separated by a line feed with none after the last, which is why expected texts
// are built with join.
QString memo(QWidget *w, const char *name) { return child<QPlainTextEdit>(w, name)->toPlainText(); }

// Records the addresses QDesktopServices is asked to open for a scheme.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Handlers are registered per scheme for the whole process, so while a recorder lives,
    // addresses of its scheme reach it and not the desktop. Use one recorder for each scheme of
    // interest.
    explicit UrlRecorder(const QString &scheme = QStringLiteral("file"))
        : m_scheme(scheme)
    {
        QDesktopServices::setUrlHandler(m_scheme, this, "open");
    }
    // Gives the scheme back to the desktop; otherwise the registration would outlast the object it
    // points to.
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(m_scheme); }
    QList<QUrl> urls;

public Q_SLOTS:
    // QDesktopServices calls this by the name given at registration, so it has to stay a slot
    // called "open" with a single QUrl argument.
    void open(const QUrl &url) { urls.append(url); }

private:
    QString m_scheme;
};

// Clicks the start button and waits for the run to report back, up to a minute. The spy is
// connected before the click so that no signal is missed. False means that no report came, for
// instance because the window refused the run. A question box would block the click, so tests that
// expect one use a ModalCatcher and CnButton1Click instead.
bool runBatch(TForm_main &window)
{
    QSignalSpy finished(window.runner(), &BatchRunner::finished);
    QTest::mouseClick(child<QPushButton>(&window, "but_do"), Qt::LeftButton);
    return finished.wait(60000);
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachJobRunsFromTheWindow_data();
    void eachJobRunsFromTheWindow();
    void checksShowTheirTexts_data();
    void checksShowTheirTexts();
    void startupSavesNothingUserChangesSave();
    void storedValuesAreRestored();
    void jobPanelSavesWhatItRestores_data();
    void jobPanelSavesWhatItRestores();
    void dropAndFolderPickFillTheList();
    void fileListLosesLinesOnRequest();
    void eachResizeModeKeepsItsValue();
    void pathsHandedOverFillTheList();
    void relocationWhenTheFolderCannotBeWritten();
    void relocationWithNoUsableFolderEnds();
    void installedProgramStaysWhereItIs();
    void aboutWindowOfAProgramFolderHasNoPackageNote();
    void trayHandlers();
    void quitDuringABatchIsAsked();
    void outputFolderButtonMakesDefaultFolder();
    void unwritableOutputFolderIsSaidBeforeTheRun_data();
    void unwritableOutputFolderIsSaidBeforeTheRun();
    void mergeNameFollowsTheFormat();
    void logFollowsNewLines();
    void aboutWindowCopies();
    void desktopShortcut_data();
    void desktopShortcut();
    void desktopShortcutRefusalAndCancel();
    void qualitySliderInput_data();
    void qualitySliderInput();
    void announcementKeepsTheWindowWidth_data();
    void announcementKeepsTheWindowWidth();
    void startGeometry_data();
    void startGeometry();
    void windowFitsTheScreen_data();
    void windowFitsTheScreen();
    void aboutWindowShowsTheVersion();
    void outputFolderButtonOpensWhereTheLastRunWrote();
    void resultViewAfterARun();
    void resultViewOfAMerge();
    void resultViewTexts_data();
    void resultViewTexts();
    void resultViewKeepsTheNumbersInView_data();
    void resultViewKeepsTheNumbersInView();
    void resultViewShowsTheFirstFailure();
    void resultViewSortsFiltersAndExports();
    void compareWindowShowsSourceAndOutput();
    void helpOpensTheOfflineManual();
    void tinyOutputsAreConfirmed_data();
    void tinyOutputsAreConfirmed();
};

// The tab in front when the button is pressed picks the job: 0 compresses, 1 merges, 2 cuts. The
// expected lines are those of the result log.
void TestMainWindow::eachJobRunsFromTheWindow_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QStringList>("expected"); // "@x" stands for the path of x
    QTest::newRow("compress") << 0 << QStringList{"@a.png压缩成功", "@b.jpg压缩成功"};
    // A merge reports once for the whole list, while the other two jobs write one line for each
    // source.
    QTest::newRow("merge") << 1 << QStringList{"图片合并完成"};
    QTest::newRow("cut") << 2 << QStringList{"@a.png切割成功", "@b.jpg切割成功"};
}

// Runs each job end to end with the button, then checks the log, the enabled button, the tidied
// list, the saved tab and that files were written.
void TestMainWindow::eachJobRunsFromTheWindow()
{
    QFETCH(int, tab);
    QFETCH(QStringList, expected);
    QTemporaryDir app;
    QTemporaryDir data;
    fixtures::write(data.filePath("a.png"), {.width = 100, .height = 60});
    fixtures::write(data.filePath("b.jpg"), {.width = 50, .height = 40});
    TForm_main window(testOptions(app.path()));
    // Leading blanks and an empty last entry are put in on purpose: the comparison of Memo1 after
    // the run expects both to be gone.
    window.setFileList({QStringLiteral("  ") + data.filePath("a.png"), data.filePath("b.jpg"), QString()});
    child<QTabWidget>(&window, "PageControl1")->setCurrentIndex(tab);
    // The cut refuses its starting value 0, as checksShowTheirTexts shows, so a usable number is
    // set here whatever the tab.
    child<QSpinBox>(&window, "SpinEdit1")->setValue(2);
    child<QLineEdit>(&window, "LabeledEdit6")->setText(data.filePath("out"));
    QVERIFY(runBatch(window));
    // The temporary folder is known only now, so the marker is replaced in place: "@a.png压缩成功"
    // becomes the folder's path, a slash and "a.png压缩成功".
    for (QString &line : expected)
        if (line.startsWith(u'@'))
            line = data.filePath(line.mid(1));
    QCOMPARE(memo(&window, "Memo2"), expected.join(u'\n'));
    QVERIFY(child<QPushButton>(&window, "but_do")->isEnabled());
    // The list was trimmed by the run; the settings were saved at its end.
    QCOMPARE(memo(&window, "Memo1"), data.filePath("a.png") + u'\n' + data.filePath("b.jpg"));
    // The fallback of -1 is no tab index, so a key that was not saved fails the test instead of
    // passing for tab 0.
    QCOMPARE(IniFile(window.paths().configini).readInteger("Conf", "pagetid", -1), tab);
    const QStringList out = QDir(data.filePath("out")).entryList(QDir::Files);
    QVERIFY(!out.isEmpty());
}

void TestMainWindow::checksShowTheirTexts_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("size");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("message");
    QTest::newRow("size") << 0 << "/x/a.png" << "0" << 1 << "友情提示|图片压缩参数设置错误，请检查";
    // The size field is text: what is no whole number is refused as 0 is.
    QTest::newRow("size not a number") << 0 << "/x/a.png" << "4a" << 1 << "友情提示|图片压缩参数设置错误，请检查";
    QTest::newRow("cut count") << 2 << "/x/a.png" << "480" << 0 << "友情提示|图片分割参数设置错误，请检查";
    QTest::newRow("merge needs two lines") << 1 << "/x/" << "480" << 1 << "友情提示|图片合并最少选择两张图片";
}

// Starts runs that must be refused and checks the exact message. Comparing the whole list of texts
// also proves that one box opened and no second one followed.
void TestMainWindow::checksShowTheirTexts()
{
    QFETCH(int, tab);
    QFETCH(QString, list);
    QFETCH(QString, size);
    QFETCH(int, count);
    QFETCH(QString, message);
    QTemporaryDir app;
    TForm_main window(testOptions(app.path()));
    window.show();
    window.setFileList({list});
    child<QTabWidget>(&window, "PageControl1")->setCurrentIndex(tab);
    child<QLineEdit>(&window, "LabeledEdit2")->setText(size);
    child<QSpinBox>(&window, "SpinEdit1")->setValue(count);
    ModalCatcher catcher;
    // Called directly rather than by a mouse click; the call returns once the catcher has closed
    // the box.
    window.CnButton1Click();
    QCOMPARE(catcher.texts, QStringList{message});
    QVERIFY(child<QPushButton>(&window, "but_do")->isEnabled());
    QVERIFY(!QFileInfo::exists(window.paths().configini)); // a refused run saves nothing

    // An empty list only shows the toast.
    window.setFileList({});
    window.CnButton1Click();
    // The toast is one shared object for the whole process, so it is reached through
    // Toast::global() and not through the window.
    QCOMPARE(Toast::global()->label()->text(), QStringLiteral("您还未选择文件或者文件已被删除"));
    QVERIFY(Toast::global()->panel()->isVisible());
}

// Separates three sources of change: start-up and program calls must leave the settings file
// unwritten, and so must user actions that alter nothing. The file's absence is the proof, so this
// order matters: after the first real click it exists and could show nothing more.
void TestMainWindow::startupSavesNothingUserChangesSave()
{
    QTemporaryDir app;
    TForm_main window(testOptions(app.path()));
    window.show();
    // A fresh installation: defaults, and start-up writes no settings.
    QVERIFY(child<QRadioButton>(&window, "RadioButton1")->isChecked());
    QCOMPARE(child<QLineEdit>(&window, "LabeledEdit2")->text(), QStringLiteral("480"));
    QCOMPARE(child<QLabel>(&window, "Lab_bfb2")->text(), QStringLiteral("90%"));
    QCOMPARE(child<QTabWidget>(&window, "PageControl1")->currentIndex(), 0);
    QVERIFY(child<QRadioButton>(&window, "RadioButton4")->isChecked());
    QCOMPARE(child<QSpinBox>(&window, "SpinEdit1")->value(), 0);
    QCOMPARE(child<QLineEdit>(&window, "LabeledEdit5")->text(), QStringLiteral("切片"));
    QCOMPARE(child<QComboBox>(&window, "ComboBox1")->currentText(), QStringLiteral("jpg"));
    QVERIFY(!child<QCheckBox>(&window, "CheckBox2")->isChecked());
    QVERIFY(!QFileInfo::exists(window.paths().configini));

    // Program changes save nothing either.
    child<QRadioButton>(&window, "RadioButton3")->setChecked(true);
    // setValue and setChecked stand for changes made by the program. They move the widget without
    // the signals that belong to a user's input, such as clicked or actionTriggered.
    child<QSlider>(&window, "TrackBar1")->setValue(40);
    QVERIFY(!QFileInfo::exists(window.paths().configini));

    // User actions that change no value save nothing: leaving the target
    // size unchanged, clicking the tab already selected, choosing the
    // existing-file policy already chosen.
    Q_EMIT child<QSpinBox>(&window, "maxKb")->editingFinished();
    QTabWidget *tabs = child<QTabWidget>(&window, "PageControl1");
    Q_EMIT tabs->tabBarClicked(tabs->currentIndex());
    // Lets anything queued by the tab click run first, so that a delayed save would be caught by
    // the check below.
    QCoreApplication::processEvents();
    window.findChild<QAction *>(QStringLiteral("existingAuto"))->trigger();
    QVERIFY(!QFileInfo::exists(window.paths().configini));

    // A user's click does, with every key.
    QTest::mouseClick(child<QRadioButton>(&window, "RadioButton2"), Qt::LeftButton);
    QVERIFY(QFileInfo::exists(window.paths().configini));
    const QString text = QString::fromUtf8(fixtures::readBytes(window.paths().configini));
    // The key is also the failure message, so a failing run names the one that is absent.
    for (const char *key : {"tid", "width", "position", "cuttid", "cutnums", "outdir", "hbdst", "cutpre", "pagetid",
                            "istranjpg", "istrandel", "istyw", "tranext"})
        QVERIFY2(text.contains(QString::fromLatin1(key) + u'='), key);
    // The stored number counts the radio buttons from 0, so RadioButton2 is saved as 1, and its
    // unit label changes to pixels with it.
    QCOMPARE(IniFile(window.paths().configini).readInteger("Conf", "tid", -1), 1);
    QCOMPARE(child<QLabel>(&window, "LabeledEdit2Label")->text(), QStringLiteral("像素"));

    // The quality slider moved by the user: the label gets a percent sign.
    auto *slider = child<QSlider>(&window, "TrackBar1");
    slider->setFocus();
    slider->setSliderPosition(85);
    // triggerAction is the way keyboard steps arrive and emits actionTriggered, unlike the
    // setValue(40) above. One single step takes the position from 85 to 86, which label and file
    // must both show.
    slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(child<QLabel>(&window, "Lab_bfb2")->text(), QStringLiteral("86%"));
    QCOMPARE(IniFile(window.paths().configini).readInteger("Conf", "position", -1), 86);

    // The format applies resized or not: unticking CheckBox1 leaves it in view.
    auto *keep = child<QCheckBox>(&window, "CheckBox1");
    QTest::mouseClick(keep, Qt::LeftButton);
    // Two clicks take the box through both states and back to the one it started in.
    QTest::mouseClick(keep, Qt::LeftButton);
    QVERIFY(child<QComboBox>(&window, "ComboBox1")->isVisible());
}

void TestMainWindow::storedValuesAreRestored()
{
    QTemporaryDir app;
    QDir(app.path()).mkpath("config");
    fixtures::writeBytes(app.filePath("config/config.ini"),
                         "[Conf]\ntid=3\nposition=85\ncuttid=1\ncutnums=300\noutdir=/tmp/out\nhbdst=x.png\n"
                         "pagetid=2\nistyw=1\nistrandel=1\ntranext=webp\nwidth=abc\n");
    TForm_main window(testOptions(app.path()));
    // tid 3 leaves "按宽度"; the merged name and unify start from their design values.
    QVERIFY(child<QRadioButton>(&window, "RadioButton1")->isChecked());
    QCOMPARE(child<QLineEdit>(&window, "LabeledEdit2")->text(), QStringLiteral("480"));
    QCOMPARE(child<QLabel>(&window, "Lab_bfb2")->text(), QStringLiteral("85%"));
    QVERIFY(child<QRadioButton>(&window, "RadioButton5")->isChecked());
    QCOMPARE(child<QLabel>(&window, "StaticText1")->text(), QStringLiteral("像素"));
    QCOMPARE(child<QSpinBox>(&window, "SpinEdit1")->value(), 300);
    QCOMPARE(child<QLineEdit>(&window, "LabeledEdit6")->text(), QStringLiteral("/tmp/out"));
    // (with the extension of the format restored: the merged file's own)
    QCOMPARE(child<QLineEdit>(&window, "LabeledEdit1")->text(), QStringLiteral("合并.webp"));
    QVERIFY(!child<QCheckBox>(&window, "CheckBox3")->isChecked());
    QCOMPARE(child<QTabWidget>(&window, "PageControl1")->currentIndex(), 2);
    QCOMPARE(child<QComboBox>(&window, "ComboBox1")->currentText(), QStringLiteral("webp"));
    QVERIFY(child<QCheckBox>(&window, "CheckBox2")->isChecked());
    window.saveconfig();
    QCOMPARE(IniFile(window.paths().configini).readInteger("Conf", "tid", -1), 0);
}

void TestMainWindow::jobPanelSavesWhatItRestores_data()
{
    QTest::addColumn<MainSettings>("settings");
    MainSettings box;
    box.sizemode = 3;
    box.width = QStringLiteral("1600");
    box.boxheight = 1200;
    box.sizes[0] = QStringLiteral("640");
    box.sizes[2] = QStringLiteral("3");
    MainSettings divisor;
    divisor.tid = 2;
    divisor.width = QStringLiteral("4");
    divisor.sizes[2] = QStringLiteral("4");
    divisor.sizes[1] = QStringLiteral("720");
    MainSettings grid;
    grid.pagetid = 1;
    grid.mergecols = 4;
    grid.mergegap = 8;
    grid.mergemaxheight = 5000;
    grid.mergebg = QStringLiteral("#102030");
    MainSettings row = grid;
    row.mergecols = 0;
    row.mergedir = 1;
    MainSettings cut;
    cut.pagetid = 2;
    cut.cuttid = 1;
    cut.cutnums = 300;
    cut.cutpre = QStringLiteral("strip");
    cut.smartcut = 1;
    cut.maxheight = 2000;
    cut.cutborder = 12;
    cut.stitch = 1;
    cut.stitchheight = 900;
    MainSettings output;
    output.tranext = QStringLiteral("webp");
    output.hbdst = QStringLiteral("合并.webp"); // the merged name follows the format
    output.position = 70;
    output.autoquality = 12;
    output.maxkb = 200;
    for (int *flag : {&output.nolarger, &output.keepexif, &output.keepgps, &output.progressive, &output.jpegfast,
                      &output.pngpalette, &output.noenlarge, &output.keepdates, &output.addwater, &output.istranjpg,
                      &output.istrandel})
        *flag = 1;
    output.existing = 2;
    output.background = QStringLiteral("#000000");
    output.namepattern = QStringLiteral("{name}_{width}");
    output.sizelist = QStringLiteral("480,960");
    output.formatlist = QStringLiteral("webp,jpg");
    QTest::newRow("defaults") << MainSettings();
    QTest::newRow("inside a box") << box;
    QTest::newRow("by divisor") << divisor;
    QTest::newRow("merge grid") << grid;
    QTest::newRow("merge row") << row;
    QTest::newRow("cut and stitch") << cut;
    QTest::newRow("output options") << output;
}

// Every key the job panel shows comes back from it as it was read: written
// out, the two files are the same.
void TestMainWindow::jobPanelSavesWhatItRestores()
{
    QFETCH(MainSettings, settings);
    QTemporaryDir dir;
    JobPanel panel;
    panel.restore(settings);
    MainSettings saved;
    panel.save(saved);
    QVERIFY(settings.save(dir.filePath("read.ini")));
    QVERIFY(saved.save(dir.filePath("saved.ini")));
    QCOMPARE(QString::fromUtf8(fixtures::readBytes(dir.filePath("saved.ini"))),
             QString::fromUtf8(fixtures::readBytes(dir.filePath("read.ini"))));
}

// Width, height and divisor do not share one value: switching to the divisor
// never turns a width of 1280 into a divisor of 1280.
void TestMainWindow::eachResizeModeKeepsItsValue()
{
    QTemporaryDir app;
    {
        TForm_main window(testOptions(app.path()));
        window.show();
        auto *size = child<QLineEdit>(&window, "LabeledEdit2");
        size->selectAll();
        QTest::keyClicks(size, "1280");
        QTest::mouseClick(child<QRadioButton>(&window, "RadioButton3"), Qt::LeftButton);
        QCOMPARE(size->text(), QStringLiteral("2"));
        size->selectAll();
        QTest::keyClicks(size, "4");
        QTest::mouseClick(child<QRadioButton>(&window, "RadioButton2"), Qt::LeftButton);
        QCOMPARE(size->text(), QStringLiteral("480"));
        QTest::mouseClick(child<QRadioButton>(&window, "RadioButton1"), Qt::LeftButton);
        QCOMPARE(size->text(), QStringLiteral("1280"));
        QCOMPARE(window.jobOptions().size, 1280);
    }
    // Kept across starts: "width" holds the active mode's value.
    TForm_main window(testOptions(app.path()));
    QCOMPARE(child<QLineEdit>(&window, "LabeledEdit2")->text(), QStringLiteral("1280"));
    QTest::mouseClick(child<QRadioButton>(&window, "RadioButton3"), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(&window, "LabeledEdit2")->text(), QStringLiteral("4"));
    QCOMPARE(IniFile(window.paths().configini).readString("Conf", "width", QString()), QStringLiteral("4"));
}

// Files and folders given on the command line (the desktop's "Open with")
// fill the list as a drop does, and the list tells how many entries it holds.
void TestMainWindow::pathsHandedOverFillTheList()
{
    QTemporaryDir app;
    QTemporaryDir data;
    QDir(data.path()).mkpath("folder");
    TForm_main window(testOptions(app.path()));
    const QString before = QDir::currentPath();
    QDir::setCurrent(data.path());
    QVERIFY(window.openPaths({QStringLiteral("a.jpg"), data.filePath("b.png"), QStringLiteral("folder/")}));
    QDir::setCurrent(before);
    QCOMPARE(memo(&window, "Memo1"),
             QStringList({data.filePath("a.jpg"), data.filePath("b.png"), data.filePath("folder")}).join(u'\n'));
    QCOMPARE(child<QLabel>(&window, "listCount")->text(), QStringLiteral("列表：3 个文件"));

    // From the command line, folders are listed as the folder picker lists
    // them: with their sub-folders, each ending in a separator.
    QDir(data.path()).mkpath("folder/sub/deeper");
    QSignalSpy listed(&window, &TForm_main::folderListed);
    QVERIFY(window.openPaths({data.filePath("b.png"), data.filePath("folder")}, true));
    QVERIFY(listed.wait(10000));
    const QString folder = data.filePath("folder/");
    QCOMPARE(memo(&window, "Memo1"),
             QStringList({data.filePath("b.png"), folder, folder + "sub/", folder + "sub/deeper/"}).join(u'\n'));
    QCOMPARE(child<QLabel>(&window, "listCount")->text(), QStringLiteral("列表：1 个文件，3 个文件夹"));
    // No text of the list passes under the start button or the count.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *list = child<QPlainTextEdit>(&window, "Memo1");
    const QRect text(list->viewport()->mapTo(&window, QPoint(0, 0)), list->viewport()->size());
    for (const char *name : {"but_do", "listCount", "clearList"}) {
        QWidget *w = child<QWidget>(&window, name);
        const QRect over(w->mapTo(&window, QPoint(0, 0)), w->size());
        QVERIFY2(!text.intersects(over), name);
    }
    QVERIFY(!window.openPaths({}));
    const ProgramArguments args = scanProgramArguments({"pixvane", "--lang", "en", "x.jpg", "--", "-y.png"});
    QCOMPARE(args.paths, (QStringList{"x.jpg", "-y.png"}));
    QCOMPARE(args.lang, QStringLiteral("en"));
}

// A line, a few lines or the whole list go on request; the file picker
// still replaces the list whole.
void TestMainWindow::fileListLosesLinesOnRequest()
{
    QTemporaryDir app;
    TForm_main window(testOptions(app.path()));
    window.setFileList({"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/d/"});
    auto *list = child<QPlainTextEdit>(&window, "Memo1");
    QCOMPARE(child<QLabel>(&window, "listCount")->text(), QStringLiteral("列表：3 个文件，1 个文件夹"));
    // The cursor's line.
    QTextCursor cursor(list->document()->findBlockByNumber(1));
    list->setTextCursor(cursor);
    window.removeListLines();
    QCOMPARE(memo(&window, "Memo1"), QStringLiteral("/p/a.jpg\n/p/c.jpg\n/p/d/"));
    // The lines a selection touches, partly selected ones included.
    cursor = QTextCursor(list->document()->findBlockByNumber(0));
    cursor.setPosition(3);
    cursor.setPosition(list->document()->findBlockByNumber(1).position() + 2, QTextCursor::KeepAnchor);
    list->setTextCursor(cursor);
    window.removeListLines();
    QCOMPARE(memo(&window, "Memo1"), QStringLiteral("/p/d/"));
    QCOMPARE(child<QLabel>(&window, "listCount")->text(), QStringLiteral("列表：1 个文件夹"));
    auto *clear = child<QToolButton>(&window, "clearList");
    QVERIFY(clear->isEnabled());
    clear->click();
    QCOMPARE(memo(&window, "Memo1"), QString());
    QCOMPARE(child<QLabel>(&window, "listCount")->text(), QStringLiteral("列表：0 个文件"));
    QVERIFY(!clear->isEnabled());
}

// Checks two ways to fill the list: a drop, which takes the entries as they are, and a folder
// pick, which lists the folder with all folders below it and replaces what was there.
void TestMainWindow::dropAndFolderPickFillTheList()
{
    QTemporaryDir app;
    QTemporaryDir data;
    QDir(data.path()).mkpath("A/B/C");
    QDir(data.path()).mkpath("A/D");
    TForm_main window(testOptions(app.path()));
    window.show();

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(data.filePath("x.png")), QUrl::fromLocalFile(data.filePath("A") + u'/')});
    // A real drag asks for permission first, so the enter event is sent and must be accepted
    // before the drop. Both events go straight to the window and need no mouse.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    QVERIFY(drop.isAccepted());
    // The dropped folder was given with a trailing slash and is listed without one.
    QCOMPARE(memo(&window, "Memo1"), data.filePath("x.png") + u'\n' + data.filePath("A"));

    // The tree is listed in the background, so the spy has to be connected before the call and the
    // list read only after the signal.
    QSignalSpy listed(&window, &TForm_main::folderListed);
    window.listFolderTree(data.filePath("A/"));
    QVERIFY(listed.wait(10000));
    const QString a = data.filePath("A/");
    // The picked folder comes first, then each subfolder directly followed by its own: B, B/C, D.
    // Unlike dropped folders, these entries keep their trailing slash.
    QCOMPARE(memo(&window, "Memo1"), QStringList({a, a + "B/", a + "B/C/", a + "D/"}).join(u'\n'));

    window.listFolderTree(data.filePath("missing/"));
    // A folder that does not exist empties the list at once; there is no wait for folderListed
    // here.
    QCOMPARE(memo(&window, "Memo1"), QString());
}

// Starts from a program folder that cannot be made, with one useless and one usable candidate to
// move to. The first round has no program in the new folder and the window stays; the second has
// one, which gets started while this window asks to quit.
void TestMainWindow::relocationWhenTheFolderCannotBeWritten()
{
    QTemporaryDir tmp;
    fixtures::writeBytes(tmp.filePath("file"), "x");
    // A folder below a plain file cannot be made, whoever runs the test.
    MainWindowOptions o = testOptions(tmp.filePath("file/app"));
    const QString target = tmp.filePath("moved/");
    // Candidates are tried in order. The first lies below the plain file and must fail, so the
    // message has to name the second. The trailing slash matters, as the checks append names
    // directly to target.
    o.relocationCandidates = {tmp.filePath("file/nope/"), target};
    {
        // The message opens while the window is being constructed, so the catcher has to come
        // first. The same holds for the second round below.
        ModalCatcher catcher;
        TForm_main window(o);
        QCOMPARE(catcher.texts.size(), 1);
        QVERIFY(catcher.texts[0].startsWith(QStringLiteral("友情提示|当前目录无写入权限，系统将移动到")));
        QVERIFY(catcher.texts[0].contains(QDir::toNativeSeparators(target)));
        QVERIFY(QFileInfo(target + "config").isDir());
        QVERIFY(!window.quitRequested()); // no program there to start
    }
    // With the program in the new folder, it is started and this one ends.
    fixtures::writeBytes(target + startup::mainProgramName(), "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n");
    // A file written by the fixture cannot be counted on to be executable, and without that
    // permission the script could not be started. The script creates "started" beside itself,
    // which serves as proof that it ran.
    QFile::setPermissions(target + startup::mainProgramName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ModalCatcher catcher;
    TForm_main window(o);
    QVERIFY(window.quitRequested());
    // The started program runs on its own, so its mark may appear some time after the constructor
    // has returned; the check is repeated until it does.
    QTRY_VERIFY(QFileInfo::exists(target + "started"));
}

// Both candidates lie below a plain file, so no folder is left. One message must say so, and the
// window must ask to quit instead of carrying on without a place for its settings.
void TestMainWindow::relocationWithNoUsableFolderEnds()
{
    QTemporaryDir tmp;
    fixtures::writeBytes(tmp.filePath("file"), "x");
    MainWindowOptions o = testOptions(tmp.filePath("file/app"));
    o.relocationCandidates = {tmp.filePath("file/a/"), tmp.filePath("file/b/")};
    ModalCatcher catcher;
    TForm_main window(o);
    QCOMPARE(catcher.texts, QStringList{QStringLiteral("友情提示|所有目录都无写入权限，请手动复制软件并设置访问权限")});
    QVERIFY(window.quitRequested());
}

// Installed (the install rules' marker beside the updater), the program
// never moves, even from a folder it cannot write: its settings go to the
// user's configuration folder, and the about window says that updates come
// from the package manager.
void TestMainWindow::installedProgramStaysWhereItIs()
{
    // Test mode sends the standard folders to a place of their own, so the settings of the person
    // running the tests stay untouched.
    QStandardPaths::setTestModeEnabled(true);
    // QVERIFY and QCOMPARE leave the function when they fail. The guard restores the normal
    // folders on that way out too, so that later tests are not affected.
    const auto normalPaths = qScopeGuard([] { QStandardPaths::setTestModeEnabled(false); });
    QTemporaryDir tmp;
    QVERIFY(QDir().mkpath(tmp.filePath("prefix/libexec/pixvane")));
    // The marker is looked for relative to the program folder: for prefix/bin it lies in
    // prefix/libexec/pixvane.
    fixtures::writeBytes(tmp.filePath("prefix/libexec/pixvane/") + AppPaths::installMarkerName(), "x");
    // A plain file as the program folder: nothing can be written into it.
    fixtures::writeBytes(tmp.filePath("prefix/bin"), "x");
    // The test folders outlast a run of this program, so a file left by an earlier run would make
    // the check for a saved file meaningless.
    QFile::remove(AppPaths::userConfigFolder() + "config.ini");
    MainWindowOptions o = testOptions(tmp.filePath("prefix/bin"));
    // A usable candidate is offered on purpose. That it is not even created shows that the window
    // stayed because it is installed, and not for lack of a place to go.
    o.relocationCandidates = {tmp.filePath("moved/")};
    ModalCatcher catcher;
    TForm_main window(o);
    QCOMPARE(catcher.texts, QStringList{});
    QVERIFY(!window.quitRequested());
    QVERIFY(!QFileInfo::exists(tmp.filePath("moved")));
    QVERIFY(window.paths().installed);
    QCOMPARE(window.paths().configini, AppPaths::userConfigFolder() + "config.ini");

    // click() acts like the user's own click and therefore saves, whereas setChecked would not.
    child<QRadioButton>(&window, "RadioButton2")->click();
    QVERIFY(QFileInfo::exists(window.paths().configini));
    QCOMPARE(IniFile(window.paths().configini).readInteger("Conf", "tid", -1), 1);
    QFile::remove(window.paths().configini);

    TForm_about *about = window.aboutWindow();
    // A child of a hidden window never counts as visible, so the about window has to be shown
    // before the note is checked.
    about->show();
    auto *note = child<QLabel>(about, "lab_package");
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), packageUpdateNote());
}

// A program in a folder of its own says nothing about packages.
void TestMainWindow::aboutWindowOfAProgramFolderHasNoPackageNote()
{
    QTemporaryDir app;
    TForm_main window(testOptions(app.path()));
    QVERIFY(!window.paths().installed);
    TForm_about *about = window.aboutWindow();
    // Shown first, because otherwise the check below would pass for any label, visible or not.
    about->show();
    QVERIFY(!child<QLabel>(about, "lab_package")->isVisible());
}

// Checks that the two kinds of tray click differ: the context click leaves the hidden window
// alone, while the plain click brings it back and removes the icon, so that never both are on
// show.
void TestMainWindow::trayHandlers()
{
    QTemporaryDir app;
    TForm_main window(testOptions(app.path()));
    window.show();
    window.hide();
    window.trayIcon()->show();
    window.WMBarIcon(QSystemTrayIcon::Context); // the right button: the menu only
    QVERIFY(!window.isVisible());
    window.WMBarIcon(QSystemTrayIcon::Trigger);
    QVERIFY(window.isVisible());
    QVERIFY(!window.trayIcon()->isVisible());
}

// Asks to quit three times: idle, when no question may come; during a run with the question
// declined, when the run must go on; and during a run with it accepted, when the window goes at
// once and the run winds down behind it.
void TestMainWindow::quitDuringABatchIsAsked()
{
    QTemporaryDir app;
    QTemporaryDir data;
    QStringList list;
    // Twelve pictures of 800 by 800 keep the batch busy long enough for the questions below to
    // come while it is still running.
    for (int i = 0; i < 12; ++i) {
        list.append(data.filePath(QStringLiteral("q%1.png").arg(i)));
        fixtures::write(list.last(), {.width = 800, .height = 800});
    }
    TForm_main window(testOptions(app.path()));
    window.show();
    QVERIFY(window.confirmQuit()); // idle: nothing to ask
    window.setFileList(list);
    child<QCheckBox>(&window, "CheckBox1")->setChecked(true);
    window.CnButton1Click();
    QVERIFY(window.runner()->isRunning());
    {
        // The inner scope ends this catcher before the accepting one is made; with both alive, the
        // declining one could answer the later question.
        ModalCatcher decline(false);
        QVERIFY(!window.confirmQuit()); // the updater would end us: not now
        QCOMPARE(decline.texts, QStringList{QStringLiteral("友情提示|正在批量处理，确定要退出吗？")});
    }
    QVERIFY(window.runner()->isRunning());
    ModalCatcher accept(true);
    // Closing does not wait for the entries in progress: they stop and the
    // program ends when the run reports back, leaving no temporary files.
    window.close();
    QVERIFY(!window.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window.runner()->isRunning(), 30000);
    // With no output folder chosen, the results go to "outdir" beside the sources, so that is
    // where an interrupted entry would leave its hidden temporary file.
    QVERIFY(fixtures::hiddenFiles(data.filePath("outdir")).isEmpty());
}

void TestMainWindow::outputFolderButtonMakesDefaultFolder()
{
    QTemporaryDir app;
    TForm_main window(testOptions(app.path()));
    {
        // Opened, or (with nothing to open folders) said where it is.
        ModalCatcher catcher;
        window.cn_nextClick();
        for (const QString &text : std::as_const(catcher.texts))
            QVERIFY2(text.contains(QDir::toNativeSeparators(app.filePath("outdir"))), qPrintable(text));
    }
    QVERIFY(QFileInfo(app.filePath("outdir")).isDir());
    child<QLineEdit>(&window, "LabeledEdit6")->setText(QStringLiteral("   "));
    window.cn_nextClick();
    QCOMPARE(Toast::global()->label()->text(), QStringLiteral("保存目录不存在"));
}

// An output folder the run cannot write is said once, before the run,
// and nothing runs.
void TestMainWindow::unwritableOutputFolderIsSaidBeforeTheRun_data()
{
    QTest::addColumn<QString>("outdir");   // as typed, relative to the data folder; blank: beside the sources
    QTest::addColumn<QString>("blocked");  // made a plain file, or a read-only folder when it ends in '/'
    QTest::addColumn<QString>("named");    // the folder the message names
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("written");  // where the output is once the obstacle is gone
    QTest::newRow("chosen folder below a file")
        << "plain-file/out" << "plain-file" << "plain-file/out" << "无法创建保存目录" << "out/a.jpg";
    QTest::newRow("blank: a file named outdir beside the sources")
        << "" << "photos/outdir" << "photos/outdir" << "以下文件夹不可写入" << "photos/outdir/a.jpg";
    QTest::newRow("blank: a source folder that cannot be written")
        << "" << "photos/" << "photos/outdir" << "以下文件夹不可写入" << "photos/outdir/a.jpg";
    QTest::newRow("blank: an outdir folder that cannot be written")
        << "" << "photos/outdir/" << "photos/outdir" << "以下文件夹不可写入" << "photos/outdir/a.jpg";
}

void TestMainWindow::unwritableOutputFolderIsSaidBeforeTheRun()
{
    QFETCH(QString, outdir);
    QFETCH(QString, blocked);
    QFETCH(QString, named);
    QFETCH(QString, says);
    QFETCH(QString, written);
    QTemporaryDir app;
    QTemporaryDir data;
    QDir(data.path()).mkpath(QStringLiteral("photos"));
    fixtures::write(data.filePath("photos/a.png"), {.width = 40, .height = 30});
    // A second folder that can be written: only the one that cannot is named.
    QDir(data.path()).mkpath(QStringLiteral("other"));
    fixtures::write(data.filePath("other/b.png"), {.width = 40, .height = 30});
    const QString obstacle = data.filePath(blocked);
    const bool readOnly = blocked.endsWith(u'/');
    if (readOnly) {
        QVERIFY(QDir().mkpath(obstacle));
        QVERIFY(QFile::setPermissions(obstacle, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        if (QFile probe(obstacle + QStringLiteral("probe")); probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QFile::setPermissions(obstacle, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("this user writes into read-only folders");
        }
    } else {
        fixtures::writeBytes(obstacle, "x");
    }
    auto restore = qScopeGuard([&] {
        QFile::setPermissions(QDir::cleanPath(obstacle), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    TForm_main window(testOptions(app.path()));
    window.setFileList({data.filePath("photos/a.png"), data.filePath("other/b.png")});
    child<QLineEdit>(&window, "LabeledEdit6")->setText(outdir.isEmpty() ? QString() : data.filePath(outdir));
    ModalCatcher catcher;
    child<QPushButton>(&window, "but_do")->click();
    QCOMPARE(catcher.texts.size(), 1);
    const QString text = catcher.texts.first();
    QVERIFY2(text.contains(says), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(data.filePath(named))), qPrintable(text));
    QVERIFY2(!text.contains(QDir::toNativeSeparators(data.filePath("other"))), qPrintable(text));
    QVERIFY(!window.runner()->isRunning());
    QVERIFY(child<QPushButton>(&window, "but_do")->isEnabled());
    QCOMPARE(window.resultView()->table()->rowCount(), 0);
    QVERIFY(!QFileInfo::exists(data.filePath("other/outdir")));
    // Without the obstacle (or with a folder that can be written) it runs.
    if (readOnly) {
        restore.dismiss();
        QVERIFY(QFile::setPermissions(QDir::cleanPath(obstacle), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    } else if (outdir.isEmpty()) {
        QVERIFY(QFile::remove(obstacle));
    } else {
        child<QLineEdit>(&window, "LabeledEdit6")->setText(data.filePath("out"));
    }
    QVERIFY(runBatch(window));
    QCOMPARE(catcher.texts.size(), 1);
    QVERIFY2(QFileInfo::exists(data.filePath(written)), qPrintable(memo(&window, "Memo2")));
}

// The log follows new lines, also once a long line has brought a
// horizontal scroll bar; a user who scrolled up is left where they are.
void TestMainWindow::logFollowsNewLines()
{
    QTemporaryDir app;
    TForm_main window(testOptions(app.path()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *log = child<QPlainTextEdit>(&window, "Memo2");
    QScrollBar *bar = log->verticalScrollBar();
    for (int i = 0; i < 200; ++i) {
        Q_EMIT window.runner()->line(i == 60 ? QStringLiteral("long ") + QString(600, u'x') : QStringLiteral("line %1").arg(i));
        QCoreApplication::processEvents();
    }
    QVERIFY(log->horizontalScrollBar()->isVisible());
    QCOMPARE(log->horizontalScrollBar()->value(), 0); // the lines' starts in view
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    bar->setValue(10);
    Q_EMIT window.runner()->line(QStringLiteral("more"));
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 10);
    // Lines that come while the window is hidden (in the tray) show from
    // their start when it comes back.
    bar->setValue(bar->maximum());
    window.hide();
    for (int i = 0; i < 5; ++i)
        Q_EMIT window.runner()->line(QStringLiteral("hidden %1 ").arg(i) + QString(i * 40, u'y'));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QCOMPARE(log->horizontalScrollBar()->value(), 0);
    QCOMPARE(bar->value(), bar->maximum());
}

// The merged file takes the format's extension: the name shows it.
void TestMainWindow::mergeNameFollowsTheFormat()
{
    QTemporaryDir app;
    TForm_main window(testOptions(app.path()));
    auto *name = child<QLineEdit>(&window, "LabeledEdit1");
    auto *format = child<QComboBox>(&window, "ComboBox1");
    QCOMPARE(name->text(), QStringLiteral("合并.jpg"));
    const int webp = format->findText(QStringLiteral("webp"));
    QVERIFY(webp >= 0);
    format->setCurrentIndex(webp);
    Q_EMIT format->activated(webp);
    QCOMPARE(name->text(), QStringLiteral("合并.webp"));
    QCOMPARE(IniFile(window.paths().configini).readString("Conf", "hbdst", QString()), QStringLiteral("合并.webp"));
    // A name without an extension, or with another dot in it, is left alone.
    name->setText(QStringLiteral("v1.2 final"));
    format->setCurrentIndex(format->findText(QStringLiteral("png")));
    Q_EMIT format->activated(format->currentIndex());
    QCOMPARE(name->text(), QStringLiteral("v1.2 final"));
}

// Opens the about window through its command and checks that its copy button reports success. The
// watermark window must stay hidden until its own command asks for it.
void TestMainWindow::aboutWindowCopies()
{
    QTemporaryDir app;
    TForm_main window(testOptions(app.path()));
    window.show();
    window.N16Click();
    QVERIFY(window.aboutWindow()->isVisible());
    QTest::mouseClick(child<QPushButton>(window.aboutWindow(), "CnButton1"), Qt::LeftButton);
    QCOMPARE(Toast::global()->label()->text(), QStringLiteral("复制成功"));
    // No menu item leads to the watermark window; the command shows it.
    QVERIFY(!window.waterWindow()->isVisible());
    window.N17Click();
    QVERIFY(window.waterWindow()->isVisible());
}

// Undoes what a desktop-entry reader undoes: the string escapes first, then
// the quoting of one Exec argument. Empty when the value is not exactly one
// well-formed quoted argument.
QString readExecArgument(const QString &value, bool *ok)
{
    *ok = false;
    // First layer: the escapes of a desktop-file string. The file's \\$ becomes \$ here, and the
    // second pass below turns that into a plain dollar sign.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\') {
            unescaped += value[i];
            continue;
        }
        // A backslash at the very end escapes nothing, so the value is malformed.
        if (++i == value.size())
            return {};
        switch (value[i].unicode()) {
        case u's': unescaped += u' '; break;
        case u'n': unescaped += u'\n'; break;
        case u't': unescaped += u'\t'; break;
        case u'r': unescaped += u'\r'; break;
        case u'\\': unescaped += u'\\'; break;
        default: return {}; // not a string escape
        }
    }
    // The length is checked as well, because a single quote character would satisfy both the start
    // and the end test.
    if (unescaped.size() < 2 || !unescaped.startsWith(u'"') || !unescaped.endsWith(u'"'))
        return {};
    QString arg;
    // Second layer: the quoting of an argument. The bounds leave out the two enclosing quotes.
    for (qsizetype i = 1; i + 1 < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (c == u'\\') {
            // The loop condition guarantees that one more character exists, but it may be the
            // closing quote. In that case the test on the next line refuses the value, since the
            // quote would have been escaped away.
            const QChar next = unescaped[++i];
            if (i + 1 >= unescaped.size() || !QStringLiteral("\"`$\\").contains(next))
                return {};
            arg += next;
        } else if (c == u'"' || c == u'`' || c == u'$') {
            return {}; // must have been escaped
        } else if (c == u'%') {
            // A percent sign stands for itself only when doubled. One directly before the closing
            // quote meets the quote here and is refused as well.
            if (unescaped[++i] != u'%')
                return {}; // a field code
            arg += c;
        } else {
            arg += c;
        }
    }
    *ok = true;
    return arg;
}

// Each row pairs a program path with the exact line expected in the file; raw strings show the
// expected text as it stands there. Two layers of escaping apply: a quote in the path becomes \"
// as an argument and then \\" as a string, so a single backslash ends up as four.
void TestMainWindow::desktopShortcut_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec"); // the Exec line as it must stand in the file
    QTest::newRow("plain") << "/opt/pixvane/pixvane" << R"(Exec="/opt/pixvane/pixvane")";
    QTest::newRow("blank") << "/opt/my app/pixvane" << R"(Exec="/opt/my app/pixvane")";
    QTest::newRow("double quote") << "/opt/my \"app\"/pixvane" << R"(Exec="/opt/my \\"app\\"/pixvane")";
    QTest::newRow("backslash") << "/opt/a\\b/pixvane" << R"(Exec="/opt/a\\\\b/pixvane")";
    QTest::newRow("dollar") << "/opt/$HOME/pixvane" << R"(Exec="/opt/\\$HOME/pixvane")";
    QTest::newRow("backtick") << "/opt/`id`/pixvane" << R"(Exec="/opt/\\`id\\`/pixvane")";
    // The percent sign is doubled and not backslashed, because it introduces field codes and is
    // not one of the characters that quoting escapes.
    QTest::newRow("percent") << "/opt/100%/pixvane" << R"(Exec="/opt/100%%/pixvane")";
    QTest::newRow("field code") << "/opt/%f %U/pixvane" << R"(Exec="/opt/%%f %%U/pixvane")";
    QTest::newRow("single quote, tilde, semicolon") << "/opt/it's~;x/pixvane" << R"(Exec="/opt/it's~;x/pixvane")";
    // The path holds a real tab. Quoting leaves it alone and the string layer writes it as \t,
    // hence one backslash and not two.
    QTest::newRow("tab") << "/opt/a\tb/pixvane" << R"(Exec="/opt/a\tb/pixvane")";
    // Six backslashes stand before the quote: four for the backslash in the path and two for the
    // quote itself. The last character shows that text beyond ASCII is written as it is.
    QTest::newRow("everything") << "/o/\\\"$`%/\u56fe" << R"(Exec="/o/\\\\\\"\\$\\`%%/图")";
}

// Writes a shortcut and checks it from three sides: the exact Exec line, a reader that recovers
// the path from it, and the desktop's own checker where the system has it.
void TestMainWindow::desktopShortcut()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QTemporaryDir desk;
    QString error;
    const QString file = startup::createDesktopShortcut(program, desk.path(), &error);
    QVERIFY2(!file.isEmpty(), qPrintable(error));
    const QStringList lines = QString::fromUtf8(fixtures::readBytes(file)).split(u'\n');
    QVERIFY(lines.contains(exec));
    QVERIFY(lines.contains(QStringLiteral("Name=TalmoreVarnelo")));
    // A reader that undoes the two layers gets the program back.
    bool ok = false;
    // mid(5) drops "Exec=". Since the file was just shown to hold this line, reading the expected
    // text back also checks the table above against mistakes of its own.
    QCOMPARE(readExecArgument(exec.mid(5), &ok), program);
    QVERIFY(ok);
    const QString icon = lines.filter(QRegularExpression(QStringLiteral("^Icon="))).value(0);
    // The icon is a plain string value and not a command, so it gets the string escapes but
    // neither quotes nor doubled percent signs.
    QCOMPARE(icon, QStringLiteral("Icon=") + startup::desktopString(program));
    // Installed, the icon is the one the package put into the theme.
    const QString installed = startup::createDesktopShortcut(program, desk.path(), &error, QString::fromLatin1(kAppId));
    QVERIFY(QString::fromUtf8(fixtures::readBytes(installed)).split(u'\n').contains(QStringLiteral("Icon=org.pixvane.Pixvane")));
    QVERIFY(QString::fromUtf8(fixtures::readBytes(installed)).split(u'\n').contains(exec));
    // The desktop's own checker accepts the file, when it is installed.
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // On systems without the tool this part is skipped and the test still passes.
    if (!validate.isEmpty()) {
        QProcess check;
        check.start(validate, {file});
        QVERIFY(check.waitForFinished(10000));
        const QString said = QString::fromUtf8(check.readAll());
        // Both the exit code and the output are examined, so an error that is merely printed fails
        // the test too, and the tool's words become the failure message.
        QVERIFY2(check.exitCode() == 0 && !said.contains(QStringLiteral("error")), qPrintable(said));
    }
}

// A folder that does not exist must give an empty path together with a reason. Declining the
// question in the window must end in the toast that tells of the cancellation.
void TestMainWindow::desktopShortcutRefusalAndCancel()
{
    QString error;
    QTemporaryDir desk;
    QVERIFY(startup::createDesktopShortcut(QStringLiteral("/x"), desk.filePath("missing"), &error).isEmpty());
    QVERIFY(!error.isEmpty());

    // Declining the question only shows the toast.
    QTemporaryDir app;
    TForm_main window(testOptions(app.path()));
    window.show();
    ModalCatcher decline(false);
    window.N6Click();
    QCOMPARE(Toast::global()->label()->text(), QStringLiteral("您取消了操作"));
}

// ------------------------------------------------------------------ quality slider

void TestMainWindow::qualitySliderInput_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("expected"); // -1: lower than 90, by whatever the style makes it
    QTest::newRow("drag the handle") << "drag" << -1;
    QTest::newRow("click on the groove") << "groove" << -1;
    // The slider starts at 90 and each key press moves it by one, so two presses give 88. Home and
    // End go to the ends of the range, 0 and 100.
    QTest::newRow("arrow keys") << "arrows" << 88;
    QTest::newRow("Home") << "home" << 0;
    QTest::newRow("End") << "end" << 100;
    QTest::newRow("PageDown") << "pagedown" << -1;
    QTest::newRow("mouse wheel") << "wheel" << -1;
}

// However the user moves the quality, the label, the saved key and the
// quality the batch uses agree.
void TestMainWindow::qualitySliderInput()
{
    QFETCH(QString, input);
    QFETCH(int, expected);
    QTemporaryDir app;
    TForm_main window(testOptions(app.path()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *slider = child<QSlider>(&window, "TrackBar1");
    QCOMPARE(slider->value(), 90);
    // The style knows where the handle and the groove are drawn but needs the slider's state to
    // tell. initFrom copies only what all widgets share, so range, position and steps are filled
    // in by hand. If one were left out, the rectangles could belong to another position and the
    // mouse input would miss the handle.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.subControls = QStyle::SC_SliderHandle | QStyle::SC_SliderGroove;
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    QVERIFY(handle.isValid() && groove.isValid());

    slider->setFocus();
    if (input == u"drag") {
        QTest::mousePress(slider, Qt::LeftButton, {}, handle.center());
        // A quarter of the groove to the left is far enough to change the value under any style.
        // Press, move and release are sent separately, as a drag is made of all three.
        QTest::mouseMove(slider, handle.center() - QPoint(groove.width() / 4, 0));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, handle.center() - QPoint(groove.width() / 4, 0));
    } else if (input == u"groove") {
        // Three pixels from the left end is well away from the handle, which stands near the right
        // at 90. Whether the style jumps there or moves by a page, the value falls.
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(groove.left() + 3, groove.center().y()));
    } else if (input == u"arrows") {
        QTest::keyClick(slider, Qt::Key_Left);
        QTest::keyClick(slider, Qt::Key_Left);
    } else if (input == u"home") {
        QTest::keyClick(slider, Qt::Key_Home);
    } else if (input == u"end") {
        QTest::keyClick(slider, Qt::Key_End);
    } else if (input == u"pagedown") {
        QTest::keyClick(slider, Qt::Key_PageDown);
    } else if (input == u"wheel") {
        const QPointF at = groove.center();
        // A vertical angle of -120 is one notch of an ordinary wheel, turned towards the user,
        // which lowers the value.
        QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
    }

    const int value = slider->value();
    // Only the inputs whose step is fixed have an exact number; for the others the direction is
    // checked, and the three comparisons below then use whatever value came out.
    if (expected >= 0)
        QCOMPARE(value, expected);
    else
        QVERIFY2(value < 90, qPrintable(QString::number(value)));
    QCOMPARE(child<QLabel>(&window, "Lab_bfb2")->text(), QString::number(value) + u'%');
    // No save is asked for in this test, so finding the value here also shows that the input
    // counted as a user's change.
    QCOMPARE(IniFile(window.paths().configini).readInteger("Conf", "position", -1), value);
    QCOMPARE(window.jobOptions().quality, value);
}

// ------------------------------------------------------------------ announcement

void TestMainWindow::announcementKeepsTheWindowWidth_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("10") << 10;
    QTest::newRow("300") << 300;
    QTest::newRow("2000") << 2000;
}

// A long announcement must neither widen the window nor raise its smallest possible width. Both
// are measured before the text is set, so the test does not depend on fonts or on the style.
void TestMainWindow::announcementKeepsTheWindowWidth()
{
    QFETCH(int, length);
    QTemporaryDir app;
    TForm_main window(testOptions(app.path()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize before = window.size();
    const int minimumBefore = window.minimumSizeHint().width();
    auto *label = child<QLabel>(&window, "static_gonggao");
    QString text;
    // Builds a text of the given length in which every tenth character is a blank and the rest run
    // through seven neighbouring Chinese characters. It therefore has places to break but is far
    // wider than the window at the longer lengths.
    for (int i = 0; i < length; ++i)
        text += i % 10 == 9 ? u' ' : QChar(u'公' + i % 7);
    label->setText(text); // what the update answer does
    QTest::qWait(50);      // the layout settles
    QCOMPARE(window.size(), before);
    QCOMPARE(window.minimumSizeHint().width(), minimumBefore);
    QVERIFY(window.minimumWidth() <= before.width());
    // The label has to end inside the window, so a long text is cut or wrapped there and does not
    // push the label past the edge.
    QVERIFY(label->geometry().right() < window.width());
    QCOMPARE(label->text(), text); // kept whole for the tooltip

    // The window can still be made as narrow as with no announcement.
    window.resize(minimumBefore, before.height());
    QTest::qWait(20);
    QCOMPARE(window.width(), minimumBefore);
}

// ------------------------------------------------------------------ placement

void TestMainWindow::startGeometry_data()
{
    // "available" is the usable part of the screen, and "frame" is what the window manager adds
    // around the window. The expected rectangle is the window without its frame, so its corner is
    // the frame's corner plus the left and top margins.
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("expected");
    const QSize designed = TForm_main::designedSize();
    // The designed size is 1098 by 648, with the frame 1102 by 680. Centred in 1600 by 1000, the
    // frame starts at 249, 160 and the window itself at 251, 190.
    QTest::newRow("room enough") << QRect(0, 0, 1600, 1000) << QSize(700, 400) << QMargins(2, 30, 2, 2)
                                 << QRect(QPoint((1600 - 1102) / 2 + 2, (1000 - 680) / 2 + 30), designed);
    // 1600 x 1000 at a scale of 1.5, a panel of 40 pixels at the bottom.
    QTest::newRow("scale 1.5") << QRect(0, 0, 1067, 640) << QSize(700, 400) << QMargins(2, 20, 2, 2)
                               << QRect(2, 20, 1063, 618);
    // The screen's own origin must be added: the expected corner is 1600 + 91 and 100 + 76, which
    // gives 1691, 176.
    QTest::newRow("second screen") << QRect(1600, 100, 1280, 800) << QSize(700, 400) << QMargins(0, 0, 0, 0)
                                   << QRect(QPoint(1600 + (1280 - 1098) / 2, 100 + (800 - 648) / 2), designed);
    // Inside the frame only 636 by 448 would be left, less than the minimum of 700 by 500. The
    // minimum wins and the window runs over the right and bottom edges, while its title bar stays
    // on the screen.
    QTest::newRow("too small for the minimum") << QRect(0, 0, 640, 480) << QSize(700, 500) << QMargins(2, 30, 2, 2)
                                               << QRect(2, 30, 700, 500);
}

// The calculation is a static function of four values, so it can be checked for screens that this
// computer does not have.
void TestMainWindow::startGeometry()
{
    QFETCH(QRect, available);
    QFETCH(QSize, minimum);
    QFETCH(QMargins, frame);
    QFETCH(QRect, expected);
    const QRect got = TForm_main::startGeometry(TForm_main::designedSize(), minimum, available, frame);
    QCOMPARE(got, expected);
    // Where the window had to take its minimum size it may be larger than the screen, so lying
    // inside is demanded only of the other rows. The frame is added back first, because it has to
    // fit as well.
    if (expected.width() >= minimum.width() && got.size() != minimum)
        QVERIFY(available.contains(got.marginsAdded(frame)));
}

void TestMainWindow::windowFitsTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("scale");
    QTest::newRow("1600x1000 at 100 %") << QSize(1600, 1000) << "1";
    QTest::newRow("1600x1000 at 150 %") << QSize(1600, 1000) << "1.5";
    QTest::newRow("1366x768 at 100 %") << QSize(1366, 768) << "1";
    QTest::newRow("1920x1080 at 200 %") << QSize(1920, 1080) << "2";
    QTest::newRow("1920x1080 at 125 %") << QSize(1920, 1080) << "1.25";
    QTest::newRow("1366x768 at 175 %") << QSize(1366, 768) << "1.75";
}

// The scale is read when the program starts: each case is a program of its
// own (this test program in its placement mode, see main()).
void TestMainWindow::windowFitsTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(QString, scale);
    QTemporaryDir tmp;
    const QString config = tmp.filePath("screens.json");
    fixtures::writeBytes(config, QStringLiteral(R"({"screens": [{"name": "probe", "x": 0, "y": 0, "width": %1,
                                                  "height": %2, "logicalDpi": 96, "dpr": 1}]})")
                                     .arg(screen.width())
                                     .arg(screen.height())
                                     .toUtf8());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    env.insert(QStringLiteral("PIXVANE_PLACEMENT_PROBE"), tmp.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u'\n');
    const QString said = lines.first();
    QVERIFY2(child.exitCode() == 0, qPrintable(lines.join(u'\n') + QString::fromUtf8(child.readAllStandardError())));
    // "frame x y w h available x y w h client w h"
    const QStringList v = said.split(u' ');
    QCOMPARE(v.size(), 13);
    const QRect frame(v[1].toInt(), v[2].toInt(), v[3].toInt(), v[4].toInt());
    const QRect available(v[6].toInt(), v[7].toInt(), v[8].toInt(), v[9].toInt());
    const QSize client(v[11].toInt(), v[12].toInt());
    const double factor = scale.toDouble();
    QCOMPARE(available.size(), QSize(qRound(screen.width() / factor), qRound(screen.height() / factor)));
    QVERIFY2(available.contains(frame), qPrintable(said));
    // Also in device pixels, where the scale may not divide the screen.
    QVERIFY2(std::ceil((frame.x() + frame.width()) * factor) <= screen.width(), qPrintable(said));
    QVERIFY2(std::ceil((frame.y() + frame.height()) * factor) <= screen.height(), qPrintable(said));
    // As designed where it fits, otherwise as large as the screen allows,
    // centred.
    const QSize designed = TForm_main::designedSize();
    if (designed.width() + 10 <= available.width())
        QCOMPARE(client.width(), designed.width());
    else
        QVERIFY2(client.width() >= available.width() - 10, qPrintable(said));
    if (designed.height() + 40 <= available.height())
        QCOMPARE(client.height(), designed.height());
    // (a pixel each way for the rounding, one more at a fractional scale)
    QVERIFY2(qAbs((frame.left() - available.left()) - (available.right() - frame.right())) <= 2, qPrintable(said));
    QVERIFY2(qAbs((frame.top() - available.top()) - (available.bottom() - frame.bottom())) <= 2, qPrintable(said));

    // Every window centred on the main window opens whole on the screen the
    // first time, centred on the main window where it has room, at its
    // designed size where that fits (the watermark window's client area
    // is 789 x 546; the compare window shrinks to the screen).
    QCOMPARE(lines.size(), 5);
    const QHash<QString, QSize> sizes = {{"about", QSize(547, 288)},
                                            {"watermark", QSize(789, 546)},
                                            {"download", QSize(584, 262)},
                                            {"compare", QSize(960, 720)}};
    // The frame the window manager will add is not known before the first
    // show: room is left for a title bar.
    const int titleRoom = 60;
    for (const QString &line : lines.mid(1)) {
        const QStringList w = line.split(u' ');
        QCOMPARE(w.size(), 7);
        const QString name = w[0];
        const QRect outer(w[1].toInt(), w[2].toInt(), w[3].toInt(), w[4].toInt());
        const QSize inner(w[5].toInt(), w[6].toInt());
        QVERIFY2(sizes.contains(name), qPrintable(line));
        QVERIFY2(available.contains(outer), qPrintable(line + QStringLiteral(" on ") + said));
        const QSize want = sizes.value(name);
        if (want.width() + 10 <= available.width() && want.height() + titleRoom <= available.height()) {
            QCOMPARE(inner, want);
            const QPoint offset = outer.center() - frame.center();
            // Centred, unless a screen edge moved it.
            if (outer.left() > available.left() && outer.right() < available.right())
                QVERIFY2(qAbs(offset.x()) <= 2, qPrintable(line + QStringLiteral(" on ") + said));
            if (outer.top() > available.top() && outer.bottom() < available.bottom())
                QVERIFY2(qAbs(offset.y()) <= titleRoom / 2, qPrintable(line + QStringLiteral(" on ") + said));
        } else {
            QVERIFY2(inner.width() <= want.width() && inner.height() <= want.height(), qPrintable(line));
            QVERIFY2(inner.height() >= std::min(want.height(), available.height() - titleRoom), qPrintable(line));
        }
    }
}

void TestMainWindow::aboutWindowShowsTheVersion()
{
    QTemporaryDir app;
    TForm_main window(testOptions(app.path()));
    window.show();
    window.N16Click();
    const auto *version = child<QLabel>(window.aboutWindow(), "lab_version");
    QCOMPARE(version->text(), QStringLiteral("版本 ") + QStringLiteral(PIXVANE_VERSION));
    QVERIFY(version->isVisible());
    QVERIFY(QString::fromLatin1(PIXVANE_VERSION).count(u'.') >= 2);
    // Name, licence and homepage, the version once (its own line); no code
    // to scan when none is supplied, and no caption asking to scan it.
    const QString product = child<QLabel>(window.aboutWindow(), "lab_product")->text();
    for (const QString &part : {QStringLiteral("pixvane"), QStringLiteral("许可"), TForm_about::homepage()})
        QVERIFY2(product.contains(part), qPrintable(part));
    QVERIFY(!product.contains(QStringLiteral(PIXVANE_VERSION)));
    // Without the service's text there is no empty space for it.
    QVERIFY(!child<QLabel>(window.aboutWindow(), "Label1")->isVisible());
    QVERIFY(!child<QWidget>(window.aboutWindow(), "serviceGroup")->isVisible());

    // A program that brings its code shows it with the caption.
    QImage code(60, 60, QImage::Format_RGB32);
    code.fill(Qt::black);
    QVERIFY(code.save(app.filePath("contact.png")));
    TForm_main supplied(testOptions(app.path()));
    supplied.show();
    supplied.N16Click();
    QVERIFY(child<QWidget>(supplied.aboutWindow(), "serviceGroup")->isVisible());
    QVERIFY(!child<QLabel>(supplied.aboutWindow(), "Image1")->pixmap().isNull());
    // A file that is no picture counts as none.
    QVERIFY(!supplied.aboutWindow()->setContactPicture(app.filePath("config/config.ini")));
    QVERIFY(!child<QWidget>(supplied.aboutWindow(), "serviceGroup")->isVisible());
    QCOMPARE(TForm_about::contactPicturePath(QStringLiteral("/usr/bin/"), true), QStringLiteral("/usr/share/pixvane/contact.png"));
}

// With no output folder set, the outputs lie beside the sources: the button
// opens the folder the last run wrote to, not the program's own.
void TestMainWindow::outputFolderButtonOpensWhereTheLastRunWrote()
{
    QTemporaryDir app;
    QTemporaryDir data;
    QDir(data.path()).mkpath("in");
    fixtures::write(data.filePath("in/a.png"), {.width = 40, .height = 30});
    TForm_main window(testOptions(app.path()));
    // Besides recording, this keeps the button from opening a real file manager during the test.
    UrlRecorder opened;
    window.cn_nextClick(); // nothing has run: the program's folder
    // value(0) gives an empty address when nothing was opened, so the comparison fails cleanly
    // instead of reading past the end of the list.
    QCOMPARE(opened.urls.value(0), QUrl::fromLocalFile(app.filePath("outdir/")));

    window.setFileList({data.filePath("in/a.png")});
    child<QCheckBox>(&window, "CheckBox1")->setChecked(true);
    QVERIFY(runBatch(window));
    window.cn_nextClick();
    QCOMPARE(opened.urls.value(1).toLocalFile(), data.filePath("in/outdir"));
    // The default output type is jpg, so a result written to the wrong place would have this name.
    QVERIFY(!QFileInfo::exists(app.filePath("outdir/a.jpg")));

    // A folder typed in wins.
    child<QLineEdit>(&window, "LabeledEdit6")->setText(data.filePath("chosen"));
    window.cn_nextClick();
    QCOMPARE(opened.urls.value(2).toLocalFile(), data.filePath("chosen"));
    QVERIFY(QFileInfo(data.filePath("chosen")).isDir());
}

// ------------------------------------------------------------------ result view

namespace {

// The row of the result table whose file column starts with name.
int resultRow(ResultView *view, const QString &name)
{
    // Looks at the start of the text only, because the column may show more than the file name.
    // The first match wins and -1 stands for none, so names used in one test must not begin alike.
    for (int row = 0; row < view->table()->rowCount(); ++row)
        if (view->table()->item(row, ResultView::FileColumn)->text().startsWith(name))
            return row;
    return -1;
}

// The row and column have to exist, since the cell is used without a check; test the result of
// resultRow first.
QString cellText(ResultView *view, int row, int column) { return view->table()->item(row, column)->text(); }

// Reads the exact byte count kept behind the rounded text. A cell without one gives -1, which sets
// "no size" apart from a real size of 0.
qint64 cellBytes(ResultView *view, int row, int column)
{
    const QVariant v = view->table()->item(row, column)->data(ResultView::BytesRole);
    return v.isValid() ? v.toLongLong() : -1;
}

} // namespace

void TestMainWindow::resultViewAfterARun()
{
    QTemporaryDir app;
    QTemporaryDir data;
    const QString in = data.filePath("in/");
    QDir().mkpath(in);
    fixtures::write(in + "good.png", {.width = 300, .height = 200});
    fixtures::writeBytes(in + "notes.txt", "not a picture");
    QByteArray damaged = fixtures::readBytes(in + "good.png").left(200); // cut off after the header
    fixtures::writeBytes(in + "damaged.png", damaged);
    const QString out = data.filePath("out/");

    TForm_main window(testOptions(app.path()));
    window.show();
    window.setFileList({in});
    child<QCheckBox>(&window, "CheckBox1")->setChecked(true);
    child<QComboBox>(&window, "ComboBox1")->setCurrentText(QStringLiteral("webp"));
    child<QLineEdit>(&window, "LabeledEdit6")->setText(out);
    QSignalSpy finished(window.runner(), &BatchRunner::finished);
    QVERIFY(runBatch(window));
    const RunSummary summary = finished.value(0).value(0).value<RunSummary>();

    ResultView *view = window.resultView();
    QCOMPARE(view->table()->rowCount(), 3);
    const int good = resultRow(view, "good.png");
    const int skipped = resultRow(view, "notes.txt");
    const int failed = resultRow(view, "damaged.png");
    QVERIFY(good >= 0 && skipped >= 0 && failed >= 0);

    // The good file: done, its output named, sizes as on disk.
    QCOMPARE(cellText(view, good, ResultView::StatusColumn), QStringLiteral("成功"));
    QCOMPARE(cellText(view, good, ResultView::OutputColumn), QStringLiteral("good.webp"));
    const qint64 before = QFileInfo(in + "good.png").size();
    const qint64 after = QFileInfo(out + "good.webp").size();
    QVERIFY(after > 0);
    QCOMPARE(cellBytes(view, good, ResultView::BeforeColumn), before);
    QCOMPARE(cellBytes(view, good, ResultView::AfterColumn), after);
    QCOMPARE(cellText(view, good, ResultView::BeforeColumn), ResultView::sizeText(before));
    QCOMPARE(cellText(view, good, ResultView::ChangeColumn), ResultView::changeText(before, after));
    QCOMPARE(view->table()->item(good, ResultView::FileColumn)->toolTip(), in + "good.png");

    // The text file: skipped, with why; the damaged one: failed, with why,
    // and it stands out.
    QCOMPARE(cellText(view, skipped, ResultView::StatusColumn), QStringLiteral("跳过：非图片文件"));
    QCOMPARE(cellText(view, skipped, ResultView::OutputColumn), QString());
    QCOMPARE(cellBytes(view, skipped, ResultView::AfterColumn), -1);
    const QString why = cellText(view, failed, ResultView::StatusColumn);
    QVERIFY2(why.startsWith(QStringLiteral("失败：")) && why.size() > 3, qPrintable(why));
    QCOMPARE(cellBytes(view, failed, ResultView::BeforeColumn), damaged.size());
    QCOMPARE(cellText(view, failed, ResultView::AfterColumn), QString());
    QCOMPARE(cellText(view, failed, ResultView::ChangeColumn), QString());
    const QTableWidgetItem *bad = view->table()->item(failed, ResultView::StatusColumn);
    const QTableWidgetItem *fine = view->table()->item(good, ResultView::StatusColumn);
    QVERIFY(bad->background() != fine->background());
    QVERIFY(bad->foreground().color().red() > bad->foreground().color().green() + 80);

    // The totals, and the result log as it always was.
    QCOMPARE(summary.done, 1);
    QCOMPARE(summary.failed, 1);
    QCOMPARE(summary.skipped, 1);
    QVERIFY(view->summaryLabel()->isVisible());
    QCOMPARE(view->summaryLabel()->text(), outcometext::summary(summary));
    QVERIFY(view->summaryLabel()->text().startsWith(QStringLiteral("1 成功 · 1 失败 · 1 跳过 · 节省 ")));
    const QStringList log = memo(&window, "Memo2").split(u'\n');
    QVERIFY(log.contains(in + "good.png转换完成"));
    QVERIFY(log.contains(QStringLiteral("非图片文件跳过")));

    // A double click opens the output; the menu opens it or its folder.
    UrlRecorder opened;
    view->table()->scrollToItem(view->table()->item(good, ResultView::FileColumn));
    const QRect cell = view->table()->visualItemRect(view->table()->item(good, ResultView::FileColumn));
    QVERIFY(view->table()->viewport()->rect().contains(cell.center()));
    // As a mouse does it: a click, then the second press that makes it double.
    QTest::mouseClick(view->table()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->table()->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(out + "good.webp")});
    QMenu *menu = view->rowMenu(good);
    auto *folder = menu->findChild<QAction *>(QStringLiteral("resultOpenFolder"));
    QVERIFY(folder && folder->isEnabled());
    folder->trigger();
    QCOMPARE(opened.urls.value(1).toLocalFile(), data.filePath("out"));
    delete menu;
    menu = view->rowMenu(failed); // nothing to open
    QVERIFY(!menu->findChild<QAction *>(QStringLiteral("resultOpenFile"))->isEnabled());
    QVERIFY(!view->openOutput(failed));
    delete menu;

    // The next run starts a table of its own.
    window.setFileList({in + "good.png"});
    QVERIFY(runBatch(window));
    QCOMPARE(view->table()->rowCount(), 1);
    QVERIFY(view->summaryLabel()->text().startsWith(QStringLiteral("1 成功 · 0 失败 · 0 跳过")));
}

// A merge turns many sources into one file, so the sizes are told once, in an extra last row:
// before is the sum of the inputs, after is the merged file.
void TestMainWindow::resultViewOfAMerge()
{
    QTemporaryDir app;
    QTemporaryDir data;
    fixtures::write(data.filePath("a.png"), {.width = 120, .height = 80});
    fixtures::write(data.filePath("b.jpg"), {.width = 120, .height = 60});
    TForm_main window(testOptions(app.path()));
    window.setFileList({data.filePath("a.png"), data.filePath("b.jpg")});
    child<QTabWidget>(&window, "PageControl1")->setCurrentIndex(1);
    child<QLineEdit>(&window, "LabeledEdit6")->setText(data.filePath("out"));
    QVERIFY(runBatch(window));
    ResultView *view = window.resultView();
    QCOMPARE(view->table()->rowCount(), 3); // two entries, then the merged file
    const int merged = view->table()->rowCount() - 1;
    QVERIFY(cellText(view, merged, ResultView::FileColumn).startsWith(QStringLiteral("合并.jpg")));
    QCOMPARE(cellText(view, merged, ResultView::StatusColumn), QStringLiteral("成功"));
    const qint64 inputs = QFileInfo(data.filePath("a.png")).size() + QFileInfo(data.filePath("b.jpg")).size();
    QCOMPARE(cellBytes(view, merged, ResultView::BeforeColumn), inputs);
    QCOMPARE(cellBytes(view, merged, ResultView::AfterColumn), QFileInfo(data.filePath("out/合并.jpg")).size());
    // The entries went into the merged file: no size of their own after it.
    QCOMPARE(cellText(view, 0, ResultView::StatusColumn), QStringLiteral("成功"));
    // A change shown for a single entry would count the merge twice, so that cell stays empty
    // although the entry itself succeeded.
    QCOMPARE(cellText(view, 0, ResultView::ChangeColumn), QString());
    QCOMPARE(memo(&window, "Memo2"), QStringLiteral("图片合并完成"));
}

void TestMainWindow::resultViewTexts_data()
{
    QTest::addColumn<qint64>("before");
    QTest::addColumn<qint64>("after");
    QTest::addColumn<QString>("beforeText");
    QTest::addColumn<QString>("change");
    QTest::newRow("bytes, grown") << qint64(500) << qint64(750) << "500 B" << "+50.0 %";
    QTest::newRow("KiB, shrunk") << qint64(200 * 1024) << qint64(50 * 1024) << "200.0 KiB" << "-75.0 %";
    QTest::newRow("MiB, same") << qint64(3 * 1024 * 1024) << qint64(3 * 1024 * 1024) << "3.00 MiB" << "0.0 %";
    QTest::newRow("GiB") << qint64(5) * 1024 * 1024 * 1024 << qint64(1024) << "5.00 GiB" << "-100.0 %";
    QTest::newRow("nothing before") << qint64(0) << qint64(10) << "0 B" << "";
}

void TestMainWindow::resultViewTexts()
{
    QFETCH(qint64, before);
    QFETCH(qint64, after);
    QFETCH(QString, beforeText);
    QFETCH(QString, change);
    QCOMPARE(ResultView::sizeText(before), beforeText);
    QCOMPARE(ResultView::changeText(before, after), change);

    // A cancelled run says how many entries were not started.
    ResultView view;
    RunSummary s;
    s.done = 2;
    s.cancelled = true;
    s.notStarted = 5;
    s.bytesBefore = before;
    s.bytesAfter = after;
    view.finishRun(s);
    QCOMPARE(view.summaryLabel()->text(), outcometext::summary(s));
    QVERIFY(view.summaryLabel()->text().endsWith(QStringLiteral(" · 5 未开始")));
}

void TestMainWindow::resultViewKeepsTheNumbersInView_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("statusWhole"); // the long status is read whole in its column
    QTest::newRow("narrow: the status gives way") << 700 << false;
    QTest::newRow("wide: the status is whole") << 1600 << true;
}

// The status column is as wide as its longest text where the table has
// room, but never pushes the file, pixel, size, change and distance columns
// out of view; a width the user gave it stays.
void TestMainWindow::resultViewKeepsTheNumbersInView()
{
    QFETCH(int, width);
    QFETCH(bool, statusWhole);
    ResultView view;
    view.resize(width, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.startRun();
    EntryResult r;
    r.index = 0;
    r.source = QStringLiteral("/p/a.jpg");
    r.status = EntryResult::Failed;
    r.reason = Reason::engine(QString(60, u'x'));
    r.bytesBefore = 1000;
    view.addEntry(r);
    QTableWidget *table = view.table();
    QHeaderView *header = table->horizontalHeader();
    const int changeEnd = header->sectionViewportPosition(ResultView::DistanceColumn) + header->sectionSize(ResultView::DistanceColumn);
    QVERIFY2(changeEnd <= table->viewport()->width(), qPrintable(QStringLiteral("%1 > %2").arg(changeEnd).arg(table->viewport()->width())));
    const int wanted = std::min(table->fontMetrics().horizontalAdvance(cellText(&view, 0, ResultView::StatusColumn)) + 16,
                                header->maximumSectionSize());
    QCOMPARE(table->columnWidth(ResultView::StatusColumn) >= wanted, statusWhole);
    // A width set by hand stays.
    header->resizeSection(ResultView::StatusColumn, 333);
    view.resize(width + 200, 300);
    QCoreApplication::processEvents();
    QCOMPARE(table->columnWidth(ResultView::StatusColumn), 333);
}

// A long run ends with the first failed row in sight, wherever it is.
void TestMainWindow::resultViewShowsTheFirstFailure()
{
    ResultView view;
    view.resize(600, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.startRun();
    for (int i = 0; i < 60; ++i) {
        EntryResult r;
        r.index = i;
        r.source = QStringLiteral("/in/p%1.jpg").arg(i);
        r.status = i == 20 || i == 45 ? EntryResult::Failed : EntryResult::Done;
        r.reason = Reason::engine(QStringLiteral("JPEG 文件已损坏或不完整"));
        r.bytesBefore = 1000;
        view.addEntry(r);
    }
    RunSummary s;
    s.done = 58;
    s.failed = 2;
    view.finishRun(s);
    QTableWidget *table = view.table();
    const QRect failed = table->visualItemRect(table->item(20, ResultView::FileColumn));
    QVERIFY(table->viewport()->rect().contains(failed));
    QVERIFY(!table->viewport()->rect().intersects(table->visualItemRect(table->item(59, ResultView::FileColumn))));
}

// A child of windowFitsTheScreen: shows the main window on the screen the
// environment describes and prints where it ended up.
int placementProbe(int argc, char **argv)
{
    QApplication app(argc, argv);
    MainWindowOptions o = testOptions(qEnvironmentVariable("PIXVANE_PLACEMENT_PROBE"));
    TForm_main window(o);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    QTest::qWait(400); // the check after the frame is known
    const QRect frame = window.frameGeometry();
    const QRect available = window.screen()->availableGeometry();
    std::printf("frame %d %d %d %d available %d %d %d %d client %d %d\n", frame.x(), frame.y(), frame.width(),
                frame.height(), available.x(), available.y(), available.width(), available.height(), window.width(),
                window.height());

    // The windows centred on the main window, each opened for the first
    // time the way the program opens it: "name x y w h" of its frame and
    // "w h" of its client area.
    const auto report = [](const char *name, QWidget *w) {
        if (!w || !QTest::qWaitForWindowExposed(w))
            return false;
        const QRect f = w->frameGeometry();
        std::printf("%s %d %d %d %d %d %d\n", name, f.x(), f.y(), f.width(), f.height(), w->width(), w->height());
        return true;
    };
    window.N16Click();
    if (!report("about", window.aboutWindow()))
        return 2;
    window.N17Click();
    if (!report("watermark", window.waterWindow()))
        return 3;
    // "远程协助" with no tool: its question, then the download window.
    RemoteAssist assist = RemoteAssist::defaults(window.paths());
    assist.candidates.clear();
    N10Click(&window, window.findChild<TForm_down *>(), window.paths(), assist);
    for (int i = 0; i < 100; ++i) {
        QTest::qWait(20);
        for (QMessageBox *box : window.findChildren<QMessageBox *>())
            if (box->isVisible())
                box->button(QMessageBox::Ok)->click();
        if (window.findChild<TForm_down *>()->isVisible())
            break;
    }
    if (!report("download", window.findChild<TForm_down *>()))
        return 4;
    // A result to compare.
    const QString dir = qEnvironmentVariable("PIXVANE_PLACEMENT_PROBE");
    fixtures::write(dir + QStringLiteral("/src.png"), {.width = 300, .height = 200});
    fixtures::write(dir + QStringLiteral("/out.png"), {.width = 300, .height = 200});
    EntryResult done;
    done.index = 0;
    done.source = dir + QStringLiteral("/src.png");
    done.outputs = {dir + QStringLiteral("/out.png")};
    window.resultView()->startRun();
    window.resultView()->addEntry(done);
    if (!report("compare", window.resultView()->compare(0)))
        return 5;
    std::fflush(stdout);
    return 0;
}

// The probe is decided on before any QApplication exists, because platform and scale are fixed
// when that object is made and a process may have just one at a time. The probe builds its own.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("PIXVANE_PLACEMENT_PROBE"))
        return placementProbe(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestMainWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
namespace {

EntryResult madeResult(int index, const QString &source, EntryResult::Status status, qint64 before, qint64 after)
{
    EntryResult r;
    r.index = index;
    r.source = source;
    r.status = status;
    r.bytesBefore = before;
    r.bytesAfter = after;
    if (status == EntryResult::Done)
        r.outputs = {source + QStringLiteral(".out.jpg")};
    else
        r.reason = Reason::engine(QStringLiteral("坏了, \"真的\""));
    return r;
}

// The cells of CSV text (RFC 4180): quoted cells may hold commas, quotes and
// line breaks.
QList<QStringList> parseCsv(QString text)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    // True between an opening quote and its closing one; in that state commas and line breaks are
    // ordinary text.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one. Looking ahead tells it from the
            // closing quote, and the extra step keeps the second one from being read again.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row.append(cell);
            cell.clear();
        } else if (c == u'\r') {
        } else if (c == u'\n') {
            // A row is stored only at its line feed, so the last line needs one too; without it
            // that row would be lost and the row count in the test would not fit. A carriage
            // return outside quotes is dropped, so both kinds of line ending are read.
            row.append(cell);
            rows.append(row);
            row.clear();
            cell.clear();
        } else {
            cell += c;
        }
    }
    return rows;
}

} // namespace

void TestMainWindow::resultViewSortsFiltersAndExports()
{
    ResultView view;
    view.startRun(85);
    // Sizes and distances whose texts sort differently from their numbers.
    QList<EntryResult> results{
        madeResult(0, QStringLiteral("/p/b.jpg"), EntryResult::Done, 2'000'000, 900),
        madeResult(1, QStringLiteral("/p/=HYPERLINK(1),\n第二行.jpg"), EntryResult::Failed, 10'240, 0),
        madeResult(2, QStringLiteral("/p/a.jpg"), EntryResult::Done, 300, 20'000),
    };
    results[0].distance = 10.5;
    results[2].distance = 2.254;
    view.addEntry(results[0]);
    view.addEntry(results[1]);
    QTableWidget *table = view.table();
    // Sorted by the size after; a row added meanwhile keeps its cells together.
    table->sortItems(ResultView::AfterColumn, Qt::AscendingOrder);
    view.addEntry(results[2]);
    QCOMPARE(table->rowCount(), 3);
    QStringList order;
    for (int row = 0; row < table->rowCount(); ++row) {
        const EntryResult *r = view.resultOf(row);
        QVERIFY(r);
        QCOMPARE(table->item(row, ResultView::FileColumn)->toolTip(), r->source);
        order.append(QFileInfo(r->source).fileName().left(1));
    }
    QCOMPARE(order, (QStringList{"=", "b", "a"})); // nothing after, 900 B, 19.5 KB
    table->sortItems(ResultView::BeforeColumn, Qt::DescendingOrder);
    QCOMPARE(QFileInfo(view.resultOf(0)->source).fileName(), QStringLiteral("b.jpg"));
    QCOMPARE(QFileInfo(view.resultOf(2)->source).fileName(), QStringLiteral("a.jpg"));
    table->sortItems(ResultView::ChangeColumn, Qt::AscendingOrder); // -100 %, +6567 %, failed has none
    QCOMPARE(view.resultOf(1)->source, QStringLiteral("/p/b.jpg"));
    // The measured distance: two decimals, by its number, empty where none was measured.
    table->sortItems(ResultView::DistanceColumn, Qt::AscendingOrder);
    QStringList distances;
    for (int row = 0; row < table->rowCount(); ++row)
        distances.append(QFileInfo(view.resultOf(row)->source).fileName().left(1) + u' '
                         + table->item(row, ResultView::DistanceColumn)->text());
    QCOMPARE(distances, (QStringList{"= ", "a 2.25", "b 10.50"}));
    table->sortItems(ResultView::DistanceColumn, Qt::DescendingOrder);
    QCOMPARE(view.resultOf(0)->source, QStringLiteral("/p/b.jpg"));
    QCOMPARE(table->horizontalHeaderItem(ResultView::DistanceColumn)->text(), QStringLiteral("距离"));

    // The filter shows the failures alone, also for rows added later.
    view.failuresOnlyBox()->setChecked(true);
    int shown = 0;
    for (int row = 0; row < table->rowCount(); ++row)
        if (!table->isRowHidden(row)) {
            ++shown;
            QCOMPARE(view.resultOf(row)->status, EntryResult::Failed);
        }
    QCOMPARE(shown, 1);
    view.addEntry(madeResult(3, QStringLiteral("/p/c.jpg"), EntryResult::Done, 10, 5));
    for (int row = 0; row < table->rowCount(); ++row)
        QCOMPARE(table->isRowHidden(row), view.resultOf(row)->status != EntryResult::Failed);
    view.failuresOnlyBox()->setChecked(false);
    for (int row = 0; row < table->rowCount(); ++row)
        QVERIFY(!table->isRowHidden(row));

    // CSV: the table's columns and the record's details, in the window's
    // language and in run order; awkward names whole; the quality written
    // (the run's own for a fixed quality, none where nothing was encoded).
    QTemporaryDir dir;
    const QString written = dir.filePath("out.png");
    fixtures::write(written, {.width = 120, .height = 80});
    EntryResult measured = madeResult(4, QStringLiteral("/p/d.png"), EntryResult::Done, 500, QFileInfo(written).size());
    measured.outputs = {written};
    measured.quality = 40; // chosen for it (a size target)
    view.addEntry(measured);
    QCOMPARE(table->item(resultRow(&view, "d.png"), ResultView::PixelsColumn)->text(), QStringLiteral("120 × 80"));
    const QString csvPath = dir.filePath("results.csv");
    QVERIFY(view.exportCsv(csvPath));
    const QByteArray bytes = fixtures::readBytes(csvPath);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
    QCOMPARE(rows.size(), 6);
    const QStringList headers{"文件", "合并", "状态", "原因", "输出", "输出文件夹", "尺寸", "处理前（字节）",
                              "处理后（字节）", "质量", "距离", "保留原文件", "备注", "附带文件"};
    QCOMPARE(rows[0], headers);
    for (const QStringList &row : std::as_const(rows))
        QCOMPARE(row.size(), headers.size());
    const auto at = [&](int row, const char *header) { return rows.value(row).value(headers.indexOf(QString::fromUtf8(header))); };
    QCOMPARE(at(1, "文件"), QStringLiteral("/p/b.jpg"));
    QCOMPARE(at(1, "合并"), QStringLiteral("否"));
    QCOMPARE(at(1, "状态"), QStringLiteral("成功"));
    QCOMPARE(at(1, "输出"), QStringLiteral("/p/b.jpg.out.jpg"));
    QCOMPARE(at(1, "输出文件夹"), QDir::toNativeSeparators(QStringLiteral("/p")));
    QCOMPARE(at(1, "处理前（字节）"), QStringLiteral("2000000"));
    QCOMPARE(at(1, "处理后（字节）"), QStringLiteral("900"));
    QCOMPARE(at(1, "质量"), QStringLiteral("85"));
    QCOMPARE(at(1, "距离"), QStringLiteral("10.50"));
    QCOMPARE(at(2, "文件"), QStringLiteral("/p/=HYPERLINK(1),\n第二行.jpg"));
    QCOMPARE(at(2, "状态"), QStringLiteral("失败"));
    QCOMPARE(at(2, "原因"), QStringLiteral("坏了, \"真的\""));
    QCOMPARE(at(2, "质量"), QString());
    QCOMPARE(at(2, "处理后（字节）"), QString());
    QCOMPARE(at(4, "文件"), QStringLiteral("/p/c.jpg"));
    QCOMPARE(at(5, "尺寸"), QStringLiteral("120 × 80"));
    QCOMPARE(at(5, "质量"), QStringLiteral("40"));
    QCOMPARE(at(5, "保留原文件"), QStringLiteral("否"));
    // No cell a spreadsheet would run as a formula.
    QCOMPARE(csvCell(QStringLiteral("=1+1")), QStringLiteral("'=1+1"));
    // The failures alone while only they show.
    view.failuresOnlyBox()->setChecked(true);
    rows = parseCsv(QString::fromUtf8(view.csv().mid(3)));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(at(1, "状态"), QStringLiteral("失败"));
    view.failuresOnlyBox()->setChecked(false);

    // A file that cannot be written says so.
    QString error;
    QVERIFY(!view.exportCsv(dir.filePath("no/such/folder/r.csv"), &error));
    QVERIFY(!error.isEmpty());
}

void TestMainWindow::compareWindowShowsSourceAndOutput()
{
    QTemporaryDir app;
    QTemporaryDir data;
    const QString source = data.filePath("大图 photo.jpg");
    fixtures::writeGradient(source, 1500, 1000);
    fixtures::writeBytes(data.filePath("broken.png"), QByteArrayLiteral("\x89PNG\r\n\x1a\n broken"));
    TForm_main window(testOptions(app.path()));
    window.show();
    window.setFileList({source, data.filePath("broken.png")});
    child<QLineEdit>(&window, "LabeledEdit2")->setText(QStringLiteral("300"));
    child<QLineEdit>(&window, "LabeledEdit6")->setText(data.filePath("out"));
    QVERIFY(runBatch(window));
    ResultView *view = window.resultView();
    const int good = resultRow(view, "大图 photo.jpg");
    const int bad = resultRow(view, "broken.png");
    QVERIFY(view->canCompare(good));
    QVERIFY(!view->canCompare(bad));
    QVERIFY(!view->compare(bad));
    view->table()->selectRow(bad);
    QVERIFY(!view->compareButton()->isEnabled());
    view->table()->selectRow(good);
    QVERIFY(view->compareButton()->isEnabled());

    CompareWindow *compare = view->compare(good);
    QVERIFY(compare && compare->isVisible());
    QCOMPARE(compare->source(), source);
    QSignalSpy area(compare, &CompareWindow::areaShown);
    QVERIFY(area.wait(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!compare->isLoading(), 20000);
    QVERIFY(child<QLabel>(compare, "compareSourceInfo")->text().contains(QStringLiteral("1500 x 1000")));
    QVERIFY(child<QLabel>(compare, "compareOutputInfo")->text().contains(QStringLiteral("300 x 200")));

    // The area at 100 %: the output's own pixels, and the source scaled to
    // the output's size, the same rows of the gradient on both sides.
    Q_EMIT compare->pairView()->pointed(QPointF(0, 0));
    QVERIFY(area.wait(20000));
    // Left of the split is the source; the slider moves the split.
    compare->splitSlider()->setValue(200);
    QCOMPARE(compare->splitView()->split(), 0.2);
    QTest::mouseClick(compare->splitView(), Qt::LeftButton, {}, QPoint(compare->splitView()->width() * 3 / 4, 10));
    QVERIFY2(std::abs(compare->splitSlider()->value() - 750) <= 3, qPrintable(QString::number(compare->splitSlider()->value())));

    // The heat layer: the area again, with what the eye sees differ, and its distance.
    QVERIFY(!compare->splitView()->showsHeat());
    compare->heatBox()->setChecked(true);
    QVERIFY(area.wait(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!compare->isLoading(), 20000);
    QVERIFY(compare->splitView()->showsHeat());
    QVERIFY2(compare->heatInfo()->text().contains(QRegularExpression(QStringLiteral("[0-9]\\.[0-9]{2}"))),
             qPrintable(compare->heatInfo()->text()));
    compare->heatBox()->setChecked(false);
    QVERIFY(!compare->splitView()->showsHeat());

    // A damaged output says why instead of a picture.
    const QString output = view->resultOf(good)->outputs.first();
    fixtures::writeBytes(output, QByteArrayLiteral("not a picture any more"));
    compare->compare(source, output + QStringLiteral(".gone"), 1, 1);
    QSignalSpy preview(compare, &CompareWindow::previewShown);
    QVERIFY(preview.wait(20000));
    QVERIFY(!compare->isLoading());
}

void TestMainWindow::helpOpensTheOfflineManual()
{
    QTemporaryDir app;
    TForm_main window(testOptions(app.path()));
    // The manual in the window's language.
    QCOMPARE(window.manualPath(), QDir(app.path()).filePath("manual/manual-zh.html"));
    ModalCatcher catcher; // a help page nothing opens is said in a box
    {
        // No manual: the service's help page, as before.
        UrlRecorder web(QStringLiteral("http"));
        UrlRecorder secure(QStringLiteral("https"));
        UrlRecorder files;
        window.N9Click();
        QCOMPARE(files.urls.size(), 0);
        QCOMPARE(web.urls.size() + secure.urls.size(), 1);
    }
    QDir().mkpath(QFileInfo(window.manualPath()).absolutePath());
    fixtures::writeBytes(window.manualPath(), "<html><body>manual</body></html>");
    UrlRecorder web(QStringLiteral("http"));
    UrlRecorder secure(QStringLiteral("https"));
    UrlRecorder files;
    window.N9Click();
    QCOMPARE(files.urls, QList<QUrl>{QUrl::fromLocalFile(window.manualPath())});
    QCOMPARE(web.urls.size() + secure.urls.size(), 0);
    QCOMPARE(catcher.texts, QStringList());
    // In English, the English manual.
    installTranslation(Language::English);
    const auto chinese = qScopeGuard([] { installTranslation(Language::Chinese); });
    QCOMPARE(window.manualPath(), QDir(app.path()).filePath("manual/manual-en.html"));
}

// The question must name 16, and each row that asks would leave a side shorter than that: dividing
// 4000 by 3000 by 1280 gives about 3 by 2, a height of 400 turns 100 by 4000 into a width of 10,
// and a width of 200 turns 4000 by 100 into a height of 5.
void TestMainWindow::tinyOutputsAreConfirmed_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("mode"); // radio: 0 width, 1 height, 2 divisor
    QTest::addColumn<QString>("value");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<bool>("asks");
    QTest::newRow("width 480 of a photo") << 0 << 0 << "480" << QSize(200, 150) << false;
    QTest::newRow("width 8") << 0 << 0 << "8" << QSize(200, 150) << true;
    QTest::newRow("divisor 1280 kept from width") << 0 << 2 << "1280" << QSize(4000, 3000) << true;
    // Leaves 100 by 75, so an ordinary reduction goes ahead without a question.
    QTest::newRow("divisor 4") << 0 << 2 << "4" << QSize(400, 300) << false;
    QTest::newRow("height of a long page") << 0 << 1 << "400" << QSize(100, 4000) << true;
    QTest::newRow("width of a panorama") << 0 << 0 << "200" << QSize(4000, 100) << true;
    // Twenty pieces leave 5 or 10 pixels each, depending on the side that is cut; three pieces, in
    // the next row, leave at least 33.
    QTest::newRow("cut into many strips") << 2 << 0 << "20" << QSize(100, 200) << true;
    QTest::newRow("cut into a few strips") << 2 << 0 << "3" << QSize(100, 200) << false;
}

// Tries each setting with a declining catcher first. Rows that must not ask simply run; rows that
// ask have to leave no trace, and are then started again and accepted.
void TestMainWindow::tinyOutputsAreConfirmed()
{
    QFETCH(int, tab);
    QFETCH(int, mode);
    QFETCH(QString, value);
    QFETCH(QSize, image);
    QFETCH(bool, asks);
    QTemporaryDir app;
    QTemporaryDir data;
    const QString source = data.filePath("p.png");
    fixtures::write(source, {.width = image.width(), .height = image.height()});
    TForm_main window(testOptions(app.path()));
    window.show();
    window.setFileList({source});
    child<QTabWidget>(&window, "PageControl1")->setCurrentIndex(tab);
    child<QLineEdit>(&window, "LabeledEdit6")->setText(data.filePath("out"));
    if (tab == 0) {
        const char *radios[] = {"RadioButton1", "RadioButton2", "RadioButton3"};
        // The mode is chosen before the value is entered, because each mode keeps a value of its
        // own and switching afterwards would replace the text.
        child<QRadioButton>(&window, radios[mode])->setChecked(true);
        child<QLineEdit>(&window, "LabeledEdit2")->setText(value);
    } else {
        child<QSpinBox>(&window, "SpinEdit1")->setValue(value.toInt());
    }
    {
        // Declined: nothing runs, nothing is written.
        ModalCatcher decline(false);
        window.CnButton1Click();
        // Also checks the quiet rows: an unneeded question would be recorded here, and its refusal
        // would keep the run from starting.
        QCOMPARE(decline.texts.size(), asks ? 1 : 0);
        if (asks) {
            QVERIFY(decline.texts.first().contains(QStringLiteral("16")));
            QVERIFY(decline.texts.first().contains(QStringLiteral("p.png")));
            QVERIFY(!window.runner()->isRunning());
            QVERIFY(!QFileInfo::exists(data.filePath("out")));
        } else {
            QSignalSpy finished(window.runner(), &BatchRunner::finished);
            // The run was started by the click above and reports through the event loop, so a spy
            // connected after the click is still in time.
            QVERIFY(finished.wait(30000));
        }
    }
    if (asks) {
        // Accepted: the run goes ahead.
        ModalCatcher accept(true);
        QSignalSpy finished(window.runner(), &BatchRunner::finished);
        window.CnButton1Click();
        QVERIFY(finished.wait(30000));
        QCOMPARE(accept.texts.size(), 1);
    }
    // Either way one run has been through by now, so the output folder must exist, including in
    // the rows where declining had left it unmade.
    QVERIFY(QFileInfo::exists(data.filePath("out")));
}

#include "tst_mainwindow.moc"
