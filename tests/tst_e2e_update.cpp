// A whole update over https: the release tool makes a feed, nginx serves it
// on 127.0.0.1 with a certificate of a private authority, the updater
// replaces the files of a program folder, and the main program then finds
// itself current.

#include "update_tls.h"

#include "shellparts/mainupdater.h"
#include "updater/tform1.h"
#include "util/fileversion.h"
#include "util/inifile.h"
#include "util/process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace pixvane;

namespace {

#ifdef PIXVANE_FEED_TOOL
const QString feedTool = QStringLiteral(PIXVANE_FEED_TOOL);
#else
const QString feedTool = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/make-update-feed");
#endif
#ifdef PIXVANE_UPDATER_PROGRAM
const QString updaterProgram = QStringLiteral(PIXVANE_UPDATER_PROGRAM);
#else
const QString updaterProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/../src/updater/update");
#endif

// A file that cannot be opened yields the text "<missing>", so a comparison with expected bytes
// fails and shows why. Two missing files would compare equal, so at least one side of a comparison
// has to be known to exist.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

// Creates the parent folders first, so callers can name nested paths at once, and replaces earlier
// contents. A short write counts as a failure. The result of mkpath is not looked at, because a
// missing folder makes the open fail anyway.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Binding to port 0 lets the system choose an unused port. The probe closes when it goes out of
// scope, which leaves the number free for nginx to bind later; it is picked, not reserved.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestE2eUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void updateOverHttps();

private:
    QString m_nginx;
    // Declared before m_server and therefore destroyed after it: the process object is gone before
    // the folder with its configuration and logs is removed.
    QTemporaryDir m_dir;
    QProcess m_server;
    quint16 m_port = 0;
    updatefx::TlsFiles m_tls;
};

// A skip or a failure here keeps updateOverHttps from running, so the test itself can rely on
// nginx being found and on the certificate files being there.
void TestE2eUpdate::initTestCase()
{
    m_nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    // The sbin folders are often not on the PATH of an ordinary user, hence the second search in
    // fixed places.
    if (m_nginx.isEmpty())
        m_nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/usr/local/sbin", "/sbin"});
    if (m_nginx.isEmpty())
        QSKIP("nginx is not installed");
    QVERIFY(m_dir.isValid());
    m_tls = updatefx::makeTls(m_dir.path());
    QVERIFY2(m_tls.ok(), qPrintable(m_tls.error));
}

void TestE2eUpdate::cleanupTestCase()
{
    // Also covers a server that was never started. A polite terminate gets five seconds, then kill
    // follows; the last wait collects the killed process and returns at once if it has already
    // ended.
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }
}

void TestE2eUpdate::updateOverHttps()
{
    const QDir root(m_dir.path());

    // The release: a main program carrying a version note, a plugin in a
    // sub-folder, a text file that stays when present, and the updater.
    const QString release = root.filePath("release/");
    QVERIFY(QDir().mkpath(release));
    // The updater's own binary plays the main program, since the test needs a real file with a
    // version note. The version is read here as the reference for the installed copy later.
    QVERIFY2(QFile::copy(updaterProgram, release + "pixvane"), qPrintable(updaterProgram));
    const QString mainVersion = getfileversion(release + "pixvane");
    QVERIFY2(!mainVersion.isEmpty(), "the built programs carry a version note");
    QVERIFY(writeAll(release + "plugins/imageformats/libpv_test.so", QByteArray(70000, 'L')));
    // The installed copy gets a different text, "installed marker", so the two contents tell
    // whether the updater left the file alone.
    QVERIFY(writeAll(release + "isbd.txt", "release marker"));
    QVERIFY(writeAll(release + "readme 中文.txt", "说明"));
    QVERIFY(QFile::copy(updaterProgram, release + "update"));

    // The feed, made by the release tool.
    m_port = freePort();
    const QString base = QStringLiteral("https://127.0.0.1:%1/").arg(m_port);
    const QString www = root.filePath("www");
    QProcess tool;
    tool.start(feedTool, {"--version", "240520", "--subversion", "01", "--release", release, "--out", www,
                          "--keep-local", "isbd.txt", "--file-base", base, "--announcement", "新版本已发布"});
    // Fails on a timeout and also when the tool could not be started, so the message names its
    // path; a tool that ran but failed is reported by its error output instead.
    QVERIFY2(tool.waitForFinished(60000), qPrintable(feedTool));
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    QVERIFY(QFile::exists(www + "/index.php"));
    QCOMPARE(readAll(www + "/static/pixvane/plugins/imageformats/libpv_test.so"), QByteArray(70000, 'L'));

    // nginx in the foreground, one process, everything in the test's folder.
    const QString prefix = root.filePath("nginx/");
    QVERIFY(QDir().mkpath(prefix + "logs"));
    const QString conf = prefix + "nginx.conf";
    // The first arg call fills each %1 with the folder, the second fills %2 with the port, and the
    // last fills %3 to %5 in one go. Temporary paths stay under the prefix, so nginx needs no
    // system folders. No PHP runs: index.php is a plain file sent as JSON, and only when s is
    // "Update" and a is "index_json"; other queries get 404.
    QVERIFY(writeAll(conf, QStringLiteral(R"(
daemon off;
master_process off;
worker_processes 1;
pid %1nginx.pid;
error_log %1logs/error.log warn;
events { worker_connections 64; }
http {
    access_log %1logs/access.log;
    client_body_temp_path %1client_body;
    proxy_temp_path %1proxy;
    fastcgi_temp_path %1fastcgi;
    uwsgi_temp_path %1uwsgi;
    scgi_temp_path %1scgi;
    types { application/octet-stream so; text/plain txt; }
    server {
        listen 127.0.0.1:%2 ssl;
        ssl_certificate %3;
        ssl_certificate_key %4;
        ssl_protocols TLSv1.2 TLSv1.3;
        root %5;
        location = /index.php {
            if ($arg_s != "Update") { return 404; }
            if ($arg_a != "index_json") { return 404; }
            default_type "application/json; charset=utf-8";
        }
        location /static/pixvane/ {
            default_type application/octet-stream;
        }
    }
}
)")
                                   .arg(prefix)
                                   .arg(m_port)
                                   .arg(m_tls.serverCert, m_tls.serverKey, www)
                                   .toUtf8()));
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The -e option names the error log for the time before the configuration is read, so early
    // start-up errors land in the file quoted below as well.
    m_server.start(m_nginx, {"-p", prefix, "-c", conf, "-e", prefix + "logs/error.log"});
    QVERIFY(m_server.waitForStarted());
    // Ends early with true when nginx has exited, to avoid sitting out the 20 seconds. True alone
    // thus does not mean a listening server, which is why the state is checked again afterwards.
    const bool listening = QTest::qWaitFor([this] {
        if (m_server.state() != QProcess::Running)
            return true;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        return probe.waitForConnected(200);
    }, 20000);
    QVERIFY2(listening && m_server.state() == QProcess::Running, readAll(prefix + "logs/error.log").constData());

    // The installed program: older files, the local marker, https with the
    // private authority, no plain http.
    const QString appdir = root.filePath("app/");
    QVERIFY(writeAll(appdir + "pixvane", "old main program"));
    QVERIFY(writeAll(appdir + "isbd.txt", "installed marker"));
    {
        QDir().mkpath(appdir + "config");
        IniFile ini(appdir + "config/config.ini");
        ini.writeString("Service", "service_base", base);
        ini.writeString("Service", "file_base", base);
        // The authority is made for this test and unknown to the system, so the installation has
        // to name its certificate for https to be accepted.
        ini.writeString("Service", "ca_file", m_tls.caCert);
        QVERIFY(ini.save());
    }

    // The updater lists what differs and replaces it.
    UpdaterOptions options = UpdaterOptions::forFolder(appdir);
    options.endMainProgram = false;
    QStringList started;
    // Records the path in place of launching it and reports success, so the replaced program never
    // runs but the request to start it can be checked.
    options.startProgram = [&](const QString &p) { started << p; return true; };
    {
        TForm1 form(options);
        // wait() runs the event loop, and the list arrives during it. The spy has to exist before
        // that, or the signal would go unrecorded.
        QSignalSpy ready(&form, &TForm1::listReady);
        QVERIFY(ready.wait(30000));
        QVERIFY2(ready.first().first().toBool(), readAll(prefix + "logs/error.log").constData());
        QStringList listed;
        for (const Tlistdata &row : form.downloadList())
            listed << row.tofilename;
        // Names in the list use backslashes although the files on disk use slashes. Missing from
        // it are isbd.txt, which is kept local and already present, and the updater's own file.
        QCOMPARE(listed, (QStringList{"pixvane", "plugins\\imageformats\\libpv_test.so", "readme 中文.txt"}));

        QSignalSpy finished(&form, &TForm1::runFinished);
        form.findChild<QPushButton *>("CnButton1")->click();
        QVERIFY(finished.wait(60000));
        // The signal carries the names of the files that failed; an empty list means a complete
        // update.
        QCOMPARE(finished.first().first().toStringList(), QStringList());
    }
    QCOMPARE(readAll(appdir + "pixvane"), readAll(release + "pixvane"));
    // Equal bytes are not enough: a download over https brings no file mode, so the execute
    // permission has to be set on this side.
    QVERIFY(QFileInfo(appdir + "pixvane").isExecutable());
    QCOMPARE(getfileversion(appdir + "pixvane"), mainVersion);
    QCOMPARE(readAll(appdir + "plugins/imageformats/libpv_test.so"), QByteArray(70000, 'L'));
    QCOMPARE(readAll(appdir + "readme 中文.txt"), QByteArray("说明"));
    QCOMPARE(readAll(appdir + "isbd.txt"), QByteArray("installed marker"));
    QVERIFY(!QFile::exists(appdir + "update")); // the main program refreshes the updater
    QCOMPARE(started, QStringList{appdir + "pixvane" + exeSuffix()});

    // A second look lists only what carries no version.
    {
        TForm1 again(options);
        QSignalSpy ready(&again, &TForm1::listReady);
        QVERIFY(ready.wait(30000));
        // The plugin and the readme remain, as they have no version to compare; pixvane has
        // dropped out because its version now equals that of the feed.
        QCOMPARE(again.downloadList().size(), 2);
        QCOMPARE(again.downloadList().first().nob, QStringLiteral("01"));
        QCOMPARE(again.downloadList().first().tofilename, QStringLiteral("plugins\\imageformats\\libpv_test.so"));
    }

    // The main program: start-up takes the announcement and refreshes the
    // missing updater; the comparison command reports itself current.
    QWidget host;
    auto *line = new QLabel(&host);
    auto *menu = new QMenuBar(&host);
    MainUpdater main(&host, line, menu, AppPaths::forFolder(appdir));
    main.setProcessEnder([](const QString &) { return 0; });
    // With an interval of 0 the timer fires on the next pass of the event loop, so the test need
    // not sit through the normal delay.
    main.Timer_update()->setInterval(0);
    QSignalSpy refreshed(&main, &MainUpdater::updaterRefreshed);
    QSignalSpy quit(&main, &MainUpdater::quitRequested);
    main.start({});
    QVERIFY(refreshed.wait(60000));
    QVERIFY2(refreshed.first().first().toBool(), qPrintable(refreshed.first().at(1).toString()));
    QCOMPARE(line->text(), QStringLiteral("新版本已发布"));
    QCOMPARE(quit.count(), 0);
    // The updater was absent until now, so this file can only come from the refresh. Its release
    // copy is the same binary that gave a non-empty mainVersion, so two empty strings cannot pass
    // here.
    QCOMPARE(getfileversion(main.updaterPath()), getfileversion(release + "update"));
    QVERIFY(QFileInfo(main.updaterPath()).isExecutable());

    QSignalSpy shown(&main, &MainUpdater::comparisonShown);
    main.N14Click();
    QVERIFY(shown.wait(30000));
    // Only the beginning is compared, which leaves the rest of the message free to vary.
    QVERIFY2(shown.first().first().toString().startsWith(QStringLiteral("当前软件为最新版本无须升级")),
             qPrintable(shown.first().first().toString()));

    // The start-up query reached the server with its values; nothing failed.
    const QString access = QString::fromUtf8(readAll(prefix + "logs/access.log"));
    QVERIFY(access.contains("GET /index.php?s=Update&a=index_json&cpuid="));
    QVERIFY(!QFile::exists(appdir + "log/errormessage.txt"));

    // An installation whose folder holds links out of it: a folder link on
    // the plugin's way and a file link under the readme's name. Nothing
    // outside changes; the plugin fails, the link of the readme becomes a file.
    const QString attacked = root.filePath("attacked/");
    const QString outside = root.filePath("outside/");
    QVERIFY(QDir().mkpath(attacked + "config"));
    QVERIFY(QDir().mkpath(outside + "imageformats"));
    QVERIFY(writeAll(outside + "imageformats/libpv_test.so", "outside plugin"));
    QVERIFY(writeAll(outside + "notes.txt", "outside notes"));
    // The target comes first, the link second. Through it, plugins/imageformats/libpv_test.so in
    // the installation resolves to imageformats/libpv_test.so in the outside folder, the file
    // whose bytes are checked at the end.
    QVERIFY(QFile::link(outside, attacked + "plugins"));
    QVERIFY(QFile::link(outside + "notes.txt", attacked + "readme 中文.txt"));
    // The same settings lead this second installation to the nginx that is still running and to
    // its authority.
    QVERIFY(QFile::copy(appdir + "config/config.ini", attacked + "config/config.ini"));
    UpdaterOptions attackedOptions = UpdaterOptions::forFolder(attacked);
    attackedOptions.endMainProgram = false;
    QStringList attackedStarted;
    attackedOptions.startProgram = [&](const QString &p) { attackedStarted << p; return true; };
    {
        TForm1 form(attackedOptions);
        QSignalSpy ready(&form, &TForm1::listReady);
        QVERIFY(ready.wait(30000));
        QSignalSpy finished(&form, &TForm1::runFinished);
        form.findChild<QPushButton *>("CnButton1")->click();
        QVERIFY(finished.wait(60000));
        // Exactly one name fails: the refused plugin does not stop the main program and the readme
        // from being replaced, as the checks below confirm.
        QCOMPARE(finished.first().first().toStringList(), QStringList{"plugins\\imageformats\\libpv_test.so"});
    }
    QCOMPARE(readAll(outside + "imageformats/libpv_test.so"), QByteArray("outside plugin"));
    QCOMPARE(readAll(outside + "notes.txt"), QByteArray("outside notes"));
    // Together with the unchanged notes.txt this shows that the link itself was replaced and not
    // written through.
    QVERIFY(!QFileInfo(attacked + "readme 中文.txt").isSymLink());
    QCOMPARE(readAll(attacked + "readme 中文.txt"), QByteArray("说明"));
    QCOMPARE(readAll(attacked + "pixvane"), readAll(release + "pixvane"));
    QCOMPARE(attackedStarted, QStringList()); // a failed update starts nothing
}

// The forms and widgets need a full application object, which this macro creates in a main
// function before running the slots.
QTEST_MAIN(TestE2eUpdate)
#include "tst_e2e_update.moc"
