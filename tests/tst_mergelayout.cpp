// Merge layouts: direction, grid, gaps, one size along the direction, the
// background of the gaps.

#include "fixtures.h"

#include "batch/joboptions.h"
#include "batch/runner.h"
#include "batch/outcometext.h"
#include "batch/runplan.h"
#include "util/trash.h"
#include "imaging/loader.h"
#include "imaging/merge.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace pixvane;
using namespace pixvane::imaging;

using Sizes = QList<QSize>;
using Rects = QList<QRect>;

namespace {

// The arrangement of a table row: direction 1 is left to right.
MergeArrangement arrangement(int direction, int columns, int gap, bool unify)
{
    MergeArrangement a;
    // Any value other than 1 gives the vertical direction. The grid rows of the tables pass 0 here
    // too, with a column count above 0.
    a.direction = direction == 1 ? MergeArrangement::Horizontal : MergeArrangement::Vertical;
    a.columns = columns;
    a.gap = gap;
    a.unify = unify;
    return a;
}


// The tables hold QList, which the layout functions do not take. The order is kept, so index i of
// a result belongs to image i of the row.
std::vector<QSize> toVector(const Sizes &sizes) { return {sizes.begin(), sizes.end()}; }

} // namespace

class TestMergeLayout : public QObject {
    Q_OBJECT
    QTemporaryDir m_data;
private Q_SLOTS:
    void initTestCase()
    {
        // Deleted sources go to a trash of the test's own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.filePath(QStringLiteral("data"))));
        ensureEngine();
    }
    void geometry_data();
    void geometry();
    void verticalIsThePairwiseRule_data();
    void verticalIsThePairwiseRule();
    void gapsTakeTheBackground_data();
    void gapsTakeTheBackground();
    void splitByHeightPacksWholeImages_data();
    void splitByHeightPacksWholeImages();
    void heightCapWritesParts_data();
    void heightCapWritesParts();
    void formatLimitSplitsMerge_data();
    void formatLimitSplitsMerge();
};

// Each row gives canvas, rects and cells worked out by hand. A rect is where the image itself
// lies; its cell also takes the gap after it and the spare room beside or below it. The values of
// a row must follow the order and types of the addColumn calls, since QFETCH reads them back by
// column name and type.
void TestMergeLayout::geometry_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("gap");
    QTest::addColumn<bool>("unify");
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<Rects>("rects");
    QTest::addColumn<Rects>("cells");
    const Sizes two{{800, 600}, {400, 300}};
    // The height is 600 + 10 + 300 = 910. The gap belongs to the cell above it, which is thus 610
    // high, and the second cell is 800 wide although its image is only 400.
    QTest::newRow("vertical, gap 10") << 0 << 0 << 10 << false << two << QSize(800, 910)
                                      << Rects{{0, 0, 800, 600}, {0, 610, 400, 300}}
                                      << Rects{{0, 0, 800, 610}, {0, 610, 800, 300}};
    // The widths add up to 1200. The smaller image stays at the top and its cell reaches down to
    // the full 600.
    QTest::newRow("horizontal") << 1 << 0 << 0 << false << two << QSize(1200, 600)
                                << Rects{{0, 0, 800, 600}, {800, 0, 400, 300}}
                                << Rects{{0, 0, 800, 600}, {800, 0, 400, 600}};
    // The gap widens the left cell to 820, and the second image starts there: 800 + 20 + 400 =
    // 1220.
    QTest::newRow("horizontal, gap 20") << 1 << 0 << 20 << false << two << QSize(1220, 600)
                                        << Rects{{0, 0, 800, 600}, {820, 0, 400, 300}}
                                        << Rects{{0, 0, 820, 600}, {820, 0, 400, 600}};
    // The taller is scaled to the lower height: 800 x 600 to 400 x 300.
    QTest::newRow("horizontal, one height") << 1 << 0 << 0 << true << two << QSize(800, 300)
                                            << Rects{{0, 0, 400, 300}, {400, 0, 400, 300}}
                                            << Rects{{0, 0, 400, 300}, {400, 0, 400, 300}};
    // An odd count leaves the last image alone in its row, where its cell spans the whole width.
    // With a gap of 5 the canvas is 100 + 5 + 60 = 165 wide and 80 + 5 + 100 + 5 + 20 = 210 high;
    // there is no gap after the last column or row.
    const Sizes five{{100, 50}, {60, 80}, {100, 100}, {40, 40}, {90, 20}};
    // Columns 100 and 60 wide, rows 80, 100 and 20 high.
    QTest::newRow("grid of 2, gap 5") << 0 << 2 << 5 << false << five << QSize(165, 210)
                                      << Rects{{0, 0, 100, 50}, {105, 0, 60, 80}, {0, 85, 100, 100}, {105, 85, 40, 40}, {0, 190, 90, 20}}
                                      << Rects{{0, 0, 105, 85}, {105, 0, 60, 85}, {0, 85, 105, 105}, {105, 85, 60, 105}, {0, 190, 165, 20}};
    // Three images fill the single row. It is as high as its tallest image, 80, and the lower
    // images lie at the top of their cells.
    QTest::newRow("grid of 3 in one row") << 0 << 3 << 0 << false << Sizes{{100, 50}, {60, 80}, {40, 40}}
                                          << QSize(200, 80)
                                          << Rects{{0, 0, 100, 50}, {100, 0, 60, 80}, {160, 0, 40, 40}}
                                          << Rects{{0, 0, 100, 80}, {100, 0, 60, 80}, {160, 0, 40, 80}};
    // All at the narrowest width, 40: heights 20, 54 (53.3 up), 40, 40, 9 (8.9 up).
    QTest::newRow("grid of 2, unified") << 0 << 2 << 0 << true << five << QSize(80, 103)
                                        << Rects{{0, 0, 40, 20}, {40, 0, 40, 54}, {0, 54, 40, 40}, {40, 54, 40, 40}, {0, 94, 40, 9}}
                                        << Rects{{0, 0, 40, 54}, {40, 0, 40, 54}, {0, 54, 40, 40}, {40, 54, 40, 40}, {0, 94, 80, 9}};
}

void TestMergeLayout::geometry()
{
    QFETCH(int, direction);
    QFETCH(int, columns);
    QFETCH(int, gap);
    QFETCH(bool, unify);
    QFETCH(Sizes, sizes);
    QFETCH(QSize, canvas);
    QFETCH(Rects, rects);
    QFETCH(Rects, cells);
    const MergeArrangement a = arrangement(direction, columns, gap, unify);
    const MergeLayout layout = arrangeLayout(toVector(sizes), a);
    QCOMPARE(QSize(layout.width, layout.height), canvas);
    // QList compares element by element, so the order of the rects counts as well as their values.
    QCOMPARE(Rects(layout.rects.begin(), layout.rects.end()), rects);
    QCOMPARE(Rects(layout.cells.begin(), layout.cells.end()), cells);
    // The cells tile the canvas.
    qint64 area = 0;
    // For the row "vertical, gap 10" this is 800 x 610 + 800 x 300 = 728000, the same as 800 x
    // 910. A gap left out of the cells would make the sum too small. One factor is widened first
    // so that the product is computed in 64 bits.
    for (const QRect &cell : layout.cells)
        area += qint64(cell.width()) * cell.height();
    QCOMPARE(area, qint64(canvas.width()) * canvas.height());
}

// An arrangement with only unify set must give the same result as mergeLayout(), so that the two
// functions cannot drift apart for a plain vertical merge.
void TestMergeLayout::verticalIsThePairwiseRule_data()
{
    QTest::addColumn<bool>("unify");
    QTest::addColumn<Sizes>("sizes");
    // Each image is half as wide as the one before, so the narrowest width is known only at the
    // last image.
    QTest::newRow("three, unified") << true << Sizes{{1000, 100}, {500, 100}, {250, 100}};
    QTest::newRow("two, not unified") << false << Sizes{{800, 600}, {400, 300}};
}

void TestMergeLayout::verticalIsThePairwiseRule()
{
    QFETCH(bool, unify);
    QFETCH(Sizes, sizes);
    // Direction, columns and gap are left at their defaults on purpose: the test also fails if a
    // default changes so that the layout is no longer the plain vertical one.
    MergeArrangement a;
    a.unify = unify;
    const MergeLayout arranged = arrangeLayout(toVector(sizes), a);
    const MergeLayout pairwise = mergeLayout(toVector(sizes), unify);
    QCOMPARE(arranged.width, pairwise.width);
    QCOMPARE(arranged.height, pairwise.height);
    QVERIFY(arranged.rects == pairwise.rects);
}

// The length of gapPixel is part of the expectation: three values for an opaque result, four where
// the file must have an alpha band. Both layouts put the gap at 60 to 69 across or 40 to 49 down,
// and inGap lies in its middle.
void TestMergeLayout::gapsTakeTheBackground_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QPoint>("inGap");
    QTest::addColumn<QList<double>>("gapPixel");
    // Two 60 x 40 images, one red and one blue, 10 apart.
    QTest::newRow("horizontal, grey gap, jpg") << "horizontal" << "jpg" << "#808080" << QSize(130, 40) << QPoint(65, 20)
                                               << QList<double>{128, 128, 128};
    QTest::newRow("vertical, green gap, png") << "vertical" << "png" << "#00ff00" << QSize(60, 90) << QPoint(30, 45)
                                              << QList<double>{0, 255, 0};
    // Two images in a grid of two columns make one row, so canvas and gap are those of the
    // horizontal row. The fourth value, 0, asks for full transparency.
    QTest::newRow("grid, transparent gap, png") << "grid" << "png" << "" << QSize(130, 40) << QPoint(65, 20)
                                                << QList<double>{0, 0, 0, 0};
    // JPEG has no alpha channel, so the gap cannot stay transparent in the file; it is expected as
    // white in three bands.
    QTest::newRow("vertical, transparent gap in jpg: --background")
        << "vertical" << "jpg" << "" << QSize(60, 90) << QPoint(30, 45) << QList<double>{255, 255, 255};
}

void TestMergeLayout::gapsTakeTheBackground()
{
    QFETCH(QString, layout);
    QFETCH(QString, format);
    QFETCH(QString, background);
    QFETCH(QSize, canvas);
    QFETCH(QPoint, inGap);
    QFETCH(QList<double>, gapPixel);
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.png"));
    const QString b = dir.filePath(QStringLiteral("b.png"));
    fixtures::write(a, {.width = 60, .height = 40, .colour = {255, 0, 0}});
    fixtures::write(b, {.width = 60, .height = 40, .colour = {0, 0, 255}});
    // Through the batch, as the window and pixvane-batch run it.
    JobOptions o;
    o.job = Job::Merge;
    o.list = {a, b};
    o.format = format;
    // High quality keeps the JPEG error within the tolerance used below.
    o.quality = 95;
    o.mergeName = QStringLiteral("m.") + format;
    // The grid is chosen by its column count alone; its direction stays 0.
    o.mergeDirection = layout == u"horizontal" ? 1 : 0;
    o.mergeColumns = layout == u"grid" ? 2 : 0;
    o.mergeGap = 10;
    o.mergeBackground = background;
    o.outdir = dir.filePath(QStringLiteral("out"));
    RunSummary summary;
    // The lines of the run are kept so that a failure shows what the batch reported.
    const QStringList lines = fixtures::runLines(o, &summary);
    QVERIFY2(summary.failed == 0, qPrintable(lines.join(u'\n')));
    const QString merged = dir.filePath(QStringLiteral("out/m.") + format);
    const vips::VImage image = fixtures::load(merged);
    QCOMPARE(QSize(image.width(), image.height()), canvas);
    const std::vector<double> gap = fixtures::pixel(merged, inGap.x(), inGap.y());
    // This must come before the loop, which uses the index of gap for gapPixel too.
    QCOMPARE(int(gap.size()), int(gapPixel.size()));
    // PNG is lossless and must match exactly; JPEG may be off by up to 12 per band.
    const int tolerance = format == u"jpg" ? 12 : 0;
    for (size_t i = 0; i < gap.size(); ++i)
        QVERIFY2(std::abs(gap[i] - gapPixel[int(i)]) <= tolerance, qPrintable(QString::number(gap[i])));
    // The images themselves where the layout puts them.
    const std::vector<double> first = fixtures::pixel(merged, 5, 5);
    // Five pixels in from the far corner is inside the second image in each layout: (125, 35) side
    // by side, where it starts at x = 70, and (55, 85) stacked, where it starts at y = 50.
    const std::vector<double> second = fixtures::pixel(merged, canvas.width() - 5, canvas.height() - 5);
    QVERIFY(first[0] > 240 && first[2] < 15);
    QVERIFY(second[2] > 240 && second[0] < 15);
}

// Parts as "first+count:height", with "!" for one over the cap.
void TestMergeLayout::splitByHeightPacksWholeImages_data()
{
    // Images are packed in order, and a part is closed when the next image would take it over the
    // cap. A height equal to the cap still fits, and a cap of 0 means none.
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("gap");
    QTest::addColumn<bool>("unify");
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<int>("cap");
    QTest::addColumn<QStringList>("parts");
    const Sizes threeSquares{{100, 100}, {100, 100}, {100, 100}};
    QTest::newRow("all fit: one part") << 0 << 0 << 0 << false << threeSquares << 300 << QStringList{"0+3:300"};
    QTest::newRow("no cap") << 0 << 0 << 0 << false << threeSquares << 0 << QStringList{"0+3:300"};
    // 100 + 100 = 200 fits into 250; the third image would make 300 and starts a part of its own.
    QTest::newRow("two, then one") << 0 << 0 << 0 << false << threeSquares << 250 << QStringList{"0+2:200", "2+1:100"};
    QTest::newRow("the gap counts: 210 is over 205") << 0 << 0 << 10 << false << threeSquares << 205
                                                     << QStringList{"0+1:100", "1+1:100", "2+1:100"};
    // 100 + 10 + 100 = 210 just fits. The gap counts only between images of one part: the last
    // part is 100 high, not 110.
    QTest::newRow("the gap counts: 210 fits 210") << 0 << 0 << 10 << false << threeSquares << 210
                                                  << QStringList{"0+2:210", "2+1:100"};
    // The tall image closes the part before it, gets one of its own marked as over the cap, and
    // the next image starts afresh. The last two then share a part of 200.
    QTest::newRow("a tall image alone, its neighbours not joined to it")
        << 0 << 0 << 0 << false << Sizes{{100, 100}, {100, 500}, {100, 100}, {100, 100}} << 300
        << QStringList{"0+1:100", "1+1:500!", "2+2:200"};
    // No empty part may come before an image that is over the cap from the start.
    QTest::newRow("the tall image first") << 0 << 0 << 0 << false << Sizes{{100, 400}, {100, 100}} << 300
                                          << QStringList{"0+1:400!", "1+1:100"};
    // Unified, the pair is 100 wide: 50 + 100.
    QTest::newRow("unified heights are what counts") << 0 << 0 << 0 << true << Sizes{{200, 100}, {100, 100}, {100, 100}}
                                                     << 150 << QStringList{"0+2:150", "2+1:100"};
    // Rows 100, 80 and 30 high.
    QTest::newRow("grid by whole rows") << 0 << 2 << 0 << false
                                        << Sizes{{50, 100}, {50, 60}, {50, 80}, {50, 80}, {50, 30}} << 180
                                        << QStringList{"0+4:180", "4+1:30"};
    // The first row is as high as its taller image, 300. Its height is not 305, as no gap follows
    // the last row of a part.
    QTest::newRow("grid: a row over the cap alone") << 0 << 2 << 5 << false
                                                    << Sizes{{50, 10}, {50, 300}, {50, 40}, {50, 40}} << 100
                                                    << QStringList{"0+2:300!", "2+2:40"};
    // An unreadable header takes no room and stays with its neighbours.
    QTest::newRow("an unreadable image joins its part") << 0 << 0 << 0 << false
                                                       << Sizes{{100, 100}, {}, {100, 100}, {100, 100}} << 200
                                                       << QStringList{"0+3:200", "3+1:100"};
    // The {} is a default QSize, which is invalid. It does not open a part at the end: the second
    // part counts two images but is 100 high.
    QTest::newRow("an unreadable image at the end") << 0 << 0 << 0 << false
                                                   << Sizes{{100, 100}, {100, 100}, {}} << 150
                                                   << QStringList{"0+1:100", "1+2:100"};
    // The cap applies to stacking only. The height of 300 is over the cap of 100, yet there is one
    // part and it is not marked.
    QTest::newRow("left to right is not split") << 1 << 0 << 0 << false << Sizes{{100, 300}, {100, 300}} << 100
                                                << QStringList{"0+2:300"};
}

void TestMergeLayout::splitByHeightPacksWholeImages()
{
    QFETCH(int, direction);
    QFETCH(int, columns);
    QFETCH(int, gap);
    QFETCH(bool, unify);
    QFETCH(Sizes, sizes);
    QFETCH(int, cap);
    QFETCH(QStringList, parts);
    const MergeArrangement a = arrangement(direction, columns, gap, unify);
    QStringList got;
    // Each part is turned into a short string so that one comparison covers its first index,
    // count, height and mark, and a failing row is easy to read.
    for (const MergePartLayout &part : splitByHeight(toVector(sizes), a, cap))
        got.append(QStringLiteral("%1+%2:%3%4").arg(part.first).arg(part.count).arg(part.height)
                       .arg(part.exceeds ? QStringLiteral("!") : QString()));
    QCOMPARE(got, parts);
}

// Images 40 wide, each of its own colour, merged top to bottom as PNG with
// a height cap through the batch: the files written, their heights, and the
// image each starts with. Sources lie in "s/" unless named with a folder;
// "existing" files are made in the output folder "o/" first.
void TestMergeLayout::heightCapWritesParts_data()
{
    QTest::addColumn<QStringList>("sources");   // "name:height"
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("cap");
    QTest::addColumn<QString>("outdir");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QStringList>("parts");     // "name:height:first image"
    QTest::addColumn<QStringList>("linesHave");
    QTest::addColumn<int>("damaged");           // a source whose pixels are damaged past its header; -1: none
    QTest::addColumn<QString>("policy");        // --existing; empty: auto
    QTest::addColumn<QList<int>>("skipped");    // sources whose part is left as it was: skipped, kept
    QTest::addColumn<int>("earlierCap");        // a merge of the same images with this cap first; 0: none
    QTest::newRow("all fit: the plain name") << QStringList{"a.png:30", "b.png:30"} << 0 << 100 << "o" << QStringList{}
                                             << false << QStringList{"m.png:60:0"} << QStringList{"图片合并完成"} << -1 << QString() << QList<int>{} << 0;
    QTest::newRow("three parts with gaps")
        << QStringList{"a.png:60", "b.png:50", "c.png:40", "d.png:70", "e.png:30"} << 10 << 120 << "o" << QStringList{}
        << false << QStringList{"m-1.png:120:0", "m-2.png:120:2", "m-3.png:30:4"}
        << QStringList{"图片合并完成：o/m-1.png", "图片合并完成：o/m-3.png"} << -1 << QString() << QList<int>{} << 0;
    QTest::newRow("a tall image alone, and said so")
        << QStringList{"a.png:30", "b.png:200", "c.png:30"} << 0 << 100 << "o" << QStringList{} << false
        << QStringList{"m-1.png:30:0", "m-2.png:200:1", "m-3.png:30:2"}
        << QStringList{"图片合并完成：o/m-2.png，高 200 像素，超出最大高度 100 像素"} << -1 << QString() << QList<int>{} << 0;
    QTest::newRow("an existing m-1.png is kept")
        << QStringList{"a.png:60", "b.png:60"} << 0 << 100 << "o" << QStringList{"m-1.png"} << false
        << QStringList{"m-1 (2).png:60:0", "m-2.png:60:1"} << QStringList{} << -1 << QString() << QList<int>{} << 0;
    QTest::newRow("sources named like the parts, output folder = source folder, delete")
        << QStringList{"m-1.png:60", "m-2.png:60", "m-3.png:60"} << 0 << 100 << "s" << QStringList{} << true
        << QStringList{"m-1 (2).png:60:0", "m-2 (2).png:60:1", "m-3 (2).png:60:2"} << QStringList{} << -1 << QString()
        << QList<int>{} << 0;
    QTest::newRow("delete after every part is written")
        << QStringList{"a.png:60", "b.png:60"} << 0 << 100 << "o" << QStringList{} << true
        << QStringList{"m-1.png:60:0", "m-2.png:60:1"} << QStringList{} << -1 << QString() << QList<int>{} << 0;
    QTest::newRow("names with blanks, Chinese and a line break")
        << QStringList{"图 一.png:60", "b\nc.png:60"} << 0 << 100 << "o" << QStringList{} << false
        << QStringList{"m-1.png:60:0", "m-2.png:60:1"} << QStringList{} << -1 << QString() << QList<int>{} << 0;
    // The part of a damaged image is not written, and then no part is: the
    // parts are one output, named together or not at all; no source goes.
    QTest::newRow("a part fails, delete: no part is written, every source stays")
        << QStringList{"a.png:60", "b.png:60", "c.png:60"} << 0 << 100 << "o" << QStringList{} << true
        << QStringList{}
        << QStringList{"图片合并失败：o/m-2.png", "图片合并失败：o/m-1.png：未写入：同一合并的另一文件失败",
                       "有合并文件未写成，源文件均未移入回收站"} << 1 << QString() << QList<int>{} << 0;
    // A rerun over the parts of an earlier merge that fails part way leaves
    // every earlier part as it was.
    QTest::newRow("a part fails: the JPEG copy of a WebP made for it goes too")
        << QStringList{"a.webp:60", "b.png:60", "c.png:60"} << 0 << 100 << "o" << QStringList{} << false
        << QStringList{} << QStringList{"图片合并失败：o/m-2.png"} << 1 << QString() << QList<int>{} << 0;
    QTest::newRow("a rerun that fails part way keeps every earlier part")
        << QStringList{"a.png:60", "b.png:60", "c.png:60"} << 0 << 100 << "o" << QStringList{} << false
        << QStringList{}
        << QStringList{"图片合并失败：o/m-2.png"} << 1 << QStringLiteral("replace") << QList<int>{} << 100;
    // The images of a part left as it was went into nothing: they are
    // skipped and stay; the merged result names a file that was written.
    QTest::newRow("skip: an existing m-1.png stays, its images are skipped and kept")
        << QStringList{"a.png:60", "b.png:60", "c.png:60"} << 0 << 100 << "o" << QStringList{"m-1.png"} << true
        << QStringList{"m-2.png:60:1", "m-3.png:60:2"} << QStringList{"合并文件已存在，跳过：o/m-1.png"} << -1
        << QStringLiteral("skip") << QList<int>{0} << 0;
    QTest::newRow("skip: every part exists, nothing is written or removed")
        << QStringList{"a.png:60", "b.png:60"} << 0 << 100 << "o" << QStringList{"m-1.png", "m-2.png"} << true
        << QStringList{} << QStringList{"合并文件已存在，跳过：o/m-2.png"} << -1 << QStringLiteral("skip") << QList<int>{0, 1} << 0;
    // A rerun with another cap replaces its own earlier parts and tells of
    // those it no longer writes, which stay as they were.
    QTest::newRow("a rerun with a larger cap: the earlier third part is told of, and stays")
        << QStringList{"a.png:60", "b.png:60", "c.png:60"} << 0 << 130 << "o" << QStringList{} << false
        << QStringList{"m-1.png:120:0", "m-2.png:60:2"}
        << QStringList{"同一批图片上次合并的文件，不在本次输出之列，保持不变：o/m-3.png"} << -1 << QString() << QList<int>{} << 100;
    QTest::newRow("a rerun where all fit: every earlier part is told of")
        << QStringList{"a.png:60", "b.png:60"} << 0 << 0 << "o" << QStringList{} << false << QStringList{"m.png:120:0"}
        << QStringList{"保持不变：o/m-1.png", "保持不变：o/m-2.png"} << -1 << QString() << QList<int>{} << 100;
}

void TestMergeLayout::heightCapWritesParts()
{
    QFETCH(QStringList, sources);
    QFETCH(int, gap);
    QFETCH(int, cap);
    QFETCH(QString, outdir);
    QFETCH(QStringList, existing);
    QFETCH(bool, remove);
    QFETCH(QStringList, parts);
    QFETCH(QStringList, linesHave);
    QFETCH(int, damaged);
    QFETCH(QString, policy);
    QFETCH(QList<int>, skipped);
    QFETCH(int, earlierCap);
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    QDir(root).mkpath(QStringLiteral("s"));
    QDir(root).mkpath(QStringLiteral("o"));
    auto colourOf = [](int i) { return std::vector<double>{double(40 * i % 256), double(255 - 30 * i), 90}; };
    JobOptions o;
    o.job = Job::Merge;
    for (int i = 0; i < sources.size(); ++i) {
        const QString path = root + QStringLiteral("s/") + sources[i].section(u':', 0, 0);
        fixtures::write(path, {.width = 40, .height = sources[i].section(u':', 1).toInt(), .colour = colourOf(i)});
        o.list.append(path);
    }
    for (const QString &name : existing)
        fixtures::writeBytes(root + QStringLiteral("o/") + name, QByteArrayLiteral("not ours"));
    o.format = QStringLiteral("png");
    o.mergeName = QStringLiteral("m.png");
    o.mergeGap = gap;
    o.mergeMaxHeight = cap;
    o.outdir = root + outdir;
    o.deleteSources = remove;
    if (!policy.isEmpty())
        o.existing = *existingPolicyFromText(policy);
    QStringList earlierFiles;
    if (earlierCap > 0) {
        JobOptions first = o;
        first.mergeMaxHeight = earlierCap;
        BatchRunner runner;
        QCOMPARE(runner.run(first).failed, 0);
        earlierFiles = QDir(root + outdir).entryList({QStringLiteral("m*.png")}, QDir::Files);
        QVERIFY(!earlierFiles.isEmpty());
    }
    // After any earlier run, which reads them whole.
    if (damaged >= 0) {
        // The header reads; the compressed pixels do not.
        QByteArray bytes = fixtures::readBytes(o.list[damaged]);
        const qsizetype data = bytes.indexOf("IDAT") + 4;
        for (qsizetype k = data; k < data + 24 && k < bytes.size(); ++k)
            bytes[k] = char(bytes[k] ^ 0x55);
        fixtures::writeBytes(o.list[damaged], bytes);
    }
    QHash<QString, QByteArray> earlierBytes;
    for (const QString &name : std::as_const(earlierFiles))
        earlierBytes.insert(name, fixtures::readBytes(root + outdir + u'/' + name));

    // The dry run names every part before anything is written.
    const QString plan = outcometext::describePlan(planRun(o), o).join(u'\n');
    for (const QString &part : parts)
        QVERIFY2(plan.contains(root + outdir + u'/' + part.section(u':', 0, 0)), qPrintable(plan));
    QVERIFY(parts.isEmpty() || !QFileInfo::exists(root + outdir + u'/' + parts[0].section(u':', 0, 0)) || outdir == u"s"
            || earlierCap > 0);

    QStringList lines;
    EntryResult merged;
    QHash<int, EntryResult::Status> statuses;
    RunSummary summary;
    {
        BatchRunner runner;
        QObject::connect(&runner, &BatchRunner::line, [&](const QString &l) { lines.append(l); });
        QObject::connect(&runner, &BatchRunner::entryFinished, [&](const EntryResult &r) {
            if (r.index == -1)
                merged = r;
            else
                statuses.insert(r.index, r.status);
        });
        summary = runner.run(o);
    }
    const QString all = lines.join(u'\n').replace(root, QString());
    QVERIFY2((summary.failed == 0) == (damaged < 0), qPrintable(all));
    for (const QString &want : linesHave)
        QVERIFY2(all.contains(want), qPrintable(all));
    QCOMPARE(merged.status, damaged >= 0 ? EntryResult::Failed : parts.isEmpty() ? EntryResult::Skipped : EntryResult::Done);
    QCOMPARE(merged.outputs.size(), parts.size());
    if (!parts.isEmpty())
        QCOMPARE(merged.source, merged.outputs.front());
    QCOMPARE(summary.skipped, int(skipped.size()));
    // The totals are the entries' statuses; the merged file has its own.
    QCOMPARE(summary.merged, std::optional(merged.status));
    QCOMPARE(summary.done + summary.failed + summary.skipped + summary.notStarted, summary.entries);
    QCOMPARE(summary.failed, int(std::count(statuses.cbegin(), statuses.cend(), EntryResult::Failed)));
    QCOMPARE(summary.done, int(std::count(statuses.cbegin(), statuses.cend(), EntryResult::Done)));
    // A failed merge names no new file: every path holds what it held, and
    // no JPEG copy made for it stays.
    if (damaged >= 0) {
        QStringList now = QDir(root + outdir).entryList({QStringLiteral("m*.png")}, QDir::Files);
        now.sort();
        earlierFiles.sort();
        QCOMPARE(now, earlierFiles);
        if (outdir != u"s")
            for (const QString &name : QDir(root + outdir).entryList(QDir::Files))
                QVERIFY2(name.startsWith(u'm') || existing.contains(name), qPrintable(name));
    }
    for (int p = 0; p < parts.size(); ++p) {
        const QString path = root + outdir + u'/' + parts[p].section(u':', 0, 0);
        QCOMPARE(merged.outputs[p], path);
        const vips::VImage image = fixtures::load(path);
        QCOMPARE(image.height(), parts[p].section(u':', 1, 1).toInt());
        // The part starts with its first image, whole.
        const std::vector<double> top = fixtures::pixel(path, 20, 0);
        const std::vector<double> want = colourOf(parts[p].section(u':', 2).toInt());
        for (size_t c = 0; c < 3; ++c)
            QCOMPARE(top[c], want[c]);
    }
    for (const QString &name : existing)
        QCOMPARE(fixtures::readBytes(root + QStringLiteral("o/") + name), QByteArrayLiteral("not ours"));
    // An earlier file that this run does not write is as it was.
    QStringList written;
    for (const QString &part : parts)
        written.append(part.section(u':', 0, 0));
    for (auto it = earlierBytes.cbegin(); it != earlierBytes.cend(); ++it)
        if (!written.contains(it.key()))
            QCOMPARE(fixtures::readBytes(root + outdir + u'/' + it.key()), it.value());
    // Sources go to the trash only when asked, and then every one whose
    // part was written.
    for (int i = 0; i < o.list.size(); ++i) {
        QCOMPARE(statuses.value(i) == EntryResult::Skipped, skipped.contains(i));
        QCOMPARE(QFileInfo::exists(o.list[i]), !remove || damaged >= 0 || skipped.contains(i));
    }
}

void TestMergeLayout::formatLimitSplitsMerge_data()
{
    // sources: "WxH" each; parts: "name:W:H:first image" of each file written.
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("cap");
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("says"); // in the dry run and the result lines; empty: no word of the format's limit
    const QStringList tall(6, QStringLiteral("100x3000"));
    const QStringList wide(6, QStringLiteral("3000x100"));
    const QString webpSplit = QStringLiteral("合并图超出 WebP 格式的上限（每边最多 16383 像素），按上限分为 2 个文件");
    QTest::newRow("webp, top to bottom, 18000 high: two files within 16383")
        << tall << "webp" << 0 << 0 << QStringList{"m-1.webp:100:15000:0", "m-2.webp:100:3000:5"} << webpSplit;
    QTest::newRow("webp, a higher cap: the format's limit still")
        << tall << "webp" << 0 << 20000 << QStringList{"m-1.webp:100:15000:0", "m-2.webp:100:3000:5"} << webpSplit;
    QTest::newRow("webp, a lower cap: the cap's files, no word of the format")
        << tall << "webp" << 0 << 7000 << QStringList{"m-1.webp:100:6000:0", "m-2.webp:100:6000:2", "m-3.webp:100:6000:4"}
        << QString();
    QTest::newRow("webp, left to right, 18000 wide: split by width")
        << wide << "webp" << 1 << 0 << QStringList{"m-1.webp:15000:100:0", "m-2.webp:3000:100:5"} << webpSplit;
    QTest::newRow("jpg, within its limit: one file") << tall << "jpg" << 0 << 0 << QStringList{"m.jpg:100:18000:0"} << QString();
    QTest::newRow("webp, one image the format cannot hold: the merge fails whole")
        << QStringList{"100x100", "100x17000"} << "webp" << 0 << 0 << QStringList{}
        << QStringLiteral("超出 WebP 格式的上限 16383 像素，无法写入");
}

// A merge longer than the output format stores is packed into files at its
// limit, as a height cap packs them.
void TestMergeLayout::formatLimitSplitsMerge()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, format);
    QFETCH(int, direction);
    QFETCH(int, cap);
    QFETCH(QStringList, parts);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    auto colourOf = [](int i) { return std::vector<double>{double(40 * i), double(250 - 40 * i), 90}; };
    JobOptions o;
    o.job = Job::Merge;
    for (int i = 0; i < sources.size(); ++i) {
        const QString path = root + QStringLiteral("s%1.png").arg(i);
        fixtures::write(path, {.width = sources[i].section(u'x', 0, 0).toInt(), .height = sources[i].section(u'x', 1).toInt(),
                               .colour = colourOf(i)});
        o.list.append(path);
    }
    o.format = format;
    o.mergeName = QStringLiteral("m.") + format;
    o.mergeDirection = direction;
    o.mergeMaxHeight = cap;
    o.outdir = root + QStringLiteral("o");

    const QString plan = outcometext::describePlan(planRun(o), o).join(u'\n');
    for (const QString &part : parts)
        QVERIFY2(plan.contains(o.outdir + u'/' + part.section(u':', 0, 0)), qPrintable(plan));
    QCOMPARE(plan.contains(QStringLiteral("格式的上限")), !says.isEmpty());
    if (!says.isEmpty())
        QVERIFY2(plan.contains(says), qPrintable(plan));

    RunSummary summary;
    const QString lines = fixtures::runLines(o, &summary).join(u'\n');
    if (parts.isEmpty()) {
        // The writer's own words, and nothing written.
        QCOMPARE(summary.merged, std::optional(EntryResult::Failed));
        QVERIFY2(lines.contains(QStringLiteral("超出 WebP 格式的上限：每边最多 16383 像素")), qPrintable(lines));
        QCOMPARE(QDir(o.outdir).entryList({QStringLiteral("m*")}, QDir::Files), QStringList{});
        return;
    }
    QCOMPARE(summary.merged, std::optional(EntryResult::Done));
    QCOMPARE(summary.done, int(sources.size()));
    QCOMPARE(lines.contains(QStringLiteral("格式的上限")), !says.isEmpty());
    if (!says.isEmpty())
        QVERIFY2(lines.contains(says), qPrintable(lines));
    QStringList names;
    qint64 along = 0;
    for (const QString &part : parts) {
        const QString path = o.outdir + u'/' + part.section(u':', 0, 0);
        names.append(part.section(u':', 0, 0));
        const vips::VImage image = fixtures::load(path);
        QCOMPARE(image.width(), part.section(u':', 1, 1).toInt());
        QCOMPARE(image.height(), part.section(u':', 2, 2).toInt());
        along += direction == 1 ? image.width() : image.height();
        // It starts with its first image.
        const std::vector<double> corner = fixtures::pixel(path, 1, 1);
        const std::vector<double> want = colourOf(part.section(u':', 3).toInt());
        for (size_t c = 0; c < 3; ++c)
            QVERIFY2(std::abs(corner[c] - want[c]) < 12, qPrintable(path));
    }
    // Every image is in one of them, whole.
    QCOMPARE(along, qint64(sources.size()) * 3000);
    names.sort();
    QCOMPARE(QDir(o.outdir).entryList({QStringLiteral("m*")}, QDir::Files), names);
}

// The guiless main creates a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestMergeLayout)
#include "tst_mergelayout.moc"
