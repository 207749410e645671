#include "fixtures.h"

#include "batch/outcometext.h"
#include "batch/folderscan.h"
#include "batch/jobplan.h"
#include "batch/runner.h"
#include "cli/progressline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <numeric>
#include <random>

using namespace pixvane;

namespace {

// What one in-process run gave: the lines in the order they were emitted, and the summary that
// run() returned.
struct RunOutput {
    QStringList lines;
    RunSummary summary;
};

// Runs one job to its end on a fresh runner, so no state passes from one call to the next.
RunOutput runJob(const JobOptions &options)
{
    RunOutput out;
    BatchRunner runner;
    // Without a context object the lambda is called directly by whoever emits, so no event loop is
    // needed to collect lines. It holds a reference to out, which outlives the runner because it
    // is declared before it.
    QObject::connect(&runner, &BatchRunner::line, [&](const QString &l) { out.lines.append(l); });
    out.summary = runner.run(options);
    return out;
}

// Takes the size from the loaded image, so a comparison with it fails for an output of the right
// name but the wrong picture size.
QSize sizeOf(const QString &path)
{
    const auto image = fixtures::load(path);
    return {image.width(), image.height()};
}

using fixtures::CliRun;

// pixvane-batch run in folder, its result lines in Chinese (--lang zh).
CliRun runCli(const QString &folder, const QStringList &args)
{
    return fixtures::runProgram(QStringLiteral(PIXVANE_BATCH_BIN), folder, QStringList{"--lang", "zh"} + args);
}

// Every file and folder below root with a hash of its bytes: equal
// snapshots, nothing written, created or removed.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> files;
    // Hidden and system entries are included, so a hidden record file or a dangling link left by a
    // dry run would show up as a difference.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // Keys are relative to root and the map sorts them, so two snapshots compare equal
        // whatever order the iterator visits the entries in. A folder, or a file that cannot be
        // opened, gets the fixed mark "folder" and counts by its presence alone.
        files.insert(QDir(root).relativeFilePath(path),
                     it.fileInfo().isDir() || !file.open(QIODevice::ReadOnly)
                         ? QByteArray("folder")
                         : QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256));
    }
    return files;
}

// Brings a path printed by the program and a path from a test row to one form: "./a.png" and
// "a.png" below the same root give the same string, and a path that is already absolute keeps its
// place.
QString absolute(const QString &root, const QString &path)
{
    return QDir::cleanPath(QDir(root).absoluteFilePath(path));
}

// A cut of source into count PNG strips, in "outdir" beside it.
JobOptions pngCut(const QString &source, int count)
{
    JobOptions o;
    o.job = Job::Cut;
    o.list = {source};
    o.count = count;
    o.format = QStringLiteral("png");
    return o;
}

} // namespace

class TestBatch : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase();
    void sizesForMixedOrientations_data();
    void sizesForMixedOrientations();
    void keepDates();

    void checks_data();
    void checks();
    void expansionAndBasedir();
    void outputFolders_data();
    void outputFolders();
    void folderScanIsDepthFirst();
    void folderFilesMergeInNameOrder();

    void outputNames_data();
    void outputNames();
    void nonImagesAreSkippedAfterTheirFolderIsMade();
    void failedEntryGetsItsOwnLineAndRunGoesOn();
    void cutOfAWebpCountsItsStrips();
    void cutPiecesAreToldInOrder();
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
    void commandLineLines_data();
    void commandLineLines();
    void dryRunIsTheRunsPlan_data();
    void dryRunIsTheRunsPlan();
    void progressLineOnlyOnATerminal_data();
    void progressLineOnlyOnATerminal();
    void progressFigures_data();
    void progressFigures();
    void completionKnowsEveryOption_data();
    void completionKnowsEveryOption();
    void bashCompletion_data();
    void bashCompletion();
};

void TestBatch::initTestCase()
{
    // Deleted sources go to the trash: keep it inside the test's own folder.
    QVERIFY(QDir(m_home.path()).mkpath("share"));
    // The desktop trash lies below XDG_DATA_HOME. The programs started later inherit the variable,
    // so both the in-process runs and pixvane-batch use this folder. It has to be set before
    // anything is deleted.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("share")));
}

void TestBatch::checks_data()
{
    QTest::addColumn<int>("job");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("keepSize");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    const QString sizeMsg = QStringLiteral("图片压缩参数设置错误，请检查");
    const QString cutMsg = QStringLiteral("图片分割参数设置错误，请检查");
    const QString mergeMsg = QStringLiteral("图片合并最少选择两张图片");
    QTest::newRow("empty list") << 0 << "\n\n" << false << 480 << 0 << "jpg" << int(JobCheck::Toast)
                                << "您还未选择文件或者文件已被删除";
    // Lines of blanks count (the run then finds nothing to do).
    QTest::newRow("blank lines only") << 0 << " \n \n" << false << 480 << 0 << "jpg" << int(JobCheck::Ok) << "";
    QTest::newRow("ok") << 0 << "/a.png" << false << 480 << 0 << "jpg" << int(JobCheck::Ok) << "";
    QTest::newRow("size 0") << 0 << "/a.png" << false << 0 << 0 << "jpg" << int(JobCheck::MessageBox) << sizeMsg;
    QTest::newRow("own size ignores size") << 0 << "/a.png" << true << 0 << 0 << "jpg" << int(JobCheck::Ok) << "";
    QTest::newRow("cut 0") << 2 << "/a.png" << false << 480 << 0 << "jpg" << int(JobCheck::MessageBox) << cutMsg;
    QTest::newRow("merge one line, not a folder") << 1 << "/pics/" << false << 480 << 0 << "jpg" << int(JobCheck::MessageBox) << mergeMsg;
    QTest::newRow("merge two lines") << 1 << "\n/a.png\n/b.png\n" << false << 480 << 0 << "jpg" << int(JobCheck::Ok) << "";
    QTest::newRow("format trimmed, any case") << 0 << "/a.png" << false << 480 << 0 << " PNG " << int(JobCheck::Ok) << "";
    QTest::newRow("unknown format") << 0 << "/a.png" << false << 480 << 0 << "xyz" << int(JobCheck::MessageBox)
                                    << "不支持的输出格式：xyz";
}

void TestBatch::checks()
{
    QFETCH(int, job);
    QFETCH(QString, list);
    QFETCH(bool, keepSize);
    QFETCH(int, size);
    QFETCH(int, count);
    QFETCH(QString, format);
    QFETCH(int, kind);
    QFETCH(QString, text);
    JobOptions o;
    o.job = Job(job);
    o.list = splitList(list);
    o.keepSize = keepSize;
    o.size = size;
    o.count = count;
    o.format = format;
    const JobCheck check = checkJob(o);
    QCOMPARE(int(check.kind), kind);
    QCOMPARE(check.text, text);
}

void TestBatch::expansionAndBasedir()
{
    // The tree holds an empty folder, a folder with one file directly inside and one a level
    // deeper, and a loose file beside them, so each rule of the expansion has something to act on.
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
    // The base folder comes from pics/, with its trailing slash, although the empty folder stands
    // earlier in the list. The loose file lies outside it and does not change it.
    QCOMPARE(expanded.basedir, dir.filePath("pics/"));
}

void TestBatch::outputFolders_data()
{
    QTest::addColumn<QString>("outdir");
    QTest::addColumn<QString>("basedir");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    // With no output folder given, the result goes to "outdir" next to the source itself: /p/sub/,
    // not the base folder /p/, decides.
    QTest::newRow("beside the source") << "" << "/p/" << "/p/sub/a.jpg" << "/p/sub/outdir/";
    QTest::newRow("blanks count as empty") << "   " << "/p/" << "/p/a.jpg" << "/p/outdir/";
    QTest::newRow("directly in basedir") << "/out/" << "/p/" << "/p/a.jpg" << "/out/";
    QTest::newRow("no trailing slash") << " /out " << "/p/" << "/p/a.jpg" << "/out/";
    // The part of the source folder below the base is appended: /p/x/y/ without /p/ leaves x/y/,
    // so the result is /out/x/y/.
    QTest::newRow("sub-folder tree kept") << "/out" << "/p/" << "/p/x/y/a.jpg" << "/out/x/y/";
    // /P/ and /p/ count as the same base, so x/ is kept; compared exactly, the source would fall
    // outside the base and end up in /out/.
    QTest::newRow("basedir case of ASCII letters") << "/out" << "/P/" << "/p/x/a.jpg" << "/out/x/";
    // A source that is not below the base has no relative part to keep, so its folders q/x/ are
    // dropped.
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
    // A/B has a child and a sibling, which is what tells a depth-first order from one that goes
    // level by level.
    root.mkpath("A/B/C");
    root.mkpath("A/D");
    QFile::link(dir.filePath("A"), dir.filePath("A/D/loop")); // a link back up: no endless scan
    const QString a = dir.filePath("A/");
    // B/C/ has to come before D/. The link A/D/loop is not in the result at all, neither as a
    // folder nor with folders below it, and each path ends in a slash.
    QCOMPARE(ListFolders(a), (QStringList{a + "B/", a + "B/C/", a + "D/"}));
    // The argument may come without a trailing slash, and a folder without sub-folders gives an
    // empty list, not itself.
    QVERIFY(ListFolders(dir.filePath("A/B/C")).isEmpty());
}

// A folder's files are taken in the order a file manager shows their names,
// whatever order they were made in: "p2" before "p10".
void TestBatch::folderFilesMergeInNameOrder()
{
    const QStringList names{"p1.png", "p2.png", "P3.png", "p9.png", "p10.png", "p11.png", "p100.png", "q.png"};
    QList<qsizetype> made(names.size());
    std::iota(made.begin(), made.end(), qsizetype(0));
    const quint32 seed = QRandomGenerator::global()->generate();
    std::shuffle(made.begin(), made.end(), std::mt19937(seed));
    QTemporaryDir dir;
    const QString folder = dir.filePath("pages/");
    QVERIFY(QDir().mkpath(folder));
    // Each page has its own grey, made in shuffled order.
    for (const qsizetype i : std::as_const(made))
        fixtures::write(folder + names[i], {.width = 4, .height = 3, .colour = std::vector<double>(3, 20.0 * double(i + 1))});
    JobOptions o;
    o.job = Job::Merge;
    o.list = {folder};
    o.format = QStringLiteral("png");
    o.mergeName = QStringLiteral("m.png");
    o.outdir = dir.filePath("out");
    const QStringList lines = fixtures::runLines(o);
    const QString merged = dir.filePath("out/m.png");
    QVERIFY2(QFileInfo::exists(merged), qPrintable(lines.join(u'\n')));
    for (qsizetype i = 0; i < names.size(); ++i)
        QVERIFY2(qAbs(fixtures::pixel(merged, 1, int(i) * 3 + 1)[0] - 20.0 * double(i + 1)) < 1.0,
                 qPrintable(QStringLiteral("%1 is not page %2 (seed %3)").arg(names[i]).arg(i + 1).arg(seed)));
    // The same order in the list expansion itself.
    QStringList expanded;
    for (const QString &entry : expandList({folder}).entries)
        expanded.append(QFileInfo(entry).fileName());
    QCOMPARE(expanded, names);
}

void TestBatch::outputNames_data()
{
    QTest::addColumn<int>("job");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("written"); // relative to out/
    // Compressing swaps the extension for that of the format and keeps the sub-folder below out/:
    // in/sub/b.webp becomes sub/b.png.
    QTest::newRow("compress") << 0 << QStringList{"in/a.png", "in/sub/b.webp"} << "png"
                              << QStringList{"in/a.png压缩成功", "in/sub/b.webp压缩成功"}
                              << QStringList{"a.png", "sub/b.png"};
    // A merge reports one line for the whole job. The WebP source leaves a JPEG copy, sub/b.jpg,
    // and the merged file lands in the folder of the second source, not of the first.
    QTest::newRow("merge") << 1 << QStringList{"in/a.png", "in/sub/b.webp"} << "png"
                           << QStringList{"图片合并完成"}
                           << QStringList{"sub/b.jpg", "sub/合并.png"};
    // Strip names keep the source's full name, extension included, and count from 1: a.png gives
    // a.png_cut_1_.gif. A WebP is cut from its JPEG copy, so its strips are named after b.jpg.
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
    o.size = 10;
    o.count = 2;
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
    // Nothing was written into it, yet the folder is there: it is made before the entry is found
    // not to be an image.
    QVERIFY(QFileInfo(dir.filePath("outdir")).isDir());
    // pixvane-batch has the line name the file; "非图片文件跳过" stays its end.
    o.namedSkipLines = true;
    QCOMPARE(runJob(o).lines, QStringList{dir.filePath("notes.txt") + QStringLiteral("：非图片文件跳过")});
}

void TestBatch::failedEntryGetsItsOwnLineAndRunGoesOn()
{
    QTemporaryDir dir;
    fixtures::writeBytes(dir.filePath("broken.png"), "not a png");
    fixtures::write(dir.filePath("good.png"));
    JobOptions o;
    o.list = splitList(dir.filePath("missing.png") + u'\n' + dir.filePath("broken.png") + u'\n' + dir.filePath("good.png"));
    o.deleteSources = true;
    o.size = 10;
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
    // When compressing, a source stays if its extension is the one being written. The extension
    // decides, not the kind of image: a.jpeg written as jpg is deleted although both are JPEG.
    QTest::newRow("jpg to jpg keeps") << 0 << "a.jpg" << "jpg" << false;
    QTest::newRow("jpg to png deletes") << 0 << "a.jpg" << "png" << true;
    QTest::newRow("jpeg to jpg deletes") << 0 << "a.jpeg" << "jpg" << true;
    // A cut deletes its source even when the format is the same, because the strips carry names of
    // their own.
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
    o.count = 2;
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
    // Four lines that each take a different way: a folder that is expanded, a plain image, a file
    // that cannot be read, and a WebP that is copied to JPEG before it is merged.
    o.list = splitList(QStringList{dir.filePath("folder"), dir.filePath("a.png"), dir.filePath("bad.png"), dir.filePath("c.webp")}.join(u'\n'));
    o.deleteSources = true;
    o.outdir = dir.filePath("out");
    const RunOutput run = runJob(o);
    QVERIFY(run.lines.contains(QStringLiteral("图片合并完成")));
    QVERIFY(QFileInfo::exists(dir.filePath("out/合并.jpg")));
    // Three fixtures of 64 by 48 stand on top of each other, 3 × 48 = 144 high: f.png, a.png and
    // c.webp. The unreadable file adds no gap.
    QCOMPARE(sizeOf(dir.filePath("out/合并.jpg")), QSize(64, 48 * 3));
    QVERIFY(QFileInfo::exists(dir.filePath("folder/f.png")));  // a folder line deletes nothing
    QVERIFY(QFileInfo::exists(dir.filePath("bad.png")));       // not merged: kept
    QVERIFY(!QFileInfo::exists(dir.filePath("a.png")));
    QVERIFY(!QFileInfo::exists(dir.filePath("c.webp")));
    // The copy made from the WebP stays beside the merged file although its source has gone.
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
    // a.png and a.gif both want the name a.png in outdir. The large one comes first in the list
    // and the small one last, so with four threads the second can be ready well before the first.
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
    // The place in the list hands out the names, not the moment of finishing: the earlier entry
    // gets a.png and the later one a (2).png. Sizes of 1200 and 8 tell which picture landed where.
    QCOMPARE(sizeOf(dir.filePath("outdir/a (2).png")), QSize(8, 8));
}

void TestBatch::twoSourcesOfOneOutputNameAreBothRemoved()
{
    QTemporaryDir dir;
    fixtures::write(dir.filePath("a.png"), {.width = 20, .height = 20});
    fixtures::write(dir.filePath("a.gif"), {.width = 8, .height = 8});
    JobOptions o;
    // The format is left at its default, jpg, which differs from both extensions, so the rule that
    // keeps a source of the same extension does not apply here.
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
        // With keepSize on, a compress entry reports "转换完成", whereas a run with a size reports
        // "压缩成功".
        expected.append(path + "转换完成");
    }
    JobOptions o;
    o.list = splitList(list.join(u'\n'));
    o.keepSize = true;
    // With three threads the 40-pixel entry 1 can be done long before the 900-pixel entry 0. Its
    // line then has to be held back until entry 0 has reported.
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
    // One thread takes the entries one after another, so a cancel after the first line finds
    // plenty of the twenty still waiting.
    o.threads = 1;
    BatchRunner runner;
    QStringList lines;
    // Passing this as the context makes Qt deliver the line in the test's own thread, through the
    // event loop if it is emitted from another one. The wait below runs that loop, so lines needs
    // no lock.
    connect(&runner, &BatchRunner::line, this, [&](const QString &l) {
        lines.append(l);
        runner.cancel();
    });
    // The spy has to exist before start(), or a quick run could finish unseen and the wait would
    // time out.
    QSignalSpy finished(&runner, &BatchRunner::finished);
    QVERIFY(runner.start(o));
    QVERIFY(finished.wait(30000));
    const auto summary = finished.first().first().value<RunSummary>();
    QVERIFY(summary.cancelled);
    // The exact number is left open: an entry already being worked on when cancel() arrives may
    // still finish and report.
    QVERIFY(lines.size() < 20);
    QVERIFY(!runner.isRunning());
    // One file per reported line: a dropped entry leaves no output, and an entry that did write is
    // not silent about it. The listing leaves out hidden files, so the program's own record does
    // not count.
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
    // A value that is no number is named by its option.
    QTest::newRow("a width that is no number names --width") << QStringList{"--width", "abc", "@good"} << 2 << "!--width";
    QTest::newRow("a part count that is no number names --parts")
        << QStringList{"--job", "cut", "--parts", "x2", "@good"} << 2 << "!--parts";
    QTest::newRow("a strip height of 0 names --strip-height")
        << QStringList{"--job", "cut", "--strip-height", "0", "@good"} << 2 << "!--strip-height";
    QTest::newRow("unknown option") << QStringList{"--frobnicate", "@good"} << 2 << "";
    QTest::newRow("two size choices") << QStringList{"--keep-size", "--ratio", "2", "@good"} << 2 << "";
    QTest::newRow("no paths") << QStringList{"--job", "cut"} << 2 << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "pixvane-batch " PIXVANE_VERSION;
    QTest::newRow("help tells options, defaults and exit codes")
        << QStringList{"--help"} << 0 << "Default: one per core.";
    QTest::newRow("bad summary kind") << QStringList{"--summary", "xml", "@good"} << 2 << "";
    QTest::newRow("help: the JSON summary is the interface for programs")
        << QStringList{"--help"} << 0 << "For programs, --summary json is the stable interface.";
    QTest::newRow("help: --lang zh keeps the lines scripts read")
        << QStringList{"--help"} << 0 << "--lang zh keeps them as they have always been";
    QTest::newRow("help: the merged file's default name in English words")
        << QStringList{"--help"} << 0 << "(the Chinese word for \"merge\" + .jpg)";
    QTest::newRow("quiet and verbose at once") << QStringList{"-q", "-v", "@good"} << 2 << "";
    QTest::newRow("an unknown language") << QStringList{"--lang", "fr", "@good"} << 2 << "";
    QTest::newRow("--no-clobber with --existing")
        << QStringList{"--no-clobber", "--existing", "replace", "@good"} << 2 << "";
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
    // The C locale: the Chinese lines, whatever the machine's locale.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PIXVANE_BATCH_BIN), args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), exitCode);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // The help wraps its lines: compared with every run of spaces as one.
    // "!text": standard error has it.
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (stdoutHas.startsWith(u'!'))
        QVERIFY2(err.contains(stdoutHas.mid(1)), qPrintable(err));
    else if (!stdoutHas.isEmpty())
        QVERIFY2(out.simplified().contains(stdoutHas), qPrintable(out));
    if (exitCode == 2)
        QVERIFY(!err.isEmpty());
}

// The JPEG copy a WebP is cut from is written on the way: the entry's
// outputs and sizes are its strips.
void TestBatch::cutOfAWebpCountsItsStrips()
{
    QTemporaryDir dir;
    fixtures::write(dir.filePath("w.webp"), {.width = 40, .height = 40});
    RunSummary summary;
    const QList<EntryResult> results = fixtures::runResults(pngCut(dir.filePath("w.webp"), 2), &summary);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results[0].copies, QStringList{dir.filePath("outdir/w.jpg")});
    QCOMPARE(results[0].outputs.size(), 2);
    qint64 strips = 0;
    for (const QString &piece : results[0].outputs) {
        QVERIFY2(piece.endsWith(u".png"), qPrintable(piece));
        strips += QFileInfo(piece).size();
    }
    QCOMPARE(results[0].bytesAfter, strips);
    QCOMPARE(summary.bytesAfter, strips);
}

// Strips encoded side by side come out in any order: the entry tells its
// pieces top to bottom.
void TestBatch::cutPiecesAreToldInOrder()
{
    QTemporaryDir dir;
    fixtures::writeGradient(dir.filePath("tall.png"), 64, 1200);
    const QList<EntryResult> results = fixtures::runResults(pngCut(dir.filePath("tall.png"), 12));
    QCOMPARE(results.size(), 1);
    QStringList expected;
    for (int i = 1; i <= 12; ++i)
        expected.append(dir.filePath(QStringLiteral("outdir/tall.png_cut_%1_.png").arg(i)));
    QCOMPARE(results[0].outputs, expected);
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
    RunSummary summary;
    const QList<EntryResult> results = fixtures::runResults(o, &summary);

    QCOMPARE(results.size(), job == int(Job::Merge) ? 5 : 4);
    const QList<EntryResult::Status> statuses{EntryResult::Done, EntryResult::Skipped, EntryResult::Failed, EntryResult::Done};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(results[i].index, i);
        QCOMPARE(results[i].source, o.list[i]);
        QCOMPARE(results[i].status, statuses[i]);
        QCOMPARE(results[i].bytesBefore, QFileInfo(o.list[i]).size());
    }
    QCOMPARE(outcometext::reasonText(results[1].reason), QStringLiteral("非图片文件"));
    const QString damaged = outcometext::reasonText(results[2].reason);
    QVERIFY2(damaged.contains(QStringLiteral("PNG")), qPrintable(damaged));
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
    const QString text = outcometext::summary(summary);
    QVERIFY2(text.startsWith(QStringLiteral("2 成功 · 1 失败 · 1 跳过 · ")
                             + (summary.bytesAfter > summary.bytesBefore ? QStringLiteral("增大 ") : QStringLiteral("节省 "))),
             qPrintable(text));
}

void TestBatch::commandLineLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("totals"); // how standard error begins
    const QString failed = QStringLiteral("bad.png处理失败：不是可识别的图片文件");
    const QString notImage = QStringLiteral("notes.txt：非图片文件跳过");
    QTest::newRow("every entry, a skipped file by its name")
        << QStringList{} << QStringList{"good.png转换完成", failed, notImage}
        << QStringLiteral("1 成功 · 1 失败 · 1 跳过");
    QTest::newRow("quiet: the failures only")
        << QStringList{"-q"} << QStringList{failed}
        << QStringLiteral("1 成功 · 1 失败 · 1 跳过");
    QTest::newRow("quiet, long form") << QStringList{"--quiet"} << QStringList{failed}
        << QStringLiteral("1 成功 · 1 失败 · 1 跳过");
    QTest::newRow("verbose: the decisions after each entry's lines")
        << QStringList{"-v"}
        << QStringList{"good.png转换完成", "  → out/good.jpg · 64×48 · 新文件 (--existing auto) · 质量 90 · 不保留元数据",
                       failed, notImage}
        << QStringLiteral("1 成功 · 1 失败 · 1 跳过");
    QTest::newRow("verbose with a size target, EXIF kept and a policy")
        << QStringList{"--verbose", "--max-kb", "50", "--quality", "80", "--keep-exif", "--existing", "keep"}
        << QStringList{"good.png转换完成", "good.png：按目标大小以质量 80 保存，1 KiB",
                       "  → out/good.jpg · 64×48 · 新文件 (--existing keep) · 质量 80（按目标大小） · "
                       "保留 EXIF 和 XMP（不含 GPS 位置）",
                       failed, notImage}
        << QStringLiteral("1 成功 · 1 失败 · 1 跳过");
    QTest::newRow("verbose, lossless format: no quality")
        << QStringList{"-v", "--format", "png", "--keep-exif", "--keep-gps"}
        << QStringList{"good.png转换完成", "  → out/good.png · 64×48 · 新文件 (--existing auto) · 保留 EXIF 和 XMP（含 GPS 位置）",
                       failed, notImage}
        << QStringLiteral("1 成功 · 1 失败 · 1 跳过");
    QTest::newRow("no-clobber: the earlier file stays")
        << QStringList{"--no-clobber", "@again"}
        << QStringList{"good.png：输出文件已存在，跳过", failed, notImage}
        << QStringLiteral("0 成功 · 1 失败 · 2 跳过");
    QTest::newRow("verbose rerun replaces our own output")
        << QStringList{"-v", "@again"}
        << QStringList{"good.png转换完成", "  → out/good.jpg · 64×48 · 替换本程序上次的输出 (--existing auto) · 质量 90 · 不保留元数据",
                       failed, notImage}
        << QStringLiteral("1 成功 · 1 失败 · 1 跳过");
}

// The lines on standard output, exactly, for the options that choose them;
// the totals go to standard error whatever the options.
void TestBatch::commandLineLines()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, lines);
    QFETCH(QString, totals);
    QTemporaryDir dir;
    fixtures::write(dir.filePath("good.png"));
    fixtures::writeBytes(dir.filePath("bad.png"), "garbage");
    fixtures::writeBytes(dir.filePath("notes.txt"), "text");
    // One job at a time, and a relative output folder, which is why the decision lines read
    // "out/good.jpg".
    const QStringList common{"--keep-size", "--jobs", "1", "--out", "out"};
    // removeAll tests for the marker and takes it out in one step, so the program never sees it.
    // The run before the real one leaves out/good.jpg behind, made by the program itself.
    if (args.removeAll(QStringLiteral("@again")) > 0)
        QCOMPARE(runCli(dir.path(), common + QStringList{"good.png"}).exitCode, 0);
    const CliRun run = runCli(dir.path(), common + args + QStringList{"good.png", "bad.png", "notes.txt"});
    // bad.png fails in every row, so the code is 1 whatever the options.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out.split(u'\n', Qt::SkipEmptyParts), lines);
    // Only the beginning is compared, because the sizes that follow depend on the encoder.
    QVERIFY2(run.err.startsWith(totals), qPrintable(run.err));
}

void TestBatch::dryRunIsTheRunsPlan_data()
{
    QTest::addColumn<QStringList>("files"); // below the test's folder; "=" copies the foreign jpg
    QTest::addColumn<QStringList>("args");
    QTest::newRow("compress two files") << QStringList{"a.png", "b.jpg"} << QStringList{"--keep-size", "a.png", "b.jpg"};
    // The "=" file is written by the test and not by the program, so it stands for a picture of
    // the user's that lies at the output path.
    QTest::newRow("a file of the user's at the output path")
        << QStringList{"a.png", "out/a.jpg="} << QStringList{"--keep-size", "--out", "out", "a.png"};
    QTest::newRow("no-clobber") << QStringList{"a.png", "out/a.jpg="}
                                << QStringList{"--no-clobber", "--keep-size", "--out", "out", "a.png"};
    QTest::newRow("replace") << QStringList{"a.png", "out/a.jpg="}
                             << QStringList{"--existing", "replace", "--keep-size", "--out", "out", "a.png"};
    QTest::newRow("keep both") << QStringList{"a.png", "out/a.jpg="}
                               << QStringList{"--existing", "keep", "--width", "20", "--out", "out", "a.png"};
    // The two outputs would differ in the case of one letter only. Plan and run have to treat such
    // a pair alike, whatever names they settle on.
    QTest::newRow("names differing in case") << QStringList{"Photo.png", "photo.gif"}
                                             << QStringList{"--keep-size", "Photo.png", "photo.gif"};
    QTest::newRow("sources to the trash") << QStringList{"a.png", "b.jpg", "c.webp"}
                                          << QStringList{"--delete-sources", "--format", "webp", "--keep-size", "."};
    // Two files named a.png in different sub-folders: their outputs share a name but not a folder.
    QTest::newRow("sub-folders below --out") << QStringList{"src/x/a.png", "src/y/a.png", "src/top.gif"}
                                             << QStringList{"--recursive", "--ratio", "2", "--out", "O", "src"};
    QTest::newRow("merge with a WebP, sources to the trash")
        << QStringList{"a.png", "w.webp"} << QStringList{"--job", "merge", "--delete-sources", "--out", "m", "a.png", "w.webp"};
    QTest::newRow("cut in two") << QStringList{"tall.png"}
                                << QStringList{"--job", "cut", "--parts", "2", "--delete-sources", "--out", "c", "tall.png"};
    // The same file is listed under two spellings. The plan may name an output for it only if the
    // run writes it.
    QTest::newRow("not an image, a file listed twice")
        << QStringList{"a.png", "notes.txt"} << QStringList{"--keep-size", "a.png", "./a.png", "notes.txt"};
}

// A dry run writes, creates and removes nothing, and names the very
// outputs the run then writes and the very sources it moves to the trash.
void TestBatch::dryRunIsTheRunsPlan()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const QString root = dir.path();
    for (QString file : files) {
        const bool foreign = file.endsWith(u'=');
        file.remove(u'=');
        QDir(root).mkpath(QFileInfo(dir.filePath(file)).path());
        if (file.endsWith(".txt"))
            fixtures::writeBytes(dir.filePath(file), "text");
        else
            fixtures::write(dir.filePath(file), {.width = 40, .height = foreign ? 10 : 100});
    }
    const QMap<QString, QByteArray> before = snapshot(root);

    const CliRun dry = runCli(root, QStringList{"--dry-run"} + args);
    QCOMPARE(dry.exitCode, 0);
    QCOMPARE(snapshot(root), before);
    // "source -> output (decision)", "source -> copy -> merged file", and
    // "；源文件移入回收站" when the source goes.
    QStringList planned;
    QStringList trashed;
    QList<QRegularExpression> pieces;
    for (QString line : dry.out.split(u'\n', Qt::SkipEmptyParts)) {
        static const QString toTrash = QStringLiteral("；源文件移入回收站");
        if (line.endsWith(toTrash)) {
            line.chop(toTrash.size());
            trashed.append(absolute(root, line.section(QStringLiteral(" -> "), 0, 0)));
        }
        // What else the plan says of the source ("；源文件保留" ...).
        if (const qsizetype said = line.lastIndexOf(QStringLiteral(")；")); said >= 0)
            line.truncate(said + 1);
        if (line.startsWith(QStringLiteral("合并为 "))) {
            if (!line.endsWith(QStringLiteral("(已存在，跳过)")))
                planned.append(absolute(root, line.mid(4).section(QStringLiteral(" ("), 0, -2)));
            continue;
        }
        QStringList parts = line.split(QStringLiteral(" -> "));
        QVERIFY2(parts.size() >= 2, qPrintable(line));
        if (parts.size() == 3) { // the JPEG copy of a WebP, then the merged file
            planned.append(absolute(root, parts[1]));
            continue;
        }
        const QString target = parts[1];
        if (!target.endsWith(u')') || target.endsWith(QStringLiteral("(已存在，跳过)")))
            continue;
        const QString output = absolute(root, target.section(QStringLiteral(" ("), 0, -2));
        if (output.contains(QStringLiteral("_cut_N_")))
            pieces.append(QRegularExpression(QRegularExpression::anchoredPattern(
                QRegularExpression::escape(output).replace(QStringLiteral("_cut_N_"), QStringLiteral("_cut_\\d+_")))));
        else
            planned.append(output);
    }

    const CliRun run = runCli(root, args + QStringList{"--summary", "json"});
    QCOMPARE(run.exitCode, 0);
    const QJsonObject summary = QJsonDocument::fromJson(run.out.split(u'\n', Qt::SkipEmptyParts).last().toUtf8()).object();
    QStringList written;
    for (const QJsonValue entry : summary.value(u"entries").toArray())
        for (const QJsonValue output : entry.toObject().value(u"outputs").toArray())
            written.append(absolute(root, output.toString()));
    QVERIFY(!written.isEmpty() || args.contains("--no-clobber"));
    for (const QString &output : std::as_const(written)) {
        QVERIFY2(QFileInfo::exists(output), qPrintable(output));
        const auto piece = std::find_if(pieces.cbegin(), pieces.cend(),
                                        [&](const QRegularExpression &re) { return re.match(output).hasMatch(); });
        if (piece == pieces.cend())
            QVERIFY2(planned.contains(output), qPrintable(output + " not in the plan:\n" + dry.out));
    }
    for (const QString &output : std::as_const(planned))
        QVERIFY2(written.contains(output), qPrintable(output + " planned, not written"));
    for (const QRegularExpression &re : std::as_const(pieces))
        QVERIFY(std::any_of(written.cbegin(), written.cend(), [&](const QString &o) { return re.match(o).hasMatch(); }));
    // Exactly the sources the plan named went to the trash.
    for (const QString &file : files) {
        const QString source = absolute(root, QString(file).remove(u'='));
        QCOMPARE(QFileInfo::exists(source), !trashed.contains(source));
    }
}

void TestBatch::progressLineOnlyOnATerminal_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("progress");
    QTest::newRow("a pipe") << false << QStringList{} << false;
    QTest::newRow("a terminal") << true << QStringList{} << true;
    QTest::newRow("a terminal, verbose") << true << QStringList{"-v"} << true;
    QTest::newRow("a terminal, quiet") << true << QStringList{"-q"} << false;
}

// On a terminal, standard error shows done/total and the percentage in one
// line redrawn in place; a pipe sees only the totals.
void TestBatch::progressLineOnlyOnATerminal()
{
    QFETCH(bool, terminal);
    QFETCH(QStringList, args);
    QFETCH(bool, progress);
    QTemporaryDir dir;
    fixtures::write(dir.filePath("a.png"));
    fixtures::write(dir.filePath("b.png"));
    // With one job the two files finish one after the other, so the states 1/2 and 2/2 are both
    // passed through.
    const QStringList command = QStringList{PIXVANE_BATCH_BIN, "--lang", "zh", "--jobs", "1", "--keep-size"} + args
        + QStringList{"a.png", "b.png"};
    QProcess p;
    p.setWorkingDirectory(dir.path());
    // Each word goes into single quotes because script hands the command to a shell. Its -e passes
    // on the exit code of the program, which is compared below.
    if (terminal) {
        // script(1) runs the command on a pseudo-terminal of its own.
        QStringList quoted;
        for (const QString &word : command)
            quoted.append(u'\'' + word + u'\'');
        p.start(QStringLiteral("script"), {"-q", "-e", "-c", quoted.join(u' '), "/dev/null"});
    } else {
        p.start(command.first(), command.mid(1));
    }
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    // On a pseudo-terminal both streams arrive through the output of script, so the two are joined
    // and the test searches them as one text.
    const QString err = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    // A carriage return goes back to the start of the line and the escape sequence clears it, so
    // each state overwrites the one before.
    const bool drawn = err.contains(QStringLiteral("\r\033[K1/2  50%")) && err.contains(QStringLiteral("\r\033[K2/2  100%"));
    QVERIFY2(drawn == progress, qPrintable(err));
    // Asked only for the pipe: a terminal turns each line end into a carriage return and a line
    // feed, so there the character would appear even without a progress line.
    if (!terminal)
        QVERIFY(!err.contains(u'\r') && !err.contains(u'\033'));
    QVERIFY(err.contains(QStringLiteral("2 成功 · 0 失败")));
}

void TestBatch::progressFigures_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    // With no file done and no time passed there is no rate to work out, so rate and time left are
    // both omitted.
    QTest::newRow("nothing done yet") << 0 << 10 << 0.0 << "" << "0/10  0%";
    // 5 files in 2 seconds make 2.5 a second; the 15 left then take 15 / 2.5 = 6 seconds.
    QTest::newRow("rate and time left") << 5 << 20 << 2.0 << "a.png" << "5/20  25%  2.5 个/秒  剩余 0:06  a.png";
    // 30 / 2 = 15 a second is shown without a decimal, unlike the 2.5 above. The 10 files left
    // need about 0.67 seconds, shown as 0:01 and not as 0:00.
    QTest::newRow("whole files a second") << 30 << 40 << 2.0 << "" << "30/40  75%  15 个/秒  剩余 0:01";
    // 1 of 7201 is about 0.01 percent and shows as 0%. 7200 files at one a second are two hours,
    // which adds the hours field.
    QTest::newRow("hours left") << 1 << 7201 << 1.0 << "" << "1/7201  0%  1.0 个/秒  剩余 2:00:00";
    QTest::newRow("all done: no time left") << 3 << 3 << 1.5 << "z.jpg" << "3/3  100%  2.0 个/秒  z.jpg";
}

void TestBatch::progressFigures()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(double, seconds);
    QFETCH(QString, file);
    QFETCH(QString, text);
    QCOMPARE(cli::progressText(done, total, seconds, file), text);
    // Names are cut from the left to the columns left, wide characters
    // taking two.
    QCOMPARE(cli::displayWidth(QStringLiteral("合并.jpg")), 8);
    // The combining accent takes no column of its own, so two characters count as one.
    QCOMPARE(cli::displayWidth(QStringLiteral("e\u0301")), 1);
    QCOMPARE(cli::elideLeft(QStringLiteral("IMG_0001.jpg"), 12), QStringLiteral("IMG_0001.jpg"));
    // The whole text is 17 columns wide. The ellipsis takes one of the 10, which leaves nine for
    // "_0001.jpg".
    QCOMPARE(cli::elideLeft(QStringLiteral("照片/IMG_0001.jpg"), 10), QStringLiteral("…_0001.jpg"));
    // The ellipsis (1), one wide character (2) and ".png" (4) fill the 7 columns exactly; one more
    // wide character would make 9.
    QCOMPARE(cli::elideLeft(QStringLiteral("长长的名字.png"), 7), QStringLiteral("…字.png"));
}

void TestBatch::completionKnowsEveryOption_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("bash") << QFINDTESTDATA("../packaging/completion/pixvane-batch");
    QTest::newRow("zsh") << QFINDTESTDATA("../packaging/completion/_pixvane-batch");
}

// The completion offers every option --help shows, long and short, and no
// long option it does not show.
void TestBatch::completionKnowsEveryOption()
{
    QFETCH(QString, script);
    // QFINDTESTDATA gives an empty string when it finds no such file, which is told here and not
    // as a failure to open it further down.
    QVERIFY(!script.isEmpty());
    QProcess help;
    help.start(QStringLiteral(PIXVANE_BATCH_BIN), {"--help"});
    QVERIFY(help.waitForFinished(30000));
    const QString helpText = QString::fromUtf8(help.readAllStandardOutput());
    QSet<QString> shown;
    QStringList shortOptions;
    // Matches a line indented by two blanks that begins with an option, its short form optional: "
    // -q, --quiet" gives -q and --quiet. The multiline option lets ^ match at each line of the
    // help.
    static const QRegularExpression optionLine(QStringLiteral("^  (?:(-\\w), )?(--[\\w-]+)"),
                                               QRegularExpression::MultilineOption);
    for (auto it = optionLine.globalMatch(helpText); it.hasNext();) {
        const auto m = it.next();
        shown.insert(m.captured(2));
        if (m.hasCaptured(1))
            shortOptions.append(m.captured(1));
    }
    // Makes sure the pattern still fits the layout of the help before the sets are compared.
    QVERIFY(shown.contains("--dry-run") && shown.contains("--quiet") && shown.contains("--verbose"));
    QCOMPARE(shortOptions, (QStringList{"-h", "-n", "-q", "-v"}));

    QFile file(script);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QSet<QString> completed;
    // The look-behind refuses a match in the middle of a word or of a longer run of dashes, and
    // the letter after the dashes keeps a bare "--" out.
    static const QRegularExpression longOption(QStringLiteral("(?<![\\w-])(--[a-z][\\w-]*)"));
    for (auto it = longOption.globalMatch(text); it.hasNext();)
        completed.insert(it.next().captured(1));
    // The two differences are compared apart, so a failure tells which side has the surplus
    // option.
    QCOMPARE(completed - shown, QSet<QString>());
    QCOMPARE(shown - completed, QSet<QString>());
    // A delimiter is required on both sides, so the "-n" inside "--no-clobber" does not pass for
    // the short option -n.
    for (const QString &option : std::as_const(shortOptions))
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("[\\s{'(]") + option + QStringLiteral("[\\s,'\\]]"))),
                 qPrintable(option));
}

void TestBatch::bashCompletion_data()
{
    QTest::addColumn<QStringList>("words"); // the last is the one completed
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("an option") << QStringList{"--jo"} << QStringList{"--job", "--jobs"};
    QTest::newRow("the short alias of skip") << QStringList{"--no-cl"} << QStringList{"--no-clobber"};
    QTest::newRow("job names") << QStringList{"--job", ""} << QStringList{"compress", "merge", "cut", "stitch"};
    QTest::newRow("a job name begun") << QStringList{"--job", "m"} << QStringList{"merge"};
    QTest::newRow("after =") << QStringList{"--job", "=", "c"} << QStringList{"compress", "cut"};
    QTest::newRow("formats") << QStringList{"--format", "j"} << QStringList{"jpg", "jpeg", "jxl"};
    QTest::newRow("existing-file policies") << QStringList{"--existing", ""}
                                            << QStringList{"auto", "replace", "keep", "skip"};
    QTest::newRow("summary") << QStringList{"--summary", ""} << QStringList{"json"};
    QTest::newRow("a number: nothing to offer") << QStringList{"--quality", ""} << QStringList{};
    QTest::newRow("output folder: folders only") << QStringList{"--out", "s"} << QStringList{"sub"};
    QTest::newRow("a path: the shell's own file names") << QStringList{"--keep-size", "s"} << QStringList{};
}

// The bash completion, run as bash runs it while a line is being completed.
void TestBatch::bashCompletion()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, offered);
    const QString script = QFINDTESTDATA("../packaging/completion/pixvane-batch");
    QVERIFY(!script.isEmpty());
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("sub"));
    fixtures::writeBytes(dir.filePath("some.png"), "x");
    // The first element of COMP_WORDS is the command itself, so the words of the row start at
    // index 1.
    QStringList quoted{"pixvane-batch"};
    for (const QString &word : words)
        quoted.append(u'\'' + word + u'\'');
    // COMP_CWORD is the index of the word being completed; with the command at index 0, that
    // equals the number of words in the row. For {"--job", "m"} it is 2.
    const QString program = QStringLiteral("source '%1'; COMP_WORDS=(%2); COMP_CWORD=%3; _pixvane_batch; "
                                           "printf '%s\\n' \"${COMPREPLY[@]}\"")
                                .arg(script, quoted.join(u' '))
                                .arg(words.size());
    QProcess bash;
    bash.setWorkingDirectory(dir.path());
    // Without the startup files the user's own bash settings and completions cannot change the
    // result.
    bash.start(QStringLiteral("bash"), {"--norc", "--noprofile", "-c", program});
    QVERIFY(bash.waitForFinished(30000));
    QCOMPARE(bash.exitCode(), 0);
    // With no suggestions printf still prints one empty line, which SkipEmptyParts drops, so the
    // list comes out empty. The order of the suggestions counts as well.
    QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts), offered);
}

// A batch of portrait and landscape photos: each mode gives each its size,
// from the command line through the run.
void TestBatch::sizesForMixedOrientations_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QSize>("landscape"); // from 1200x900
    QTest::addColumn<QSize>("portrait");  // from 900x1200
    QTest::addColumn<QSize>("small");     // from 300x200
    QTest::newRow("fit in a box") << QStringList{"--fit", "800x800"} << QSize(800, 600) << QSize(600, 800) << QSize(800, 533);
    QTest::newRow("fit in a box, no enlarging") << QStringList{"--fit", "800x800", "--no-enlarge"} << QSize(800, 600)
                                                << QSize(600, 800) << QSize(300, 200);
    QTest::newRow("long edge") << QStringList{"--long-edge", "600"} << QSize(600, 450) << QSize(450, 600) << QSize(600, 400);
    QTest::newRow("short edge, no enlarging") << QStringList{"--short-edge", "450", "--no-enlarge"} << QSize(600, 450)
                                              << QSize(450, 600) << QSize(300, 200);
}

void TestBatch::sizesForMixedOrientations()
{
    QFETCH(QStringList, args);
    QFETCH(QSize, landscape);
    QFETCH(QSize, portrait);
    QFETCH(QSize, small);
    QTemporaryDir dir;
    fixtures::write(dir.filePath("land.png"), {.width = 1200, .height = 900});
    fixtures::write(dir.filePath("port.png"), {.width = 900, .height = 1200});
    fixtures::write(dir.filePath("small.png"), {.width = 300, .height = 200});
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(PIXVANE_BATCH_BIN), args + QStringList{"--format", "png", "--out", "o", "land.png", "port.png", "small.png"});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    auto sizeOf = [&](const char *name) {
        const vips::VImage image = fixtures::load(dir.filePath(QStringLiteral("o/") + QLatin1String(name)));
        return QSize(image.width(), image.height());
    };
    QCOMPARE(sizeOf("land.png"), landscape);
    QCOMPARE(sizeOf("port.png"), portrait);
    QCOMPARE(sizeOf("small.png"), small);
}

// Outputs take their sources' modification times, so that a library sorted
// by date keeps its order; a rerun still knows them as ours.
void TestBatch::keepDates()
{
    QTemporaryDir dir;
    const QStringList names{"a.png", "b.png"};
    const QList<QDateTime> times{QDateTime::fromSecsSinceEpoch(1000000000), QDateTime::fromSecsSinceEpoch(1300000000)};
    for (int i = 0; i < names.size(); ++i) {
        fixtures::write(dir.filePath(names[i]), {.width = 40, .height = 60});
        QFile f(dir.filePath(names[i]));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(times[i], QFileDevice::FileModificationTime));
    }
    for (const QStringList &job : {QStringList{"--width", "20"}, QStringList{"--job", "cut", "--parts", "2"}}) {
        for (int round = 0; round < 2; ++round) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.start(QStringLiteral(PIXVANE_BATCH_BIN), job + QStringList{"--keep-dates", "--format", "jpg", "--out", "o"} + names);
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitCode(), 0);
            // The second run replaces its own outputs, not beside them.
            QVERIFY2(!p.readAllStandardOutput().contains("另存为"), "a rerun did not know its own outputs");
        }
        for (int i = 0; i < names.size(); ++i) {
            const QStringList outputs = QDir(dir.filePath("o")).entryList({QFileInfo(names[i]).completeBaseName() + u'*'}, QDir::Files);
            QVERIFY(!outputs.isEmpty());
            for (const QString &output : outputs)
                QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("o/") + output)).lastModified(), times[i]);
        }
    }
}

// Builds a main() with a QCoreApplication, so the tests need no display but still have the event
// loop that the waits depend on. The moc file is included because the class with Q_OBJECT is
// declared in this source file.
QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
