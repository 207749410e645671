// The main window's controls of the watermark and of smart cut: where they
// are, what they save, what the batch gets from them.

#include "fixtures.h"
#include "batch/mainsettings.h"
#include "shell/mainwindow.h"
#include "util/inifile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>
#include <QMenuBar>
#include <QSpinBox>
#include <QRadioButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace pixvane;

namespace {

// Ties a window to the given folder and turns the update check off. Passing the same folder twice
// is how the tests imitate a restart: the second window can only know what the first one saved
// there.
MainWindowOptions testOptions(const QString &appdir)
{
    MainWindowOptions o;
    o.appdir = appdir;
    o.checkUpdates = false;
    return o;
}

using fixtures::child;

} // namespace

class TestWindowOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingsReachTheFileAndTheBatch_data();
    void settingsReachTheFileAndTheBatch();
    void designerIsReachable_data();
    void designerIsReachable();
    void qualityModeReachesTheFileAndTheBatch_data();
    void qualityModeReachesTheFileAndTheBatch();
    void sizeModesReachTheFileAndTheBatch_data();
    void sizeModesReachTheFileAndTheBatch();
    void outputNamesReachTheFileAndTheBatch();
    void stitchAndBorderReachTheFileAndTheBatch_data();
    void stitchAndBorderReachTheFileAndTheBatch();
};

void TestWindowOptions::settingsReachTheFileAndTheBatch_data()
{
    QTest::addColumn<bool>("water");
    QTest::addColumn<bool>("smart");
    QTest::addColumn<int>("maxHeight");
    QTest::addColumn<int>("mergeLayout"); // 竖向, 横向, 网格 (of 3)
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("mergeCap"); // typed into the merge's height cap
    QTest::addColumn<int>("appliedCap"); // what the run gets
    QTest::newRow("all off") << false << false << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("watermark") << true << false << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("smart cut, at most 1800") << false << true << 1800 << 0 << 0 << 0 << 0;
    QTest::newRow("merge left to right, gap 12") << false << false << 0 << 1 << 12 << 0 << 0;
    QTest::newRow("merge in a grid of 3") << false << false << 0 << 2 << 0 << 0 << 0;
    QTest::newRow("merge top to bottom, files of 8000") << false << false << 0 << 0 << 4 << 8000 << 8000;
    // The height cap is typed as 8000 but the run gets 0, since layout 1 puts the pictures side by
    // side. The typed number is still expected back in the box after a restart.
    QTest::newRow("a cap does not split a row") << false << false << 0 << 1 << 0 << 8000 << 0;
}

// Works the controls of one window, compares jobOptions() and the settings file with the row, then
// opens a second window on the same folder. The inner block destroys the first window before that,
// so whatever the second one shows has come through the saved settings.
void TestWindowOptions::settingsReachTheFileAndTheBatch()
{
    QFETCH(bool, water);
    QFETCH(bool, smart);
    QFETCH(int, maxHeight);
    QFETCH(int, mergeLayout);
    QFETCH(int, gap);
    QFETCH(int, mergeCap);
    QFETCH(int, appliedCap);
    QTemporaryDir app;
    {
        TForm_main window(testOptions(app.path()));
        auto *addWater = child<QCheckBox>(&window, "addWater");
        auto *smartCut = child<QCheckBox>(&window, "smartCut");
        auto *height = child<QSpinBox>(&window, "maxHeight");
        QCOMPARE(addWater->isChecked(), false);
        // The box starts unchecked, so one click turns it on. Unlike setChecked(), click() also
        // emits clicked(), as a user's click would.
        if (water)
            addWater->click();
        if (smart)
            smartCut->click();
        height->setValue(maxHeight);
        // setValue() does not emit editingFinished(); that signal belongs to Enter or to losing
        // the focus, so the test sends it by hand. The gap and the height cap below need the same.
        Q_EMIT height->editingFinished();
        auto *layout = child<QComboBox>(&window, "mergeLayout");
        layout->setCurrentIndex(mergeLayout);
        // setCurrentIndex() does not emit activated(), which is kept for a choice made by the
        // user, so it is sent here with the same index.
        Q_EMIT layout->activated(mergeLayout);
        QCOMPARE(child<QSpinBox>(&window, "mergeColumns")->isEnabled(), mergeLayout == 2);
        // Set to 3 in every row, even where the box is disabled. The check of o.mergeColumns then
        // shows that the layout decides: 3 for the grid, 0 for the other two.
        child<QSpinBox>(&window, "mergeColumns")->setValue(3);
        auto *gapBox = child<QSpinBox>(&window, "mergeGap");
        gapBox->setValue(gap);
        Q_EMIT gapBox->editingFinished();
        auto *cap = child<QSpinBox>(&window, "mergeMaxHeight");
        // The cap can be typed for layouts 0 and 2. For layout 1 the box is disabled, but
        // setValue() from code still works on it.
        QCOMPARE(cap->isEnabled(), mergeLayout != 1);
        cap->setValue(mergeCap);
        Q_EMIT cap->editingFinished();
        const JobOptions o = window.jobOptions();
        QCOMPARE(o.mergeMaxHeight, appliedCap);
        // Layouts 0 and 2 both give direction 0; what tells the grid apart is mergeColumns, 3
        // against 0.
        QCOMPARE(o.mergeDirection, mergeLayout == 1 ? 1 : 0);
        QCOMPARE(o.mergeColumns, mergeLayout == 2 ? 3 : 0);
        QCOMPARE(o.mergeGap, gap);
        QCOMPARE(o.watermark, water);
        // The name is appended without a separator, so configdir has to end with one.
        QCOMPARE(o.waterIni, window.paths().configdir + QStringLiteral("water.ini"));
        QCOMPARE(o.smartCut, smart);
        QCOMPARE(o.maxHeight, maxHeight);

        // Keys written once set, and only then.
        const IniFile ini(window.paths().configini);
        // The window is still open here, so the key must have been written when the box was used
        // and not at closing. contains() tells an absent key from one stored as off, which a read
        // with a default could not.
        QCOMPARE(ini.contains(QStringLiteral("Conf"), QStringLiteral("addwater")), water);
        QCOMPARE(ini.contains(QStringLiteral("Conf"), QStringLiteral("smartcut")), smart);
        // The default 0 lets the rows without a limit pass whether or not the key was written.
        QCOMPARE(ini.readInteger(QStringLiteral("Conf"), QStringLiteral("maxheight"), 0), maxHeight);
    }
    // The next start shows them again.
    TForm_main again(testOptions(app.path()));
    QCOMPARE(child<QCheckBox>(&again, "addWater")->isChecked(), water);
    QCOMPARE(child<QCheckBox>(&again, "smartCut")->isChecked(), smart);
    QCOMPARE(child<QSpinBox>(&again, "maxHeight")->value(), maxHeight);
    QCOMPARE(child<QComboBox>(&again, "mergeLayout")->currentIndex(), mergeLayout);
    QCOMPARE(again.jobOptions().mergeGap, gap);
    QCOMPARE(again.jobOptions().mergeColumns, mergeLayout == 2 ? 3 : 0);
    // The box returns what was typed and jobOptions() what applies: in the last row 8000 here and
    // 0 in the next check.
    QCOMPARE(child<QSpinBox>(&again, "mergeMaxHeight")->value(), mergeCap);
    QCOMPARE(again.jobOptions().mergeMaxHeight, appliedCap);
}

void TestWindowOptions::designerIsReachable_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("menu item") << "menu";
    QTest::newRow("button beside the tick box") << "button";
}

void TestWindowOptions::designerIsReachable()
{
    QFETCH(QString, way);
    QTemporaryDir app;
    TForm_main window(testOptions(app.path()));
    window.show();
    // The designer window exists as soon as the main window does but stays hidden, so each way in
    // only has to show it.
    QVERIFY(window.waterWindow());
    QVERIFY(!window.waterWindow()->isVisible());
    if (way == u"menu") {
        // The search starts at the menu bar, so the action has to live below it in the object
        // tree; one owned directly by the window would not be found.
        auto *item = child<QAction>(window.menuBar(), "N17");
        QCOMPARE(item->text(), QStringLiteral("水印设置"));
        item->trigger();
    } else {
        child<QToolButton>(&window, "waterDesign")->click();
    }
    QVERIFY(window.waterWindow()->isVisible());
    window.waterWindow()->close();
}

void TestWindowOptions::qualityModeReachesTheFileAndTheBatch_data()
{
    QTest::addColumn<QString>("choice"); // the menu action's name
    QTest::addColumn<double>("distance"); // what the run gets; 0: the slider's quality
    QTest::addColumn<QString>("shown");   // beside the slider
    QTest::newRow("fixed quality") << "quality0" << 0.0 << "90%";
    QTest::newRow("visually lossless") << "quality9" << 0.9 << "视觉无损 0.9";
    QTest::newRow("high") << "quality12" << 1.2 << "高 1.2";
    QTest::newRow("balanced") << "quality16" << 1.6 << "均衡 1.6";
}

void TestWindowOptions::qualityModeReachesTheFileAndTheBatch()
{
    QFETCH(QString, choice);
    QFETCH(double, distance);
    QFETCH(QString, shown);
    QTemporaryDir app;
    {
        TForm_main window(testOptions(app.path()));
        auto *slider = child<QSlider>(&window, "TrackBar1");
        auto *label = child<QLabel>(&window, "Lab_bfb2");
        QCOMPARE(window.jobOptions().autoDistance, 0.0); // fixed by default
        child<QAction>(&window, qPrintable(choice))->trigger();
        QCOMPARE(window.jobOptions().autoDistance, distance);
        QCOMPARE(window.jobOptions().quality, 90);
        // The slider does not pretend to choose what the automatic mode chooses.
        QCOMPARE(slider->isEnabled(), distance == 0);
        QCOMPARE(label->text(), shown);
        // The menu names the level as the field does.
        QCOMPARE(child<QAction>(&window, qPrintable(choice))->text(), distance == 0 ? QStringLiteral("固定质量（滑块）") : shown);
        const IniFile ini(window.paths().configini);
        QCOMPARE(ini.readInteger(QStringLiteral("Conf"), QStringLiteral("autoquality"), 0), qRound(distance * 10));
        // Merge and cut write at the slider's quality: it shows, and counts.
        auto *tabs = child<QTabWidget>(&window, "PageControl1");
        for (int job : {1, 2}) {
            tabs->setCurrentIndex(job);
            QVERIFY(slider->isEnabled());
            QCOMPARE(label->text(), QStringLiteral("90%"));
            QCOMPARE(window.jobOptions().autoDistance, 0.0);
        }
        tabs->setCurrentIndex(0);
        QCOMPARE(window.jobOptions().autoDistance, distance);
        QCOMPARE(slider->isEnabled(), distance == 0);
        // Back to the fixed quality: the slider's value again.
        if (distance > 0) {
            child<QAction>(&window, "quality0")->trigger();
            QVERIFY(slider->isEnabled());
            QCOMPARE(label->text(), QStringLiteral("90%"));
            child<QAction>(&window, qPrintable(choice))->trigger();
        }
    }
    // The next start keeps the choice.
    TForm_main again(testOptions(app.path()));
    QCOMPARE(again.jobOptions().autoDistance, distance);
    QCOMPARE(child<QSlider>(&again, "TrackBar1")->isEnabled(), distance == 0);
    QVERIFY(child<QAction>(&again, qPrintable(choice))->isChecked());
}

// The sizes for mixed batches (a box, the long or short edge) and "keep file
// dates": chosen in the window, given to the batch, kept for the next start,
// with tid as the file has always known it.
void TestWindowOptions::sizeModesReachTheFileAndTheBatch_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("inside a box") << 3;
    QTest::newRow("long edge") << 4;
    QTest::newRow("short edge") << 5;
}

void TestWindowOptions::sizeModesReachTheFileAndTheBatch()
{
    QFETCH(int, mode);
    QTemporaryDir app;
    {
        TForm_main window(testOptions(app.path()));
        auto *edit = child<QLineEdit>(&window, "LabeledEdit2");
        auto *box = child<QSpinBox>(&window, "boxHeight");
        auto *kind = child<QComboBox>(&window, "sizeKind");
        kind->setCurrentIndex(mode - 3);
        Q_EMIT kind->activated(mode - 3);
        QVERIFY(child<QRadioButton>(&window, "otherSize")->isChecked());
        QCOMPARE(box->isVisibleTo(&window), mode == 3);
        edit->setText(QStringLiteral("640"));
        Q_EMIT edit->textEdited(edit->text());
        box->setValue(360);
        Q_EMIT box->editingFinished();
        child<QAction>(&window, "keepDates")->trigger();
        const JobOptions o = window.jobOptions();
        QCOMPARE(o.resizeMode, mode);
        QCOMPARE(o.size, 640);
        QCOMPARE(o.boxHeight, 360);
        QVERIFY(o.keepDates);
        const IniFile ini(window.paths().configini);
        QCOMPARE(ini.readInteger(QStringLiteral("Conf"), QStringLiteral("tid"), -1), 0);
        QCOMPARE(ini.readInteger(QStringLiteral("Conf"), QStringLiteral("sizemode"), 0), mode);
        // Back to by width: its own value again.
        child<QRadioButton>(&window, "RadioButton1")->click();
        QCOMPARE(window.jobOptions().resizeMode, 0);
        QCOMPARE(edit->text(), QStringLiteral("480"));
        child<QRadioButton>(&window, "otherSize")->click();
        QCOMPARE(edit->text(), QStringLiteral("640"));
    }
    TForm_main again(testOptions(app.path()));
    const JobOptions o = again.jobOptions();
    QCOMPARE(o.resizeMode, mode);
    QCOMPARE(o.size, 640);
    QCOMPARE(o.boxHeight, 360);
    QVERIFY(o.keepDates);
}

// The dialog of output names, sizes and formats: a pattern that names a
// folder is refused there, before any run; what it takes reaches the batch
// and config.ini, whose keys are written only once set.
void TestWindowOptions::outputNamesReachTheFileAndTheBatch()
{
    QTemporaryDir app;
    {
        TForm_main window(testOptions(app.path()));
        QVERIFY(window.jobOptions().namePattern.isEmpty());
        window.saveconfig();
        const IniFile fresh(window.paths().configini);
        QVERIFY(!fresh.contains(QStringLiteral("Conf"), QStringLiteral("namepattern")));
        QVERIFY(!fresh.contains(QStringLiteral("Conf"), QStringLiteral("sizelist")));

        bool refused = false;
        QTimer::singleShot(0, &window, [&] {
            auto *dialog = window.findChild<QDialog *>(QStringLiteral("outputNamesDialog"));
            QVERIFY(dialog);
            auto *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
            child<QLineEdit>(dialog, "namePattern")->setText(QStringLiteral("../{name}"));
            ok->click();
            refused = dialog->isVisible() && child<QLabel>(dialog, "namesProblem")->isVisibleTo(dialog);
            child<QLineEdit>(dialog, "namePattern")->setText(QStringLiteral("{name}_{width}"));
            child<QLineEdit>(dialog, "sizeList")->setText(QStringLiteral("480, 960"));
            child<QLineEdit>(dialog, "formatList")->setText(QStringLiteral("webp,jpg"));
            ok->click();
        });
        child<QAction>(&window, "outputNames")->trigger();
        QVERIFY(refused);
        const JobOptions o = window.jobOptions();
        QCOMPARE(o.namePattern, QStringLiteral("{name}_{width}"));
        QCOMPARE(o.sizes, (QList<QSize>{QSize(480, 0), QSize(960, 0)}));
        QCOMPARE(o.formats, (QStringList{"webp", "jpg"}));
        QCOMPARE(o.format, QStringLiteral("webp"));
    }
    TForm_main again(testOptions(app.path()));
    const IniFile saved(again.paths().configini);
    QCOMPARE(saved.readString(QStringLiteral("Conf"), QStringLiteral("namepattern"), QString()), QStringLiteral("{name}_{width}"));
    QCOMPARE(saved.readString(QStringLiteral("Conf"), QStringLiteral("formatlist"), QString()), QStringLiteral("webp,jpg"));
    QCOMPARE(again.jobOptions().sizes.size(), qsizetype(2));
}

void TestWindowOptions::stitchAndBorderReachTheFileAndTheBatch_data()
{
    QTest::addColumn<int>("border");
    QTest::addColumn<bool>("stitch");
    QTest::newRow("neither: no key") << 0 << false;
    QTest::newRow("a border of 8") << 8 << false;
    QTest::newRow("merge tab: cut after merging at 900") << 6 << true;
}

void TestWindowOptions::stitchAndBorderReachTheFileAndTheBatch()
{
    QFETCH(int, border);
    QFETCH(bool, stitch);
    QTemporaryDir app;
    {
        TForm_main window(testOptions(app.path()));
        auto *borderBox = child<QSpinBox>(&window, "cutBorder");
        borderBox->setValue(border);
        Q_EMIT borderBox->editingFinished();
        auto *height = child<QSpinBox>(&window, "stitchHeight");
        QVERIFY(!height->isEnabled());
        if (stitch) {
            child<QCheckBox>(&window, "stitch")->click();
            QVERIFY(height->isEnabled());
            height->setValue(900);
            Q_EMIT height->editingFinished();
        }
        child<QTabWidget>(&window, "PageControl1")->setCurrentIndex(1);
        const JobOptions o = window.jobOptions();
        QCOMPARE(o.cutBorder, border);
        QCOMPARE(o.stitch, stitch);
        QCOMPARE(o.job, stitch ? Job::Cut : Job::Merge);
        if (stitch) {
            QVERIFY(o.smartCut && o.fixedHeight);
            QCOMPARE(o.count, 900);
        }
        // Keys written once set, and only then.
        const IniFile ini(window.paths().configini);
        QCOMPARE(ini.contains(QStringLiteral("Conf"), QStringLiteral("cutborder")), border > 0);
        QCOMPARE(ini.contains(QStringLiteral("Conf"), QStringLiteral("stitch")), stitch);
    }
    // The next start shows them again.
    TForm_main again(testOptions(app.path()));
    QCOMPARE(child<QSpinBox>(&again, "cutBorder")->value(), border);
    QCOMPARE(child<QCheckBox>(&again, "stitch")->isChecked(), stitch);
    QCOMPARE(child<QSpinBox>(&again, "stitchHeight")->value(), stitch ? 900 : 1280);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestWindowOptions test;
    // qExec() returns the number of failed tests, so the exit code is 0 when none failed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_windowoptions.moc"
