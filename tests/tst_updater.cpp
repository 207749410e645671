// The updater: list rules, safe target paths, ending processes, and the
// window's run against a file server on 127.0.0.1.

#include "update_server.h"

#include "update/updatelist.h"
#include "updater/tform1.h"
#include "util/helpers.h"
#include "util/process.h"

#include "fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <optional>

using namespace pixvane;

namespace {

// Builds one updatelist entry whose size is the byte count of content, sent as text.
// ischeck_version stays 0, so the version rule does not hold the file back, and ischeckLocal alone
// can drop it when the file is already present.
QJsonObject element(const QString &filename, const QString &tofilename, const QByteArray &content,
                    bool withHash = false, int ischeckLocal = 0)
{
    QJsonObject e{{"filename", filename},
                  {"tofilename", tofilename},
                  {"size", QString::number(content.size())},
                  {"uptime", "2024-05-20 10:00"},
                  {"version", ""},
                  {"ischeck_local", ischeckLocal},
                  {"ischeck_version", 0}};
    // The hash is taken from the same content that is normally served, so it matches until a test
    // overwrites it.
    if (withHash)
        e.insert("sha256", QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
    return e;
}

// A release service and file server in one: the answer at index.php, the
// files below static/pixvane/.
struct Release {
    // Entries are answered in the order of add(), which is also the row order the tests rely on,
    // such as index 1 for the second element.
    QJsonArray list;
    // Keys are percent-encoded, because the handler compares them with the raw request target.
    QHash<QByteArray, updatefx::Response> files; // by path below static/pixvane/
    bool answerFails = false;
    std::optional<updatefx::Response> answer; // sent instead of the list when set
    // The handler captures this and reads the members at each request, so a test can change list,
    // files, answerFails or answer between two requests. It also means a Release must stay at its
    // address. The server is the last data member and so is destroyed first, while the data its
    // handler reads still exists.
    updatefx::Server server{[this](const updatefx::Request &r) {
        // answerFails wins over answer, and answer wins over the list. A test can therefore fill
        // the list and still send something else in its place.
        if (r.target.startsWith("/index.php?s=Update&a=index_json")) {
            if (answerFails)
                return updatefx::text("down", 502, "Bad Gateway");
            if (answer)
                return *answer;
            return updatefx::text(QJsonDocument(QJsonObject{{"status", 1}, {"updatelist", list}}).toJson());
        }
        const QByteArray prefix = "/static/pixvane/";
        // A name that was not added, or was removed again, falls through to the 404 below.
        if (r.target.startsWith(prefix) && files.contains(r.target.mid(prefix.size())))
            return files.value(r.target.mid(prefix.size()));
        return updatefx::text("no", 404, "Not Found");
    }};
    // Announces the element in the list and stores its content under filename, the name on the
    // server. tofilename, the place below the program folder, plays no part here, so the two may
    // differ.
    void add(const QJsonObject &e, const QByteArray &content)
    {
        list.append(e);
        updatefx::Response r;
        r.body = content;
        // The slash is left unencoded, so "plugins/img fmt.so" becomes the key
        // "plugins/img%20fmt.so" and still matches a request path with folders.
        files.insert(QUrl::toPercentEncoding(e.value("filename").toString(), "/"), r);
    }
};

// Owns a form wired to a test server. The startProgram callback captures this, so an Updater must
// not be moved. started is declared before form and thus outlives it, which keeps the callback's
// list valid while the form is destroyed.
struct Updater {
    QStringList started;
    std::unique_ptr<TForm1> form;
    Updater(const QString &appdir, const QString &base)
    {
        UpdaterOptions o;
        o.appdir = appdir;
        o.settings.serviceBase = base;
        o.settings.fileBase = base;
        o.settings.allowHttp = true;
        o.mainProgram = appdir + "pixvane" + exeSuffix();
        o.endMainProgram = false;
        // Records the path and reports success without launching anything. Tests read the number
        // and order of starts from this list.
        o.startProgram = [this](const QString &p) { started << p; return true; };
        form = std::make_unique<TForm1>(o);
    }
    // Looks a widget up by object name and type among the form's descendants. The result is null
    // when either does not match, so a renamed widget shows up as a null pointer in the tests.
    template <typename T> T *get(const char *name) const { return form->findChild<T *>(QString::fromLatin1(name)); }
    QString toast() const
    {
        // isVisibleTo asks whether the label would be seen if the form were shown, so this works
        // without a visible window. A hidden or absent panel gives an empty string.
        auto *panel = get<QLabel>("mypan");
        return panel && panel->isVisibleTo(form.get()) ? panel->text() : QString();
    }
};

// Call this right after building the Updater, before anything else runs the event loop: the spy
// sees just the signals emitted after it is connected. True means that listReady came within 20
// seconds, not that the list was usable, since the signal's bool argument is not looked at.
bool waitList(TForm1 *form)
{
    QSignalSpy ready(form, &TForm1::listReady);
    return ready.wait(20000);
}

// Every file below dir with its content, hidden and temporary ones included.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(dir).relativeFilePath(path), fixtures::contentsOrMissing(path));
    }
    return files;
}

// Gives the text expected on the percentage labels, with two decimals: 9 of 25 bytes is "36.00%".
// length must not be 0, as the division would then yield no number.
QString percent(qint64 count, qint64 length)
{
    return QString::asprintf("%.2f%%", static_cast<double>(count) / static_cast<double>(length) * 100.0);
}

// Clicks the start button and returns the names carried by runFinished, which are the failed
// files; an empty list is a full success. The button must be enabled, because a click on a
// disabled one does nothing and the wait would run out. "<no end>" stands for that timeout and
// cannot be confused with success.
QStringList runOnce(TForm1 *form)
{
    QSignalSpy finished(form, &TForm1::runFinished);
    form->findChild<QPushButton *>("CnButton1")->click();
    // The run may end inside click(). The signal has then already been counted, and waiting for
    // another one would cost 30 seconds and fail.
    if (!finished.count() && !finished.wait(30000))
        return {"<no end>"};
    return finished.first().first().toStringList();
}

} // namespace

class TestUpdater : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listRules_data();
    void listRules();
    void numbering();
    void sizes_data();
    void sizes();
    void targets_data();
    void targets();
    void targetTypes_data();
    void targetTypes();
    void endProcess();

    void window();
    void runReplacesFiles();
    void failedDownloadsAreReported_data();
    void failedDownloadsAreReported();
    void listQueryFails_data();
    void listQueryFails();
    void listFailsAndMainProgramWillNotStart();
    void unusableAnswers_data();
    void unusableAnswers();
    void invalidTargetNames_data();
    void invalidTargetNames();
    void cancelLeavesFilesAlone();
    void emptyList();
};

// The rows fix the precedence of the two checks: a local check with the file present ends the
// matter, otherwise the version check compares texts, and without either check the file is listed.
void TestUpdater::listRules_data()
{
    QTest::addColumn<int>("ischeckLocal");
    QTest::addColumn<int>("ischeckVersion");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("localVersion");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("listed");
    // Both checks are on and the versions differ, yet the file is not listed: its presence alone
    // decides.
    QTest::newRow("local check, present, other version") << 1 << 1 << true << "1.0.0.1" << "1.0.0.2" << false;
    QTest::newRow("local check, missing") << 1 << 0 << false << "" << "1.0.0.2" << true;
    QTest::newRow("version check, missing") << 0 << 1 << false << "" << "1.0.0.2" << true;
    // The local version is empty, which equals the empty announced version, so there is no
    // difference to act on even though the file is missing.
    QTest::newRow("version check, missing, empty version") << 0 << 1 << false << "" << "" << false;
    QTest::newRow("version check, same") << 0 << 1 << true << "1.0.0.2" << "1.0.0.2" << false;
    QTest::newRow("version check, differs") << 0 << 1 << true << "1.0.0.1" << "1.0.0.2" << true;
    // The comparison is case-sensitive, so "a.0" and "A.0" count as different versions.
    QTest::newRow("version check, case differs") << 0 << 1 << true << "a.0" << "A.0" << true;
    QTest::newRow("no checks, present, same") << 0 << 0 << true << "1.0.0.2" << "1.0.0.2" << true;
    // A flag switches its check on only when it equals 1. With 2 in both, this present file of the
    // same version is listed as if no check were set.
    QTest::newRow("flag 2 is not 1") << 2 << 2 << true << "1.0.0.2" << "1.0.0.2" << true;
}

void TestUpdater::listRules()
{
    QFETCH(int, ischeckLocal);
    QFETCH(int, ischeckVersion);
    QFETCH(bool, exists);
    QFETCH(QString, localVersion);
    QFETCH(QString, version);
    QFETCH(bool, listed);
    QTemporaryDir dir;
    const QString appdir = dir.path() + '/';
    if (exists)
        fixtures::writeBytes(appdir + "lib/x.dll", "x");
    UpdateFile f;
    f.filename = "x.dll";
    f.tofilename = "lib\\x.dll";
    f.size = "10";
    f.version = version;
    f.ischeckLocal = ischeckLocal;
    f.ischeckVersion = ischeckVersion;
    QStringList asked;
    const UpdateListing l = buildUpdateList({f}, appdir, [&](const QString &p) { asked << p; return localVersion; });
    QCOMPARE(l.rows.size(), listed ? 1 : 0);
    QCOMPARE(l.total, listed ? 10 : 0);
    if (listed)
        QCOMPARE(l.rows.first().target, appdir + "lib/x.dll");
    if (ischeckLocal == 1 && exists)
        QVERIFY(asked.isEmpty()); // the version is not looked at
}

// Row numbers start at 1 and are padded to two digits, so index 8 gives "09" and index 9 gives
// "10". The id field stays empty.
void TestUpdater::numbering()
{
    QList<UpdateFile> files;
    for (int i = 0; i < 12; ++i) {
        UpdateFile f;
        f.filename = QStringLiteral("f%1").arg(i);
        f.tofilename = f.filename;
        files << f;
    }
    QTemporaryDir dir;
    const UpdateListing l = buildUpdateList(files, dir.path() + '/');
    QCOMPARE(l.rows.size(), 12);
    QCOMPARE(l.rows[0].nob, QStringLiteral("01"));
    QCOMPARE(l.rows[8].nob, QStringLiteral("09"));
    QCOMPARE(l.rows[9].nob, QStringLiteral("10"));
    QCOMPARE(l.rows[11].nob, QStringLiteral("12"));
    QVERIFY(l.rows[0].id.isEmpty());
}

// A size counts when it is a whole decimal number no larger than 2147483647. The other texts here
// yield 0 bytes rather than an error.
void TestUpdater::sizes_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("decimal") << "1048576" << qint64(1048576);
    QTest::newRow("largest") << "2147483647" << qint64(2147483647);
    // One above the largest accepted value is neither clamped nor wrapped round; it counts as 0.
    QTest::newRow("too large") << "2147483648" << qint64(0);
    QTest::newRow("fraction") << "1.5" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("letters") << "12a" << qint64(0);
    QTest::newRow("negative") << "-5" << qint64(0);
}

// The second file has a fixed size of 2048, which shows that an unreadable size costs only its own
// share: "12a" gives a total of 0 + 2048, while "1048576" gives 1050624.
void TestUpdater::sizes()
{
    QFETCH(QString, size);
    QFETCH(qint64, bytes);
    UpdateFile a;
    a.filename = a.tofilename = "a";
    a.size = size;
    UpdateFile b;
    b.filename = b.tofilename = "b";
    b.size = "2048";
    QTemporaryDir dir;
    const UpdateListing l = buildUpdateList({a, b}, dir.path() + '/');
    QCOMPARE(l.rows.size(), 2);
    // The row keeps the size text as it was sent, while bytes and the formatted size1 come from
    // the parsed number.
    QCOMPARE(l.rows[0].size, size);
    QCOMPARE(l.rows[0].bytes, bytes);
    QCOMPARE(l.rows[0].size1, formatsize(bytes));
    QCOMPARE(l.total, bytes + 2048);
}

// Both kinds of slash separate folders on each platform, so the Windows forms are refused on Linux
// as well.
void TestUpdater::targets_data()
{
    QTest::addColumn<QString>("tofilename");
    QTest::addColumn<QString>("relative"); // empty: refused
    QTest::newRow("plain") << "pixvane" << "pixvane";
    QTest::newRow("backslash folder") << "plugins\\imageformats\\libq.so" << "plugins/imageformats/libq.so";
    QTest::newRow("slash folder") << "doc/readme.txt" << "doc/readme.txt";
    QTest::newRow("dot segment") << ".\\a.txt" << "a.txt";
    QTest::newRow("parent") << "..\\evil" << "";
    QTest::newRow("parent inside") << "sub\\..\\..\\evil" << "";
    // This path would end inside the program folder once cleaned up, but it is refused all the
    // same: a ".." segment is not resolved.
    QTest::newRow("parent, slash") << "sub/../x" << "";
    QTest::newRow("absolute") << "/etc/passwd" << "";
    QTest::newRow("drive") << "C:\\Windows\\evil.dll" << "";
    // A drive letter without a slash means the current folder of that drive on Windows, so it is
    // no name below appdir.
    QTest::newRow("drive relative") << "C:evil.dll" << "";
    QTest::newRow("unc") << "\\\\server\\share\\evil" << "";
    QTest::newRow("root backslash") << "\\evil" << "";
    // On NTFS a colon after the file name addresses an alternate stream of that file.
    QTest::newRow("stream") << "pixvane.exe:hidden" << "";
    QTest::newRow("empty") << "" << "";
    // Nothing is left after the last separator, so there is no file name to write to.
    QTest::newRow("folder only") << "sub\\" << "";
    QTest::newRow("control character") << QStringLiteral("a\nb") << "";
}

void TestUpdater::targets()
{
    QFETCH(QString, tofilename);
    QFETCH(QString, relative);
    QTemporaryDir dir;
    // The app folder is not created, so the outcome depends on the text of the name and not on
    // what is on disk.
    const QString appdir = dir.path() + "/app/";
    // Starting from a non-empty value proves that a refusal clears the output, so a caller that
    // ignores the result is not left with an old path.
    QString target = "unchanged";
    const Result r = resolveTarget(appdir, tofilename, &target);
    QCOMPARE(r.ok, !relative.isEmpty());
    if (r.ok) {
        QCOMPARE(target, appdir + relative);
    } else {
        QVERIFY(target.isEmpty());
        QVERIFY(r.message.contains(tofilename));
    }

    // A refused element is listed with its reason and counts for nothing.
    UpdateFile f;
    f.filename = "x";
    f.tofilename = tofilename;
    f.size = "100";
    // With the local check on, an accepted name is listed because its file does not exist. A
    // refused name has to be listed too, carrying its reason and adding nothing to the total.
    f.ischeckLocal = 1;
    const UpdateListing l = buildUpdateList({f}, appdir);
    QCOMPARE(l.rows.size(), 1);
    QCOMPARE(l.rows.first().refusal.isEmpty(), r.ok);
    QCOMPARE(l.total, r.ok ? 100 : 0);
}

// The type of the JSON value decides, and the reason quotes the value as compact JSON. A missing
// key is different: it has no problem text and simply reads as an empty name.
void TestUpdater::targetTypes_data()
{
    QTest::addColumn<QString>("element");    // the updatelist element, as JSON
    QTest::addColumn<QString>("tofilename"); // as read
    QTest::addColumn<QString>("problem");    // empty: the element is usable
    QTest::newRow("text") << R"({"tofilename":"lib\\a.so","size":"5"})" << "lib\\a.so" << "";
    QTest::newRow("missing") << R"({"size":"5"})" << "" << "";
    QTest::newRow("true") << R"({"tofilename":true,"size":"5"})" << "" << "tofilename不是文本:true";
    QTest::newRow("false") << R"({"tofilename":false,"size":"5"})" << "" << "tofilename不是文本:false";
    QTest::newRow("integer") << R"({"tofilename":12,"size":"5"})" << "" << "tofilename不是文本:12";
    QTest::newRow("fraction") << R"({"tofilename":1.5,"size":"5"})" << "" << "tofilename不是文本:1.5";
    QTest::newRow("null") << R"({"tofilename":null,"size":"5"})" << "" << "tofilename不是文本:null";
    QTest::newRow("object") << R"({"tofilename":{"a":1},"size":"5"})" << "" << R"(tofilename不是文本:{"a":1})";
    // The quoted value is cut to 40 characters and an ellipsis: the opening bracket and quote take
    // 2, which leaves 38 of the 60 letters.
    QTest::newRow("long array") << QStringLiteral(R"({"tofilename":["%1"],"size":"5"})").arg(QString(60, 'x'))
                                << "" << QStringLiteral(R"(tofilename不是文本:[")") + QString(38, 'x') + "…";
}

// A tofilename that is not a text never becomes a name: the element is
// listed as invalid with its reason, is not looked up and counts for
// nothing. A missing one is refused as an empty name.
void TestUpdater::targetTypes()
{
    QFETCH(QString, element);
    QFETCH(QString, tofilename);
    QFETCH(QString, problem);
    const UpdateAnswer a = parseAnswer(QStringLiteral(R"({"status":1,"updatelist":[%1]})").arg(element));
    QCOMPARE(a.updatelist.size(), 1);
    const UpdateFile &f = a.updatelist.first();
    QCOMPARE(f.tofilename, tofilename);
    QCOMPARE(f.problem, problem);

    QTemporaryDir dir;
    const QString appdir = dir.path() + '/';
    fixtures::writeBytes(appdir + "true", "a file named like the value");
    fixtures::writeBytes(appdir + "12", "a file named like the value");
    UpdateFile local = f;
    local.ischeckLocal = 1;
    const UpdateListing l = buildUpdateList({f, local}, appdir);
    QCOMPARE(l.rows.size(), 2);
    for (const Tlistdata &row : l.rows) {
        QCOMPARE(row.invalid, !problem.isEmpty());
        QCOMPARE(row.target.isEmpty(), tofilename.isEmpty());
        if (!problem.isEmpty())
            QCOMPARE(row.refusal, problem);
    }
    QCOMPARE(l.total, tofilename.isEmpty() ? 0 : 10);
}

// Runs a private copy of sleep under an unusual name, so that ending processes by name cannot hit
// an unrelated program on the machine.
void TestUpdater::endProcess()
{
#ifdef Q_OS_WIN
    QSKIP("covered by the Linux walk of /proc only");
#endif
    const QString sleep = QStandardPaths::findExecutable("sleep");
    if (sleep.isEmpty())
        QSKIP("no sleep program");
    QTemporaryDir dir;
    const QString copy = dir.filePath("PvSleeperTest");
    QVERIFY(QFile::copy(sleep, copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The first name is a bare one in the wrong case, the second the full path. Each has to end
    // exactly the one process started in its round.
    for (const QString &name : {QStringLiteral("pvsleepertest"), copy}) {
        QProcess p;
        p.start(copy, {"60"});
        QVERIFY(p.waitForStarted());
        // Processes are found through /proc, so the test waits until the exe link there leads to
        // the copy before it asks for the end.
        QTRY_VERIFY(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(p.processId())).endsWith("PvSleeperTest"));
        QCOMPARE(EndProcess(name), 1);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit); // ended by a signal
    }
    // Both sleepers have ended by now, so there is nothing left to count.
    QCOMPARE(EndProcess("PvSleeperTest"), 0);
    QCOMPARE(EndProcess(dir.filePath("other/PvSleeperTest")), 0);
}

void TestUpdater::window()
{
    Release release;
    QTemporaryDir dir;
    Updater u(dir.path() + '/', release.server.base());
    TForm1 *f = u.form.get();
    QCOMPARE(f->windowTitle(), QStringLiteral("TalmoreVarnelo在线升级程序"));
    QCOMPARE(f->size(), QSize(535, 328));
    const QList<QPair<const char *, QString>> texts = {
        {"st_allsize", "文件共：0 KiB"}, {"Label1", "0%"}, {"Label2", "0%"}, {"Label3", "0%"}, {"Label4", "0%"},
        {"Label5", "总进度"}, {"Label6", "总进度"}, {"Label7", "当前进度"}, {"Label8", "当前进度"},
        {"Static_status1", "已下载"}, {"st_st1_va", "0 KiB"}, {"Static_status2", "预计还需"},
        {"st_st2_va", "00.00 秒"}, {"Static_status3", "总共用时"}, {"st_st3_va", "0 秒"}, {"StaticText1", "打开软件"},
    };
    for (const auto &[name, text] : texts) {
        QLabel *label = u.get<QLabel>(name);
        QVERIFY2(label, name);
        QCOMPARE(label->text(), text);
    }
    QVERIFY(u.get<QLabel>("Image1"));
    QCOMPARE(u.get<QGroupBox>("GroupBox1")->title(), QStringLiteral("需要升级的文件列表"));
    QCOMPARE(u.get<QPushButton>("CnButton1")->text(), QStringLiteral("一键升级"));
    QCOMPARE(u.get<QLabel>("Label1")->parentWidget(), u.get<QProgressBar>("ProgressBar1"));
    QCOMPARE(u.get<QLabel>("Label6")->parentWidget(), u.get<QProgressBar>("ProgressBar2"));
    QCOMPARE(u.get<QLabel>("Label3")->pos(), u.get<QLabel>("Label1")->pos() - QPoint(1, 1));
    QCOMPARE(u.get<QLabel>("Label8")->pos(), u.get<QLabel>("Label7")->pos() + QPoint(1, 1));
    QCOMPARE(u.get<QLabel>("Label7")->x(), 2);
    auto *list = u.get<QTreeWidget>("ListView1");
    QCOMPARE(list->size(), QSize(389, 223));
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("序号"));
    QCOMPARE(list->headerItem()->text(3), QStringLiteral("更新时间"));
    QCOMPARE(list->columnWidth(1), 100);
    QCOMPARE(list->columnWidth(3), 389 - 50 - 100 - 80 - 4);
    QVERIFY(!u.get<QPushButton>("CnButton1")->isEnabled()); // until the list is in
    QVERIFY(waitList(f));
    QVERIFY(u.get<QPushButton>("CnButton1")->isEnabled());
}

void TestUpdater::runReplacesFiles()
{
    Release release;
    const QByteArray program = fixtures::contentsOrMissing(QStringLiteral("/bin/true")); // the main program must be a real one
    const QByteArray plugin = "plugin bytes";
    const QByteArray kept = "should not be fetched";
    release.add(element("pixvane", "pixvane", program, true), program);
    release.add(element("plugins/img fmt.so", "plugins\\imageformats\\img fmt.so", plugin), plugin);
    release.add(element("isbd.txt", "isbd.txt", kept, false, 1), kept);
    QTemporaryDir dir;
    const QString appdir = dir.path() + '/';
    fixtures::writeBytes(appdir + "pixvane", "old program");
    fixtures::writeBytes(appdir + "isbd.txt", "local marker");
    Updater u(appdir, release.server.base());
    QVERIFY(waitList(u.form.get()));
    QCOMPARE(u.form->downloadList().size(), 2);
    QCOMPARE(u.form->listTotal(), qint64(program.size() + plugin.size()));
    QCOMPARE(u.get<QLabel>("st_allsize")->text(), QStringLiteral("文件共：") + formatsize(program.size() + plugin.size()));
    QCOMPARE(u.get<QTreeWidget>("ListView1")->topLevelItemCount(), 2);

    QCOMPARE(runOnce(u.form.get()), QStringList());
    QCOMPARE(fixtures::contentsOrMissing(appdir + "pixvane"), program);
    QCOMPARE(fixtures::contentsOrMissing(appdir + "plugins/imageformats/img fmt.so"), plugin);
    QCOMPARE(fixtures::contentsOrMissing(appdir + "isbd.txt"), QByteArray("local marker"));
    QCOMPARE(u.toast(), QStringLiteral("软件升级成功,正在打开主程序"));
    QCOMPARE(u.started, QStringList{appdir + "pixvane" + exeSuffix()});
    QCOMPARE(u.get<QPushButton>("CnButton1")->text(), QStringLiteral("开始升级"));
    QVERIFY(u.get<QPushButton>("CnButton1")->isEnabled());
    QCOMPARE(u.get<QLabel>("Label1")->text(), QStringLiteral("100.00%"));
    QCOMPARE(u.get<QLabel>("Label3")->text(), QStringLiteral("100.00%"));
    QCOMPARE(u.get<QLabel>("Label2")->text(), QStringLiteral("100.00%"));
    QCOMPARE(u.get<QProgressBar>("ProgressBar2")->value(), program.size() + plugin.size());
    QCOMPARE(QDir(appdir).entryList(QDir::Files | QDir::Hidden), (QStringList{"isbd.txt", "pixvane"}));

    // A second click runs the same list again.
    fixtures::writeBytes(appdir + "pixvane", "changed again");
    QCOMPARE(runOnce(u.form.get()), QStringList());
    QCOMPARE(fixtures::contentsOrMissing(appdir + "pixvane"), program);
    QCOMPARE(u.started.size(), 2);

    // "打开软件" starts the main program by its full path.
    QTest::mouseClick(u.get<QLabel>("StaticText1"), Qt::LeftButton);
    QCOMPARE(u.started.size(), 3);
    QVERIFY(QFileInfo(u.started.last()).isAbsolute());
}

void TestUpdater::failedDownloadsAreReported_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("wrong hash") << "hash";
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("missing on server") << "404";
    QTest::newRow("outside the program folder") << "escape";
}

void TestUpdater::failedDownloadsAreReported()
{
    QFETCH(QString, failure);
    Release release;
    const QByteArray good = "good file";
    const QByteArray body = "replacement body";
    release.add(element("a.txt", "a.txt", good), good);
    QJsonObject bad = element("b.bin", failure == "escape" ? "..\\b.bin" : "b.bin", body, true);
    if (failure == "hash")
        bad.insert("sha256", QString(64, '0'));
    release.add(bad, body);
    if (failure == "truncated")
        release.files["b.bin"].announcedLength = body.size() + 50;
    if (failure == "404")
        release.files.remove("b.bin");

    QTemporaryDir dir;
    const QString appdir = dir.path() + "/app/";
    fixtures::writeBytes(appdir + "b.bin", "old b");
    Updater u(appdir, release.server.base());
    QVERIFY(waitList(u.form.get()));
    QCOMPARE(u.form->downloadList().size(), 2);
    const QStringList failed = runOnce(u.form.get());
    QCOMPARE(failed, QStringList{bad.value("tofilename").toString()});
    QCOMPARE(fixtures::contentsOrMissing(appdir + "a.txt"), good);
    QCOMPARE(fixtures::contentsOrMissing(appdir + "b.bin"), QByteArray("old b"));
    QVERIFY(!QFile::exists(dir.filePath("b.bin")));
    QCOMPARE(u.toast(), QStringLiteral("升级未完成,1个文件失败:b.bin"));
    QVERIFY(u.started.isEmpty());
    QCOMPARE(QDir(appdir).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.txt", "b.bin"}));

    // The bars show what was replaced: the refused download's bar is back at
    // 0, the overall one counts a.txt only.
    if (failure != "escape") {
        QCOMPARE(u.get<QProgressBar>("ProgressBar1")->value(), 0);
        QCOMPARE(u.get<QLabel>("Label1")->text(), QStringLiteral("0.00%"));
        QCOMPARE(u.get<QLabel>("Label3")->text(), QStringLiteral("0.00%"));
    }
    QCOMPARE(u.get<QProgressBar>("ProgressBar2")->value(), good.size());
    QCOMPARE(u.get<QLabel>("Label2")->text(), percent(good.size(), u.form->listTotal()));
    QCOMPARE(u.get<QLabel>("Label4")->text(), percent(good.size(), u.form->listTotal()));
}

void TestUpdater::listQueryFails_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::newRow("service answers 502") << true;
    QTest::newRow("no network") << false;
}

// The main program ended itself for this update: when the list cannot be
// had it is started again, by its full path, and the link to it reads as one.
void TestUpdater::listQueryFails()
{
    QFETCH(bool, serverUp);
    Release release;
    release.answerFails = true;
    QTemporaryDir dir;
    // A port nothing listens on: the connection is refused at once.
    QString base = release.server.base();
    if (!serverUp) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        base = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
    }
    Updater u(dir.path() + '/', base);
    QSignalSpy ready(u.form.get(), &TForm1::listReady);
    QVERIFY(ready.wait(20000));
    QCOMPARE(ready.first().first().toBool(), false);
    QCOMPARE(u.started, QStringList{dir.path() + "/pixvane" + exeSuffix()});
    QVERIFY(QFileInfo(u.started.first()).isAbsolute());
    auto *link = u.get<QLabel>("StaticText1");
    QVERIFY(link->font().underline());
    auto *box = u.form->findChild<QMessageBox *>();
    QVERIFY(box);
    const QStringList lines = box->text().split(u'\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("可能是网络错误,请检查网络"));
    QVERIFY2(lines[1].startsWith(QStringLiteral("未能读取升级文件列表:")), qPrintable(lines[1]));
    if (serverUp)
        QVERIFY2(lines[1].contains("502"), qPrintable(lines[1]));
    QCOMPARE(lines[2], QStringLiteral("主程序已重新打开。"));
    box->button(QMessageBox::Ok)->click();
    if (!serverUp)
        return;

    // The button asks again instead of claiming an update; the program
    // started again is not started twice.
    release.answerFails = false;
    u.get<QPushButton>("CnButton1")->click();
    QVERIFY(ready.wait(20000));
    QCOMPARE(ready.last().first().toBool(), true);
    QCOMPARE(u.started.size(), 1);
    QCOMPARE(release.server.requests().size(), 2);
}

// The main program that cannot be started again is named, with the link.
void TestUpdater::listFailsAndMainProgramWillNotStart()
{
    Release release;
    release.answerFails = true;
    QTemporaryDir dir;
    UpdaterOptions o;
    o.appdir = dir.path() + '/';
    o.settings.serviceBase = release.server.base();
    o.settings.allowHttp = true;
    o.mainProgram = o.appdir + "pixvane" + exeSuffix();
    o.endMainProgram = false;
    int tries = 0;
    o.startProgram = [&tries](const QString &) { ++tries; return false; };
    TForm1 form(o);
    QVERIFY(waitList(&form));
    QCOMPARE(tries, 1);
    auto *box = form.findChild<QMessageBox *>();
    QVERIFY(box);
    QVERIFY2(box->text().endsWith(QStringLiteral("无法启动主程序，请点击“打开软件”。")), qPrintable(box->text()));
}

void TestUpdater::unusableAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("whole"); // reason is the whole second line, else a part of it

    // A usable answer, from which several rows are derived, so that each differs from a good one
    // in a single point.
    const QByteArray listed = R"({"status":1,"updatelist":[{"filename":"a.txt","tofilename":"a.txt","size":"5"}]})";
    // Dropping the last 10 characters leaves the object and the array unclosed.
    QTest::newRow("cut off") << listed.left(listed.size() - 10) << 200 << "应答不是有效的JSON(" << false;
    // The page contains the quoted word "status", so a mere text search would take it for an
    // answer. Parsing it as JSON does not.
    QTest::newRow("html with status") << QByteArray(R"(<html><body><p>"status": maintenance</p></body></html>)")
                                      << 200 << "应答不是有效的JSON(" << false;
    QTest::newRow("status 0") << QByteArray(R"({"status":0})") << 200 << "应答状态为0,不是1" << true;
    // A status other than 1 makes the answer unusable even though a complete list comes with it.
    QTest::newRow("status 0 with a list") << QByteArray(listed).replace(R"("status":1)", R"("status":0)") << 200
                                          << "应答状态为0,不是1" << true;
    QTest::newRow("no updatelist") << QByteArray(R"({"status":1})") << 200 << "应答中没有updatelist" << true;
    QTest::newRow("updatelist object")
        << QByteArray(R"({"status":1,"updatelist":{"filename":"a.txt","tofilename":"a.txt"}})") << 200
        << "updatelist不是数组,而是对象" << true;
    QTest::newRow("updatelist text") << QByteArray(R"({"status":1,"updatelist":"a.txt"})") << 200
                                     << "updatelist不是数组,而是文本" << true;
    QTest::newRow("updatelist number") << QByteArray(R"({"status":1,"updatelist":3})") << 200
                                       << "updatelist不是数组,而是数字" << true;
    QTest::newRow("updatelist null") << QByteArray(R"({"status":1,"updatelist":null})") << 200
                                     << "updatelist不是数组,而是null" << true;
    QTest::newRow("array") << QByteArray(R"([{"status":1,"updatelist":[]}])") << 200 << "应答不是JSON对象" << true;
    // The body is usable, but the HTTP status decides before the body does.
    QTest::newRow("not found") << listed << 404 << "404" << false;
}

// An answer without a usable list is a failure with its reason: nothing is
// listed, claimed, started or written, and the button only asks again.
void TestUpdater::unusableAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(bool, whole);
    Release release;
    const QByteArray content = "new a";
    release.add(element("a.txt", "a.txt", content), content);
    release.answer = updatefx::text(body, status, status == 404 ? "Not Found" : "OK");
    QTemporaryDir dir;
    const QString appdir = dir.path() + "/app/";
    fixtures::writeBytes(appdir + "a.txt", "old a");
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    Updater u(appdir, release.server.base());
    QSignalSpy ready(u.form.get(), &TForm1::listReady);
    QSignalSpy finished(u.form.get(), &TForm1::runFinished);
    QVERIFY(ready.wait(20000));
    QCOMPARE(ready.first().first().toBool(), false);
    auto *box = u.form->findChild<QMessageBox *>();
    QVERIFY(box);
    const QStringList lines = box->text().split(u'\n');
    QCOMPARE(lines.size(), 3); // the last: the main program is back
    QCOMPARE(lines[0], QStringLiteral("可能是网络错误,请检查网络"));
    const QString head = QStringLiteral("未能读取升级文件列表:");
    QVERIFY2(lines[1].startsWith(head), qPrintable(lines[1]));
    const QString shown = lines[1].mid(head.size());
    if (whole)
        QCOMPARE(shown, reason);
    else
        QVERIFY2(shown.contains(reason), qPrintable(shown));
    QCOMPARE(u.form->listError(), shown);
    QVERIFY(u.form->downloadList().isEmpty());
    QCOMPARE(u.get<QTreeWidget>("ListView1")->topLevelItemCount(), 0);
    box->button(QMessageBox::Ok)->click();

    u.get<QPushButton>("CnButton1")->click();
    QVERIFY(ready.wait(20000));
    QCOMPARE(ready.last().first().toBool(), false);
    QVERIFY(u.toast() != QStringLiteral("软件升级成功,正在打开主程序"));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(u.started.size(), 1); // started again once, after the first failure
    QCOMPARE(snapshot(dir.path()), before);
    QCOMPARE(release.server.requests().size(), 2);
    for (const updatefx::Request &r : release.server.requests())
        QVERIFY2(r.target.startsWith("/index.php"), r.target.constData());
}

void TestUpdater::invalidTargetNames_data()
{
    QTest::addColumn<QJsonValue>("tofilename");
    QTest::addColumn<QString>("filename"); // empty: the element has none
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("named");    // in runFinished
    QTest::addColumn<QString>("summary");  // in the toast
    QTest::newRow("true") << QJsonValue(true) << "odd.bin" << "tofilename不是文本:true" << "odd.bin" << "odd.bin";
    // runFinished names the full server path, while the message shortens it to the part after the
    // last slash.
    QTest::newRow("number") << QJsonValue(7) << "sub/seven.bin" << "tofilename不是文本:7" << "sub/seven.bin"
                            << "seven.bin";
    // With neither a usable tofilename nor a filename, the row number is used. It is 2 because the
    // odd element is added second.
    QTest::newRow("null, no filename") << QJsonValue(QJsonValue::Null) << "" << "tofilename不是文本:null"
                                       << "第2行" << "第2行";
    QTest::newRow("array") << QJsonValue(QJsonArray{"a.txt"}) << "odd.bin" << R"(tofilename不是文本:["a.txt"])"
                           << "odd.bin" << "odd.bin";
}

// A tofilename that is not a text is not turned into a name ("true", "7"):
// the row is invalid, shown with its reason, and named in the summary.
void TestUpdater::invalidTargetNames()
{
    QFETCH(QJsonValue, tofilename);
    QFETCH(QString, filename);
    QFETCH(QString, reason);
    QFETCH(QString, named);
    QFETCH(QString, summary);
    Release release;
    const QByteArray good = "good a";
    release.add(element("a.txt", "a.txt", good), good);
    QJsonObject bad = element(filename, "", "odd content", false, 1);
    bad.insert("tofilename", tofilename);
    if (filename.isEmpty())
        bad.remove("filename");
    release.add(bad, "odd content");

    QTemporaryDir dir;
    const QString appdir = dir.path() + "/app/";
    fixtures::writeBytes(appdir + "a.txt", "old a");
    Updater u(appdir, release.server.base());
    QVERIFY(waitList(u.form.get()));
    QCOMPARE(u.form->downloadList().size(), 2);
    const Tlistdata &row = u.form->downloadList().at(1);
    QVERIFY(row.invalid);
    QCOMPARE(row.refusal, reason);
    QVERIFY(row.target.isEmpty());
    QCOMPARE(u.form->listTotal(), qint64(good.size()));
    QCOMPARE(u.get<QTreeWidget>("ListView1")->topLevelItem(1)->toolTip(3), reason);

    QCOMPARE(runOnce(u.form.get()), QStringList{named});
    QCOMPARE(u.toast(), QStringLiteral("升级未完成,1个文件失败:") + summary);
    QVERIFY(u.started.isEmpty());
    QCOMPARE(snapshot(dir.path()), (QMap<QString, QByteArray>{{"app/a.txt", good}}));
    for (const updatefx::Request &r : release.server.requests())
        QVERIFY2(r.target.startsWith("/index.php") || r.target.endsWith("/a.txt"), r.target.constData());
}

// Cancel during a download: the download is aborted, the target and every
// later file keep their content, nothing is started.
void TestUpdater::cancelLeavesFilesAlone()
{
    Release release;
    const QByteArray big(64 * 1024, 'N');
    release.add(element("big.bin", "big.bin", big), big);
    release.files["big.bin"].trickleMs = 20; // a byte at a time: still running when cancelled
    const QByteArray next = "new next";
    release.add(element("next.txt", "next.txt", next), next);
    QTemporaryDir dir;
    const QString appdir = dir.path() + "/app/";
    fixtures::writeBytes(appdir + "big.bin", "old big");
    fixtures::writeBytes(appdir + "next.txt", "old next");
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    Updater u(appdir, release.server.base());
    QVERIFY(waitList(u.form.get()));
    auto *cancel = u.get<QPushButton>("btn_cancel");
    auto *start = u.get<QPushButton>("CnButton1");
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("取消升级"));
    QVERIFY(cancel->isHidden());
    QVERIFY(!cancel->isEnabled());

    QSignalSpy finished(u.form.get(), &TForm1::runFinished);
    start->click();
    QVERIFY(u.form->isRunning());
    QVERIFY(!cancel->isHidden());
    QVERIFY(cancel->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(u.get<QProgressBar>("ProgressBar1")->value() > 0, 20000);
    cancel->click();
    if (finished.isEmpty())
        QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toStringList(), (QStringList{"big.bin", "next.txt"}));
    QVERIFY(u.form->wasCancelled());
    QVERIFY(!u.form->isRunning());
    QCOMPARE(u.toast(), QStringLiteral("升级已取消"));
    QVERIFY(u.started.isEmpty());
    QVERIFY(cancel->isHidden());
    QVERIFY(!cancel->isEnabled());
    QVERIFY(start->isEnabled());
    QCOMPARE(start->text(), QStringLiteral("开始升级"));
    QCOMPARE(u.get<QProgressBar>("ProgressBar1")->value(), 0);
    QCOMPARE(u.get<QLabel>("Label1")->text(), QStringLiteral("0.00%"));
    QCOMPARE(u.get<QProgressBar>("ProgressBar2")->value(), 0);
    QTRY_COMPARE(snapshot(dir.path()), before); // the partial download is gone
    for (const updatefx::Request &r : release.server.requests())
        QVERIFY2(!r.target.endsWith("/next.txt"), r.target.constData());

    // A later run is a whole run again.
    release.files["big.bin"].trickleMs = 0;
    QCOMPARE(runOnce(u.form.get()), QStringList());
    QVERIFY(!u.form->wasCancelled());
    QCOMPARE(fixtures::contentsOrMissing(appdir + "big.bin"), big);
    QCOMPARE(fixtures::contentsOrMissing(appdir + "next.txt"), next);
    QCOMPARE(u.started.size(), 1);
}

// An empty updatelist with status 1 is a valid answer, unlike a missing one. The run has nothing
// to fetch, counts as a success and still starts the main program.
void TestUpdater::emptyList()
{
    Release release;
    QTemporaryDir dir;
    Updater u(dir.path() + '/', release.server.base());
    QVERIFY(waitList(u.form.get()));
    QCOMPARE(u.get<QLabel>("st_allsize")->text(), QStringLiteral("文件共：") + formatsize(0));
    QCOMPARE(runOnce(u.form.get()), QStringList());
    QCOMPARE(u.toast(), QStringLiteral("软件升级成功,正在打开主程序"));
    QCOMPARE(u.started.size(), 1);
}

// Creates the application object that the widgets need and runs the slots. The moc output is
// included below because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
