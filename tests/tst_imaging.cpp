#include "fixtures.h"

#include "imaging/convert.h"
#include "imaging/cut.h"
#include "imaging/formats.h"
#include "imaging/loader.h"
#include "imaging/merge.h"
#include "util/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace pixvane::imaging;

namespace {

// The format a file's content really is, told by its magic bytes.
QString contentFormat(const QString &path)
{
    const QByteArray head = fixtures::readBytes(path).left(12);
    if (head.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpeg");
    if (head.startsWith("\x89PNG"))
        return QStringLiteral("png");
    if (head.startsWith("GIF8"))
        return QStringLiteral("gif");
    if (head.startsWith("BM"))
        return QStringLiteral("bmp");
    if (head.startsWith("II*") || head.startsWith("MM\0*"))
        return QStringLiteral("tiff");
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    return QStringLiteral("?");
}

QSize sizeOf(const QString &path)
{
    const auto image = fixtures::load(path);
    return {image.width(), image.height()};
}

} // namespace

class TestImaging : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void sniffing_data();
    void sniffing();
    void mimesubtypes_data();
    void mimesubtypes();
    void outputnames_data();
    void outputnames();

    void sizeRules_data();
    void sizeRules();
    void resizeWritesComputedSize_data();
    void resizeWritesComputedSize();

    void everyFormatRoundTrips_data();
    void everyFormatRoundTrips();
    void alphaSurvivesOrTurnsBlack_data();
    void alphaSurvivesOrTurnsBlack();
    void scalingDoesNotBleedTransparentColour();
    void greyAndMetadata();
    void resolutionIsKept_data();
    void resolutionIsKept();
    void exifOrientationIsApplied();
    void webpSourcesAreDecodedByContent();
    void destinationMayBeTheSource();

    void badInputsFailCleanly_data();
    void badInputsFailCleanly();
    void failedSaveKeepsExistingFile();
    void resultBeyondFormatLimitIsRefused();

    void stripTable_data();
    void stripTable();
    void cutWritesStrips_data();
    void cutWritesStrips();
    void cutHandsPiecesToConverter();
    void converterTimeoutIsReported();

    void mergeLayout_data();
    void mergeLayout();
    void mergeDrawsEachImageOnce();
    void mergeUnifiedScalesDown();
    void mergeSkipsUnreadableImages();
};

// ---------------------------------------------------------------- formats

void TestImaging::sniffing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bmp") << QByteArray("BM\0\0", 4) << "bmp";
    QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0") << "jpeg";
    QTest::newRow("gif") << QByteArray("GIF89a") << "gif";
    QTest::newRow("pcx") << QByteArray("\x0A\x05\x01") << "pcx";
    QTest::newRow("png") << QByteArray("\x89PNG") << "png";
    QTest::newRow("psd") << QByteArray("8BPS") << "psd";
    QTest::newRow("ras") << QByteArray("\x59\xA6\x6A\x95") << "ras";
    QTest::newRow("sgi") << QByteArray("\x01\xDA\x01") << "sgi";
    QTest::newRow("tiff little-endian") << QByteArray("II*\0", 4) << "tiff";
    QTest::newRow("tiff big-endian") << QByteArray("MM\0*", 4) << "";
    QTest::newRow("any riff") << QByteArray("RIFF\0\0\0\0WAVE", 12) << "webp";
    QTest::newRow("text") << QByteArray("hello") << "";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("one byte") << QByteArray("B") << "";
}

void TestImaging::sniffing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    fixtures::writeBytes(path("sniff.bin"), bytes);
    QCOMPARE(sniffformat(path("sniff.bin")), expected);
}

void TestImaging::mimesubtypes_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("subtype");
    QTest::newRow("png") << "png" << "png";
    QTest::newRow("bmp") << "bmp" << "bmp";
    QTest::newRow("gif") << "gif" << "gif";
    QTest::newRow("tiff") << "tiff" << "tiff";
    QTest::newRow("jpg") << "jpg" << "jpeg";
    QTest::newRow("jpeg") << "jpeg" << "jpeg";
    QTest::newRow("webp is real webp") << "webp" << "webp";
    QTest::newRow("upper case falls back") << "JPG" << "jpeg";
    QTest::newRow("unknown falls back") << "xyz" << "jpeg";
}

void TestImaging::mimesubtypes()
{
    QFETCH(QString, ext);
    QFETCH(QString, subtype);
    QCOMPARE(mimesubtype(ext), subtype);
}

void TestImaging::outputnames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("expected");
    QTest::newRow("replace") << "D:\\out\\合并.jpg" << "png" << "D:\\out\\合并.png";
    QTest::newRow("append") << "D:\\out\\合并" << "png" << "D:\\out\\合并.png";
    QTest::newRow("last dot only") << "/x/a.b.png" << "jpg" << "/x/a.b.jpg";
    QTest::newRow("dotted folder") << "/x.y/name" << "gif" << "/x.y/name.gif";
}

void TestImaging::outputnames()
{
    QFETCH(QString, path);
    QFETCH(QString, ext);
    QFETCH(QString, expected);
    QCOMPARE(outputname(path, ext), expected);
}

// ---------------------------------------------------------------- resizing

void TestImaging::sizeRules_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("v");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("width exact") << 1000 << 750 << 480 << 0 << QSize(480, 360);
    QTest::newRow("width rounds up") << 1000 << 751 << 480 << 0 << QSize(480, 361);
    QTest::newRow("height") << 1000 << 750 << 300 << 1 << QSize(400, 300);
    QTest::newRow("height enlarges") << 40 << 30 << 300 << 1 << QSize(400, 300);
    QTest::newRow("ratio rounds up") << 100 << 50 << 3 << 2 << QSize(34, 17);
    QTest::newRow("ratio 1 keeps") << 100 << 50 << 1 << 2 << QSize(100, 50);
    QTest::newRow("other mode is ratio") << 100 << 50 << 2 << 7 << QSize(50, 25);
}

void TestImaging::sizeRules()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, v);
    QFETCH(int, mode);
    QFETCH(QSize, expected);
    int nw = 0;
    int nh = 0;
    QVERIFY(resizedSize(w, h, v, mode, &nw, &nh));
    QCOMPARE(QSize(nw, nh), expected);
    QVERIFY(!resizedSize(w, h, 0, mode, &nw, &nh));
}

void TestImaging::resizeWritesComputedSize_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QSize>("sourceSize");
    QTest::addColumn<int>("v");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("jpeg by width") << "w.jpg" << QSize(1000, 751) << 480 << 0 << QSize(480, 361);
    QTest::newRow("jpeg big shrink") << "big.jpg" << QSize(2000, 1500) << 100 << 0 << QSize(100, 75);
    QTest::newRow("png by ratio") << "r.png" << QSize(100, 50) << 3 << 2 << QSize(34, 17);
    QTest::newRow("webp by height enlarges") << "e.webp" << QSize(40, 30) << 90 << 1 << QSize(120, 90);
}

void TestImaging::resizeWritesComputedSize()
{
    QFETCH(QString, source);
    QFETCH(QSize, sourceSize);
    QFETCH(int, v);
    QFETCH(int, mode);
    QFETCH(QSize, expected);
    fixtures::write(path(source), {.width = sourceSize.width(), .height = sourceSize.height()});
    const QString out = path(QStringLiteral("resized-") + source + QStringLiteral(".jpg"));
    const auto r = resizeimage(path(source), out, QStringLiteral("jpg"), v, 90, mode);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(sizeOf(out), expected);
    // Colour survives the scaling.
    const auto px = fixtures::pixel(out, expected.width() / 2, expected.height() / 2);
    QVERIFY(qAbs(px[0] - 200) < 6 && qAbs(px[1] - 100) < 6 && qAbs(px[2] - 50) < 6);
}

// ---------------------------------------------------------------- encoding

void TestImaging::everyFormatRoundTrips_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("content");
    QTest::newRow("jpg") << "jpg" << "jpeg";
    QTest::newRow("jpeg") << "jpeg" << "jpeg";
    QTest::newRow("png") << "png" << "png";
    QTest::newRow("bmp") << "bmp" << "bmp";
    QTest::newRow("gif") << "gif" << "gif";
    QTest::newRow("tiff") << "tiff" << "tiff";
    QTest::newRow("webp") << "webp" << "webp";
}

void TestImaging::everyFormatRoundTrips()
{
    QFETCH(QString, format);
    QFETCH(QString, content);
    fixtures::write(path("rt.png"), {.width = 33, .height = 21, .colour = {10, 200, 90}});
    const QString folder = QStringLiteral("out-") + format;
    const auto r = convertimage(path("rt.png"), path(folder + "/rt.png"), format, 90);
    QVERIFY(!r.ok); // the output folder does not exist yet
    QVERIFY(QDir(m_dir.path()).mkpath(folder));
    const auto ok = convertimage(path("rt.png"), path(folder + "/rt.png"), format, 90);
    QVERIFY2(ok.ok, qPrintable(ok.message));
    const QString out = path(folder + "/rt.") + format;
    QCOMPARE(contentFormat(out), content);
    QCOMPARE(sizeOf(out), QSize(33, 21));
    const auto px = fixtures::pixel(out, 16, 10);
    QVERIFY2(qAbs(px[0] - 10) < 8 && qAbs(px[1] - 200) < 8 && qAbs(px[2] - 90) < 8,
             qPrintable(QStringLiteral("%1 %2 %3").arg(px[0]).arg(px[1]).arg(px[2])));
    QVERIFY(fixtures::hiddenFiles(path(folder)).isEmpty());
}

void TestImaging::alphaSurvivesOrTurnsBlack_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("keepsAlpha");
    QTest::newRow("png") << "png" << true;
    QTest::newRow("gif") << "gif" << true;
    QTest::newRow("tiff") << "tiff" << true;
    QTest::newRow("webp") << "webp" << true;
    QTest::newRow("jpg") << "jpg" << false;
    QTest::newRow("bmp") << "bmp" << false;
}

void TestImaging::alphaSurvivesOrTurnsBlack()
{
    QFETCH(QString, format);
    QFETCH(bool, keepsAlpha);
    fixtures::write(path("alpha.png"), {.width = 40, .height = 20, .colour = {255, 255, 255}, .alphaLeftHalf = true});
    const auto r = convertimage(path("alpha.png"), path("alpha-out.png"), format, 90);
    QVERIFY2(r.ok, qPrintable(r.message));
    const QString out = path("alpha-out.") + format;
    const auto image = fixtures::load(out);
    const auto left = image.getpoint(2, 10);
    const auto right = image.getpoint(37, 10);
    if (keepsAlpha) {
        QVERIFY(image.has_alpha());
        QCOMPARE(left.back(), 0.0);
        QCOMPARE(right.back(), 255.0);
    } else {
        QVERIFY(!image.has_alpha());
        QVERIFY(left[0] < 8 && left[1] < 8 && left[2] < 8);
        QVERIFY(right[0] > 247);
    }
}

void TestImaging::scalingDoesNotBleedTransparentColour()
{
    // Left half: green but fully transparent; right half: opaque red.
    ensureEngine();
    using vips::VImage;
    VImage x = VImage::xyz(40, 10)[0];
    VImage rgba = (x >= 20).ifthenelse(std::vector<double>{255, 0, 0, 255}, std::vector<double>{0, 255, 0, 0})
                      .cast(VIPS_FORMAT_UCHAR)
                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    rgba.pngsave(QFile::encodeName(path("bleed.png")).constData());
    QVERIFY(resizeimage(path("bleed.png"), path("bleed-out.png"), QStringLiteral("png"), 3, 90, ByRatio).ok);
    const auto out = fixtures::load(path("bleed-out.png"));
    for (int px = 0; px < out.width(); ++px) {
        const auto p = out.getpoint(px, 1);
        if (p[3] > 0)
            QVERIFY2(p[1] < 8, qPrintable(QStringLiteral("green %1 at x %2").arg(p[1]).arg(px)));
    }
}

void TestImaging::greyAndMetadata()
{
    ensureEngine();
    using vips::VImage;
    VImage grey = VImage::black(30, 20).new_from_image({128}).cast(VIPS_FORMAT_UCHAR).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    grey.set(VIPS_META_XMP_NAME, nullptr, const_cast<char *>("<x:xmpmeta>where</x:xmpmeta>"), 28);
    grey.pngsave(QFile::encodeName(path("grey.png")).constData());
    QVERIFY(fixtures::load(path("grey.png")).get_typeof(VIPS_META_XMP_NAME) != 0);
    for (const char *name : {"bmp", "png", "jpg"}) {
        const QString format = QString::fromLatin1(name);
        QVERIFY(convertimage(path("grey.png"), path("grey-out.png"), format, 90).ok);
        const auto out = fixtures::load(path("grey-out.") + format);
        QCOMPARE(QSize(out.width(), out.height()), QSize(30, 20));
        QVERIFY(qAbs(out.getpoint(5, 5)[0] - 128) < 3);
        QCOMPARE(out.get_typeof(VIPS_META_XMP_NAME), GType(0)); // camera data is not copied
    }
}

void TestImaging::resolutionIsKept_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("jpg") << "jpg";
    QTest::newRow("png") << "png";
    QTest::newRow("tiff") << "tiff";
    QTest::newRow("bmp") << "bmp";
}

void TestImaging::resolutionIsKept()
{
    QFETCH(QString, format);
    fixtures::write(path("dpi.png"), {.width = 200, .height = 100, .dpi = 300});
    const QString out = path("dpi-out.") + format;
    const auto r = resizeimage(path("dpi.png"), out, format, 50, 90, ByWidth);
    QVERIFY2(r.ok, qPrintable(r.message));
    const auto image = fixtures::load(out);
    QCOMPARE(image.width(), 50);
    QVERIFY2(qAbs(image.xres() * 25.4 - 300) < 1, qPrintable(QString::number(image.xres() * 25.4)));
    QVERIFY(qAbs(image.yres() * 25.4 - 300) < 1);
}

void TestImaging::exifOrientationIsApplied()
{
    // Stored 200 x 100 and tagged "rotate 90 clockwise": upright it is 100 x 200.
    fixtures::write(path("phone.jpg"), {.width = 200, .height = 100, .orientation = 6});
    ImageInfo info;
    QVERIFY(imageInfo(path("phone.jpg"), &info).ok);
    QCOMPARE(QSize(info.width, info.height), QSize(100, 200));
    QVERIFY(convertimage(path("phone.jpg"), path("phone-up.png"), QStringLiteral("png"), 90).ok);
    QCOMPARE(sizeOf(path("phone-up.png")), QSize(100, 200));
    QVERIFY(resizeimage(path("phone.jpg"), path("phone-50.jpg"), QStringLiteral("jpg"), 50, 90, ByWidth).ok);
    QCOMPARE(sizeOf(path("phone-50.jpg")), QSize(50, 100));
}

void TestImaging::webpSourcesAreDecodedByContent()
{
    // WebP content under a .jpg name goes through the WebP decoder...
    fixtures::write(path("real.webp"), {.width = 30, .height = 20, .colour = {0, 0, 255}, .alphaLeftHalf = true});
    QFile::copy(path("real.webp"), path("disguised.jpg"));
    QVERIFY(convertimage(path("disguised.jpg"), path("from-webp.png"), QStringLiteral("png"), 90).ok);
    const auto image = fixtures::load(path("from-webp.png"));
    QCOMPARE(QSize(image.width(), image.height()), QSize(30, 20));
    QCOMPARE(image.getpoint(1, 1).back(), 0.0);
    QCOMPARE(image.getpoint(28, 1), (std::vector<double>{0, 0, 255, 255}));
    // ...and JPEG content under a .webp name through the regular loader.
    fixtures::write(path("disguised-src.jpg"), {.width = 30, .height = 20});
    QFile::copy(path("disguised-src.jpg"), path("jpeg.webp"));
    QVERIFY(convertimage(path("jpeg.webp"), path("from-jpeg.png"), QStringLiteral("png"), 90).ok);
    QVERIFY(webptofile(path("real.webp"), path("wf.x"), QStringLiteral("jpg"), 90).ok);
    QCOMPARE(contentFormat(path("wf.jpg")), QStringLiteral("jpeg"));
}

void TestImaging::destinationMayBeTheSource()
{
    fixtures::write(path("self.jpg"), {.width = 400, .height = 300});
    const auto r = resizeimage(path("self.jpg"), path("self.jpg"), QStringLiteral("jpg"), 100, 80, ByWidth);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(sizeOf(path("self.jpg")), QSize(100, 75));
    QVERIFY(convertimage(path("self.jpg"), path("self.jpg"), QStringLiteral("jpg"), 80).ok);
    QCOMPARE(sizeOf(path("self.jpg")), QSize(100, 75));
}

void TestImaging::badInputsFailCleanly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QByteArray truncatedJpeg;
    {
        QTemporaryDir tmp;
        fixtures::write(tmp.filePath("t.jpg"), {.width = 300, .height = 300});
        truncatedJpeg = fixtures::readBytes(tmp.filePath("t.jpg"));
        truncatedJpeg.truncate(truncatedJpeg.size() / 2);
    }
    // A valid PNG signature and IHDR claiming 100000 x 100000 pixels.
    QByteArray bomb = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000186a0000186a00802000000");
    bomb += QByteArray(4, '\0');
    QTest::newRow("missing") << "missing.png" << QByteArray();
    QTest::newRow("empty") << "empty.png" << QByteArray("");
    QTest::newRow("one byte") << "one.png" << QByteArray("\x89");
    QTest::newRow("text named png") << "text.png" << QByteArray("just some text\n");
    QTest::newRow("truncated jpeg") << "trunc.jpg" << truncatedJpeg;
    QTest::newRow("riff that is not webp") << "wave.webp" << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16);
    QTest::newRow("huge declared size") << "bomb.png" << bomb;
}

void TestImaging::badInputsFailCleanly()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString source = dir.filePath(name);
    if (name != u"missing.png")
        fixtures::writeBytes(source, bytes);
    QVERIFY(QDir(dir.path()).mkpath("out"));
    const QString out = dir.filePath("out/x.png");

    const auto converted = convertimage(source, out, QStringLiteral("png"), 90);
    QVERIFY(!converted.ok);
    QVERIFY(!converted.message.isEmpty());
    const auto resized = resizeimage(source, out, QStringLiteral("png"), 10, 90, ByWidth);
    QVERIFY(!resized.ok);
    CutOptions cut;
    cut.count = 2;
    QVERIFY(!cutimage(source, dir.filePath("out/"), cut).ok);
    QVERIFY(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestImaging::failedSaveKeepsExistingFile()
{
    fixtures::writeBytes(path("keep-src.png"), "not an image at all");
    fixtures::write(path("keep.png"), {.width = 5, .height = 5});
    const QByteArray before = fixtures::readBytes(path("keep.png"));
    QVERIFY(!convertimage(path("keep-src.png"), path("keep.png"), QStringLiteral("png"), 90).ok);
    QCOMPARE(fixtures::readBytes(path("keep.png")), before);
}

void TestImaging::resultBeyondFormatLimitIsRefused()
{
    fixtures::write(path("wide.png"), {.width = 200, .height = 10});
    QVERIFY(QDir(m_dir.path()).mkpath("limit"));
    const auto r = resizeimage(path("wide.png"), path("limit/wide.webp"), QStringLiteral("webp"), 20000, 90, ByWidth);
    QVERIFY(!r.ok);
    QVERIFY(r.message.contains(QStringLiteral("16383")));
    QVERIFY(QDir(path("limit")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// ---------------------------------------------------------------- cutting

void TestImaging::stripTable_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("heights");
    QTest::newRow("3 parts of 1000") << 1000 << false << 3 << QList<int>{334, 334, 332};
    QTest::newRow("fixed 300 of 1000") << 1000 << true << 300 << QList<int>{300, 300, 300, 100};
    QTest::newRow("fixed taller than image") << 1000 << true << 5000 << QList<int>{1000};
    QTest::newRow("6 parts of 10") << 10 << false << 6 << QList<int>{2, 2, 2, 2, 2};
    QTest::newRow("7 parts of 10") << 10 << false << 7 << QList<int>{2, 2, 2, 2, 2};
    QTest::newRow("huge count, short image") << 3 << false << 2000000000 << QList<int>{1, 1, 1};
    QTest::newRow("odd fixed height") << 10 << true << 3 << QList<int>{3, 3, 3, 1};
    QTest::newRow("no count") << 10 << false << 0 << QList<int>{};
}

void TestImaging::stripTable()
{
    QFETCH(int, height);
    QFETCH(bool, fixed);
    QFETCH(int, count);
    QFETCH(QList<int>, heights);
    const auto strips = pixvane::imaging::stripTable(height, fixed, count);
    QList<int> got;
    for (size_t i = 0; i < strips.size(); ++i) {
        got.append(strips[i].height);
        if (i > 0)
            QCOMPARE(strips[i].top, strips[i - 1].top + strips[0].height);
    }
    QCOMPARE(got, heights);
}

void TestImaging::cutWritesStrips_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("heights");
    QTest::newRow("equal parts") << "photo.png" << "jpg" << false << 3 << QList<int>{334, 334, 332};
    QTest::newRow("fixed height, png content") << "photo.png" << "png" << true << 300 << QList<int>{300, 300, 300, 100};
    QTest::newRow("many dots, webp") << "a.b.png" << "webp" << false << 2 << QList<int>{500, 500};
    QTest::newRow("empty strips skipped") << "tiny.png" << "png" << false << 700 << QList<int>(500, 2);
    QTest::newRow("unaligned strips, jpeg") << "photo.jpg" << "jpg" << true << 333 << QList<int>{333, 333, 333, 1};
}

void TestImaging::cutWritesStrips()
{
    QFETCH(QString, source);
    QFETCH(QString, format);
    QFETCH(bool, fixed);
    QFETCH(int, count);
    QFETCH(QList<int>, heights);
    QTemporaryDir dir;
    fixtures::writeGradient(dir.filePath(source), 100, 1000);
    QVERIFY(QDir(dir.path()).mkpath("out"));
    CutOptions options;
    options.format = format;
    options.fixedHeight = fixed;
    options.count = count;
    QStringList written;
    const auto r = cutimage(dir.filePath(source), dir.filePath("out/"), options, &written);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(written.size(), heights.size());
    int top = 0;
    for (int i = 0; i < heights.size(); ++i) {
        const QString piece = dir.filePath(QStringLiteral("out/%1_cut_%2_.%3").arg(source).arg(i + 1).arg(format));
        QCOMPARE(written[i], piece);
        QCOMPARE(contentFormat(piece), mimesubtype(format));
        QCOMPARE(sizeOf(piece), QSize(100, heights[i]));
        // The first row of each strip is the source row at its top.
        if (format == u"png")
            QCOMPARE(fixtures::pixel(piece, 50, 0)[0], double(top % 256));
        top += heights[i];
    }
}

void TestImaging::cutHandsPiecesToConverter()
{
    QTemporaryDir dir;
    // A stand-in converter that records its arguments, one call per line.
    const QString converter = dir.filePath(converterName());
    fixtures::writeBytes(converter, "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$(dirname \"$0\")/calls.txt\"\necho >> \"$(dirname \"$0\")/calls.txt\"\n");
    QFile::setPermissions(converter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixtures::writeGradient(dir.filePath("photo.png"), 100, 1000);
    QVERIFY(QDir(dir.path()).mkpath("out"));
    CutOptions options;
    options.format = QStringLiteral("webp");
    options.count = 2;
    options.converterDir = dir.path();
    options.sizeText = QStringLiteral(" 480");
    options.quality = 77;
    QVERIFY(cutimage(dir.filePath("photo.png"), dir.filePath("out/"), options).ok);
    const QString out = QFileInfo(dir.filePath("out")).absoluteFilePath();
    for (int i = 1; i <= 2; ++i)
        QCOMPARE(contentFormat(dir.filePath(QStringLiteral("out/photo.png_cut_%1_.jpg").arg(i))), QStringLiteral("jpeg"));
    const QStringList calls = QString::fromUtf8(fixtures::readBytes(dir.filePath("calls.txt"))).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(calls, (QStringList{
        dir.filePath("out/") + "photo.png_cut_1_.jpg|" + out + "/photo.png_cut_1_.webp|77|4| 480|",
        dir.filePath("out/") + "photo.png_cut_2_.jpg|" + out + "/photo.png_cut_2_.webp|77|4| 480|"}));
}

void TestImaging::converterTimeoutIsReported()
{
    QTemporaryDir dir;
    const QString converter = dir.filePath(converterName());
    fixtures::writeBytes(converter, "#!/bin/sh\nsleep 30\n");
    QFile::setPermissions(converter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixtures::write(dir.filePath("p.png"), {.width = 10, .height = 10});
    CutOptions options;
    options.format = QStringLiteral("webp");
    options.count = 1;
    options.converterDir = dir.path();
    options.converterTimeoutMs = 300;
    const auto r = cutimage(dir.filePath("p.png"), dir.path() + u'/', options);
    QVERIFY(!r.ok);
    QVERIFY(!pixvane::runwait(dir.filePath("nonexistent"), {}, 1000).ok);
}

// ---------------------------------------------------------------- merging

void TestImaging::mergeLayout_data()
{
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::addColumn<bool>("unify");
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QList<QRect>>("rects");
    QTest::newRow("not unified") << QList<QSize>{{800, 600}, {400, 300}} << false << QSize(800, 900)
                                 << QList<QRect>{{0, 0, 800, 600}, {0, 600, 400, 300}};
    QTest::newRow("unified, top scaled") << QList<QSize>{{800, 600}, {400, 300}} << true << QSize(400, 600)
                                         << QList<QRect>{{0, 0, 400, 300}, {0, 300, 400, 300}};
    QTest::newRow("unified, bottom scaled") << QList<QSize>{{400, 300}, {800, 601}} << true << QSize(400, 601)
                                            << QList<QRect>{{0, 0, 400, 300}, {0, 300, 400, 301}};
    QTest::newRow("three unified") << QList<QSize>{{1000, 100}, {500, 100}, {250, 100}} << true << QSize(250, 175)
                                   << QList<QRect>{{0, 0, 250, 25}, {0, 25, 250, 50}, {0, 75, 250, 100}};
    QTest::newRow("three not unified") << QList<QSize>{{10, 5}, {30, 5}, {20, 5}} << false << QSize(30, 15)
                                       << QList<QRect>{{0, 0, 10, 5}, {0, 5, 30, 5}, {0, 10, 20, 5}};
}

void TestImaging::mergeLayout()
{
    QFETCH(QList<QSize>, sizes);
    QFETCH(bool, unify);
    QFETCH(QSize, canvas);
    QFETCH(QList<QRect>, rects);
    const auto layout = pixvane::imaging::mergeLayout({sizes.begin(), sizes.end()}, unify);
    QCOMPARE(QSize(layout.width, layout.height), canvas);
    QCOMPARE(QList<QRect>(layout.rects.begin(), layout.rects.end()), rects);
}

void TestImaging::mergeDrawsEachImageOnce()
{
    QTemporaryDir dir;
    fixtures::write(dir.filePath("a.png"), {.width = 80, .height = 60, .colour = {255, 0, 0}, .dpi = 150});
    fixtures::write(dir.filePath("b.jpg"), {.width = 40, .height = 30, .colour = {0, 0, 255}});
    MergeReport report;
    const auto r = mergeimages({dir.filePath("a.png"), dir.filePath("b.jpg")}, dir.filePath("合并.jpg"),
                               QStringLiteral("png"), 0, false, &report);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(report.output, dir.filePath("合并.png"));
    QCOMPARE(report.merged, 2);
    const auto image = fixtures::load(report.output);
    QCOMPARE(QSize(image.width(), image.height()), QSize(80, 90));
    QVERIFY(qAbs(image.xres() * 25.4 - 150) < 1);
    QCOMPARE(image.getpoint(10, 10), (std::vector<double>{255, 0, 0, 255}));
    const auto blue = image.getpoint(10, 75);
    QVERIFY(blue[2] > 240 && blue[0] < 15);
    QCOMPARE(image.getpoint(70, 75).back(), 0.0); // right of the narrower image
}

void TestImaging::mergeUnifiedScalesDown()
{
    QTemporaryDir dir;
    fixtures::write(dir.filePath("1.png"), {.width = 1000, .height = 100, .colour = {255, 0, 0}});
    fixtures::write(dir.filePath("2.png"), {.width = 500, .height = 100, .colour = {0, 255, 0}});
    fixtures::write(dir.filePath("3.png"), {.width = 250, .height = 100, .colour = {0, 0, 255}});
    MergeReport report;
    QVERIFY(mergeimages({dir.filePath("1.png"), dir.filePath("2.png"), dir.filePath("3.png")},
                        dir.filePath("m"), QStringLiteral("png"), 90, true, &report).ok);
    QCOMPARE(report.output, dir.filePath("m.png"));
    const auto image = fixtures::load(report.output);
    QCOMPARE(QSize(image.width(), image.height()), QSize(250, 175));
    QVERIFY(!image.has_alpha());
    QCOMPARE(image.getpoint(100, 12), (std::vector<double>{255, 0, 0}));
    QCOMPARE(image.getpoint(100, 50), (std::vector<double>{0, 255, 0}));
    QCOMPARE(image.getpoint(100, 150), (std::vector<double>{0, 0, 255}));
}

void TestImaging::mergeSkipsUnreadableImages()
{
    QTemporaryDir dir;
    fixtures::write(dir.filePath("a.png"), {.width = 10, .height = 10});
    fixtures::writeBytes(dir.filePath("bad.png"), "garbage");
    fixtures::write(dir.filePath("c.png"), {.width = 10, .height = 10});
    MergeReport report;
    QVERIFY(mergeimages({dir.filePath("a.png"), dir.filePath("bad.png"), dir.filePath("c.png")},
                        dir.filePath("m.jpg"), QStringLiteral("jpg"), 90, false, &report).ok);
    QCOMPARE(report.merged, 2);
    QCOMPARE(report.skipped.size(), 1);
    QCOMPARE(sizeOf(dir.filePath("m.jpg")), QSize(10, 20));
    // One readable image is not a merge: nothing is written.
    QVERIFY(!mergeimages({dir.filePath("a.png"), dir.filePath("bad.png")}, dir.filePath("n.jpg"),
                         QStringLiteral("jpg"), 90, false).ok);
    QVERIFY(!QFileInfo::exists(dir.filePath("n.jpg")));
}

QTEST_GUILESS_MAIN(TestImaging)
#include "tst_imaging.moc"
