// Smart cut: strip boundaries in the gaps between lines of text and
// pictures, on pages made in code.

#include "fixtures.h"

#include "batch/joboptions.h"
#include "batch/runner.h"
#include "imaging/cut.h"
#include "imaging/loader.h"
#include "imaging/merge.h"
#include "imaging/smartcut.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>
#include <vector>

using namespace pixvane;
using namespace pixvane::imaging;
using vips::VImage;

namespace {

// Row ranges [first, end) that hold ink.
using Bands = std::vector<std::pair<int, int>>;

// Noise comes from the global generator and differs from run to run; the other two are repeatable.
// The test tables store the value as an int and cast it back.
enum class Background { White, Gradient, Noise };

// A page: lines of "text" (dark boxes of glyph size, a line 30 rows high
// with a gap of 22 below it) and optionally photo bands (noise across 90 %
// of the width), on a background; bands gets the rows that hold ink.
QImage page(QSize size, Background background, const Bands &photos, Bands *ink)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            switch (background) {
            case Background::White: row[x] = qRgb(255, 255, 255); break;
            case Background::Gradient: {
                // Across and down, a level or less from pixel to pixel.
                const int v = 150 + (80 * x) / size.width() + (20 * y) / size.height();
                row[x] = qRgb(v, v - 20, 255 - v / 3);
                break;
            }
            case Background::Noise: {
                const int v = int(QRandomGenerator::global()->bounded(256));
                row[x] = qRgb(v, v, v);
                break;
            }
            }
        }
    }
    // A fixed seed keeps the glyphs and the photo noise the same in each run.
    QRandomGenerator random(7);
    QPainter painter(&image);
    int y = 20;
    // Lines start at 20, 72, 124 and so on, every 52 rows, and only where all 30 rows fit above
    // the bottom edge. With that pitch a search of 45 rows to either side of a cut reaches a gap
    // in plain text.
    while (y + 30 < size.height()) {
        const auto photo = std::find_if(photos.begin(), photos.end(), [&](const auto &band) {
            return y + 30 > band.first && y < band.second;
        });
        // A photo replaces the first line that would touch it, but is painted at its own rows.
        // With the band {380, 560} the line at 332 still fits, the one at 384 gives way, and text
        // resumes at 582. The gap above the photo is then 18 rows, not 22.
        if (photo != photos.end()) {
            for (int row = photo->first; row < photo->second; ++row)
                for (int x = size.width() / 20; x < size.width() * 19 / 20; ++x) {
                    const int v = int(random.bounded(256));
                    image.setPixel(x, row, qRgb(v, 255 - v, (v * 7) % 256));
                }
            ink->push_back(*photo);
            y = photo->second + 22;
            continue;
        }
        // Glyphs: x-height boxes with ascenders and descenders here and there.
        for (int x = 30; x < size.width() - 40;) {
            // Boxes are 6 to 17 pixels wide and start left of width - 40, so they stay inside the
            // image. Kind 1 reaches up to the top of the line, kind 2 down to its end.
            const int w = 6 + int(random.bounded(12));
            const int kind = int(random.bounded(4));
            const int top = kind == 1 ? y : y + 8;
            const int bottom = kind == 2 ? y + 30 : y + 24;
            painter.fillRect(x, top, w, bottom - top, QColor(20, 20, 30));
            x += w + 3 + int(random.bounded(8)) + (random.bounded(6) == 0 ? 14 : 0);
        }
        // The full line height counts as ink, even where no box has an ascender or descender.
        ink->push_back({y, y + 30});
        y += 30 + 22;
    }
    return image;
}

// Bands are half open: for {20, 50} row 49 is ink and row 50 is not. A cut at row b lies between b
// - 1 and b, so callers ask about both.
bool inInk(int row, const Bands &ink)
{
    return std::any_of(ink.begin(), ink.end(), [&](const auto &band) { return row >= band.first && row < band.second; });
}

// The boundaries of the pieces written (the rows where each piece after
// the first starts) and the piece heights.
std::vector<int> piecesOf(const QStringList &pieces, std::vector<int> *heights)
{
    // The pieces must come in order down the page, as the boundaries are running sums. Heights of
    // 300, 300 and 400 give 300, 600 and 1000; the last is the end of the page, not a cut, and is
    // dropped. A single piece gives no boundary.
    std::vector<int> boundaries;
    int top = 0;
    for (const QString &piece : pieces) {
        const int h = fixtures::load(piece).height();
        heights->push_back(h);
        top += h;
        boundaries.push_back(top);
    }
    if (!boundaries.empty())
        boundaries.pop_back();
    return boundaries;
}

// A smart cut of source into PNG strips of at most 300 pixels, in the
// folder "out" of dir.
JobOptions smartCutJob(const QString &source, const QTemporaryDir &dir)
{
    JobOptions o;
    o.job = Job::Cut;
    o.list = {source};
    o.format = QStringLiteral("png");
    o.fixedHeight = true;
    o.count = 300;
    o.smartCut = true;
    o.outdir = dir.filePath(QStringLiteral("out"));
    return o;
}

} // namespace

class TestSmartCut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ensureEngine(); }
    void quietRows_data();
    void quietRows();
    void plainPlans_data();
    void plainPlans();
    void boundariesInGaps_data();
    void boundariesInGaps();
    void noQuietRowIsSaid();
    void frameIgnored_data();
    void frameIgnored();
    void stitchedChapter();
    void stitchJob();
    void stitchRemovals_data();
    void stitchRemovals();
    void commandLine();
};

void TestSmartCut::quietRows_data()
{
    // One row of 2560 RGB pixels: quiet or not.
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("quiet");
    QTest::newRow("white") << "white" << true;
    QTest::newRow("gradient 0..255 across") << "gradient" << true;
    QTest::newRow("steep gradient, 8 levels a pixel") << "steep" << true;
    QTest::newRow("JPEG-like noise of +-8") << "noise8" << true;
    QTest::newRow("three specks of ringing, 30 levels") << "ringing" << true;
    // One two-pixel stroke 40 levels off the background is tolerated, but the same stroke every 20
    // pixels ("faint text", 128 in the row) is not. A single step of 215 levels ("halves") is
    // enough to spoil a row.
    QTest::newRow("a lone faint stroke, 40 levels") << "faint" << true;
    QTest::newRow("noise of +-20") << "noise20" << false;
    QTest::newRow("faint text, 40 levels") << "faint text" << false;
    QTest::newRow("one dark 2-pixel stroke") << "stroke" << false;
    QTest::newRow("the edge of a dark block") << "halves" << false;
}

void TestSmartCut::quietRows()
{
    QFETCH(QString, row);
    QFETCH(bool, quiet);
    const int width = 2560;
    std::vector<unsigned char> pixels(size_t(width) * 3, 255);
    QRandomGenerator random(1);
    for (int x = 0; x < width; ++x) {
        // "steep" is a triangle wave that falls from 255 to 0 within 32 pixels and rises again.
        // bounded(17) - 8 gives -8 to 8, so "noise8" stays within 192 to 208, and "noise20"
        // likewise within 180 to 220.
        unsigned char v = 255;
        if (row == u"gradient")
            v = static_cast<unsigned char>(x * 255 / (width - 1));
        else if (row == u"steep")
            v = static_cast<unsigned char>(std::min(255, std::abs((x * 8) % 512 - 256)));
        else if (row == u"noise8")
            v = static_cast<unsigned char>(200 + int(random.bounded(17)) - 8);
        else if (row == u"ringing")
            v = x == 100 || x == 700 || x == 1300 ? 200 : 230;
        else if (row == u"faint")
            v = x >= 1000 && x < 1002 ? 215 : 255;
        else if (row == u"noise20")
            v = static_cast<unsigned char>(200 + int(random.bounded(41)) - 20);
        else if (row == u"faint text")
            v = x % 20 < 2 ? 215 : 255;
        else if (row == u"stroke")
            v = x >= 1000 && x < 1002 ? 0 : 255;
        else if (row == u"halves")
            v = x < width / 2 ? 255 : 40;
        for (int c = 0; c < 3; ++c)
            pixels[size_t(x) * 3 + size_t(c)] = v;
    }
    const RowEdges edges = rowEdges(pixels.data(), width, 3, VIPS_FORMAT_UCHAR);
    QVERIFY2(isQuietRow(edges, width, 3) == quiet,
             qPrintable(QStringLiteral("%1 weak, %2 strong edges").arg(edges.weak).arg(edges.strong)));
}

void TestSmartCut::plainPlans_data()
{
    // Without smart, the planner gives the plain table; a maximum height
    // splits strips further. Smart on a page quiet everywhere keeps the
    // planned rows, and leaves no sliver of the window at the end.
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("fixed");
    // A strip height in pixels when fixed is true, otherwise a number of equal parts. A maxHeight
    // of 0 means no limit.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("maxHeight");
    QTest::addColumn<bool>("smart");
    QTest::addColumn<QList<int>>("heights");
    QTest::newRow("3 parts of 1000") << 1000 << false << 3 << 0 << false << QList<int>{334, 334, 332};
    QTest::newRow("300 px of 1000") << 1000 << true << 300 << 0 << false << QList<int>{300, 300, 300, 100};
    QTest::newRow("300 px, at most 250") << 1000 << true << 300 << 250 << false << QList<int>{250, 250, 250, 250};
    QTest::newRow("2 parts, at most 300") << 1000 << false << 2 << 300 << false << QList<int>{300, 200, 300, 200};
    QTest::newRow("taller than the image") << 100 << true << 300 << 0 << false << QList<int>{100};
    QTest::newRow("smart, quiet everywhere") << 1000 << true << 300 << 0 << true << QList<int>{300, 300, 300, 100};
    // The window is 15 % of the strip height, 60 rows for 400. A cut at 1600 would leave 10 rows,
    // fewer than the window, so it is dropped and the last strip gets 410. In the row above, the
    // remaining 100 rows exceed the window of 45 and stay a strip.
    QTest::newRow("smart: a sliver joins the last strip") << 1610 << true << 400 << 0 << true << QList<int>{400, 400, 400, 410};
    QTest::newRow("smart: unless the cap forbids it") << 1610 << true << 400 << 400 << true << QList<int>{400, 400, 400, 400, 10};
}

void TestSmartCut::plainPlans()
{
    QFETCH(int, height);
    QFETCH(bool, fixed);
    QFETCH(int, count);
    QFETCH(int, maxHeight);
    QFETCH(bool, smart);
    QFETCH(QList<int>, heights);
    std::vector<int> unquiet;
    const StripPlanner planner(height, fixed, count, maxHeight, smart);
    const std::vector<Strip> strips = planStrips(planner, std::vector<bool>(size_t(height), true), &unquiet);
    QVERIFY(unquiet.empty());
    QList<int> got;
    int top = 0;
    for (const Strip &strip : strips) {
        // Each strip has to start where the one before ended, without gap or overlap. maxSpan()
        // must also cover a joined last strip: 410 rows where count is 400.
        QCOMPARE(strip.top, top);
        top += strip.height;
        got.append(strip.height);
        QVERIFY(strip.height <= planner.maxSpan());
    }
    QCOMPARE(got, heights);
    if (maxHeight == 0 && !smart) {
        const std::vector<Strip> table = stripTable(height, fixed, count);
        QCOMPARE(int(table.size()), int(strips.size()));
    }
}

void TestSmartCut::boundariesInGaps_data()
{
    QTest::addColumn<int>("background");
    QTest::addColumn<QString>("format");
    QTest::addColumn<Bands>("photos");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("maxHeight");
    QTest::addColumn<qint64>("memoryLimit");
    const qint64 plenty = qint64(1) << 30;
    const Bands none;
    // Both bands cover planned cuts. With 6 equal parts the cut at 1200 falls into the second
    // photo; 60 rows up is 1140, just inside the gap of rows 1132 to 1149 above it. Moving a band
    // can put the gap out of reach and fail the test.
    const Bands photos{{380, 560}, {1150, 1420}};
    QTest::newRow("text on white, png, 300 px") << int(Background::White) << "png" << none << true << 300 << 0 << plenty;
    QTest::newRow("text on a gradient, jpeg") << int(Background::Gradient) << "jpg" << none << true << 300 << 0 << plenty;
    QTest::newRow("text and photos, jpeg, 400 px") << int(Background::White) << "jpg" << photos << true << 400 << 0 << plenty;
    QTest::newRow("text and photos on a gradient, at most 420")
        << int(Background::Gradient) << "jpg" << photos << true << 400 << 420 << plenty;
    QTest::newRow("6 equal parts") << int(Background::Gradient) << "jpg" << photos << false << 6 << 0 << plenty;
    // A strip of 1200 x 400 RGB pixels takes 1440000 bytes, well over this limit of 100000; the
    // other rows allow 1 GiB. The boundaries have to pass the same checks.
    QTest::newRow("strips too large to gather: random access")
        << int(Background::Gradient) << "jpg" << photos << true << 400 << 0 << qint64(100000);
}

void TestSmartCut::boundariesInGaps()
{
    QFETCH(int, background);
    QFETCH(QString, format);
    QFETCH(Bands, photos);
    QFETCH(bool, fixed);
    QFETCH(int, count);
    QFETCH(int, maxHeight);
    QFETCH(qint64, memoryLimit);
    QTemporaryDir dir;
    Bands ink;
    const QImage made = page({1200, 2400}, Background(background), photos, &ink);
    const QString source = dir.filePath(QStringLiteral("page.") + format);
    QVERIFY(made.save(source, format == u"jpg" ? "JPEG" : "PNG", 75));
    const QString out = dir.filePath(QStringLiteral("out/"));
    QVERIFY(QDir().mkpath(out));

    CutOptions options;
    options.format = QStringLiteral("png");
    options.fixedHeight = fixed;
    options.count = count;
    options.smart = true;
    options.maxHeight = maxHeight;
    options.memoryLimit = memoryLimit;
    CutReport report;
    options.report = &report;
    QStringList pieces;
    const Result r = cutimage(source, out, options, &pieces);
    QVERIFY2(r, qPrintable(r.message));
    QStringList unquiet;
    for (const int number : report.unquiet)
        unquiet.append(QString::number(number));
    QVERIFY2(unquiet.isEmpty(), qPrintable(QStringLiteral("no quiet row below strips ") + unquiet.join(u',')));
    std::vector<int> heights;
    const std::vector<int> boundaries = piecesOf(pieces, &heights);
    // Without a boundary the loop below would check nothing and still pass.
    QVERIFY(!boundaries.empty());
    // Rounded up, as in the plain table: 2400 rows in 6 parts give 400. The window follows from
    // the smaller of step and limit: 45 rows for 300, 60 for 400.
    const int step = fixed ? count : (2400 + count - 1) / count;
    QCOMPARE(report.window, int(std::lround(0.15 * (maxHeight > 0 ? std::min(step, maxHeight) : step))));
    if (!fixed)
        QCOMPARE(int(pieces.size()), count);
    int top = 0;
    for (size_t i = 0; i < boundaries.size(); ++i) {
        const int b = boundaries[i];
        // Between two rows without ink, near where it was planned.
        QVERIFY2(!inInk(b - 1, ink) && !inInk(b, ink), qPrintable(QStringLiteral("boundary %1 at row %2").arg(i + 1).arg(b)));
        // A fixed height is measured from the actual cut before: after a cut at 290 the next is
        // planned at 590, not 600. Equal parts keep to the multiples of step, so shifts do not add
        // up.
        const int planned = fixed ? top + count : int(i + 1) * step;
        const int cap = maxHeight > 0 ? std::min(planned, top + maxHeight) : planned;
        QVERIFY2(std::abs(b - cap) <= report.window,
                 qPrintable(QStringLiteral("boundary %1 at row %2, planned %3").arg(i + 1).arg(b).arg(cap)));
        top = b;
    }
    // The window alone would let a strip of 400 grow to 460; a limit of 420 must hold all the
    // same.
    for (const int h : heights)
        QVERIFY(maxHeight == 0 || h <= maxHeight);
}

void TestSmartCut::noQuietRowIsSaid()
{
    // A page of noise has no quiet row: the cut goes at the planned rows and
    // the result line says which boundaries found none.
    QTemporaryDir dir;
    Bands ink;
    const QString source = dir.filePath(QStringLiteral("noise.png"));
    QVERIFY(page({400, 1000}, Background::Noise, {}, &ink).save(source, "PNG"));
    const JobOptions o = smartCutJob(source, dir);
    RunSummary summary;
    const QStringList lines = fixtures::runLines(o, &summary);
    QCOMPARE(summary.done, 1);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].contains(QStringLiteral("第 1、2、3 块")) && lines[1].contains(QStringLiteral("45 像素")),
             qPrintable(lines.join(u'\n')));
    const QStringList pieces = QDir(o.outdir).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    QCOMPARE(pieces.size(), 4);
}

void TestSmartCut::frameIgnored_data()
{
    QTest::addColumn<int>("border");
    QTest::newRow("the frame looked at") << 0;
    QTest::newRow("8 px at both sides not looked at") << 8;
}

void TestSmartCut::frameIgnored()
{
    // Text lines inside a dark frame 6 px wide down both sides: no row is
    // quiet along its whole length, but every gap is inside the frame.
    QFETCH(int, border);
    QTemporaryDir dir;
    Bands ink;
    QImage made = page({800, 1500}, Background::White, {}, &ink);
    {
        QPainter painter(&made);
        painter.fillRect(0, 0, 6, made.height(), QColor(30, 30, 40));
        painter.fillRect(made.width() - 6, 0, 6, made.height(), QColor(30, 30, 40));
    }
    const QString source = dir.filePath(QStringLiteral("framed.png"));
    QVERIFY(made.save(source, "PNG"));
    JobOptions o = smartCutJob(source, dir);
    o.cutBorder = border;
    RunSummary summary;
    const QStringList lines = fixtures::runLines(o, &summary);
    QCOMPARE(summary.done, 1);
    QStringList pieces;
    for (const QString &name : QDir(o.outdir).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        pieces.append(QDir(o.outdir).filePath(name));
    std::vector<int> heights;
    const std::vector<int> boundaries = piecesOf(pieces, &heights);
    QCOMPARE(int(boundaries.size()), 4);
    if (border == 0) {
        // Each boundary stays at its planned row, and the line says so.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[1].contains(QStringLiteral("第 1、2、3、4 块")), qPrintable(lines.join(u'\n')));
        for (size_t i = 0; i < boundaries.size(); ++i)
            QCOMPARE(boundaries[i], int(i + 1) * 300);
    } else {
        QVERIFY2(lines.size() == 1, qPrintable(lines.join(u'\n')));
        for (size_t i = 0; i < boundaries.size(); ++i)
            QVERIFY2(!inInk(boundaries[i] - 1, ink) && !inInk(boundaries[i], ink),
                     qPrintable(QStringLiteral("boundary %1 at row %2").arg(i + 1).arg(boundaries[i])));
    }
}

void TestSmartCut::stitchedChapter()
{
    // Three pages of a chapter stacked in memory and cut again at 300 rows:
    // every boundary, those near where the pages meet included, falls
    // between lines of text, and the strips follow the pages' order.
    QTemporaryDir dir;
    const QString chapter = dir.filePath(QStringLiteral("chapter 1/"));
    QVERIFY(QDir().mkpath(chapter));
    Bands ink;
    QStringList pages;
    const int heights[] = {700, 650, 760};
    int top = 0;
    for (int i = 0; i < 3; ++i) {
        Bands own;
        const QString path = chapter + QStringLiteral("p%1.png").arg(i + 1);
        QVERIFY(page({800, heights[i]}, Background::White, {}, &own).save(path, "PNG"));
        for (const auto &[first, end] : own)
            ink.push_back({top + first, top + end});
        top += heights[i];
        pages.append(path);
    }
    imaging::MergeArrangement arrangement;
    arrangement.minimumImages = 1;
    VImage stacked;
    MergeReport merged;
    const Result built = stackedImage(pages, arrangement, &stacked, &merged);
    QVERIFY2(built, qPrintable(built.message));
    QCOMPARE(merged.mergedPaths, pages);
    QCOMPARE(stacked.height(), top);

    const QString out = dir.filePath(QStringLiteral("out/"));
    QVERIFY(QDir().mkpath(out));
    CutOptions options;
    options.format = QStringLiteral("png");
    options.fixedHeight = true;
    options.count = 300;
    options.smart = true;
    options.stem = QStringLiteral("chapter 1");
    CutReport report;
    options.report = &report;
    QStringList pieces;
    const Result r = cutimage(stacked, chapter, out, options, &pieces);
    QVERIFY2(r, qPrintable(r.message));
    QVERIFY(report.unquiet.empty());
    QVERIFY(pieces.size() >= 6);
    for (qsizetype i = 0; i < pieces.size(); ++i)
        QCOMPARE(QFileInfo(pieces[i]).fileName(), QStringLiteral("chapter 1_cut_%1_.png").arg(i + 1));
    std::vector<int> stripHeights;
    const std::vector<int> boundaries = piecesOf(pieces, &stripHeights);
    int rows = 0;
    for (const int h : stripHeights)
        rows += h;
    QCOMPARE(rows, top);
    for (size_t i = 0; i < boundaries.size(); ++i)
        QVERIFY2(!inInk(boundaries[i] - 1, ink) && !inInk(boundaries[i], ink),
                 qPrintable(QStringLiteral("boundary %1 at row %2").arg(i + 1).arg(boundaries[i])));
    // The pixels are the pages': the first strip starts as the first page.
    QCOMPARE(fixtures::pixel(pieces.front(), 400, 0), fixtures::pixel(pages.front(), 400, 0));
}

void TestSmartCut::stitchJob()
{
    // A folder of three pages stitched and cut at 300 rows: the strips part
    // between lines, follow the pages in natural name order, and a rerun
    // replaces only strips of ours.
    QTemporaryDir dir;
    const QString chapter = dir.filePath(QStringLiteral("ch1/"));
    QVERIFY(QDir().mkpath(chapter));
    const QString names[] = {QStringLiteral("1.png"), QStringLiteral("2.png"), QStringLiteral("10.png")};
    const int heights[] = {700, 650, 760};
    const QColor marks[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    Bands ink;
    std::vector<int> tops;
    int top = 0;
    for (int i = 0; i < 3; ++i) {
        Bands own;
        QImage made = page({800, heights[i]}, Background::White, {}, &own);
        // A mark of the page's own colour in its top left corner.
        QPainter(&made).fillRect(2, 2, 8, 8, marks[i]);
        own.push_back({2, 10});
        QVERIFY(made.save(chapter + names[i], "PNG"));
        for (const auto &[first, end] : own)
            ink.push_back({top + first, top + end});
        tops.push_back(top);
        top += heights[i];
    }
    JobOptions o = smartCutJob(chapter, dir);
    o.stitch = true;
    const QDir out(o.outdir);
    auto strips = [&] {
        QStringList found;
        for (int i = 1; QFileInfo::exists(out.filePath(QStringLiteral("ch1_cut_%1_.png").arg(i))); ++i)
            found.append(out.filePath(QStringLiteral("ch1_cut_%1_.png").arg(i)));
        return found;
    };
    for (int run = 0; run < 2; ++run) {
        RunSummary summary;
        const QStringList lines = fixtures::runLines(o, &summary);
        QCOMPARE(summary.done, 3);
        QVERIFY2(lines.constFirst().contains(QStringLiteral("3 张图片拼接后切成")), qPrintable(lines.join(u'\n')));
        const QStringList pieces = strips();
        // Only the strips: no stacked file, and a rerun writes the same names.
        QCOMPARE(out.entryList(QDir::Files).size(), pieces.size());
        QVERIFY(pieces.size() >= 6);
        std::vector<int> stripHeights;
        const std::vector<int> boundaries = piecesOf(pieces, &stripHeights);
        for (size_t i = 0; i < boundaries.size(); ++i)
            QVERIFY2(!inInk(boundaries[i] - 1, ink) && !inInk(boundaries[i], ink),
                     qPrintable(QStringLiteral("boundary %1 at row %2").arg(i + 1).arg(boundaries[i])));
        // Each page's mark where its page lies in the chapter.
        for (int page = 0; page < 3; ++page) {
            int row = tops[size_t(page)] + 5;
            qsizetype strip = 0;
            while (row >= stripHeights[size_t(strip)])
                row -= stripHeights[size_t(strip++)];
            const std::vector<double> pixel = fixtures::pixel(pieces[strip], 5, row);
            QCOMPARE(QColor(int(pixel[0]), int(pixel[1]), int(pixel[2])), marks[page]);
        }
    }
    // A strip the user changed is no longer ours: the next run leaves it
    // and names its strips apart.
    const QString changed = strips().constFirst();
    fixtures::writeBytes(changed, QByteArrayLiteral("mine"));
    RunSummary summary;
    const QStringList lines = fixtures::runLines(o, &summary);
    QCOMPARE(summary.done, 3);
    QCOMPARE(fixtures::readBytes(changed), QByteArrayLiteral("mine"));
    QVERIFY2(QFileInfo::exists(out.filePath(QStringLiteral("ch1 (2)_cut_1_.png"))), qPrintable(lines.join(u'\n')));
}

void TestSmartCut::stitchRemovals_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("every page read: the pages go") << false;
    QTest::newRow("a page damaged: no strip, every page stays") << true;
}

void TestSmartCut::stitchRemovals()
{
    QFETCH(bool, damaged);
    QTemporaryDir dir;
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    const QString chapter = dir.filePath(QStringLiteral("ch/"));
    QVERIFY(QDir().mkpath(chapter));
    QStringList pages;
    for (int i = 1; i <= 3; ++i) {
        Bands ink;
        pages.append(chapter + QStringLiteral("%1.png").arg(i));
        QVERIFY(page({400, 500}, Background::White, {}, &ink).save(pages.back(), "PNG"));
    }
    if (damaged)
        fixtures::writeBytes(pages[1], QByteArrayLiteral("garbage"));
    JobOptions o = smartCutJob(chapter, dir);
    o.stitch = true;
    o.deleteSources = true;
    RunSummary summary;
    const QStringList lines = fixtures::runLines(o, &summary);
    qputenv("XDG_DATA_HOME", savedHome);
    const QStringList strips = QDir(o.outdir).entryList({QStringLiteral("*.png")}, QDir::Files);
    if (damaged) {
        QCOMPARE(summary.failed, 3);
        QVERIFY2(strips.isEmpty(), qPrintable(strips.join(u',')));
        for (const QString &p : std::as_const(pages))
            QVERIFY2(QFileInfo::exists(p), qPrintable(lines.join(u'\n')));
    } else {
        QCOMPARE(summary.done, 3);
        QCOMPARE(strips.size(), 5);
        for (const QString &p : std::as_const(pages))
            QVERIFY2(!QFileInfo::exists(p), qPrintable(lines.join(u'\n')));
    }
}

void TestSmartCut::commandLine()
{
#ifndef PIXVANE_BATCH_BIN
    QSKIP("pixvane-batch is not built");
#else
    QTemporaryDir dir;
    Bands ink;
    const QString source = dir.filePath(QStringLiteral("page.png"));
    QVERIFY(page({600, 1200}, Background::White, {}, &ink).save(source, "PNG"));
    QProcess batch;
    // The window for 300 is 45 rows, but the limit of 320 leaves only 20 of them downwards. Those
    // 65 rows still exceed the 52-row pitch of the text, so a gap is in reach.
    batch.start(QStringLiteral(PIXVANE_BATCH_BIN),
                {QStringLiteral("--job"), QStringLiteral("cut"), QStringLiteral("--strip-height"), QStringLiteral("300"),
                 QStringLiteral("--smart"), QStringLiteral("--max-height"), QStringLiteral("320"), QStringLiteral("--format"),
                 QStringLiteral("png"), QStringLiteral("--out"), dir.filePath(QStringLiteral("out")), source});
    QVERIFY(batch.waitForFinished(60000));
    QVERIFY2(batch.exitCode() == 0, batch.readAllStandardError().constData());
    const QDir out(dir.filePath(QStringLiteral("out")));
    int top = 0;
    // Sorting by name must give the pieces from top to bottom, since top is a running sum. The
    // last piece ends at the page edge, which is not a cut. The total of 1200 shows that no row
    // was lost or doubled, and fails too if no piece was found.
    for (const QString &piece : out.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
        const int h = fixtures::load(out.filePath(piece)).height();
        QVERIFY(h <= 320);
        top += h;
        if (top < 1200)
            QVERIFY2(!inInk(top - 1, ink) && !inInk(top, ink), qPrintable(QString::number(top)));
    }
    QCOMPARE(top, 1200);
    // --smart is a cut option.
    QProcess wrong;
    // Without "--job cut" the option must be refused with exit code 2.
    wrong.start(QStringLiteral(PIXVANE_BATCH_BIN), {QStringLiteral("--smart"), source});
    QVERIFY(wrong.waitForFinished(60000));
    QCOMPARE(wrong.exitCode(), 2);
#endif
}

QTEST_GUILESS_MAIN(TestSmartCut)
#include "tst_smartcut.moc"
