// The update service exchange and the main program's update check, against a
// service on 127.0.0.1.

#include "update_server.h"

#include "shellparts/downloadwindow.h"
#include "shellparts/mainupdater.h"
#include "shellparts/remoteassist.h"
#include "update/servicesettings.h"
#include "update/updateprotocol.h"
#include "util/inifile.h"
#include "util/process.h"
#include "widgets/decor.h"
#include "widgets/toast.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using namespace pixvane;

namespace {

// A program folder whose config.ini points the service and the file server
// at base.
AppPaths makeProgramFolder(const QTemporaryDir &dir, const QString &base)
{
    const AppPaths paths = AppPaths::forFolder(dir.path());
    QDir().mkpath(paths.configdir);
    QDir().mkpath(paths.logdir);
    IniFile ini(paths.configini);
    ini.writeString(QStringLiteral("Service"), QStringLiteral("service_base"), base);
    ini.writeString(QStringLiteral("Service"), QStringLiteral("file_base"), base);
    // The test server's address is plain http, which the settings refuse by default, so it has to
    // be allowed here.
    ini.writeInteger(QStringLiteral("Service"), QStringLiteral("allow_http"), 1);
    ini.save();
    return paths;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Looks for a visible box because one that has been answered can still exist as a hidden child of
// the host. Returns null when none is showing, so tests poll it both ways: for a box to appear,
// and for it to go away.
QMessageBox *openBox(QWidget *host)
{
    const QList<QMessageBox *> boxes = host->findChildren<QMessageBox *>();
    for (QMessageBox *box : boxes) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// The main window's parts the update check works on.
struct Window {
    // The host comes first because the initialisers of the label and the menu bar take its
    // address. Both are its children, so it deletes them. Tests declare the Window before the
    // MainUpdater that points into it, so it outlives the updater.
    QWidget host;
    QLabel *gonggao = new QLabel(QStringLiteral("initial line"), &host);
    QMenuBar *menu = new QMenuBar(&host);
    Window()
    {
        host.resize(800, 500);
        gonggao->setObjectName(QStringLiteral("static_gonggao"));
        menu->setObjectName(QStringLiteral("MainMenu1"));
        // Gives the bar one ordinary entry, so a test that finds the advert as the last action
        // shows that it was appended behind existing menus.
        menu->addMenu(QStringLiteral("在线升级"))->setObjectName(QStringLiteral("N4"));
    }
};

} // namespace

class TestUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void acceptance_data();
    void acceptance();
    void fieldsOfWrongType();
    void updatelistElements();
    void updaterAnswers_data();
    void updaterAnswers();
    void queryAddresses();
    void guid_data();
    void guid();
    void settingsDefaultsAndFile();

    void startup_data();
    void startup();
    void startupQueryCarriesValues();
    void updaterRefresh_data();
    void updaterRefresh();
    void N12Click_data();
    void N12Click();
    void installedProgramLeavesUpdatesToThePackage();
    void N14Click_data();
    void N14Click();
    void advertItem_data();
    void advertItem();

    void downloadWindow_data();
    void downloadWindow();
    void downloadWindowDrawsTheAddressPerRequest();
    void remoteAssistance_data();
    void remoteAssistance();
    void remoteToolThatDoesNotStartIsRemoved();
};

// Three callers judge the same body differently. Start-up needs a status of 1 in the top-level
// object, written without a blank before the colon. The comparison and the updater look for the
// status marker in the raw text, so even HTML holding it passes. What they do with the body
// afterwards is tested separately.
void TestUpdate::acceptance_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("startup");
    QTest::addColumn<bool>("comparison");
    QTest::addColumn<bool>("updater");
    QTest::newRow("status 1") << R"({"status":1,"version":"240520"})" << true << true << true;
    QTest::newRow("status 0") << R"({"status":0})" << false << true << true;
    QTest::newRow("blank before colon") << R"({"status" :1})" << false << true << true;
    QTest::newRow("no status") << R"({"version":"240520"})" << false << false << false;
    QTest::newRow("not json") << R"(<html>"status":1</html>)" << false << true << true;
    // The one row that separates the comparison from the updater: a marker at position 0 does not
    // count for the comparison but does for the updater.
    QTest::newRow("marker at first character") << R"("status":1)" << false << false << true;
    // The note holds an escaped status of 0 ahead of the real field. Start-up still accepts the
    // answer, so it goes by the parsed value and not by the first match in the text.
    QTest::newRow("escaped marker in a string") << R"({"note":"\"status\":0","status":1})" << true << true << true;
    QTest::newRow("marker in a nested object") << R"({"inner":{"status":1}})" << false << true << true;
    QTest::newRow("status as text") << R"({"status":"1"})" << true << true << true;
    QTest::newRow("status 2") << R"({"status":2})" << false << true << true;
    QTest::newRow("json array") << R"([{"status":1}])" << false << true << true;
    QTest::newRow("empty") << QString() << false << false << false;
}

void TestUpdate::acceptance()
{
    QFETCH(QString, body);
    QFETCH(bool, startup);
    QFETCH(bool, comparison);
    QFETCH(bool, updater);
    QCOMPARE(acceptedAtStartup(body), startup);
    QCOMPARE(acceptedByComparison(body), comparison);
    QCOMPARE(acceptedByUpdater(body), updater);
}

// Pins the lenient conversion of fields, so that a service sending the wrong type cannot break the
// parse. Numbers and booleans become text where text is expected (240521 gives "240521", false
// gives "false"), while null, arrays and objects give an empty string. For integer fields, numeric
// text and true are converted, and text that is no number gives 0.
void TestUpdate::fieldsOfWrongType()
{
    const UpdateAnswer a = parseAnswer(QStringLiteral(
        R"({"status":1.0,"version":240521,"subversion":null,"isupdate":"1","upstr":["x"],
            "gonggao":{"a":1},"isads":true,"adsstr":false,"adscolor":16711680,"adssize":"big",
            "isadsbold":1.9,"adsurl":"https://ads.example/","updateversion":"1.0.0.2","isupupdate":1e30,
            "downupdateurl":7,"copyright":"TalmoreVarnelo","updatelist":{"filename":"a"}})"));
    QVERIFY(a.isObject);
    QCOMPARE(a.status, 1);
    QCOMPARE(a.version, QStringLiteral("240521"));
    QCOMPARE(a.subversion, QString());
    QCOMPARE(a.isupdate, 1);
    QCOMPARE(a.upstr, QString());
    QCOMPARE(a.gonggao, QString());
    QCOMPARE(a.isads, 1);
    QCOMPARE(a.adsstr, QStringLiteral("false"));
    QCOMPARE(a.adscolor, QStringLiteral("16711680"));
    QCOMPARE(a.adssize, 0);
    // The fraction is cut off, not rounded: 1.9 gives 1.
    QCOMPARE(a.isadsbold, 1);
    // 1e30 does not fit an int, and converting it directly would be undefined behaviour in C++, so
    // the value is held at the largest int.
    QCOMPARE(a.isupupdate, std::numeric_limits<int>::max());
    QCOMPARE(a.downupdateurl, QStringLiteral("7"));
    QCOMPARE(a.copyright, QStringLiteral("TalmoreVarnelo"));
    // An object where the array should be gives no files at all, even though it looks like a
    // single entry.
    QVERIFY(a.updatelist.isEmpty());

    // The marker is in this text, yet nothing is read from it: without a JSON object the fields
    // keep their defaults, here a status of 0.
    const UpdateAnswer notJson = parseAnswer(QStringLiteral("<html>\"status\":1</html>"));
    QVERIFY(!notJson.isObject);
    QCOMPARE(notJson.status, 0);
}

void TestUpdate::updatelistElements()
{
    const UpdateAnswer a = parseAnswer(QStringLiteral(
        R"({"status":1,"updatelist":[
            {"filename":"pixvane","tofilename":"pixvane","size":"1234","uptime":"2024-05-20","version":"24.5.20.1",
             "ischeck_local":0,"ischeck_version":"1","sha256":"ABC"},
            "not an object", 5,
            {"filename":"a/b.png","tofilename":"a\\b.png","size":2048,"ischeck_local":1}]})"));
    // Four elements go in and two come out. The string and the number are skipped without failing
    // the list, and the objects keep their order, so the entry after them is at index 1.
    QCOMPARE(a.updatelist.size(), 2);
    const UpdateFile &f = a.updatelist[0];
    QCOMPARE(f.filename, QStringLiteral("pixvane"));
    QCOMPARE(f.size, QStringLiteral("1234"));
    QCOMPARE(f.uptime, QStringLiteral("2024-05-20"));
    QCOMPARE(f.version, QStringLiteral("24.5.20.1"));
    QCOMPARE(f.ischeckLocal, 0);
    QCOMPARE(f.ischeckVersion, 1);
    QCOMPARE(f.sha256, QStringLiteral("ABC"));
    // JSON turns the doubled backslash into a single one, and the parser leaves it there; it does
    // not rewrite it as a slash.
    QCOMPARE(a.updatelist[1].tofilename, QStringLiteral("a\\b.png"));
    QCOMPARE(a.updatelist[1].size, QStringLiteral("2048"));
    QCOMPARE(a.updatelist[1].ischeckLocal, 1);
}

void TestUpdate::updaterAnswers_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("reason"); // empty: the list is usable
    QTest::addColumn<bool>("prefix");    // reason is only the start of the message
    QTest::newRow("list") << R"({"status":1,"updatelist":[{"filename":"a"}]})" << "" << false;
    QTest::newRow("empty list") << R"({"status":1,"updatelist":[]})" << "" << false;
    QTest::newRow("status as text") << R"({"status":"1","updatelist":[]})" << "" << false;
    QTest::newRow("status 0 with a list") << R"({"status":0,"updatelist":[{"filename":"a"}]})"
                                          << "应答状态为0,不是1" << false;
    // A missing status reads as 0, so this row gets the same message as an explicit 0.
    QTest::newRow("no status") << R"({"updatelist":[]})" << "应答状态为0,不是1" << false;
    QTest::newRow("status 2") << R"({"status":2,"updatelist":[]})" << "应答状态为2,不是1" << false;
    // A missing list and a list of the wrong type are reported differently, and the rows below
    // name the type that was found. A JSON null counts as present but of the wrong type.
    QTest::newRow("no list") << R"({"status":1})" << "应答中没有updatelist" << false;
    QTest::newRow("list object") << R"({"status":1,"updatelist":{"filename":"a"}})"
                                 << "updatelist不是数组,而是对象" << false;
    QTest::newRow("list text") << R"({"status":1,"updatelist":"a"})" << "updatelist不是数组,而是文本" << false;
    QTest::newRow("list number") << R"({"status":1,"updatelist":0})" << "updatelist不是数组,而是数字" << false;
    QTest::newRow("list true") << R"({"status":1,"updatelist":true})" << "updatelist不是数组,而是布尔值" << false;
    QTest::newRow("list null") << R"({"status":1,"updatelist":null})" << "updatelist不是数组,而是null" << false;
    // Only the text up to the bracket is fixed, so these rows compare just the start of the
    // message.
    QTest::newRow("cut off") << R"({"status":1,"updatelist":[{"filename":"a"},)" << "应答不是有效的JSON(" << true;
    QTest::newRow("html") << R"(<html>"status":1</html>)" << "应答不是有效的JSON(" << true;
    QTest::newRow("array") << R"([{"status":1,"updatelist":[]}])" << "应答不是JSON对象" << false;
    QTest::newRow("empty") << "" << "应答为空" << false;
}

// The updater takes a list only from an object with status 1 and an
// updatelist array; everything else says why not.
void TestUpdate::updaterAnswers()
{
    QFETCH(QString, body);
    QFETCH(QString, reason);
    QFETCH(bool, prefix);
    const UpdateAnswer a = parseAnswer(body);
    const Result r = usableByUpdater(a);
    QCOMPARE(r.ok, reason.isEmpty());
    if (prefix)
        QVERIFY2(r.message.startsWith(reason), qPrintable(r.message));
    else
        QCOMPARE(r.message, reason);
    // A problem with the list and entries in the list must not occur together, or a caller reading
    // only the entries would act on a refused answer.
    if (!a.listProblem.isEmpty())
        QVERIFY(a.updatelist.isEmpty());
    // Counts the entries by their opening braces, less one for the outer object: the row "list"
    // has two braces and so one entry, the empty list has one brace and so none. This works
    // because the accepted rows hold flat entries with no braces in their text.
    if (r.ok)
        QCOMPARE(a.updatelist.size(), body.count(u'{') - 1);
}

void TestUpdate::queryAddresses()
{
    const QString base = QStringLiteral("https://svc.example/");
    QCOMPARE(plainQueryUrl(base), QStringLiteral("https://svc.example/index.php?s=Update&a=index_json"));
    // The value holds characters that would change the query if sent raw: the & would end isbd,
    // and v=9 would then read as a second version field. Encoded, the blank becomes %20, & becomes
    // %26, = becomes %3D, # becomes %23, and 中 becomes its three UTF-8 bytes.
    const QString url = startupQueryUrl(base, QStringLiteral("0A1B-2C"), QStringLiteral("1716163200000"),
                                        QStringLiteral("a b&v=9#x/中"));
    QCOMPARE(url, QStringLiteral("https://svc.example/index.php?s=Update&a=index_json&cpuid=0A1B-2C"
                                 "&timestamp=1716163200000&isbd=a%20b%26v%3D9%23x%2F%E4%B8%AD&v=240520&subv=01"));
    // Reading the address back shows that the value survives whole and that v is still the
    // program's own version, not the 9 inside isbd.
    const QUrlQuery query{QUrl(url)};
    QCOMPARE(query.queryItemValue("isbd", QUrl::FullyDecoded), QStringLiteral("a b&v=9#x/中"));
    QCOMPARE(query.queryItemValue("v"), QStringLiteral("240520"));

    // Slashes stay as folder separators, while the blank and the # are encoded. A raw # would
    // start the fragment and cut the file name off at "a".
    QCOMPARE(updateFileUrl(QStringLiteral("https://files.example/"), QStringLiteral("sub dir/a#1.dll")),
             QStringLiteral("https://files.example/static/pixvane/sub%20dir/a%231.dll"));
}

void TestUpdate::guid_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("guid");
    // Both sources end in the same form: hex digits in upper case, grouped 8-4-4-4-12. The Windows
    // form loses its braces, and the plain 32 digits gain hyphens.
    QTest::newRow("linux machine-id") << QByteArray("0123456789abcdef0123456789abcdef")
                                      << "01234567-89AB-CDEF-0123-456789ABCDEF";
    QTest::newRow("windows MachineGuid") << QByteArray("{0123abcd-89ab-cdef-0123-456789abcdef}")
                                         << "0123ABCD-89AB-CDEF-0123-456789ABCDEF";
    QTest::newRow("none") << QByteArray() << QString();
}

void TestUpdate::guid()
{
    QFETCH(QByteArray, id);
    QFETCH(QString, guid);
    QCOMPARE(guidFromMachineId(id), guid);

    const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    // An id that is not 32 hex digits is still turned into the same form, and the same input must
    // give the same result each time, since the value identifies the computer to the service.
    const QString other = guidFromMachineId("serial-XYZ-42");
    QVERIFY(form.match(other).hasMatch());
    QCOMPARE(guidFromMachineId("serial-XYZ-42"), other);
    const QString mine = computerGuid();
    // A machine without a readable id gives an empty string, so both outcomes are allowed.
    QVERIFY(mine.isEmpty() || form.match(mine).hasMatch());
}

void TestUpdate::settingsDefaultsAndFile()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("config.ini");
    // No config.ini exists yet, so this load shows the built-in defaults: https addresses, and
    // plain http not allowed.
    ServiceSettings s = ServiceSettings::load(ini);
    QVERIFY(s.serviceBase.startsWith("https://"));
    QVERIFY(s.fileBase.startsWith("https://"));
    QVERIFY(s.remoMirror.startsWith("https://"));
    QVERIFY(!s.allowHttp);
    QVERIFY(s.remoUrl(7).endsWith("/Public/remo.exe"));
    QVERIFY(s.remoUrl(7).contains('7'));

    IniFile file(ini);
    file.writeString("Service", "service_base", "http://127.0.0.1:8080/svc");
    file.writeString("Service", "remo_mirror", "http://m#.example/");
    file.writeString("Service", "ca_file", "ca.pem");
    file.writeInteger("Service", "allow_http", 1);
    QVERIFY(file.save());
    s = ServiceSettings::load(ini);
    // The missing slash at the end is added, because paths are appended straight to the base.
    // Without it "svc" and "index.php" would run together.
    QCOMPARE(s.serviceBase, QStringLiteral("http://127.0.0.1:8080/svc/"));
    // The # in the mirror address is the place for the mirror number, so m# with 3 becomes m3.
    QCOMPARE(s.remoUrl(3), QStringLiteral("http://m3.example/Public/remo.exe"));
    // A relative certificate path is taken from the folder of the ini file, not from the working
    // directory of the process.
    QCOMPARE(s.caFile, QDir(dir.path()).filePath("ca.pem"));
    QVERIFY(s.allowHttp);
    QVERIFY(s.httpOptions().policy.permits(QUrl("http://127.0.0.1/")).ok);
}

// What start-up does with one answer.
void TestUpdate::startup_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("updaterExists");
    QTest::addColumn<bool>("offer");        // the update message box shows
    QTest::addColumn<bool>("handOver");     // the updater is started and the program asked to end
    QTest::addColumn<QString>("line");      // the announcement line afterwards
    QTest::addColumn<bool>("ads");
    QTest::addColumn<bool>("refresh");      // updaters ended and Timer_update armed

    // Every other field here asks for something, and none of it may happen: with a status other
    // than 1 the answer is dropped as a whole.
    QTest::newRow("status 0") << QByteArray(R"({"status":0,"gonggao":"x","isads":1,"isupupdate":1,"updateversion":"1.0.0.0"})")
                              << true << false << false << "initial line" << false << false;
    QTest::newRow("blank before colon") << QByteArray(R"({"status" :1,"gonggao":"x","isads":1})")
                                        << true << false << false << "initial line" << false << false;
    QTest::newRow("not json") << QByteArray(R"(oops "status":1)") << true << false << false << "initial line" << false << false;
    // The version equals the program's own 240520, so no update is offered although isupdate is 1
    // and the sub-version differs. Start-up compares the main version only. The tags in the
    // announcement must reach the label unchanged.
    QTest::newRow("announcement and advert") << QByteArray(R"({"status":1,"version":"240520","isupdate":1,"subversion":"07","gonggao":"<b>公告</b>","isads":1,"adsstr":"广告"})")
                                             << true << false << false << "<b>公告</b>" << true << false;
    QTest::newRow("empty announcement") << QByteArray(R"({"status":1,"gonggao":""})") << true << false << false << "" << false << false;
    QTest::newRow("advert with empty caption") << QByteArray(R"({"status":1,"isads":1,"adsstr":""})") << true << false << false << "" << true << false;
    // 240519 is lower than the program's 240520 and is still offered: any difference counts, not
    // just a higher number.
    QTest::newRow("older version offered") << QByteArray(R"({"status":1,"version":"240519","isupdate":1,"upstr":"修复","gonggao":"g"})")
                                           << true << true << true << "g" << false << false;
    // Accepting the offer with no updater on disk ends the handling early. The program is not
    // asked to quit, and the announcement "g" is not shown either, so the line keeps its first
    // text.
    QTest::newRow("offer without updater") << QByteArray(R"({"status":1,"version":"240601","isupdate":1,"gonggao":"g"})")
                                           << false << true << false << "initial line" << false << false;
    QTest::newRow("refresh, updater missing") << QByteArray(R"({"status":1,"isupupdate":1,"updateversion":"1.2.3.4"})")
                                              << false << false << false << "" << false << true;
    // Differs from the row above only in the empty version. With nothing to compare against, even
    // a missing updater is not fetched.
    QTest::newRow("refresh, empty version, missing") << QByteArray(R"({"status":1,"isupupdate":1,"updateversion":""})")
                                                     << false << false << false << "" << false << false;
    QTest::newRow("refresh, version differs") << QByteArray(R"({"status":1,"isupupdate":1,"updateversion":"1.2.3.4"})")
                                              << true << false << false << "" << false << true;
    QTest::newRow("refresh not asked") << QByteArray(R"({"status":1,"isupupdate":0,"updateversion":"1.2.3.4"})")
                                       << true << false << false << "" << false << false;
}

void TestUpdate::startup()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, updaterExists);
    QFETCH(bool, offer);
    QFETCH(bool, handOver);
    QFETCH(QString, line);
    QFETCH(bool, ads);
    QFETCH(bool, refresh);

    updatefx::Server server([&](const updatefx::Request &) { return updatefx::text(body); });
    QTemporaryDir dir;
    const AppPaths paths = makeProgramFolder(dir, server.base());
    Window w;
    MainUpdater mu(&w.host, w.gonggao, w.menu, paths);
    if (updaterExists)
        writeFile(mu.updaterPath(), "not a program");
    QStringList started, ended;
    // Reports success without launching anything, so the hand-over goes on to ask the program to
    // quit. The ender below likewise only records the name it is given.
    mu.setProgramStarter([&](const QString &p) { started << p; return true; });
    mu.setProcessEnder([&](const QString &n) { ended << n; return 0; });
    // One hour is far longer than the test runs, so isActive() shows whether the refresh was armed
    // without a download starting.
    mu.Timer_update()->setInterval(3600 * 1000); // armed, never fires here
    QSignalSpy done(&mu, &MainUpdater::startupDone);
    QSignalSpy quit(&mu, &MainUpdater::quitRequested);

    mu.start(QStringLiteral("isbd"));
    // The event loop has not run since start(), so the reply cannot have been handled yet; start()
    // must return without blocking on it.
    QCOMPARE(w.gonggao->text(), QStringLiteral("initial line")); // nothing waits for the answer

    if (offer) {
        QTRY_VERIFY(openBox(&w.host));
        QMessageBox *box = openBox(&w.host);
        QCOMPARE(box->windowTitle(), QStringLiteral("在线升级提示"));
        QVERIFY(box->text().startsWith(QStringLiteral("检测到软件有新的更新\r\n")));
        QVERIFY(started.isEmpty()); // waits for the user
        box->button(QMessageBox::Ok)->click();
    }
    QTRY_COMPARE(done.count(), 1);

    QCOMPARE(w.gonggao->text(), line);
    QCOMPARE(quit.count(), handOver ? 1 : 0);
    QCOMPARE(started, handOver ? QStringList{paths.appdir + "update" + exeSuffix()} : QStringList{});
    // Pressing OK closed the offer, so the visible box found now is the second one, which reports
    // the missing updater.
    if (offer && !updaterExists) {
        QMessageBox *missing = openBox(&w.host);
        QVERIFY(missing);
        QCOMPARE(missing->text(), QStringLiteral("升级程序不存在，请先下载升级程序"));
    }
    QAction *action = w.menu->findChild<QAction *>(QStringLiteral("MenuItem1"));
    QCOMPARE(action != nullptr, ads);
    if (ads)
        QCOMPARE(w.menu->actions().last(), action);
    QCOMPARE(mu.Timer_update()->isActive(), refresh);
    // A running updater is ended before the timer is left to fetch its replacement, and it is
    // named by its full path.
    QCOMPARE(ended, refresh ? QStringList{mu.updaterPath()} : QStringList{});
    // In these rows an unchanged line means the answer was refused. The exception is the offer
    // without an updater, where the answer was accepted but handling stopped before the
    // announcement.
    QCOMPARE(mu.answerAccepted(), line != "initial line" || (offer && !updaterExists));
}

void TestUpdate::startupQueryCarriesValues()
{
    updatefx::Server server([](const updatefx::Request &) {
        return updatefx::text(R"({"status":1,"copyright":"TalmoreVarnelo 版权所有"})");
    });
    QTemporaryDir dir;
    const AppPaths paths = makeProgramFolder(dir, server.base());
    Window w;
    MainUpdater mu(&w.host, w.gonggao, w.menu, paths);
    QSignalSpy done(&mu, &MainUpdater::startupDone);
    // Taken before start() so that the timestamp sent must lie between this moment and the check
    // at the end. That catches a value in seconds or one shifted by the local time zone.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    mu.start(QStringLiteral("bd 01&x"));
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(mu.copyright(), QStringLiteral("TalmoreVarnelo 版权所有"));

    const QUrl url(QString::fromLatin1(server.requests().first().target));
    QCOMPARE(url.path(), QStringLiteral("/index.php"));
    const QUrlQuery q(url);
    QCOMPARE(q.queryItemValue("s"), QStringLiteral("Update"));
    QCOMPARE(q.queryItemValue("a"), QStringLiteral("index_json"));
    QCOMPARE(q.queryItemValue("cpuid"), computerGuid());
    // By default QUrlQuery leaves an encoded & as %26, so the value has to be read fully decoded
    // to compare equal.
    QCOMPARE(q.queryItemValue("isbd", QUrl::FullyDecoded), QStringLiteral("bd 01&x"));
    QCOMPARE(q.queryItemValue("v"), QStringLiteral("240520"));
    QCOMPARE(q.queryItemValue("subv"), QStringLiteral("01"));
    const qint64 stamp = q.queryItemValue("timestamp").toLongLong();
    QVERIFY(stamp >= before && stamp <= QDateTime::currentMSecsSinceEpoch()); // true Unix time
}

// Only the first row may replace the updater. The others each break one thing: the hash, the
// length, the end of the file, or the kind of content.
void TestUpdate::updaterRefresh_data()
{
    QTest::addColumn<bool>("rightHash");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QString>("kind"); // program, script, cut (no length, no hash)
    QTest::newRow("complete") << true << false << "program";
    QTest::newRow("wrong hash") << false << false << "program";
    QTest::newRow("truncated") << true << true << "program";
    // Without a hash or a length, only the content can tell.
    QTest::newRow("cut, no hash, no length") << false << false << "cut";
    // The hash matches and the length is right, yet the download is refused: a correct transfer is
    // not enough, the content must also be a program.
    QTest::newRow("a script is no updater") << true << false << "script";
}

void TestUpdate::updaterRefresh()
{
    QFETCH(bool, rightHash);
    QFETCH(bool, truncated);
    QFETCH(QString, kind);
    // Any real executable of the system will do; it supplies content that passes as a program.
    QFile real(QStringLiteral("/bin/true"));
    QVERIFY(real.open(QIODevice::ReadOnly));
    const QByteArray whole = real.readAll();
    // The cut version keeps the first half, so it starts like a program but lacks its end. With no
    // hash and no length sent for it, the content check is the one thing left to notice.
    const QByteArray program = kind == u"script" ? QByteArray("#!/bin/sh\necho new updater\n")
                             : kind == u"cut"    ? whole.left(whole.size() / 2)
                                                 : whole;
    const QByteArray hash = kind == u"cut" ? QByteArray()
        : QCryptographicHash::hash(rightHash ? program : QByteArray("x"), QCryptographicHash::Sha256).toHex();
    // Declared before the server because the handler captures it by reference, but filled in
    // afterwards because it contains the server's address. That works since the handler reads it
    // only when a request comes in.
    QByteArray answer;
    updatefx::Server server([&](const updatefx::Request &r) {
        if (r.target.startsWith("/index.php"))
            return updatefx::text(answer);
        updatefx::Response resp;
        resp.body = program;
        resp.omitLength = kind == u"cut";
        // Promises 100 bytes more than are sent, so the connection ends before the announced
        // length is reached.
        if (truncated)
            resp.announcedLength = program.size() + 100;
        return resp;
    });
    answer = R"({"status":1,"isupupdate":1,"updateversion":"9.9.9.9","downupdateurl":")" + server.base().toUtf8()
        + R"(dl/update","updatesha256":")" + hash + R"("})";
    QTemporaryDir dir;
    const AppPaths paths = makeProgramFolder(dir, server.base());
    Window w;
    MainUpdater mu(&w.host, w.gonggao, w.menu, paths);
    // Stands in the updater's place so the end of the test can show that a failed refresh leaves
    // the old file untouched.
    writeFile(mu.updaterPath(), "old updater");
    mu.setProcessEnder([](const QString &) { return 0; });
    // An interval of 0 fires at the next turn of the event loop once armed, so the refresh follows
    // start-up at once.
    mu.Timer_update()->setInterval(0);
    QSignalSpy refreshed(&mu, &MainUpdater::updaterRefreshed);
    mu.start({});
    QTRY_COMPARE(refreshed.count(), 1);
    const bool ok = rightHash && !truncated && kind == u"program";
    QCOMPARE(refreshed.first().at(0).toBool(), ok);
    QFile f(mu.updaterPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The result is read back from disk: all of the new program or all of the old file, with no
    // mixture of the two.
    QCOMPARE(f.readAll(), ok ? program : QByteArray("old updater"));
    QCOMPARE(Toast::global()->label()->text(),
             ok ? QStringLiteral("升级程序更新(100.00%)") : QStringLiteral("升级程序更新失败"));
    QVERIFY(!mu.Timer_update()->isActive());
}

void TestUpdate::N12Click_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("handsOver");
    QTest::addColumn<QString>("said");
    const QString offline = QStringLiteral("无法连接升级服务，请检查网络后再试。软件没有关闭。");
    QTest::newRow("newer release") << 200 << QByteArray(R"({"status":1,"version":"240601","subversion":"01"})") << true << QString();
    QTest::newRow("newer sub-version") << 200 << QByteArray(R"({"status":1,"version":"240520","subversion":"02"})") << true << QString();
    QTest::newRow("up to date") << 200 << QByteArray(R"({"status":1,"version":"240520","subversion":"01"})") << false
                                << QStringLiteral("当前软件为最新版本无须升级");
    QTest::newRow("service error") << 502 << QByteArray("down") << false << offline;
    QTest::newRow("not an answer") << 200 << QByteArray("<html>portal</html>") << false << offline;
    QTest::newRow("no network") << 0 << QByteArray() << false << offline;
}

// "一键在线升级" hands over (and the program ends) only when the service
// offers a release other than this one; offline or up to date it stays.
void TestUpdate::N12Click()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, handsOver);
    QFETCH(QString, said);
    updatefx::Server server([&](const updatefx::Request &) { return updatefx::text(body, status, "Whatever"); });
    QString base = server.base();
    if (status == 0) {
        QTcpServer probe; // a port nothing listens on once it closes
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        base = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
    }
    QTemporaryDir dir;
    const AppPaths paths = makeProgramFolder(dir, base);
    Window w;
    MainUpdater mu(&w.host, w.gonggao, w.menu, paths);
    QStringList started;
    mu.setProgramStarter([&](const QString &p) { started << p; return true; });
    QSignalSpy quit(&mu, &MainUpdater::quitRequested);
    QSignalSpy checked(&mu, &MainUpdater::upgradeChecked);

    // Without the updater nothing is asked.
    mu.N12Click();
    QCOMPARE(Toast::global()->label()->text(), QStringLiteral("升级文件不存在,请确认"));
    QCOMPARE(checked.count(), 0);
    QCOMPARE(server.requests().size(), 0);

    writeFile(mu.updaterPath(), "x");
    mu.N12Click();
    QTRY_COMPARE(checked.count(), 1);
    QCOMPARE(checked.first().at(0).toBool(), handsOver);
    QCOMPARE(checked.first().at(1).toString(), said);
    if (status != 0)
        QCOMPARE(QString::fromLatin1(server.requests().first().target), QStringLiteral("/index.php?s=Update&a=index_json"));
    if (handsOver) {
        QCOMPARE(started, QStringList{mu.updaterPath()});
        QVERIFY(QFileInfo(started.first()).isAbsolute());
        QCOMPARE(quit.count(), 1);
    } else {
        QVERIFY(started.isEmpty());
        QCOMPARE(quit.count(), 0);
        QCOMPARE(Toast::global()->label()->text(), said);
    }
}

// An installed program (a package) does not rewrite its own files: no
// update offer, no refresh of the updater, and the menu command says where
// updates come from. The announcement and the advert item stay; downloads
// go to the user's folder.
void TestUpdate::installedProgramLeavesUpdatesToThePackage()
{
    // The answer asks for everything at once, an offer, an advert and an updater refresh, so each
    // part that stays away does so because of the installed flag.
    updatefx::Server server([](const updatefx::Request &) {
        return updatefx::text(R"({"status":1,"version":"240601","isupdate":1,"upstr":"新版","gonggao":"g",)"
                              R"("isads":1,"adsstr":"广告","isupupdate":1,"updateversion":"9.9.9.9"})");
    });
    QTemporaryDir dir;
    AppPaths paths = makeProgramFolder(dir, server.base());
    paths.installed = true;
    // The folder paths end in a slash because file names are appended to them directly.
    paths.helperdir = dir.filePath(QStringLiteral("libexec/pixvane/"));
    paths.downloaddir = dir.filePath(QStringLiteral("Downloads/"));
    // The remote-assistance tool is fetched into the user's download folder.
    QCOMPARE(RemoteAssist::defaults(paths).remo, paths.downloaddir + "remo" + exeSuffix());
    QVERIFY(remoteToolCandidates(paths).contains(paths.downloaddir + "remo" + exeSuffix()));
    Window w;
    MainUpdater mu(&w.host, w.gonggao, w.menu, paths);
    QCOMPARE(mu.updaterPath(), paths.helperdir + "update" + exeSuffix());
    // The updater is present, so a missing file cannot be the reason that nothing is started
    // below.
    writeFile(mu.updaterPath(), "not a program");
    QStringList started, ended;
    mu.setProgramStarter([&](const QString &p) { started << p; return true; });
    mu.setProcessEnder([&](const QString &n) { ended << n; return 0; });
    mu.Timer_update()->setInterval(3600 * 1000);
    QSignalSpy done(&mu, &MainUpdater::startupDone);
    QSignalSpy quit(&mu, &MainUpdater::quitRequested);

    mu.start(QStringLiteral("isbd"));
    QTRY_COMPARE(done.count(), 1);
    QVERIFY(!openBox(&w.host));
    QCOMPARE(w.gonggao->text(), QStringLiteral("g"));
    QVERIFY(w.menu->findChild<QAction *>(QStringLiteral("MenuItem1")));
    QVERIFY(!mu.Timer_update()->isActive());
    QVERIFY(ended.isEmpty());

    mu.N12Click();
    QMessageBox *box = openBox(&w.host);
    QVERIFY(box);
    QCOMPARE(box->text(), packageUpdateNote());
    QVERIFY(box->text().contains(QStringLiteral("软件包管理器")));
    box->button(QMessageBox::Ok)->click();
    QVERIFY(started.isEmpty());
    QCOMPARE(quit.count(), 0);

    // The version comparison says the same and asks the service nothing.
    const qsizetype asked = server.requests().size();
    QSignalSpy compared(&mu, &MainUpdater::comparisonShown);
    mu.N14Click();
    // No waiting here: with no request to make, the signal is emitted before N14Click() returns.
    QCOMPARE(compared.count(), 1);
    box = openBox(&w.host);
    QVERIFY(box);
    QVERIFY(box->text().startsWith(packageUpdateNote()));
    QVERIFY(box->text().contains(mainVersion()));
    box->button(QMessageBox::Ok)->click();
    QCOMPARE(server.requests().size(), asked);
}

void TestUpdate::N14Click_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    const QString offline = QStringLiteral("您还未连网,请检查您的网络连");
    // Both version pairs must be equal for the "up to date" text. A difference in either one, as
    // in the next two rows, gives the text that says an upgrade is possible.
    QTest::newRow("current") << 200 << QByteArray(R"({"status":1,"version":"240520","subversion":"01"})")
                             << "当前软件为最新版本无须升级\r\n\r\n线上主版本：240520\r\n当前主版本：240520\r\n\r\n线上子版本：01\r\n当前子版本：01";
    // A status of 0 does not stop the comparison, unlike at start-up; the versions are still read
    // and shown.
    QTest::newRow("other sub-version") << 200 << QByteArray(R"({"status":0,"version":"240520","subversion":"02"})")
                                       << "当前软件可以升级\r\n\r\n线上主版本：240520\r\n当前主版本：240520\r\n\r\n线上子版本：02\r\n当前子版本：01";
    QTest::newRow("blank before colon") << 200 << QByteArray(R"({"status" : 1, "version":"240601","subversion":"01"})")
                                        << "当前软件可以升级\r\n\r\n线上主版本：240601\r\n当前主版本：240520\r\n\r\n线上子版本：01\r\n当前子版本：01";
    // The number 240520 reads as text and matches, but the array gives an empty sub-version. Empty
    // differs from 01, so an upgrade is reported.
    QTest::newRow("wrong types") << 200 << QByteArray(R"({"status":1,"version":240520,"subversion":[1]})")
                                 << "当前软件可以升级\r\n\r\n线上主版本：240520\r\n当前主版本：240520\r\n\r\n线上子版本：\r\n当前子版本：01";
    QTest::newRow("marker at first character") << 200 << QByteArray(R"("status":1)") << offline;
    // The body would be accepted by itself; the HTTP status alone makes this the offline message.
    QTest::newRow("not found") << 404 << QByteArray(R"({"status":1})") << offline;
}

void TestUpdate::N14Click()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    updatefx::Server server([&](const updatefx::Request &) { return updatefx::text(body, status, "Whatever"); });
    QTemporaryDir dir;
    const AppPaths paths = makeProgramFolder(dir, server.base());
    Window w;
    MainUpdater mu(&w.host, w.gonggao, w.menu, paths);
    QSignalSpy spy(&mu, &MainUpdater::comparisonShown);
    mu.N14Click();
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toString(), shown);
    // The comparison sends the plain query, without the computer id, timestamp or versions that
    // start-up adds.
    QCOMPARE(QString::fromLatin1(server.requests().first().target), QStringLiteral("/index.php?s=Update&a=index_json"));
    // The comparison texts contain line breaks and appear in a message box; the offline text has
    // none and appears as a toast.
    if (shown.contains("\r\n")) {
        QMessageBox *box = openBox(&w.host);
        QVERIFY(box);
        QCOMPARE(box->text(), shown);
    } else {
        QCOMPARE(Toast::global()->label()->text(), shown);
        // An HTTP failure is also written to the log folder. A reply with status 200 whose body is
        // not accepted shows the same toast but leaves no log file.
        QCOMPARE(QFile::exists(paths.logdir + "errormessage.txt"), status == 404);
    }
}

void TestUpdate::advertItem_data()
{
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("redText");
    QTest::addColumn<bool>("opens");
    QTest::newRow("web address") << "#FF0000" << "https://ads.example/x" << true << true;
    // The # in front of the colour is optional.
    QTest::newRow("no hash sign") << "ff0000" << "http://ads.example/y" << true << true;
    // A colour that cannot be read leaves the text in some other colour instead of dropping the
    // item.
    QTest::newRow("bad colour, local file") << "zz" << "file:///etc/passwd" << false << false;
    // The item is drawn as usual, but triggering it opens nothing: of these addresses, only the
    // http and https ones reach the opener.
    QTest::newRow("program path") << "#FF0000" << "C:\\Windows\\calc.exe" << true << false;
    QTest::newRow("script") << "#FF0000" << "javascript:alert(1)" << true << false;
}

void TestUpdate::advertItem()
{
    QFETCH(QString, colour);
    QFETCH(QString, address);
    QFETCH(bool, redText);
    QFETCH(bool, opens);
    QJsonObject answer{{"status", 1}, {"isads", 1}, {"adsstr", "限时优惠"}, {"adscolor", colour},
                       {"adssize", 12}, {"isadsbold", 1}, {"adsurl", address}};
    const QByteArray body = QJsonDocument(answer).toJson();
    updatefx::Server server([&](const updatefx::Request &) { return updatefx::text(body); });
    QTemporaryDir dir;
    const AppPaths paths = makeProgramFolder(dir, server.base());
    Window w;
    MainUpdater mu(&w.host, w.gonggao, w.menu, paths);
    QList<QUrl> opened;
    mu.setUrlOpener([&](const QUrl &u) { opened << u; return true; });
    QSignalSpy done(&mu, &MainUpdater::startupDone);
    mu.start({});
    QTRY_COMPARE(done.count(), 1);

    QImage canvas(200, 30, QImage::Format_ARGB32);
    // Black to begin with, so a changed corner pixel shows that the item paints its own
    // background.
    canvas.fill(Qt::black);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter p(&canvas);
        mu.MenuItem1DrawItemAds(&p, canvas.rect(), false);
    }
    // The corner lies in the eight columns left of the text, so it shows pure background to
    // compare those columns with.
    const QColor background = canvas.pixelColor(0, 0);
    QVERIFY(background != QColor(Qt::black)); // filled with the menu's brush
    int red = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const QColor c = canvas.pixelColor(x, y);
            if (x < 8)
                QCOMPARE(c, background); // the text starts at left + 8
            // Adds 1 for each clearly red pixel. The limits leave room for smoothed glyph edges,
            // which blend with the background.
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    }
    QCOMPARE(red > 10, redText);

    QAction *action = mu.adsAction();
    QVERIFY(action);
    QCOMPARE(w.menu->actions().last(), action);

    // The menu bar itself draws the item that way.
    w.menu->setGeometry(0, 0, 600, w.menu->sizeHint().height());
    // grab() renders the bar without its window being shown. The width of 600 set above leaves
    // room for the item; a hidden one would have an empty rectangle.
    const QImage bar = w.menu->grab().toImage();
    const QRect item = w.menu->actionGeometry(action);
    QVERIFY(!item.isEmpty());
    int redInBar = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = item.top(); y <= item.bottom(); ++y)
        for (int x = item.left(); x <= item.right(); ++x) {
            const QColor c = bar.pixelColor(x, y);
            redInBar += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    QCOMPARE(redInBar > 10, redText);
    action->trigger();
    QCOMPARE(opened.size(), opens ? 1 : 0);
    if (opens)
        QCOMPARE(opened.first(), QUrl(address));
}


void TestUpdate::downloadWindow_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::newRow("complete") << "/Public/remo.exe" << true;
    QTest::newRow("not found") << "/missing" << false;
    QTest::newRow("truncated") << "/short" << false;
}

void TestUpdate::downloadWindow()
{
    QFETCH(QString, path);
    QFETCH(bool, ok);
    const QByteArray tool(64 * 1024, 'R');
    updatefx::Server server([&](const updatefx::Request &r) {
        updatefx::Response resp;
        resp.body = tool;
        // Sends 64 KiB but announces 128 KiB, so the transfer ends halfway through what was
        // promised.
        if (r.target == "/short")
            resp.announcedLength = tool.size() * 2;
        else if (r.target != "/Public/remo.exe")
            resp = updatefx::text("no", 404, "Not Found");
        return resp;
    });
    QTemporaryDir dir;
    TForm_down down;
    QCOMPARE(down.size(), QSize(584, 262));
    QCOMPARE(down.findChild<QPlainTextEdit *>("Memo1")->toPlainText(), QStringLiteral("当前状态：准备下载"));
    QCOMPARE(down.findChild<QLabel *>("Static_status")->text(), QStringLiteral("准备下载："));
    // The two labels sit one pixel apart and carry the same percentage, so a change to one
    // position or text has to be made to both.
    QCOMPARE(down.findChild<QLabel *>("Label2")->pos(), down.findChild<QLabel *>("Label1")->pos() - QPoint(1, 1));
    // The server's base address ends in a slash, so the one leading the path is dropped.
    down.downurl = server.base() + path.mid(1);
    down.downtofilename = dir.filePath("remo");
    down.subtitle = QStringLiteral("远程协助工具");
    down.isautoopen = true;
    // The window carries its own HTTP options and does not read config.ini here, so plain http
    // must be allowed on it directly.
    down.httpOptions.policy.allowPlainHttp = true;
    QStringList opened;
    down.openFile = [&](const QString &p) { opened << p; return true; };
    QSignalSpy finished(&down, &TForm_down::downloadFinished);
    down.findChild<QPushButton *>("Button1")->click();
    // The button stays off while a download runs, so a second click cannot start another into the
    // same file; it comes back after success and failure alike.
    QVERIFY(!down.findChild<QPushButton *>("Button1")->isEnabled());
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.first().first().toBool(), ok);
    QVERIFY(down.findChild<QPushButton *>("Button1")->isEnabled());
    const QString memo = down.findChild<QPlainTextEdit *>("Memo1")->toPlainText();
    QVERIFY(memo.startsWith(QStringLiteral("当前状态：准备下载\n远程协助工具开始下载")));
    // A failed or short download leaves nothing under the target name, so a later check for the
    // file cannot mistake a partial one for the tool.
    QCOMPARE(QFile::exists(down.downtofilename), ok);
    // Automatic opening applies only to a complete download.
    QCOMPARE(opened, ok ? QStringList{down.downtofilename} : QStringList{});
    QCOMPARE(Toast::global()->label()->text(),
             ok ? QStringLiteral("远程协助工具下载完成") : QStringLiteral("远程协助工具下载失败"));
    QCOMPARE(Toast::global()->label()->parentWidget(), &down);
    if (ok) {
        QVERIFY(memo.contains(QStringLiteral("开始下载\n远程协助工具下载完成")));
        QCOMPARE(down.findChild<QLabel *>("Label1")->text(), QStringLiteral("100.00 %"));
        QCOMPARE(down.findChild<QLabel *>("Label2")->text(), QStringLiteral("100.00 %"));
        auto *bar = down.findChild<QProgressBar *>("ProgressBar1");
        QCOMPARE(bar->value(), bar->maximum());
    } else {
        QVERIFY(memo.contains(QStringLiteral("远程协助工具下载失败：")));
    }
}

void TestUpdate::downloadWindowDrawsTheAddressPerRequest()
{
    updatefx::Server server([](const updatefx::Request &) { return updatefx::text("tool"); });
    QTemporaryDir dir;
    TForm_down down;
    down.downtofilename = dir.filePath("remo");
    down.httpOptions.policy.allowPlainHttp = true;
    down.openFile = [](const QString &) { return true; };
    int mirror = 0;
    // Gives a different address at each call, so the requests show how often it was asked: m=0 for
    // the first click, m=1 for the second. Asking once per download lets a retry go to another
    // mirror.
    down.nextUrl = [&] { return server.base() + QStringLiteral("Public/remo.exe?m=%1").arg(mirror++); };
    QSignalSpy finished(&down, &TForm_down::downloadFinished);
    for (int i = 0; i < 2; ++i) {
        down.findChild<QPushButton *>("Button1")->click();
        QVERIFY(finished.wait(20000));
    }
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests().at(0).target, QByteArray("/Public/remo.exe?m=0"));
    QCOMPARE(server.requests().at(1).target, QByteArray("/Public/remo.exe?m=1"));
    // The address drawn last is kept in downurl, which was never set by the test itself.
    QCOMPARE(down.downurl, server.base() + QStringLiteral("Public/remo.exe?m=1"));
}

void TestUpdate::remoteAssistance_data()
{
    QTest::addColumn<QStringList>("present");   // which of x86, x64, remo exist
    QTest::addColumn<bool>("answer");           // OK at the question
    QTest::addColumn<QString>("started");       // x86, x64, remo or empty
    QTest::addColumn<bool>("offersDownload");
    // Candidates are tried in order, so with all three present the first one wins.
    QTest::newRow("both ToDesk copies") << QStringList{"x86", "x64", "remo"} << true << "x86" << false;
    QTest::newRow("second ToDesk") << QStringList{"x64"} << true << "x64" << false;
    QTest::newRow("own tool") << QStringList{"remo"} << true << "remo" << false;
    QTest::newRow("own tool, cancelled") << QStringList{"remo"} << false << "" << false;
    // What a mirror's error page or a cut download left is no tool: it goes,
    // and the download is offered again.
    QTest::newRow("own tool is a web page") << QStringList{"remo-page"} << true << "" << true;
    QTest::newRow("own tool cut short") << QStringList{"remo-cut"} << true << "" << true;
    QTest::newRow("nothing, download") << QStringList{} << true << "" << true;
    QTest::newRow("nothing, cancelled") << QStringList{} << false << "" << false;
}

void TestUpdate::remoteAssistance()
{
    QFETCH(QStringList, present);
    QFETCH(bool, answer);
    QFETCH(QString, started);
    QFETCH(bool, offersDownload);
    QTemporaryDir dir;
    const AppPaths paths = makeProgramFolder(dir, QStringLiteral("https://svc.example/"));
    // Maps the short names in the rows to paths. "remo-page" and "remo-cut" are not keys here;
    // both write unusable content to the path of "remo".
    const QHash<QString, QString> tools{{"x86", dir.filePath("x86/ToDesk.exe")},
                                        {"x64", dir.filePath("x64/ToDesk.exe")},
                                        {"remo", remoProgramPath(paths)}};
    // Runs at once to read a real executable, and gives an empty array if that cannot be opened.
    const QByteArray program = [] {
        QFile f(QStringLiteral("/bin/true"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (const QString &name : present) {
        if (name == u"remo")
            writeFile(tools.value(name), program);
        else if (name == u"remo-page")
            writeFile(tools.value("remo"), "<html><body>404</body></html>");
        else if (name == u"remo-cut")
            writeFile(tools.value("remo"), program.left(program.size() / 2));
        else
            writeFile(tools.value(name), "tool");
    }
    // Files named x86 and x64 hold just the text "tool" and are still started in the rows above;
    // the check for a real program applies to the downloaded tool.
    RemoteAssist assist;
    assist.candidates = {tools["x86"], tools["x64"], tools["remo"]};
    assist.remo = tools["remo"];
    assist.remoUrl = QStringLiteral("https://dl4.example/Public/remo.exe");
    QList<QStringList> calls;
    // Records the program and its arguments as one list and reports success, so the checks below
    // see exactly what would have been launched.
    assist.start = [&](const QString &program, const QStringList &args) { calls << (QStringList{program} + args); return true; };

    Window w;
    TForm_down down;
    N10Click(&w.host, &down, paths, assist);
    QTRY_VERIFY(openBox(&w.host));
    QMessageBox *box = openBox(&w.host);
    QCOMPARE(box->windowTitle(), QStringLiteral("友情提示"));
    // The download question appears whenever no usable tool is left. In the row "nothing,
    // cancelled" offersDownload is false because the user declines, so that case has to be added
    // by hand to pick the right text.
    QCOMPARE(box->text(), offersDownload || (present.isEmpty() && !answer) ? QStringLiteral("您还未下载远程协助工具，系统将下载远程协助工具")
                                            : QStringLiteral("即将打开远程协助工具吗，等待几秒，程序启动后，请将设备代码和临时密码发给我们"));
    box->button(answer ? QMessageBox::Ok : QMessageBox::Cancel)->click();
    QTRY_VERIFY(!openBox(&w.host));

    if (started.isEmpty()) {
        QVERIFY(calls.isEmpty());
    } else {
        // The own tool is given the program folder as its argument; the ToDesk copies are started
        // with none.
        QStringList expected{tools.value(started)};
        if (started == "remo")
            expected << paths.appdir;
        QCOMPARE(calls, QList<QStringList>{expected});
    }
    QCOMPARE(down.isVisible(), offersDownload);
    // The question only prepares and shows the window; these fields are what its button will use,
    // with the tool opened as soon as it has arrived.
    if (offersDownload) {
        QCOMPARE(down.downurl, assist.remoUrl);
        QCOMPARE(down.downtofilename, assist.remo);
        QCOMPARE(down.subtitle, QStringLiteral("远程协助工具"));
        QVERIFY(down.isautoopen);
        QCOMPARE(down.windowTitle(), QStringLiteral("远程协助工具下载(首次运行时会显示此下载窗口)"));
    }
    if (present.isEmpty() && !answer)
        QCOMPARE(Toast::global()->label()->text(), QStringLiteral("您取消了操作"));
    // The unusable file must be gone after the click, or it would stand in the way as a candidate
    // again.
    if (present.contains(u"remo-page") || present.contains(u"remo-cut"))
        QVERIFY(!QFileInfo::exists(tools["remo"]));
}

void TestUpdate::remoteToolThatDoesNotStartIsRemoved()
{
    QTemporaryDir dir;
    const AppPaths paths = makeProgramFolder(dir, QStringLiteral("https://svc.example/"));
    // A real program, so it passes the content check and the failure comes from starting it.
    QFile::copy(QStringLiteral("/bin/true"), remoProgramPath(paths));
    RemoteAssist assist;
    assist.candidates = {remoProgramPath(paths)};
    assist.remo = remoProgramPath(paths);
    assist.remoUrl = QStringLiteral("https://dl4.example/Public/remo.exe");
    assist.start = [](const QString &, const QStringList &) { return false; };
    Window w;
    TForm_down down;
    N10Click(&w.host, &down, paths, assist);
    QTRY_VERIFY(openBox(&w.host));
    openBox(&w.host)->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!openBox(&w.host));
    // A failed start removes the file and asks for another click, rather than opening the download
    // window by itself.
    QCOMPARE(Toast::global()->label()->text(), QStringLiteral("无法启动远程协助工具，请再点一次重新下载"));
    QVERIFY(!QFileInfo::exists(remoProgramPath(paths)));
    // The next click offers the download again.
    N10Click(&w.host, &down, paths, assist);
    // With the file gone there is no candidate left, so the same click now leads to the download
    // question.
    QTRY_VERIFY(openBox(&w.host));
    QCOMPARE(openBox(&w.host)->text(), QStringLiteral("您还未下载远程协助工具，系统将下载远程协助工具"));
    openBox(&w.host)->button(QMessageBox::Cancel)->click();
    QTRY_VERIFY(!openBox(&w.host));
}

QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
