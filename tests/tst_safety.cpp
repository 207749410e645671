// What a run may do to the user's files, tried as a hostile user would:
// outputs that would land on other sources, one file spelt several ways,
// WebP copies beside unrelated files, deletion, damaged files of every input
// format, a kill in the middle.
#include "fixtures.h"

#include "batch/folderscan.h"
#include "batch/jobplan.h"
#include "batch/runner.h"
#include "batch/runplan.h"
#include "batch/sourceremoval.h"
#include "imaging/bmp.h"
#include "imaging/convert.h"
#include "imaging/cut.h"
#include "imaging/loader.h"
#include "imaging/writer.h"
#include "util/fileid.h"
#include "util/trash.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <filesystem>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pixvane;
using fixtures::runLines;
using vips::VImage;

namespace {

// The size comes from the image header, so a picture with damaged pixel data may still report one.
// A file libvips cannot open, or a missing one, gives the default QSize of -1 by -1, which equals
// no expected size and makes the calling check fail instead of throwing. Of a file with several
// frames the first is measured: three frames of 10x10 give 10x10.
QSize sizeOf(const QString &path)
{
    try {
        const VImage image = VImage::new_from_file(QFile::encodeName(path).constData());
        return {image.width(), image.height()};
    } catch (const vips::VError &) {
        // libvips appends messages to one error buffer for the process, and catching the exception
        // does not empty it. Left there, this text would turn up inside a later, unrelated error.
        vips_error_clear();
        return {};
    }
}

// Every file below root, relative, that is not in the trash.
QStringList treeOf(const QString &root)
{
    // Hidden files are listed so that leftover temporary files, whose names start with a dot, show
    // up too. Links to folders are not followed.
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(root).relativeFilePath(it.next());
        if (!path.startsWith(u"trash/"))
            files.append(path);
    }
    // The iterator promises no order; sorting makes the result repeatable.
    files.sort();
    return files;
}

// A noisy picture: damage anywhere in its data shows.
void writeNoise(const QString &path, int width, int height)
{
    // The engine must be up before the first libvips call. Calling this again is fine, so each
    // helper that may come first does it.
    imaging::ensureEngine();
    // Run three times below, so the bands get independent noise rather than one grey pattern
    // repeated. The mean is libvips' default of 128; with a sigma of 60 some values leave 0 to
    // 255, and the cast to uchar clips them.
    auto noise = [&] { return VImage::gaussnoise(width, height, VImage::option()->set("sigma", 60.0)); };
    VImage image = VImage::bandjoin({noise(), noise(), noise()}).cast(VIPS_FORMAT_UCHAR);
    // Only the tag changes, not the pixels. Without it the three joined bands are not marked as
    // colour, and savers could treat them as something else.
    image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const QByteArray file = QFile::encodeName(path);
    const QString ext = QFileInfo(path).suffix();
    // BMP goes through the ImageMagick saver, and bmp3 fixes the header layout.
    // damagedFilesFailWithTheirOwnReason relies on that layout when it patches the width and
    // height at fixed offsets.
    if (ext == u"bmp")
        image.magicksave(file.constData(), VImage::option()->set("format", "bmp3"));
    else if (ext == u"webp")
        image.webpsave(file.constData(), VImage::option()->set("Q", 80));
    else
        image.write_to_file(file.constData());
}

// Runs pixvane-batch in folder; returns its standard output and sets its exit code.
QString runBatch(const QString &folder, const QStringList &arguments, int *exitCode = nullptr,
                 const QString &stdoutFile = {})
{
    // Starts the real program without a shell, so arguments arrive exactly as given. If it does
    // not start or takes over two minutes, a marker text is returned and exitCode keeps the value
    // the caller gave it.
    QProcess p;
    p.setWorkingDirectory(folder);
    // With the output sent to a file nothing is left to read here, so the returned text is empty.
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    p.start(QStringLiteral(PIXVANE_BATCH_BIN), arguments);
    if (!p.waitForFinished(120000))
        return QStringLiteral("(did not finish)");
    // Death by a signal is reported as -1, which no normal exit status equals, so a crash cannot
    // pass for an expected failure code.
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Removes path and all below it by the names' own bytes: QTemporaryDir
// cannot remove names that do not decode.
void removeByBytes(const QString &path)
{
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ec);
}

// Writes the pictures of "path:WxH" items below root.
void writeSized(const QString &root, const QStringList &items)
{
    // "card1/IMG_0001.png:30x20" splits at the first colon into the path and "30x20", then at the
    // x into 30 and 20. The root is joined by plain concatenation, so it must end in a slash.
    for (const QString &item : items) {
        const QString path = item.section(u':', 0, 0);
        const QStringList wh = item.section(u':', 1).split(u'x');
        // Parent folders are made first, since writing a file does not create them.
        QDir(root).mkpath(QFileInfo(root + path).path());
        fixtures::write(root + path, {.width = wh[0].toInt(), .height = wh[1].toInt()});
    }
}

} // namespace

class TestSafety : public QObject {
    Q_OBJECT

    QTemporaryDir m_data;

private Q_SLOTS:
    void initTestCase();

    void collisions_data();
    void collisions();
    void webpCopyRerunReplacesOnlyItsOwnCopy();
    void deletionGoesToTheTrash();
    void recursiveScan_data();
    void recursiveScan();

    void damagedFilesFailWithTheirOwnReason_data();
    void damagedFilesFailWithTheirOwnReason();

    void commandLineKeepsPathsWhole();
    void largeOutputsStream_data();
    void largeOutputsStream();
    void interruptedRunLeavesNoTemporaryFiles_data();
    void interruptedRunLeavesNoTemporaryFiles();
    void staleTemporaryFilesAreRemoved();
    void cancelStopsTheSaveInProgress_data();
    void cancelStopsTheSaveInProgress();

    void cmykBecomesEightBitSrgb_data();
    void cmykBecomesEightBitSrgb();

    void existingOutputs_data();
    void existingOutputs();
    void removalKeepsTheSourceUnlessSafe_data();
    void removalKeepsTheSourceUnlessSafe();
    void fullDiskKeepsTheSource();
    void commandLine_data();
    void commandLine();
    void liveRunsKeepTheirTemporaryFiles();
    void longNamesFitTheirTemporaryFiles();
    void fullDiskIsToldUnderParallelJobs_data();
    void fullDiskIsToldUnderParallelJobs();
    void plainBmpsReadAsWritten_data();
    void plainBmpsReadAsWritten();
    void damagedMetadataIsLeftOut_data();
    void damagedMetadataIsLeftOut();
};

// Runs once, before the first test. The variable is also inherited by the programs the tests
// start, so pixvane-batch uses the same private trash as the code run inside this process.
void TestSafety::initTestCase()
{
    // Deleted sources go to a trash of the test's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.filePath("data")));
    // sizeOf calls libvips without starting it, so the engine must be up before any test measures
    // a file.
    imaging::ensureEngine();
}

// Each source has a size of its own, so an image can be found again wherever
// it went. Files are "path:WxH" (the format follows the extension), or
// "path->target" for a symbolic link. List entries and expected paths are
// relative to the test folder. A run must never lose an image: each source
// exists at its path, in the trash, or in an output.
void TestSafety::collisions_data()
{
    // Values in a row are streamed in the order of these columns, with matching types. Jobs travel
    // as int and are cast back to Job in the test.
    QTest::addColumn<int>("job");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("outdir");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("mergeName");
    QTest::addColumn<bool>("remove");
    // Pieces of text looked for in the joined output, not whole lines.
    QTest::addColumn<QStringList>("linesHave");
    QTest::addColumn<QStringList>("expectFiles"); // "path:WxH" present with that size
    QTest::addColumn<QStringList>("expectGone");  // paths that must not exist

    const int compress = int(Job::Compress);
    const int merge = int(Job::Merge);
    const int cut = int(Job::Cut);

    // x.jpg is written over itself and keeps 60x40. x.png would also become D/x.jpg, but that is
    // another source, so it gets "x (2).jpg" at 70x30.
    QTest::newRow("output folder is the source folder: x.png takes a free name beside x.jpg")
        << compress << QStringList{"D/x.jpg:60x40", "D/x.png:70x30"} << QStringList{"D/x.jpg", "D/x.png"}
        << "D" << "jpg" << "" << false
        << QStringList{"D/x.png：同名文件已存在，另存为 D/x (2).jpg"}
        << QStringList{"D/x.jpg:60x40", "D/x.png:70x30", "D/x (2).jpg:70x30"} << QStringList{};
    // The list is reversed: x.png comes first, so the plan has to know that a later entry owns
    // D/x.jpg. That entry is its own output, so deletion must leave it alone.
    QTest::newRow("same, with delete: the converted source goes, the other stays")
        << compress << QStringList{"D/x.jpg:60x40", "D/x.png:70x30"} << QStringList{"D/x.png", "D/x.jpg"}
        << "D" << "jpg" << "" << true
        << QStringList{"D/x.png：同名文件已存在，另存为 D/x (2).jpg"}
        << QStringList{"D/x.jpg:60x40", "D/x (2).jpg:70x30"} << QStringList{"D/x.png"};
    // Names alone cannot tell these entries apart, least of all the link l.png. The first spelling
    // is converted and the rest are skipped; a second pass would find its source already in the
    // trash. The output is expected in an outdir folder beside the source.
    QTest::newRow("one file spelt four ways, delete: done once, deleted once")
        << compress << QStringList{"a/x.png:50x20", "l.png->a/x.png"}
        << QStringList{"a/x.png", "./a/x.png", "a//x.png", "l.png"} << "" << "jpg" << "" << true
        << QStringList{"a/x.png转换完成", "./a/x.png与列表中前面的文件相同，跳过"}
        << QStringList{"a/outdir/x.jpg:50x20"} << QStringList{"a/x.png"};
    // Both want O/x.jpg. The earlier list entry gets it, 50x20 from the PNG, and the GIF's 30x30
    // goes to "x (2).jpg". If one replaced the other, deletion would then remove the last copy of
    // a picture.
    QTest::newRow("two sources, one output name, delete: each its own output")
        << compress << QStringList{"s/x.png:50x20", "s/x.gif:30x30"} << QStringList{"s/x.png", "s/x.gif"}
        << "O" << "jpg" << "" << true << QStringList{"s/x.gif转换完成"}
        << QStringList{"O/x.jpg:50x20", "O/x (2).jpg:30x30"} << QStringList{"s/x.gif", "s/x.png"};
    // Although D/a.jpg is about to be deleted, the merged file may not take its place. The heights
    // add up, 20 + 30, giving 40x50 in "a (2).jpg", and then both sources go.
    QTest::newRow("merge named like a listed source, delete: the merged file takes a free name")
        << merge << QStringList{"D/a.jpg:40x20", "D/b.jpg:40x30"} << QStringList{"D/a.jpg", "D/b.jpg"}
        << "D" << "jpg" << "a.jpg" << true << QStringList{"图片合并完成"}
        << QStringList{"D/a (2).jpg:40x50"} << QStringList{"D/b.jpg", "D/a.jpg"};
    // A merge leaves a JPEG copy of each WebP in the output folder. Both copies want O/x.jpg, so
    // the second becomes "x (2).jpg", while m.png holds both pictures at 40x50.
    QTest::newRow("merge of two WebP with one base name into one folder")
        << merge << QStringList{"a/x.webp:40x20", "b/x.webp:40x30"} << QStringList{"a/x.webp", "b/x.webp"}
        << "O" << "png" << "m.png" << false << QStringList{"图片合并完成"}
        << QStringList{"O/x.jpg:40x20", "O/x (2).jpg:40x30", "O/m.png:40x50"} << QStringList{};
    // The copy of a.webp would be D/a.jpg, which is in the list itself. Overwriting it would merge
    // the same picture twice and lose the 40x30 one.
    QTest::newRow("merge: a WebP copy never replaces a source")
        << merge << QStringList{"D/a.webp:40x20", "D/a.jpg:40x30"} << QStringList{"D/a.webp", "D/a.jpg"}
        << "D" << "png" << "m.png" << false << QStringList{"D/a.webp的 JPEG 副本另存为：D/a (2).jpg"}
        << QStringList{"D/a.jpg:40x30", "D/a (2).jpg:40x20", "D/m.png:40x50"} << QStringList{};
    // Here D/a.jpg is not in the list, yet it is still kept. Piece names follow the copy's new
    // name, so the first of two pieces of the 40x20 picture is "a (2).jpg_cut_1_.png" at 40x10.
    QTest::newRow("cut: a WebP copy never replaces an unrelated file")
        << cut << QStringList{"D/a.webp:40x20", "D/a.jpg:30x30"} << QStringList{"D/a.webp"}
        << "D" << "png" << "" << false << QStringList{"D/a.webp切割成功"}
        << QStringList{"D/a.jpg:30x30", "D/a (2).jpg:40x20", "D/a (2).jpg_cut_1_.png:40x10"} << QStringList{};
    // O/a.jpg does not exist when the run starts, but a copy of that name would give pieces called
    // a.jpg_cut_1_.png, just like those of E/a.jpg. The copy steps aside even though its WebP
    // comes first: 30x15 is half of the JPEG, 40x10 half of the WebP.
    QTest::newRow("cut: a WebP copy does not take another source's piece names")
        << cut << QStringList{"D/a.webp:40x20", "E/a.jpg:30x30"} << QStringList{"D/a.webp", "E/a.jpg"}
        << "O" << "png" << "" << false << QStringList{"D/a.webp切割成功", "E/a.jpg切割成功"}
        << QStringList{"O/a.jpg_cut_1_.png:30x15", "O/a (2).jpg_cut_1_.png:40x10"} << QStringList{};
    // The first piece of a.png would be named a.png_cut_1_.png, which is the second source. The
    // whole set moves to the stem "a (2).png" instead of the one piece that clashes.
    QTest::newRow("cut pieces would replace a listed source: named after a free stem")
        << cut << QStringList{"D/a.png:40x20", "D/a.png_cut_1_.png:10x10"}
        << QStringList{"D/a.png", "D/a.png_cut_1_.png"} << "D" << "png" << "" << true
        << QStringList{"D/a.png：同名切片已存在，切片以 a (2).png 命名"}
        << QStringList{"D/a (2).png_cut_1_.png:40x10"} << QStringList{"D/a.png"};
}

void TestSafety::collisions()
{
    QFETCH(int, job);
    QFETCH(QStringList, files);
    QFETCH(QStringList, list);
    QFETCH(QString, outdir);
    QFETCH(QString, format);
    QFETCH(QString, mergeName);
    QFETCH(bool, remove);
    QFETCH(QStringList, linesHave);
    QFETCH(QStringList, expectFiles);
    QFETCH(QStringList, expectGone);

    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    QHash<QString, QSize> sources;
    for (const QString &item : files) {
        if (item.contains(u"->")) {
            const QStringList ends = item.split(QStringLiteral("->"));
            QVERIFY(QFile::link(root + ends[1], root + ends[0]));
            continue;
        }
        const QString path = item.section(u':', 0, 0);
        const QStringList wh = item.section(u':', 1).split(u'x');
        const QSize size(wh[0].toInt(), wh[1].toInt());
        QDir(root).mkpath(QFileInfo(root + path).path());
        fixtures::write(root + path, {.width = size.width(), .height = size.height()});
        sources.insert(path, size);
    }

    // Relative spellings are the point of some rows: run from the test folder.
    const QString before = QDir::currentPath();
    QDir::setCurrent(root);
    JobOptions o;
    o.job = Job(job);
    o.list = list;
    o.keepSize = true;
    o.format = format;
    o.mergeName = mergeName;
    o.count = 2;
    o.outdir = outdir;
    o.deleteSources = remove;
    o.threads = 4;
    const QStringList lines = runLines(o);
    QDir::setCurrent(before);

    const QString all = lines.join(u'\n');
    for (const QString &want : linesHave)
        QVERIFY2(all.contains(want), qPrintable(all));
    QVERIFY2(!all.contains(QStringLiteral("删除失败")), qPrintable(all));
    for (const QString &item : expectFiles) {
        const QString path = item.section(u':', 0, 0);
        const QStringList wh = item.section(u':', 1).split(u'x');
        QCOMPARE(sizeOf(root + path), QSize(wh[0].toInt(), wh[1].toInt()));
    }
    for (const QString &path : expectGone)
        QVERIFY2(!QFileInfo::exists(root + path), qPrintable(path));

    // No image lost: each source is where it was, in the trash, or its size
    // is found among the files the run left.
    QList<QSize> found;
    for (const QString &path : treeOf(root))
        found.append(sizeOf(root + path));
    const QString trash = homeTrashFolder() + QStringLiteral("/files/");
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        if (sizeOf(root + it.key()) == it.value())
            continue;
        const bool trashed = QFileInfo::exists(trash + QFileInfo(it.key()).fileName());
        const bool merged = job == int(Job::Merge) && QFileInfo::exists(root + outdir + u'/' + mergeName);
        QVERIFY2(trashed || merged || found.contains(it.value()), qPrintable(it.key() + QStringLiteral(" lost")));
    }
    // Nothing of ours half-written.
    for (const QString &path : treeOf(root))
        QVERIFY2(!path.endsWith(u".part"), qPrintable(path));
}

// Runs the same merge again and again in one folder and watches the JPEG made from p.webp, then
// puts a foreign file in its place.
void TestSafety::webpCopyRerunReplacesOnlyItsOwnCopy()
{
    QTemporaryDir dir;
    fixtures::write(dir.filePath("p.webp"), {.width = 30, .height = 20});
    fixtures::write(dir.filePath("q.png"), {.width = 30, .height = 10});
    JobOptions o;
    o.job = Job::Merge;
    o.list = {dir.filePath("p.webp"), dir.filePath("q.png")};
    o.outdir = dir.path();
    o.mergeName = QStringLiteral("m.jpg");
    // The first run creates p.jpg and m.jpg, the next two have to replace them. A run that did not
    // know its own files would leave "p (2).jpg" or "m (2).jpg" in the listing below, which must
    // match exactly. Hidden files are not part of that listing.
    for (int run = 0; run < 3; ++run)
        QVERIFY(runLines(o).contains(QStringLiteral("图片合并完成")));
    // The copy of the first run is ours: later runs replace it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
             (QStringList{"m.jpg", "p.jpg", "p.webp", "q.png"}));
    // A file of the user's under that name is never replaced.
    fixtures::write(dir.filePath("p.jpg"), {.width = 7, .height = 7});
    // The fourth run meets a p.jpg of 7x7 that it did not write. It must stay, and the 30x20 copy
    // goes to "p (2).jpg".
    QVERIFY(runLines(o).contains(QStringLiteral("图片合并完成")));
    QCOMPARE(sizeOf(dir.filePath("p.jpg")), QSize(7, 7));
    QCOMPARE(sizeOf(dir.filePath("p (2).jpg")), QSize(30, 20));
}

void TestSafety::deletionGoesToTheTrash()
{
    // The data folder does not exist yet: the trash is made, never a
    // "files" folder somewhere else.
    QTemporaryDir home;
    // The shared trash is put back as soon as the run is over, before any check can leave the
    // function.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("nothing/here")));
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    // The source is given as a bare name, so the run has to work out its full path itself for the
    // trash record.
    QDir::setCurrent(dir.path());
    fixtures::write(dir.filePath("s.png"), {.width = 21, .height = 13});
    JobOptions o;
    o.list = {QStringLiteral("s.png")};
    o.keepSize = true;
    o.deleteSources = true;
    const QStringList lines = runLines(o);
    QDir::setCurrent(before);
    qputenv("XDG_DATA_HOME", saved);

    QCOMPARE(lines, QStringList{QStringLiteral("s.png转换完成")});
    QVERIFY(!QFileInfo::exists(dir.filePath("s.png")));
    // A "files" folder in the current folder would mean the trash path had been built from an
    // empty base.
    QVERIFY(!QFileInfo::exists(dir.filePath("files")));
    // The freedesktop.org layout: the file itself under files, and a record of the same name plus
    // .trashinfo under info.
    const QString trash = home.filePath("nothing/here/Trash");
    QCOMPARE(sizeOf(trash + "/files/s.png"), QSize(21, 13));
    const QString info = QString::fromUtf8(fixtures::readBytes(trash + "/info/s.png.trashinfo"));
    // Path must be absolute although the source was given relative, or the file could not be
    // restored. The record stores paths percent-encoded, so the plain comparison holds while the
    // temporary path needs no escaping.
    QVERIFY2(info.startsWith(QStringLiteral("[Trash Info]\nPath=") + QFileInfo(dir.filePath("s.png")).absoluteFilePath()),
             qPrintable(info));
    QVERIFY(info.contains(QStringLiteral("DeletionDate=")));
}

// What a recursive scan takes from a tree. Items are relative to the tree:
// "d/" a folder, "d/f.png" a file of the user's, "d/f.png*" an output of
// ours, "d/f.png~" an output of ours changed since (new content), "d/f.png^"
// one only touched (same size, new time); "\\xFF" in a name stands for that
// byte. Expected folders are relative to the tree; "!" marks one refused for
// its name.
void TestSafety::recursiveScan_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("outdir"); // relative to the tree; empty: "outdir" beside each source
    QTest::addColumn<QStringList>("expect");

    QTest::newRow("output folders beside the sources are not scanned")
        << QStringList{"outdir/", "sub/outdir/", "out/", "keep/"} << ""
        << QStringList{"keep/", "out/", "sub/"};
    QTest::newRow("nor the output folder, spelt any way")
        << QStringList{"outdir/", "sub/outdir/", "out/x/", "keep/"} << "./out"
        << QStringList{"keep/", "outdir/", "sub/", "sub/outdir/"};
    QTest::newRow("a folder of our outputs is passed over, its sub-folders are not")
        << QStringList{"o/a.jpg*", "o/b.jpg*", "o/user/c.png", "o/user/deeper/d.png"} << "elsewhere"
        << QStringList{"o/user/", "o/user/deeper/"};
    QTest::newRow("an output changed since makes the folder the user's")
        << QStringList{"o/a.jpg*", "o/b.jpg~", "o/user/c.png"} << "elsewhere" << QStringList{"o/", "o/user/"};
    QTest::newRow("an output only touched since makes the folder the user's")
        << QStringList{"o/a.jpg^", "o/b.jpg*"} << "elsewhere" << QStringList{"o/"};
    QTest::newRow("a file of the user's among our outputs")
        << QStringList{"o/a.jpg*", "o/b.png"} << "elsewhere" << QStringList{"o/"};
    QTest::newRow("a list that is a pipe is not waited on")
        << QStringList{"o/a.jpg", "o/.pixvane-outputs|"} << "elsewhere" << QStringList{"o/"};
    QTest::newRow("siblings in natural name order")
        << QStringList{"p10/", "p2/x10/", "p2/x9/", "P1/", "p2/x1 0/", "图片 3/", "图片 20/"} << "elsewhere"
        << QStringList{"P1/", "p2/", "p2/x1 0/", "p2/x9/", "p2/x10/", "p10/", "图片 3/", "图片 20/"};
    QTest::newRow("a folder name that does not decode is refused, not skipped")
        << QStringList{"a/", "bad\\xFF/inner/", "bad\uFFFD/", "z/"} << "elsewhere"
        << QStringList{"a/", "!bad\\xFF/", "bad\uFFFD/", "z/"};
}

void TestSafety::recursiveScan()
{
    QFETCH(QStringList, tree);
    QFETCH(QString, outdir);
    QFETCH(QStringList, expect);
    QTemporaryDir dir;
    const QString root = dir.filePath("t/");
    QVERIFY(QDir().mkpath(root));
    for (const QString &item : std::as_const(tree)) {
        QString path = item;
        const QChar mark = path.back();
        if (QStringLiteral("*~^|").contains(mark))
            path.chop(1);
        // The name's own bytes: "\\xFF" is that byte.
        QByteArray file = QFile::encodeName(root + path);
        file.replace("\\xFF", "\xFF");
        for (qsizetype slash = file.indexOf('/', 1); slash >= 0; slash = file.indexOf('/', slash + 1))
            ::mkdir(file.left(slash).constData(), 0700);
        const QString name = QFile::decodeName(file);
        if (path.endsWith(u'/')) {
            QVERIFY(::access(file.constData(), F_OK) == 0);
        } else if (mark == u'|') {
            QVERIFY(::mkfifo(file.constData(), 0600) == 0);
        } else {
            fixtures::writeBytes(name, "picture");
            if (QStringLiteral("*~^").contains(mark))
                outputlist::record(QFileInfo(name).path(), QFileInfo(name).fileName(), QStringLiteral("signature"));
            if (mark == u'~')
                fixtures::writeBytes(name, "painted over");
            if (mark == u'^') {
                QFile f(name);
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
            }
        }
    }

    QList<qsizetype> undecodable;
    const QStringList found = runFolders(root, outdir.isEmpty() ? QString() : root + outdir, nullptr, &undecodable);
    QStringList got;
    for (qsizetype i = 0; i < found.size(); ++i) {
        QVERIFY2(found[i].startsWith(root), qPrintable(found[i]));
        got.append((undecodable.contains(i) ? QStringLiteral("!") : QString()) + found[i].mid(root.size()));
    }
    removeByBytes(dir.path());
    QCOMPARE(got, expect);
}

// Damaged files of every input format in one run, next to good ones: each
// fails, with a reason that names its own format, at one and at several
// workers, and leaves no output or temporary file.
void TestSafety::damagedFilesFailWithTheirOwnReason_data()
{
    QTest::addColumn<int>("job");
    QTest::addColumn<int>("threads");
    // One worker and four give six rows in all. Reasons must stay with their own file even when
    // several files fail at the same time.
    for (int threads : {1, 4}) {
        QTest::addRow("compress, %d workers", threads) << int(Job::Compress) << threads;
        QTest::addRow("cut, %d workers", threads) << int(Job::Cut) << threads;
        QTest::addRow("merge, %d workers", threads) << int(Job::Merge) << threads;
    }
}

void TestSafety::damagedFilesFailWithTheirOwnReason()
{
    QFETCH(int, job);
    QFETCH(int, threads);
    QTemporaryDir dir;
    const QString src = dir.filePath("src/");
    QDir().mkpath(src);
    const QHash<QString, QString> label{{"jpg", "JPEG"}, {"png", "PNG"}, {"gif", "GIF"},
                                        {"tiff", "TIFF"}, {"bmp", "BMP"}, {"webp", "WebP"},
                                        {"heic", "HEIF"}, {"avif", "AVIF"}, {"jxl", "JPEG XL"}};
    QStringList damaged;
    QStringList good;
    for (auto it = label.cbegin(); it != label.cend(); ++it) {
        const QString ext = it.key();
        const QString goodPath = src + "good." + ext;
        writeNoise(goodPath, 120, 90);
        good.append(goodPath);
        const QByteArray bytes = fixtures::readBytes(goodPath);
        auto damage = [&](const QString &kind, const QByteArray &data) {
            fixtures::writeBytes(src + kind + u'.' + ext, data);
            damaged.append(src + kind + u'.' + ext);
        };
        damage("truncated", bytes.left(bytes.size() / 2));
        damage("header", bytes.left(12));
        if (ext == u"jpg") {
            // An end-of-image marker in the middle of the scan.
            QByteArray eoi = bytes;
            eoi.replace(bytes.size() / 2, 2, "\xFF\xD9");
            damage("eoi", eoi);
        }
        if (ext == u"png") {
            QByteArray crc = bytes;
            crc[bytes.size() / 2] = char(crc[bytes.size() / 2] ^ 0x5A);
            damage("crc", crc);
            damage("rows", bytes.left(bytes.size() * 3 / 4));
        }
        if (ext == u"bmp") {
            QByteArray huge = bytes;
            qToLittleEndian<qint32>(60000, huge.data() + 18);
            qToLittleEndian<qint32>(60000, huge.data() + 22);
            damage("huge", huge);
        }
    }
    JobOptions o;
    o.job = Job(job);
    o.list = damaged + good;
    o.keepSize = true;
    o.format = QStringLiteral("png");
    o.count = 2;
    o.mergeName = QStringLiteral("m.png");
    o.outdir = dir.filePath("out");
    o.threads = threads;
    RunSummary summary;
    const QStringList lines = runLines(o, &summary);
    const QString all = lines.join(u'\n');

    for (const QString &path : std::as_const(damaged)) {
        // A merge leaves out what it cannot read; a WebP fails already
        // while its JPEG copy is made.
        const QString skipped = QStringLiteral("跳过无法读取的图片：") + path + QStringLiteral(": ");
        const QString failed = path + QStringLiteral("处理失败：");
        QString reason;
        for (const QString &l : lines)
            if (l.startsWith(failed) || (job == int(Job::Merge) && l.startsWith(skipped)))
                reason = l.mid(l.startsWith(failed) ? failed.size() : skipped.size());
        QVERIFY2(!reason.isEmpty(), qPrintable(path + u'\n' + all));
        // Its own format, never another's.
        const QString own = label.value(QFileInfo(path).suffix());
        QVERIFY2(reason.contains(own), qPrintable(path + u' ' + reason));
        for (const QString &other : label)
            if (other != own && !own.contains(other)) // "JPEG XL" holds "JPEG"
                QVERIFY2(!reason.contains(other), qPrintable(path + u' ' + reason));
    }
    for (const QString &path : std::as_const(good))
        QVERIFY2(!all.contains(path + QStringLiteral("处理失败")), qPrintable(all));
    QCOMPARE(summary.failed, int(damaged.size()));

    // Outputs of good files only, nothing half-written.
    for (const QString &name : treeOf(dir.filePath("out"))) {
        if (name == u".pixvane-outputs")
            continue;
        QVERIFY2(!name.startsWith(u'.'), qPrintable(name));
        if (job != int(Job::Merge))
            QVERIFY2(name.startsWith(u"good"), qPrintable(name));
    }
    if (job == int(Job::Merge))
        QCOMPARE(sizeOf(dir.filePath("out/m.png")), QSize(120, 90 * int(good.size())));
}

void TestSafety::commandLineKeepsPathsWhole()
{
    QTemporaryDir dir;
    // Split at its line break, this name would end in "b 图片 .png", which is exactly the second
    // file. A program that passed its list on as lines would convert and delete the wrong picture.
    const QString odd = QStringLiteral("a\nb 图片 .png");
    fixtures::write(dir.filePath(odd), {.width = 9, .height = 9});
    fixtures::write(dir.filePath("b 图片 .png"), {.width = 5, .height = 5});
    // An argument without an image extension is skipped with a line of its own and does not turn
    // the exit code into a failure.
    fixtures::writeBytes(dir.filePath("xy"), "no extension: skipped");
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(PIXVANE_BATCH_BIN), {"--keep-size", "--format", "jpg", "--delete-sources", odd, "xy"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    // The whole output is compared, so an extra line, such as one for the look-alike, would show.
    // The line break in the name is printed as it is.
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), odd + QStringLiteral("转换完成\nxy：非图片文件跳过\n"));
    // The name with a line break was done and deleted; its look-alike stayed.
    QCOMPARE(sizeOf(dir.filePath("outdir/a\nb 图片 .jpg")), QSize(9, 9));
    QVERIFY(!QFileInfo::exists(dir.filePath(odd)));
    QCOMPARE(sizeOf(dir.filePath("b 图片 .png")), QSize(5, 5));
    QVERIFY(!QFileInfo::exists(dir.filePath("outdir/b 图片 .jpg")));

    // "." is the current folder.
    QProcess dot;
    dot.setWorkingDirectory(dir.path());
    // The look-alike is now reached through its folder. The new format gives an output name that
    // the first run did not use.
    dot.start(QStringLiteral(PIXVANE_BATCH_BIN), {"--keep-size", "--format", "gif", "."});
    QVERIFY(dot.waitForFinished(60000));
    QCOMPARE(sizeOf(dir.filePath("outdir/b 图片 .gif")), QSize(5, 5));
}

// A large JPEG source converted to a format whose encoder writes row by row
// takes a fraction of one decoded copy of the image: nothing holds the
// whole image, not even the encoder's own tables.
void TestSafety::largeOutputsStream_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("jpg") << "jpg";
    QTest::newRow("png") << "png";
    QTest::newRow("tiff") << "tiff";
}

void TestSafety::largeOutputsStream()
{
    QFETCH(QString, format);
    // The peak is measured from outside by GNU time; without it the test is skipped, not failed.
    if (!QFileInfo(QStringLiteral("/usr/bin/time")).isExecutable())
        QSKIP("needs /usr/bin/time");
    QTemporaryDir dir;
    // Black compresses to almost nothing: 192 MB decoded from a small file.
    const int side = 8000;
    imaging::ensureEngine();
    // Three bands, so that it is saved as a colour JPEG; black() makes one band by default.
    vips::VImage::black(side, side, vips::VImage::option()->set("bands", 3))
        .jpegsave(QFile::encodeName(dir.filePath("big.jpg")).constData());
    QProcess p;
    // %M is the peak resident memory in KiB. It goes to a file of its own to stay apart from the
    // program's messages, and time passes on the exit code of the program it ran.
    p.start(QStringLiteral("/usr/bin/time"), {"-f", "%M", "-o", dir.filePath("peak.txt"), QStringLiteral(PIXVANE_BATCH_BIN),
                                              "--keep-size", "--format", format, "--out", dir.filePath("out"),
                                              dir.filePath("big.jpg")});
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitCode(), 0);
    // Makes sure that something was really written, since a run that did nothing would also need
    // little memory.
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files).size(), 1);
    // GNU time can put a message about the exit status before the figure, so the last line is
    // read.
    const QList<QByteArray> lines = fixtures::readBytes(dir.filePath("peak.txt")).trimmed().split('\n');
    const qint64 peakKib = lines.last().trimmed().toLongLong();
    // 8000 x 8000 x 3 / 1024 = 187500 KiB, so the peak must stay below 93750. Text that is not a
    // number parses as 0, which the first condition rejects.
    const qint64 decodedKib = qint64(side) * side * 3 / 1024;
    QVERIFY2(peakKib > 0 && peakKib < decodedKib / 2,
             qPrintable(QStringLiteral("peak %1 KiB, one decoded copy %2 KiB").arg(peakKib).arg(decodedKib)));
}

void TestSafety::interruptedRunLeavesNoTemporaryFiles_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");
    // The shell convention of 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM is 15
    // and gives 143.
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
}

void TestSafety::interruptedRunLeavesNoTemporaryFiles()
{
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    // 16 million pixels of noise keep the encoder busy long enough for the signal to arrive in the
    // middle of a save.
    writeNoise(dir.filePath("big.png"), 4000, 4000);
    QProcess p;
    p.start(QStringLiteral(PIXVANE_BATCH_BIN), {"--keep-size", "--format", "tiff", dir.filePath("big.png")});
    QVERIFY(p.waitForStarted());
    // Signalled once its temporary file exists.
    QTRY_VERIFY_WITH_TIMEOUT(!fixtures::hiddenFiles(dir.filePath("outdir")).isEmpty()
                                 || p.state() == QProcess::NotRunning, 30000);
    // A fast machine may win the race. Nothing was interrupted then, so there is nothing to judge.
    if (p.state() == QProcess::NotRunning)
        QSKIP("the conversion finished before it could be interrupted");
    ::kill(pid_t(p.processId()), signal);
    QVERIFY(p.waitForFinished(30000));
    // The program must catch the signal, clean up and exit by itself. The default action would end
    // it as a crash and leave the temporary file behind.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    // Hidden files are included and the finished output must be missing too, as the save was cut
    // short.
    QCOMPARE(QDir(dir.filePath("outdir")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The two names differ only in the part that marks the file as ours. Both are in place before the
// run, whose output goes to the same outdir folder.
void TestSafety::staleTemporaryFilesAreRemoved()
{
    // What a killed run leaves: only our own, older names go.
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("outdir"));
    const QString stale = dir.filePath("outdir/.a.png.pixvane-AbC123.part");
    const QString foreign = dir.filePath("outdir/.a.png.other.part");
    fixtures::writeBytes(stale, "half");
    fixtures::writeBytes(foreign, "theirs");
    // Checks the name rule by itself first, so that a failure further down points to the clean-up
    // and not to the pattern.
    QVERIFY(imaging::isTemporaryFileName(QFileInfo(stale).fileName()));
    QVERIFY(!imaging::isTemporaryFileName(QFileInfo(foreign).fileName()));
    QTest::qWait(1100); // file times have a resolution of a second on some file systems
    fixtures::write(dir.filePath("a.png"));
    JobOptions o;
    o.list = {dir.filePath("a.png")};
    o.keepSize = true;
    // The clean-up is silent: the conversion's own line is the only output.
    QCOMPARE(runLines(o), QStringList{dir.filePath("a.png") + QStringLiteral("转换完成")});
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(QFileInfo::exists(foreign));
}

void TestSafety::cancelStopsTheSaveInProgress_data()
{
    QTest::addColumn<int>("job");
    QTest::newRow("compress") << int(Job::Compress);
    // Pieces already written go too.
    QTest::newRow("cut") << int(Job::Cut);
}

void TestSafety::cancelStopsTheSaveInProgress()
{
    QFETCH(int, job);
    QTemporaryDir dir;
    writeNoise(dir.filePath("big.png"), 4000, 4000);
    JobOptions o;
    o.job = Job(job);
    o.list = {dir.filePath("big.png")};
    o.keepSize = true;
    o.format = QStringLiteral("tiff");
    o.fixedHeight = true;
    o.count = 400;
    BatchRunner runner;
    QStringList lines;
    connect(&runner, &BatchRunner::line, this, [&](const QString &l) { lines.append(l); });
    QSignalSpy finished(&runner, &BatchRunner::finished);
    QVERIFY(runner.start(o));
    // A save under way (for a cut, pieces wait under temporary names until
    // the last is done).
    auto started = [&] {
        const QString out = dir.filePath("outdir");
        return !fixtures::hiddenFiles(out).isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(started() || !finished.isEmpty(), 30000);
    if (!finished.isEmpty())
        QSKIP("the conversion finished before it could be cancelled");
    runner.cancel();
    QVERIFY(finished.wait(30000));
    QVERIFY(finished.first().first().value<RunSummary>().cancelled);
    // Stopped, not finished: no output, no temporary file, no failure line.
    QCOMPARE(QDir(dir.filePath("outdir")).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(lines, QStringList());
}

void TestSafety::cmykBecomesEightBitSrgb_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("png") << "png";
    QTest::newRow("tiff") << "tiff";
}

void TestSafety::cmykBecomesEightBitSrgb()
{
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString source = dir.filePath("cmyk.jpg");
    // Makes a 40x30 picture of one colour. It is cast to uchar because the constants come as
    // floating point, and tagged sRGB so that the conversion to CMYK knows which colour space it
    // starts from.
    VImage::black(40, 30)
        .new_from_image({30.0, 120.0, 200.0})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .colourspace(VIPS_INTERPRETATION_CMYK)
        .jpegsave(QFile::encodeName(source).constData());
    // Confirms that the file really is CMYK. Otherwise the test would pass on an ordinary RGB
    // source and prove nothing.
    QCOMPARE(VImage::new_from_file(QFile::encodeName(source).constData()).interpretation(), VIPS_INTERPRETATION_CMYK);
    JobOptions o;
    o.list = {source};
    o.keepSize = true;
    o.format = format;
    QCOMPARE(runLines(o), QStringList{source + QStringLiteral("转换完成")});
    const VImage out = VImage::new_from_file(QFile::encodeName(dir.filePath("outdir/cmyk.") + format).constData());
    QCOMPARE(out.format(), VIPS_FORMAT_UCHAR);
    // Three bands: the fourth ink channel must not survive, for instance as transparency.
    QCOMPARE(out.bands(), 3);
    QCOMPARE(out.interpretation(), VIPS_INTERPRETATION_sRGB);
    // Roughly the colour it was made from (through a CMYK profile and back).
    const std::vector<double> px = out.getpoint(20, 15);
    QVERIFY2(std::abs(px[0] - 30) < 50 && std::abs(px[1] - 120) < 50 && std::abs(px[2] - 200) < 50,
             qPrintable(QStringLiteral("%1 %2 %3").arg(px[0]).arg(px[1]).arg(px[2])));
}


// An output path that already holds a file: by default only an earlier
// output of ours from the same, unchanged source is replaced; every other
// file stays and the output takes a free name. Each run is a command line
// run in the test folder; "files" are written before the first run,
// "between" after it.
void TestSafety::existingOutputs_data()
{
    QTest::addColumn<QStringList>("files");
    // One inner list is one command line. Runs follow each other as separate processes, so what a
    // later one knows of an earlier one must come from the disk.
    QTest::addColumn<QList<QStringList>>("runs");
    // Used only by rows with a second run; the test writes these files just before it.
    QTest::addColumn<QStringList>("between"); // files made after the first run
    QTest::addColumn<QStringList>("expect");  // "path:WxH"
    QTest::addColumn<QStringList>("absent");

    // The first source is already in the trash when the second run meets its output. Replacing
    // that would leave the 30x20 picture nowhere but in the trash.
    QTest::newRow("two cards, one name, delete: both outputs kept")
        << QStringList{"card1/IMG_0001.png:30x20", "card2/IMG_0001.png:40x20"}
        << QList<QStringList>{{"--keep-size", "--delete-sources", "--out", "converted", "card1/IMG_0001.png"},
                              {"--keep-size", "--delete-sources", "--out", "converted", "card2/IMG_0001.png"}}
        << QStringList{} << QStringList{"converted/IMG_0001.jpg:30x20", "converted/IMG_0001 (2).jpg:40x20"}
        << QStringList{"card1/IMG_0001.png", "card2/IMG_0001.png"};
    // Source and output are both unchanged, so o/a.jpg is written anew and no "a (2).jpg" appears.
    QTest::newRow("a plain rerun replaces its own output")
        << QStringList{"a.png:30x20"}
        << QList<QStringList>{{"--keep-size", "--out", "o", "a.png"}, {"--keep-size", "--out", "o", "a.png"}}
        << QStringList{} << QStringList{"o/a.jpg:30x20", "a.png:30x20"} << QStringList{"o/a (2).jpg"};
    // The source is now 31x21, so the 30x20 output may be the last copy of the old picture. It
    // stays, and the new one is numbered.
    QTest::newRow("a rerun after the source changed keeps the old output")
        << QStringList{"a.png:30x20"}
        << QList<QStringList>{{"--keep-size", "--out", "o", "a.png"}, {"--keep-size", "--out", "o", "a.png"}}
        << QStringList{"a.png:31x21"} << QStringList{"o/a.jpg:30x20", "o/a (2).jpg:31x21"} << QStringList{};
    QTest::newRow("a file of the user's is kept")
        << QStringList{"a.png:30x20", "o/a.jpg:7x7"} << QList<QStringList>{{"--keep-size", "--out", "o", "a.png"}}
        << QStringList{} << QStringList{"o/a.jpg:7x7", "o/a (2).jpg:30x20"} << QStringList{};
    // On a file system that ignores case, A.JPG and a.jpg are one file, so the name counts as
    // taken here as well. No o/a.jpg may appear beside it.
    QTest::newRow("a file of the user's that differs in case is kept")
        << QStringList{"a.png:30x20", "o/A.JPG:7x7"} << QList<QStringList>{{"--keep-size", "--out", "o", "a.png"}}
        << QStringList{} << QStringList{"o/A.JPG:7x7", "o/a (2).jpg:30x20"} << QStringList{"o/a.jpg"};
    // The path is one we wrote, but the content is not ours any more. Knowing the name is not
    // enough; the file must still be as the run left it.
    QTest::newRow("an output of ours changed by the user since is kept")
        << QStringList{"a.png:30x20"}
        << QList<QStringList>{{"--keep-size", "--out", "o", "a.png"}, {"--keep-size", "--out", "o", "a.png"}}
        << QStringList{"o/a.jpg:9x9"} << QStringList{"o/a.jpg:9x9", "o/a (2).jpg:30x20"} << QStringList{};
    QTest::newRow("replace, when asked")
        << QStringList{"a.png:30x20", "o/a.jpg:7x7"}
        << QList<QStringList>{{"--keep-size", "--existing", "replace", "--out", "o", "a.png"}}
        << QStringList{} << QStringList{"o/a.jpg:30x20"} << QStringList{"o/a (2).jpg"};
    // Asking for replacement covers files that were there before, not pictures in the same list.
    // d/a.jpg is a source, so the PNG is numbered even now.
    QTest::newRow("replace never takes another source's place")
        << QStringList{"d/a.png:30x20", "d/a.jpg:7x7"}
        << QList<QStringList>{{"--keep-size", "--existing", "replace", "--out", "d", "d/a.png", "d/a.jpg"}}
        << QStringList{} << QStringList{"d/a.jpg:7x7", "d/a (2).jpg:30x20", "d/a.png:30x20"} << QStringList{};
    // A skipped source has no output, so --delete-sources must not touch it: a.png is expected to
    // remain.
    QTest::newRow("no-clobber skips, the file stays")
        << QStringList{"a.png:30x20", "o/a.jpg:7x7"}
        << QList<QStringList>{{"--keep-size", "--no-clobber", "--delete-sources", "--out", "o", "a.png"}}
        << QStringList{} << QStringList{"o/a.jpg:7x7", "a.png:30x20"} << QStringList{"o/a (2).jpg"};
    QTest::newRow("keep both, even on a rerun")
        << QStringList{"a.png:30x20"}
        << QList<QStringList>{{"--keep-size", "--out", "o", "a.png"}, {"--keep-size", "--existing", "keep", "--out", "o", "a.png"}}
        << QStringList{} << QStringList{"o/a.jpg:30x20", "o/a (2).jpg:30x20"} << QStringList{};
    // No name is given, so both merges want 合并.jpg. The first is 10 + 10 = 20 high, the second 5 +
    // 5 = 10, which tells the two files apart.
    QTest::newRow("two merges of other pictures in one folder")
        << QStringList{"s/a.png:20x10", "s/b.png:20x10", "t/c.png:20x5", "t/d.png:20x5"}
        << QList<QStringList>{{"--job", "merge", "--out", "m", "s/a.png", "s/b.png"},
                              {"--job", "merge", "--out", "m", "t/c.png", "t/d.png"}}
        << QStringList{} << QStringList{"m/合并.jpg:20x20", "m/合并 (2).jpg:20x10"} << QStringList{};
    QTest::newRow("the merged file's extension is its format")
        << QStringList{"s/a.png:20x10", "s/b.png:20x10"}
        << QList<QStringList>{{"--job", "merge", "--merge-name", "m.png", "--out", "m", "s/a.png", "s/b.png"}}
        << QStringList{} << QStringList{"m/m.png:20x20"} << QStringList{"m/m.jpg"};
    // One foreign piece is enough to rename the whole set, here to the stem "a (2).png". Half of
    // 20x20 gives the 20x10 piece.
    QTest::newRow("cut pieces of the user's are kept")
        << QStringList{"a.png:20x20", "o/a.png_cut_1_.jpg:3x3"}
        << QList<QStringList>{{"--job", "cut", "--parts", "2", "--out", "o", "a.png"}}
        << QStringList{} << QStringList{"o/a.png_cut_1_.jpg:3x3", "o/a (2).png_cut_1_.jpg:20x10"} << QStringList{};
    // Both pictures are called a.jpg. In a flat output folder they would clash, so the path below
    // src/ is repeated under O.
    QTest::newRow("recursive: each sub-folder kept below the output folder")
        << QStringList{"src/x/a.jpg:30x20", "src/y/a.jpg:40x20"}
        << QList<QStringList>{{"--recursive", "--format", "png", "--keep-size", "--out", "O", "--delete-sources", "src/"}}
        << QStringList{} << QStringList{"O/x/a.png:30x20", "O/y/a.png:40x20"} << QStringList{"O/a.png"};
}

void TestSafety::existingOutputs()
{
    QFETCH(QStringList, files);
    QFETCH(QList<QStringList>, runs);
    QFETCH(QStringList, between);
    QFETCH(QStringList, expect);
    QFETCH(QStringList, absent);
    QTemporaryDir dir;
    // The trailing slash is needed because paths are joined to it by concatenation.
    const QString root = dir.path() + u'/';
    writeSized(root, files);
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (i == 1) {
            QTest::qWait(20); // a rewrite shows in the modification time
            writeSized(root, between);
        }
        // Checks the text and not the exit code, as skipping an entry is a correct result in some
        // rows.
        const QString out = runBatch(root, runs[i]);
        QVERIFY2(!out.contains(QStringLiteral("处理失败")), qPrintable(out));
    }
    for (const QString &item : expect) {
        const QStringList wh = item.section(u':', 1).split(u'x');
        QCOMPARE(sizeOf(root + item.section(u':', 0, 0)), QSize(wh[0].toInt(), wh[1].toInt()));
    }
    for (const QString &path : absent)
        QVERIFY2(!QFileInfo::exists(root + path), qPrintable(path));
}

// The one way a source is removed refuses whenever the source might be lost.
void TestSafety::removalKeepsTheSourceUnlessSafe_data()
{
    QTest::addColumn<QString>("change"); // what happens between reading and removing
    QTest::addColumn<bool>("removed");
    // The control row: it shows that the refusals below come from the change made and not from a
    // request that could never succeed.
    QTest::newRow("nothing: removed to the trash") << "" << true;
    // Neither size nor inode changes here, so a check of those two alone would miss it.
    QTest::newRow("rewritten in place, same inode") << "rewrite" << false;
    QTest::newRow("replaced by another file") << "replace" << false;
    QTest::newRow("output missing") << "no-output" << false;
    QTest::newRow("output empty") << "empty-output" << false;
    QTest::newRow("output keeps fewer frames") << "frames" << false;
}

void TestSafety::removalKeepsTheSourceUnlessSafe()
{
    QFETCH(QString, change);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString source = dir.filePath("s.png");
    const QString output = dir.filePath("s.jpg");
    fixtures::write(source, {.width = 20, .height = 10});
    fixtures::write(output, {.width = 20, .height = 10});
    RemovalRequest request;
    request.source = source;
    // Taken before the change and carried in the request, standing for the source as it was when
    // it was read. removeSource has to compare it with the file it finds later.
    request.stamp = stampOf(source);
    request.outputs = {output};
    // Lets the clock move on, so that a rewrite gets a different modification time.
    QTest::qWait(20);
    if (change == u"rewrite") {
        QFile f(source);
        // ReadWrite does not truncate, so replacing the last byte leaves the length as it was.
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(f.size() - 1);
        f.write("x");
    } else if (change == u"replace") {
        QVERIFY(QFile::remove(source));
        // The same picture is written again, but it is a new file that the run has not read.
        fixtures::write(source, {.width = 20, .height = 10});
    } else if (change == u"no-output") {
        QVERIFY(QFile::remove(output));
    } else if (change == u"empty-output") {
        fixtures::writeBytes(output, QByteArray());
    } else if (change == u"frames") {
        // The file is left alone; the request merely says that three frames were read, while the
        // JPEG can hold one.
        request.sourceFrames = 3;
    }
    // Read after the change, because a refusal must preserve what is there now, not the file that
    // was read earlier.
    const QByteArray before = fixtures::readBytes(source);
    const Result r = removeSource(request, nullptr, {});
    QCOMPARE(bool(r), removed);
    QCOMPARE(QFileInfo::exists(source), !removed);
    if (!removed) {
        // The refusal must come with a message that starts by saying the source was not deleted,
        // since the user sees it in the output.
        QVERIFY(r.message.startsWith(QStringLiteral("未删除")));
        QCOMPARE(fixtures::readBytes(source), before);
    } else {
        QVERIFY(QFileInfo::exists(homeTrashFolder() + QStringLiteral("/info/s.png.trashinfo")));
    }
}

// A trash that cannot take the file (a full disk) leaves the source in
// place, and the entry fails, in its line, its JSON and the exit status.
void TestSafety::fullDiskKeepsTheSource()
{
    QTemporaryDir dir;
    const QString small = dir.filePath("small");
    QDir().mkpath(small);
    // A file system of 256 KiB can be filled at once without harm to the real disk. Mounting needs
    // rights that an ordinary user lacks, hence the skip.
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=256k") != 0)
        QSKIP("mounting a small file system needs root");
    // Runs on each way out, a failed check included. Being declared after dir, it unmounts before
    // dir is destroyed and tries to remove the folder.
    auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(small).constData()); });
    fixtures::write(small + "/b.png", {.width = 10, .height = 10});
    fixtures::write(small + "/c.png", {.width = 10, .height = 10});
    // Fill the disk to its last byte.
    QFile fill(small + "/fill");
    QVERIFY(fill.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    // QFile buffers its writes, so it is the flush that reports the full disk. The loop ends at
    // the first block that no longer fits.
    while (fill.write(block) == block.size() && fill.flush()) {
    }
    fill.close();
    int code = 0;
    // The output goes to the normal disk, so the conversion itself succeeds and only the move to
    // the trash can fail.
    const QString out = runBatch(dir.path(), {"--keep-size", "--format", "bmp", "--out", dir.filePath("o"),
                                              "--delete-sources", "--summary", "json", small + "/b.png"}, &code);
    QCOMPARE(code, 1);
    QVERIFY2(out.contains(QStringLiteral("b.png未删除：")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("\"status\":\"failed\"")) && out.contains(QStringLiteral("\"failed\":1")), qPrintable(out));
    QCOMPARE(sizeOf(small + "/b.png"), QSize(10, 10));

    // A merge in parts elsewhere: written, its sources stay and fail; the
    // merged result still counts the sources that went into it.
    const QString merged = runBatch(dir.path(), {"--job", "merge", "--merge-name", "m.png", "--max-height", "10", "--out",
                                                 dir.filePath("m"), "--delete-sources", "--summary", "json",
                                                 small + "/b.png", small + "/c.png"}, &code);
    QCOMPARE(code, 1);
    QVERIFY2(merged.contains(QStringLiteral("c.png未删除：")), qPrintable(merged));
    // The JSON follows the ordinary lines on the same output, so parsing starts at the first
    // brace. This works as long as no line before it contains one.
    const QJsonObject summary = QJsonDocument::fromJson(merged.mid(merged.indexOf(u'{')).toUtf8()).object();
    const QJsonArray entries = summary.value(QStringLiteral("entries")).toArray();
    // One entry for each source and, last, one for the merged result.
    QCOMPARE(entries.size(), 3);
    const QJsonObject total = entries.last().toObject();
    QVERIFY(total.value(QStringLiteral("merged")).toBool());
    // The merge was written in full, so its own entry is done, although its sources failed to be
    // removed and the exit code is 1.
    QCOMPARE(total.value(QStringLiteral("status")).toString(), QStringLiteral("done"));
    QCOMPARE(total.value(QStringLiteral("outputs")).toArray().size(), 2);
    // The total must include the sources whose removal failed, since their pictures are in the
    // merged file all the same.
    QCOMPARE(total.value(QStringLiteral("bytesBefore")).toInteger(), QFileInfo(small + "/b.png").size() + QFileInfo(small + "/c.png").size());
    QCOMPARE(sizeOf(small + "/c.png"), QSize(10, 10));
}

// What the command line does with names, links, pipes and huge files.
void TestSafety::commandLine_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outputHas");
    QTest::addColumn<QStringList>("expect"); // "path:WxH"
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("a name that does not decode is refused, its look-alike untouched")
        << "badname" << QStringList{"--keep-size", "--format", "png", "--delete-sources", "BADNAME"} << 1
        << "bad\\xFF.jpg处理失败：" << QStringList{"bad\uFFFD.jpg:7x7"} << QStringList{"outdir/bad\uFFFD.png"};
    QTest::newRow("a folder with such a name reports it, converts the rest")
        << "badname" << QStringList{"--keep-size", "--format", "png", "."} << 1
        << "bad\\xFF.jpg处理失败：" << QStringList{"outdir/bad\uFFFD.png:7x7"} << QStringList{};
    QTest::newRow("recursion does not follow a link out of the tree")
        << "link" << QStringList{"--recursive", "--keep-size", "--delete-sources", "--out", "O", "t"} << 0
        << "t/a.png转换完成" << QStringList{"other/precious.png:5x5", "O/a.jpg:6x6"} << QStringList{"O/link"};
    QTest::newRow("a multi-frame GIF rewritten in place keeps its frames")
        << "gif" << QStringList{"--keep-size", "--format", "gif", "--out", ".", "m.gif"} << 0
        << "m.gif转换完成" << QStringList{"m.gif:10x10"} << QStringList{};
    QTest::newRow("a multi-frame TIFF is not replaced by its first page")
        << "tiff" << QStringList{"--keep-size", "--format", "tiff", "--out", ".", "m.tiff"} << 1
        << "m.tiff处理失败：源文件有 3 帧" << QStringList{"m.tiff:10x10"} << QStringList{};
    QTest::newRow("a multi-frame GIF stays when its output holds one frame")
        << "gif" << QStringList{"--keep-size", "--format", "jpg", "--delete-sources", "m.gif"} << 1
        << "m.gif未删除：源文件有 3 帧" << QStringList{"m.gif:10x10", "outdir/m.jpg:10x10"} << QStringList{};
    QTest::newRow("automatic quality that cannot measure an animation says so")
        << "gif" << QStringList{"--keep-size", "--format", "webp", "--quality", "auto", "--out", "o", "m.gif"} << 0
        << "m.gif：未能自动选择质量，以质量 90 保存" << QStringList{"m.gif:10x10", "o/m.webp:10x10"} << QStringList{};
    QTest::newRow("a WebP padded with gigabytes is read to its end only")
        << "padded" << QStringList{"--keep-size", "--format", "png", "big.webp"} << 0
        << "big.webp转换完成" << QStringList{"outdir/big.png:8x8"} << QStringList{};
    // Removal applies to files the list names, not to those of a folder line.
    QTest::newRow("merge of a folder line, delete: the pages stay and say so")
        << "pages" << QStringList{"--job", "merge", "--merge-name", "m.png", "--delete-sources", "--out", "o", "p/"} << 0
        << "p/1.png：由文件夹列入，源文件保留" << QStringList{"p/1.png:6x6", "p/2.png:6x4", "o/m.png:6x10"} << QStringList{};
    QTest::newRow("a FIFO is not a missing file")
        << "fifo" << QStringList{"--keep-size", "pipe.png"} << 1 << "不是普通文件" << QStringList{} << QStringList{};
    QTest::newRow("dry run: a pipe is not opened, nor promised to the trash")
        << "fifo" << QStringList{"-n", "--keep-size", "--delete-sources", "pipe.png"} << 0 << "pipe.png -> 不处理：不是普通文件（管道、设备或套接字）\n"
        << QStringList{} << QStringList{"outdir"};
    QTest::newRow("a pipe as the list of our outputs is not waited on")
        << "fifolist" << QStringList{"--keep-size", "a.png"} << 0 << "a.png转换完成"
        << QStringList{"outdir/a.jpg:6x6"} << QStringList{};
    QTest::newRow("nor is one below, in a recursive run")
        << "fifolist" << QStringList{"--recursive", "--keep-size", "--out", "O", "."} << 0 << "sub/b.png转换完成"
        << QStringList{"O/a.jpg:6x6", "O/sub/b.jpg:5x5"} << QStringList{};
    QTest::newRow("a recursive run refuses a folder whose name does not decode")
        << "badfolder" << QStringList{"--recursive", "--keep-size", "--delete-sources", "--out", "O", "t"} << 1
        << "t/bad\\xFF/处理失败：" << QStringList{"O/a.jpg:6x6"} << QStringList{"t/a.png"};
    QTest::newRow("an output folder that is a file")
        << "" << QStringList{"--keep-size", "--out", "a.png", "a.png"} << 1 << "不是文件夹" << QStringList{"a.png:6x6"}
        << QStringList{};
    QTest::newRow("a target size for PNG is refused")
        << "" << QStringList{"--keep-size", "--format", "png", "--max-kb", "10", "a.png"} << 2 << ""
        << QStringList{} << QStringList{"outdir"};
    QTest::newRow("automatic quality for a merge is refused, not ignored")
        << "two" << QStringList{"--job", "merge", "--quality", "auto", "--out", "m", "."} << 2 << ""
        << QStringList{} << QStringList{"m"};
    QTest::newRow("merge of one folder of images")
        << "two" << QStringList{"--job", "merge", "--out", "m", "."} << 0 << "图片合并完成" << QStringList{"m/合并.jpg:6x6"}
        << QStringList{};
    QTest::newRow("dry run writes nothing")
        << "" << QStringList{"-n", "--delete-sources", "--format", "png", "--keep-size", "a.png"} << 0
        << "a.png -> outdir/a.png" << QStringList{"a.png:6x6"} << QStringList{"outdir"};
    // The dry run tells what the run will do with a source of several frames.
    QTest::newRow("dry run: a multi-frame GIF is not promised to the trash")
        << "gif" << QStringList{"-n", "--keep-size", "--format", "jpg", "--delete-sources", "m.gif"} << 0
        << "m.gif -> outdir/m.jpg (新文件)；源文件有 3 帧，输出只有 1 帧，不移入回收站" << QStringList{"m.gif:10x10"}
        << QStringList{"outdir"};
    QTest::newRow("dry run: a multi-frame TIFF is not promised to be replaced")
        << "tiff" << QStringList{"-n", "--keep-size", "--format", "tiff", "--out", ".", "m.tiff"} << 0
        << "m.tiff -> 不处理：源文件有 3 帧，输出只能保存第一帧，未替换源文件" << QStringList{"m.tiff:10x10"} << QStringList{};
    QTest::newRow("a closed pipe stops the run with a failure")
        << "many" << QStringList{"--keep-size", "--out", "o", "p"} << 1 << "CLOSED" << QStringList{} << QStringList{};
    QTest::newRow("standard output on a full device")
        << "many" << QStringList{"--keep-size", "--out", "o", "--summary", "json", "p"} << 1 << "DEVFULL"
        << QStringList{} << QStringList{};
}

void TestSafety::commandLine()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, outputHas);
    QFETCH(QStringList, expect);
    QFETCH(QStringList, absent);
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    if (setup == u"badname") {
        fixtures::write(root + "bad\uFFFD.jpg", {.width = 7, .height = 7});
        const QByteArray bad = QFile::encodeName(root) + "bad\xFF.jpg";
        QVERIFY(QFile::copy(root + "bad\uFFFD.jpg", root + "tmp.jpg"));
        QVERIFY(::rename(QFile::encodeName(root + "tmp.jpg").constData(), bad.constData()) == 0);
    } else if (setup == u"link") {
        writeSized(root, {"t/a.png:6x6", "other/precious.png:5x5"});
        QVERIFY(QFile::link(root + "other", root + "t/link"));
    } else if (setup == u"gif") {
        imaging::ensureEngine();
        VImage frames = VImage::black(10, 30).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
        frames.set("page-height", 10);
        frames.gifsave(QFile::encodeName(root + "m.gif").constData());
    } else if (setup == u"tiff") {
        imaging::ensureEngine();
        VImage pages = VImage::black(10, 30).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
        pages.set("page-height", 10);
        pages.tiffsave(QFile::encodeName(root + "m.tiff").constData());
    } else if (setup == u"padded") {
        fixtures::write(root + "big.webp", {.width = 8, .height = 8});
        QFile f(root + "big.webp");
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(qint64(6) << 30)); // sparse: costs no disk
    } else if (setup == u"pages") {
        writeSized(root, {"p/1.png:6x6", "p/2.png:6x4"});
    } else if (setup == u"fifo") {
        QVERIFY(::mkfifo(QFile::encodeName(root + "pipe.png").constData(), 0600) == 0);
    } else if (setup == u"fifolist") {
        writeSized(root, {"a.png:6x6", "sub/b.png:5x5"});
        for (const char *folder : {"outdir", "sub", "O", "O/sub"}) {
            QVERIFY(QDir(root).mkpath(folder));
            QVERIFY(::mkfifo(QFile::encodeName(root + folder + "/.pixvane-outputs").constData(), 0600) == 0);
        }
    } else if (setup == u"badfolder") {
        writeSized(root, {"t/a.png:6x6", "t/ok/c.png:4x4"});
        const QByteArray bad = QFile::encodeName(root) + "t/bad\xFF";
        QVERIFY(::mkdir(bad.constData(), 0700) == 0);
        QVERIFY(QFile::copy(root + "t/a.png", root + "b.png"));
        QVERIFY(::rename(QFile::encodeName(root + "b.png").constData(), (bad + "/b.png").constData()) == 0);
    } else if (setup == u"many") {
        QDir().mkpath(root + "p");
        for (int i = 0; i < 40; ++i)
            writeNoise(root + QStringLiteral("p/%1.png").arg(i), 300, 300);
    }
    if (setup.isEmpty())
        writeSized(root, {"a.png:6x6"});
    else if (setup == u"two")
        writeSized(root, {"a.png:6x3", "b.png:6x3"});
    for (QString &a : arguments)
        if (a == u"BADNAME")
            a = QFile::decodeName(QByteArray("bad\xFF.jpg"));

    int code = -1;
    QString out;
    if (outputHas == u"CLOSED") {
        // Nobody reads standard output any more, as after "| head -1".
        QProcess p;
        p.setWorkingDirectory(root);
        p.start(QStringLiteral("/bin/bash"), QStringList{"-c", "\"$0\" \"$@\" | true; exit ${PIPESTATUS[0]}",
                                                         QStringLiteral(PIXVANE_BATCH_BIN)} + arguments);
        QVERIFY(p.waitForFinished(120000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        code = p.exitCode();
        out = outputHas;
    } else if (outputHas == u"DEVFULL") {
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full");
        runBatch(root, arguments, &code, QStringLiteral("/dev/full"));
        out = outputHas;
    } else if (setup == u"badname") {
        // Started through a shell: the name's own bytes reach the program.
        QProcess p;
        p.setWorkingDirectory(root);
        QStringList quoted;
        for (const QString &a : std::as_const(arguments))
            quoted.append(a.contains(QChar::ReplacementCharacter) ? QStringLiteral("\"$(printf 'bad\\377.jpg')\"")
                                                                   : u'\'' + a + u'\'');
        p.start(QStringLiteral("/bin/sh"), {"-c", "exec '" + QStringLiteral(PIXVANE_BATCH_BIN) + "' " + quoted.join(u' ')});
        QVERIFY(p.waitForFinished(60000));
        code = p.exitCode();
        out = QString::fromUtf8(p.readAllStandardOutput());
    } else {
        out = runBatch(root, arguments, &code);
    }
    QVERIFY2(out.contains(outputHas), qPrintable(out));
    QCOMPARE(code, exitCode);
    for (const QString &item : expect) {
        const QStringList wh = item.section(u':', 1).split(u'x');
        QCOMPARE(sizeOf(root + item.section(u':', 0, 0)), QSize(wh[0].toInt(), wh[1].toInt()));
    }
    for (const QString &path : absent)
        QVERIFY2(!QFileInfo::exists(root + path), qPrintable(path));
    if (setup == u"badname" || setup == u"badfolder") {
        const QByteArray bad = QFile::encodeName(root) + (setup == u"badname" ? "bad\xFF.jpg" : "t/bad\xFF/b.png");
        struct stat st {};
        QVERIFY2(::stat(bad.constData(), &st) == 0, "the file with the undecodable name is gone");
    }
    if (setup == u"badfolder")
        QCOMPARE(sizeOf(root + "O/ok/c.jpg"), QSize(4, 4));
    // Nothing half-written anywhere.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        QVERIFY2(!it.next().endsWith(u".part"), qPrintable(it.filePath()));
    removeByBytes(dir.path());
}

// A second run in the same folder leaves the first run's temporary files
// alone while that run is alive; those of a process that has ended go.
void TestSafety::liveRunsKeepTheirTemporaryFiles()
{
    QTemporaryDir dir;
    const QString live = dir.filePath(QStringLiteral(".a.jpg.pixvane-%1-AbC123.part").arg(::getppid()));
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"));
    QVERIFY(ended.waitForFinished());
    const QString dead = dir.filePath(QStringLiteral(".b.jpg.pixvane-%1-AbC123.part").arg(ended.processId()));
    fixtures::writeBytes(live, "theirs");
    fixtures::writeBytes(dead, "left by a killed run");
    // A run killed a moment ago whose parent has not reaped it yet.
    const pid_t zombie = ::fork();
    if (zombie == 0)
        ::_exit(0);
    QVERIFY(zombie > 0);
    QTRY_VERIFY(fixtures::readBytes(QStringLiteral("/proc/%1/stat").arg(zombie)).contains(") Z "));
    const QString unreaped = dir.filePath(QStringLiteral(".c.jpg.pixvane-%1-AbC123.part").arg(zombie));
    fixtures::writeBytes(unreaped, "left by a run just killed");
    QVERIFY(imaging::isTemporaryFileName(QFileInfo(live).fileName()));
    imaging::removeStaleTemporaryFiles(dir.path(), QDateTime::currentDateTime().addDays(1));
    ::waitpid(zombie, nullptr, 0);
    QVERIFY(QFileInfo::exists(live));
    QVERIFY(!QFileInfo::exists(dead));
    QVERIFY(!QFileInfo::exists(unreaped));
}

// A name of 244 bytes (the longest an output of another format may take)
// converts: its temporary file's name is cut short to fit, and a temporary
// file so named that a dead run left is removed like any other.
void TestSafety::longNamesFitTheirTemporaryFiles()
{
    QTemporaryDir dir;
    // 3-byte characters, a blank and ASCII: 240 bytes, cut nowhere inside a character.
    QString stem = QStringLiteral("长名 ");
    while (QFile::encodeName(stem).size() < 236)
        stem += QStringLiteral("图");
    stem += QStringLiteral("x");
    while (QFile::encodeName(stem).size() < 240)
        stem += u'y';
    QCOMPARE(QFile::encodeName(stem + ".png").size(), 244);
    fixtures::write(dir.filePath(stem + ".png"), {.width = 9, .height = 7});
    for (const char *format : {"webp", "jpg", "bmp"}) {
        int code = -1;
        const QString out = runBatch(dir.path(), {"--keep-size", "--format", format, "--out", "o", stem + ".png"}, &code);
        QVERIFY2(code == 0 && out.contains(QStringLiteral("转换完成")), qPrintable(QString::fromLatin1(format) + u' ' + out));
        QCOMPARE(sizeOf(dir.filePath("o/" + stem + u'.' + QLatin1String(format))), QSize(9, 7));
    }
    QVERIFY(fixtures::hiddenFiles(dir.filePath("o")).isEmpty());

    QProcess ended;
    ended.start(QStringLiteral("/bin/true"));
    QVERIFY(ended.waitForFinished());
    const QString tail = QStringLiteral(".pixvane-%1-AbC123.part").arg(ended.processId());
    QString cut = stem + QStringLiteral(".webp");
    while (QFile::encodeName(u'.' + cut + tail).size() > 255)
        cut.chop(1);
    const QString left = dir.filePath("o/." + cut + tail);
    fixtures::writeBytes(left, "left by a killed run");
    QVERIFY(QFileInfo::exists(left));
    QVERIFY(imaging::isTemporaryFileName(QFileInfo(left).fileName()));
    QCOMPARE(imaging::removeStaleTemporaryFiles(dir.filePath("o"), QDateTime::currentDateTime().addDays(1)), 1);
    QVERIFY(!QFileInfo::exists(left));
}

// A disk that fills while several jobs write to it: every entry that did
// not fit says the disk is full, in whatever format, although the jobs that
// failed first give their space back before the others look.
void TestSafety::fullDiskIsToldUnderParallelJobs_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("jobs");
    for (const char *format : {"png", "jpg", "webp", "tiff", "bmp"})
        for (int jobs : {1, 4})
            QTest::addRow("%s, %d jobs", format, jobs) << QString::fromLatin1(format) << jobs;
}

void TestSafety::fullDiskIsToldUnderParallelJobs()
{
    QFETCH(QString, format);
    QFETCH(int, jobs);
    QTemporaryDir dir;
    const QString small = dir.filePath("small");
    QDir().mkpath(small);
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=320k") != 0)
        QSKIP("mounting a small file system needs root");
    auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(small).constData()); });
    QDir().mkpath(dir.filePath("src"));
    for (int i = 0; i < 12; ++i)
        writeNoise(dir.filePath(QStringLiteral("src/%1.png").arg(i)), 320, 240);
    int code = 0;
    const QString out = runBatch(dir.path(), {"--keep-size", "--format", format, "--quality", "100", "--jobs",
                                              QString::number(jobs), "--out", small, "src"}, &code);
    QCOMPARE(code, 1);
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    int full = 0;
    for (const QString &line : lines) {
        if (!line.contains(QStringLiteral("处理失败：")))
            continue;
        QVERIFY2(line.contains(QStringLiteral("磁盘空间不足")), qPrintable(line + u'\n' + out));
        ++full;
    }
    QVERIFY2(full > 0, qPrintable(out));
    // Nothing half-written left behind.
    for (const QString &name : QDir(small).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(!name.endsWith(u".part"), qPrintable(name));
}

// BMPs as we write them (24 bits, rows padded to 4 bytes, bottom-up) read
// back pixel for pixel at any width, beyond the 16000 pixels the general
// loader takes; so does the top-down form other programs write.
void TestSafety::plainBmpsReadAsWritten_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("topDown");
    for (int width : {1, 2, 3, 4, 5})
        QTest::addRow("%d x 3", width) << width << 3 << false;
    QTest::newRow("65535 x 1, our own widest") << 65535 << 1 << false;
    QTest::newRow("1 x 20000") << 1 << 20000 << false;
    QTest::newRow("7 x 5, top-down") << 7 << 5 << true;
}

void TestSafety::plainBmpsReadAsWritten()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, topDown);
    QTemporaryDir dir;
    const QString path = dir.filePath("p.bmp");
    auto noise = [&] { return VImage::gaussnoise(width, height, VImage::option()->set("sigma", 60.0)); };
    const VImage image = VImage::bandjoin({noise(), noise().linear(1, 20), noise().linear(1, 40)})
                             .cast(VIPS_FORMAT_UCHAR)
                             .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    QVERIFY(imaging::writeBmp(image, path));
    if (topDown) {
        // The same rows in the other order, the height negative.
        QByteArray file = fixtures::readBytes(path);
        const qsizetype stride = (qsizetype(width) * 3 + 3) & ~qsizetype(3);
        QByteArray flipped = file.left(54);
        for (int y = height - 1; y >= 0; --y)
            flipped += file.mid(54 + y * stride, stride);
        qToLittleEndian<qint32>(-height, flipped.data() + 22);
        fixtures::writeBytes(path, flipped);
    }
    VImage back;
    const Result r = imaging::loadImage(path, &back);
    QVERIFY2(r, qPrintable(r.message));
    QCOMPARE(QSize(back.width(), back.height()), QSize(width, height));
    QCOMPARE(back.bands(), 3);
    QCOMPARE((back - image).abs().max(), 0.0);

    // And through a run, as a source.
    int code = -1;
    const QString out = runBatch(dir.path(), {"--keep-size", "--format", "png", "--out", "o", "p.bmp"}, &code);
    QVERIFY2(code == 0, qPrintable(out));
    QCOMPARE(sizeOf(dir.filePath("o/p.png")), QSize(width, height));
}

// A JPEG whose pixels decode but whose metadata segment is damaged (its
// length wrong, so that its end lands inside the EXIF thumbnail or beyond
// the tables) converts without that metadata, and says so; the picture is
// the photo, never the thumbnail inside the damaged block. Damage in the
// image data still fails.
void TestSafety::damagedMetadataIsLeftOut_data()
{
    QTest::addColumn<int>("change"); // added to the EXIF segment's length
    QTest::addColumn<bool>("dropped");
    QTest::newRow("EXIF 10 bytes short: ends inside the thumbnail") << -10 << true;
    QTest::newRow("EXIF 300 bytes short") << -300 << true;
    QTest::newRow("EXIF 40 bytes long: into the tables") << 40 << true;
    // One stray byte before the next segment: skipped, the block kept.
    QTest::newRow("EXIF a byte short") << -1 << false;
    QTest::newRow("EXIF intact") << 0 << false;
}

void TestSafety::damagedMetadataIsLeftOut()
{
    QFETCH(int, change);
    QFETCH(bool, dropped);
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        QSKIP("exiftool is missing: install libimage-exiftool-perl (make deps)");
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    const QString thumb = dir.filePath("thumb.jpg");
    writeNoise(photo, 200, 150);
    writeNoise(thumb, 40, 30);
    QProcess tool;
    tool.start(QStringLiteral("exiftool"), {"-q", "-overwrite_original", "-Make=PixTest", "-ThumbnailImage<=" + thumb, photo});
    QVERIFY(tool.waitForFinished(60000));
    VImage expected;
    QVERIFY(imaging::loadImage(photo, &expected));
    expected = expected.copy_memory();
    QByteArray bytes = fixtures::readBytes(photo);
    const qsizetype exif = bytes.indexOf(QByteArray("Exif\0\0", 6));
    QVERIFY(exif > 4 && uchar(bytes[exif - 3]) == 0xE1);
    const int length = (uchar(bytes[exif - 2]) << 8 | uchar(bytes[exif - 1])) + change;
    bytes[exif - 2] = char(length >> 8);
    bytes[exif - 1] = char(length & 0xFF);
    const QString damaged = dir.filePath("damaged.jpg");
    fixtures::writeBytes(damaged, bytes);

    // What libvips reads of it over the damage, as it does by default: the
    // run must read no less.
    bool whole = true;
    try {
        (void)VImage::new_from_file(QFile::encodeName(damaged).constData(),
                                    VImage::option()->set("fail_on", VIPS_FAIL_ON_NONE)).avg();
    } catch (const vips::VError &) {
        vips_error_clear();
        whole = false;
    }
    imaging::SaveReport report;
    imaging::SaveOptions save;
    save.report = &report;
    const QString out = dir.filePath("out.png");
    const Result r = imaging::convertimage(damaged, out, QStringLiteral("png"), 90, save);
    QCOMPARE(bool(r), whole);
    if (!whole)
        return;
    QCOMPARE(report.metadataDropped, dropped);
    const VImage written = VImage::new_from_file(QFile::encodeName(out).constData());
    QCOMPARE(QSize(written.width(), written.height()), QSize(200, 150));
    QVERIFY((written - expected).abs().max() < 1);
    // A cut reads it alike, and says so too.
    imaging::CutReport cutReport;
    imaging::CutOptions cut;
    cut.count = 2;
    cut.format = QStringLiteral("png");
    cut.report = &cutReport;
    QDir(dir.path()).mkdir(QStringLiteral("pieces"));
    QVERIFY(imaging::cutimage(damaged, dir.filePath("pieces/"), cut));
    QCOMPARE(cutReport.metadataDropped, dropped);

    // Damage beyond the metadata is still damage.
    fixtures::writeBytes(damaged, bytes.left(bytes.size() * 3 / 4));
    QVERIFY(!imaging::convertimage(damaged, out, QStringLiteral("png"), 90, save));
}

// Creates a QCoreApplication, which gives the event loop needed by QProcess, the signal spy and
// the timed waits, without needing a display.
QTEST_GUILESS_MAIN(TestSafety)
#include "tst_safety.moc"
