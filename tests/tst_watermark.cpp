#include "update/servicesettings.h"
#include "util/apppaths.h"
#include "watermark/watersettings.h"
#include "watermarkui/colorbutton.h"
#include "watermarkui/previewimage.h"
#include "watermarkui/samplepicture.h"
#include "watermarkui/tform_water.h"
#include "watermarkui/waterrender.h"
#include "widgets/toast.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "update_server.h"

#include <cmath>
#include <memory>

using namespace pixvane;

namespace {

// A solid picture, saved as PNG.
QImage solid(QSize size, QColor colour)
{
    // ARGB32 keeps the alpha of the colour, which logoOpacity needs for its half-transparent logo.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The format is given outright, so a file called water.jpg here holds PNG data and its colours
// reach the renderer without loss. A failed QVERIFY2 marks the test as failed but returns from
// this helper alone; the calling test goes on.
void save(const QImage &image, const QString &path)
{
    QVERIFY2(image.save(path, "PNG"), qPrintable(path));
}

// Returns an empty string on success and a message otherwise, so callers compare with QString()
// and a failure prints the path. An existing file is replaced. A short write counts as a failure.
QString writeText(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QStringLiteral("cannot write ") + path;
    return {};
}

// A file that cannot be opened reads as empty, just like an empty one; callers that care compare
// the bytes with an expected content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Colours compared with room for JPEG loss.
bool near(QRgb a, QColor b, int tolerance = 40)
{
    // Each channel is judged by itself and the alpha of a is ignored. With the default tolerance
    // (215, 40, 40) still passes as red, while (214, 0, 0) does not.
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
           && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// Bounding box of the pixels that match pred.
template <typename Pred>
QRect boundsOf(const QImage &image, Pred pred)
{
    // A null QRect joined with another gives the other, so the first match starts the box at 1 x
    // 1. With no match the box stays empty, which the tests check with isEmpty().
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (pred(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// qGray weighs the channels, so pure red (87) and pure blue (39) count as dark just as black does.
// On a white sample without a logo the dark pixels are the text.
bool isDark(QRgb p)
{
    return qGray(p) < 128;
}

// Fields not set here keep their defaults, among them the black text colour that isDark relies on.
// The margin of 10 is the one textBoxes calculates with.
WaterSettings textSettings(const QString &text, int position)
{
    WaterSettings s;
    s.isfontwater = true;
    s.text = text;
    s.fonttype = QStringLiteral("DejaVu Sans");
    s.fontsize = 24;
    s.distance = 10;
    s.position = position;
    return s;
}

// Everything a window needs, in a temporary program folder.
struct Folder {
    // Must stay the first member: members are initialised in the order of declaration, and paths
    // reads dir.path(). The directory is removed with the Folder, so tests declare it before the
    // window that uses it.
    QTemporaryDir dir;
    AppPaths paths = AppPaths::forFolder(dir.path());
    // The file name is appended as it is, so configdir has to end in a separator.
    QString ini() const { return paths.configdir + QStringLiteral("water.ini"); }
    // Needed before a test puts its own files into configdir. It also succeeds when the folder is
    // there already.
    bool makeConfig() const { return QDir().mkpath(paths.configdir); }
};

// Searches the whole tree below the window for both the name and the type, and gives null if
// either differs. Callers use the result unchecked; controlsFoundByName is the test that reports a
// wrong name or class by itself.
template <typename T>
T *control(QWidget &window, const char *name)
{
    return window.findChild<T *>(QLatin1String(name));
}

// findChildren returns a list of its own, so closing a box does not disturb the loop. Boxes that
// are not children of the window are not found.
void closeMessageBoxes(QWidget &window)
{
    for (QMessageBox *box : window.findChildren<QMessageBox *>())
        box->close();
}

} // namespace

class TestWatermark : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // renderer
    void logoPlacement_data();
    void logoPlacement();
    void logoLargerThanSampleIsCut();
    void logoOpacity_data();
    void logoOpacity();
    void textBoxes_data();
    void textBoxes();
    void textCorrections_data();
    void textCorrections();
    void longTextWraps();
    void shadowOffset_data();
    void shadowOffset();
    void tiledTextIgnoresPlaceAndMargin_data();
    void tiledTextIgnoresPlaceAndMargin();
    void tiledRowsAreStaggered_data();
    void tiledRowsAreStaggered();
    void missingSampleWritesNothing();
    void previewIsJpegOfSampleSize();

    // settings file
    void colourTexts_data();
    void colourTexts();
    void fileRoundTripKeepsOrderAndForeignLines();
    void fileWithoutTileKeyLoadsUntiled();

    // window
    void controlsFoundByName_data();
    void controlsFoundByName();
    void noFileShowsDefaults();
    void loadingEdgeCases_data();
    void loadingEdgeCases();
    void saveWritesControlsAndRenders();
    void tileBoxDisablesPlaceAndMargin();
    void spinWithoutIntegerSavesNothing();
    void slidersSaveOnlyWhenTheUserMovesThem();
    void colourButtonsSaveOnlyOnANewColour();
    void submitShowsToast();
    void offlinePreviewUsesBuiltInPictures();
    void previewFollowsTheControls();
    void samplePicturesAreFetched();
};

// ---------------------------------------------------------------- renderer

void TestWatermark::logoPlacement_data()
{
    // Sample 201 x 151, logo 40 x 30, margin 5: the halves of 161 and 121
    // round up to 81 and 61.
    QTest::addColumn<int>("picposition");
    QTest::addColumn<QPoint>("at");
    // Positions at the right are 201 - 40 - 5 = 156 and at the bottom 151 - 30 - 5 = 116. A
    // centred axis takes no margin: row 15 has x = 81 but y = 5.
    QTest::newRow("10 top left") << 10 << QPoint(5, 5);
    QTest::newRow("11 top right") << 11 << QPoint(156, 5);
    QTest::newRow("12 bottom left") << 12 << QPoint(5, 116);
    QTest::newRow("13 bottom right") << 13 << QPoint(156, 116);
    QTest::newRow("14 centre") << 14 << QPoint(81, 61);
    QTest::newRow("15 top centre") << 15 << QPoint(81, 5);
    QTest::newRow("16 middle left") << 16 << QPoint(5, 61);
    QTest::newRow("17 middle right") << 17 << QPoint(156, 61);
    QTest::newRow("18 bottom centre") << 18 << QPoint(81, 116);
    // Numbers outside 10 to 18 put the logo into the corner itself, without the margin of 5.
    QTest::newRow("9 outside the grid") << 9 << QPoint(0, 0);
    QTest::newRow("19 outside the grid") << 19 << QPoint(0, 0);
}

void TestWatermark::logoPlacement()
{
    QFETCH(int, picposition);
    QFETCH(QPoint, at);
    QTemporaryDir dir;
    WaterRenderJob job;
    job.samplefile = dir.filePath(QStringLiteral("water.jpg"));
    job.logofile = dir.filePath(QStringLiteral("logob.png"));
    job.previewfile = dir.filePath(QStringLiteral("addwater.jpg"));
    save(solid({201, 151}, Qt::white), job.samplefile);
    save(solid({40, 30}, Qt::red), job.logofile);
    job.settings.ispicwater = true;
    job.settings.picposition = picposition;
    job.settings.picdistance = 5;

    // renderWatermark goes through files: it reads sample and logo by path and writes the preview.
    // The test checks both the geometry it reports and the pixels it wrote, so the two cannot
    // drift apart.
    const WaterRenderOutcome out = renderWatermark(job);
    QVERIFY2(out.result, qPrintable(out.result.message));
    QCOMPARE(out.geometry.logo, QRect(at, QSize(40, 30)));
    const QImage preview(job.previewfile);
    QCOMPARE(preview.size(), QSize(201, 151));
    const QRect logo(at, QSize(40, 30));
    // Well inside the logo red, well outside white (JPEG blurs the edge).
    for (QPoint p : {logo.topLeft() + QPoint(3, 3), logo.bottomRight() - QPoint(3, 3), logo.center()})
        QVERIFY2(near(preview.pixel(p), Qt::red), qPrintable(QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y())));
    // bottomRight() is the last pixel inside the logo. With a margin of 5 the outer points stay on
    // the picture: at the right 156 + 39 + 4 = 199 of 0 to 200. A logo at (0, 0) gives (-4, -4),
    // which is off the picture and is skipped.
    for (QPoint p : {logo.topLeft() - QPoint(4, 4), logo.bottomRight() + QPoint(4, 4)}) {
        if (preview.rect().contains(p))
            QVERIFY2(near(preview.pixel(p), Qt::white), qPrintable(QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y())));
    }
}

void TestWatermark::logoLargerThanSampleIsCut()
{
    // A 160 x 120 logo in four coloured quarters at the bottom right of a
    // 100 x 80 sample lies at (-60, -40).
    QImage logo(160, 120, QImage::Format_ARGB32);
    QPainter painter(&logo);
    // A new QImage of this kind is uninitialised; the four fills together cover all of its 160 x
    // 120 pixels.
    painter.fillRect(0, 0, 80, 60, Qt::red);
    painter.fillRect(80, 0, 80, 60, Qt::green);
    painter.fillRect(0, 60, 80, 60, Qt::blue);
    painter.fillRect(80, 60, 80, 60, Qt::yellow);
    // The painter has to be finished before the image serves as a source for another drawing.
    painter.end();
    WaterSettings s;
    s.ispicwater = true;
    // The logo margin stays at its default of 0: 100 - 160 = -60 and 80 - 120 = -40.
    s.picposition = 13;
    WaterGeometry geo;
    const QImage canvas = composeWatermark(s, solid({100, 80}, Qt::white), logo, &geo);
    QCOMPARE(geo.logo, QRect(-60, -40, 160, 120));
    // composeWatermark returns the picture in memory with no JPEG step, so colours are compared
    // exactly. A canvas point plus (60, 40) is the logo point. The points at 19 and 20 lie on both
    // sides of the seams at logo x = 80 and y = 60, so a logo scaled down or shifted by one pixel
    // fails.
    QCOMPARE(QColor(canvas.pixel(0, 0)), QColor(Qt::red));     // logo (60, 40)
    QCOMPARE(QColor(canvas.pixel(19, 19)), QColor(Qt::red));   // logo (79, 59)
    QCOMPARE(QColor(canvas.pixel(20, 0)), QColor(Qt::green));  // logo (80, 40)
    QCOMPARE(QColor(canvas.pixel(0, 20)), QColor(Qt::blue));   // logo (60, 60)
    QCOMPARE(QColor(canvas.pixel(99, 79)), QColor(Qt::yellow)); // logo (159, 119)
}

void TestWatermark::logoOpacity_data()
{
    // A half-transparent red logo over white.
    QTest::addColumn<bool>("ispicwater");
    QTest::addColumn<int>("alpha");
    QTest::addColumn<bool>("visible");
    // Alpha acts as a switch here: 0 hides the logo, while 1, 5 and 10 expect the very same pixel.
    QTest::newRow("alpha 0 hides") << true << 0 << false;
    QTest::newRow("alpha 1 keeps") << true << 1 << true;
    QTest::newRow("alpha 5 keeps") << true << 5 << true;
    QTest::newRow("alpha 10 keeps") << true << 10 << true;
    QTest::newRow("switched off") << false << 10 << false;
}

void TestWatermark::logoOpacity()
{
    QFETCH(bool, ispicwater);
    QFETCH(int, alpha);
    QFETCH(bool, visible);
    WaterSettings s;
    s.ispicwater = ispicwater;
    s.alpha = alpha;
    // Position 10 without a margin puts the 20 x 20 logo at 0 to 19, so (10, 10) lies inside it
    // and (30, 30) outside.
    s.picposition = 10;
    const QImage canvas = composeWatermark(s, solid({50, 50}, Qt::white), solid({20, 20}, QColor(255, 0, 0, 128)));
    const QColor inside = canvas.pixel(10, 10);
    if (visible) {
        // The logo's own opacity: about half red.
        QCOMPARE(inside.red(), 255);
        // An opacity of 128 of 255 over white leaves 255 - 128 = 127 of green and blue. Two steps
        // either way allow for rounding; red is 255 in both layers and so has to be exact.
        QVERIFY2(std::abs(inside.green() - 127) <= 2, qPrintable(inside.name()));
        QVERIFY2(std::abs(inside.blue() - 127) <= 2, qPrintable(inside.name()));
    } else {
        QCOMPARE(inside, QColor(Qt::white));
    }
    QCOMPARE(QColor(canvas.pixel(30, 30)), QColor(Qt::white));
}

void TestWatermark::textBoxes_data()
{
    QTest::addColumn<int>("position");
    for (int p = 1; p <= 9; ++p)
        QTest::addRow("position %d", p) << p;
}

void TestWatermark::textBoxes()
{
    QFETCH(int, position);
    const QSize W(300, 200);
    const WaterSettings s = textSettings(QStringLiteral("Hg水印"), position);
    // The expected place is worked out here from the measured box, because the size of the glyphs
    // depends on the fonts of the machine.
    const QSizeF box = measureWaterText(s.text, waterFont(s.fonttype, s.fontsize), W);
    QVERIFY(box.width() > 20 && box.height() >= 24);
    // The box is rounded up to whole pixels before it is placed, and the centred halves are
    // rounded up again: a width of 81 gives (300 - 81) / 2 = 109.5, so x = 110.
    const int tw = static_cast<int>(std::ceil(box.width()));
    const int th = static_cast<int>(std::ceil(box.height()));
    const int d = 10;
    const int cx = static_cast<int>(std::ceil((W.width() - tw) / 2.0));
    const int cy = static_cast<int>(std::ceil((W.height() - th) / 2.0));
    // Indexed by position. Entry 0 only fills the gap, as positions start at 1. The right and
    // bottom entries subtract both the box and the margin; the centred ones use the margin on the
    // other axis at most.
    const QPoint expected[10] = {{}, {d, d}, {W.width() - tw - d, d}, {d, W.height() - th - d},
                                 {W.width() - tw - d, W.height() - th - d}, {cx, cy}, {cx, d},
                                 {d, cy}, {W.width() - tw - d, cy}, {cx, W.height() - th - d}};

    WaterGeometry geo;
    // A null logo image is allowed when only text is drawn.
    const QImage canvas = composeWatermark(s, solid(W, Qt::white), QImage(), &geo);
    QVERIFY(geo.textDrawn);
    QVERIFY(!geo.shadowDrawn);
    QCOMPARE(geo.text.topLeft(), QPointF(expected[position]));
    QCOMPARE(geo.text.height(), std::ceil(box.height()));

    // The ink lies in the box (a pixel of anti-aliasing aside) and fills
    // most of its width.
    const QRect ink = boundsOf(canvas, isDark);
    // Without this check a picture with no text at all would pass the next one, as an empty
    // rectangle needs separate treatment.
    QVERIFY(!ink.isEmpty());
    const QRect allowed = geo.text.toAlignedRect().adjusted(-2, -2, 2, 2);
    QVERIFY2(allowed.contains(ink), qPrintable(QStringLiteral("ink %1,%2 %3x%4")
                                                   .arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
    // Catches text that was cut or drawn only in part, which would still lie inside the box.
    QVERIFY(ink.width() > box.width() * 0.8);
}

void TestWatermark::textCorrections_data()
{
    // How the box moves against pxx = pxy = 0.
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("pxx");
    QTest::addColumn<int>("pxy");
    QTest::addColumn<QPoint>("shift");
    // The row title gives the direction of a positive correction, which depends on the position.
    // In the centre x goes from (300 - 100) / 2 = 100 to 105, half of pxx; at the top left it goes
    // from the margin of 10 to 0; at the top right from 300 - 100 - 10 = 190 to 200.
    QTest::newRow("centre, pxx 10: about 5 right") << 5 << 10 << 0 << QPoint(5, 0);
    QTest::newRow("top left, pxx 10: 10 left") << 1 << 10 << 0 << QPoint(-10, 0);
    QTest::newRow("bottom left, pxx 10: 10 left") << 3 << 10 << 0 << QPoint(-10, 0);
    QTest::newRow("middle left ignores pxx") << 7 << 10 << 0 << QPoint(0, 0);
    QTest::newRow("top right, pxx 10: 10 right") << 2 << 10 << 0 << QPoint(10, 0);
    // At the bottom pxy counts in full: 200 - 30 - 10 = 160 becomes 166. In the middle it counts
    // by half: (200 - 30) / 2 = 85 becomes 88.
    QTest::newRow("bottom right, pxy 6: 6 down") << 4 << 0 << 6 << QPoint(0, 6);
    QTest::newRow("middle right, pxy 6: 3 down") << 8 << 0 << 6 << QPoint(0, 3);
    QTest::newRow("top centre ignores pxy") << 6 << 0 << 6 << QPoint(0, 0);
}

void TestWatermark::textCorrections()
{
    QFETCH(int, position);
    QFETCH(int, pxx);
    QFETCH(int, pxy);
    QFETCH(QPoint, shift);
    // A box of 100.0 x 30.0 leaves no rounding: tw' and th' are exact.
    const QSize W(300, 200);
    const QSizeF box(100, 30);
    // The uncorrected place is the reference, so the margin of 10 drops out of the difference and
    // the table holds pure shifts.
    const QPoint plain = textPosition(position, W, box, 10, 0, 0);
    QCOMPARE(textPosition(position, W, box, 10, pxx, pxy) - plain, shift);
}

void TestWatermark::longTextWraps()
{
    const QSize W(200, 300);
    const QFont font = waterFont(QStringLiteral("DejaVu Sans"), 20);
    // The height of one short line; the longer texts are measured in units of it, whatever the
    // font gives.
    const QSizeF one = measureWaterText(QStringLiteral("水印"), font, W);
    // Chinese text has no spaces, so the line has to break between characters.
    const QSizeF many = measureWaterText(QStringLiteral("一段比示例图片宽得多的水印文字会在框里换行"), font, W);
    // A single word wider than the picture has to be broken inside the word, not left to run over
    // the edge.
    const QSizeF word = measureWaterText(QStringLiteral("Averyveryverylongwordwithoutanyspaces"), font, W);
    QVERIFY(many.width() <= W.width());
    QVERIFY2(many.height() >= 2 * one.height(), qPrintable(QString::number(many.height())));
    QVERIFY(word.width() <= W.width());
    QVERIFY(word.height() >= 2 * one.height());
}

void TestWatermark::shadowOffset_data()
{
    QTest::addColumn<int>("yysize");
    QTest::newRow("3") << 3;
    QTest::newRow("6") << 6;
}

void TestWatermark::shadowOffset()
{
    QFETCH(int, yysize);
    // L ends in a straight foot, so the bottom right corner of the ink is a solid part of a letter
    // in both colours. The later comparison of the two corners depends on that.
    WaterSettings s = textSettings(QStringLiteral("HIL"), 5);
    s.isfd = true;
    s.yysize = yysize;
    // Settings hold colours with red in the lowest byte, the other way round from the QRgb values
    // read from the canvas.
    s.color1 = 0x0000FF; // red text
    s.color2 = 0xFF0000; // blue shadow
    WaterGeometry geo;
    const QImage canvas = composeWatermark(s, solid({300, 200}, Qt::white), QImage(), &geo);
    QVERIFY(geo.shadowDrawn);
    QCOMPARE(geo.shadow.topLeft() - geo.text.topLeft(), QPointF(yysize, yysize));
    // The narrow limits leave out the blended pixels at the edges of the letters, where red, blue
    // and white mix.
    const QRect red = boundsOf(canvas, [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; });
    const QRect blue = boundsOf(canvas, [](QRgb p) { return qBlue(p) > 200 && qGreen(p) < 60 && qRed(p) < 60; });
    QVERIFY(!red.isEmpty() && !blue.isEmpty());
    // The text covers the shadow where they overlap: the shadow shows at the
    // bottom right, moved by yysize.
    QCOMPARE(blue.bottomRight() - red.bottomRight(), QPoint(yysize, yysize));

    // isfd stays true: the shadow belongs to the text and has to go with it.
    s.isfontwater = false; // no text, no shadow
    const QImage plain = composeWatermark(s, solid({300, 200}, Qt::white), QImage(), &geo);
    QVERIFY(!geo.textDrawn && !geo.shadowDrawn);
    // Every pixel has to be plain white, so nothing else is drawn when text and logo are both off.
    QVERIFY(boundsOf(plain, [](QRgb p) { return p != qRgb(255, 255, 255); }).isEmpty());
}

void TestWatermark::tiledTextIgnoresPlaceAndMargin_data()
{
    // Each design against the same one at the centre without margin or
    // corrections: tiled, the text draws alike; the logo keeps its place.
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("distance");
    QTest::addColumn<int>("pxx");
    QTest::addColumn<int>("angle");
    QTest::newRow("top left, margin 30") << 1 << 30 << 0 << 0;
    QTest::newRow("bottom right, margin 5") << 4 << 5 << 0 << 0;
    QTest::newRow("bottom centre, corrections") << 9 << 0 << 12 << 0;
    QTest::newRow("top right, turned 45") << 2 << 20 << 0 << 45;
    QTest::newRow("middle left, turned -30, corrections") << 7 << 8 << -6 << -30;
}

void TestWatermark::tiledTextIgnoresPlaceAndMargin()
{
    QFETCH(int, position);
    QFETCH(int, distance);
    QFETCH(int, pxx);
    QFETCH(int, angle);
    const QSize W(420, 300);
    // The reference design: centred, no margin, no corrections. The second design is a copy that
    // differs in just those fields, so a difference between the two pictures comes from one of
    // them.
    WaterSettings centred = textSettings(QStringLiteral("水印 Tile"), 5);
    centred.distance = 0;
    centred.angle = angle;
    centred.tile = true;
    centred.ispicwater = true;
    centred.picposition = 10;
    centred.picdistance = 6;
    WaterSettings placed = centred;
    placed.position = position;
    placed.distance = distance;
    placed.pxx = pxx;
    // The same number corrects both axes, so one column of the table covers pxx and pxy.
    placed.pxy = pxx;
    const QImage logo = solid({30, 20}, Qt::blue);
    WaterGeometry centredGeo, placedGeo;
    const QImage a = composeWatermark(centred, solid(W, Qt::white), logo, &centredGeo);
    const QImage b = composeWatermark(placed, solid(W, Qt::white), logo, &placedGeo);
    // QImage compares the pixels themselves, so a shift by a single pixel or a slight change of
    // colour fails.
    QVERIFY(a == b);
    QCOMPARE(placedGeo.text, centredGeo.text);
    // The logo keeps to picposition and picdistance, hence (6, 6); the margin of the text does not
    // touch it.
    QCOMPARE(placedGeo.logo, QRect(6, 6, 30, 20));
    // The logo is drawn under the text, where the text leaves it.
    QVERIFY(boundsOf(b, [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 60; }).intersects(QRect(6, 6, 30, 20)));
    // Not the text drawn once: copies reach the sides, and the top and the
    // bottom within a row's step.
    const QRect ink = boundsOf(b, isDark);
    // The distance from one row to the next. It must be below half the height, or a few rows could
    // not be told from text drawn once.
    const int row = placedGeo.tileStep.height();
    QVERIFY(row > 0 && row < W.height() / 2);
    QVERIFY2(ink.left() < 10 && ink.top() < row && ink.right() > W.width() - 10 && ink.bottom() > W.height() - row,
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
}

void TestWatermark::tiledRowsAreStaggered_data()
{
    QTest::addColumn<int>("angle");
    QTest::addColumn<bool>("shadow");
    // Shadow and angle both enlarge the area a copy needs, so the rows cover them apart and
    // together.
    QTest::newRow("upright") << 0 << false;
    QTest::newRow("upright, shadow") << 0 << true;
    QTest::newRow("turned 45, shadow") << 45 << true;
    QTest::newRow("turned 90") << 90 << false;
}

void TestWatermark::tiledRowsAreStaggered()
{
    // The picture is the same a step along a row and a row down half a step
    // across; a row straight down it is not.
    QFETCH(int, angle);
    QFETCH(bool, shadow);
    // Large enough to hold several steps each way; a check further down confirms it before the
    // comparisons are made, since a shift with hardly any overlap would prove little.
    const QSize W(900, 700);
    WaterSettings s = textSettings(QStringLiteral("Hg水印"), 5);
    s.angle = angle;
    s.isfd = shadow;
    s.yysize = 3;
    s.color2 = 0x808080;
    s.fontalpha = 200;
    s.tile = true;
    WaterGeometry geo;
    const QImage canvas = composeWatermark(s, solid(W, Qt::white), QImage(), &geo);
    const QSize step = geo.tileStep;
    // Lower limits against a step of zero or a few pixels, with which shifted pictures would look
    // alike for the wrong reason.
    QVERIFY(step.width() > s.fontsize && step.height() > s.fontsize / 2);
    QVERIFY2(step.width() * 2 < W.width() && step.height() * 4 < W.height(), "too few copies to compare");
    // Copies never touch: a row holds the turned box, shadow and all.
    QVERIFY(step.width() > geo.textBounds.width() + 3 && step.height() > geo.textBounds.height() + 3);
    // Lays the picture over itself moved by the given offset and returns the largest difference in
    // a channel, from 0 for equal to 255. Just the overlapping part is compared, so the offset
    // must not be negative.
    const auto largestChange = [&](QPoint by) {
        int worst = 0;
        for (int y = 0; y + by.y() < W.height(); ++y)
            for (int x = 0; x + by.x() < W.width(); ++x) {
                const QRgb p = canvas.pixel(x, y), q = canvas.pixel(x + by.x(), y + by.y());
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                  std::abs(qBlue(p) - qBlue(q))});
            }
        return worst;
    };
    // A difference of 2 is let through for rounding in the blending of edges.
    QVERIFY2(largestChange({step.width(), 0}) <= 2, "not the same along a row");
    QVERIFY2(largestChange({step.width() / 2, step.height()}) <= 2, "the next row is not half a step across");
    // A dark pixel, with a gray value below 128, differs from white by more than 100 in some
    // channel, so this limit tells ink from background.
    QVERIFY2(largestChange({0, step.height()}) > 100, "the rows are not staggered");
    // One copy sits where the centred text would.
    QCOMPARE(geo.text.topLeft(), QPointF(textPosition(5, W, measureWaterText(s.text, waterFont(s), W), 0, 0, 0)));
    // textBounds is the area of the turned text. Finding ink there ties the reported geometry to
    // what was drawn.
    QVERIFY(!boundsOf(canvas.copy(geo.textBounds.toAlignedRect()), isDark).isEmpty());
}

void TestWatermark::missingSampleWritesNothing()
{
    QTemporaryDir dir;
    WaterRenderJob job;
    job.samplefile = dir.filePath(QStringLiteral("water.jpg"));
    job.previewfile = dir.filePath(QStringLiteral("addwater.jpg"));
    // Neither file exists. A missing sample has its own flag beside the failed result, so a caller
    // can tell it from other errors.
    const WaterRenderOutcome out = renderWatermark(job);
    QVERIFY(out.sampleMissing);
    QVERIFY(!out.result);
    QVERIFY(!QFile::exists(job.previewfile));
}

void TestWatermark::previewIsJpegOfSampleSize()
{
    QTemporaryDir dir;
    WaterRenderJob job;
    job.samplefile = dir.filePath(QStringLiteral("water.jpg"));
    job.logofile = dir.filePath(QStringLiteral("not-a-picture.png"));
    job.previewfile = dir.filePath(QStringLiteral("addwater.jpg"));
    QImage sample = solid({123, 77}, QColor(30, 120, 200));
    sample.setDotsPerMeterX(11811); // 300 dpi
    sample.setDotsPerMeterY(11811);
    // A real JPEG this time, since the test is about the resolution stored in the file as well as
    // its pixels.
    QVERIFY(sample.save(job.samplefile, "JPEG", 95));
    QCOMPARE(writeText(job.logofile, "not an image"), QString());
    job.settings.ispicwater = true; // a logo that is no picture: no logo, still a preview
    const WaterRenderOutcome out = renderWatermark(job);
    QVERIFY2(out.result, qPrintable(out.result.message));
    QVERIFY(!out.geometry.logoDrawn);
    // FF D8 FF starts a JPEG file, so the content is checked and not just the name.
    QCOMPARE(readAll(job.previewfile).left(3), QByteArray("\xFF\xD8\xFF"));
    const QImage preview(job.previewfile);
    QCOMPARE(preview.size(), QSize(123, 77));
    // The resolution of the sample has to be carried over to the preview; a newly made image would
    // have another one.
    QCOMPARE(preview.dotsPerMeterX(), 11811);
    QVERIFY(near(preview.pixel(60, 40), QColor(30, 120, 200), 6));
    // Sample, logo and preview make three. Hidden files are listed as well, so a temporary file
    // left behind by the writer would be counted.
    QVERIFY(dir.isValid() && QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() == 3);
}

// ---------------------------------------------------------- settings file

void TestWatermark::colourTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("colour"); // -1: not a colour
    QTest::addColumn<QString>("written");
    // The last column is what colorToText makes of the value, not the text that was read: a known
    // name wins and has one fixed spelling, and other values become $ with eight digits.
    QTest::newRow("clBlack") << "clBlack" << 0x000000 << "clBlack";
    QTest::newRow("clWhite") << "clWhite" << 0xFFFFFF << "clWhite";
    QTest::newRow("clRed is BGR 0000FF") << "clRed" << 0x0000FF << "clRed";
    QTest::newRow("name in other case") << "CLNAVY" << 0x800000 << "clNavy";
    QTest::newRow("clLtGray alias") << "clLtGray" << 0xC0C0C0 << "clSilver";
    QTest::newRow("hex of a named colour") << "$000000FF" << 0x0000FF << "clRed";
    QTest::newRow("hex without name") << "$00123456" << 0x123456 << "$00123456";
    QTest::newRow("short hex") << "$1A3E12" << 0x1A3E12 << "$001A3E12";
    QTest::newRow("0x hex") << "0x00ABCDEF" << 0xABCDEF << "$00ABCDEF";
    // 1719826 is 0x1A3E12, the same colour as in the short hex row.
    QTest::newRow("decimal") << "1719826" << 1719826 << "$001A3E12";
    QTest::newRow("unknown name") << "clRainbow" << -1 << "";
    QTest::newRow("empty") << "" << -1 << "";
    // Does not fit the 24 bits of a colour, so it is turned down like an unknown name and not cut
    // to its lower bytes.
    QTest::newRow("system colour value") << "$FF000005" << -1 << "";
    QTest::newRow("negative") << "-1" << -1 << "";
    QTest::newRow("bad hex") << "$00GG0000" << -1 << "";
}

void TestWatermark::colourTexts()
{
    QFETCH(QString, text);
    QFETCH(int, colour);
    QFETCH(QString, written);
    const auto value = textToColor(text);
    // Valid colours are never negative, so -1 is free to mark the rows that must give no value.
    // The return ends this row, not the whole table.
    if (colour < 0) {
        QVERIFY(!value);
        return;
    }
    QVERIFY(value);
    QCOMPARE(*value, static_cast<quint32>(colour));
    QCOMPARE(colorToText(*value), written);
}

void TestWatermark::fileRoundTripKeepsOrderAndForeignLines()
{
    Folder f;
    QVERIFY(f.makeConfig());
    // Starts from a file with a comment, another section, one known key holding an old value and
    // one unknown key. Saving has to replace the value and leave the rest alone.
    QCOMPARE(writeText(f.ini(), "; kept comment\r\n[Other]\r\nx=1\r\n[WTConf]\r\ntext=旧文字\r\nfuture=9\r\n"),
             QString());
    WaterSettings s;
    // The values set from here on differ from the defaults a new window shows, such as 40 for the
    // size and 5 for the position, so a key that is dropped on the way shows up when the settings
    // are compared.
    s.fontsize = 33;
    s.distance = -4;
    s.position = 9;
    s.picposition = 17;
    s.isbold = true;
    s.isscx = true;
    s.isfontwater = true;
    s.alpha = 3;
    s.picdistance = 12;
    s.fontalpha = 128;
    // Path and text hold characters beyond ASCII, so the trip through the file also covers the
    // encoding.
    s.logo = QStringLiteral("/图片/标志 1.png");
    s.isfd = true;
    s.fonttype = QStringLiteral("Noto Sans CJK SC");
    s.text = QStringLiteral("版权所有 © 2024");
    s.color1 = 0x0000FF;
    s.color2 = 0x123456;
    s.yysize = 2;
    s.pxx = -3;
    s.pxy = 7;
    s.angle = 45;
    s.tile = true;
    const Result r = saveWaterSettings(f.ini(), s);
    QVERIFY2(r, qPrintable(r.message));

    const QString content = QString::fromUtf8(readAll(f.ini()));
    QVERIFY(content.startsWith(QStringLiteral("; kept comment\r\n[Other]\r\nx=1\r\n[WTConf]\r\n")));
    QVERIFY(content.contains(QStringLiteral("future=9")));
    // 0x0000FF has a name and is written as clRed; 0x123456 has none and is written in hex.
    QVERIFY(content.contains(QStringLiteral("color1=clRed\r\n")));
    QVERIFY(content.contains(QStringLiteral("color2=$00123456\r\n")));
    // The existing key keeps its line; the others follow in key order.
    QStringList keys;
    for (const QString &line : content.split(QStringLiteral("\r\n"))) {
        // Everything before the first equals sign. Lines such as x=1 and future=9 are left out
        // because waterKeys() does not know them.
        const QString key = line.section(u'=', 0, 0);
        if (line.contains(u'=') && waterKeys().contains(key))
            keys << key;
    }
    QStringList expected = waterKeys();
    // The old file held the text key, so it comes first; the remaining keys keep their order
    // behind it.
    expected.removeAll(QStringLiteral("text"));
    expected.prepend(QStringLiteral("text"));
    QCOMPARE(keys, expected);

    const WaterLoad load = loadWaterSettings(f.ini());
    QVERIFY(load.problems.isEmpty());
    // Compares all that was set above in one go, after the problems were found empty.
    QCOMPARE(load.settings, s);

    // A new file lists the keys in key order.
    Folder fresh;
    QVERIFY(fresh.makeConfig());
    QVERIFY(saveWaterSettings(fresh.ini(), WaterSettings{}));
    const QString fresh0 = QString::fromUtf8(readAll(fresh.ini()));
    QStringList freshKeys;
    for (const QString &line : fresh0.split(QStringLiteral("\r\n")))
        if (line.contains(u'='))
            freshKeys << line.section(u'=', 0, 0);
    // No filter here: a new file may hold these keys and no other line with an equals sign.
    QCOMPARE(freshKeys, waterKeys());
    QVERIFY(fresh0.contains(QStringLiteral("fonttype=宋体\r\n")));
    QVERIFY(fresh0.contains(QStringLiteral("color1=clBlack\r\ncolor2=clWhite\r\n")));
}

void TestWatermark::fileWithoutTileKeyLoadsUntiled()
{
    // A file written before text could be tiled: every other key, in the
    // order of that time.
    Folder f;
    QVERIFY(f.makeConfig());
    // The Chinese values are raw bytes of this source, so they reach the file in the encoding of
    // the source, which has to be UTF-8.
    const QByteArray old = "[WTConf]\r\nfontsize=30\r\ndistance=7\r\nposition=2\r\npicposition=13\r\nisbold=1\r\n"
                           "isxx=0\r\nisxhx=0\r\nisscx=0\r\nisfontwater=1\r\nispicwater=0\r\nalpha=10\r\n"
                           "picdistance=0\r\nfontalpha=200\r\nlogo=\r\nisfd=1\r\nfonttype=宋体\r\ntext=旧水印\r\n"
                           "color1=clRed\r\ncolor2=clWhite\r\nyysize=2\r\npxx=0\r\npxy=0\r\nangle=30\r\n";
    QCOMPARE(writeText(f.ini(), old), QString());
    const WaterLoad load = loadWaterSettings(f.ini());
    QVERIFY(load.problems.isEmpty());
    QVERIFY(!load.settings.tile);
    QCOMPARE(load.settings.fontsize, 30);
    QCOMPARE(load.settings.angle, 30);
    QCOMPARE(load.settings.text, QStringLiteral("旧水印"));
    // Saved again, it keeps its lines and gains the key at the end.
    WaterSettings tiled = load.settings;
    tiled.tile = true;
    QVERIFY(saveWaterSettings(f.ini(), tiled));
    const QByteArray saved = readAll(f.ini());
    // Compared byte by byte, so each value has to go back in the form it was read: clRed must not
    // turn into $000000FF, and the empty logo has to stay as logo= with nothing after it.
    QCOMPARE(saved, old + "tile=1\r\n");
    QVERIFY(loadWaterSettings(f.ini()).settings.tile);
    // The key is last in the list, so new files and extended old ones both have it at the end.
    QCOMPARE(waterKeys().last(), QStringLiteral("tile"));
}

// ------------------------------------------------------------------ window

void TestWatermark::controlsFoundByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    // The names are put together at run time, which is why a lambda builds the row. QTest copies
    // the row title, so the temporary behind qPrintable may go after the call.
    const auto row = [](const QString &name, const char *cls) { QTest::newRow(qPrintable(name)) << name << QString::fromLatin1(cls); };
    row(QStringLiteral("Image1"), "pixvane::PreviewImage");
    for (int i = 1; i <= 4; ++i)
        row(QStringLiteral("GroupBox%1").arg(i), "QGroupBox");
    for (int i = 1; i <= 8; ++i)
        row(QStringLiteral("CheckBox%1").arg(i), "QCheckBox");
    // Buttons 1 to 9 choose the place of the text and 10 to 18 that of the logo; getposition() is
    // asked for these two ranges, and the numbers go into the settings unchanged.
    for (int i = 1; i <= 18; ++i)
        row(QStringLiteral("RadioButton%1").arg(i), "QRadioButton");
    for (int i = 1; i <= 7; ++i)
        row(QStringLiteral("SpinEdit%1").arg(i), "QSpinBox");
    for (int i = 1; i <= 9; ++i)
        row(QStringLiteral("StaticText%1").arg(i), "QLabel");
    row(QStringLiteral("TrackBar1"), "QSlider");
    row(QStringLiteral("TrackBar2"), "QSlider");
    row(QStringLiteral("LabeledEdit3"), "QLineEdit");
    row(QStringLiteral("LabeledEdit6"), "QLineEdit");
    row(QStringLiteral("Button1"), "QPushButton");
    row(QStringLiteral("But_submit"), "QPushButton");
    row(QStringLiteral("ButtonColor1"), "pixvane::ColorButton");
    row(QStringLiteral("ButtonColor2"), "pixvane::ColorButton");
    row(QStringLiteral("ComboBox1"), "QComboBox");
}

void TestWatermark::controlsFoundByName()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    Folder f;
    Tform_water w(f.paths);
    // Searched as plain QWidget so that a second widget with the same name, of whatever class, is
    // noticed; control() would quietly take the first that fits.
    const QList<QWidget *> found = w.findChildren<QWidget *>(name);
    QCOMPARE(found.size(), 1);
    // The class has to be this very one, with its namespace; a subclass would give another name.
    QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
}

void TestWatermark::noFileShowsDefaults()
{
    Folder f;
    Tform_water w(f.paths);
    QCOMPARE(w.windowTitle(), QStringLiteral("水印设置"));
    QCOMPARE(control<QSpinBox>(w, "SpinEdit2")->value(), 40);
    QCOMPARE(control<QSpinBox>(w, "SpinEdit3")->value(), 10);
    QCOMPARE(control<QSpinBox>(w, "SpinEdit1")->value(), 0);
    QCOMPARE(control<QSpinBox>(w, "SpinEdit4")->value(), 1);
    QCOMPARE(control<QSpinBox>(w, "SpinEdit5")->value(), 0);
    QCOMPARE(control<QSpinBox>(w, "SpinEdit6")->value(), 0);
    QCOMPARE(control<QSpinBox>(w, "SpinEdit7")->value(), 0);
    // The rotation is offered beside the corrections.
    QVERIFY(!control<QSpinBox>(w, "SpinEdit7")->isHidden());
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false here in
    // any case, as the window is not shown.
    QVERIFY(!control<QLabel>(w, "StaticText9")->isHidden());
    // The edit holds this as real text, while the stored setting is still empty.
    QCOMPARE(control<QLineEdit>(w, "LabeledEdit3")->text(), QStringLiteral("文字LOGO"));
    QCOMPARE(w.watersettings().text, QString()); // until the next save
    QCOMPARE(control<QLineEdit>(w, "LabeledEdit6")->text(), QString());
    QCOMPARE(control<QComboBox>(w, "ComboBox1")->currentText(), QStringLiteral("宋体"));
    QVERIFY(control<QComboBox>(w, "ComboBox1")->count() > 0);
    QCOMPARE(control<ColorButton>(w, "ButtonColor1")->colour(), 0x000000u);
    QCOMPARE(control<ColorButton>(w, "ButtonColor2")->colour(), 0xFFFFFFu);
    // getposition() returns the number of the ticked radio button within the given range, so the
    // two groups are asked separately.
    QCOMPARE(w.getposition(1, 9), 5);
    QCOMPARE(w.getposition(10, 18), 13);
    for (int i = 1; i <= 8; ++i)
        QVERIFY(!w.findChild<QCheckBox *>(QStringLiteral("CheckBox%1").arg(i))->isChecked());
    QVERIFY(control<QGroupBox>(w, "GroupBox1")->isEnabled());
    QCOMPARE(control<QSlider>(w, "TrackBar1")->value(), 10);
    QCOMPARE(control<QSlider>(w, "TrackBar2")->value(), 255);
    QCOMPARE(control<QLabel>(w, "StaticText1")->text(), QStringLiteral("10"));
    QCOMPARE(control<QLabel>(w, "StaticText2")->text(), QStringLiteral("255"));
    QCOMPARE(w.samplefile(), f.paths.configdir + QStringLiteral("water.jpg"));
    QCOMPARE(w.previewfile(), f.paths.configdir + QStringLiteral("addwater.jpg"));
    QCOMPARE(w.logofile(), f.paths.configdir + QStringLiteral("logob.png"));
    QCOMPARE(w.fileBase(), ServiceSettings::defaultFileBase());
    QVERIFY(!QFile::exists(f.ini())); // loading writes nothing
}

void TestWatermark::loadingEdgeCases_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<int>("problems");
    QTest::newRow("isfontwater=1") << QByteArray("isfontwater=1") << "CheckBox1" << QVariant(true) << 0;
    QTest::newRow("isfontwater=0") << QByteArray("isfontwater=0") << "CheckBox1" << QVariant(false) << 0;
    // A flag is on for the value 1 and not for just anything other than 0.
    QTest::newRow("flag 2 is off") << QByteArray("isfd=2") << "CheckBox7" << QVariant(false) << 0;
    QTest::newRow("style flag shown") << QByteArray("isxhx=1") << "CheckBox5" << QVariant(true) << 0;
    QTest::newRow("tile=1") << QByteArray("tile=1") << "CheckBox8" << QVariant(true) << 0;
    QTest::newRow("no tile key: not tiled") << QByteArray("isfontwater=1\r\nangle=45") << "CheckBox8" << QVariant(false) << 0;
    // A position outside its own range is ignored and the default stays ticked: 12 is valid for
    // the logo but not for the text, and 5 the other way round.
    QTest::newRow("position=12 keeps centre") << QByteArray("position=12") << "RadioButton5" << QVariant(true) << 0;
    QTest::newRow("position=3") << QByteArray("position=3") << "RadioButton3" << QVariant(true) << 0;
    QTest::newRow("picposition=5 keeps bottom right") << QByteArray("picposition=5") << "RadioButton13" << QVariant(true) << 0;
    QTest::newRow("picposition=16") << QByteArray("picposition=16") << "RadioButton16" << QVariant(true) << 0;
    // The sliders treat such values differently: they are brought to the nearest end, 50 to 10 and
    // -5 to 0.
    QTest::newRow("alpha=50 shows 10") << QByteArray("alpha=50") << "TrackBar1" << QVariant(10) << 0;
    QTest::newRow("alpha=4") << QByteArray("alpha=4") << "StaticText1" << QVariant(QStringLiteral("4")) << 0;
    QTest::newRow("fontalpha=-5 shows 0") << QByteArray("fontalpha=-5") << "TrackBar2" << QVariant(0) << 0;
    // Falls back to the default of 40 without being listed as a problem; in this table unreadable
    // colours are what counts as one.
    QTest::newRow("fontsize not an integer") << QByteArray("fontsize=abc") << "SpinEdit2" << QVariant(40) << 0;
    QTest::newRow("hex distance") << QByteArray("distance=$10") << "SpinEdit3" << QVariant(16) << 0;
    QTest::newRow("text kept") << QByteArray("text=水印 Text") << "LabeledEdit3" << QVariant(QStringLiteral("水印 Text")) << 0;
    QTest::newRow("empty fonttype") << QByteArray("fonttype=") << "ComboBox1" << QVariant(QStringLiteral("宋体")) << 0;
    // Colours are expected as int because the test casts the colour of the button to int before
    // comparing.
    QTest::newRow("color1 hex") << QByteArray("color1=$000000FF") << "ButtonColor1" << QVariant(0x0000FF) << 0;
    QTest::newRow("color2 name") << QByteArray("color2=clAqua") << "ButtonColor2" << QVariant(0xFFFF00) << 0;
    QTest::newRow("bad colour keeps default") << QByteArray("color1=blackish\r\nfontsize=22") << "ButtonColor1" << QVariant(0) << 1;
    // The unreadable colour comes first in the file, so this shows that reading goes on after it.
    QTest::newRow("controls after a bad colour load") << QByteArray("color2=?\r\nlogo=/x/y.png") << "LabeledEdit6" << QVariant(QStringLiteral("/x/y.png")) << 1;
}

void TestWatermark::loadingEdgeCases()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    QFETCH(int, problems);
    Folder f;
    QVERIFY(f.makeConfig());
    // The table holds bare lines; section header and final line end are added here.
    QCOMPARE(writeText(f.ini(), "[WTConf]\r\n" + file + "\r\n"), QString());
    Tform_water w(f.paths);
    QWidget *c = w.findChild<QWidget *>(name);
    QVERIFY(c);
    QVariant actual;
    // Buttons are read here only if they are checkable, so others go on to the later branches.
    if (auto *r = qobject_cast<QAbstractButton *>(c); r && r->isCheckable())
        actual = r->isChecked();
    else if (auto *s = qobject_cast<QSlider *>(c))
        actual = s->value();
    else if (auto *sp = qobject_cast<QSpinBox *>(c))
        actual = sp->value();
    else if (auto *l = qobject_cast<QLabel *>(c))
        actual = l->text();
    else if (auto *e = qobject_cast<QLineEdit *>(c))
        actual = e->text();
    else if (auto *cb = qobject_cast<QComboBox *>(c))
        actual = cb->currentText();
    else if (auto *b = qobject_cast<ColorButton *>(c))
        actual = static_cast<int>(b->colour());
    QCOMPARE(actual, expected);
    QCOMPARE(w.loadProblems().size(), problems);
    if (problems) {
        // The message waits until the window shows.
        QVERIFY(w.findChildren<QMessageBox *>().isEmpty());
        // show() has to return with the message box open. A box that ran its own event loop would
        // hold the test here.
        w.show();
        QCOMPARE(w.findChildren<QMessageBox *>().size(), 1);
        closeMessageBoxes(w);
    }
    if (file.contains("fontsize=22"))
        QCOMPARE(control<QSpinBox>(w, "SpinEdit2")->value(), 22);
}

void TestWatermark::saveWritesControlsAndRenders()
{
    Folder f;
    QVERIFY(f.makeConfig());
    save(solid({240, 160}, Qt::white), f.paths.configdir + QStringLiteral("water.jpg"));
    save(solid({30, 20}, Qt::blue), f.paths.configdir + QStringLiteral("logob.png"));
    {
        // The window lives in this block alone, so it is gone before the file is checked and a
        // second window opens on the same folder.
        Tform_water w(f.paths);
        control<QCheckBox>(w, "CheckBox2")->setChecked(true);
        control<QCheckBox>(w, "CheckBox4")->setChecked(true);
        control<QCheckBox>(w, "CheckBox8")->setChecked(true);
        // Two radio buttons are ticked one after the other and both have to stay so, which needs
        // the text and logo positions to be separate groups.
        control<QRadioButton>(w, "RadioButton10")->setChecked(true);
        control<QRadioButton>(w, "RadioButton2")->setChecked(true);
        control<QSpinBox>(w, "SpinEdit1")->setValue(4);
        control<QSpinBox>(w, "SpinEdit2")->setValue(18);
        control<QSpinBox>(w, "SpinEdit6")->setValue(-2);
        control<QSlider>(w, "TrackBar2")->setValue(77);
        control<QLineEdit>(w, "LabeledEdit3")->setText(QStringLiteral("样张"));
        // The combo box takes typed names, so the font need not be in its list.
        control<QComboBox>(w, "ComboBox1")->setEditText(QStringLiteral("DejaVu Sans"));
        control<ColorButton>(w, "ButtonColor2")->setColour(0x00FF00);

        // Created before the save, or a signal sent early would be missed and the wait would run
        // into its limit.
        QSignalSpy rendered(&w, &Tform_water::renderFinished);
        QVERIFY(w.saveconfig());
        QVERIFY(rendered.wait(20000));
        QVERIFY2(w.lastRender().result, qPrintable(w.lastRender().result.message));
        QCOMPARE(w.lastRender().geometry.logo, QRect(4, 4, 30, 20));
        const QImage shown = control<PreviewImage>(w, "Image1")->image();
        QCOMPARE(shown.size(), QSize(240, 160));
        // The logo covers x 4 to 33 and y 4 to 23. CheckBox1 is left off, so no text is drawn over
        // the point.
        QVERIFY(near(shown.pixel(15, 10), Qt::blue));
        QVERIFY(QFile::exists(w.previewfile()));
    }
    // Read straight from the file, which also shows which control feeds which key: CheckBox2
    // ispicwater, CheckBox4 isxx, SpinEdit1 picdistance, SpinEdit6 pxy.
    const WaterLoad load = loadWaterSettings(f.ini());
    QCOMPARE(load.settings.ispicwater, true);
    QCOMPARE(load.settings.isxx, true);
    QCOMPARE(load.settings.tile, true);
    QCOMPARE(load.settings.picposition, 10);
    QCOMPARE(load.settings.position, 2);
    QCOMPARE(load.settings.picdistance, 4);
    QCOMPARE(load.settings.fontsize, 18);
    QCOMPARE(load.settings.pxy, -2);
    QCOMPARE(load.settings.fontalpha, 77);
    QCOMPARE(load.settings.text, QStringLiteral("样张"));
    QCOMPARE(load.settings.fonttype, QStringLiteral("DejaVu Sans"));
    QCOMPARE(load.settings.color2, 0x00FF00u);

    // The next window shows what was saved.
    Tform_water again(f.paths);
    QCOMPARE(again.getposition(1, 9), 2);
    QCOMPARE(again.getposition(10, 18), 10);
    QCOMPARE(control<QSlider>(again, "TrackBar2")->value(), 77);
    QVERIFY(control<QCheckBox>(again, "CheckBox8")->isChecked());
    QCOMPARE(control<QLineEdit>(again, "LabeledEdit3")->text(), QStringLiteral("样张"));
    QVERIFY(!control<PreviewImage>(again, "Image1")->image().isNull()); // the last preview
}

void TestWatermark::tileBoxDisablesPlaceAndMargin()
{
    // Tiled text has no place, margin or corrections: their controls are
    // disabled while the box is ticked, the rest of the text settings not.
    Folder f;
    Tform_water w(f.paths);
    QCheckBox *tile = control<QCheckBox>(w, "CheckBox8");
    QVERIFY(tile->parentWidget() == control<QGroupBox>(w, "GroupBox3"));
    const QStringList unused{"GroupBox1", "SpinEdit3", "SpinEdit5", "SpinEdit6"};
    const QStringList used{"SpinEdit2", "SpinEdit4", "SpinEdit7", "CheckBox7", "LabeledEdit3", "GroupBox2"};
    // Ticked first, then cleared, so the controls also have to come back.
    for (const bool ticked : {true, false}) {
        tile->setChecked(ticked);
        for (const QString &name : unused)
            QVERIFY2(w.findChild<QWidget *>(name)->isEnabled() == !ticked, qPrintable(name));
        for (const QString &name : used)
            QVERIFY2(w.findChild<QWidget *>(name)->isEnabled(), qPrintable(name));
    }
}

void TestWatermark::spinWithoutIntegerSavesNothing()
{
    Folder f;
    QVERIFY(f.makeConfig());
    QCOMPARE(writeText(f.ini(), "[WTConf]\r\nfontsize=30\r\ndistance=7\r\n"), QString());
    const QByteArray before = readAll(f.ini());
    Tform_water w(f.paths);
    // A valid change beside the invalid one: saving is all or nothing, so this 55 must not reach
    // the file either.
    control<QSpinBox>(w, "SpinEdit2")->setValue(55);
    // Empties the field through the line edit inside the spin box, as a user would, so that its
    // text is no longer an integer.
    control<QSpinBox>(w, "SpinEdit3")->findChild<QLineEdit *>()->clear();
    const Result r = w.saveconfig();
    QVERIFY(!r);
    // The message has to name the field at fault.
    QVERIFY2(r.message.contains(QStringLiteral("字边距")), qPrintable(r.message));
    QCOMPARE(readAll(f.ini()), before);
    // A refused save must not start a render, so there is no preview either.
    QVERIFY(!w.isRendering());
    QVERIFY(!QFile::exists(w.previewfile()));
    const QList<QMessageBox *> boxes = w.findChildren<QMessageBox *>();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->windowTitle(), QStringLiteral("友情提示"));
    closeMessageBoxes(w);
}

void TestWatermark::slidersSaveOnlyWhenTheUserMovesThem()
{
    Folder f;
    QVERIFY(f.makeConfig());
    save(solid({100, 80}, Qt::white), f.paths.configdir + QStringLiteral("water.jpg"));
    save(solid({10, 10}, Qt::red), f.paths.configdir + QStringLiteral("logob.png"));
    Tform_water w(f.paths);
    auto *track = control<QSlider>(w, "TrackBar1");
    track->setValue(4); // program code: no save, no render
    QVERIFY(!QFile::exists(f.ini()));
    QVERIFY(!w.isRendering());
    // Still the old number: the label follows the user's moves, not setValue() in code.
    QCOMPARE(control<QLabel>(w, "StaticText1")->text(), QStringLiteral("10"));

    w.show();
    w.activateWindow();
    // Key presses go by focus, and a widget has focus only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    track->setFocus();
    QVERIFY(track->hasFocus());
    QSignalSpy rendered(&w, &Tform_water::renderFinished);
    QTest::keyClick(track, Qt::Key_Left); // the user moves it: 4 -> 3
    QCOMPARE(control<QLabel>(w, "StaticText1")->text(), QStringLiteral("3"));
    // Read right after the key press, without running the event loop: the settings are saved at
    // once and just the picture comes later.
    QCOMPARE(loadWaterSettings(f.ini()).settings.alpha, 3);
    QVERIFY(rendered.wait(20000));
    QVERIFY(QFile::exists(w.previewfile()));
}

void TestWatermark::colourButtonsSaveOnlyOnANewColour()
{
    Folder f;
    QVERIFY(f.makeConfig());
    // Sample pictures in place: the preview must not try to download them.
    save(solid({100, 80}, Qt::white), f.paths.configdir + QStringLiteral("water.jpg"));
    save(solid({10, 10}, Qt::red), f.paths.configdir + QStringLiteral("logob.png"));
    Tform_water w(f.paths);
    auto *button = control<ColorButton>(w, "ButtonColor1");
    QSignalSpy chosen(button, &ColorButton::colourChosen);
    // choose() returns false and sends no signal if the colour is the one already set, so nothing
    // is saved.
    QVERIFY(!button->choose(0x000000)); // the same colour
    QCOMPARE(chosen.size(), 0);
    QVERIFY(!QFile::exists(f.ini()));
    QVERIFY(button->choose(0x3366CC));
    QCOMPARE(chosen.size(), 1);
    // The file is already written when choose() returns; the signal leads straight to the save.
    QCOMPARE(loadWaterSettings(f.ini()).settings.color1, 0x3366CCu);
    QVERIFY(readAll(f.ini()).contains("color1=$003366CC"));
    QSignalSpy rendered(&w, &Tform_water::renderFinished);
    // Waits only while a render is running, since a signal that has already gone would not come
    // again. The render should be over before the window and its folder go.
    if (w.isRendering())
        QVERIFY(rendered.wait(20000));
    closeMessageBoxes(w);
}

void TestWatermark::submitShowsToast()
{
    Folder f;
    QVERIFY(f.makeConfig());
    save(solid({100, 80}, Qt::white), f.paths.configdir + QStringLiteral("water.jpg"));
    save(solid({10, 10}, Qt::red), f.paths.configdir + QStringLiteral("logob.png"));
    Tform_water w(f.paths);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QSignalSpy rendered(&w, &Tform_water::renderFinished);
    control<QPushButton>(w, "But_submit")->click();
    QVERIFY(QFile::exists(f.ini()));
    QLabel *toast = Toast::global()->label();
    QVERIFY(toast);
    QCOMPARE(toast->window(), &w);
    QCOMPARE(toast->text(), QStringLiteral("水印配置保存成功"));
    // Over the controls, never over the preview it announces.
    const QRect shown(toast->mapTo(&w, QPoint(0, 0)), toast->size());
    const auto *image = control<PreviewImage>(w, "Image1");
    QVERIFY2(!shown.intersects(image->geometry()), qPrintable(QStringLiteral("toast %1,%2 %3x%4")
                                                                .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    QVERIFY(w.rect().contains(shown));
    QVERIFY(!toast->isHidden());
    QCOMPARE(Toast::global()->countdown(), 2);
    QVERIFY(rendered.wait(20000));
}

// Offline, the preview draws on the picture and logo that come with the
// program: it shows at once, and the vendor's picture is asked for once.
void TestWatermark::offlinePreviewUsesBuiltInPictures()
{
    // The file server is a port nothing listens on.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closed = probe.serverPort();
    probe.close();
    Folder f;
    QVERIFY(f.makeConfig());
    QCOMPARE(writeText(f.paths.configini,
                       QStringLiteral("[Service]\r\nfile_base=http://127.0.0.1:%1/files\r\nallow_http=1\r\n").arg(closed).toUtf8()),
             QString());
    QCOMPARE(writeText(f.ini(), "[WTConf]\r\nispicwater=1\r\npicposition=10\r\nalpha=10\r\n"), QString());
    Tform_water w(f.paths);
    QSignalSpy rendered(&w, &Tform_water::renderFinished);
    QVERIFY(w.saveconfig());
    QVERIFY(rendered.wait(20000));
    auto *image = control<PreviewImage>(w, "Image1");
    QCOMPARE(image->image().size(), builtInSamplePicture().size());
    QVERIFY(w.lastRender().fallbackSampleUsed);
    QVERIFY(w.lastRender().geometry.logoDrawn); // the program's own logo
    QVERIFY(QFile::exists(w.previewfile()));
    QVERIFY(!QFile::exists(w.samplefile()));
    // Later renders do not ask the server again.
    QVERIFY(w.saveconfig());
    QVERIFY(rendered.wait(20000));
    QVERIFY(!QFile::exists(w.samplefile()));
}

// The preview follows the controls as they change, before any save.
void TestWatermark::previewFollowsTheControls()
{
    Folder f;
    QVERIFY(f.makeConfig());
    save(solid({200, 100}, Qt::white), f.paths.configdir + QStringLiteral("water.jpg"));
    QCOMPARE(writeText(f.ini(), "[WTConf]\r\nisfontwater=1\r\nfontsize=30\r\nposition=1\r\n"), QString());
    Tform_water w(f.paths);
    const QByteArray saved = readAll(f.ini());
    QSignalSpy rendered(&w, &Tform_water::renderFinished);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *image = control<PreviewImage>(w, "Image1");
    QTRY_VERIFY_WITH_TIMEOUT(!image->image().isNull() && !w.isRendering(), 20000);
    QVERIFY(near(image->image().pixel(image->image().width() - 3, image->image().height() - 3), Qt::white));
    // The text moves to the bottom right: drawn there, nothing saved.
    control<QRadioButton>(w, "RadioButton4")->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(w.lastRender().geometry.text.center().x() > 100 && !w.isRendering(), 20000);
    QCOMPARE(readAll(f.ini()), saved);
    // Switched off: the text goes.
    rendered.clear();
    control<QCheckBox>(w, "CheckBox1")->setChecked(false);
    QVERIFY(rendered.wait(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!w.isRendering(), 20000);
    const QImage blank = image->image();
    for (int x = 0; x < blank.width(); x += 7)
        for (int y = 0; y < blank.height(); y += 7)
            QVERIFY2(near(blank.pixel(x, y), Qt::white), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    QCOMPARE(readAll(f.ini()), saved);
}

void TestWatermark::samplePicturesAreFetched()
{
    QByteArray sampleBytes;
    {
        // The blocks close each buffer before its bytes are used by the server.
        QBuffer buffer(&sampleBytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(solid({160, 120}, Qt::white).save(&buffer, "JPEG", 95));
    }
    QByteArray logoBytes;
    {
        QBuffer buffer(&logoBytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(solid({16, 12}, Qt::green).save(&buffer, "PNG"));
    }
    // The handler keeps references to both byte arrays, so they are declared before the server and
    // outlive it.
    updatefx::Server server([&](const updatefx::Request &request) {
        updatefx::Response r;
        // The pictures are asked for under static/ below the file base, which is set to pics
        // further down.
        if (request.target == "/pics/static/water.jpg")
            r.body = sampleBytes;
        else if (request.target == "/pics/static/logob.png")
            r.body = logoBytes;
        else
            r = updatefx::text("missing", 404, "Not Found");
        return r;
    });
    QVERIFY(server.port() != 0);

    Folder f;
    QVERIFY(f.makeConfig());
    // The base has no slash at the end here either, and the expected paths hold only if it is
    // added.
    QCOMPARE(writeText(f.paths.configini,
                       QStringLiteral("[Service]\r\nfile_base=%1pics\r\nallow_http=1\r\n").arg(server.base()).toUtf8()),
             QString());
    // Turns the logo on at the top left without a margin, so it can be looked for at a fixed
    // point.
    QCOMPARE(writeText(f.ini(), "[WTConf]\r\nispicwater=1\r\npicposition=10\r\n"), QString());
    Tform_water w(f.paths);
    // Neither picture is on disk yet, so this save starts the downloads, and the finished preview
    // comes from a render after them.
    QVERIFY(w.saveconfig());
    auto *image = control<PreviewImage>(w, "Image1");
    // All three conditions are needed: the two pictures may arrive one after the other, and a
    // render with the sample alone would already show an image, but without the logo.
    QTRY_VERIFY_WITH_TIMEOUT(!image->image().isNull() && w.lastRender().geometry.logoDrawn && !w.isRendering(), 20000);
    QCOMPARE(image->image().size(), QSize(160, 120));
    // The logo covers 16 x 12 pixels from (0, 0), so (5, 5) is well inside it.
    QVERIFY(near(image->image().pixel(5, 5), Qt::green));
    // The files are kept as they were received, not decoded and written anew.
    QCOMPARE(readAll(w.samplefile()), sampleBytes);
    QCOMPARE(readAll(w.logofile()), logoBytes);
    QCOMPARE(server.requests().size(), 2); // fetched once each, then found on disk
}

// Makes a main() with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestWatermark)
#include "tst_watermark.moc"
