// Presets: named job settings in presets.ini beside config.ini, what they
// keep, the files they cope with, pixvane-batch --preset and the window's list.

#include "fixtures.h"

#include "batch/mainsettings.h"
#include "batch/presets.h"
#include "shell/mainwindow.h"
#include "shell/presetcontrol.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace pixvane;

Q_DECLARE_METATYPE(pixvane::JobOptions)

namespace {

// The fields a preset holds, named, as text: one comparison says which differs.
QStringList presetFields(const JobOptions &o)
{
    QStringList fields;
    auto field = [&](const char *name, const auto &value) {
        fields.append(QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(value));
    };
    field("job", int(o.job));
    field("format", o.format);
    field("quality", o.quality);
    field("autoDistance", o.autoDistance);
    field("keepSize", o.keepSize);
    field("resizeMode", o.resizeMode);
    field("size", o.size);
    field("boxHeight", o.boxHeight);
    field("noEnlarge", o.noEnlarge);
    field("noLarger", o.noLarger);
    field("maxKb", o.maxKb);
    field("keepExif", o.keepExif);
    field("keepGps", o.keepGps);
    field("progressive", o.progressive);
    field("fastJpeg", o.fastJpeg);
    field("pngPalette", o.pngPalette);
    field("keepDates", o.keepDates);
    field("background", o.background);
    field("watermark", o.watermark);
    field("mergeName", o.mergeName);
    field("unify", o.unify);
    field("mergeDirection", o.mergeDirection);
    field("mergeColumns", o.mergeColumns);
    field("mergeGap", o.mergeGap);
    field("mergeMaxHeight", o.mergeMaxHeight);
    field("mergeBackground", o.mergeBackground);
    field("fixedHeight", o.fixedHeight);
    field("count", o.count);
    field("smartCut", o.smartCut);
    field("maxHeight", o.maxHeight);
    field("cutBorder", o.cutBorder);
    field("stitch", o.stitch);
    field("outdir", o.outdir);
    field("deleteSources", o.deleteSources);
    field("existing", int(o.existing));
    return fields;
}

JobOptions webpSmall()
{
    JobOptions o;
    o.format = QStringLiteral("webp");
    o.quality = 61;
    o.size = 20;
    return o;
}

using fixtures::CliRun;

// pixvane-batch run in folder, its result lines in Chinese (--lang zh).
CliRun runCli(const QString &folder, const QStringList &args)
{
    return fixtures::runProgram(QStringLiteral(PIXVANE_BATCH_BIN), folder, QStringList{"--lang", "zh"} + args);
}

MainWindowOptions windowOptions(const QString &appdir)
{
    MainWindowOptions o;
    o.appdir = appdir;
    o.checkUpdates = false;
    o.createSideWindows = false;
    return o;
}

using fixtures::child;

} // namespace

class TestPresets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void namesRefused_data();
    void namesRefused();
    void replaceAndRemove();
    void damagedFiles_data();
    void damagedFiles();
    void cliOverridesThePreset_data();
    void cliOverridesThePreset();
    void cliUnknownPreset();
    void windowAppliesAPreset_data();
    void windowAppliesAPreset();
    void windowSavesItsSettings();
    void windowAsksBeforeReplacing_data();
    void windowAsksBeforeReplacing();
};

void TestPresets::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<JobOptions>("options");
    QTest::newRow("defaults") << QStringLiteral("plain") << JobOptions();
    JobOptions web = webpSmall();
    web.resizeMode = 3;
    web.size = 800;
    web.boxHeight = 600;
    web.autoDistance = 1.2;
    web.noEnlarge = web.noLarger = web.keepExif = web.keepGps = web.keepDates = true;
    web.maxKb = 300;
    web.background = QStringLiteral("#102030");
    web.outdir = QStringLiteral("/tmp/网页 输出");
    web.existing = ExistingPolicy::KeepBoth;
    QTest::newRow("compress, Chinese name with blanks") << QStringLiteral("网页 小图 (800×600)") << web;
    JobOptions merge;
    merge.job = Job::Merge;
    merge.format = QStringLiteral("png");
    merge.mergeName = QStringLiteral("拼图.png");
    merge.unify = merge.pngPalette = merge.watermark = true;
    merge.mergeColumns = 3;
    merge.mergeGap = 8;
    merge.mergeBackground = QStringLiteral("#ff0000");
    merge.mergeMaxHeight = 8000;
    merge.deleteSources = true;
    merge.existing = ExistingPolicy::Skip;
    QTest::newRow("merge grid") << QStringLiteral("Grid = 3") << merge;
    JobOptions cut;
    cut.job = Job::Cut;
    cut.fixedHeight = cut.smartCut = cut.progressive = cut.fastJpeg = true;
    cut.count = 1200;
    cut.maxHeight = 2000;
    cut.mergeDirection = 1;
    cut.keepSize = true;
    cut.existing = ExistingPolicy::Replace;
    QTest::newRow("cut strips") << QStringLiteral("长图切块") << cut;
    JobOptions stitch;
    stitch.job = Job::Cut;
    stitch.stitch = stitch.fixedHeight = stitch.smartCut = true;
    stitch.count = 1280;
    stitch.cutBorder = 8;
    QTest::newRow("stitch chapters, a border of 8") << QStringLiteral("条漫") << stitch;
}

void TestPresets::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(JobOptions, options);
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("config.ini"));
    const QByteArray settings = "[Conf]\r\ntid=1\r\nwidth=640\r\n";
    fixtures::writeBytes(config, settings);
    const QString file = presetsFile(dir.path() + u'/');
    QCOMPARE(file, dir.filePath(QStringLiteral("presets.ini")));
    QVERIFY(savePreset(file, QStringLiteral("other"), webpSmall()));
    QVERIFY(savePreset(file, name, options));
    QCOMPARE(presetNames(file), (QStringList{QStringLiteral("other"), name}));

    // The file list and what the run sets itself are not the preset's.
    JobOptions base;
    base.list = QStringList{QStringLiteral("a.jpg")};
    base.threads = 3;
    const std::optional<JobOptions> loaded = loadPreset(file, name, base);
    QVERIFY(loaded);
    QCOMPARE(presetFields(*loaded), presetFields(options));
    QCOMPARE(loaded->list, base.list);
    QCOMPARE(loaded->threads, 3);
    QCOMPARE(presetFields(*loadPreset(file, QStringLiteral("OTHER"))), presetFields(webpSmall()));
    QCOMPARE(fixtures::readBytes(config), settings);
}

void TestPresets::namesRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks") << QStringLiteral("   ");
    QTest::newRow("opening bracket") << QStringLiteral("a[b");
    QTest::newRow("closing bracket") << QStringLiteral("web]");
    QTest::newRow("line break") << QStringLiteral("two\nlines");
}

void TestPresets::namesRefused()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("presets.ini"));
    QVERIFY(!presetNameProblem(name).isEmpty());
    const Result saved = savePreset(file, name, webpSmall());
    QVERIFY(!saved);
    QCOMPARE(saved.message, presetNameProblem(name));
    QVERIFY(!QFile::exists(file));
    QVERIFY(!loadPreset(file, name));
}

void TestPresets::replaceAndRemove()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("presets.ini"));
    QVERIFY(savePreset(file, QStringLiteral("Web"), webpSmall()));
    QVERIFY(savePreset(file, QStringLiteral("打印"), JobOptions()));
    JobOptions png = webpSmall();
    png.format = QStringLiteral("png");
    // Names compare without regard to case: the preset is replaced in place.
    QVERIFY(savePreset(file, QStringLiteral("web"), png));
    QCOMPARE(presetNames(file), (QStringList{QStringLiteral("Web"), QStringLiteral("打印")}));
    QCOMPARE(loadPreset(file, QStringLiteral("Web"))->format, QStringLiteral("png"));
    QVERIFY(removePreset(file, QStringLiteral("WEB")));
    QCOMPARE(presetNames(file), QStringList{QStringLiteral("打印")});
    QVERIFY(!loadPreset(file, QStringLiteral("Web")));
    QVERIFY(loadPreset(file, QStringLiteral("打印")));

    // A preset saved and deleted again leaves the file's other lines as they were.
    const QByteArray own = "; my presets\n[keep]\nformat=png ; the PNG one\n\n[other]\nquality=50\n";
    fixtures::writeBytes(file, own);
    QVERIFY(savePreset(file, QStringLiteral("Web"), webpSmall()));
    QCOMPARE(presetNames(file), (QStringList{QStringLiteral("keep"), QStringLiteral("other"), QStringLiteral("Web")}));
    QVERIFY(removePreset(file, QStringLiteral("web")));
    QCOMPARE(fixtures::readBytes(file), own);
}

void TestPresets::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: the path is a folder
    QTest::addColumn<QStringList>("names");
    QTest::newRow("a folder") << QByteArray() << QStringList();
    QTest::newRow("keys without a section") << QByteArray("format=webp\nquality=5\n") << QStringList();
    QTest::newRow("binary") << QByteArray("\x00\xff[\x01\x02\n]]\xfe=\x00\n", 12) << QStringList();
    QTest::newRow("values that do not read")
        << QByteArray("[bad]\njob=paint\nquality=250\nauto-quality=9\nsize-mode=huge\nbackground=red\nexisting=never\n"
                      "smart=yes\ncut-count=-4\n[half\nformat=png\n")
        << QStringList{QStringLiteral("bad"), QStringLiteral("half")};
}

void TestPresets::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("presets.ini"));
    if (bytes.isEmpty())
        QVERIFY(QDir().mkpath(file));
    else
        fixtures::writeBytes(file, bytes);
    QCOMPARE(presetNames(file), names);
    QVERIFY(!presetNames(dir.filePath(QStringLiteral("missing.ini"))).size());
    QVERIFY(!loadPreset(dir.filePath(QStringLiteral("missing.ini")), QStringLiteral("bad")));
    if (names.isEmpty()) {
        QVERIFY(!loadPreset(file, QStringLiteral("bad")));
        return;
    }
    // What does not read keeps the value the preset is laid over.
    const std::optional<JobOptions> bad = loadPreset(file, QStringLiteral("bad"));
    QVERIFY(bad);
    QCOMPARE(presetFields(*bad), presetFields(JobOptions()));
    QCOMPARE(loadPreset(file, QStringLiteral("half"))->format, QStringLiteral("png"));
}

void TestPresets::cliOverridesThePreset_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("said"); // in the verbose line
    QTest::newRow("the preset alone") << QStringList{} << QStringLiteral("o/a.webp") << 20 << QStringLiteral("质量 61");
    QTest::newRow("--format png wins") << QStringList{"--format", "png"} << QStringLiteral("o/a.png") << 20 << QString();
    QTest::newRow("--format jpg, the preset's quality") << QStringList{"--format", "jpg"} << QStringLiteral("o/a.jpg") << 20
                                                        << QStringLiteral("质量 61");
    QTest::newRow("--quality and --width win") << QStringList{"--quality", "90", "--width", "10"} << QStringLiteral("o/a.webp")
                                               << 10 << QStringLiteral("质量 90");
}

void TestPresets::cliOverridesThePreset()
{
    QFETCH(QStringList, args);
    QFETCH(QString, output);
    QFETCH(int, width);
    QFETCH(QString, said);
    QTemporaryDir dir;
    fixtures::write(dir.filePath(QStringLiteral("a.png")), {.width = 40, .height = 30});
    const QString file = dir.filePath(QStringLiteral("presets.ini"));
    JobOptions preset = webpSmall();
    preset.outdir = QStringLiteral("o");
    // The window keeps the cut settings on the compress tab too: not held against a compress.
    preset.smartCut = true;
    preset.maxHeight = 500;
    QVERIFY(savePreset(file, QStringLiteral("网页 小图"), preset));
    const CliRun run = runCli(dir.path(), QStringList{"--presets-file", file, "--preset", "网页 小图", "-v"} + args
                                              + QStringList{"a.png"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(QFile::exists(dir.filePath(output)), qPrintable(run.out));
    QCOMPARE(fixtures::load(dir.filePath(output)).width(), width);
    if (!said.isEmpty())
        QVERIFY2(run.out.contains(said), qPrintable(run.out));
}

void TestPresets::cliUnknownPreset()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("presets.ini"));
    QVERIFY(savePreset(file, QStringLiteral("网页"), webpSmall()));
    QVERIFY(savePreset(file, QStringLiteral("print"), JobOptions()));
    fixtures::write(dir.filePath(QStringLiteral("a.png")));
    const CliRun unknown = runCli(dir.path(), {"--presets-file", file, "--preset", "nope", "a.png"});
    QCOMPARE(unknown.exitCode, 2);
    QVERIFY2(unknown.err.contains(QStringLiteral("--preset")), qPrintable(unknown.err));
    QVERIFY2(unknown.err.contains(QStringLiteral("网页, print")), qPrintable(unknown.err));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("outdir"))));
    const CliRun listed = runCli(dir.path(), {"--presets-file", file, "--list-presets"});
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out, QStringLiteral("网页\nprint\n"));
    const CliRun none = runCli(dir.path(), {"--presets-file", dir.filePath(QStringLiteral("none.ini")), "--preset", "x", "a.png"});
    QCOMPARE(none.exitCode, 2);
    QVERIFY2(none.err.contains(QStringLiteral("--preset")), qPrintable(none.err));
}

void TestPresets::windowAppliesAPreset_data()
{
    QTest::addColumn<JobOptions>("preset");
    JobOptions web = webpSmall();
    web.resizeMode = 4;
    web.size = 1200;
    web.autoDistance = 1.2;
    web.noEnlarge = web.keepExif = true;
    web.maxKb = 250;
    web.boxHeight = 600;
    web.mergeName = QStringLiteral("合并.webp"); // the window's merged name follows the format
    web.outdir = QStringLiteral("/tmp/网页");
    web.existing = ExistingPolicy::Skip;
    QTest::newRow("compress by the long edge, automatic quality") << web;
    JobOptions merge;
    merge.job = Job::Merge;
    merge.format = QStringLiteral("png");
    merge.quality = 55;
    merge.mergeName = QStringLiteral("拼图.png");
    merge.unify = merge.watermark = true;
    merge.mergeColumns = 3;
    merge.mergeGap = 8;
    merge.mergeMaxHeight = 9000;
    merge.mergeBackground = QStringLiteral("#00ff00");
    merge.deleteSources = true;
    merge.boxHeight = 800;
    QTest::newRow("merge in a grid") << merge;
    JobOptions cut;
    cut.job = Job::Cut;
    cut.fixedHeight = cut.smartCut = true;
    cut.count = 300;
    cut.maxHeight = 2000;
    cut.background = QStringLiteral("#000000");
    cut.boxHeight = 1000;
    QTest::newRow("cut strips") << cut;
}

void TestPresets::windowAppliesAPreset()
{
    QFETCH(JobOptions, preset);
    QTemporaryDir app;
    QVERIFY(QDir().mkpath(app.filePath(QStringLiteral("config"))));
    const QString file = app.filePath(QStringLiteral("config/presets.ini"));
    QVERIFY(savePreset(file, QStringLiteral("常用 设置"), preset));
    TForm_main window(windowOptions(app.path()));
    window.setFileList({QStringLiteral("/tmp/x.png"), QStringLiteral("/tmp/y.png")});
    auto *list = child<QComboBox>(&window, "presets");
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentIndex(), -1);
    list->setCurrentIndex(0);
    Q_EMIT list->activated(0);

    QCOMPARE(child<QTabWidget>(&window, "PageControl1")->currentIndex(), int(preset.job));
    QCOMPARE(child<QComboBox>(&window, "ComboBox1")->currentText(), preset.format);
    QCOMPARE(child<QSlider>(&window, "TrackBar1")->value(), preset.quality);
    QCOMPARE(child<QAction>(&window, qPrintable(QStringLiteral("quality%1").arg(int(preset.autoDistance * 10))))->isChecked(), true);
    QCOMPARE(child<QRadioButton>(&window, "otherSize")->isChecked(), preset.resizeMode >= 3);
    QCOMPARE(child<QLineEdit>(&window, "LabeledEdit2")->text(), QString::number(preset.size));
    QCOMPARE(child<QSpinBox>(&window, "maxKb")->value(), preset.maxKb);
    QCOMPARE(child<QAction>(&window, "keepExif")->isChecked(), preset.keepExif);
    QCOMPARE(child<QAction>(&window, "noEnlarge")->isChecked(), preset.noEnlarge);
    QCOMPARE(child<QCheckBox>(&window, "addWater")->isChecked(), preset.watermark);
    QCOMPARE(child<QLineEdit>(&window, "LabeledEdit1")->text(), preset.mergeName);
    QCOMPARE(child<QCheckBox>(&window, "CheckBox3")->isChecked(), preset.unify);
    QCOMPARE(child<QComboBox>(&window, "mergeLayout")->currentIndex(), preset.mergeColumns >= 2 ? 2 : preset.mergeDirection);
    QCOMPARE(child<QSpinBox>(&window, "mergeGap")->value(), preset.mergeGap);
    QCOMPARE(child<QRadioButton>(&window, "RadioButton5")->isChecked(), preset.fixedHeight);
    QCOMPARE(child<QSpinBox>(&window, "SpinEdit1")->value(), preset.count);
    QCOMPARE(child<QCheckBox>(&window, "smartCut")->isChecked(), preset.smartCut);
    QCOMPARE(child<QLineEdit>(&window, "LabeledEdit6")->text(), preset.outdir);
    QCOMPARE(child<QCheckBox>(&window, "CheckBox2")->isChecked(), preset.deleteSources);

    // What the batch gets is the preset, with the window's own list.
    JobOptions shown = window.jobOptions();
    QCOMPARE(shown.list.size(), 2);
    if (preset.job != Job::Compress)
        shown.autoDistance = preset.autoDistance; // the compress job's alone
    QCOMPARE(presetFields(shown), presetFields(preset));
    // Picked by the user: the window's settings, kept as they always are.
    QCOMPARE(MainSettings::load(window.paths().configini).pagetid, int(preset.job));
    QCOMPARE(list->currentText(), QStringLiteral("常用 设置"));
}

void TestPresets::windowSavesItsSettings()
{
    QTemporaryDir app;
    TForm_main window(windowOptions(app.path()));
    auto *control = child<PresetControl>(&window, "presetControl");
    QCOMPARE(control->file(), window.paths().configdir + QStringLiteral("presets.ini"));
    auto *slider = child<QSlider>(&window, "TrackBar1");
    slider->setValue(33);
    child<QTabWidget>(&window, "PageControl1")->setCurrentIndex(int(Job::Cut));
    child<QAction>(&window, "quality16")->setChecked(true);
    window.saveconfig();
    const QByteArray settings = fixtures::readBytes(window.paths().configini);
    QVERIFY(control->save(QStringLiteral("切图 33")));
    QVERIFY(!control->save(QStringLiteral("[bad]")));
    QCOMPARE(fixtures::readBytes(window.paths().configini), settings);
    const std::optional<JobOptions> saved = loadPreset(control->file(), QStringLiteral("切图 33"));
    QVERIFY(saved);
    QCOMPARE(saved->quality, 33);
    QCOMPARE(saved->job, Job::Cut);
    QCOMPARE(saved->autoDistance, 1.6); // kept for the compress job
    QVERIFY(saved->list.isEmpty());
    auto *list = child<QComboBox>(&window, "presets");
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentText(), QStringLiteral("切图 33"));
    QVERIFY(child<QAction>(&window, "deletePreset")->isEnabled());
}

void TestPresets::windowAsksBeforeReplacing_data()
{
    QTest::addColumn<QStringList>("typed");   // a name for each time the name is asked
    QTest::addColumn<bool>("replace");        // the answer to "replace?"
    QTest::addColumn<QStringList>("asked");   // the messages shown
    QTest::addColumn<int>("quality");         // of the preset "网页" afterwards
    QTest::addColumn<QStringList>("names");
    QTest::newRow("kept") << QStringList{"网页"} << false << QStringList{"预设“网页”已存在，要替换吗？"} << 61
                          << QStringList{"网页"};
    QTest::newRow("replaced, the name in blanks")
        << QStringList{" 网页 "} << true << QStringList{"预设“网页”已存在，要替换吗？"} << 33 << QStringList{"网页"};
    QTest::newRow("a name refused, then a new one")
        << QStringList{"a[1]", "新的"} << true << QStringList{"预设名称不能包含“[”“]”或换行：a[1]"} << 61
        << QStringList{"网页", "新的"};
}

void TestPresets::windowAsksBeforeReplacing()
{
    QFETCH(QStringList, typed);
    QFETCH(bool, replace);
    QFETCH(QStringList, asked);
    QFETCH(int, quality);
    QFETCH(QStringList, names);
    QTemporaryDir app;
    QVERIFY(QDir().mkpath(app.filePath(QStringLiteral("config"))));
    const QString file = app.filePath(QStringLiteral("config/presets.ini"));
    QVERIFY(savePreset(file, QStringLiteral("网页"), webpSmall()));
    TForm_main window(windowOptions(app.path()));
    child<QSlider>(&window, "TrackBar1")->setValue(33);
    QStringList shown;
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *input = qobject_cast<QInputDialog *>(modal)) {
            input->setTextValue(typed.isEmpty() ? QString() : typed.takeFirst());
            input->accept();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            shown.append(box->text());
            QAbstractButton *button = box->button(replace ? QMessageBox::Ok : QMessageBox::Cancel);
            (button ? button : box->buttons().constFirst())->click();
        }
    });
    answer.start();
    QMetaObject::invokeMethod(child<QAction>(&window, "savePreset"), &QAction::trigger);
    answer.stop();
    QCOMPARE(shown, asked);
    QCOMPARE(loadPreset(file, QStringLiteral("网页"))->quality, quality);
    QCOMPARE(presetNames(file), names);
    QVERIFY(typed.isEmpty());
}

QTEST_MAIN(TestPresets)
#include "tst_presets.moc"
