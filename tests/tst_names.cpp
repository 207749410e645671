// Output names from a pattern, and several sizes and formats per source:
// every output is planned with its own name, size and existing-file
// decision; a rerun replaces only our own outputs; the source goes to the
// trash once, after all of them.
#include "fixtures.h"

#include "batch/jobplan.h"
#include "batch/outcometext.h"
#include "batch/runner.h"
#include "batch/runplan.h"
#include "imaging/loader.h"
#include "util/trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace pixvane;
using vips::VImage;

namespace {

QSize sizeOf(const QString &path)
{
    const VImage image = fixtures::load(path);
    return {image.width(), image.height()};
}

QList<QSize> widths(const QList<int> &values)
{
    QList<QSize> sizes;
    for (int v : values)
        sizes.append(QSize(v, 0));
    return sizes;
}

using fixtures::put16;
using fixtures::put32;

// A JPEG whose EXIF block (little-endian TIFF, IFD 0 pointing to the EXIF
// directory) holds DateTimeOriginal `taken` ("YYYY:MM:DD HH:MM:SS").
void writeTakenJpeg(const QString &path, const QByteArray &taken)
{
    QByteArray t("II*\0", 4);
    put32(t, 8);
    put16(t, 1);
    fixtures::tiffEntry(t, 0x8769, 4, 1, 26); // the EXIF directory, at 26
    put32(t, 0);
    put16(t, 1);
    fixtures::tiffEntry(t, 0x9003, 2, 20, 44); // DateTimeOriginal, at 44
    put32(t, 0);
    t.append(taken.left(19) + QByteArray(1, '\0'));
    const QByteArray exif = QByteArray("Exif\0\0", 6) + t;
    imaging::ensureEngine();
    VImage image = VImage::black(40, 30).new_from_image({90, 120, 200}).cast(VIPS_FORMAT_UCHAR).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    vips_image_set_blob_copy(image.get_image(), VIPS_META_EXIF_NAME, exif.constData(), size_t(exif.size()));
    image.jpegsave(QFile::encodeName(path).constData());
}

} // namespace

class TestNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void sizesAndFormats_data();
    void sizesAndFormats();
    void rerunReplacesOnlyOurs();
    void numberAndDate();
    void sameNameForTwoSources();
    void refusedPatterns_data();
    void refusedPatterns();
    void sourceGoesAfterAllOutputs_data();
    void sourceGoesAfterAllOutputs();
    void commandLine_data();
    void commandLine();

private:
    JobOptions compressOptions(const QStringList &sources) const;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_trash;
};

void TestNames::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // An empty trash of each test's own.
    m_trash = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_trash->path()));
}

JobOptions TestNames::compressOptions(const QStringList &sources) const
{
    JobOptions options;
    options.job = Job::Compress;
    options.list = sources;
    options.outdir = m_dir->filePath(QStringLiteral("out"));
    options.threads = 2;
    return options;
}

void TestNames::sizesAndFormats_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::addColumn<QStringList>("formats");
    // Per source (wide.png 100x80, tall.png 60x90), the outputs in plan
    // order as "name WxH".
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("default pattern with two widths")
        << QString() << 0 << widths({50, 20}) << QStringList{"webp", "jpg"}
        << QStringList{"wide_50.webp 50x40", "wide_50.jpg 50x40", "wide_20.webp 20x16", "wide_20.jpg 20x16",
                       "tall_50.webp 50x75", "tall_50.jpg 50x75", "tall_20.webp 20x30", "tall_20.jpg 20x30"};
    QTest::newRow("long edge, both sides in the name")
        << QStringLiteral("{name}_{width}x{height}") << 4 << widths({50, 30}) << QStringList{"png", "jpg"}
        << QStringList{"wide_50x40.png 50x40", "wide_50x40.jpg 50x40", "wide_30x24.png 30x24", "wide_30x24.jpg 30x24",
                       "tall_34x50.png 34x50", "tall_34x50.jpg 34x50", "tall_20x30.png 20x30", "tall_20x30.jpg 20x30"};
    QTest::newRow("boxes")
        << QStringLiteral("{height}-{name}") << 3 << QList<QSize>{QSize(40, 40), QSize(90, 60)} << QStringList{"webp", "png"}
        << QStringList{"32-wide.webp 40x32", "32-wide.png 40x32", "60-wide.webp 75x60", "60-wide.png 75x60",
                       "40-tall.webp 27x40", "40-tall.png 27x40", "60-tall.webp 40x60", "60-tall.png 40x60"};
}

// Every size in every format, each a planned output of its own, named by
// the pattern from the size the plan computed, written at that size.
void TestNames::sizesAndFormats()
{
    QFETCH(QString, pattern);
    QFETCH(int, mode);
    QFETCH(QList<QSize>, sizes);
    QFETCH(QStringList, formats);
    QFETCH(QStringList, expected);
    const QString wide = m_dir->filePath(QStringLiteral("wide.png"));
    const QString tall = m_dir->filePath(QStringLiteral("tall.png"));
    fixtures::write(wide, {.width = 100, .height = 80});
    fixtures::write(tall, {.width = 60, .height = 90});
    JobOptions options = compressOptions({wide, tall});
    options.namePattern = pattern;
    options.resizeMode = mode;
    options.sizes = sizes;
    options.size = sizes.front().width();
    options.boxHeight = sizes.front().height();
    options.formats = formats;
    options.format = formats.front();
    QCOMPARE(checkJob(options).kind, JobCheck::Ok);

    const RunPlan plan = planRun(options);
    QCOMPARE(plan.entries.size(), size_t(2));
    QStringList planned;
    for (const PlannedEntry &e : plan.entries) {
        QCOMPARE(e.outputs.size(), size_t(4));
        for (const PlannedOutput &o : e.outputs) {
            QCOMPARE(o.target, Target::New);
            planned.append(QFileInfo(o.dest).fileName() + QStringLiteral(" %1x%2").arg(o.width).arg(o.height));
        }
    }
    QCOMPARE(planned, expected);
    // The dry run tells every one of them.
    QCOMPARE(outcometext::describePlan(plan, options).size(), qsizetype(8));

    RunSummary summary;
    fixtures::runLines(options, &summary);
    QCOMPARE(summary.done, 2);
    QCOMPARE(summary.failed, 0);
    for (const QString &line : expected) {
        const QString name = line.section(u' ', 0, 0);
        const QStringList size = line.section(u' ', 1).split(u'x');
        QCOMPARE(sizeOf(options.outdir + u'/' + name), QSize(size[0].toInt(), size[1].toInt()));
    }
    QCOMPARE(QDir(options.outdir).entryList(QDir::Files).size(), qsizetype(8));
}

// A rerun replaces the outputs of ours; a file the user put at one of the
// names stays as it is, and that output takes a free name.
void TestNames::rerunReplacesOnlyOurs()
{
    const QString source = m_dir->filePath(QStringLiteral("photo.png"));
    fixtures::write(source, {.width = 100, .height = 80});
    JobOptions options = compressOptions({source});
    options.sizes = widths({50, 20});
    options.size = 50;
    options.formats = {"webp", "jpg"};
    options.format = "webp";
    RunSummary summary;
    fixtures::runLines(options, &summary);
    QCOMPARE(summary.done, 1);

    const QString users = options.outdir + QStringLiteral("/photo_20.jpg");
    QFile::remove(users);
    fixtures::write(users, {.width = 7, .height = 7});
    const QByteArray theirs = fixtures::readBytes(users);

    const RunPlan plan = planRun(options);
    QCOMPARE(plan.entries.size(), size_t(1));
    const PlannedEntry &e = plan.entries.front();
    QCOMPARE(e.outputs.size(), size_t(4));
    for (const PlannedOutput &o : e.outputs) {
        if (QFileInfo(o.dest).fileName() == u"photo_20 (2).jpg")
            QCOMPARE(o.target, Target::Renamed);
        else
            QCOMPARE(o.target, Target::Rerun);
    }
    QVERIFY(!e.replacing.contains(users));

    fixtures::runLines(options, &summary);
    QCOMPARE(summary.done, 1);
    QCOMPARE(fixtures::readBytes(users), theirs);
    QCOMPARE(sizeOf(options.outdir + QStringLiteral("/photo_20 (2).jpg")), QSize(20, 16));
    QCOMPARE(QDir(options.outdir).entryList(QDir::Files).size(), qsizetype(5));
}

// {n} is the entry's place in the list; {date} the EXIF date taken, else
// the file's modification time; {ext} the source's extension.
void TestNames::numberAndDate()
{
    const QString taken = m_dir->filePath(QStringLiteral("taken.jpg"));
    writeTakenJpeg(taken, "2020:05:06 07:08:09");
    const QString plain = m_dir->filePath(QStringLiteral("plain.png"));
    fixtures::write(plain, {.width = 40, .height = 30});
    {
        QFile file(plain);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime(QDate(2019, 2, 3), QTime(12, 0)), QFileDevice::FileModificationTime));
    }
    QFile::copy(plain, m_dir->filePath(QStringLiteral("notes.txt")));

    JobOptions options = compressOptions({m_dir->filePath(QStringLiteral("notes.txt")), taken, plain});
    options.namePattern = QStringLiteral("{n}_{date}_{name}-{ext}");
    options.keepSize = true;
    options.format = QStringLiteral("png");
    const RunPlan plan = planRun(options);
    QCOMPARE(plan.entries.size(), size_t(3));
    QCOMPARE(QFileInfo(plan.entries[1].dest).fileName(), QStringLiteral("2_2020-05-06_taken-jpg.png"));
    QCOMPARE(QFileInfo(plan.entries[2].dest).fileName(), QStringLiteral("3_2019-02-03_plain-png.png"));
    RunSummary summary;
    fixtures::runLines(options, &summary);
    QCOMPARE(summary.done, 2);
    QVERIFY(QFileInfo::exists(plan.entries[1].dest));
    QCOMPARE(sizeOf(plan.entries[2].dest), QSize(40, 30));
}

// Two sources that the pattern names alike: the later one takes a free
// name, as any output whose name is taken.
void TestNames::sameNameForTwoSources()
{
    const QString a = m_dir->filePath(QStringLiteral("a.png"));
    const QString b = m_dir->filePath(QStringLiteral("b.png"));
    fixtures::write(a);
    fixtures::write(b);
    JobOptions options = compressOptions({a, b});
    options.namePattern = QStringLiteral("cover");
    const RunPlan plan = planRun(options);
    QCOMPARE(QFileInfo(plan.entries[0].dest).fileName(), QStringLiteral("cover.jpg"));
    QCOMPARE(plan.entries[0].target, Target::New);
    QCOMPARE(QFileInfo(plan.entries[1].dest).fileName(), QStringLiteral("cover (2).jpg"));
    QCOMPARE(plan.entries[1].target, Target::Renamed);
    RunSummary summary;
    fixtures::runLines(options, &summary);
    QCOMPARE(summary.done, 2);
    QCOMPARE(QDir(options.outdir).entryList(QDir::Files), (QStringList{"cover (2).jpg", "cover.jpg"}));
}

void TestNames::refusedPatterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("sizes");
    QTest::newRow("parent folder") << QStringLiteral("../{name}") << 1;
    QTest::newRow("folder") << QStringLiteral("sub/{name}") << 1;
    QTest::newRow("backslash") << QStringLiteral("..\\{name}") << 1;
    QTest::newRow("only a slash") << QStringLiteral("/") << 1;
    QTest::newRow("unknown placeholder") << QStringLiteral("{name}_{size}") << 1;
    QTest::newRow("open brace") << QStringLiteral("{name") << 1;
    QTest::newRow("blank") << QStringLiteral("  ") << 1;
    QTest::newRow("several sizes, one name") << QStringLiteral("{name}_{n}") << 2;
}

// A pattern that would leave the output folder, or cannot name every
// output apart, stops the run before it starts: nothing is written.
void TestNames::refusedPatterns()
{
    QFETCH(QString, pattern);
    QFETCH(int, sizes);
    const QString source = m_dir->filePath(QStringLiteral("photo.png"));
    fixtures::write(source);
    JobOptions options = compressOptions({source});
    options.namePattern = pattern;
    options.sizes = sizes > 1 ? widths({30, 20}) : QList<QSize>();
    const JobCheck check = checkJob(options);
    QCOMPARE(check.kind, JobCheck::MessageBox);
    QVERIFY(!check.text.isEmpty());
    if (sizes == 1)
        QVERIFY(namePatternProblem(pattern) != NamePatternProblem::None);
    QVERIFY(!QFileInfo::exists(options.outdir));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("photo.png.jpg"))));
}

void TestNames::sourceGoesAfterAllOutputs_data()
{
    QTest::addColumn<bool>("userFile"); // a file of the user's at one output's name, policy skip
    QTest::newRow("all written") << false;
    QTest::newRow("one skipped") << true;
}

// With delete-sources the source goes to the trash once, after every one
// of its outputs is written; one output skipped keeps it.
void TestNames::sourceGoesAfterAllOutputs()
{
    QFETCH(bool, userFile);
    const QString source = m_dir->filePath(QStringLiteral("photo.png"));
    fixtures::write(source, {.width = 100, .height = 80});
    JobOptions options = compressOptions({source});
    options.deleteSources = true;
    options.sizes = widths({50, 20});
    options.size = 50;
    options.formats = {"webp", "jpg"};
    options.format = "webp";
    if (userFile) {
        options.existing = ExistingPolicy::Skip;
        QDir().mkpath(options.outdir);
        fixtures::write(options.outdir + QStringLiteral("/photo_50.jpg"), {.width = 5, .height = 5});
    }
    const RunPlan plan = planRun(options);
    QCOMPARE(plan.entries.front().outputs.size(), size_t(4));
    QCOMPARE(plan.entries.front().removal == PlannedEntry::Removal::Trash, !userFile);
    const QStringList described = outcometext::describePlan(plan, options);
    QCOMPARE(described.size(), qsizetype(4));
    // The removal is told once, on the last output's line.
    for (qsizetype i = 0; i < described.size(); ++i)
        QCOMPARE(described[i].contains(QStringLiteral("回收站")), !userFile && i == 3);

    RunSummary summary;
    const QStringList lines = fixtures::runLines(options, &summary);
    QCOMPARE(summary.failed, 0);
    QCOMPARE(QFileInfo::exists(source), userFile);
    const QStringList written = QDir(options.outdir).entryList({"photo_*"}, QDir::Files);
    QCOMPARE(written, (QStringList{"photo_20.jpg", "photo_20.webp", "photo_50.jpg", "photo_50.webp"}));
    QCOMPARE(sizeOf(options.outdir + QStringLiteral("/photo_50.jpg")), userFile ? QSize(5, 5) : QSize(50, 40));
    const QStringList trashed = QDir(homeTrashFolder() + QStringLiteral("/files")).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(trashed, userFile ? QStringList() : QStringList{"photo.png"});
}

void TestNames::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said"); // in standard error (a usage error) or output
    QTest::newRow("a folder in the name") << QStringList{"--name", "../{name}"} << 2 << "--name";
    QTest::newRow("a slash") << QStringList{"--name", "a/{name}"} << 2 << "--name";
    QTest::newRow("unknown placeholder") << QStringList{"--name", "{name}_{size}"} << 2 << "{size}";
    QTest::newRow("several sizes, one name") << QStringList{"--width", "20,40", "--name", "{name}"} << 2 << "--name";
    QTest::newRow("several sizes for a merge") << QStringList{"--job", "merge", "--width", "20,40"} << 2 << "compress";
    QTest::newRow("dry run") << QStringList{"-n", "--width", "20,40", "--format", "webp,jpg"} << 0 << "photo_40.jpg";
    QTest::newRow("run") << QStringList{"--long-edge", "20,40", "--format", "png,jpg", "--summary", "json"} << 0
                         << "photo_40.png";
}

// pixvane-batch: --name and the lists are usage errors when they cannot
// run; -n tells every output, the JSON record of the source lists them.
void TestNames::commandLine()
{
#ifndef PIXVANE_BATCH_BIN
    QSKIP("pixvane-batch not built");
#else
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, said);
    const QString source = m_dir->filePath(QStringLiteral("photo.png"));
    const QString second = m_dir->filePath(QStringLiteral("other.png"));
    fixtures::write(source, {.width = 100, .height = 80});
    fixtures::write(second, {.width = 60, .height = 90});
    const QString out = m_dir->filePath(QStringLiteral("out"));
    QProcess batch;
    batch.start(QStringLiteral(PIXVANE_BATCH_BIN), arguments + QStringList{"--out", out, source, second});
    QVERIFY(batch.waitForFinished(60000));
    const QString stdoutText = QString::fromUtf8(batch.readAllStandardOutput());
    const QString stderrText = QString::fromUtf8(batch.readAllStandardError());
    QCOMPARE(batch.exitCode(), status);
    QVERIFY2((status == 2 ? stderrText : stdoutText).contains(said), qPrintable(stdoutText + stderrText));
    if (status == 2 || arguments.contains(QStringLiteral("-n"))) {
        QVERIFY(!QFileInfo::exists(out));
        if (status == 0)
            QCOMPARE(stdoutText.trimmed().split(u'\n').size(), qsizetype(8));
        return;
    }
    const QJsonObject summary = QJsonDocument::fromJson(stdoutText.trimmed().split(u'\n').last().toUtf8()).object();
    const QJsonArray entries = summary[QStringLiteral("entries")].toArray();
    QCOMPARE(entries.size(), qsizetype(2));
    for (const QJsonValue &entry : entries)
        QCOMPARE(entry[QStringLiteral("outputs")].toArray().size(), qsizetype(4));
    QCOMPARE(sizeOf(out + QStringLiteral("/photo_40.png")), QSize(40, 32));
    QCOMPARE(sizeOf(out + QStringLiteral("/other_27.jpg")), QSize(27, 40));
#endif
}

QTEST_GUILESS_MAIN(TestNames)
#include "tst_names.moc"
