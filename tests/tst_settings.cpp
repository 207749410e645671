/*
 * Checks how MainSettings reads and writes config.ini, and which folders AppPaths picks for the
 * main program and the updater. The tests work on real files in one temporary folder that lasts as
 * long as the test object, so init() deletes the ini file before each run. The settings tests go
 * through load() or save() and compare the fields or the lines on disk. The folder test builds a
 * small install tree and compares the paths with and without the install marker.
 */
#include "batch/mainsettings.h"
#include "util/apppaths.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace pixvane;

namespace {

// Binary mode, so "\r\n" reaches the disk on every platform as written. The check macros return
// from this helper only: after a failure the calling test is marked failed but runs on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file that cannot be opened gives an empty string and lines() then an empty list, so a missing
// file shows up as a failed comparison.
QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The keys of the file in the order they stand, "key=value" per line.
QStringList lines(const QString &path)
{
    // Splitting at CR LF also pins the line ends: a file with bare LF would come back as one
    // entry. Blank lines are dropped, so the expected lists say nothing about them.
    return readText(path).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_ini;

private Q_SLOTS:
    void init();

    void freshInstallation();
    void firstSaveWritesThirteenKeysInOrder();
    void load_data();
    void load();
    void saveKeepsForeignLines();
    void chineseTextSurvives();
    void saveFailsWithoutFolder();
    void foldersOfTheLayout_data();
    void foldersOfTheLayout();
};

// Qt Test calls this before each test function and before each data row. remove() merely returns
// false when there is no file yet.
void TestSettings::init()
{
    QVERIFY(m_dir.isValid());
    m_ini = m_dir.filePath(QStringLiteral("config.ini"));
    QFile::remove(m_ini);
}

void TestSettings::freshInstallation()
{
    const MainSettings s = MainSettings::load(m_ini);
    QCOMPARE(s.tid, 0);
    QCOMPARE(s.width, QStringLiteral("480"));
    QCOMPARE(s.position, 90);
    QCOMPARE(s.cuttid, 0);
    QCOMPARE(s.cutnums, 0);
    QCOMPARE(s.outdir, QString());
    QCOMPARE(s.hbdst, QStringLiteral("合并.jpg"));
    QCOMPARE(s.cutpre, QStringLiteral("切片"));
    QCOMPARE(s.pagetid, 0);
    QCOMPARE(s.istranjpg, 0);
    QCOMPARE(s.istrandel, 0);
    QCOMPARE(s.istyw, 0);
    QCOMPARE(s.tranext, QStringLiteral("jpg"));
    QCOMPARE(s.maxpixels, qint64(500000000));
    QCOMPARE(s.converter_timeout, 120);
    QVERIFY(!QFile::exists(m_ini)); // reading creates nothing
}

void TestSettings::firstSaveWritesThirteenKeysInOrder()
{
    QVERIFY(MainSettings().save(m_ini));
    // The section header and thirteen keys. maxpixels and converter_timeout have defaults too, but
    // a default save leaves them out.
    const QStringList expected{
        "[Conf]",     "tid=0",       "width=480",      "position=90",     "cuttid=0",
        "cutnums=0",  "outdir=",     "hbdst=合并.jpg", "cutpre=切片",     "pagetid=0",
        "istranjpg=0", "istrandel=0", "istyw=0",       "tranext=jpg",
    };
    QCOMPARE(lines(m_ini), expected);
}

void TestSettings::load_data()
{
    QTest::addColumn<QString>("conf");   // lines of section "Conf"
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("tid 3 kept for the window") << "tid=3" << "tid" << QVariant(3);
    // 258 is 256 + 2, so the low eight bits hold 2.
    QTest::newRow("tid low eight bits") << "tid=258" << "tid" << QVariant(2);
    QTest::newRow("width abc") << "width=abc" << "width" << QVariant("480");
    QTest::newRow("width empty") << "width=" << "width" << QVariant("480");
    QTest::newRow("width hex") << "width=$1F" << "width" << QVariant("$1F");
    QTest::newRow("width 1200") << "width=1200" << "width" << QVariant("1200");
    QTest::newRow("position out of range") << "position=150" << "position" << QVariant(150);
    // save() writes hbdst and istyw, yet load() ignores what the file says about them and the
    // defaults stay.
    QTest::newRow("hbdst not read") << "hbdst=x.jpg" << "hbdst" << QVariant("合并.jpg");
    QTest::newRow("istyw not read") << "istyw=1" << "istyw" << QVariant(0);
    QTest::newRow("tranext any text") << "tranext=heic" << "tranext" << QVariant("heic");
    QTest::newRow("outdir") << "outdir=/data/out/" << "outdir" << QVariant("/data/out/");
    // 9000000000 does not fit in 32 bits, so this row fails if the value passes through an int.
    QTest::newRow("maxpixels") << "maxpixels=9000000000" << "maxpixels" << QVariant(qint64(9000000000));
    QTest::newRow("maxpixels junk") << "maxpixels=lots" << "maxpixels" << QVariant(qint64(500000000));
    QTest::newRow("maxpixels zero") << "maxpixels=0" << "maxpixels" << QVariant(qint64(500000000));
    QTest::newRow("converter_timeout") << "converter_timeout=30" << "converter_timeout" << QVariant(30);
    QTest::newRow("converter_timeout negative") << "converter_timeout=-1" << "converter_timeout" << QVariant(120);
    // load() puts this text below the "[Conf]" header. It opens a second section, so cutnums=7
    // belongs to "Other" and the default 0 remains.
    QTest::newRow("other section ignored") << "x=1\r\n[Other]\r\ncutnums=7" << "cutnums" << QVariant(0);
    QTest::newRow("key case") << "CUTNUMS=7" << "cutnums" << QVariant(7);
}

void TestSettings::load()
{
    QFETCH(QString, conf);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    writeBytes(m_ini, ("[Conf]\r\n" + conf + "\r\n").toUtf8());
    const MainSettings s = MainSettings::load(m_ini);
    // Maps the names in the "field" column to the loaded values. A row for another field needs an
    // entry here; value() gives an invalid QVariant for an unknown name, hence the contains()
    // check first.
    const QHash<QString, QVariant> fields{
        {"tid", s.tid},
        {"width", s.width},
        {"position", s.position},
        {"cutnums", s.cutnums},
        {"hbdst", s.hbdst},
        {"istyw", s.istyw},
        {"tranext", s.tranext},
        {"outdir", s.outdir},
        {"maxpixels", s.maxpixels},
        {"converter_timeout", s.converter_timeout},
    };
    QVERIFY(fields.contains(field));
    QCOMPARE(fields.value(field), expected);
}

void TestSettings::saveKeepsForeignLines()
{
    writeBytes(m_ini, "; written by hand\r\n"
                      "[Conf]\r\n"
                      "maxpixels=100000000\r\n"
                      "tid=2\r\n"
                      "future=keep me\r\n"
                      "\r\n"
                      "[Other]\r\n"
                      "tid=9\r\n");
    MainSettings s = MainSettings::load(m_ini);
    QCOMPARE(s.maxpixels, qint64(100000000));
    s.tid = 1;
    QVERIFY(s.save(m_ini));

    // Keys already in the section keep their place and only the value changes: tid goes from 2 to
    // 1 ahead of the unknown key future. Absent keys follow at the end of "Conf", in the order of
    // a first save and before "[Other]", whose own tid=9 must stay.
    const QStringList expected{
        "; written by hand", "[Conf]", "maxpixels=100000000", "tid=1", "future=keep me",
        "width=480", "position=90", "cuttid=0", "cutnums=0", "outdir=", "hbdst=合并.jpg",
        "cutpre=切片", "pagetid=0", "istranjpg=0", "istrandel=0", "istyw=0", "tranext=jpg",
        "[Other]", "tid=9",
    };
    QCOMPARE(lines(m_ini), expected);
}

void TestSettings::chineseTextSurvives()
{
    // The values set here all differ from the defaults, so a key lost on the way out or back is
    // noticed. hbdst and istyw are not compared because load() does not take them from the file.
    MainSettings s;
    s.cutpre = QStringLiteral("长图切片");
    s.outdir = QStringLiteral("/home/用户/输出/");
    s.width = QStringLiteral("720");
    s.tid = 2;
    s.position = 85;
    s.cuttid = 1;
    s.cutnums = 1500;
    s.pagetid = 2;
    s.istranjpg = 1;
    s.istrandel = 1;
    s.tranext = QStringLiteral("webp");
    QVERIFY(s.save(m_ini));

    const MainSettings back = MainSettings::load(m_ini);
    QCOMPARE(back.cutpre, s.cutpre);
    QCOMPARE(back.outdir, s.outdir);
    QCOMPARE(back.width, s.width);
    QCOMPARE(back.tid, s.tid);
    QCOMPARE(back.position, s.position);
    QCOMPARE(back.cuttid, s.cuttid);
    QCOMPARE(back.cutnums, s.cutnums);
    QCOMPARE(back.pagetid, s.pagetid);
    QCOMPARE(back.istranjpg, s.istranjpg);
    QCOMPARE(back.istrandel, s.istrandel);
    QCOMPARE(back.tranext, s.tranext);
}

void TestSettings::saveFailsWithoutFolder()
{
    // No test creates this config folder, and save() must not create it either: it has to return a
    // failed Result with a message.
    const QString ini = m_dir.filePath(QStringLiteral("config/config.ini"));
    const Result r = MainSettings().save(ini);
    QVERIFY(!r);
    QVERIFY(!r.message.isEmpty());
    QVERIFY(!QFileInfo::exists(ini));
}

void TestSettings::foldersOfTheLayout_data()
{
    QTest::addColumn<bool>("marker");  // the install rules' marker beside the updater
    QTest::addColumn<bool>("updater"); // seen from the updater (else from the main program)
    QTest::newRow("own folder") << false << false;
    QTest::newRow("own folder, updater") << false << true;
    QTest::newRow("installed") << true << false;
    QTest::newRow("installed, updater") << true << true;
}

// A program in its own folder keeps everything there; an installed one
// (the marker in <prefix>/libexec/pixvane/) keeps its settings, logs and
// downloads in the user's folders and finds the updater in libexec.
void TestSettings::foldersOfTheLayout()
{
    QFETCH(bool, marker);
    QFETCH(bool, updater);
    QStandardPaths::setTestModeEnabled(true);
    // Test mode moves the standard folders away from the user's real ones. The guard ends it on
    // every way out, including the return inside a failed QCOMPARE.
    const auto normalPaths = qScopeGuard([] { QStandardPaths::setTestModeEnabled(false); });
    const QString prefix = m_dir.filePath(QStringLiteral("prefix"));
    const QString bin = prefix + QStringLiteral("/bin/");
    const QString helper = prefix + QStringLiteral("/libexec/pixvane/");
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(helper));
    // The tree outlives a data row, so a marker left by an earlier row must go before this row
    // decides whether to write one.
    QFile::remove(helper + AppPaths::installMarkerName());
    if (marker)
        writeBytes(helper + AppPaths::installMarkerName(), "installed\n");

    const AppPaths p = updater ? AppPaths::forUpdater(helper) : AppPaths::forMainProgram(bin);
    QCOMPARE(p.installed, marker);
    if (!marker) {
        const QString own = updater ? helper : bin;
        QCOMPARE(p.appdir, own);
        QCOMPARE(p.helperdir, own);
        QCOMPARE(p.configini, own + QStringLiteral("config/config.ini"));
        QCOMPARE(p.logdir, own + QStringLiteral("log/"));
        QCOMPARE(p.downloaddir, own);
        QCOMPARE(p.workdir, own);
        return;
    }
    // Both programs agree on every folder.
    QCOMPARE(p.appdir, bin);
    // The updater is given only the helper folder and the main program only bin, so each has to
    // derive the other folder from its own.
    QCOMPARE(p.helperdir, helper);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/pixvane/";
    QCOMPARE(p.configdir, config);
    QCOMPARE(p.configini, config + QStringLiteral("config.ini"));
    QCOMPARE(p.downloaddir, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + u'/');
    QVERIFY(!p.logdir.startsWith(prefix));
    QVERIFY(p.logdir.startsWith(QDir::homePath()));
    QVERIFY(!p.workdir.startsWith(prefix));
    // The main program's own configuration folder is that same folder.
    const QString name = QCoreApplication::applicationName();
    // AppConfigLocation ends with the application name, so the name is changed for this one
    // comparison and then put back. p was built before that and does not depend on the change.
    QCoreApplication::setApplicationName(QStringLiteral("pixvane"));
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u'/', config);
    QCoreApplication::setApplicationName(name);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
