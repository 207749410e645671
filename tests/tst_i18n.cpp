// The English interface: the language chosen, every window's texts in
// English with the English catalogue installed, nothing cut off at the
// windows' own sizes, and the result lines of pixvane-batch.
#include "batch/outcometext.h"
#include "imaging/engine.h"
#include "shell/comparewindow.h"
#include "shell/mainwindow.h"
#include "shellparts/downloadwindow.h"
#include "updater/tform1.h"
#include "util/language.h"
#include "watermarkui/tform_water.h"
#include "widgets/decor.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <vips/vips8>

#include <functional>
#include <memory>

using namespace pixvane;

namespace {

// Chinese characters and the full-width punctuation of Chinese texts.
bool hasCjk(const QString &text)
{
    static const QRegularExpression cjk(QStringLiteral("[\\x{3000}-\\x{303f}\\x{3400}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return cjk.match(text).hasMatch();
}

// Texts that stay as they are in every language: values, not words of the
// interface.
struct Exception {
    const char *objectName;
    const char *text;
};
const Exception kExceptions[] = {
    {"ComboBox1", "宋体"}, // the watermark's font family (SimSun)
};

// The exception holds for the named widget and its parts (the line edit of
// a combo box).
bool isException(const QObject *object, const QString &text)
{
    for (const QObject *o = object; o; o = o->parent())
        for (const Exception &e : kExceptions)
            if (o->objectName() == QLatin1String(e.objectName) && text == QString::fromUtf8(e.text))
                return true;
    return false;
}

QString describe(const QObject *object)
{
    QString name = object->objectName();
    if (name.isEmpty())
        name = QStringLiteral("(unnamed)");
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(object->metaObject()->className()), name);
}

// Every text of widget a user may read: its text, title, tooltip,
// placeholder, items, tabs and headers.
QStringList textsOf(const QWidget *w)
{
    QStringList texts{w->toolTip()};
    if (w->isWindow())
        texts << w->windowTitle();
    if (const auto *label = qobject_cast<const QLabel *>(w))
        texts << label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        texts << button->text();
    if (const auto *group = qobject_cast<const QGroupBox *>(w))
        texts << group->title();
    if (const auto *edit = qobject_cast<const QLineEdit *>(w))
        texts << edit->text() << edit->placeholderText();
    if (const auto *memo = qobject_cast<const QPlainTextEdit *>(w))
        texts << memo->toPlainText() << memo->placeholderText();
    if (const auto *combo = qobject_cast<const QComboBox *>(w))
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
    if (const auto *tabs = qobject_cast<const QTabBar *>(w))
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i) << tabs->tabToolTip(i);
    if (const auto *tree = qobject_cast<const QTreeWidget *>(w))
        for (int i = 0; i < tree->columnCount(); ++i)
            texts << tree->headerItem()->text(i);
    if (const auto *table = qobject_cast<const QTableWidget *>(w))
        for (int i = 0; i < table->columnCount(); ++i)
            if (const QTableWidgetItem *item = table->horizontalHeaderItem(i))
                texts << item->text();
    return texts;
}

// The texts of window and its widgets and actions that are still Chinese.
QStringList untranslated(const QWidget *window)
{
    QStringList faults;
    QList<const QWidget *> widgets{window};
    for (const QWidget *w : window->findChildren<QWidget *>())
        widgets << w;
    for (const QWidget *w : std::as_const(widgets))
        for (const QString &text : textsOf(w))
            if (hasCjk(text) && !isException(w, text))
                faults << describe(w) + QStringLiteral(": ") + text;
    for (const QAction *action : window->findChildren<QAction *>())
        for (const QString &text : {action->text(), action->toolTip(), action->statusTip()})
            if (hasCjk(text))
                faults << describe(action) + QStringLiteral(": ") + text;
    return faults;
}

// Labels and buttons on the screen whose text needs more room than they
// have. A label needs the width of its text and the height of its lines; a
// word-wrapped label may take more lines, but not more height.
QStringList clipped(const QWidget *window)
{
    QStringList faults;
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window))
            continue;
        const auto *label = qobject_cast<const QLabel *>(w);
        const auto *button = qobject_cast<const QAbstractButton *>(w);
        if ((!label || label->text().isEmpty()) && (!button || button->text().isEmpty()))
            continue;
        if (label && label->sizeHint().width() == 0)
            continue; // a label that elides its text and shows it whole in its tooltip
        QSize need = w->sizeHint();
        if (label && label->wordWrap())
            need = QSize(0, label->heightForWidth(label->width()));
        else if (label)
            need.setHeight(label->fontMetrics().height() * int(label->text().count(u'\n') + 1));
        if (need.width() > w->width() || need.height() > w->height())
            faults << QStringLiteral("%1 \"%2\" needs %3 x %4, has %5 x %6")
                          .arg(describe(w), label ? label->text() : button->text())
                          .arg(need.width())
                          .arg(need.height())
                          .arg(w->width())
                          .arg(w->height());
    }
    // Tabs that show their text cut short.
    for (const QTabBar *tabs : window->findChildren<QTabBar *>()) {
        if (!tabs->isVisibleTo(window))
            continue;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabRect(i).width() < tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)))
                faults << QStringLiteral("%1 tab \"%2\"").arg(describe(tabs), tabs->tabText(i));
    }
    return faults;
}

} // namespace

using WindowMaker = std::function<std::shared_ptr<QWidget>(const QString &folder)>;
Q_DECLARE_METATYPE(pixvane::Language)
Q_DECLARE_METATYPE(WindowMaker)

class TestI18n : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void chooseLanguage_data();
    void chooseLanguage();
    void programArguments_data();
    void programArguments();
    void windowProgramsCommandLine_data();
    void windowProgramsCommandLine();
    void windowsInEnglish_data();
    void windowsInEnglish();
    void batchLines_data();
    void batchLines();
    void jsonNotesStandAlone_data();
    void jsonNotesStandAlone();
    void outcomeTextsStandAlone_data();
    void outcomeTextsStandAlone();

private:
    QTemporaryDir m_dir;
};

void TestI18n::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    QVERIFY(installTranslation(Language::English));
    // The catalogue answers, the program's texts as well as the engine's.
    QCOMPARE(QCoreApplication::translate("TForm_main", "开始批量处理"), QStringLiteral("Start Batch"));
    QCOMPARE(QCoreApplication::translate("batch", "压缩成功"), QStringLiteral(" compressed"));
    // The program started by the other (updater, main program) is told so.
    QCOMPARE(installedLanguage(), Language::English);
    QCOMPARE(languageArguments(), (QStringList{"--lang", "en"}));
}

void TestI18n::cleanupTestCase()
{
    installTranslation(Language::Chinese);
    QCOMPARE(QCoreApplication::translate("TForm_main", "开始批量处理"), QStringLiteral("开始批量处理"));
    QCOMPARE(languageArguments(), (QStringList{"--lang", "zh"}));
}

void TestI18n::chooseLanguage_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<Language>("expected");
    const QLocale china(QLocale::Chinese, QLocale::China);
    const QLocale taiwan(QLocale::Chinese, QLocale::Taiwan);
    const QLocale germany(QLocale::German, QLocale::Germany);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("Chinese desktop") << "" << "" << china << Language::Chinese;
    QTest::newRow("traditional Chinese desktop") << "" << "" << taiwan << Language::Chinese;
    QTest::newRow("English desktop") << "" << "" << us << Language::English;
    QTest::newRow("any other desktop: English") << "" << "" << germany << Language::English;
    QTest::newRow("setting over locale") << "" << "en" << china << Language::English;
    QTest::newRow("setting zh_CN") << "" << "zh_CN" << germany << Language::Chinese;
    QTest::newRow("option over setting") << "zh" << "en" << us << Language::Chinese;
    QTest::newRow("option over locale") << "EN" << "" << china << Language::English;
    QTest::newRow("unknown setting ignored") << "" << "fr" << china << Language::Chinese;
    QTest::newRow("blank setting ignored") << "" << "  " << us << Language::English;
}

void TestI18n::chooseLanguage()
{
    QFETCH(QString, option);
    QFETCH(QString, setting);
    QFETCH(QLocale, locale);
    QFETCH(Language, expected);
    QCOMPARE(pixvane::chooseLanguage(option, setting, locale), expected);
}

void TestI18n::programArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("version");
    QTest::addColumn<bool>("help");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("error");
    QTest::newRow("none") << QStringList{"pixvane"} << false << false << "" << false;
    QTest::newRow("version") << QStringList{"pixvane", "--version"} << true << false << "" << false;
    QTest::newRow("help") << QStringList{"update", "-h"} << false << true << "" << false;
    QTest::newRow("lang apart") << QStringList{"pixvane", "--lang", "en"} << false << false << "en" << false;
    QTest::newRow("lang joined") << QStringList{"pixvane", "--lang=zh"} << false << false << "zh" << false;
    QTest::newRow("Qt's own options pass") << QStringList{"pixvane", "-platform", "offscreen", "--lang", "en"}
                                           << false << false << "en" << false;
    QTest::newRow("unknown language") << QStringList{"pixvane", "--lang", "fr"} << false << false << "" << true;
    QTest::newRow("lang without value") << QStringList{"pixvane", "--lang"} << false << false << "" << true;
}

void TestI18n::programArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, version);
    QFETCH(bool, help);
    QFETCH(QString, lang);
    QFETCH(bool, error);
    const ProgramArguments scanned = scanProgramArguments(arguments);
    QCOMPARE(scanned.version, version);
    QCOMPARE(scanned.help, help);
    QCOMPARE(scanned.lang, lang);
    QCOMPARE(!scanned.error.isEmpty(), error);
}

void TestI18n::windowProgramsCommandLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // the start of standard output, or of standard error
    const QString version = QStringLiteral(PIXVANE_VERSION);
    QTest::newRow("pixvane --version") << PIXVANE_MAIN_BIN << QStringList{"--version"} << 0
                                       << "pixvane " + version + "\n";
    QTest::newRow("update --version") << PIXVANE_UPDATER_BIN << QStringList{"--version"} << 0
                                      << "update " + version + "\n";
    QTest::newRow("pixvane --help") << PIXVANE_MAIN_BIN << QStringList{"--help"} << 0 << "Usage: pixvane [--lang zh|en]";
    QTest::newRow("update -h") << PIXVANE_UPDATER_BIN << QStringList{"-h"} << 0 << "Usage: update [--lang zh|en]";
    QTest::newRow("unknown language") << PIXVANE_MAIN_BIN << QStringList{"--lang", "fr"} << 2
                                      << "pixvane: unknown language: fr";
}

// --version and --help answer without a display and open no window.
void TestI18n::windowProgramsCommandLine()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); // would fail at once without a display
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString text = QString::fromUtf8(exitCode == 0 ? process.readAllStandardOutput() : process.readAllStandardError());
    QVERIFY2(text.startsWith(output), qPrintable(text));
}

void TestI18n::windowsInEnglish_data()
{
    QTest::addColumn<WindowMaker>("make");
    QTest::addColumn<bool>("english"); // else Chinese: no text clipped either
    // The main window and the windows it creates at start-up.
    const auto mainWindow = [](const QString &folder) {
        MainWindowOptions options;
        options.appdir = folder;
        options.checkUpdates = false;
        return std::make_shared<TForm_main>(options);
    };
    // A side window, shown on its own; the main window lives as long as it.
    const auto sideWindow = [mainWindow](std::function<QWidget *(TForm_main *)> pick) {
        return [mainWindow, pick](const QString &folder) -> std::shared_ptr<QWidget> {
            const std::shared_ptr<QWidget> owner = mainWindow(folder);
            QWidget *window = pick(static_cast<TForm_main *>(owner.get()));
            return std::shared_ptr<QWidget>(owner, window);
        };
    };
    std::vector<std::pair<const char *, WindowMaker>> windows;
    windows.emplace_back("main window", WindowMaker(mainWindow));
    windows.emplace_back("about window", WindowMaker(sideWindow([](TForm_main *w) { return w->aboutWindow(); })));
    windows.emplace_back("about window, installed", WindowMaker(sideWindow([](TForm_main *w) {
        w->aboutWindow()->setPackaged(true);
        return w->aboutWindow();
    })));
    windows.emplace_back("watermark window", WindowMaker(sideWindow([](TForm_main *w) { return w->waterWindow(); })));
    windows.emplace_back("download window", WindowMaker(sideWindow([](TForm_main *w) { return w->findChild<TForm_down *>(); })));
    windows.emplace_back("compare window", WindowMaker([](const QString &) -> std::shared_ptr<QWidget> {
        auto window = std::make_shared<CompareWindow>();
        window->compare(QStringLiteral("/nonexistent/a.jpg"), QStringLiteral("/nonexistent/b.jpg"), 1000, 500);
        return window;
    }));
    windows.emplace_back("updater", WindowMaker([](const QString &folder) -> std::shared_ptr<QWidget> {
        QTcpServer closed; // a port nobody answers on: the list fails at once
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        UpdaterOptions options = UpdaterOptions::forFolder(folder + u'/');
        options.settings.serviceBase = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        options.endMainProgram = false;
        options.startProgram = [](const QString &) { return false; };
        return std::make_shared<TForm1>(options);
    }));
    for (const auto &[name, make] : windows) {
        QTest::newRow(name) << make << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, Chinese").arg(QLatin1String(name)))) << make << false;
    }
}

// Every window in English: no Chinese text left, and every label and button
// shows its whole text at the window's own size, in English and in Chinese.
// CTest runs this at a scale of 100 % and of 150 %.
void TestI18n::windowsInEnglish()
{
    QFETCH(WindowMaker, make);
    QFETCH(bool, english);
    const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
    QVERIFY(QDir().mkpath(folder));
    // The same window in Chinese, for the width it asks for.
    installTranslation(Language::Chinese);
    const int chineseWidth = make(folder)->minimumSizeHint().width();
    installTranslation(english ? Language::English : Language::Chinese);
    const std::shared_ptr<QWidget> window = make(folder);
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    if (QLayout *layout = window->layout())
        layout->activate();
    QCoreApplication::processEvents();

    // The longer English texts make no window wider than the screen (the
    // offscreen one is 800 pixels wide) or, where the Chinese one already
    // is, wider than that.
    const int room = std::max(window->screen()->availableGeometry().width(), chineseWidth);
    QVERIFY2(window->minimumSizeHint().width() <= room,
             qPrintable(QStringLiteral("%1 > %2").arg(window->minimumSizeHint().width()).arg(room)));

    const QStringList chinese = english ? untranslated(window.get()) : QStringList();
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(u'\n')));
    QStringList cut = clipped(window.get());
    // Every page of a tab widget, not only the one in front.
    for (QTabWidget *tabs : window->findChildren<QTabWidget *>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            cut << clipped(window.get());
        }
    }
    cut.removeDuplicates();
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    window->hide();
    installTranslation(Language::English);
}

void TestI18n::batchLines_data()
{
    QTest::addColumn<QString>("locale"); // LC_ALL
    QTest::addColumn<QStringList>("lang");
    QTest::addColumn<bool>("image"); // the source is an image (else a damaged one)
    QTest::addColumn<QString>("ending");
    QTest::newRow("English locale") << "en_US.UTF-8" << QStringList{} << true << " converted";
    QTest::newRow("failure, English locale")
        << "en_US.UTF-8" << QStringList{} << false << " failed: not a recognised image file";
    QTest::newRow("Chinese locale") << "zh_CN.UTF-8" << QStringList{} << true << "转换完成";
    QTest::newRow("German locale: English") << "de_DE.UTF-8" << QStringList{} << true << " converted";
    QTest::newRow("C locale: Chinese") << "C.UTF-8" << QStringList{} << true << "转换完成";
    QTest::newRow("failure, POSIX locale") << "POSIX" << QStringList{} << false << "处理失败：不是可识别的图片文件";
    QTest::newRow("lang zh in an English locale") << "en_US.UTF-8" << QStringList{"--lang", "zh"} << true << "转换完成";
    QTest::newRow("lang en in a Chinese locale") << "zh_CN.UTF-8" << QStringList{"--lang", "en"} << true << " converted";
    QTest::newRow("failure, lang zh in an English locale")
        << "en_US.UTF-8" << QStringList{"--lang=zh"} << false << "处理失败：不是可识别的图片文件";
}

// The result lines of pixvane-batch follow the locale, as the window does;
// the C locale, which names no language, keeps the Chinese lines, and
// --lang zh keeps them whatever the locale, for scripts that read them.
void TestI18n::batchLines()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, lang);
    QFETCH(bool, image);
    QFETCH(QString, ending);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("in.png"));
    if (image) {
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(source));
    } else {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("no picture in here");
    }
    QProcess batch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.remove(QStringLiteral("LANGUAGE"));
    batch.setProcessEnvironment(env);
    batch.start(QStringLiteral(PIXVANE_BATCH_BIN),
                lang + QStringList{"--keep-size", "--format", "png", "--out", dir.filePath("out"), source});
    QVERIFY(batch.waitForFinished(60000));
    QCOMPARE(batch.exitCode(), image ? 0 : 1);
    const QString out = QString::fromUtf8(batch.readAllStandardOutput()).trimmed();
    QCOMPARE(out, source + ending);
}

// The notes and reasons of --summary json stand alone in both languages:
// the separator that joins one to its source on a line ("：", ": ") is not
// part of it.
void TestI18n::jsonNotesStandAlone_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("frames"); // a GIF of 3 frames to JPEG, else a PNG whose output name is taken
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("notes");
    QTest::addColumn<QString>("reasonCode");
    // A free name, and the source kept though its removal was asked for.
    QTest::newRow("zh") << "zh" << false << 0 << 2 << "";
    QTest::newRow("en") << "en" << false << 0 << 2 << "";
    // One frame kept, and the source with it: the entry fails.
    QTest::newRow("zh: source kept for its frames") << "zh" << true << 1 << 1 << "source-kept";
    QTest::newRow("en: source kept for its frames") << "en" << true << 1 << 1 << "source-kept";
}

void TestI18n::jsonNotesStandAlone()
{
    QFETCH(QString, lang);
    QFETCH(bool, frames);
    QFETCH(int, exitCode);
    QFETCH(int, notes);
    QFETCH(QString, reasonCode);
    QTemporaryDir dir;
    const QString source = dir.filePath(frames ? QStringLiteral("in.gif") : QStringLiteral("in.png"));
    if (frames) {
        imaging::ensureEngine();
        vips::VImage pages = vips::VImage::black(10, 30).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
        pages.set("page-height", 10);
        pages.gifsave(QFile::encodeName(source).constData());
    } else {
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(source));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("out")));
        QFile theirs(dir.filePath(QStringLiteral("out/in.png")));
        QVERIFY(theirs.open(QIODevice::WriteOnly));
        theirs.write("a file of the user's");
        theirs.close();
    }
    QProcess batch;
    batch.start(QStringLiteral(PIXVANE_BATCH_BIN),
                {"--lang", lang, "--keep-size", "--format", frames ? "jpg" : "png", "--delete-sources", "--summary",
                 "json", "--out", dir.filePath("out"), source});
    QVERIFY(batch.waitForFinished(60000));
    QCOMPARE(batch.exitCode(), exitCode);
    const QList<QByteArray> lines = batch.readAllStandardOutput().trimmed().split('\n');
    const QJsonArray entries = QJsonDocument::fromJson(lines.last()).object().value(u"entries").toArray();
    QCOMPARE(entries.size(), 1);
    const QJsonObject entry = entries[0].toObject();
    const QJsonArray texts = entry.value(u"notes").toArray();
    QCOMPARE(texts.size(), notes);
    for (const QJsonValue &note : texts) {
        const QString text = note.toString();
        QVERIFY2(!text.isEmpty() && text[0].isLetterOrNumber(), qPrintable(text));
    }
    QCOMPARE(entry.value(u"reasonCode").toString(), reasonCode);
    const QString reason = entry.value(u"reason").toString();
    QVERIFY2(reason.isEmpty() == reasonCode.isEmpty(), qPrintable(reason));
    QVERIFY2(reason.isEmpty() || reason[0].isLetterOrNumber(), qPrintable(reason));
}

// Every reason and every note has its words in both languages, standing
// alone without a separator in front, and every reason a code that
// pixvane-batch(1) documents.
void TestI18n::outcomeTextsStandAlone_data()
{
    QTest::addColumn<Language>("language");
    QTest::newRow("zh") << Language::Chinese;
    QTest::newRow("en") << Language::English;
}

void TestI18n::outcomeTextsStandAlone()
{
    QFETCH(Language, language);
    QFile man(QStringLiteral(PIXVANE_BATCH_MAN));
    QVERIFY(man.open(QIODevice::ReadOnly | QIODevice::Text));
    // The codes: the .B items of the list that follows the reasonCode key.
    const QStringList page = QString::fromUtf8(man.readAll()).split(u'\n');
    QSet<QString> documented;
    bool inList = false;
    for (const QString &line : page) {
        if (line.contains(QStringLiteral("\\fBreasonCode\\fR")))
            inList = true;
        else if (inList && line == u".RE")
            break;
        else if (inList && line.startsWith(QStringLiteral(".B ")))
            documented.insert(line.mid(3).replace(QStringLiteral("\\-"), QStringLiteral("-")));
    }
    QVERIFY2(documented.size() >= 10, qPrintable(QStringList(documented.cbegin(), documented.cend()).join(u' ')));

    QVERIFY(installTranslation(language));
    const auto standsAlone = [](const QString &text) { return !text.isEmpty() && text[0].isLetterOrNumber(); };
    QVERIFY(outcometext::reasonText({}).isEmpty());
    QVERIFY(outcometext::reasonCode(Reason::None).isEmpty());
    std::vector<Reason> reasons;
    for (int kind = Reason::None + 1; kind < kReasonKinds; ++kind) {
        Reason r{.kind = Reason::Kind(kind), .message = QStringLiteral("disk full"), .frames = 3, .outputFrames = 1,
                 .bytes = 2000, .sourceBytes = 1000, .cause = Reason::Engine};
        if (r.kind == Reason::SourceKept)
            for (int kept = 0; kept <= int(Reason::Kept::NoTrash); ++kept)
                reasons.push_back({.kind = r.kind, .message = r.message, .path = QStringLiteral("a.jpg"), .frames = 3,
                                   .outputFrames = 1, .kept = Reason::Kept(kept)});
        else
            reasons.push_back(r);
    }
    for (const Reason &r : reasons) {
        const QString text = outcometext::reasonText(r);
        const QString code = outcometext::reasonCode(r);
        const QString which = QStringLiteral("%1 (%2): \"%3\"").arg(int(r.kind)).arg(code, text);
        QVERIFY2(standsAlone(text), qPrintable(which));
        QVERIFY2(language == Language::Chinese || !hasCjk(text), qPrintable(which));
        QVERIFY2(documented.contains(code), qPrintable(which));
    }
    for (int kind = 0; kind < kNoteKinds; ++kind) {
        const Note n{.kind = Note::Kind(kind), .path = QStringLiteral("a.jpg"), .other = QStringLiteral("b.jpg"),
                     .format = QStringLiteral("jpg"), .quality = 80, .frames = 3, .outputFrames = 1, .window = 8,
                     .distance = 1.2, .target = 1.0, .bytes = 4096, .strips = {2}, .removal = Removal::KeptSameFormat,
                     .parts = 2, .limit = 16383};
        const QString line = outcometext::noteText(n);
        const QString alone = outcometext::noteAlone(n);
        const QString which = QStringLiteral("%1: \"%2\" / \"%3\"").arg(kind).arg(line, alone);
        QVERIFY2(!line.isEmpty(), qPrintable(which));
        QVERIFY2(standsAlone(alone), qPrintable(which));
        QVERIFY2(language == Language::Chinese || !hasCjk(line + alone), qPrintable(which));
    }
    QVERIFY(installTranslation(Language::English));
}

QTEST_MAIN(TestI18n)
#include "tst_i18n.moc"
