// Merge layouts: direction, grid, gaps, one size along the direction, the
// background of the gaps.

#include "fixtures.h"

#include "batch/joboptions.h"
#include "batch/runner.h"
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

std::vector<QSize> toVector(const Sizes &sizes) { return {sizes.begin(), sizes.end()}; }

} // namespace

class TestMergeLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ensureEngine(); }
    void geometry_data();
    void geometry();
    void verticalIsThePairwiseRule_data();
    void verticalIsThePairwiseRule();
    void gapsTakeTheBackground_data();
    void gapsTakeTheBackground();
};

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
    QTest::newRow("vertical, gap 10") << 0 << 0 << 10 << false << two << QSize(800, 910)
                                      << Rects{{0, 0, 800, 600}, {0, 610, 400, 300}}
                                      << Rects{{0, 0, 800, 610}, {0, 610, 800, 300}};
    QTest::newRow("horizontal") << 1 << 0 << 0 << false << two << QSize(1200, 600)
                                << Rects{{0, 0, 800, 600}, {800, 0, 400, 300}}
                                << Rects{{0, 0, 800, 600}, {800, 0, 400, 600}};
    QTest::newRow("horizontal, gap 20") << 1 << 0 << 20 << false << two << QSize(1220, 600)
                                        << Rects{{0, 0, 800, 600}, {820, 0, 400, 300}}
                                        << Rects{{0, 0, 820, 600}, {820, 0, 400, 600}};
    // The taller is scaled to the lower height: 800 x 600 to 400 x 300.
    QTest::newRow("horizontal, one height") << 1 << 0 << 0 << true << two << QSize(800, 300)
                                            << Rects{{0, 0, 400, 300}, {400, 0, 400, 300}}
                                            << Rects{{0, 0, 400, 300}, {400, 0, 400, 300}};
    const Sizes five{{100, 50}, {60, 80}, {100, 100}, {40, 40}, {90, 20}};
    // Columns 100 and 60 wide, rows 80, 100 and 20 high.
    QTest::newRow("grid of 2, gap 5") << 0 << 2 << 5 << false << five << QSize(165, 210)
                                      << Rects{{0, 0, 100, 50}, {105, 0, 60, 80}, {0, 85, 100, 100}, {105, 85, 40, 40}, {0, 190, 90, 20}}
                                      << Rects{{0, 0, 105, 85}, {105, 0, 60, 85}, {0, 85, 105, 105}, {105, 85, 60, 105}, {0, 190, 165, 20}};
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
    MergeArrangement a;
    a.direction = direction == 1 ? MergeArrangement::Horizontal : MergeArrangement::Vertical;
    a.columns = columns;
    a.gap = gap;
    a.unify = unify;
    const MergeLayout layout = arrangeLayout(toVector(sizes), a);
    QCOMPARE(QSize(layout.width, layout.height), canvas);
    QCOMPARE(Rects(layout.rects.begin(), layout.rects.end()), rects);
    QCOMPARE(Rects(layout.cells.begin(), layout.cells.end()), cells);
    // The cells tile the canvas.
    qint64 area = 0;
    for (const QRect &cell : layout.cells)
        area += qint64(cell.width()) * cell.height();
    QCOMPARE(area, qint64(canvas.width()) * canvas.height());
}

void TestMergeLayout::verticalIsThePairwiseRule_data()
{
    QTest::addColumn<bool>("unify");
    QTest::addColumn<Sizes>("sizes");
    QTest::newRow("three, unified") << true << Sizes{{1000, 100}, {500, 100}, {250, 100}};
    QTest::newRow("two, not unified") << false << Sizes{{800, 600}, {400, 300}};
}

void TestMergeLayout::verticalIsThePairwiseRule()
{
    QFETCH(bool, unify);
    QFETCH(Sizes, sizes);
    MergeArrangement a;
    a.unify = unify;
    const MergeLayout arranged = arrangeLayout(toVector(sizes), a);
    const MergeLayout pairwise = mergeLayout(toVector(sizes), unify);
    QCOMPARE(arranged.width, pairwise.width);
    QCOMPARE(arranged.height, pairwise.height);
    QVERIFY(arranged.rects == pairwise.rects);
}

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
    QTest::newRow("grid, transparent gap, png") << "grid" << "png" << "" << QSize(130, 40) << QPoint(65, 20)
                                                << QList<double>{0, 0, 0, 0};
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
    o.quality = 95;
    o.mergeName = QStringLiteral("m.") + format;
    o.mergeDirection = layout == u"horizontal" ? 1 : 0;
    o.mergeColumns = layout == u"grid" ? 2 : 0;
    o.mergeGap = 10;
    o.mergeBackground = background;
    o.outdir = dir.filePath(QStringLiteral("out"));
    RunSummary summary;
    const QStringList lines = fixtures::runLines(o, &summary);
    QVERIFY2(summary.failed == 0, qPrintable(lines.join(u'\n')));
    const QString merged = dir.filePath(QStringLiteral("out/m.") + format);
    const vips::VImage image = fixtures::load(merged);
    QCOMPARE(QSize(image.width(), image.height()), canvas);
    const std::vector<double> gap = fixtures::pixel(merged, inGap.x(), inGap.y());
    QCOMPARE(int(gap.size()), int(gapPixel.size()));
    const int tolerance = format == u"jpg" ? 12 : 0;
    for (size_t i = 0; i < gap.size(); ++i)
        QVERIFY2(std::abs(gap[i] - gapPixel[int(i)]) <= tolerance, qPrintable(QString::number(gap[i])));
    // The images themselves where the layout puts them.
    const std::vector<double> first = fixtures::pixel(merged, 5, 5);
    const std::vector<double> second = fixtures::pixel(merged, canvas.width() - 5, canvas.height() - 5);
    QVERIFY(first[0] > 240 && first[2] < 15);
    QVERIFY(second[2] > 240 && second[0] < 15);
}

QTEST_GUILESS_MAIN(TestMergeLayout)
#include "tst_mergelayout.moc"
