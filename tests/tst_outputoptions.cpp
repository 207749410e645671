// Output options beyond format and quality: never larger than the source,
// a target size, the source's EXIF kept (without its GPS position unless
// asked), progressive JPEG and PNG palettes; and their settings keys. The
// pictures are made here with libvips, the EXIF block by hand.
#include "fixtures.h"

#include "batch/mainsettings.h"
#include "batch/runner.h"
#include "imaging/loader.h"
#include "imaging/writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace pixvane;
using fixtures::runLines;
using vips::VImage;

namespace {

QByteArray native(const QString &path) { return QFile::encodeName(path); }

void put16(QByteArray &d, int v)
{
    d.append(char(v & 0xff));
    d.append(char((v >> 8) & 0xff));
}

void put32(QByteArray &d, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        d.append(char((v >> (8 * i)) & 0xff));
}

void entry(QByteArray &d, int tag, int type, quint32 count, quint32 value)
{
    put16(d, tag);
    put16(d, type);
    put32(d, count);
    put32(d, value);
}

// An EXIF block as JPEG files carry it ("Exif\0\0", then a little-endian
// TIFF): IFD 0 with Make "PixTest", the orientation and, with gps, a GPS
// directory holding latitude N 10 11 12.
QByteArray exifBlock(int orientation, bool gps)
{
    QByteArray t("II*\0", 4);
    put32(t, 8);
    const int entries = gps ? 3 : 2;
    const quint32 makeAt = 8 + 2 + quint32(entries) * 12 + 4;
    const quint32 gpsAt = makeAt + 8;
    put16(t, entries);
    entry(t, 0x010F, 2, 8, makeAt);                         // Make
    entry(t, 0x0112, 3, 1, quint32(orientation));           // Orientation
    if (gps)
        entry(t, 0x8825, 4, 1, gpsAt);                      // GPS directory
    put32(t, 0);
    t.append("PixTest\0", 8);
    if (gps) {
        put16(t, 2);
        entry(t, 0x0001, 2, 2, 'N');                        // GPSLatitudeRef
        entry(t, 0x0002, 5, 3, gpsAt + 2 + 2 * 12 + 4);     // GPSLatitude
        put32(t, 0);
        for (quint32 v : {10u, 11u, 12u}) {
            put32(t, v);
            put32(t, 1);
        }
    }
    return QByteArray("Exif\0\0", 6) + t;
}

// Noise compresses badly: an encoding at high quality is larger than the
// same picture at low quality, which makes sizes easy to place.
VImage noise(int width, int height)
{
    imaging::ensureEngine();
    std::vector<VImage> bands;
    for (int seed : {1, 2, 3})
        bands.push_back(VImage::gaussnoise(width, height, VImage::option()->set("sigma", 40.0)->set("seed", seed)));
    return VImage::bandjoin(bands).linear(1, 128).cast(VIPS_FORMAT_UCHAR).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// A photo-like JPEG with camera data: orientation, make and GPS position.
void writeCameraJpeg(const QString &path, int width, int height, int orientation, bool gps)
{
    VImage image = noise(width, height).copy();
    const QByteArray exif = exifBlock(orientation, gps);
    vips_image_set_blob_copy(image.get_image(), VIPS_META_EXIF_NAME, exif.constData(), size_t(exif.size()));
    image.jpegsave(native(path).constData(), VImage::option()->set("Q", 75));
}

VImage loadVips(const QString &path) { return VImage::new_from_file(native(path).constData()); }

bool hasField(const VImage &image, const char *name) { return image.get_typeof(name) != 0; }

bool hasGps(const VImage &image)
{
    gchar **fields = vips_image_get_fields(image.get_image());
    bool found = false;
    for (gchar **f = fields; *f; ++f)
        found = found || g_str_has_prefix(*f, "exif-ifd3-");
    g_strfreev(fields);
    return found;
}

JobOptions compress(const QString &source, const QString &out, const QString &format)
{
    JobOptions o;
    o.job = Job::Compress;
    o.list = {source};
    o.format = format;
    o.outdir = out;
    o.keepSize = true;
    o.threads = 1;
    return o;
}

} // namespace

class TestOutputOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { imaging::ensureEngine(); }

    void noLarger_data();
    void noLarger();
    void noLargerInPlaceKeepsTheSource();
    void maxKb_data();
    void maxKb();
    void metadata_data();
    void metadata();
    void encoderOptions();
    void settingsKeys();
};

void TestOutputOptions::noLarger_data()
{
    QTest::addColumn<QString>("source");  // file name made in the test
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("width");       // 0: own size
    QTest::addColumn<bool>("keptSource"); // the output is the source's bytes

    // A JPEG saved at 75 comes out larger at 100.
    QTest::newRow("same format, larger: source kept") << "a.jpg" << "jpg" << 100 << 0 << true;
    QTest::newRow(".jpeg and jpg are one format") << "a.jpeg" << "jpg" << 100 << 0 << true;
    QTest::newRow("same format, smaller: encoded") << "a.jpg" << "jpg" << 20 << 0 << false;
    QTest::newRow("format changes: rule off") << "a.jpg" << "png" << 90 << 0 << false;
    QTest::newRow("size changes: rule off") << "a.jpg" << "jpg" << 100 << 100 << false;
    QTest::newRow("resize to its own width: rule on") << "a.jpg" << "jpg" << 100 << 160 << true;
    QTest::newRow("PNG no smaller") << "a.png" << "png" << 90 << 0 << true;
}

void TestOutputOptions::noLarger()
{
    QFETCH(QString, source);
    QFETCH(QString, format);
    QFETCH(int, quality);
    QFETCH(int, width);
    QFETCH(bool, keptSource);

    QTemporaryDir dir;
    const QString path = dir.filePath(source);
    if (source.endsWith(u".png"))
        noise(160, 120).pngsave(native(path).constData(), VImage::option()->set("compression", 9));
    else
        writeCameraJpeg(path, 160, 120, 1, false);
    const QByteArray original = fixtures::readBytes(path);

    JobOptions o = compress(path, dir.filePath(QStringLiteral("out")), format);
    o.quality = quality;
    o.noLarger = true;
    if (width > 0) {
        o.keepSize = false;
        o.sizeText = QString::number(width);
    }
    RunSummary summary;
    const QStringList lines = runLines(o, &summary);
    QCOMPARE(summary.failed, 0);
    const QString output = dir.filePath(QStringLiteral("out/a.") + format);
    const QByteArray written = fixtures::readBytes(output);
    QVERIFY(!written.isEmpty());
    QCOMPARE(written == original, keptSource);
    QCOMPARE(lines.join(u'\n').contains(QStringLiteral("已写入原文件的内容")), keptSource);
    if (!keptSource && format == QFileInfo(source).suffix() && width == 0)
        QVERIFY(written.size() < original.size());
    QVERIFY(fixtures::hiddenFiles(dir.filePath(QStringLiteral("out"))).isEmpty());
}

// The output replaces its own source: a re-encoding that is not smaller
// leaves the file as it was, byte for byte.
void TestOutputOptions::noLargerInPlaceKeepsTheSource()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.jpg"));
    writeCameraJpeg(path, 160, 120, 1, false);
    const QByteArray original = fixtures::readBytes(path);
    JobOptions o = compress(path, dir.path(), QStringLiteral("jpg"));
    o.quality = 100;
    o.noLarger = true;
    RunSummary summary;
    runLines(o, &summary);
    QCOMPARE(summary.failed, 0);
    QCOMPARE(fixtures::readBytes(path), original);
    QVERIFY(fixtures::hiddenFiles(dir.path()).isEmpty());
}

void TestOutputOptions::maxKb_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("maxKb");
    QTest::addColumn<int>("outcome"); // 0 fits at the asked quality, 1 fits lower, 2 fails, 3 rule off

    // Noise of 256x256 takes about 60 KB as JPEG at 90, a few KB at 10;
    // of 640x640, more than 1 KB at any quality.
    QTest::newRow("jpg fits at the quality asked") << "jpg" << 256 << 1000 << 0;
    QTest::newRow("jpg bisected") << "jpg" << 256 << 20 << 1;
    QTest::newRow("jpg cannot fit") << "jpg" << 640 << 1 << 2;
    QTest::newRow("webp bisected") << "webp" << 256 << 20 << 1;
    QTest::newRow("webp cannot fit") << "webp" << 640 << 1 << 2;
    QTest::newRow("avif bisected") << "avif" << 256 << 12 << 1;
    QTest::newRow("png: no quality to lower") << "png" << 256 << 1 << 3;
}

void TestOutputOptions::maxKb()
{
    QFETCH(QString, format);
    QFETCH(int, side);
    QFETCH(int, maxKb);
    QFETCH(int, outcome);

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("n.png"));
    noise(side, side).pngsave(native(source).constData());
    JobOptions o = compress(source, dir.filePath(QStringLiteral("out")), format);
    o.quality = 90;
    o.maxKb = maxKb;
    RunSummary summary;
    const QStringList lines = runLines(o, &summary);
    const QString output = dir.filePath(QStringLiteral("out/n.") + format);
    const QString all = lines.join(u'\n');
    if (outcome == 2) {
        QCOMPARE(summary.failed, 1);
        QVERIFY2(all.contains(QStringLiteral("无法压缩到 %1 KB 以内").arg(maxKb)), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("时最小为")), qPrintable(all));
        QVERIFY(!QFileInfo::exists(output));
    } else {
        QCOMPARE(summary.failed, 0);
        const qint64 size = QFileInfo(output).size();
        QVERIFY(size > 0);
        if (outcome != 3)
            QVERIFY2(size <= qint64(maxKb) * 1024, qPrintable(QString::number(size)));
        const QRegularExpression chosen(QStringLiteral("以质量 (\\d+) 保存"));
        const QRegularExpressionMatch m = chosen.match(all);
        QCOMPARE(m.hasMatch(), outcome != 3);
        if (outcome == 0)
            QCOMPARE(m.captured(1).toInt(), 90);
        if (outcome == 1)
            QVERIFY(m.captured(1).toInt() < 90);
        QCOMPARE(loadVips(output).width(), side);
    }
    QVERIFY(fixtures::hiddenFiles(dir.filePath(QStringLiteral("out"))).isEmpty());
}

void TestOutputOptions::metadata_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("keepExif");
    QTest::addColumn<bool>("keepGps");

    for (const char *format : {"jpg", "webp", "png"}) {
        QTest::addRow("%s: no EXIF by default", format) << format << false << false;
        QTest::addRow("%s: EXIF without GPS", format) << format << true << false;
        QTest::addRow("%s: EXIF with GPS", format) << format << true << true;
    }
}

// The source is stored sideways (orientation 6): the output is upright and
// must not tell viewers to turn it again.
void TestOutputOptions::metadata()
{
    QFETCH(QString, format);
    QFETCH(bool, keepExif);
    QFETCH(bool, keepGps);

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("cam.jpg"));
    writeCameraJpeg(source, 64, 32, 6, true);
    JobOptions o = compress(source, dir.filePath(QStringLiteral("out")), format);
    o.keepExif = keepExif;
    o.keepGps = keepGps;
    RunSummary summary;
    runLines(o, &summary);
    QCOMPARE(summary.failed, 0);

    const VImage out = loadVips(dir.filePath(QStringLiteral("out/cam.") + format));
    QCOMPARE(out.width(), 32);
    QCOMPARE(out.height(), 64);
    QCOMPARE(hasField(out, "exif-ifd0-Make"), keepExif);
    QCOMPARE(hasGps(out), keepExif && keepGps);
    if (hasField(out, VIPS_META_ORIENTATION))
        QCOMPARE(out.get_int(VIPS_META_ORIENTATION), 1);
    if (!keepExif) {
        QVERIFY(!hasField(out, VIPS_META_XMP_NAME));
        QVERIFY(!hasField(out, VIPS_META_IPTC_NAME));
    }
}

void TestOutputOptions::encoderOptions()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("n.png"));
    noise(128, 96).pngsave(native(source).constData());

    for (bool progressive : {false, true}) {
        JobOptions o = compress(source, dir.filePath(QStringLiteral("jpg%1").arg(progressive)), QStringLiteral("jpg"));
        o.progressive = progressive;
        runLines(o);
        const VImage out = loadVips(o.outdir + QStringLiteral("/n.jpg"));
        QCOMPARE(out.get_int("jpeg-multiscan") != 0, progressive);
    }
    for (bool palette : {false, true}) {
        JobOptions o = compress(source, dir.filePath(QStringLiteral("png%1").arg(palette)), QStringLiteral("png"));
        o.pngPalette = palette;
        runLines(o);
        const VImage out = loadVips(o.outdir + QStringLiteral("/n.png"));
        QCOMPARE(hasField(out, "palette-bit-depth"), palette);
        QCOMPARE(out.width(), 128);
    }
}

// The new keys are written once they leave their defaults, so a file of a
// user who never sets them keeps its thirteen keys; they read back.
void TestOutputOptions::settingsKeys()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("config.ini"));
    QVERIFY(MainSettings().save(ini));
    QVERIFY(!fixtures::readBytes(ini).contains("maxkb"));

    MainSettings s;
    s.maxkb = 200;
    s.nolarger = 1;
    s.keepexif = 1;
    s.pngpalette = 1;
    QVERIFY(s.save(ini));
    MainSettings back = MainSettings::load(ini);
    QCOMPARE(back.maxkb, 200);
    QCOMPARE(back.nolarger, 1);
    QCOMPARE(back.keepexif, 1);
    QCOMPARE(back.keepgps, 0);
    QCOMPARE(back.pngpalette, 1);

    // Set back to the default: the key stays, with its new value.
    back.maxkb = 0;
    QVERIFY(back.save(ini));
    QVERIFY(fixtures::readBytes(ini).contains("maxkb=0"));
    QCOMPARE(MainSettings::load(ini).maxkb, 0);
}

QTEST_GUILESS_MAIN(TestOutputOptions)
#include "tst_outputoptions.moc"
