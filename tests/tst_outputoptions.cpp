// Output options beyond format and quality: never larger than the source,
// a target size, the source's EXIF kept (without its GPS position unless
// asked), progressive JPEG and PNG palettes; and their settings keys. The
// pictures are made here with libvips, the EXIF block by hand; exiftool
// adds what libvips cannot write and reads every block of the outputs.
#include "fixtures.h"

#include "batch/mainsettings.h"
#include "batch/runner.h"
#include "batch/outcometext.h"
#include "batch/runplan.h"
#include "imaging/loader.h"
#include "imaging/metadata.h"
#include "imaging/writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>
#include <random>

using namespace pixvane;
using fixtures::runLines;
using vips::VImage;

namespace {

QByteArray native(const QString &path) { return QFile::encodeName(path); }

using fixtures::put16;
using fixtures::put32;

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
    fixtures::tiffEntry(t, 0x010F, 2, 8, makeAt);                         // Make
    fixtures::tiffEntry(t, 0x0112, 3, 1, quint32(orientation));           // Orientation
    if (gps)
        fixtures::tiffEntry(t, 0x8825, 4, 1, gpsAt);                      // GPS directory
    put32(t, 0);
    t.append("PixTest\0", 8);
    if (gps) {
        put16(t, 2);
        fixtures::tiffEntry(t, 0x0001, 2, 2, 'N');                        // GPSLatitudeRef
        fixtures::tiffEntry(t, 0x0002, 5, 3, gpsAt + 2 + 2 * 12 + 4);     // GPSLatitude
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

// The image data of a JPEG (from its first quantisation table) or a PNG
// (from its first IDAT chunk): what a file keeps when only metadata leaves it.
QByteArray imageData(const QByteArray &file)
{
    const qsizetype at = file.startsWith("\x89PNG") ? file.indexOf("IDAT") - 4 : file.indexOf("\xFF\xDB");
    return at < 0 ? QByteArray() : file.mid(at);
}

// ---- sources carrying a position in every block their format has ----------

// Every piece of metadata of the sources says "PixTest", and every piece
// holding a position says "GPS" or is a GPS tag: an output without either
// word kept nothing of the source's metadata, without the second nothing
// of its position.
const QByteArray kXmpWithGps = QByteArrayLiteral(
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "    xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:GPSLatitude=\"10,11.2N\" exif:GPSVersionID=\"2.3.0.0\">\n"
    "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">PixTest caption</rdf:li></rdf:Alt></dc:description>\n"
    "   <exif:GPSLongitude>20,30.5E</exif:GPSLongitude>\n"
    "   <exif:GPSAltitude>100/1</exif:GPSAltitude>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>");

VImage withCameraData(const VImage &image)
{
    VImage out = image.copy();
    const QByteArray exif = exifBlock(1, true);
    vips_image_set_blob_copy(out.get_image(), VIPS_META_EXIF_NAME, exif.constData(), size_t(exif.size()));
    vips_image_set_blob_copy(out.get_image(), VIPS_META_XMP_NAME, kXmpWithGps.constData(), size_t(kXmpWithGps.size()));
    return out;
}

QString exiftool() { return QStandardPaths::findExecutable(QStringLiteral("exiftool")); }

// Runs exiftool; its standard output, or a failed check.
QByteArray runExiftool(const QStringList &arguments)
{
    QProcess p;
    p.start(exiftool(), arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        qFatal("exiftool did not finish");
    if (p.exitCode() != 0)
        qWarning("exiftool %s: %s", qPrintable(arguments.join(u' ')), p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

// Adds tags with exiftool, for the formats libvips writes no metadata into.
void addTags(const QString &path, const QStringList &tags)
{
    runExiftool(QStringList{QStringLiteral("-m"), QStringLiteral("-q"), QStringLiteral("-overwrite_original")} + tags
                + QStringList{path});
}

// Every tag of every block exiftool finds in each file ("-a -G1": the
// duplicates too, each under the group it lies in), by file path.
QMap<QString, QJsonObject> tagsOf(const QStringList &files)
{
    const QByteArray json = runExiftool(QStringList{QStringLiteral("-j"), QStringLiteral("-a"), QStringLiteral("-G1"),
                                                    QStringLiteral("-n")} + files);
    QMap<QString, QJsonObject> tags;
    for (const QJsonValue &file : QJsonDocument::fromJson(json).array())
        tags.insert(file[QStringLiteral("SourceFile")].toString(), file.toObject());
    return tags;
}

// "Group:Tag=value" of the tags whose name or text holds word; the file's
// own properties (group System) aside.
QStringList tagsWith(const QJsonObject &tags, QStringView word)
{
    QStringList found;
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        if (it.key() == u"SourceFile" || it.key().startsWith(u"System:"))
            continue;
        const QString value = it.value().isString() ? it.value().toString()
                                                    : QString::fromUtf8(QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact));
        if (it.key().contains(word, Qt::CaseInsensitive) || value.contains(word, Qt::CaseInsensitive))
            found.append(it.key() + u'=' + value);
    }
    return found;
}

QStringList gpsTags(const QJsonObject &tags) { return tagsWith(tags, u"GPS"); }
QStringList sourceTags(const QJsonObject &tags) { return tagsWith(tags, u"PixTest"); }

const QStringList kAllFormats{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("webp"),
                              QStringLiteral("tiff"), QStringLiteral("avif"), QStringLiteral("gif"),
                              QStringLiteral("jxl"), QStringLiteral("bmp")};

// The formats libvips 8.14 writes a source's EXIF into, and its XMP.
bool writesExif(const QString &format)
{
    return format == u"jpg" || format == u"png" || format == u"webp" || format == u"avif";
}

bool writesXmp(const QString &format) { return writesExif(format) || format == u"tiff"; }

// Writes the sources into folder: "photo.jpg" (EXIF and XMP with GPS, a
// comment), "scan.png" (the same, and text chunks), and "same.<format>" in
// each output format, with all the metadata its format can hold.
void writeSources(const QString &folder)
{
    const VImage pixels = noise(96, 64);
    const VImage camera = withCameraData(pixels);
    auto path = [&](const QString &name) { return QFile::encodeName(QDir(folder).filePath(name)); };

    // A JPEG comment, which libvips neither reads nor writes: put in by hand
    // after the start of image.
    camera.jpegsave(path(QStringLiteral("same.jpg")).constData(), VImage::option()->set("Q", 75));
    QByteArray jpeg = fixtures::readBytes(QFile::decodeName(path(QStringLiteral("same.jpg"))));
    const QByteArray comment("PixTest comment at GPS 10.1866 N");
    jpeg.insert(2, QByteArray("\xFF\xFE", 2) + char((comment.size() + 2) >> 8) + char((comment.size() + 2) & 0xff) + comment);
    fixtures::writeBytes(QFile::decodeName(path(QStringLiteral("same.jpg"))), jpeg);
    fixtures::writeBytes(QFile::decodeName(path(QStringLiteral("photo.jpg"))), jpeg);

    VImage png = camera.copy();
    png.set("png-comment-0-Comment", "PixTest at GPS 10.1866 N 20.5083 E");
    png.set("png-comment-1-Description", "PixTest description");
    png.pngsave(path(QStringLiteral("same.png")).constData(), VImage::option()->set("compression", 9));
    png.pngsave(path(QStringLiteral("scan.png")).constData(), VImage::option()->set("compression", 9));

    camera.webpsave(path(QStringLiteral("same.webp")).constData(), VImage::option()->set("Q", 50));
    camera.heifsave(path(QStringLiteral("same.avif")).constData(),
                    VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1)->set("Q", 30)->set("effort", 0));
    VImage tiff = camera.copy();
    tiff.set(VIPS_META_IMAGEDESCRIPTION, "PixTest description, GPS 10.1866 N");
    tiff.tiffsave(path(QStringLiteral("same.tiff")).constData(),
                  VImage::option()->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE));
    pixels.gifsave(path(QStringLiteral("same.gif")).constData());
    pixels.jxlsave(path(QStringLiteral("same.jxl")).constData(), VImage::option()->set("Q", 60));
    pixels.magicksave(path(QStringLiteral("same.bmp")).constData(), VImage::option()->set("format", "bmp3"));

    const QStringList exifGps{QStringLiteral("-Make=PixTest"), QStringLiteral("-GPSLatitude=10.1866"),
                              QStringLiteral("-GPSLatitudeRef=N")};
    const QStringList xmpGps{QStringLiteral("-XMP-dc:Description=PixTest caption"),
                             QStringLiteral("-XMP-exif:GPSLatitude=10.1866"), QStringLiteral("-XMP-exif:GPSLongitude=20.5083")};
    addTags(QDir(folder).filePath(QStringLiteral("same.tiff")), exifGps);
    addTags(QDir(folder).filePath(QStringLiteral("same.gif")),
            xmpGps + QStringList{QStringLiteral("-Comment=PixTest comment at GPS 10.1866 N")});
    addTags(QDir(folder).filePath(QStringLiteral("same.jxl")), exifGps + xmpGps);
}

} // namespace

class TestOutputOptions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void noLarger_data();
    void noLarger();
    void noLargerInPlace_data();
    void noLargerInPlace();
    void maxKb_data();
    void maxKb();
    void metadata_data();
    void metadata();
    void xmpWithoutGps_data();
    void xmpWithoutGps();
    void sourceAsWritten_data();
    void sourceAsWritten();
    void noGpsInAnyBlock_data();
    void noGpsInAnyBlock();
    void noGpsInAnyBlockSeeded();
    void onlyWhatIsPromised();
    void encoderOptions();
    void settingsKeys();

private:
    QTemporaryDir m_sources; // writeSources(), once
};

// exiftool comes with `make deps`: a machine without it skips the checks
// that read outputs through it, except in CI, where that fails.
#define REQUIRE_EXIFTOOL()                                                                  \
    do {                                                                                    \
        if (exiftool().isEmpty()) {                                                         \
            if (qEnvironmentVariableIsSet("CI"))                                            \
                QFAIL("exiftool is missing: install libimage-exiftool-perl (make deps)");   \
            QSKIP("exiftool is missing: install libimage-exiftool-perl (make deps)");       \
        }                                                                                   \
    } while (false)

void TestOutputOptions::initTestCase()
{
    imaging::ensureEngine();
    QVERIFY(m_sources.isValid());
    if (exiftool().isEmpty())
        return;
    writeSources(m_sources.path());
    // Every source holds a position where exiftool looks, but the BMP.
    QStringList files;
    for (const QString &format : kAllFormats)
        files.append(m_sources.filePath(QStringLiteral("same.") + format));
    const QMap<QString, QJsonObject> tags = tagsOf(files);
    for (const QString &file : std::as_const(files))
        QVERIFY2(gpsTags(tags.value(file)).isEmpty() == file.endsWith(u".bmp"), qPrintable(file));
}

void TestOutputOptions::noLarger_data()
{
    QTest::addColumn<QString>("source");  // file name made in the test
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("width");       // 0: own size
    QTest::addColumn<bool>("deleteSources");
    QTest::addColumn<int>("outcome");     // 0 encoded, 1 the source's bytes, 2 nothing written

    // A JPEG saved at 75 comes out larger at 100, and larger still as PNG;
    // a PNG of noise is far larger than its JPEG.
    QTest::newRow("same format, larger: source kept") << "a.jpg" << "jpg" << 100 << 0 << false << 1;
    QTest::newRow(".jpeg and jpg are one format") << "a.jpeg" << "jpg" << 100 << 0 << false << 1;
    QTest::newRow("same format, smaller: encoded") << "a.jpg" << "jpg" << 20 << 0 << false << 0;
    QTest::newRow("resize to its own width: the source's bytes") << "a.jpg" << "jpg" << 100 << 160 << false << 1;
    QTest::newRow("PNG no smaller") << "a.png" << "png" << 90 << 0 << false << 1;
    QTest::newRow("PNG photo to JPEG, smaller: written") << "a.png" << "jpg" << 75 << 0 << false << 0;
    QTest::newRow("PNG photo to JPEG, delete sources: written, source trashed") << "a.png" << "jpg" << 75 << 0 << true << 0;
    QTest::newRow("JPEG to PNG, larger: not written") << "a.jpg" << "png" << 90 << 0 << false << 2;
    QTest::newRow("JPEG to PNG, larger, delete sources: not written, source kept") << "a.jpg" << "png" << 90 << 0 << true << 2;
    QTest::newRow("size changes, smaller: written") << "a.jpg" << "jpg" << 20 << 100 << false << 0;
    QTest::newRow("size changes, larger: not written") << "a.jpg" << "jpg" << 100 << 320 << false << 2;
}

void TestOutputOptions::noLarger()
{
    QFETCH(QString, source);
    QFETCH(QString, format);
    QFETCH(int, quality);
    QFETCH(int, width);
    QFETCH(bool, deleteSources);
    QFETCH(int, outcome);
    const bool keptSource = outcome == 1;

    QTemporaryDir dir;
    // Removed sources go to a trash of the test's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    const QString path = dir.filePath(source);
    if (source.endsWith(u".png"))
        noise(160, 120).pngsave(native(path).constData(), VImage::option()->set("compression", 9));
    else
        writeCameraJpeg(path, 160, 120, 1, false);
    const QByteArray original = fixtures::readBytes(path);

    JobOptions o = compress(path, dir.filePath(QStringLiteral("out")), format);
    o.quality = quality;
    o.noLarger = true;
    o.deleteSources = deleteSources;
    if (width > 0) {
        o.keepSize = false;
        o.size = width;
    }
    // Another format or size: the dry run tells of the rule.
    const bool otherFormatOrSize = width > 0 || (format == u"jpg") != (QFileInfo(source).suffix().startsWith(u"jp"));
    QCOMPARE(outcometext::describePlan(planRun(o), o).join(u'\n').contains(QStringLiteral("比源文件大则不写入")), otherFormatOrSize);

    EntryResult result;
    QStringList lineList;
    RunSummary summary;
    {
        BatchRunner runner;
        QObject::connect(&runner, &BatchRunner::line, [&](const QString &l) { lineList.append(l); });
        QObject::connect(&runner, &BatchRunner::entryFinished, [&](const EntryResult &r) { result = r; });
        summary = runner.run(o);
    }
    const QString lines = lineList.join(u'\n');
    QCOMPARE(summary.failed, 0);
    const QString output = dir.filePath(QStringLiteral("out/") + QFileInfo(source).completeBaseName() + u'.' + format);
    QVERIFY(fixtures::hiddenFiles(dir.filePath(QStringLiteral("out"))).isEmpty());
    if (outcome == 2) {
        // Skipped: no output, the source as it was, whatever was asked of it.
        QVERIFY2(lines.contains(QStringLiteral("输出比源文件大")), qPrintable(lines));
        QCOMPARE(summary.skipped, 1);
        QCOMPARE(result.status, EntryResult::Skipped);
        QCOMPARE(outcometext::reasonCode(result.reason), QStringLiteral("larger"));
        QVERIFY(result.outputs.isEmpty());
        QVERIFY(!QFileInfo::exists(output));
        QCOMPARE(fixtures::readBytes(path), original);
        return;
    }
    QCOMPARE(result.status, EntryResult::Done);
    QCOMPARE(QFileInfo::exists(path), !deleteSources);
    const QByteArray written = fixtures::readBytes(output);
    QVERIFY(!written.isEmpty());
    QCOMPARE(lines.contains(QStringLiteral("已写入原文件的内容")), keptSource);
    // Kept: the source's image data byte for byte, without the EXIF block
    // that the default settings remove.
    QCOMPARE(imageData(written) == imageData(original), keptSource);
    if (keptSource) {
        QVERIFY(written.size() <= original.size());
        QVERIFY(!hasField(loadVips(output), "exif-ifd0-Make"));
    } else {
        QVERIFY(written.size() < original.size());
    }
}

void TestOutputOptions::noLargerInPlace_data()
{
    QTest::addColumn<bool>("keepExif");
    QTest::newRow("EXIF kept: the file as it was") << true;
    QTest::newRow("default: the file without its EXIF") << false;
}

// The output replaces its own source: a re-encoding that is not smaller
// leaves the file as it was, byte for byte, when its EXIF (without a
// position) is kept; by default only its metadata leaves.
void TestOutputOptions::noLargerInPlace()
{
    QFETCH(bool, keepExif);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.jpg"));
    writeCameraJpeg(path, 160, 120, 1, false);
    const QByteArray original = fixtures::readBytes(path);
    JobOptions o = compress(path, dir.path(), QStringLiteral("jpg"));
    o.quality = 100;
    o.noLarger = true;
    o.keepExif = keepExif;
    RunSummary summary;
    runLines(o, &summary);
    QCOMPARE(summary.failed, 0);
    const QByteArray after = fixtures::readBytes(path);
    QCOMPARE(after == original, keepExif);
    QCOMPARE(imageData(after), imageData(original));
    QCOMPARE(hasField(loadVips(path), "exif-ifd0-Make"), keepExif);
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
        QVERIFY2(all.contains(QStringLiteral("无法压缩到 %1 KiB 以内").arg(maxKb)), qPrintable(all));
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

void TestOutputOptions::xmpWithoutGps_data()
{
    QTest::addColumn<QByteArray>("xmp");
    QTest::addColumn<QByteArray>("kept");  // a text the result still holds; empty: no result

    QTest::newRow("attributes and elements") << kXmpWithGps << QByteArray("PixTest caption");
    QTest::newRow("a struct holding GPS, other prefixes")
        << QByteArrayLiteral("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                      "<rdf:Description xmlns:E='http://ns.adobe.com/exif/1.0/' xmlns:ext='http://iptc.org/std/Iptc4xmpExt/2008-02-29/'"
                      " xmlns:drone='http://www.dji.com/drone-dji/1.0/' drone:GpsLatitude='10.18' xmlns:tiff='http://ns.adobe.com/tiff/1.0/'"
                      " tiff:Make='PixTest'><ext:LocationCreated rdf:parseType='Resource'><ext:City>Here</ext:City>"
                      "<E:GPSLatitude>10,11.2N</E:GPSLatitude></ext:LocationCreated></rdf:Description></rdf:RDF></x:xmpmeta>\0\0")
        << QByteArray("tiff:Make=\"PixTest\"");
    QTest::newRow("not well-formed: dropped") << QByteArray("<x:xmpmeta><exif:GPSLatitude>1</x:xmpmeta>") << QByteArray();
    QTest::newRow("document type: dropped")
        << QByteArray("<!DOCTYPE x [<!ENTITY e 'GPS'>]><x:xmpmeta xmlns:x='adobe:ns:meta/'>&e;</x:xmpmeta>") << QByteArray();
}

// GPS properties leave the packet, wherever they sit; what remains is
// well-formed XMP with everything else, the packet wrapper included.
void TestOutputOptions::xmpWithoutGps()
{
    QFETCH(QByteArray, xmp);
    QFETCH(QByteArray, kept);
    const QByteArray clean = imaging::xmpWithoutGps(xmp);
    if (kept.isEmpty()) {
        QVERIFY2(clean.isEmpty(), clean.constData());
        return;
    }
    QVERIFY2(!clean.toLower().contains("gps"), clean.constData());
    QVERIFY2(clean.contains(kept), clean.constData());
    QXmlStreamReader reader(clean);
    while (!reader.atEnd())
        reader.readNext();
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(clean.startsWith("<?xpacket begin"), xmp.startsWith("<?xpacket begin"));
    QCOMPARE(clean.endsWith("<?xpacket end=\"w\"?>"), xmp.startsWith("<?xpacket begin"));
    // A packet without GPS comes back as it was.
    QCOMPARE(imaging::xmpWithoutGps(clean), clean);
}

void TestOutputOptions::sourceAsWritten_data()
{
    QTest::addColumn<QString>("source");    // a file of writeSources(), or a variant of one
    QTest::addColumn<bool>("keepExif");
    QTest::addColumn<bool>("keepGps");
    QTest::addColumn<QByteArrayList>("left"); // what the bytes lose; unusable: {"-"}
    QTest::addColumn<QByteArrayList>("kept"); // what they keep

    const QByteArray exif("Exif\0\0", 6);
    const QByteArray xmp("http://ns.adobe.com/xap/1.0/");
    const QByteArray com("PixTest comment");
    QTest::newRow("jpg default") << "same.jpg" << false << false << QByteArrayList{exif, xmp, com} << QByteArrayList{"\xFF\xDB"};
    QTest::newRow("jpg EXIF kept, GPS in it: unusable") << "same.jpg" << true << false << QByteArrayList{"-"} << QByteArrayList{};
    QTest::newRow("jpg EXIF and GPS kept") << "same.jpg" << true << true << QByteArrayList{com} << QByteArrayList{exif, xmp};
    QTest::newRow("jpg turned by its EXIF: unusable") << "turned.jpg" << false << false << QByteArrayList{"-"} << QByteArrayList{};
    QTest::newRow("jpg with bytes after its end") << "trailer.jpg" << false << false << QByteArrayList{exif, "PixTest trailer"} << QByteArrayList{};
    QTest::newRow("jpg cut short: unusable") << "short.jpg" << true << true << QByteArrayList{"-"} << QByteArrayList{};
    QTest::newRow("png default") << "same.png" << false << false << QByteArrayList{"zTXt", "eXIf"} << QByteArrayList{"IHDR", "pHYs"};
    QTest::newRow("png EXIF kept, GPS in it: unusable") << "same.png" << true << false << QByteArrayList{"-"} << QByteArrayList{};
    QTest::newRow("png all kept") << "same.png" << true << true << QByteArrayList{} << QByteArrayList{"zTXt", "eXIf"};
    QTest::newRow("png bad chunk length: unusable") << "bad.png" << false << false << QByteArrayList{"-"} << QByteArrayList{};
    QTest::newRow("webp with EXIF: unusable") << "same.webp" << false << false << QByteArrayList{"-"} << QByteArrayList{};
    QTest::newRow("webp, everything kept") << "same.webp" << true << true << QByteArrayList{} << QByteArrayList{"EXIF", "XMP "};
    QTest::newRow("tiff with GPS, EXIF kept: unusable") << "same.tiff" << true << false << QByteArrayList{"-"} << QByteArrayList{};
    QTest::newRow("gif with a comment: unusable") << "same.gif" << false << false << QByteArrayList{"-"} << QByteArrayList{};
    QTest::newRow("avif with EXIF: unusable") << "same.avif" << false << false << QByteArrayList{"-"} << QByteArrayList{};
    QTest::newRow("jxl with EXIF: unusable") << "same.jxl" << false << false << QByteArrayList{"-"} << QByteArrayList{};
    QTest::newRow("bmp as it is") << "same.bmp" << false << false << QByteArrayList{} << QByteArrayList{};
}

// A source in the output format, as the metadata settings would write it:
// segments and chunks cut out whole, the rest as it was; or nothing when
// that cannot be done without a loss or a leak.
void TestOutputOptions::sourceAsWritten()
{
    QFETCH(QString, source);
    QFETCH(bool, keepExif);
    QFETCH(bool, keepGps);
    QFETCH(QByteArrayList, left);
    QFETCH(QByteArrayList, kept);
    REQUIRE_EXIFTOOL();

    QTemporaryDir dir;
    QString path = m_sources.filePath(source);
    if (source == u"turned.jpg") {
        path = dir.filePath(source);
        writeCameraJpeg(path, 96, 64, 6, false);
    } else if (!QFileInfo::exists(path)) {
        // A variant of a source: bytes after its end, cut short, a damaged
        // chunk length.
        QByteArray bytes = fixtures::readBytes(m_sources.filePath(source.endsWith(u".png") ? QStringLiteral("same.png")
                                                                                          : QStringLiteral("same.jpg")));
        if (source == u"trailer.jpg")
            bytes += QByteArray("\xFF\xD8PixTest trailer with its own Exif\0\0");
        else if (source == u"short.jpg")
            bytes.chop(200);
        else if (source == u"bad.png")
            bytes[8 + 12 + 13] = char(0x7f); // the length of the chunk after IHDR
        path = dir.filePath(source);
        fixtures::writeBytes(path, bytes);
    }
    const QByteArray file = fixtures::readBytes(path);
    const std::optional<QByteArray> written = imaging::sourceAsWritten(
        file, imaging::encoderFor(QFileInfo(path).suffix())->encoder, {keepExif, keepExif && keepGps});
    QCOMPARE(!written, left == QByteArrayList{"-"});
    if (!written)
        return;
    for (const QByteArray &gone : std::as_const(left)) {
        QVERIFY2(file.contains(gone), gone.constData());
        QVERIFY2(!written->contains(gone), gone.constData());
    }
    for (const QByteArray &stays : std::as_const(kept))
        QVERIFY2(written->contains(stays), stays.constData());
    QCOMPARE(written->size() == file.size(), left.isEmpty());
    // The same pixels, from bytes any reader takes.
    const QString out = dir.filePath(QStringLiteral("written.") + QFileInfo(path).suffix());
    fixtures::writeBytes(out, *written);
    const VImage a = loadVips(path);
    const VImage b = loadVips(out);
    QCOMPARE(b.width(), a.width());
    QCOMPARE((a - b).abs().max(), 0.0);
    const QStringList gps = gpsTags(tagsOf({out}).value(out));
    QVERIFY2(gps.isEmpty() || (keepExif && keepGps), qPrintable(gps.join(u", ")));
}

void TestOutputOptions::noGpsInAnyBlock_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("keepExif");
    QTest::addColumn<bool>("keepGps");
    QTest::addColumn<bool>("noLarger");
    QTest::addColumn<int>("keptSource"); // no-larger: 1 the source's bytes are written, 0 an encoding

    for (const QString &format : kAllFormats) {
        const QByteArray f = format.toUtf8();
        QTest::addRow("%s: default", f.constData()) << format << false << false << false << -1;
        QTest::addRow("%s: keep-exif", f.constData()) << format << true << false << false << -1;
        QTest::addRow("%s: keep-exif, keep-gps", f.constData()) << format << true << true << false << -1;
        // Same format, same size, at a quality above the source's: the
        // encoding is larger, and the source's bytes would serve unless
        // their metadata cannot be removed from them as they are.
        const bool strippable = format == u"jpg" || format == u"png" || format == u"bmp";
        QTest::addRow("%s: no-larger", f.constData()) << format << false << false << true << int(strippable);
    }
    QTest::newRow("jpg: no-larger, keep-exif") << "jpg" << true << false << true << 0;
    QTest::newRow("jpg: no-larger, keep-exif, keep-gps") << "jpg" << true << true << true << 1;
    QTest::newRow("png: no-larger, keep-exif, keep-gps") << "png" << true << true << true << 1;
}

// Whatever path writes an output (an encoder, or the source's own bytes),
// the position the settings remove is in none of its blocks, and without
// keep-exif nothing of the source's metadata is. Sources: a JPEG and a PNG
// carrying GPS in EXIF, XMP and comments; for no-larger, a source in the
// output format with all the metadata that format holds.
void TestOutputOptions::noGpsInAnyBlock()
{
    QFETCH(QString, format);
    QFETCH(bool, keepExif);
    QFETCH(bool, keepGps);
    QFETCH(bool, noLarger);
    QFETCH(int, keptSource);
    REQUIRE_EXIFTOOL();

    QTemporaryDir dir;
    const QStringList sources = noLarger ? QStringList{m_sources.filePath(QStringLiteral("same.") + format)}
                                         : QStringList{m_sources.filePath(QStringLiteral("photo.jpg")),
                                                       m_sources.filePath(QStringLiteral("scan.png"))};
    JobOptions o = compress(QString(), dir.path(), format);
    o.list = sources;
    o.keepExif = keepExif;
    o.keepGps = keepGps;
    o.noLarger = noLarger;
    o.quality = noLarger ? 100 : 80;
    RunSummary summary;
    const QStringList lines = runLines(o, &summary);
    QCOMPARE(summary.failed, 0);
    QStringList outputs;
    for (const QString &source : sources)
        outputs.append(dir.filePath(QFileInfo(source).completeBaseName() + u'.' + format));
    const QMap<QString, QJsonObject> tags = tagsOf(outputs);
    QCOMPARE(tags.size(), outputs.size());

    for (const QString &output : std::as_const(outputs)) {
        const QJsonObject t = tags.value(output);
        const QStringList gps = gpsTags(t);
        const QStringList ours = sourceTags(t);
        if (!keepExif || !keepGps)
            QVERIFY2(gps.isEmpty(), qPrintable(output + QStringLiteral(": ") + gps.join(u", ")));
        if (!keepExif)
            QVERIFY2(ours.isEmpty(), qPrintable(output + QStringLiteral(": ") + ours.join(u", ")));
        if (keepExif && !noLarger) {
            // What the format holds of the rest stays, a valid XMP with it.
            QCOMPARE(t.contains(QStringLiteral("IFD0:Make")), writesExif(format));
            QCOMPARE(t.contains(QStringLiteral("XMP-dc:Description")), writesXmp(format));
            QCOMPARE(!gps.isEmpty(), keepGps && writesXmp(format));
        }
    }
    if (format == u"png" && keepExif && !noLarger) {
        // Text chunks: kept, but the one telling a position unless asked.
        const QJsonObject scan = tags.value(outputs.last());
        QVERIFY(scan.contains(QStringLiteral("PNG:Description")));
        QCOMPARE(scan.contains(QStringLiteral("PNG:Comment")), keepGps);
    }
    if (noLarger) {
        QCOMPARE(lines.join(u'\n').contains(QStringLiteral("已写入原文件的内容")), keptSource == 1);
        if (keptSource == 1 && format != u"bmp")
            QVERIFY(QFileInfo(outputs.first()).size() < QFileInfo(sources.first()).size() || (keepExif && keepGps));
        QCOMPARE(loadVips(outputs.first()).width(), 96);
    }
}

// Random sources, formats and settings; the seed (PIXVANE_TEST_SEED to
// replay one) is in every failure message. PIXVANE_TEST_ROUNDS: more rounds.
void TestOutputOptions::noGpsInAnyBlockSeeded()
{
    REQUIRE_EXIFTOOL();
    const quint32 seed = qEnvironmentVariableIsSet("PIXVANE_TEST_SEED")
        ? quint32(qEnvironmentVariableIntValue("PIXVANE_TEST_SEED"))
        : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QStringList sources = QDir(m_sources.path()).entryList(QDir::Files, QDir::Name);
    const int rounds = std::max(6, qEnvironmentVariableIntValue("PIXVANE_TEST_ROUNDS"));
    for (int round = 0; round < rounds; ++round) {
        const QString source = sources.at(random.bounded(int(sources.size())));
        const QString format = kAllFormats.at(random.bounded(int(kAllFormats.size())));
        QTemporaryDir dir;
        JobOptions o = compress(m_sources.filePath(source), dir.path(), format);
        o.keepExif = random.bounded(2) == 1;
        o.keepGps = o.keepExif && random.bounded(2) == 1;
        o.noLarger = random.bounded(2) == 1;
        o.quality = random.bounded(2) == 1 ? 100 : 40;
        const QString what = QStringLiteral("seed %1: %2 -> %3, keep-exif %4, keep-gps %5, no-larger %6, quality %7")
                                 .arg(seed).arg(source, format).arg(o.keepExif).arg(o.keepGps).arg(o.noLarger).arg(o.quality);
        RunSummary summary;
        const QStringList lines = runLines(o, &summary);
        QVERIFY2(summary.failed == 0, qPrintable(what + u'\n' + lines.join(u'\n')));
        const QString output = dir.filePath(QFileInfo(source).completeBaseName() + u'.' + format);
        // no-larger into another format: an output larger than its source is not written.
        if (o.noLarger && summary.skipped == 1) {
            QVERIFY2(!QFileInfo::exists(output) && lines.join(u'\n').contains(QStringLiteral("输出比源文件大")),
                     qPrintable(what + u'\n' + lines.join(u'\n')));
            continue;
        }
        const QJsonObject t = tagsOf({output}).value(output);
        QVERIFY2(!t.isEmpty(), qPrintable(what));
        const QStringList gps = gpsTags(t);
        const QStringList ours = sourceTags(t);
        if (!o.keepGps)
            QVERIFY2(gps.isEmpty(), qPrintable(what + QStringLiteral(": ") + gps.join(u", ")));
        if (!o.keepExif)
            QVERIFY2(ours.isEmpty(), qPrintable(what + QStringLiteral(": ") + ours.join(u", ")));
        // Sources whose metadata libvips reads keep their position in a JPEG.
        const bool readable = source.endsWith(u".jpg") || source.endsWith(u".png") || source.endsWith(u".tiff")
            || source.endsWith(u".avif");
        if (o.keepGps && readable && format == u"jpg")
            QVERIFY2(!gps.isEmpty(), qPrintable(what));
    }
}

// A photo as cameras write them: every tag says "PixTest" (or is a date or a
// position), EXIF with a thumbnail of the whole picture, XMP, IPTC and a
// comment, 300 pixels per inch and an ICC profile; stored turned when
// orientation is 6 (it shows 160 x 240).
void writeCameraPhoto(const QString &path, int orientation)
{
    VImage image = noise(240, 160).copy(VImage::option()->set("xres", 300 / 25.4)->set("yres", 300 / 25.4));
    const VipsBlob *profile = VImage::profile_load("srgb");
    vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, profile->area.data, profile->area.length);
    vips_area_unref(VIPS_AREA(profile));
    image.jpegsave(native(path).constData(), VImage::option()->set("Q", 80));
    const QString thumbnail = path + QStringLiteral(".thumb.jpg");
    noise(48, 32).jpegsave(native(thumbnail).constData(), VImage::option()->set("Q", 60)->set("strip", true));
    addTags(path, {QStringLiteral("-Make=PixTest"), QStringLiteral("-Model=PixTest X"), QStringLiteral("-Artist=PixTest"),
                   QStringLiteral("-Copyright=PixTest"), QStringLiteral("-ImageDescription=PixTest"),
                   QStringLiteral("-DateTimeOriginal=2020:01:02 03:04:05"), QStringLiteral("-Orientation#=%1").arg(orientation),
                   QStringLiteral("-GPSLatitude=10.1866"), QStringLiteral("-GPSLatitudeRef=N"),
                   QStringLiteral("-ThumbnailImage<=") + thumbnail, QStringLiteral("-XMP-dc:Description=PixTest"),
                   QStringLiteral("-IPTC:Keywords=PixTest"), QStringLiteral("-Comment=PixTest")});
    QFile::remove(thumbnail);
}

// The horizontal resolution a file states, in pixels per inch, wherever
// its format keeps it; 0 when it states none.
double dpiOf(const QJsonObject &tags)
{
    if (tags.contains(QStringLiteral("IFD0:XResolution")))
        return tags.value(QStringLiteral("IFD0:XResolution")).toDouble()
            * (tags.value(QStringLiteral("IFD0:ResolutionUnit")).toInt() == 3 ? 2.54 : 1.0);
    if (tags.contains(QStringLiteral("JFIF:XResolution")))
        return tags.value(QStringLiteral("JFIF:XResolution")).toDouble()
            * (tags.value(QStringLiteral("JFIF:ResolutionUnit")).toInt() == 2 ? 2.54 : 1.0);
    for (const char *perMetre : {"PNG-pHYs:PixelsPerUnitX", "File:PixelsPerMeterX"})
        if (tags.contains(QLatin1String(perMetre)))
            return tags.value(QLatin1String(perMetre)).toDouble() * 0.0254;
    return 0;
}

// What an output may carry of its own beside the pixels: the fields that
// formats and EXIF need in every file. The EXIF block that libvips writes
// (JPEG, WebP, AVIF) holds the orientation (1), the resolution and the
// fields EXIF requires of any file.
bool allowedTag(const QString &group, const QString &tag, const QString &format)
{
    static const QStringList structural{"ExifTool", "System", "File", "Composite", "JFIF", "PNG", "PNG-pHYs", "RIFF",
                                        "QuickTime", "Meta", "GIF", "BMP", "JXL", "Adobe", "APP14"};
    static const QStringList ifd0{"Orientation", "XResolution", "YResolution", "ResolutionUnit", "YCbCrPositioning"};
    static const QStringList tiff{"ImageWidth", "ImageHeight", "BitsPerSample", "Compression", "PhotometricInterpretation",
                                  "StripOffsets", "SamplesPerPixel", "RowsPerStrip", "StripByteCounts",
                                  "PlanarConfiguration", "Predictor", "SampleFormat", "ExtraSamples", "SubfileType",
                                  "TileWidth", "TileLength", "TileOffsets", "TileByteCounts"};
    static const QStringList exif{"ExifVersion", "FlashpixVersion", "ComponentsConfiguration", "ColorSpace",
                                  "ExifImageWidth", "ExifImageHeight"};
    if (group.startsWith(u"ICC"))
        return true;
    if (structural.contains(group))
        return !tag.contains(u"Comment") && !tag.contains(u"Description") && !tag.contains(u"Text");
    if (group == u"IFD0")
        return ifd0.contains(tag) || (format == u"tiff" && tiff.contains(tag));
    if (group == u"ExifIFD")
        return exif.contains(tag);
    return false;
}

// Whatever the job, the output format and where the source's metadata sat,
// an output carries by default nothing of it but its resolution and colour
// profile, with the orientation applied; with keep-exif never the thumbnail
// of the picture it came from. exiftool reads every block of every output.
// The rounds cover every format and job, in an order and with sources and
// settings of a seed (PIXVANE_TEST_SEED replays one).
void TestOutputOptions::onlyWhatIsPromised()
{
    REQUIRE_EXIFTOOL();
    QTemporaryDir sources;
    const QString upright = sources.filePath(QStringLiteral("upright.jpg"));
    const QString turned = sources.filePath(QStringLiteral("turned.jpg"));
    writeCameraPhoto(upright, 1);
    writeCameraPhoto(turned, 6);
    const QString scan = m_sources.filePath(QStringLiteral("scan.png"));

    const quint32 seed = qEnvironmentVariableIsSet("PIXVANE_TEST_SEED")
        ? quint32(qEnvironmentVariableIntValue("PIXVANE_TEST_SEED"))
        : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    QList<std::pair<QString, Job>> cases;
    for (const QString &format : kAllFormats)
        for (Job job : {Job::Compress, Job::Merge, Job::Cut})
            cases.append({format, job});
    std::shuffle(cases.begin(), cases.end(), std::mt19937(seed));
    const int rounds = std::max(int(cases.size()), qEnvironmentVariableIntValue("PIXVANE_TEST_ROUNDS"));
    for (int round = 0; round < rounds; ++round) {
        const auto &[format, job] = cases[round % cases.size()];
        const bool keepExif = random.bounded(3) == 0;
        const QString source = random.bounded(2) == 0 ? upright : turned;
        QTemporaryDir dir;
        JobOptions o = compress(source, dir.path(), format);
        o.job = job;
        o.keepExif = keepExif;
        if (job == Job::Merge) {
            o.list = {source, scan};
            o.unify = true;
            o.mergeName = QStringLiteral("m.") + format;
        } else if (job == Job::Cut) {
            o.count = 2;
        }
        const QString what = QStringLiteral("seed %1, round %2: %3 of %4 to %5%6")
                                 .arg(seed).arg(round)
                                 .arg(job == Job::Compress ? u"compress" : job == Job::Merge ? u"merge" : u"cut")
                                 .arg(QFileInfo(source).fileName(), format, keepExif ? u", keep-exif" : u"");
        RunSummary summary;
        const QStringList lines = runLines(o, &summary);
        QVERIFY2(summary.failed == 0, qPrintable(what + u'\n' + lines.join(u'\n')));
        QStringList outputs;
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
            outputs.append(dir.filePath(name));
        QVERIFY2(outputs.size() == (job == Job::Cut ? 2 : 1), qPrintable(what + u' ' + outputs.join(u' ')));
        const QMap<QString, QJsonObject> tags = tagsOf(outputs);
        for (const QString &output : std::as_const(outputs)) {
            const QJsonObject t = tags.value(output);
            const VImage image = loadVips(output);
            const QString which = what + u' ' + QFileInfo(output).fileName() + QStringLiteral(": ");
            QStringList wrong;
            for (auto it = t.begin(); it != t.end(); ++it) {
                const QString group = it.key().section(u':', 0, 0);
                const QString tag = it.key().section(u':', 1);
                const QString value = it.value().toVariant().toString();
                // The thumbnail (IFD1) shows the picture the output came from.
                if (group == u"IFD1" || tag.contains(u"Thumbnail") || tag.contains(u"Preview"))
                    wrong.append(it.key());
                else if (tag == u"ExifImageWidth" && it.value().toInt() != image.width())
                    wrong.append(it.key() + u'=' + value);
                else if (tag == u"ExifImageHeight" && it.value().toInt() != image.height())
                    wrong.append(it.key() + u'=' + value);
                else if (tag == u"Orientation" && it.value().toInt() != 1)
                    wrong.append(it.key() + u'=' + value);
                else if (!keepExif && group != u"System" && it.key() != u"SourceFile"
                         && (!allowedTag(group, tag, format) || value.contains(u"PixTest")))
                    wrong.append(it.key() + u'=' + value);
            }
            QVERIFY2(wrong.isEmpty(), qPrintable(which + wrong.join(u", ")));
            // Orientation applied: the turned photo stands upright.
            if (job == Job::Compress)
                QCOMPARE(QSize(image.width(), image.height()), source == turned ? QSize(160, 240) : QSize(240, 160));
            // Resolution and colour profile kept where the format has them
            // (a merge makes a picture of its own).
            if (job != Job::Merge) {
                if (format != u"gif" && format != u"jxl")
                    QVERIFY2(qAbs(dpiOf(t) - 300) < 1, qPrintable(which + QStringLiteral("%1 dpi").arg(dpiOf(t))));
                const QStringList keys = t.keys();
                const bool profile = std::any_of(keys.cbegin(), keys.cend(), [](const QString &k) { return k.startsWith(u"ICC"); });
                // (A JPEG XL codestream states sRGB as its colour encoding,
                // where exiftool does not look.)
                if (format != u"jxl")
                    QVERIFY2(profile == (format != u"gif" && format != u"bmp"), qPrintable(which + QStringLiteral("ICC profile")));
            }
            // Kept, the EXIF goes where libvips writes it (without thumbnail).
            if (keepExif && writesExif(format))
                QVERIFY2(t.value(QStringLiteral("IFD0:Make")).toString() == u"PixTest" || job == Job::Merge,
                         qPrintable(which + QStringLiteral("EXIF not kept")));
        }
    }
}

void TestOutputOptions::encoderOptions()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("n.png"));
    noise(128, 96).pngsave(native(source).constData());

    // Progressive asked: progressive scans from either encoder. Not asked:
    // the fast encoder writes a baseline file (ours picks whichever of
    // baseline and progressive scans is smaller).
    for (bool progressive : {false, true})
        for (bool fast : {false, true}) {
            JobOptions o = compress(source, dir.filePath(QStringLiteral("jpg%1%2").arg(progressive).arg(fast)),
                                    QStringLiteral("jpg"));
            o.progressive = progressive;
            o.fastJpeg = fast;
            runLines(o);
            const VImage out = loadVips(o.outdir + QStringLiteral("/n.jpg"));
            if (progressive || fast)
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
