#include "fixtures.h"

#include "batch/folderscan.h"
#include "batch/jobplan.h"
#include "batch/runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

using namespace pixvane;

namespace {

struct RunOutput {
    QStringList lines;
    RunSummary summary;
};

RunOutput runJob(const JobOptions &options)
{
    RunOutput out;
    BatchRunner runner;
    QObject::connect(&runner, &BatchRunner::line, [&](const QString &l) { out.lines.append(l); });
    out.summary = runner.run(options);
    return out;
}

QSize sizeOf(const QString &path)
{
    const auto image = fixtures::load(path);
    return {image.width(), image.height()};
}

} // namespace

class TestBatch : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase();

    void checks_data();
    void checks();
    void expansionAndBasedir();
    void outputFolders_data();
    void outputFolders();
    void folderScanIsDepthFirst();

    void outputNames_data();
    void outputNames();
    void nonImagesAreSkippedAfterTheirFolderIsMade();
    void failedEntryGetsItsOwnLineAndRunGoesOn();
    void entryResults_data();
    void entryResults();
    void deletion_data();
    void deletion();
    void mergeDeletesOnlyMergedLines();
    void twoSourcesOfOneOutputNameKeepBoth();
    void twoSourcesOfOneOutputNameAreBothRemoved();
    void linesComeInListOrder();
    void cancelDropsRemainingEntries();

    void commandLineExitCodes_data();
    void commandLineExitCodes();
};

void TestBatch::initTestCase()
{
    // Deleted sources go to the trash: keep it inside the test's own folder.
    QVERIFY(QDir(m_home.path()).mkpath("share"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("share")));
}

void TestBatch::checks_data()
{
    QTest::addColumn<int>("job");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("keepSize");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    const QString sizeMsg = QStringLiteral("图片压缩参数设置错误，请检查");
    const QString cutMsg = QStringLiteral("图片分割参数设置错误，请检查");
    const QString mergeMsg = QStringLiteral("图片合并最少选择两张图片");
    QTest::newRow("empty list") << 0 << "\n\n" << false << "480" << "0" << "jpg" << int(JobCheck::Toast)
                                << "您还未选择文件或者文件已被删除";
    // Lines of blanks count (the run then finds nothing to do).
    QTest::newRow("blank lines only") << 0 << " \n \n" << false << "480" << "0" << "jpg" << int(JobCheck::Ok) << "";
    QTest::newRow("ok") << 0 << "/a.png" << false << "480" << "0" << "jpg" << int(JobCheck::Ok) << "";
    QTest::newRow("size 0") << 0 << "/a.png" << false << "0" << "0" << "jpg" << int(JobCheck::MessageBox) << sizeMsg;
    QTest::newRow("size not a number") << 0 << "/a.png" << false << "4a" << "0" << "jpg" << int(JobCheck::MessageBox) << sizeMsg;
    QTest::newRow("own size ignores size") << 0 << "/a.png" << true << "0" << "0" << "jpg" << int(JobCheck::Ok) << "";
    QTest::newRow("cut 0") << 2 << "/a.png" << false << "480" << " 0 " << "jpg" << int(JobCheck::MessageBox) << cutMsg;
    QTest::newRow("cut empty") << 2 << "/a.png" << false << "480" << "" << "jpg" << int(JobCheck::MessageBox) << cutMsg;
    QTest::newRow("merge one line, not a folder") << 1 << "/pics/" << false << "480" << "0" << "jpg" << int(JobCheck::MessageBox) << mergeMsg;
    QTest::newRow("merge two lines") << 1 << "\n/a.png\n/b.png\n" << false << "480" << "0" << "jpg" << int(JobCheck::Ok) << "";
    QTest::newRow("format trimmed, any case") << 0 << "/a.png" << false << "480" << "0" << " PNG " << int(JobCheck::Ok) << "";
    QTest::newRow("unknown format") << 0 << "/a.png" << false << "480" << "0" << "xyz" << int(JobCheck::MessageBox)
                                    << "不支持的输出格式：xyz";
}

void TestBatch::checks()
{
    QFETCH(int, job);
    QFETCH(QString, list);
    QFETCH(bool, keepSize);
    QFETCH(QString, size);
    QFETCH(QString, count);
    QFETCH(QString, format);
    QFETCH(int, kind);
    QFETCH(QString, text);
    JobOptions o;
    o.job = Job(job);
    o.list = splitList(list);
    o.keepSize = keepSize;
    o.sizeText = size;
    o.countText = count;
    o.format = format;
    const JobCheck check = checkJob(o);
    QCOMPARE(int(check.kind), kind);
    QCOMPARE(check.text, text);
}

void TestBatch::expansionAndBasedir()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("empty");
    QDir(dir.path()).mkpath("pics/sub");
    fixtures::writeBytes(dir.filePath("pics/a.png"), "x");
    fixtures::writeBytes(dir.filePath("pics/sub/deep.png"), "x");
    fixtures::writeBytes(dir.filePath("loose.jpg"), "x");
    const QString list = QStringList{dir.filePath("empty"), QStringLiteral("x"), QStringLiteral("/"),
                                     QStringLiteral(" . "), dir.filePath("pics/"),
                                     QStringLiteral("  ") + dir.filePath("loose.jpg") + QStringLiteral("  ")}
                             .join(u'\n');
    const ExpandedList expanded = expandList(splitList(list));
    // The empty folder gives nothing and no basedir; a line of one character
    // ("x", the root folder "/", " . ") is skipped; a folder gives only the
    // files directly inside it; blanks around a path that names nothing are
    // trimmed.
    QCOMPARE(expanded.entries, (QStringList{dir.filePath("pics/a.png"), dir.filePath("loose.jpg")}));
    QCOMPARE(expanded.basedir, dir.filePath("pics/"));
}

void TestBatch::outputFolders_data()
{
    QTest::addColumn<QString>("outdir");
    QTest::addColumn<QString>("basedir");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("beside the source") << "" << "/p/" << "/p/sub/a.jpg" << "/p/sub/outdir/";
    QTest::newRow("blanks count as empty") << "   " << "/p/" << "/p/a.jpg" << "/p/outdir/";
    QTest::newRow("directly in basedir") << "/out/" << "/p/" << "/p/a.jpg" << "/out/";
    QTest::newRow("no trailing slash") << " /out " << "/p/" << "/p/a.jpg" << "/out/";
    QTest::newRow("sub-folder tree kept") << "/out" << "/p/" << "/p/x/y/a.jpg" << "/out/x/y/";
    QTest::newRow("basedir case of ASCII letters") << "/out" << "/P/" << "/p/x/a.jpg" << "/out/x/";
    QTest::newRow("outside basedir goes to root") << "/out" << "/p/" << "/q/x/a.jpg" << "/out/";
}

void TestBatch::outputFolders()
{
    QFETCH(QString, outdir);
    QFETCH(QString, basedir);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QCOMPARE(outputFolder(outdir, basedir, source), expected);
}

void TestBatch::folderScanIsDepthFirst()
{
    QTemporaryDir dir;
    QDir root(dir.path());
    root.mkpath("A/B/C");
    root.mkpath("A/D");
    QFile::link(dir.filePath("A"), dir.filePath("A/D/loop")); // a link back up: no endless scan
    const QString a = dir.filePath("A/");
    QCOMPARE(ListFolders(a), (QStringList{a + "B/", a + "B/C/", a + "D/"}));
    QVERIFY(ListFolders(dir.filePath("A/B/C")).isEmpty());
}

void TestBatch::outputNames_data()
{
    QTest::addColumn<int>("job");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("written"); // relative to out/
    QTest::newRow("compress") << 0 << QStringList{"in/a.png", "in/sub/b.webp"} << "png"
                              << QStringList{"in/a.png压缩成功", "in/sub/b.webp压缩成功"}
                              << QStringList{"a.png", "sub/b.png"};
    QTest::newRow("merge") << 1 << QStringList{"in/a.png", "in/sub/b.webp"} << "png"
                           << QStringList{"图片合并完成"}
                           << QStringList{"sub/b.jpg", "sub/合并.png"};
    QTest::newRow("cut") << 2 << QStringList{"in/a.png", "in/sub/b.webp"} << "gif"
                         << QStringList{"in/a.png切割成功", "in/sub/b.webp切割成功"}
                         << QStringList{"a.png_cut_1_.gif", "a.png_cut_2_.gif", "sub/b.jpg", "sub/b.jpg_cut_1_.gif",
                                        "sub/b.jpg_cut_2_.gif"};
}

void TestBatch::outputNames()
{
    QFETCH(int, job);
    QFETCH(QStringList, sources);
    QFETCH(QString, format);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, written);
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("in/sub");
    QStringList list;
    for (const QString &s : sources) {
        fixtures::write(dir.filePath(s), {.width = 20, .height = 10});
        list.append(dir.filePath(s));
    }
    JobOptions o;
    o.job = Job(job);
    o.list = splitList(list.join(u'\n'));
    o.format = format;
    o.sizeText = QStringLiteral("10");
    o.countText = QStringLiteral("2");
    o.outdir = dir.filePath("out");
    const RunOutput run = runJob(o);
    QStringList expectedLines;
    for (const QString &l : lines)
        expectedLines.append(l.startsWith(u"in/") ? dir.filePath(l) : l);
    QCOMPARE(run.lines, expectedLines);
    QCOMPARE(run.summary.failed, 0);
    QStringList files;
    QDirIterator it(dir.filePath("out"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (const QString path = it.next(); QFileInfo(path).fileName() != u".pixvane-outputs")
            files.append(QDir(dir.filePath("out")).relativeFilePath(path));
    files.sort();
    QCOMPARE(files, written);
}

void TestBatch::nonImagesAreSkippedAfterTheirFolderIsMade()
{
    QTemporaryDir dir;
    fixtures::writeBytes(dir.filePath("notes.txt"), "text");
    JobOptions o;
    o.list = splitList(dir.filePath("notes.txt"));
    const RunOutput run = runJob(o);
    QCOMPARE(run.lines, QStringList{"非图片文件跳过"});
    QVERIFY(QFileInfo(dir.filePath("outdir")).isDir());
}

void TestBatch::failedEntryGetsItsOwnLineAndRunGoesOn()
{
    QTemporaryDir dir;
    fixtures::writeBytes(dir.filePath("broken.png"), "not a png");
    fixtures::write(dir.filePath("good.png"));
    JobOptions o;
    o.list = splitList(dir.filePath("missing.png") + u'\n' + dir.filePath("broken.png") + u'\n' + dir.filePath("good.png"));
    o.deleteSources = true;
    o.sizeText = QStringLiteral("10");
    const RunOutput run = runJob(o);
    QCOMPARE(run.lines.size(), 3);
    QVERIFY(run.lines[0].startsWith(dir.filePath("missing.png") + "处理失败："));
    QVERIFY(run.lines[1].startsWith(dir.filePath("broken.png") + "处理失败："));
    QCOMPARE(run.lines[2], dir.filePath("good.png") + "压缩成功");
    QCOMPARE(run.summary.failed, 2);
    QVERIFY(QFileInfo::exists(dir.filePath("broken.png"))); // never deleted after a failure
    QVERIFY(!QFileInfo::exists(dir.filePath("good.png")));
    QVERIFY(!QFileInfo::exists(dir.filePath("outdir/broken.jpg")));
}

void TestBatch::deletion_data()
{
    QTest::addColumn<int>("job");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("jpg to jpg keeps") << 0 << "a.jpg" << "jpg" << false;
    QTest::newRow("jpg to png deletes") << 0 << "a.jpg" << "png" << true;
    QTest::newRow("jpeg to jpg deletes") << 0 << "a.jpeg" << "jpg" << true;
    QTest::newRow("cut deletes") << 2 << "a.png" << "png" << true;
    QTest::newRow("cut deletes webp") << 2 << "a.webp" << "jpg" << true;
}

void TestBatch::deletion()
{
    QFETCH(int, job);
    QFETCH(QString, source);
    QFETCH(QString, format);
    QFETCH(bool, deleted);
    QTemporaryDir dir;
    fixtures::write(dir.filePath(source));
    JobOptions o;
    o.job = Job(job);
    o.list = splitList(dir.filePath(source));
    o.format = format;
    o.countText = QStringLiteral("2");
    o.deleteSources = true;
    QCOMPARE(runJob(o).summary.failed, 0);
    QCOMPARE(!QFileInfo::exists(dir.filePath(source)), deleted);
}

void TestBatch::mergeDeletesOnlyMergedLines()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("folder");
    fixtures::write(dir.filePath("folder/f.png"));
    fixtures::write(dir.filePath("a.png"));
    fixtures::writeBytes(dir.filePath("bad.png"), "garbage");
    fixtures::write(dir.filePath("c.webp"));
    JobOptions o;
    o.job = Job::Merge;
    o.list = splitList(QStringList{dir.filePath("folder"), dir.filePath("a.png"), dir.filePath("bad.png"), dir.filePath("c.webp")}.join(u'\n'));
    o.deleteSources = true;
    o.outdir = dir.filePath("out");
    const RunOutput run = runJob(o);
    QVERIFY(run.lines.contains(QStringLiteral("图片合并完成")));
    QVERIFY(QFileInfo::exists(dir.filePath("out/合并.jpg")));
    QCOMPARE(sizeOf(dir.filePath("out/合并.jpg")), QSize(64, 48 * 3));
    QVERIFY(QFileInfo::exists(dir.filePath("folder/f.png")));  // a folder line deletes nothing
    QVERIFY(QFileInfo::exists(dir.filePath("bad.png")));       // not merged: kept
    QVERIFY(!QFileInfo::exists(dir.filePath("a.png")));
    QVERIFY(!QFileInfo::exists(dir.filePath("c.webp")));
    QVERIFY(QFileInfo::exists(dir.filePath("out/c.jpg")));
}

void TestBatch::twoSourcesOfOneOutputNameKeepBoth()
{
    QTemporaryDir dir;
    QStringList list;
    // Many big-ish red sources first, so a parallel run would finish the blue one early.
    for (int i = 0; i < 6; ++i) {
        fixtures::write(dir.filePath(QStringLiteral("p%1.png").arg(i)), {.width = 600, .height = 600});
        list.append(dir.filePath(QStringLiteral("p%1.png").arg(i)));
    }
    fixtures::write(dir.filePath("a.png"), {.width = 1200, .height = 1200, .colour = {255, 0, 0}});
    fixtures::write(dir.filePath("a.gif"), {.width = 8, .height = 8, .colour = {0, 0, 255}});
    list.append(dir.filePath("a.png"));
    list.append(dir.filePath("a.gif"));
    JobOptions o;
    o.list = splitList(list.join(u'\n'));
    o.keepSize = true;
    o.format = QStringLiteral("png");
    o.threads = 4;
    QCOMPARE(runJob(o).summary.failed, 0);
    // Neither replaces the other, whichever finishes first.
    QCOMPARE(sizeOf(dir.filePath("outdir/a.png")), QSize(1200, 1200));
    QCOMPARE(sizeOf(dir.filePath("outdir/a (2).png")), QSize(8, 8));
}

void TestBatch::twoSourcesOfOneOutputNameAreBothRemoved()
{
    QTemporaryDir dir;
    fixtures::write(dir.filePath("a.png"), {.width = 20, .height = 20});
    fixtures::write(dir.filePath("a.gif"), {.width = 8, .height = 8});
    JobOptions o;
    o.list = splitList(dir.filePath("a.png") + u'\n' + dir.filePath("a.gif"));
    o.keepSize = true;
    o.deleteSources = true;
    QCOMPARE(runJob(o).summary.failed, 0);
    // Each source has its own output, so both may go.
    QCOMPARE(sizeOf(dir.filePath("outdir/a.jpg")), QSize(20, 20));
    QCOMPARE(sizeOf(dir.filePath("outdir/a (2).jpg")), QSize(8, 8));
    QVERIFY(!QFileInfo::exists(dir.filePath("a.png")));
    QVERIFY(!QFileInfo::exists(dir.filePath("a.gif")));
}

void TestBatch::linesComeInListOrder()
{
    QTemporaryDir dir;
    QStringList list;
    QStringList expected;
    for (int i = 0; i < 8; ++i) {
        const int side = i % 2 ? 40 : 900; // alternate slow and fast entries
        const QString path = dir.filePath(QStringLiteral("s%1.png").arg(i));
        fixtures::write(path, {.width = side, .height = side});
        list.append(path);
        expected.append(path + "转换完成");
    }
    JobOptions o;
    o.list = splitList(list.join(u'\n'));
    o.keepSize = true;
    o.threads = 3;
    QCOMPARE(runJob(o).lines, expected);
}

void TestBatch::cancelDropsRemainingEntries()
{
    QTemporaryDir dir;
    QStringList list;
    for (int i = 0; i < 20; ++i) {
        const QString path = dir.filePath(QStringLiteral("c%1.png").arg(i));
        fixtures::write(path, {.width = 300, .height = 300});
        list.append(path);
    }
    JobOptions o;
    o.list = splitList(list.join(u'\n'));
    o.keepSize = true;
    o.threads = 1;
    BatchRunner runner;
    QStringList lines;
    connect(&runner, &BatchRunner::line, this, [&](const QString &l) {
        lines.append(l);
        runner.cancel();
    });
    QSignalSpy finished(&runner, &BatchRunner::finished);
    QVERIFY(runner.start(o));
    QVERIFY(finished.wait(30000));
    const auto summary = finished.first().first().value<RunSummary>();
    QVERIFY(summary.cancelled);
    QVERIFY(lines.size() < 20);
    QVERIFY(!runner.isRunning());
    QCOMPARE(QDir(dir.filePath("outdir")).entryList(QDir::Files).size(), lines.size());
}

void TestBatch::commandLineExitCodes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutHas");
    QTest::newRow("success") << QStringList{"--width", "10", "@good"} << 0 << "压缩成功";
    QTest::newRow("one entry failed") << QStringList{"@good", "@bad"} << 1 << "处理失败";
    QTest::newRow("check fails") << QStringList{"--job", "merge", "@good"} << 2 << "";
    QTest::newRow("bad size") << QStringList{"--width", "0", "@good"} << 2 << "";
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "@good"} << 2 << "";
    QTest::newRow("two size choices") << QStringList{"--keep-size", "--ratio", "2", "@good"} << 2 << "";
    QTest::newRow("no paths") << QStringList{"--job", "cut"} << 2 << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "pixvane-batch " PIXVANE_VERSION;
    QTest::newRow("help tells options, defaults and exit codes")
        << QStringList{"--help"} << 0 << "Default: one per core.";
    QTest::newRow("bad summary kind") << QStringList{"--summary", "xml", "@good"} << 2 << "";
}

void TestBatch::commandLineExitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutHas);
    QTemporaryDir dir;
    fixtures::write(dir.filePath("good.png"));
    fixtures::writeBytes(dir.filePath("bad.png"), "garbage");
    for (QString &a : args)
        if (a.startsWith(u'@'))
            a = dir.filePath(a.mid(1) + ".png");
    QProcess p;
    p.start(QStringLiteral(PIXVANE_BATCH_BIN), args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), exitCode);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (!stdoutHas.isEmpty())
        QVERIFY2(out.contains(stdoutHas), qPrintable(out));
    if (exitCode == 2)
        QVERIFY(!p.readAllStandardError().isEmpty());
}

void TestBatch::entryResults_data()
{
    QTest::addColumn<int>("job");
    QTest::newRow("compress") << int(Job::Compress);
    QTest::newRow("merge") << int(Job::Merge);
}

// One result per entry, in list order, with the sizes on disk; the merged
// file last; the totals of the summary from them.
void TestBatch::entryResults()
{
    QFETCH(int, job);
    QTemporaryDir dir;
    fixtures::write(dir.filePath("good.png"), {.width = 80, .height = 60});
    fixtures::write(dir.filePath("also.png"), {.width = 80, .height = 30});
    fixtures::writeBytes(dir.filePath("notes.txt"), "text");
    fixtures::writeBytes(dir.filePath("damaged.png"), fixtures::readBytes(dir.filePath("good.png")).left(60));
    JobOptions o;
    o.job = Job(job);
    o.list = {dir.filePath("good.png"), dir.filePath("notes.txt"), dir.filePath("damaged.png"), dir.filePath("also.png")};
    o.keepSize = true;
    o.mergeName = QStringLiteral("m.jpg");
    BatchRunner runner;
    QList<EntryResult> results;
    connect(&runner, &BatchRunner::entryFinished, this, [&](const EntryResult &r) { results.append(r); });
    const RunSummary summary = runner.run(o);

    QCOMPARE(results.size(), job == int(Job::Merge) ? 5 : 4);
    const QList<EntryResult::Status> statuses{EntryResult::Done, EntryResult::Skipped, EntryResult::Failed, EntryResult::Done};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(results[i].index, i);
        QCOMPARE(results[i].source, o.list[i]);
        QCOMPARE(results[i].status, statuses[i]);
        QCOMPARE(results[i].bytesBefore, QFileInfo(o.list[i]).size());
    }
    QCOMPARE(results[1].reason, QStringLiteral("非图片文件"));
    QVERIFY2(results[2].reason.contains(QStringLiteral("PNG")), qPrintable(results[2].reason));
    QCOMPARE(summary.done, 2);
    QCOMPARE(summary.skipped, 1);
    QCOMPARE(summary.failed, 1);
    if (job == int(Job::Compress)) {
        QCOMPARE(results[0].outputs, QStringList{dir.filePath("outdir/good.jpg")});
        QCOMPARE(results[0].bytesAfter, QFileInfo(dir.filePath("outdir/good.jpg")).size());
        QCOMPARE(summary.bytesBefore, results[0].bytesBefore + results[3].bytesBefore);
        QCOMPARE(summary.bytesAfter, results[0].bytesAfter + results[3].bytesAfter);
    } else {
        const EntryResult &merged = results.last();
        QCOMPARE(merged.index, -1);
        QCOMPARE(merged.status, EntryResult::Done);
        QCOMPARE(merged.outputs, QStringList{dir.filePath("outdir/m.jpg")});
        QCOMPARE(merged.bytesAfter, QFileInfo(dir.filePath("outdir/m.jpg")).size());
        QCOMPARE(merged.bytesBefore, results[0].bytesBefore + results[3].bytesBefore);
        QCOMPARE(summary.bytesAfter, merged.bytesAfter);
    }
    const QString text = summaryText(summary);
    QVERIFY2(text.startsWith(QStringLiteral("2 成功 · 1 失败 · 1 跳过 · ")
                             + (summary.bytesAfter > summary.bytesBefore ? QStringLiteral("增大 ") : QStringLiteral("节省 "))),
             qPrintable(text));
}

QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
