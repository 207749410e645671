// httpget and downfile against servers on 127.0.0.1.

#include "update_server.h"
#include "update_tls.h"

#include "util/helpers.h"
#include "util/http.h"

#include "fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace pixvane;

namespace {

// Holds what one job reported, copied out so a test can compare plain values. A default Outcome
// reads as "not finished, not ok", which is what remains when the finished signal never arrives.
struct Outcome {
    bool done = false;
    bool ok = false;
    QString text;
    QString error;
    QStringList events;
};

// Turns an asynchronous job into a blocking call: it connects to the job's signals, then spins the
// event loop until finished arrives. The signals must come after the job has been returned, even
// for an address refused at once, because one emitted earlier would find nothing connected and the
// wait would run out.
Outcome run(HttpJob *job)
{
    Outcome o;
    QObject::connect(job, &HttpJob::begin, job, [&o](qint64 total) { o.events << QStringLiteral("begin %1").arg(total); });
    QObject::connect(job, &HttpJob::progress, job, [&o](qint64 received, qint64 total) {
        // Equal progress lines in a row are stored once, so the number and position of events do
        // not depend on how often the job repeats the same figures.
        const QString line = QStringLiteral("progress %1/%2").arg(received).arg(total);
        if (o.events.isEmpty() || o.events.last() != line)
            o.events << line;
    });
    QObject::connect(job, &HttpJob::end, job, [&o] { o.events << QStringLiteral("end"); });
    // The results are copied inside the handler, while the job is passed in as its argument, so
    // nothing needs to touch the job after the wait.
    QObject::connect(job, &HttpJob::finished, job, [&o](HttpJob *j) {
        o.done = true;
        o.ok = j->ok();
        o.text = j->text();
        o.error = j->errorMessage();
    });
    // Waits up to 30 seconds. On expiry done and ok stay false and only the error text is filled
    // in.
    if (!QTest::qWaitFor([&o] { return o.done; }, 30000))
        o.error = QStringLiteral("no answer from the job");
    return o;
}

// Options for the local test servers without TLS. Plain http has to be switched on explicitly; an
// empty logdir is what tests that do not look at the failure log pass.
HttpOptions plain(const QString &logdir = {})
{
    HttpOptions options;
    options.policy.allowPlainHttp = true;
    options.logdir = logdir;
    return options;
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The tests share no members: each one builds its own servers and temporary
// folders, so they can be run singly or in any order.
class TestHttp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headerKinds_data();
    void headerKinds();
    void refererAndCookie_data();
    void refererAndCookie();
    void utf8Body();
    void redirectsFollowed();
    void cookieKeptWithinOneCall();
    void failureLogKeepsLatest();
    void readTimeout();
    void policy_data();
    void policy();
    void httpsWithPrivateAuthority();
    void downfileKeepsOldFileOnFailure_data();
    void downfileKeepsOldFileOnFailure();
    void downfileWritesCompleteBody_data();
    void downfileWritesCompleteBody();
    void downfileMissingFolder();
    void downfileMarksNewProgramsExecutable();
    void downfileUsesEveryEvidence_data();
    void downfileUsesEveryEvidence();
    void downfileThroughLinks_data();
    void downfileThroughLinks();
    void progressEvents();
};

void TestHttp::headerKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<QByteArray>("agentStart");
    QTest::newRow("desktop") << 1 << QByteArray("text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.9")
                             << QByteArray("Mozilla/5.0 (Windows NT 6.1; WOW64)");
    QTest::newRow("phone") << 2 << QByteArray("text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8,application/signed-exchange;v=b3")
                           << QByteArray("Mozilla/5.0 (iPhone; CPU iPhone OS 11_0");
    // This kind differs from the two below only in its agent; all three accept anything.
    QTest::newRow("android") << 3 << QByteArray("*/*") << QByteArray("Mozilla/5.0 (Linux; Android 6.0; Nexus 5");
    QTest::newRow("other") << 0 << QByteArray("*/*") << QByteArray("Mozilla/4.0 (compatible; MSIE 6.0;");
    // A number outside the known kinds must behave exactly like kind 0, so 42 expects the same two
    // headers as the row above.
    QTest::newRow("large") << 42 << QByteArray("*/*") << QByteArray("Mozilla/4.0 (compatible; MSIE 6.0;");
}

void TestHttp::headerKinds()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, accept);
    QFETCH(QByteArray, agentStart);
    updatefx::Server server([](const updatefx::Request &) { return updatefx::text("hello"); });
    const Outcome o = run(httpget(server.base() + "x", {}, {}, kCodePageUtf8, kind, plain()));
    QVERIFY(o.ok);
    QCOMPARE(o.text, QStringLiteral("hello"));
    // Exactly one request must have arrived, which also makes the call to first() below valid.
    QCOMPARE(server.requests().size(), 1);
    const updatefx::Request &r = server.requests().first();
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.header("accept"), accept);
    // Only the start of the agent is compared, so the rest of the string can change without
    // touching the rows.
    QVERIFY2(r.header("user-agent").startsWith(agentStart), r.header("user-agent"));
    // Ties the table behind headerKind to what was really sent, so the two cannot drift apart.
    QCOMPARE(headerKind(kind).accept, accept);
}

void TestHttp::refererAndCookie_data()
{
    QTest::addColumn<QString>("referer");
    QTest::addColumn<QString>("cookie");
    QTest::newRow("none") << QString() << QString();
    QTest::newRow("both") << QStringLiteral("https://example.org/page") << QStringLiteral("a=1; b=2");
    QTest::newRow("cookie only") << QString() << QStringLiteral("sid=xyz");
}

void TestHttp::refererAndCookie()
{
    QFETCH(QString, referer);
    QFETCH(QString, cookie);
    updatefx::Server server([](const updatefx::Request &) { return updatefx::text("ok"); });
    QVERIFY(run(httpget(server.base(), referer, cookie, kCodePageUtf8, 1, plain())).ok);
    const updatefx::Request &r = server.requests().first();
    // Presence is tested apart from the value, because a header sent with an empty value would
    // pass the text comparison alone. An empty argument must send no header at all.
    QCOMPARE(r.headers.contains("referer"), !referer.isEmpty());
    QCOMPARE(QString::fromUtf8(r.header("referer")), referer);
    QCOMPARE(r.headers.contains("cookie"), !cookie.isEmpty());
    QCOMPARE(QString::fromUtf8(r.header("cookie")), cookie);
}

void TestHttp::utf8Body()
{
    // Each of these characters takes three bytes in UTF-8, so decoding with a wrong single-byte
    // code page would be visible.
    const QString chinese = QStringLiteral("检测到软件有新的更新");
    updatefx::Server server([&](const updatefx::Request &) { return updatefx::text(chinese.toUtf8()); });
    QCOMPARE(run(httpget(server.base(), {}, {}, kCodePageUtf8, 1, plain())).text, chinese);
    // Any other code page reads the bytes in the system's 8-bit code page.
    QCOMPARE(run(httpget(server.base(), {}, {}, 936, 1, plain())).text, QString::fromLocal8Bit(chinese.toUtf8()));
}

void TestHttp::redirectsFollowed()
{
    updatefx::Server target([](const updatefx::Request &r) { return updatefx::text("landed " + r.target); });
    updatefx::Server first([&](const updatefx::Request &) {
        return updatefx::redirect((target.base() + "final").toUtf8());
    });
    const Outcome o = run(httpget(first.base() + "start", {}, {}, kCodePageUtf8, 1, plain()));
    QVERIFY2(o.ok, qPrintable(o.error));
    QCOMPARE(o.text, QStringLiteral("landed /final"));

    QTemporaryDir dir;
    const QString path = dir.filePath("file.bin");
    const Outcome d = run(downfile(first.base() + "start", path, plain()));
    QVERIFY2(d.ok, qPrintable(d.error));
    QCOMPARE(fixtures::contentsOrMissing(path), QByteArray("landed /final"));
}

void TestHttp::cookieKeptWithinOneCall()
{
    // The login path sets a cookie and redirects; the other path echoes the cookie header it
    // received. The cookie can therefore only appear in the text if the job stored it and sent it
    // again on the second request.
    updatefx::Server server([](const updatefx::Request &r) {
        if (r.target == "/login") {
            updatefx::Response resp = updatefx::redirect("/home");
            resp.add("Set-Cookie", "sid=42; Path=/");
            return resp;
        }
        return updatefx::text("cookie=" + r.header("cookie"));
    });
    QCOMPARE(run(httpget(server.base() + "login", {}, {}, kCodePageUtf8, 1, plain())).text,
             QStringLiteral("cookie=sid=42"));
    // A new call starts without cookies.
    QCOMPARE(run(httpget(server.base() + "home", {}, {}, kCodePageUtf8, 1, plain())).text,
             QStringLiteral("cookie="));
}

void TestHttp::failureLogKeepsLatest()
{
    QTemporaryDir dir;
    const QString logdir = dir.path() + '/';
    const QString log = logdir + "errormessage.txt";
    updatefx::Server server([](const updatefx::Request &r) {
        if (r.target == "/gone")
            return updatefx::text("not here", 404, "Not Found");
        return updatefx::text("broken", 500, "Internal Server Error");
    });

    const QString first = server.base() + "gone";
    Outcome o = run(httpget(first, {}, {}, kCodePageUtf8, 1, plain(logdir)));
    QVERIFY(!o.ok);
    QVERIFY(o.text.isEmpty());
    QCOMPARE(QString::fromUtf8(fixtures::contentsOrMissing(log)), first + "HTTP/1.1 404 Not Found" + textLineEnd());

    const QString second = server.base() + "error";
    o = run(httpget(second, {}, {}, kCodePageUtf8, 1, plain(logdir)));
    QVERIFY(!o.ok);
    QCOMPARE(QString::fromUtf8(fixtures::contentsOrMissing(log)), second + "HTTP/1.1 500 Internal Server Error" + textLineEnd());

    // A log folder that does not exist changes nothing for the caller.
    o = run(httpget(first, {}, {}, kCodePageUtf8, 1, plain(dir.filePath("missing/"))));
    QVERIFY(!o.ok);
    QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
}

void TestHttp::readTimeout()
{
    QTemporaryDir dir;
    updatefx::Server server([](const updatefx::Request &) {
        updatefx::Response r;
        r.hang = true;
        return r;
    });
    HttpOptions options = plain(dir.path());
    options.readTimeoutMs = 300;
    const Outcome o = run(httpget(server.base() + "slow", {}, {}, kCodePageUtf8, 1, options));
    QVERIFY(!o.ok);
    QCOMPARE(o.error, QStringLiteral("Read timed out."));
    QCOMPARE(QString::fromUtf8(fixtures::contentsOrMissing(dir.filePath("errormessage.txt"))),
             server.base() + "slowRead timed out." + textLineEnd());

    const QString path = dir.filePath("target.bin");
    fixtures::writeBytes(path, "old");
    const Outcome d = run(downfile(server.base() + "slow", path, options));
    QVERIFY(!d.ok);
    QCOMPARE(fixtures::contentsOrMissing(path), QByteArray("old"));
}

// The allowHttp switch opens plain http and nothing else: ftp, file, an address without a host and
// a relative one stay refused even when it is on.
void TestHttp::policy_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowHttp");
    QTest::addColumn<bool>("permitted");
    QTest::newRow("https") << "https://www.example.com/x" << false << true;
    QTest::newRow("http refused") << "http://www.example.com/x" << false << false;
    QTest::newRow("http allowed") << "http://www.example.com/x" << true << true;
    QTest::newRow("ftp") << "ftp://www.example.com/x" << true << false;
    QTest::newRow("file") << "file:///etc/passwd" << true << false;
    QTest::newRow("no host") << "https:///x" << true << false;
    QTest::newRow("relative") << "index.php" << true << false;
}

void TestHttp::policy()
{
    QFETCH(QString, url);
    QFETCH(bool, allowHttp);
    QFETCH(bool, permitted);
    NetPolicy policy;
    policy.allowPlainHttp = allowHttp;
    QCOMPARE(policy.permits(QUrl(url)).ok, permitted);

    // A refused address fails without a request, and is logged.
    if (!permitted) {
        QTemporaryDir dir;
        HttpOptions options;
        options.policy = policy;
        options.logdir = dir.path();
        const Outcome o = run(httpget(url, {}, {}, kCodePageUtf8, 1, options));
        QVERIFY(!o.ok);
        QVERIFY(fixtures::contentsOrMissing(dir.filePath("errormessage.txt")).startsWith(url.toUtf8()));
    }
}

void TestHttp::httpsWithPrivateAuthority()
{
    QTemporaryDir dir;
    // Creates the certificate files in the temporary folder, which therefore has to live as long
    // as the test uses them.
    const updatefx::TlsFiles tls = updatefx::makeTls(dir.path());
    QVERIFY2(tls.ok(), qPrintable(tls.error));
    const QSslConfiguration serverConfig = updatefx::serverConfiguration(tls);
    updatefx::Server server([](const updatefx::Request &) { return updatefx::text("secret"); }, &serverConfig);
    QVERIFY(server.base().startsWith("https://"));

    // Unknown authority: the certificate is not accepted.
    HttpOptions untrusted;
    Outcome o = run(httpget(server.base(), {}, {}, kCodePageUtf8, 1, untrusted));
    QVERIFY(!o.ok);
    QVERIFY(o.text.isEmpty());

    // With the authority's certificate file: accepted, over https only.
    QString error;
    HttpOptions trusted;
    trusted.policy = NetPolicy::make(tls.caCert, false, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // One certificate in the file must give one entry, which the root list check further down
    // relies on when it calls first().
    QCOMPARE(trusted.policy.extraCaCertificates.size(), 1);
    o = run(httpget(server.base(), {}, {}, kCodePageUtf8, 1, trusted));
    QVERIFY2(o.ok, qPrintable(o.error));
    QCOMPARE(o.text, QStringLiteral("secret"));

    // A redirect from https to plain http is refused under that policy.
    updatefx::Server plainServer([](const updatefx::Request &) { return updatefx::text("plain"); });
    // Only the handler changes; the certificate stays accepted, so a failure now comes from the
    // redirect and not from the TLS handshake.
    server.setHandler([&](const updatefx::Request &) { return updatefx::redirect(plainServer.base().toUtf8()); });
    o = run(httpget(server.base(), {}, {}, kCodePageUtf8, 1, trusted));
    QVERIFY(!o.ok);
    // An empty request list shows that the job stopped before asking the plain server, not after
    // reading its answer.
    QVERIFY(plainServer.requests().isEmpty());
    // ...even where plain http addresses are allowed: no downgrade.
    HttpOptions lenient;
    lenient.policy = NetPolicy::make(tls.caCert, true, &error);
    o = run(httpget(server.base(), {}, {}, kCodePageUtf8, 1, lenient));
    QVERIFY(!o.ok);
    QVERIFY(plainServer.requests().isEmpty());

    // The extra authority is added to the system's roots, not put in their place.
    const QList<QSslCertificate> roots = trusted.policy.sslConfiguration().caCertificates();
    // With system roots present the list must be longer than the single extra certificate. On a
    // machine that has none, a list of one is correct.
    QVERIFY(roots.size() > 1 || QSslConfiguration::systemCaCertificates().isEmpty());
    QVERIFY(roots.contains(trusted.policy.extraCaCertificates.first()));

    // A missing certificate file is reported.
    NetPolicy::make(dir.filePath("nothere.pem"), false, &error);
    QVERIFY(!error.isEmpty());
}

void TestHttp::downfileKeepsOldFileOnFailure_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("sha256");
    QTest::newRow("truncated") << QByteArray("/short") << QByteArray();
    // The body arrives whole, but the expected hash belongs to another text, so the mismatch alone
    // has to cause the failure.
    QTest::newRow("wrong hash") << QByteArray("/full") << sha256Hex("something else");
    QTest::newRow("not found") << QByteArray("/missing") << QByteArray();
    QTest::newRow("server error") << QByteArray("/error") << QByteArray();
}

void TestHttp::downfileKeepsOldFileOnFailure()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, sha256);
    updatefx::Server server([](const updatefx::Request &r) {
        updatefx::Response resp = updatefx::text("new content of the file");
        if (r.target == "/short")
            resp.announcedLength = 1000;
        else if (r.target == "/missing")
            resp = updatefx::text("no", 404, "Not Found");
        else if (r.target == "/error")
            resp = updatefx::text("no", 503, "Service Unavailable");
        return resp;
    });
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.dat");
    fixtures::writeBytes(path, "old content");
    const Outcome o = run(downfile(server.base() + QString::fromUtf8(target.mid(1)), path, plain(), sha256));
    QVERIFY(!o.ok);
    QVERIFY(!o.error.isEmpty());
    QCOMPARE(fixtures::contentsOrMissing(path), QByteArray("old content"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.dat"});
}

void TestHttp::downfileWritesCompleteBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("withHash");
    QByteArray big(300 * 1024, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 % 251);
    QTest::newRow("small, no hash") << QByteArray("abc") << false;
    QTest::newRow("binary with hash") << big << true;
    // An empty body is a valid file: its hash is well defined, and it must replace the old content
    // with zero bytes.
    QTest::newRow("empty") << QByteArray() << true;
}

void TestHttp::downfileWritesCompleteBody()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, withHash);
    updatefx::Server server([&](const updatefx::Request &) {
        updatefx::Response r;
        r.body = body;
        return r;
    });
    QTemporaryDir dir;
    const QString path = dir.filePath("out.bin");
    fixtures::writeBytes(path, "previous");
    const Outcome o = run(downfile(server.base() + "f", path, plain(), withHash ? sha256Hex(body).toUpper() : QByteArray()));
    QVERIFY2(o.ok, qPrintable(o.error));
    QCOMPARE(fixtures::contentsOrMissing(path), body);
    QCOMPARE(server.requests().first().header("accept-encoding"), QByteArray("identity"));
}

void TestHttp::downfileMissingFolder()
{
    updatefx::Server server([](const updatefx::Request &) { return updatefx::text("x"); });
    QTemporaryDir dir;
    const QString path = dir.filePath("no/such/folder/file.txt");
    const Outcome o = run(downfile(server.base(), path, plain()));
    QVERIFY(!o.ok);
    QVERIFY(!QFileInfo::exists(path));
    // The missing folder must be noticed before anything is requested from the server.
    QVERIFY(server.requests().isEmpty());
}

void TestHttp::downfileMarksNewProgramsExecutable()
{
#ifdef Q_OS_WIN
    QSKIP("no executable bit");
#endif
    updatefx::Server server([](const updatefx::Request &r) {
        return updatefx::text(r.target == "/prog" ? fixtures::contentsOrMissing(QStringLiteral("/bin/true")) : "just data");
    });
    QTemporaryDir dir;
    QVERIFY(run(downfile(server.base() + "prog", dir.filePath("prog"), plain())).ok);
    QVERIFY(QFileInfo(dir.filePath("prog")).isExecutable());
    QVERIFY(run(downfile(server.base() + "data", dir.filePath("data"), plain())).ok);
    QVERIFY(!QFileInfo(dir.filePath("data")).isExecutable());
    // A replaced file keeps its permissions.
    QFile::setPermissions(dir.filePath("data"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(run(downfile(server.base() + "data", dir.filePath("data"), plain())).ok);
    QVERIFY(QFileInfo(dir.filePath("data")).isExecutable());
}

// A body the server cuts, trickles or makes longer than expected never
// replaces the file, whatever evidence there is (hash or not).
void TestHttp::downfileUsesEveryEvidence_data()
{
    QTest::addColumn<QString>("serve");
    QTest::addColumn<qint64>("size");    // the list's size; -1 none
    QTest::addColumn<bool>("program");
    QTest::addColumn<bool>("withHash");
    QTest::addColumn<bool>("accepted");
    const qint64 full = 4096;
    // Each case runs with and without a hash, because the hash must neither be needed for a
    // refusal nor excuse another failed check.
    for (bool hash : {false, true}) {
        const char *h = hash ? "sha256" : "no hash";
        QTest::addRow("whole, %s", h) << "whole" << full << false << hash << true;
        QTest::addRow("whole, no size, %s", h) << "whole" << qint64(-1) << false << hash << true;
        QTest::addRow("length announced and cut, %s", h) << "cut-length" << qint64(-1) << false << hash << false;
        QTest::addRow("closed early without a length, size known, %s", h) << "cut-nolength" << full << false << hash << false;
        QTest::addRow("chunked and cut, size known, %s", h) << "cut-chunked" << full << false << hash << false;
        // The body has 4096 bytes against an expected 100. In the hash variant the hash matches
        // what was sent, so the size alone must refuse it.
        QTest::addRow("longer than its size, %s", h) << "whole" << qint64(100) << false << hash << false;
        QTest::addRow("trickle, %s", h) << "trickle" << qint64(-1) << false << hash << false;
        QTest::addRow("program, whole, %s", h) << "program" << qint64(-1) << true << hash << true;
        QTest::addRow("program cut without a length, %s", h) << "program-cut" << qint64(-1) << true << hash << false;
        // The body is complete and any hash given matches it, but it consists of letters where
        // check.program asks for a program.
        QTest::addRow("a page where a program should be, %s", h) << "whole" << qint64(-1) << true << hash << false;
    }
    // The check carries no size, hash or program flag and the server states no length, so only the
    // cut content itself can give the damage away.
    QTest::newRow("cut program without any evidence") << "program-cut" << qint64(-1) << false << false << false;
}

void TestHttp::downfileUsesEveryEvidence()
{
    QFETCH(QString, serve);
    QFETCH(qint64, size);
    QFETCH(bool, program);
    QFETCH(bool, withHash);
    QFETCH(bool, accepted);
    QByteArray body(4096, 0);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char('a' + i % 26);
    const QByteArray exe = fixtures::contentsOrMissing(QStringLiteral("/bin/true"));
    const QByteArray sent = serve.startsWith(u"program") ? exe : body;
    updatefx::Server server([&](const updatefx::Request &) {
        updatefx::Response r = updatefx::text(sent);
        if (serve == u"cut-length") {
            r.announcedLength = sent.size();
            r.body = sent.left(sent.size() / 2);
        } else if (serve == u"cut-nolength" || serve == u"program-cut") {
            r.omitLength = true;
            r.body = sent.left(sent.size() / 2);
        } else if (serve == u"cut-chunked") {
            r.chunkedCut = true;
        } else if (serve == u"trickle") {
            r.omitLength = true;
            r.trickleMs = 200;
        }
        return r;
    });
    QTemporaryDir dir;
    const QString path = dir.filePath("target");
    fixtures::writeBytes(path, "old");
    HttpOptions options = plain();
    options.graceMs = 1000; // trickling below 1 KB/s after a second is cut off
    options.minRate = 1024;
    DownloadCheck check;
    check.size = size;
    check.program = program;
    if (withHash)
        check.sha256 = sha256Hex(sent);
    const Outcome o = run(downfile(server.base() + "f", path, options, check));
    QVERIFY2(o.done, "no answer within the overall limit");
    QCOMPARE(o.ok, accepted);
    QCOMPARE(fixtures::contentsOrMissing(path), accepted ? sent : QByteArray("old"));
    if (!accepted)
        QVERIFY(!o.error.isEmpty());
    // Nothing of ours left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"target"});
}

// Targets reached through links in the program folder: a folder link or a
// file link that leads outside is refused or replaced, never written through.
void TestHttp::downfileThroughLinks_data()
{
    QTest::addColumn<QString>("target");  // relative to the program folder
    QTest::addColumn<bool>("accepted");
    QTest::newRow("folder link to outside") << "plugins/x.dll" << false;
    QTest::newRow("new folder below a folder link to outside") << "plugins/new/x.dll" << false;
    // Replacing the link itself is fine: the name in the program folder becomes an ordinary file
    // and the file it pointed to keeps its content.
    QTest::newRow("file link to outside: replaced") << "docs/readme.txt" << true;
    // The link leads to the real folder, which is still below the root, so links as such are not
    // forbidden.
    QTest::newRow("folder link inside") << "alias/x.dll" << true;
    QTest::newRow("plain file") << "docs/plain.txt" << true;
}

void TestHttp::downfileThroughLinks()
{
    QFETCH(QString, target);
    QFETCH(bool, accepted);
    updatefx::Server server([](const updatefx::Request &) { return updatefx::text("new"); });
    QTemporaryDir root;
    const QString app = root.filePath("app/");
    const QString outside = root.filePath("outside/");
    QDir().mkpath(app + "docs");
    QDir().mkpath(app + "real");
    QDir().mkpath(outside);
    fixtures::writeBytes(outside + "x.dll", "outside");
    fixtures::writeBytes(outside + "readme.txt", "outside");
    QVERIFY(QFile::link(outside, app + "plugins"));
    QVERIFY(QFile::link(app + "real", app + "alias"));
    QVERIFY(QFile::link(outside + "readme.txt", app + "docs/readme.txt"));

    DownloadCheck check;
    check.root = app;
    const QString path = app + target;
    QDir().mkpath(QFileInfo(path).path()); // what a careless caller would do first
    const Outcome o = run(downfile(server.base() + "f", path, plain(), check));
    QCOMPARE(o.ok, accepted);
    // Nothing outside changed.
    QCOMPARE(fixtures::contentsOrMissing(outside + "x.dll"), QByteArray("outside"));
    QCOMPARE(fixtures::contentsOrMissing(outside + "readme.txt"), QByteArray("outside"));
    if (accepted) {
        QCOMPARE(fixtures::contentsOrMissing(path), QByteArray("new"));
        QVERIFY(!QFileInfo(path).isSymLink());
    }
}

void TestHttp::progressEvents()
{
    QByteArray body(200 * 1024, 'p');
    updatefx::Server server([&](const updatefx::Request &r) {
        if (r.target == "/gone")
            return updatefx::text("x", 404, "Not Found");
        updatefx::Response resp;
        resp.body = body;
        return resp;
    });
    QTemporaryDir dir;
    const Outcome o = run(downfile(server.base() + "f", dir.filePath("f"), plain()));
    QVERIFY(o.ok);
    // At least begin, one progress line and end; this also keeps the index size() - 2 below within
    // range.
    QVERIFY(o.events.size() >= 3);
    QCOMPARE(o.events.first(), QStringLiteral("begin %1").arg(body.size()));
    // Both places are filled with the same number, giving "progress 204800/204800": the last
    // report before end must show the full size.
    QCOMPARE(o.events.at(o.events.size() - 2), QStringLiteral("progress %1/%1").arg(body.size()));
    QCOMPARE(o.events.last(), QStringLiteral("end"));

    // A failure before any body reports neither begin nor end.
    const Outcome f = run(downfile(server.base() + "gone", dir.filePath("g"), plain()));
    QVERIFY(!f.ok);
    // The 404 answer does have a body, but it is not the wanted file, so listeners must see no
    // events for it.
    QVERIFY2(f.events.isEmpty(), qPrintable(f.events.join(',')));
}

// Provides a main with a QCoreApplication, which is enough for the event loop that run depends on
// and needs no display. The moc include after it is required because the class with Q_OBJECT is
// defined in a source file.
QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
