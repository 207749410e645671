// The plan decides and the run only carries it out: frames the loader cannot
// see, files edited between the plan and the commit, multi-file outputs that
// fail part way, and a trash that checks what it took.
#include "batch/runner.h"
#include "batch/outcometext.h"
#include "batch/runplan.h"
#include "batch/sourceremoval.h"
#include "fixtures.h"
#include "imaging/formats.h"
#include "imaging/frames.h"
#include "imaging/loader.h"
#include "imaging/writer.h"
#include "util/trash.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <functional>
#include <memory>

using namespace pixvane;
using vips::VImage;

namespace {

using fixtures::crc32Of;
using fixtures::bigEndian32;

// A PNG chunk with its length and CRC.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(crc32Of(type + data));
}

// A PNG that declares `frames` frames in an acTL chunk: the loader reads its
// still image only, as it does with the frames of a real animated PNG.
void writeAnimatedPng(const QString &path, int frames, int width = 10, int height = 10)
{
    fixtures::write(path, {.width = width, .height = height});
    QByteArray bytes = fixtures::readBytes(path);
    const qsizetype idat = bytes.indexOf("IDAT") - 4;
    QVERIFY(idat > 8);
    bytes.insert(idat, pngChunk("acTL", bigEndian32(quint32(frames)) + bigEndian32(0)));
    fixtures::writeBytes(path, bytes);
}

// An ISO-BMFF box.
QByteArray box(const QByteArray &type, const QByteArray &payload)
{
    return bigEndian32(quint32(8 + payload.size())) + type + payload;
}

// A GIF of `frames` 1x1 frames, written byte by byte.
QByteArray gifOfFrames(int frames)
{
    QByteArray gif("GIF89a");
    gif += QByteArray("\x01\x00\x01\x00\x80\x00\x00", 7); // 1x1, a global table of 2 colours
    gif += QByteArray("\x00\x00\x00\xff\xff\xff", 6);
    for (int i = 0; i < frames; ++i) {
        gif += QByteArray("\x21\xf9\x04\x00\x01\x00\x00\x00", 8); // delay 1
        gif += QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        gif += QByteArray("\x02\x02\x44\x01\x00", 5); // LZW: one pixel
    }
    gif += ';';
    return gif;
}

// A noisy PNG (it compresses badly, so its data is spread over the file).
void writeNoise(const QString &path, int width, int height)
{
    imaging::ensureEngine();
    auto band = [&] { return (VImage::gaussnoise(width, height, VImage::option()->set("sigma", 60)) + 128).cast(VIPS_FORMAT_UCHAR); };
    const VImage noise = band().bandjoin({band(), band()}).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    noise.pngsave(QFile::encodeName(path).constData());
}

QStringList namesIn(const QString &folder, const QString &pattern)
{
    QStringList names = QDir(folder).entryList({pattern}, QDir::Files);
    names.sort();
    return names;
}

QHash<QString, QByteArray> bytesOf(const QString &folder, const QStringList &names)
{
    QHash<QString, QByteArray> bytes;
    for (const QString &name : names)
        bytes.insert(name, fixtures::readBytes(folder + u'/' + name));
    return bytes;
}

// Nothing of ours half-written anywhere below root.
void verifyNoTemporaryFiles(const QString &root)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        QVERIFY2(!it.next().endsWith(u".part"), qPrintable(it.filePath()));
}

} // namespace

class TestPlanCommit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void folderFlushLeavesDeferredDataOwed_data();
    void folderFlushLeavesDeferredDataOwed();
    void init();
    void framesFromTheFile_data();
    void framesFromTheFile();
    void framesTheLoaderCannotSee_data();
    void framesTheLoaderCannotSee();
    void animationLimitsHoldPerFrame();
    void mergeKeepsAnAnimationItHoldsOneFrameOf();
    void editedBeforeTheCommitIsKept_data();
    void editedBeforeTheCommitIsKept();
    void failedCutKeepsWhatItWouldReplace();
    void trashChecksWhatItTook();
    void sourceStaysWhenItsOutputChanged();
    void copyOfWebpJudgedByTheOutputList();
    void sourceChangedAfterThePlan_data();
    void sourceChangedAfterThePlan();

private:
    std::unique_ptr<QTemporaryDir> m_trash;
};

void TestPlanCommit::init()
{
    // An empty trash of each test's own, on the temporary folder's disk.
    m_trash = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_trash->path()));
}

void TestPlanCommit::framesFromTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: made by the row's own code below
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("readable");

    QTest::newRow("a still PNG") << "still.png" << QByteArray() << 1 << 1;
    QTest::newRow("an animated PNG: three frames, one readable") << "apng.png" << QByteArray() << 3 << 1;
    QTest::newRow("a GIF of more frames than the loader takes") << "many.gif" << gifOfFrames(4100) << 4100 << -1;
    QTest::newRow("a GIF of a few frames") << "few.gif" << gifOfFrames(3) << 3 << 3;
    // An image sequence: its movie box holds 7 samples.
    const QByteArray stsz = box("stsz", QByteArray(4, '\0') + bigEndian32(0) + bigEndian32(7));
    const QByteArray moov = box("moov", box("trak", box("mdia", box("minf", box("stbl", stsz)))));
    QTest::newRow("an AVIF sequence counts its samples")
        << "seq.avif" << box("ftyp", QByteArray("avis") + bigEndian32(0) + "avismif1miaf") + moov << 7 << 1;
    QTest::newRow("an AVIF sequence without a readable movie box: more than one")
        << "seq2.avif" << box("ftyp", QByteArray("avif") + bigEndian32(0) + "avifmif1avis") << 2 << 1;
    QTest::newRow("a truncated PNG") << "cut.png" << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << 1 << 1;
}

void TestPlanCommit::framesFromTheFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, frames);
    QFETCH(int, readable);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (name == u"still.png")
        fixtures::write(path, {.width = 5, .height = 5});
    else if (name == u"apng.png")
        writeAnimatedPng(path, 3);
    else
        fixtures::writeBytes(path, bytes);
    const imaging::SourceFrames counted = imaging::sourceFrames(path);
    QCOMPARE(counted.frames, frames);
    if (readable >= 0)
        QCOMPARE(counted.readable, readable);
    else
        QVERIFY2(counted.readable < counted.frames, qPrintable(QString::number(counted.readable)));
}

// The plan refuses to replace or remove a source whose frames its output
// cannot keep, and the dry run says what the run does.
void TestPlanCommit::framesTheLoaderCannotSee_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<bool>("removes");
    QTest::addColumn<QString>("planSays");

    QTest::newRow("an animated PNG compressed in place") << "png" << true << false
                                                         << "源文件有 3 帧，输出只能保存第一帧，未替换源文件";
    QTest::newRow("an animated PNG to GIF, sources deleted") << "gif" << false << true
                                                             << "源文件有 3 帧，输出只有 1 帧，不移入回收站";
    QTest::newRow("an animated PNG to JPEG, sources deleted") << "jpg" << false << true
                                                              << "源文件有 3 帧，输出只有 1 帧，不移入回收站";
}

void TestPlanCommit::framesTheLoaderCannotSee()
{
    QFETCH(QString, format);
    QFETCH(bool, inPlace);
    QFETCH(bool, removes);
    QFETCH(QString, planSays);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("anim.png"));
    writeAnimatedPng(source, 3);
    const QByteArray before = fixtures::readBytes(source);
    JobOptions o;
    o.list = {source};
    o.keepSize = true;
    o.format = format;
    o.outdir = inPlace ? dir.path() : dir.filePath(QStringLiteral("out"));
    o.deleteSources = removes;

    const RunPlan plan = planRun(o);
    QCOMPARE(plan.entries.size(), size_t(1));
    QCOMPARE(plan.entries[0].frames, 3);
    QVERIFY(plan.entries[0].removal != PlannedEntry::Removal::Trash);
    const QString said = outcometext::describePlan(plan, o).join(u'\n');
    QVERIFY2(said.contains(planSays), qPrintable(said));

    RunSummary summary;
    const QStringList lines = fixtures::runLines(o, &summary);
    QCOMPARE(summary.failed, 1);
    QCOMPARE(summary.done, 0);
    QVERIFY2(lines.join(u'\n').contains(planSays.section(u'，', 0, 0)), qPrintable(lines.join(u'\n')));
    QCOMPARE(fixtures::readBytes(source), before);
    verifyNoTemporaryFiles(dir.path());
}

// The format's size limit holds for each frame of an animation: 170 frames
// of 64x100 (17000 rows stacked) make an animated WebP.
void TestPlanCommit::animationLimitsHoldPerFrame()
{
    imaging::ensureEngine();
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("long.gif"));
    VImage frames = VImage::black(64, 100 * 170).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    frames = frames + VImage::xyz(64, 100 * 170)[1] % 200;
    frames = frames.cast(VIPS_FORMAT_UCHAR).copy();
    frames.set("page-height", 100);
    frames.gifsave(QFile::encodeName(source).constData());
    JobOptions o;
    o.list = {source};
    o.keepSize = true;
    o.format = QStringLiteral("webp");
    RunSummary summary;
    const QStringList lines = fixtures::runLines(o, &summary);
    QVERIFY2(summary.done == 1, qPrintable(lines.join(u'\n')));
    imaging::ImageInfo info;
    QVERIFY(imaging::imageInfo(dir.filePath(QStringLiteral("outdir/long.webp")), &info));
    QCOMPARE(info.width, 64);
    QCOMPARE(info.pages, 170);
}

// A merge holds one frame of an animated PNG: the picture goes into the
// merged file, the source stays though its removal was asked for, and says so.
void TestPlanCommit::mergeKeepsAnAnimationItHoldsOneFrameOf()
{
    QTemporaryDir dir;
    const QString anim = dir.filePath(QStringLiteral("a.png"));
    const QString still = dir.filePath(QStringLiteral("b.png"));
    writeAnimatedPng(anim, 3, 20, 10);
    fixtures::write(still, {.width = 20, .height = 10});
    JobOptions o;
    o.job = Job::Merge;
    o.list = {anim, still};
    o.format = QStringLiteral("png");
    o.mergeName = QStringLiteral("m.png");
    o.deleteSources = true;
    RunSummary summary;
    const QStringList lines = fixtures::runLines(o, &summary);
    const QString all = lines.join(u'\n');
    const VImage merged = fixtures::load(dir.filePath(QStringLiteral("outdir/m.png")));
    QCOMPARE(merged.height(), 20); // both pictures went in
    QVERIFY(QFileInfo::exists(anim));
    QVERIFY(!QFileInfo::exists(still)); // into the trash
    QVERIFY2(all.contains(QStringLiteral("未删除：源文件有 3 帧，输出只有 1 帧")), qPrintable(all));
    QCOMPARE(summary.failed, 1);
}

// Between the plan and the commit the user saves over a file the plan chose
// to replace: their file stays, the output takes a free name and says so.
void TestPlanCommit::editedBeforeTheCommitIsKept_data()
{
    QTest::addColumn<int>("job");
    QTest::addColumn<QString>("edited"); // the output of the first run the user then edits
    QTest::addColumn<QString>("savedAs");

    QTest::newRow("compress: our earlier output") << int(Job::Compress) << "out/a.jpg" << "out/a (2).jpg";
    QTest::newRow("cut: one earlier piece") << int(Job::Cut) << "out/a.png_cut_2_.jpg" << "out/a.png_cut_2_ (2).jpg";
    QTest::newRow("merge: our earlier merged file") << int(Job::Merge) << "out/m.jpg" << "out/m (2).jpg";
}

void TestPlanCommit::editedBeforeTheCommitIsKept()
{
    QFETCH(int, job);
    QFETCH(QString, edited);
    QFETCH(QString, savedAs);
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    fixtures::write(root + QStringLiteral("a.png"), {.width = 40, .height = 40});
    fixtures::write(root + QStringLiteral("b.png"), {.width = 40, .height = 40, .colour = {10, 200, 30}});
    JobOptions o;
    o.job = Job(job);
    o.list = {root + QStringLiteral("a.png")};
    if (o.job == Job::Merge)
        o.list.append(root + QStringLiteral("b.png"));
    o.keepSize = true;
    o.format = QStringLiteral("jpg");
    o.count = 2;
    o.mergeName = QStringLiteral("m.jpg");
    o.outdir = root + QStringLiteral("out");
    RunSummary first;
    fixtures::runLines(o, &first);
    QCOMPARE(first.failed, 0);
    QVERIFY(QFileInfo::exists(root + edited));

    // The rerun plans to replace our earlier output...
    const RunPlan plan = planRun(o);
    const Target decided = o.job == Job::Merge ? plan.mergeTarget : plan.entries[0].target;
    QCOMPARE(decided, Target::Rerun);
    // ...and the user paints over it before the run gets there.
    fixtures::write(root + edited, {.width = 9, .height = 9, .colour = {1, 2, 3}});
    const QByteArray theirs = fixtures::readBytes(root + edited);

    QStringList lines;
    BatchRunner runner;
    connect(&runner, &BatchRunner::line, this, [&](const QString &l) { lines.append(l); });
    const RunSummary summary = runner.run(o, plan);
    const QString all = lines.join(u'\n');
    QCOMPARE(summary.failed, 0);
    QCOMPARE(fixtures::readBytes(root + edited), theirs);
    QVERIFY2(QFileInfo::exists(root + savedAs), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("在处理期间被改动，未替换，输出另存为 ") + root + savedAs), qPrintable(all));
    verifyNoTemporaryFiles(root);
}

// A cut that fails part way, over an earlier cut it would replace: every
// path holds what it held before, and nothing half-made is left.
void TestPlanCommit::failedCutKeepsWhatItWouldReplace()
{
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    const QString source = root + QStringLiteral("a.png");
    writeNoise(source, 64, 800);
    JobOptions o;
    o.job = Job::Cut;
    o.list = {source};
    o.format = QStringLiteral("png");
    o.count = 4;
    o.outdir = root + QStringLiteral("out");
    RunSummary first;
    fixtures::runLines(o, &first);
    QCOMPARE(first.failed, 0);
    const QStringList pieces = namesIn(o.outdir, QStringLiteral("a.png_cut_*"));
    QCOMPARE(pieces.size(), 4);
    const QHash<QString, QByteArray> before = bytesOf(o.outdir, pieces);

    // The source's data is damaged two thirds of the way down: the first
    // strips decode, a later one does not.
    QByteArray bytes = fixtures::readBytes(source);
    for (qsizetype k = bytes.size() * 2 / 3; k < bytes.size() * 2 / 3 + 64; ++k)
        bytes[k] = char(bytes[k] ^ 0x5a);
    fixtures::writeBytes(source, bytes);
    o.existing = ExistingPolicy::Replace;
    RunSummary summary;
    const QStringList lines = fixtures::runLines(o, &summary);
    QCOMPARE(summary.failed, 1);
    // It failed after earlier strips were done.
    const QString all = lines.join(u'\n');
    QVERIFY2(all.contains(QStringLiteral("块")) && !all.contains(QStringLiteral("第 1 块")), qPrintable(all));
    QCOMPARE(namesIn(o.outdir, QStringLiteral("a.png_cut_*")), pieces);
    QCOMPARE(bytesOf(o.outdir, pieces), before);
    verifyNoTemporaryFiles(root);
    // The trash holds nothing of it either.
    QVERIFY(QDir(homeTrashFolder() + QStringLiteral("/files")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The trash checks that what it moved is the file that was checked: one
// renamed into the path meanwhile goes back.
void TestPlanCommit::trashChecksWhatItTook()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    fixtures::writeBytes(dir.filePath(QStringLiteral("read.png")), "the file the run read");
    const FileStamp read = stampOf(dir.filePath(QStringLiteral("read.png")));
    fixtures::writeBytes(path, "another file, renamed into place");
    bool trashed = true;
    const Result r = removeToTrash(path, &trashed, read);
    QVERIFY(!r);
    QVERIFY(!trashed);
    QCOMPARE(fixtures::readBytes(path), QByteArray("another file, renamed into place"));
    QVERIFY(QDir(homeTrashFolder() + QStringLiteral("/files")).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // The very file goes, and can come back.
    TrashedFile where;
    QVERIFY(removeToTrash(path, &trashed, stampOf(path), &where));
    QVERIFY(trashed);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(restoreFromTrash(where));
    QCOMPARE(fixtures::readBytes(path), QByteArray("another file, renamed into place"));
}

// An output the user saved over after it was written no longer shows the
// source: the source is not removed.
void TestPlanCommit::sourceStaysWhenItsOutputChanged()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a.png"));
    const QString output = dir.filePath(QStringLiteral("a.jpg"));
    fixtures::write(source, {.width = 8, .height = 8});
    fixtures::write(output, {.width = 8, .height = 8});
    RemovalRequest request;
    request.source = source;
    request.stamp = stampOf(source);
    request.outputs = {output};
    request.outputStamps = {stampOf(output)};
    fixtures::write(output, {.width = 9, .height = 9, .colour = {1, 2, 3}}); // the user's picture now
    const Result r = removeSource(request, nullptr, {});
    QVERIFY(!r);
    QVERIFY2(r.message.contains(QStringLiteral("输出文件在处理期间被改动")), qPrintable(r.message));
    QVERIFY(QFileInfo::exists(source));
    // As written, it goes.
    request.outputStamps = {stampOf(output)};
    QVERIFY(removeSource(request, nullptr, {}));
    QVERIFY(!QFileInfo::exists(source));
}

// The JPEG copy of a WebP that merge and cut read is ours only by the list
// of our outputs: a copy the user painted over (our mark still inside) stays.
void TestPlanCommit::copyOfWebpJudgedByTheOutputList()
{
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    fixtures::write(root + QStringLiteral("w.webp"), {.width = 20, .height = 20});
    JobOptions o;
    o.job = Job::Cut;
    o.list = {root + QStringLiteral("w.webp")};
    o.format = QStringLiteral("jpg");
    o.count = 2;
    RunSummary first;
    fixtures::runLines(o, &first);
    QCOMPARE(first.failed, 0);
    const QString copy = root + QStringLiteral("outdir/w.jpg");
    QVERIFY(QFileInfo::exists(copy));
    // Painted over in place: the bytes change, our mark stays inside.
    QByteArray bytes = fixtures::readBytes(copy);
    bytes.append("painted");
    fixtures::writeBytes(copy, bytes);
    const RunPlan plan = planRun(o);
    QCOMPARE(plan.entries[0].copyTarget, Target::Renamed);
    RunSummary second;
    fixtures::runLines(o, &second);
    QCOMPARE(second.failed, 0);
    QCOMPARE(fixtures::readBytes(copy), bytes);
}

// The plan reads each source once and the worker relies on what it read
// only while the file is still that one: a source changed after the plan is
// read as it is now (or fails when it is no file), and is never removed.
void TestPlanCommit::folderFlushLeavesDeferredDataOwed_data()
{
    QTest::addColumn<bool>("deferred");
    QTest::newRow("files flushed one by one") << false;
    QTest::newRow("files' data left to the end") << true;
}

// A removal flushes the folder its output went to. With the files' data
// deferred, that makes the names durable but not the other new files in
// the folder: the end of the run still owes them their flush.
void TestPlanCommit::folderFlushLeavesDeferredDataOwed()
{
    QFETCH(bool, deferred);
    QTemporaryDir dir;
    imaging::PendingFolders pending;
    pending.setDeferFileData(deferred);
    pending.add(dir.path());
    QVERIFY(pending.flush(dir.path()));
    QCOMPARE(pending.isEmpty(), !deferred);
    pending.flushAll();
    QVERIFY(pending.isEmpty());
}

void TestPlanCommit::sourceChangedAfterThePlan_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QSize>("written"); // the output's size; empty: none
    QTest::addColumn<bool>("removed");

    QTest::newRow("unchanged") << "" << QSize(40, 30) << true;
    QTest::newRow("grown") << "grown" << QSize(64, 48) << false;
    QTest::newRow("shrunk") << "shrunk" << QSize(16, 12) << false;
    QTest::newRow("replaced by another format") << "png" << QSize(24, 20) << false;
    QTest::newRow("replaced by a folder") << "folder" << QSize() << false;
    QTest::newRow("replaced by a link to another picture") << "link" << QSize(50, 20) << false;
}

void TestPlanCommit::sourceChangedAfterThePlan()
{
    QFETCH(QString, change);
    QFETCH(QSize, written);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    const QString source = root + QStringLiteral("a.jpg");
    const std::vector<double> now{10, 200, 30};
    fixtures::write(source, {.width = 40, .height = 30});
    fixtures::write(root + QStringLiteral("b.png"), {.width = 50, .height = 20, .colour = now});
    JobOptions o;
    o.job = Job::Compress;
    o.list = {source};
    o.keepSize = true;
    o.format = QStringLiteral("png");
    o.deleteSources = true;
    o.outdir = root + QStringLiteral("out");
    const RunPlan plan = planRun(o);
    QVERIFY(plan.entries[0].probe.valid());
    QCOMPARE(plan.entries[0].probe.format, QStringLiteral("jpeg"));

    QTest::qWait(20); // a rewrite shows in the modification time
    if (change == u"grown" || change == u"shrunk") {
        fixtures::write(source, {.width = written.width(), .height = written.height(), .colour = now});
    } else if (change == u"png") {
        fixtures::write(root + QStringLiteral("c.png"), {.width = 24, .height = 20, .colour = now});
        QVERIFY(QFile::remove(source));
        QVERIFY(QFile::rename(root + QStringLiteral("c.png"), source));
    } else if (change == u"folder") {
        QVERIFY(QFile::remove(source));
        QVERIFY(QDir().mkdir(source));
    } else if (change == u"link") {
        QVERIFY(QFile::remove(source));
        QVERIFY(QFile::link(root + QStringLiteral("b.png"), source));
    }

    QStringList lines;
    BatchRunner runner;
    connect(&runner, &BatchRunner::line, this, [&](const QString &l) { lines.append(l); });
    const RunSummary summary = runner.run(o, plan);
    const QString all = lines.join(u'\n');
    const QString output = root + QStringLiteral("out/a.png");
    QCOMPARE(summary.done, removed ? 1 : 0);
    if (written.isEmpty()) {
        QVERIFY2(!QFileInfo::exists(output), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("是文件夹，不是文件")), qPrintable(all));
    } else {
        const VImage image = fixtures::load(output);
        QCOMPARE(QSize(image.width(), image.height()), written);
        if (!change.isEmpty()) {
            const std::vector<double> colour = fixtures::pixel(output, 2, 2);
            for (size_t band = 0; band < 3; ++band)
                QVERIFY2(std::abs(colour[band] - now[band]) < 8, qPrintable(all));
        }
    }
    QCOMPARE(QFileInfo::exists(source), !removed);
    if (!removed && !written.isEmpty())
        QVERIFY2(all.contains(QStringLiteral("文件在处理期间被改动或替换")), qPrintable(all));
    verifyNoTemporaryFiles(root);
}

QTEST_GUILESS_MAIN(TestPlanCommit)
#include "tst_plancommit.moc"
