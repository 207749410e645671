// The watermark on the outputs of every job: what the designer's preview
// shows, at a size relative to each output.

#include "fixtures.h"

#include "batch/jobplan.h"
#include "batch/joboptions.h"
#include "batch/runner.h"
#include "imaging/convert.h"
#include "imaging/cut.h"
#include "imaging/loader.h"
#include "imaging/watermarkapply.h"
#include "imaging/writer.h"
#include "watermark/watercompose.h"
#include "watermark/watersettings.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

#include <sys/stat.h>

using namespace pixvane;
using namespace pixvane::imaging;
using vips::VImage;

namespace {

// The designer's sample picture of the fixtures: its shorter side (400) is
// the side the designs' pixel sizes refer to.
const QSize kSample(600, 400);
// logoPicture() paints the logo's left half in this colour. The tests look for it a quarter of the
// logo's width in, which is the middle of that half.
const QColor kLogoRed(230, 20, 20);

// Largest difference of any channel (alpha included) between two images of
// one size; 1000 when the sizes differ.
int maxDifference(const QImage &a, const QImage &b)
{
    // A channel can differ by 255 at most, so 1000 can't be mistaken for a real difference and
    // shows up as it is in a failure message.
    if (a.size() != b.size())
        return 1000;
    // Both sides get the same 32-bit layout, so each row can be read as QRgb whatever format the
    // files or the preview came in. A format without alpha yields 255 there, so an opaque picture
    // in another format still compares equal.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            worst = std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
    }
    // Zero means equal in every channel of every pixel. The result is the worst single channel,
    // not a sum, so one stray pixel is enough to raise it.
    return worst;
}

// A pixel at the 8-bit scale (16-bit images are scaled down).
std::vector<double> pixel8(const QString &path, int x, int y)
{
    // One value per band comes back, so the result has as many entries as the image has bands.
    // Callers that read an alpha value check the band count first.
    const VImage image = fixtures::load(path);
    std::vector<double> p = image.getpoint(x, y);
    // 257 is 65535 / 255, so full 16-bit white comes back as 255, and 128 * 257 = 32896 comes back
    // as 128.
    if (image.format() == VIPS_FORMAT_USHORT)
        for (double &v : p)
            v /= 257.0;
    return p;
}

// Compares the first three bands one by one and ignores an alpha band. A pixel with fewer than
// three bands is never near, which also keeps the indexing in range. Callers pass a smaller
// tolerance where the format loses less.
bool near(const std::vector<double> &pixel, QColor colour, int tolerance = 40)
{
    return pixel.size() >= 3 && std::abs(pixel[0] - colour.red()) <= tolerance
           && std::abs(pixel[1] - colour.green()) <= tolerance && std::abs(pixel[2] - colour.blue()) <= tolerance;
}

// A picture with something in every part: a diagonal colour gradient with
// a grid of darker squares.
QImage photo(QSize size)
{
    // Every pixel is written below, so the image needs no fill first.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Integer division gives cells of 37 x 29 pixels, and a cell is dark when its column
            // and row numbers add up to a multiple of 5. Cell (0, 0) is dark, and so are (5, 0)
            // and (4, 1), which gives diagonal rows of dark cells.
            const bool square = (x / 37 + y / 29) % 5 == 0;
            // x stays below the width, so red runs from 40 to 239 at most. In the same way green
            // runs from 60 to 209, and blue repeats every 256 steps along the diagonal. No channel
            // leaves 0 to 255.
            const int r = 40 + (200 * x) / size.width();
            const int g = 60 + (150 * y) / size.height();
            const int b = (x + y) % 256;
            row[x] = square ? qRgb(r / 3, g / 3, b / 3) : qRgb(r, g, b);
        }
    }
    return image;
}

// The logo of the fixtures: 80 x 40, its left half opaque red, its right
// half half-transparent blue.
QImage logoPicture()
{
    QImage logo(80, 40, QImage::Format_ARGB32);
    // A new QImage holds undefined memory. Clearing it first matters for the right half, whose
    // half-transparent blue is blended with what is already there.
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.fillRect(0, 0, 40, 40, kLogoRed);
    painter.fillRect(40, 0, 40, 40, QColor(0, 0, 255, 128));
    return logo;
}

// The text design the tests start from, with sizes in pixels of the 600 x 400 sample. Tests change
// single fields afterwards. Whatever is not set here, such as angle, tile and fontalpha, keeps the
// default of WaterSettings.
WaterSettings textDesign(int position)
{
    WaterSettings s;
    s.isfontwater = true;
    s.text = QStringLiteral("Pixvane 水印");
    s.fonttype = QStringLiteral("DejaVu Sans");
    s.fontsize = 40;
    s.distance = 12;
    s.position = position;
    s.isfd = true;
    s.yysize = 2;
    // Light text with a dark second colour, so it stands out from photo() in bright and dark cells
    // alike. Tests that measure ink switch to black and turn isfd off.
    s.color1 = 0xFFFFFF;
    s.color2 = 0x202020;
    s.pxx = 4;
    s.pxy = 2;
    return s;
}

// The logo's places have numbers of their own, starting at 10: the tests expect 10 at the top left
// and 13 at the bottom right. A caller counting places from 1 to 9 has to add 9.
WaterSettings logoDesign(int picposition)
{
    WaterSettings s;
    s.ispicwater = true;
    s.picposition = picposition;
    s.picdistance = 10;
    // With this value the command line test finds the red half within 4 levels of kLogoRed, so the
    // logo's opaque part covers what lies below it.
    s.alpha = 10;
    return s;
}

// The designer's folder: water.ini, the sample water.jpg and logob.png.
struct Design {
    // The folder is deleted together with the Design, so the object has to stay alive as long as a
    // test or a job still reads ini() or logo().
    QTemporaryDir dir;
    QString ini() const { return dir.filePath(QStringLiteral("water.ini")); }
    QString logo() const { return dir.filePath(QStringLiteral("logob.png")); }

    // Writes a complete folder for any settings: the logo is saved for text designs too. A test
    // that wants a damaged folder changes the files after construction, because the constructor
    // would write them anew.
    explicit Design(const WaterSettings &settings, bool withSample = true)
    {
        if (withSample)
            photo(kSample).save(dir.filePath(QStringLiteral("water.jpg")), "JPEG");
        logoPicture().save(logo(), "PNG");
        // A constructor can't use QVERIFY, which returns from a test function, so a failed save
        // ends the whole program through qFatal.
        const Result r = saveWaterSettings(ini(), settings);
        if (!r)
            qFatal("%s", qPrintable(r.message));
    }

    // Reads the files at the time of the call, so changes made to the folder after construction
    // count. A failure is only printed as a warning; callers check the pointer before they use it.
    std::shared_ptr<const PreparedWatermark> prepared() const
    {
        std::shared_ptr<const PreparedWatermark> out;
        const Result r = PreparedWatermark::load(ini(), &out);
        if (!r)
            qWarning("%s", qPrintable(r.message));
        return out;
    }
};

// The bounding box of the pixels that differ from white.
QRect inkOf(const QImage &image)
{
    // A default QRect is null, and uniting it with the first ink pixel gives just that pixel. An
    // image without ink therefore returns an empty box, which callers test with isEmpty(). Grey
    // levels from 200 up count as white, so faint edges of smoothed glyphs are left out.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 200)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The photo resized to width through the batch's own resize, without and
// with the watermark. False (with why in *why) when a save fails.
bool resizedPlainAndMarked(const std::shared_ptr<const PreparedWatermark> &watermark, int width, QImage *plain,
                           QImage *marked, QString *why)
{
    // The files vanish when the function returns, so both results are loaded into memory before
    // that.
    QTemporaryDir out;
    // PNG for all three files keeps every level exact. Any difference between the two results then
    // comes from the watermark or the resize, not from lossy compression.
    const QString source = out.filePath(QStringLiteral("source.png"));
    const QString plainPath = out.filePath(QStringLiteral("plain.png"));
    const QString markedPath = out.filePath(QStringLiteral("marked.png"));
    // 1200 x 800 has the sample's 3:2 shape, so widths of 300, 600 and 1500 give heights of 200,
    // 400 and 1000. Only 1500 is an enlargement.
    if (!photo({1200, 800}).save(source, "PNG")) {
        *why = QStringLiteral("the photo could not be written");
        return false;
    }
    SaveOptions save;
    save.watermark = watermark;
    // Both passes take the same route with the same arguments and differ only in the options, so
    // the plain picture is the exact background for the preview the tests compose. The first
    // failure stops the loop and leaves the out images untouched.
    for (const auto &[path, options] : {std::pair{plainPath, SaveOptions()}, std::pair{markedPath, save}})
        if (const Result r = resizeimage(source, path, QStringLiteral("png"), width, 90, ByWidth, options); !r) {
            *why = r.message;
            return false;
        }
    *plain = QImage(plainPath);
    *marked = QImage(markedPath);
    return true;
}

// A white 4000 x 2500 picture resized to width with watermark on it, as a
// run writes it; null, saying why, when it could not be written.
QImage markWhitePicture(const std::shared_ptr<const PreparedWatermark> &watermark, int width, QString *why)
{
    QTemporaryDir out;
    const QString source = out.filePath(QStringLiteral("white.png"));
    fixtures::write(source, {.width = 4000, .height = 2500, .colour = {255, 255, 255}});
    SaveOptions save;
    save.watermark = watermark;
    const QString marked = out.filePath(QStringLiteral("marked.png"));
    if (const Result r = resizeimage(source, marked, QStringLiteral("png"), width, 90, ByWidth, save); !r) {
        *why = r.message;
        return {};
    }
    return QImage(marked);
}

} // namespace

// Qt Test runs initTestCase() first and then each slot, once per row of the slot of the same name
// ending in _data. The columns added there must match the names and types that QFETCH asks for. A
// slot without such a partner, as everyFrameCarriesIt(), runs once.
class TestWatermarkApply : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void appliedEqualsPreview_data();
    void appliedEqualsPreview();
    void textStylesAsPreviewed_data();
    void textStylesAsPreviewed();
    void sizeFollowsTheOutput_data();
    void sizeFollowsTheOutput();
    void tilesCoverTheOutput_data();
    void tilesCoverTheOutput();
    void everyOutputCarriesIt_data();
    void everyOutputCarriesIt();
    void pixelFormats_data();
    void pixelFormats();
    void tiledTextOnEveryPixelFormat_data();
    void tiledTextOnEveryPixelFormat();
    void everyFrameCarriesIt();
    void designsThatCannotRun_data();
    void designsThatCannotRun();
    void commandLine_data();
    void commandLine();
};

void TestWatermarkApply::initTestCase()
{
    // Done once ahead of all tests, since they create and load VImages themselves and not only
    // through the batch code.
    ensureEngine();
}

void TestWatermarkApply::appliedEqualsPreview_data()
{
    // Three outputs of one picture: half the sample's size, the sample's
    // size (the design as drawn), two and a half times it. Every place of
    // the text and of the logo.
    QTest::addColumn<bool>("text");
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("width");
    for (const int width : {300, 600, 1500})
        for (int place = 1; place <= 9; ++place) {
            // Both kinds of row store a place from 1 to 9. The logo's row name shows place + 9,
            // the number that the test passes to logoDesign(), so "logo 10" is the row with place
            // 1.
            QTest::addRow("text %d, %d wide", place, width) << true << place << width;
            QTest::addRow("logo %d, %d wide", place + 9, width) << false << place << width;
        }
}

void TestWatermarkApply::appliedEqualsPreview()
{
    QFETCH(bool, text);
    QFETCH(int, place);
    QFETCH(int, width);
    const WaterSettings design = text ? textDesign(place) : logoDesign(place + 9);
    Design folder(design);
    const auto watermark = folder.prepared();
    QVERIFY(watermark);
    // The shorter side of the 600 x 400 sample in the folder. Scales are relative to it: an output
    // of 1500 x 1000 gets 1000 / 400 = 2.5.
    QCOMPARE(watermark->referenceSide(), 400);

    QImage plain;
    QImage marked;
    QString why;
    // Checked with the reason from the batch code, because on failure plain and marked are not
    // filled and the comparisons below would mean nothing.
    QVERIFY2(resizedPlainAndMarked(watermark, width, &plain, &marked, &why), qPrintable(why));
    QCOMPARE(marked.size(), QSize(width, width * 2 / 3));
    // Asked from the prepared watermark rather than worked out here, so that the preview uses the
    // very factor the output was made with.
    const double scale = watermark->scaleFor(plain.size());
    if (width == kSample.width())
        QCOMPARE(scale, 1.0);
    // The preview of this picture: the design scaled to it, drawn by the
    // designer's routine.
    const QImage preview = composeWatermark(scaledWaterSettings(design, scale), plain,
                                            scaledWaterLogo(QImage(folder.logo()), scale));
    // Without this the comparison below could pass with nothing drawn on either side, as two plain
    // pictures are equal too.
    QVERIFY2(maxDifference(plain, marked) > 100, "no watermark drawn");
    // Identical when the picture is made smaller or kept; libvips'
    // enlargement rounds a level differently here and there depending on
    // how its work is split into tiles, the watermark's area or not.
    const int difference = maxDifference(preview, marked);
    // Of the three widths only 1500 is larger than the 1200 wide source, so it alone may be off by
    // one level. 300 and 600 must match exactly.
    QVERIFY2(difference <= (width > 1200 ? 1 : 0), qPrintable(QStringLiteral("differs by %1").arg(difference)));
}

// The text's styles, opacity and rotation: an output shows what the
// designer's preview shows, and each of them changes the pixels.
void TestWatermarkApply::textStylesAsPreviewed_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("drawn");
    // Each entry is a list separated by a comma and a space, which the test takes apart again:
    // "angle 45, bold, italic, opacity 90" sets four fields. An entry of which no part is
    // recognised leaves the design plain and fails where the test checks that the style shows.
    const QStringList styles{"bold", "italic", "underline", "strike-out", "opacity 128", "angle 30",
                             "angle -90", "angle 45, bold, italic, opacity 90", "tile", "tile, opacity 128",
                             "tile, angle 45", "tile, angle -30, bold, opacity 90"};
    // Both widths are reductions of the 1200 wide photo, so the test can ask for exact equality
    // with the preview.
    for (const QString &style : styles)
        for (const int width : {300, 600})
            QTest::addRow("%s, centre, %d wide", qPrintable(style), width) << style << 5 << width << true;
    // Turned in a corner, the text stays inside the picture.
    for (const int place : {1, 4, 9})
        QTest::addRow("angle 60, place %d", place) << QStringLiteral("angle 60") << place << 600 << true;
    // The one row with drawn set to false: the output has to equal the unmarked picture exactly.
    QTest::newRow("opacity 0 hides the text") << QStringLiteral("opacity 0") << 5 << 600 << false;
}

void TestWatermarkApply::textStylesAsPreviewed()
{
    QFETCH(QString, style);
    QFETCH(int, place);
    QFETCH(int, width);
    QFETCH(bool, drawn);
    // Kept unchanged beside the styled copy. The test composes it later at the same scale, to show
    // that the style made a visible difference.
    const WaterSettings plainDesign = textDesign(place);
    WaterSettings design = plainDesign;
    // The numbers follow the prefixes directly: "opacity " is 8 characters long and "angle " is 6,
    // so "opacity 128" gives 128 and "angle -90" gives -90.
    for (const QString &part : style.split(QStringLiteral(", "))) {
        if (part == u"bold")
            design.isbold = true;
        else if (part == u"italic")
            design.isxx = true;
        else if (part == u"underline")
            design.isxhx = true;
        else if (part == u"strike-out")
            design.isscx = true;
        else if (part.startsWith(u"opacity "))
            design.fontalpha = part.mid(8).toInt();
        else if (part.startsWith(u"angle "))
            design.angle = part.mid(6).toInt();
        else if (part == u"tile")
            design.tile = true;
    }
    Design folder(design);
    const auto watermark = folder.prepared();
    QVERIFY(watermark);

    QImage plain;
    QImage marked;
    QString why;
    QVERIFY2(resizedPlainAndMarked(watermark, width, &plain, &marked, &why), qPrintable(why));
    const double scale = watermark->scaleFor(plain.size());
    WaterGeometry geometry;
    // These designs have no logo, so an empty image is passed. The geometry is that of the
    // preview, and it holds for the output as well once the two are found equal.
    const QImage preview = composeWatermark(scaledWaterSettings(design, scale), plain, QImage(), &geometry);
    const int difference = maxDifference(preview, marked);
    QVERIFY2(difference == 0, qPrintable(QStringLiteral("differs from the preview by %1").arg(difference)));
    // With invisible text there is nothing left to measure. The checks below need drawn text, so
    // this row ends here.
    if (!drawn) {
        QCOMPARE(maxDifference(plain, marked), 0);
        return;
    }
    // Not the plain design's text: the style shows.
    const QImage unstyled = composeWatermark(scaledWaterSettings(plainDesign, scale), plain, QImage());
    // Equality with the preview alone would not notice a style that both sides ignore. The
    // comparison with the unstyled text does.
    QVERIFY2(maxDifference(unstyled, marked) > 40, "the style changed nothing");
    // Turned or not, what the text covers lies inside the picture.
    QVERIFY2(QRectF(QPointF(0, 0), QSizeF(plain.size())).adjusted(-0.5, -0.5, 0.5, 0.5).contains(geometry.textBounds),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(geometry.textBounds.x()).arg(geometry.textBounds.y())
                            .arg(geometry.textBounds.width()).arg(geometry.textBounds.height())));
    // geometry.text is the upright box and textBounds the area covered after turning. A half turn
    // or none leaves the height as it was, so only other angles are checked, such as 30 or -90.
    if (design.angle % 180 != 0) {
        // Turned: the covered area is not the upright box.
        QVERIFY(std::abs(geometry.textBounds.height() - geometry.text.height()) > 2);
    }
    if (design.fontalpha < 255) {
        // Half-transparent white text over the picture: no pixel is the
        // text's full white where the plain design's text would be.
        const QRect box = geometry.text.toAlignedRect() & marked.rect();
        // The brightest colour photo() can produce, (239, 209, 255), has a grey of 226. White at
        // opacity 128 over it reaches about 240, below the limit of 250, so any pixel counted here
        // would be text drawn at full strength. Turned designs count nothing, as the upright box
        // does not fit them.
        int white = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (design.angle == 0 && qGray(marked.pixel(x, y)) >= 250)
                    ++white;
        QCOMPARE(white, 0);
    }
}

void TestWatermarkApply::sizeFollowsTheOutput_data()
{
    // The source is 4000 x 2500, so these widths give heights of 300, 1000 and 2500, which are
    // scales of 0.75, 2.5 and 6.25.
    QTest::addColumn<int>("width");
    QTest::newRow("480") << 480;
    QTest::newRow("1600") << 1600;
    QTest::newRow("4000") << 4000;
}

void TestWatermarkApply::sizeFollowsTheOutput()
{
    // Black text centred on white: its ink takes the same share of every
    // output's width.
    QFETCH(int, width);
    WaterSettings design = textDesign(5);
    design.isfd = false;
    design.color1 = 0x000000;
    design.fontsize = 48;
    Design folder(design);
    const auto watermark = folder.prepared();
    QVERIFY(watermark);
    QString why;
    const QImage image = markWhitePicture(watermark, width, &why);
    QVERIFY2(!image.isNull(), qPrintable(why));
    const QRect ink = inkOf(image);
    QVERIFY(!ink.isEmpty());
    // At the sample's shorter side of 400 the text is 48 px high; here
    // 48 * (height / 400).
    const double scale = image.height() / 400.0;
    QVERIFY2(std::abs(ink.height() - 48 * scale * 0.75) < 48 * scale * 0.35,
             qPrintable(QStringLiteral("ink %1 high at scale %2").arg(ink.height()).arg(scale)));
    // Compared with the ink on the sample itself, as a share of the shorter side.
    QImage sample(kSample, QImage::Format_RGB32);
    sample.fill(Qt::white);
    const double atSample = double(inkOf(composeWatermark(design, sample, QImage())).width()) / 400.0;
    const double here = double(ink.width()) / image.height();
    QVERIFY2(std::abs(here / atSample - 1.0) < 0.03,
             qPrintable(QStringLiteral("%1 of the shorter side here, %2 on the sample").arg(here).arg(atSample)));
    QVERIFY2(std::abs(ink.center().x() - image.width() / 2) <= 2 + int(scale * 4),
             qPrintable(QStringLiteral("centre %1 of %2").arg(ink.center().x()).arg(image.width())));
}

void TestWatermarkApply::tilesCoverTheOutput_data()
{
    QTest::addColumn<int>("angle");
    QTest::addColumn<int>("width");
    // The widths are reductions of the 4000 wide source, or its own size. Nothing is enlarged, so
    // the output can be held to exact equality.
    for (const int angle : {0, 45})
        for (const int width : {480, 1600, 4000})
            QTest::addRow("angle %d, %d wide", angle, width) << angle << width;
}

void TestWatermarkApply::tilesCoverTheOutput()
{
    // Tiled black text on white, with a logo: the output is the preview of
    // its size, the text reaches every quadrant, and the pattern keeps its
    // share of the shorter side at every size.
    QFETCH(int, angle);
    QFETCH(int, width);
    WaterSettings design = textDesign(3);
    design.isfd = false;
    design.color1 = 0x000000;
    design.angle = angle;
    design.tile = true;
    design.ispicwater = true;
    design.picposition = 13;
    design.picdistance = 10;
    Design folder(design);
    const auto watermark = folder.prepared();
    QVERIFY(watermark);
    QString why;
    const QImage image = markWhitePicture(watermark, width, &why);
    QVERIFY2(!image.isNull(), qPrintable(why));
    QCOMPARE(image.size(), QSize(width, width * 5 / 8));

    const double scale = watermark->scaleFor(image.size());
    QImage white(image.size(), QImage::Format_RGB32);
    white.fill(Qt::white);
    WaterGeometry geometry;
    const QImage preview = composeWatermark(scaledWaterSettings(design, scale), white,
                                            scaledWaterLogo(QImage(folder.logo()), scale), &geometry);
    const int difference = maxDifference(preview, image);
    QVERIFY2(difference == 0, qPrintable(QStringLiteral("differs from the preview by %1").arg(difference)));

    // Black text in every quadrant, away from the logo's corner too.
    const QSize half = image.size() / 2;
    for (const QPoint corner : {QPoint(0, 0), QPoint(half.width(), 0), QPoint(0, half.height()),
                                QPoint(half.width(), half.height())}) {
        const QRect quadrant(corner, half);
        int ink = 0;
        for (int y = quadrant.top(); y <= quadrant.bottom(); ++y)
            for (int x = quadrant.left(); x <= quadrant.right(); ++x)
                if (qGray(image.pixel(x, y)) < 80)
                    ++ink;
        QVERIFY2(ink > quadrant.width() * quadrant.height() / 200,
                 qPrintable(QStringLiteral("%1 ink pixels in the quadrant at %2,%3").arg(ink).arg(corner.x()).arg(corner.y())));
    }
    // The logo is still at its place, over nothing but white and text.
    QVERIFY(geometry.logoDrawn);
    const QRect logo = geometry.logo;
    QVERIFY(logo.right() < image.width() && logo.bottom() < image.height());
    const QRgb red = image.pixel(logo.left() + logo.width() / 4, logo.center().y());
    QVERIFY2(qRed(red) > 150 || qGray(red) < 80, qPrintable(QString::number(red, 16)));

    // The steps of the pattern scale with the picture.
    WaterGeometry atSample;
    QImage sample(kSample, QImage::Format_RGB32);
    sample.fill(Qt::white);
    composeWatermark(design, sample, QImage(), &atSample);
    QCOMPARE(geometry.tileStep, watermark->overlayFor(image.size())->geometry.tileStep);
    for (const auto &[here, there] : {std::pair{geometry.tileStep.width(), atSample.tileStep.width()},
                                      std::pair{geometry.tileStep.height(), atSample.tileStep.height()}})
        QVERIFY2(std::abs(here / scale - there) <= there * 0.04 + 2,
                 qPrintable(QStringLiteral("step %1 at scale %2, %3 on the sample").arg(here).arg(scale).arg(there)));
    // One tile is rendered and repeated, not a layer of the picture's size.
    const WaterOverlay::Layer &text = watermark->overlayFor(image.size())->layers.back();
    QCOMPARE(text.area(), image.rect());
    QVERIFY(text.image.width() <= geometry.tileStep.width() && text.image.height() <= 2 * geometry.tileStep.height());
}

void TestWatermarkApply::everyOutputCarriesIt_data()
{
    // Stored as int and turned back into a Job by the test, since the other uses only compare
    // numbers.
    QTest::addColumn<int>("job");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<bool>("noLarger");
    QTest::addColumn<int>("height"); // of the sources, 600 wide
    QTest::addColumn<bool>("alpha");  // the source has transparency
    QTest::newRow("compress jpg") << int(Job::Compress) << "jpg" << "a.jpg" << false << 400 << false;
    QTest::newRow("compress png, never larger") << int(Job::Compress) << "png" << "a.png" << true << 400 << false;
    QTest::newRow("compress webp") << int(Job::Compress) << "webp" << "a.png" << false << 400 << false;
    QTest::newRow("merge jpg") << int(Job::Merge) << "jpg" << "a.png" << false << 400 << false;
    QTest::newRow("cut png") << int(Job::Cut) << "png" << "a.png" << false << 400 << false;
    // This cut leaves a JPEG copy of its source in the output folder next to the pieces. Only the
    // pieces may carry the logo.
    QTest::newRow("cut of a webp: its copy stays clean") << int(Job::Cut) << "jpg" << "a.webp" << false << 400 << false;
    // The logo sits at the top of a source read top to bottom once: the
    // blend must not ask for its rows again after the decoder has passed.
    QTest::newRow("compress a tall jpg") << int(Job::Compress) << "jpg" << "a.jpg" << false << 3000 << false;
    QTest::newRow("compress a tall png to webp") << int(Job::Compress) << "webp" << "a.png" << false << 3000 << false;
    // The only row with alpha. Its source is transparent on the left, just where the logo goes.
    QTest::newRow("compress a tall png with alpha") << int(Job::Compress) << "png" << "a.png" << false << 3000 << true;
}

void TestWatermarkApply::everyOutputCarriesIt()
{
    QFETCH(int, job);
    QFETCH(QString, format);
    QFETCH(QString, sourceName);
    QFETCH(bool, noLarger);
    QFETCH(int, height);
    QFETCH(bool, alpha);
    Design folder(logoDesign(10)); // top left, margin 10
    QTemporaryDir dir;
    const QString a = dir.filePath(sourceName);
    const QString b = dir.filePath(QStringLiteral("b.png"));
    fixtures::write(a, {.width = 600, .height = height, .colour = {128, 128, 128}, .alphaLeftHalf = alpha});
    fixtures::write(b, {.width = 600, .height = height, .colour = {128, 128, 128}});

    JobOptions o;
    o.job = Job(job);
    o.list = job == int(Job::Merge) ? QStringList{a, b} : QStringList{a};
    o.format = format;
    o.keepSize = true;
    o.noLarger = noLarger;
    o.quality = 95;
    o.fixedHeight = true;
    o.count = 200;
    o.outdir = dir.filePath(QStringLiteral("out"));
    o.watermark = true;
    o.waterIni = folder.ini();
    QCOMPARE(checkJob(o).kind, JobCheck::Ok);
    RunSummary summary;
    const QStringList lines = fixtures::runLines(o, &summary);
    QVERIFY2(summary.failed == 0, qPrintable(lines.join(u'\n')));

    QStringList outputs = QDir(o.outdir).entryList({QStringLiteral("*.") + format}, QDir::Files, QDir::Name);
    QStringList copies;
    if (sourceName.endsWith(u".webp")) {
        // The JPEG copy a cut of a WebP reads is not an output.
        copies = QDir(o.outdir).entryList({QStringLiteral("a.jpg")}, QDir::Files);
        outputs.removeAll(QStringLiteral("a.jpg"));
        QCOMPARE(copies.size(), 1);
    }
    QCOMPARE(outputs.size(), job == int(Job::Cut) ? 2 : 1);
    const auto watermark = folder.prepared();
    for (const QString &name : std::as_const(outputs)) {
        const QString path = QDir(o.outdir).filePath(name);
        const VImage image = fixtures::load(path);
        const QRect logo = watermark->overlayFor({image.width(), image.height()})->geometry.logo;
        QVERIFY(!logo.isEmpty());
        // The logo's opaque red half at its place; the rest of the picture grey.
        if (!alpha) // else the logo's red half lies on the transparent half
            QVERIFY2(near(fixtures::pixel(path, logo.left() + logo.width() / 4, logo.center().y()), kLogoRed),
                     qPrintable(name));
        QVERIFY2(near(fixtures::pixel(path, image.width() - 20, image.height() - 20), QColor(128, 128, 128), 8),
                 qPrintable(name));
    }
    for (const QString &name : std::as_const(copies)) {
        const QString path = QDir(o.outdir).filePath(name);
        QVERIFY2(near(fixtures::pixel(path, 20, 20), QColor(128, 128, 128), 8), "the copy carries a watermark");
    }
}

void TestWatermarkApply::pixelFormats_data()
{
    // Sources of every kind of pixel written as PNG (which keeps alpha and 16
    // bits) and JPEG: the logo shows in its colour, the rest stays.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("bands");
    for (const char *format : {"png", "jpg"}) {
        const bool png = QByteArray(format) == "png";
        QTest::addRow("rgb to %s", format) << "rgb" << format << 3;
        // JPEG has no alpha band, so the same source comes out with 3 bands there and with 4 as
        // PNG.
        QTest::addRow("rgb with alpha to %s", format) << "rgba" << format << (png ? 4 : 3);
        // A grey source leaves with three bands even as PNG, because a red and blue logo can't be
        // shown in one.
        QTest::addRow("grey to %s", format) << "grey" << format << 3;
        QTest::addRow("16-bit rgb to %s", format) << "rgb16" << format << 3;
        QTest::addRow("cmyk to %s", format) << "cmyk" << format << 3;
    }
}

void TestWatermarkApply::pixelFormats()
{
    QFETCH(QString, kind);
    QFETCH(QString, format);
    QFETCH(int, bands);
    Design folder(logoDesign(10));
    QTemporaryDir dir;
    // PNG can't store CMYK, so that source alone is a JPEG.
    const QString source = dir.filePath(kind + (kind == u"cmyk" ? QStringLiteral(".jpg") : QStringLiteral(".png")));
    // libvips takes its paths as plain bytes, so the name is converted once and kept in a
    // variable. The constData() pointers handed out below stay valid as long as it lives.
    const QByteArray file = QFile::encodeName(source);
    // new_from_image() makes a constant picture of the same size, and the cast brings it to 8
    // bits. The branches below build their bands from it.
    VImage grey = VImage::black(600, 400).new_from_image({128.0}).cast(VIPS_FORMAT_UCHAR);
    if (kind == u"rgb") {
        // copy() only changes the label of the pixels here, not their values. It marks the three
        // joined bands as sRGB for the saver.
        VImage::bandjoin({grey, grey, grey}).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)).pngsave(file.constData());
    } else if (kind == u"rgba") {
        // Transparent: the logo makes its area opaque.
        VImage alpha = VImage::black(600, 400).cast(VIPS_FORMAT_UCHAR);
        // The alpha band is zero everywhere, so any opaque pixel in the output must come from the
        // logo.
        VImage::bandjoin({grey, grey, grey, alpha}).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)).pngsave(file.constData());
    } else if (kind == u"grey") {
        grey.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W)).pngsave(file.constData());
    } else if (kind == u"rgb16") {
        // 128 * 257 = 32896 is the same grey on the 16-bit scale. Arithmetic in libvips yields
        // floating point, so the product is cast back to 16 bits before it is saved.
        VImage wide = (grey.cast(VIPS_FORMAT_USHORT) * 257).cast(VIPS_FORMAT_USHORT);
        VImage::bandjoin({wide, wide, wide}).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16)).pngsave(file.constData());
    } else {
        // C M Y K = 0 0 0 127: a middle grey.
        VImage zero = VImage::black(600, 400).cast(VIPS_FORMAT_UCHAR);
        // The fourth band is the grey less one, 128 - 1 = 127.
        VImage::bandjoin({zero, zero, zero, grey.linear(1.0, -1.0).cast(VIPS_FORMAT_UCHAR)})
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK))
            .jpegsave(file.constData(), VImage::option()->set("Q", 95));
    }
    SaveOptions save;
    save.watermark = folder.prepared();
    QVERIFY(save.watermark);
    const QString dest = dir.filePath(QStringLiteral("out.") + format);
    const Result r = convertimage(source, dest, format, 95, save);
    QVERIFY2(r, qPrintable(r.message));
    const VImage out = fixtures::load(dest);
    QCOMPARE(out.bands(), bands);
    // The conversion keeps the size of 600 x 400, so the design applies unscaled: the logo lies at
    // (10, 10) with 80 x 40 pixels, and the red is read at (30, 29).
    const QRect logo = save.watermark->overlayFor({600, 400})->geometry.logo;
    const std::vector<double> red = pixel8(dest, logo.left() + logo.width() / 4, logo.center().y());
    QVERIFY2(near(red, kLogoRed, 12), qPrintable(QStringLiteral("%1 %2 %3").arg(red[0]).arg(red[1]).arg(red[2])));
    if (bands == 4)
        QCOMPARE(red[3], 255.0);
    // Far from the logo at the top left, so this pixel has to show the source alone.
    const std::vector<double> rest = pixel8(dest, 500, 300);
    // A transparent source written as JPEG loses its alpha, and what then shows in its place is
    // not checked here.
    if (kind != u"rgba" || bands == 4) {
        // CMYK has no fixed level to expect after its conversion to RGB. Its red is compared with
        // itself, so that for this kind only the agreement of red and green counts.
        const double level = kind == u"rgba" ? 128 : kind == u"cmyk" ? rest[0] : 128;
        QVERIFY2(std::abs(rest[0] - level) <= 3 && std::abs(rest[1] - rest[0]) <= 3, qPrintable(QString::number(rest[0])));
    }
    // Outside the logo the picture must still be fully transparent.
    if (bands == 4)
        QCOMPARE(rest[3], 0.0);
}

void TestWatermarkApply::tiledTextOnEveryPixelFormat_data()
{
    // 8-bit RGB (and grey, which becomes it) is blended straight from the
    // tile, the others the general way: all of them show the preview.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("angle");
    for (const char *kind : {"rgb", "grey", "rgb16", "rgba"})
        for (const int angle : {0, 45})
            QTest::addRow("%s, angle %d", kind, angle) << kind << angle;
}

void TestWatermarkApply::tiledTextOnEveryPixelFormat()
{
    QFETCH(QString, kind);
    QFETCH(int, angle);
    WaterSettings design = textDesign(5);
    design.tile = true;
    design.angle = angle;
    // Below 255, so each text pixel is a real blend of the text's colours with the grey and
    // rounding would show.
    design.fontalpha = 180;
    // Its three bytes differ from each other, so channels that change places would show as well.
    design.color1 = 0x2060E0; // a colour, not a grey
    Design folder(design);
    QTemporaryDir dir;
    const QString source = dir.filePath(kind + QStringLiteral(".png"));
    const QByteArray file = QFile::encodeName(source);
    const VImage grey = VImage::black(600, 400).new_from_image({128.0}).cast(VIPS_FORMAT_UCHAR);
    // Repeats one band three times and labels the result, for 8 and for 16 bits alike.
    const auto rgb = [](const VImage &band, VipsInterpretation space) {
        return VImage::bandjoin({band, band, band}).copy(VImage::option()->set("interpretation", space));
    };
    if (kind == u"rgb")
        rgb(grey, VIPS_INTERPRETATION_sRGB).pngsave(file.constData());
    else if (kind == u"grey")
        grey.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W)).pngsave(file.constData());
    else if (kind == u"rgb16")
        rgb((grey.cast(VIPS_FORMAT_USHORT) * 257).cast(VIPS_FORMAT_USHORT), VIPS_INTERPRETATION_RGB16).pngsave(file.constData());
    else // opaque alpha: the colours blend as without it
        rgb(grey, VIPS_INTERPRETATION_sRGB).bandjoin_const({255.0}).pngsave(file.constData());
    SaveOptions save;
    save.watermark = folder.prepared();
    QVERIFY(save.watermark);
    const QString dest = dir.filePath(QStringLiteral("out.png"));
    const Result r = convertimage(source, dest, QStringLiteral("png"), 95, save);
    QVERIFY2(r, qPrintable(r.message));

    // Each kind of source stands for the same grey of 128, so a single plain picture serves as
    // background for all their previews. At 600 x 400 the scale is 1 and the design is used as it
    // is.
    QImage plain(600, 400, QImage::Format_RGB32);
    plain.fill(QColor(128, 128, 128));
    const QImage preview = composeWatermark(design, plain, QImage());
    VImage out = fixtures::load(dest);
    QCOMPARE(out.width(), 600);
    // The division yields fractions and the cast would cut them off, so the values are rounded to
    // the nearest level first.
    if (out.format() == VIPS_FORMAT_USHORT)
        out = (out / 257.0).round(VIPS_OPERATION_ROUND_RINT).cast(VIPS_FORMAT_UCHAR);
    // Drops the alpha band of the rgba output, so that every kind has exactly three bytes per
    // pixel for the loop below.
    const VImage colours = out.extract_band(0, VImage::option()->set("n", 3)).copy_memory();
    size_t length = 0;
    // The buffer belongs to the caller and has to be released with g_free. It holds 600 * 400 * 3
    // bytes, row after row without padding.
    const auto *bytes = static_cast<const uchar *>(colours.write_to_memory(&length));
    int worst = 0;
    int changed = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x) {
            const QRgb p = preview.pixel(x, y);
            // Rows and bands follow each other closely: pixel (2, 1) starts at byte (600 + 2) * 3
            // = 1806.
            const uchar *q = bytes + (size_t(y) * 600 + x) * 3;
            worst = std::max({worst, std::abs(qRed(p) - q[0]), std::abs(qGreen(p) - q[1]), std::abs(qBlue(p) - q[2])});
            // Adds one for every preview pixel that is not the plain grey. It counts the preview
            // rather than the output, which the worst difference ties to it.
            changed += p != qRgb(128, 128, 128);
        }
    // Released before the checks, because a failing QVERIFY2 returns from the function at once and
    // the buffer would leak.
    g_free(const_cast<uchar *>(bytes));
    // More than 6000 of the 240000 pixels must carry text, so that two empty pictures can't pass
    // as equal.
    QVERIFY2(changed > 600 * 400 / 40, qPrintable(QStringLiteral("%1 pixels carry the text").arg(changed)));
    // 16 bits scale the levels by 257 and back: a level of rounding.
    QVERIFY2(worst <= (kind == u"rgb16" ? 1 : 0), qPrintable(QStringLiteral("differs from the preview by %1").arg(worst)));
}

void TestWatermarkApply::everyFrameCarriesIt()
{
    // An animated GIF of three frames, re-encoded as GIF: each frame gets
    // the logo at its own top left.
    Design folder(logoDesign(10));
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("anim.gif"));
    // The frames differ in their red of 0, 60 and 120, so none is a repeat of the one before.
    std::vector<VImage> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(VImage::black(300, 200, VImage::option()->set("bands", 3)).new_from_image({60.0 * i, 128.0, 128.0}).cast(VIPS_FORMAT_UCHAR));
    // One picture across puts the frames below each other, in the single 300 x 600 strip that
    // libvips uses for animations.
    VImage strip = VImage::arrayjoin(frames, VImage::option()->set("across", 1)).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // Tells the saver where one frame ends and the next begins. Without it the strip would be
    // saved as one picture 600 high.
    strip.set(VIPS_META_PAGE_HEIGHT, 200);
    strip.gifsave(QFile::encodeName(source).constData());
    SaveOptions save;
    save.watermark = folder.prepared();
    const QString dest = dir.filePath(QStringLiteral("out.gif"));
    const Result r = convertimage(source, dest, QStringLiteral("gif"), 90, save);
    QVERIFY2(r, qPrintable(r.message));
    // With n = -1 all frames are loaded as one strip; by default only the first would be.
    const VImage out = VImage::new_from_file(QFile::encodeName(dest).constData(), VImage::option()->set("n", -1));
    // Three frames of 200 rows each, so none was lost in the conversion.
    QCOMPARE(out.height(), 600);
    // The place is asked for a single frame, not for the strip, whose shorter side would be 300
    // instead of 200.
    const QRect logo = save.watermark->overlayFor({300, 200})->geometry.logo;
    for (int i = 0; i < 3; ++i) {
        // Frame i starts at row 200 * i of the strip, so the same point is read in each. The wider
        // tolerance of 30 allows for the limited palette of a GIF.
        const std::vector<double> p = out.getpoint(logo.left() + logo.width() / 4, 200 * i + logo.center().y());
        QVERIFY2(near(p, kLogoRed, 30), qPrintable(QStringLiteral("frame %1").arg(i)));
    }
}

void TestWatermarkApply::designsThatCannotRun_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("says");
    QTest::newRow("no settings file") << "missing" << "水印设置文件不存在";
    QTest::newRow("nothing switched on") << "off" << "没有开启";
    QTest::newRow("text switched on without text") << "empty text" << "没有开启";
    QTest::newRow("logo that is not a picture") << "bad logo" << "水印图片无法读取";
    // Never waited on: a pipe has no end until a writer comes.
    QTest::newRow("logo that is a pipe") << "pipe logo" << "不是普通文件";
    QTest::newRow("logo that is an endless device") << "device logo" << "不是普通文件";
    QTest::newRow("logo that is a folder") << "folder logo" << "不是普通文件";
    QTest::newRow("settings file that is a pipe") << "pipe settings" << "不是普通文件";
}

void TestWatermarkApply::designsThatCannotRun()
{
    QFETCH(QString, problem);
    QFETCH(QString, says);
    WaterSettings design = logoDesign(10);
    if (problem == u"off")
        design.ispicwater = false;
    if (problem == u"empty text") {
        design = textDesign(5);
        design.text.clear();
    }
    if (problem == u"device logo")
        design.logo = QStringLiteral("/dev/zero");
    Design folder(design);
    if (problem == u"bad logo")
        fixtures::writeBytes(folder.logo(), "not a picture");
    if (problem == u"pipe logo" || problem == u"folder logo") {
        QVERIFY(QFile::remove(folder.logo()));
        if (problem == u"folder logo")
            QVERIFY(QDir().mkpath(folder.logo()));
        else
            QVERIFY(::mkfifo(QFile::encodeName(folder.logo()).constData(), 0600) == 0);
    }
    if (problem == u"pipe settings") {
        QVERIFY(QFile::remove(folder.ini()));
        QVERIFY(::mkfifo(QFile::encodeName(folder.ini()).constData(), 0600) == 0);
    }
    if (problem == u"missing")
        QFile::remove(folder.ini());
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.png"));
    fixtures::write(a);
    JobOptions o;
    o.list = {a};
    o.outdir = dir.filePath(QStringLiteral("out"));
    o.watermark = true;
    o.waterIni = folder.ini();
    const JobCheck check = checkJob(o);
    QCOMPARE(check.kind, JobCheck::MessageBox);
    QVERIFY2(check.text.contains(says), qPrintable(check.text));
    // A run started anyway writes nothing unmarked.
    RunSummary summary;
    fixtures::runLines(o, &summary);
    QCOMPARE(summary.failed, 1);
    QVERIFY(!QFileInfo::exists(QDir(o.outdir).filePath(QStringLiteral("a.jpg"))));
}

void TestWatermarkApply::commandLine_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("status");
    QTest::newRow("--watermark=FILE") << "equals" << 0;
    QTest::newRow("--watermark FILE.ini") << "next" << 0;
    // Here the picture a.png directly follows the option. It must not be taken for the settings,
    // and the program has to complain about water.ini and end with status 2.
    QTest::newRow("--watermark, no settings beside the program") << "bare" << 2;
}

void TestWatermarkApply::commandLine()
{
#ifndef PIXVANE_BATCH_BIN
    // The path of the program comes in as a macro from the build. Without it the test is reported
    // as skipped, not as passed.
    QSKIP("pixvane-batch is not built");
#else
    QFETCH(QString, form);
    QFETCH(int, status);
    // Bottom right, the place that the expected rectangle further down is worked out for.
    Design folder(logoDesign(13));
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.png"));
    fixtures::write(a, {.width = 600, .height = 400, .colour = {128, 128, 128}});
    QStringList args{QStringLiteral("--keep-size"), QStringLiteral("--format"), QStringLiteral("png"),
                     QStringLiteral("--out"), dir.filePath(QStringLiteral("out"))};
    if (form == u"equals")
        args << QStringLiteral("--watermark=") + folder.ini();
    else if (form == u"next")
        args << QStringLiteral("--watermark") << folder.ini();
    else
        args << QStringLiteral("--watermark");
    // The picture comes last in every form, after the option and its value if it has one.
    args << a;
    QProcess batch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the program picks its platform itself
    batch.setProcessEnvironment(env);
    batch.start(QStringLiteral(PIXVANE_BATCH_BIN), args);
    // A program that hangs or can't be started fails the test here, after a minute at most.
    QVERIFY(batch.waitForFinished(60000));
    const QString err = QString::fromUtf8(batch.readAllStandardError());
    QVERIFY2(batch.exitCode() == status, qPrintable(err));
    if (status != 0) {
        // The message has to name the file that was looked for. This row has no output to check,
        // so the test ends here.
        QVERIFY2(err.contains(QStringLiteral("water.ini")), qPrintable(err));
        return;
    }
    const QString out = dir.filePath(QStringLiteral("out/a.png"));
    const QRect logo = folder.prepared()->overlayFor({600, 400})->geometry.logo;
    QCOMPARE(logo, QRect(600 - 80 - 10, 400 - 40 - 10, 80, 40)); // the sample's size: the design itself
    // Ten pixels in is still within the 40 pixel wide red half. PNG keeps the levels, so the
    // tolerance can be as small as 4.
    QVERIFY(near(fixtures::pixel(out, logo.left() + 10, logo.center().y()), kLogoRed, 4));
#endif
}

// Supplies main() with the application object that drawing text needs. The include after it brings
// in the meta-object code of the Q_OBJECT class, which is needed here because the class is defined
// in a source file and not in a header.
QTEST_MAIN(TestWatermarkApply)
#include "tst_watermarkapply.moc"
