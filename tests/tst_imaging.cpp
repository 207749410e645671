#include "fixtures.h"

#include "imaging/bmp.h"
#include "imaging/convert.h"
#include "imaging/cut.h"
#include "imaging/formats.h"
#include "imaging/loader.h"
#include "imaging/merge.h"
#include "imaging/webp.h"
#include "util/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace pixvane::imaging;

namespace {

// The format a file's content really is, told by its magic bytes.
QString contentFormat(const QString &path)
{
    // Twelve bytes reach the longest signature tested: RIFF at 0 to 3, a length at 4 to 7, WEBP at
    // 8 to 11. The left() call accepts shorter content, so an empty file falls through to the last
    // return.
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
    // RIFF alone is a general container that also holds sound, so the form type at offset 8 has to
    // agree. This is stricter than the library's own sniffing, which one of the rows below shows
    // accepting RIFF by itself.
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    return QStringLiteral("?");
}

QSize sizeOf(const QString &path)
{
    const auto image = fixtures::load(path);
    return {image.width(), image.height()};
}

// Four bytes, lowest first, whatever the machine's own order: 102 becomes 66 00 00 00. RIFF chunk
// lengths and BMP header fields are both stored this way.
QByteArray le32(quint32 v)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(v, bytes.data());
    return bytes;
}

// One 12-byte directory entry before its byte order is chosen. The count is a number of values,
// not bytes, and value is the content itself rather than an offset, so it has to fit in four
// bytes. The ASCII value 0x00414141 with count 4, written little-endian, is the text AAA and its
// closing zero.
struct IfdEntry {
    quint16 tag;
    quint16 type; // 2 ASCII, 3 SHORT, 4 LONG
    quint32 count;
    quint32 value;
};

// An EXIF block as WebP and JPEG carry it: a TIFF header (byte order, 42,
// offset of the first IFD) and one IFD of the given entries.
QByteArray tiffBlock(bool bigEndian, const QList<IfdEntry> &entries, quint32 ifdOffset = 8)
{
    // The block is built strictly front to back: 8 bytes of header, 2 of entry count, 12 per entry
    // and 4 for the link to the next IFD. One entry therefore makes 26 bytes, and tests that cut
    // or patch the block rely on these positions.
    QByteArray b;
    auto put16 = [&](quint16 v) {
        char raw[2];
        bigEndian ? qToBigEndian(v, raw) : qToLittleEndian(v, raw);
        b.append(raw, 2);
    };
    auto put32 = [&](quint32 v) {
        char raw[4];
        bigEndian ? qToBigEndian(v, raw) : qToLittleEndian(v, raw);
        b.append(raw, 4);
    };
    b += bigEndian ? "MM" : "II";
    put16(42);
    // The offset is written as given, but the IFD still follows the header at byte 8. Callers use
    // this to point the header at a wrong place, or at 12 when they insert four filler bytes
    // afterwards.
    put32(ifdOffset);
    put16(quint16(entries.size()));
    for (const IfdEntry &e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        // Byte order makes this branch necessary. Big-endian 6 as a SHORT is 00 06 00 00, while
        // put32 would write 00 00 00 06 and a reader of the first two bytes would find 0. In
        // little-endian both ways give the same bytes.
        if (e.type == 3) { // a SHORT sits in the first two bytes of the field
            put16(quint16(e.value));
            put16(0);
        } else {
            put32(e.value);
        }
    }
    put32(0); // no next IFD
    return b;
}

QByteArray exifWithOrientation(int orientation, bool bigEndian = false)
{
    // Tag 0x0112 is Orientation, type 3 is SHORT, count 1. The number is not checked here, so
    // tests can also write 0 or 9, which lie outside the valid 1 to 8.
    return tiffBlock(bigEndian, {{0x0112, 3, 1, quint32(orientation)}});
}

// The VP8L chunk (header included) of a lossless WebP; empty if none.
QByteArray losslessChunk(const QByteArray &webp)
{
    // Chunks start after the 12 bytes of RIFF, length and WEBP. The loop condition guarantees that
    // a whole 8-byte chunk header can be read before its length is taken.
    for (qsizetype at = 12; at + 8 <= webp.size();) {
        const qsizetype length = qFromLittleEndian<quint32>(webp.constData() + at + 4);
        // The stored length leaves out the header and the padding byte that keeps chunks on even
        // offsets. A payload of 25 bytes is returned as 8 + 25 + 1 = 34 bytes, ready to be placed
        // in another container as it is.
        if (webp.mid(at, 4) == "VP8L")
            return webp.mid(at, 8 + length + (length & 1));
        // The step has to include the padding byte too, or after an odd-sized chunk the next name
        // would be read one byte early and the walk would lose its place.
        at += 8 + length + (length & 1);
    }
    return {};
}

// A lossless WebP rewritten with nothing but: VP8X with the EXIF flag, its
// image chunk, then an EXIF chunk holding exif whose header claims `extra`
// bytes more than it holds.
QByteArray withExifChunk(const QByteArray &lossless, int width, int height, const QByteArray &exif, int extra)
{
    // The extended header is needed because a plain lossless WebP has nowhere to announce
    // metadata. Its 10-byte payload is one flag byte, three reserved bytes, then the canvas width
    // and height in three bytes each.
    QByteArray vp8x("VP8X");
    vp8x += le32(10);
    vp8x += '\x08'; // EXIF flag
    vp8x += QByteArray(3, '\0');
    // Canvas sides are stored less one, in 24 bits: a width of 40 is written as 27 00 00. Taking
    // the first three of the four little-endian bytes drops the highest byte, which is zero for
    // the sizes used here.
    vp8x += le32(quint32(width - 1)).left(3);
    vp8x += le32(quint32(height - 1)).left(3);
    // The added amount goes into the EXIF chunk's length field and nowhere else. With 1000, a
    // 26-byte block claims 1026 bytes, while the RIFF length written below still matches the bytes
    // really present, so the EXIF chunk alone runs past the end.
    QByteArray body = "WEBP" + vp8x + losslessChunk(lossless) + "EXIF" + le32(quint32(exif.size() + extra)) + exif;
    if (exif.size() % 2)
        body += '\0';
    return "RIFF" + le32(quint32(body.size())) + body;
}

// R = x % 256, G = y % 256, B = the 256-pixel block: a misplaced row or
// column shows.
vips::VImage coordinateImage(int width, int height)
{
    // libvips' xyz gives a two-band image in which each pixel holds its own column and row. At x =
    // 300, y = 5 the result is 44, 5, 1: the third band tells column 300 from column 44, which the
    // first band cannot.
    const vips::VImage xyz = vips::VImage::xyz(width, height);
    const vips::VImage x = xyz[0];
    const vips::VImage y = xyz[1];
    const vips::VImage image = vips::VImage::bandjoin({x % 256, y % 256, ((x >> 8) + (y >> 8)) % 256});
    // The modulo has to come before this cast, because casting to unsigned char clips at 255
    // instead of wrapping. The copy changes the colour space tag and leaves the pixel values
    // alone.
    return image.cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

} // namespace

// Qt Test creates one object for the whole run, so m_dir is shared by the tests and removed with
// its content when the object is destroyed. Several tests overwrite a name on each data row; a new
// test needs names of its own unless it writes its input first.
class TestImaging : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // Qt Test finds these slots by name: a slot and its table belong together through the _data
    // suffix alone. Renaming one without the other leaves the test without rows, and its QFETCH
    // calls then abort the run.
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
    void reducedJpegStaysFaithful_data();
    void reducedJpegStaysFaithful();

    void everyFormatRoundTrips_data();
    void everyFormatRoundTrips();
    void alphaSurvivesOrBecomesTheBackground_data();
    void alphaSurvivesOrBecomesTheBackground();
    void scalingDoesNotBleedTransparentColour();
    void greyAndMetadata();
    void resolutionIsKept_data();
    void resolutionIsKept();
    void exifOrientationIsApplied();
    void webpSourcesAreDecodedByContent();
    void webpExifOrientation_data();
    void webpExifOrientation();
    void exifOrientationParsing_data();
    void exifOrientationParsing();
    void destinationMayBeTheSource();

    void badInputsFailCleanly_data();
    void badInputsFailCleanly();
    void failedSaveKeepsExistingFile();
    void resultBeyondFormatLimitIsRefused();
    void bmpBeyondImageMagickLimit_data();
    void bmpBeyondImageMagickLimit();
    void bmpBytesAreBottomUp_data();
    void bmpBytesAreBottomUp();
    void checkBmpRefusesOtherFiles_data();
    void checkBmpRefusesOtherFiles();
    void bmpWriteFailures();

    void stripTable_data();
    void stripTable();
    void cutWritesStrips_data();
    void cutWritesStrips();
    void cutHandsPiecesToConverter();
    void converterFailureKeepsJpegPieces_data();
    void converterFailureKeepsJpegPieces();

    void mergeLayout_data();
    void mergeLayout();
    void mergeDrawsEachImageOnce();
    void mergeUnifiedScalesDown();
    void mergeSkipsUnreadableImages();
    void srgbProfiles_data();
    void srgbProfiles();
    void mergeConvertsOnlyOtherProfiles();
};

// ---------------------------------------------------------------- formats

void TestImaging::sniffing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    // The explicit length matters where the bytes contain zeros: built from a plain literal, a
    // QByteArray stops at the first zero and this one would hold just BM.
    QTest::newRow("bmp") << QByteArray("BM\0\0", 4) << "bmp";
    QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0") << "jpeg";
    QTest::newRow("gif") << QByteArray("GIF89a") << "gif";
    QTest::newRow("pcx") << QByteArray("\x0A\x05\x01") << "pcx";
    QTest::newRow("png") << QByteArray("\x89PNG") << "png";
    QTest::newRow("psd") << QByteArray("8BPS") << "psd";
    QTest::newRow("ras") << QByteArray("\x59\xA6\x6A\x95") << "ras";
    QTest::newRow("sgi") << QByteArray("\x01\xDA\x01") << "sgi";
    QTest::newRow("tiff little-endian") << QByteArray("II*\0", 4) << "tiff";
    // The expected answer for big-endian TIFF is the empty string, the same as for plain text,
    // although contentFormat above has a case for it.
    QTest::newRow("tiff big-endian") << QByteArray("MM\0*", 4) << "";
    // A WAVE file counts as WebP at this stage because RIFF is enough for the sniffer. Refusing it
    // is left to the decoding, which badInputsFailCleanly covers with similar bytes.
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
    // An extension outside the list is not an error; it yields jpeg. The capital JPG above takes
    // the same route, since the lookup distinguishes case.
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
    // With no dot to replace, the extension is added. These rows use backslashes and a non-ASCII
    // name, the last two forward slashes, so the function has to treat the path purely as text on
    // each platform.
    QTest::newRow("append") << "D:\\out\\合并" << "png" << "D:\\out\\合并.png";
    QTest::newRow("last dot only") << "/x/a.b.png" << "jpg" << "/x/a.b.jpg";
    // The last dot belongs to the folder x.y, not to the name. Replacing from there would give
    // /x.gif and lose the file name, so a dot counts only after the last separator.
    QTest::newRow("dotted folder") << "/x.y/name" << "gif" << "/x.y/name.gif";
}

void TestImaging::outputnames()
{
    // This local hides the member function path() for the rest of the test. That works because
    // nothing here touches the disk: outputname is checked on strings alone.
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
    QTest::addColumn<int>("box"); // FitBox: the box's height (its width is v)
    QTest::newRow("width exact") << 1000 << 750 << 480 << 0 << QSize(480, 360) << 0;
    QTest::newRow("width rounds up") << 1000 << 751 << 480 << 0 << QSize(480, 361) << 0;
    QTest::newRow("height") << 1000 << 750 << 300 << 1 << QSize(400, 300) << 0;
    QTest::newRow("height enlarges") << 40 << 30 << 300 << 1 << QSize(400, 300) << 0;
    QTest::newRow("ratio rounds up") << 100 << 50 << 3 << 2 << QSize(34, 17) << 0;
    QTest::newRow("ratio 1 keeps") << 100 << 50 << 1 << 2 << QSize(100, 50) << 0;
    QTest::newRow("other mode is ratio") << 100 << 50 << 2 << 7 << QSize(50, 25) << 0;
    // Inside a box, the aspect kept: the side that reaches the box first.
    QTest::newRow("fit: landscape into a square") << 4000 << 3000 << 800 << 3 << QSize(800, 600) << 800;
    QTest::newRow("fit: portrait into a square") << 3000 << 4000 << 800 << 3 << QSize(600, 800) << 800;
    QTest::newRow("fit: a wide box limits the height") << 1000 << 1000 << 1600 << 3 << QSize(900, 900) << 900;
    QTest::newRow("fit: rounds to the nearest pixel, never past the box") << 1001 << 333 << 100 << 3 << QSize(100, 33) << 100;
    QTest::newRow("fit: a sliver keeps a pixel") << 20000 << 3 << 100 << 3 << QSize(100, 1) << 100;
    QTest::newRow("fit: enlarges a small image") << 40 << 30 << 800 << 3 << QSize(800, 600) << 800;
    QTest::newRow("long edge of a landscape is its width") << 4000 << 3000 << 1000 << 4 << QSize(1000, 750) << 0;
    QTest::newRow("long edge of a portrait is its height") << 3000 << 4000 << 1000 << 4 << QSize(750, 1000) << 0;
    QTest::newRow("short edge of a landscape is its height") << 4000 << 3000 << 600 << 5 << QSize(800, 600) << 0;
    QTest::newRow("short edge of a portrait is its width") << 3000 << 4000 << 600 << 5 << QSize(600, 800) << 0;
    QTest::newRow("long edge of a square") << 500 << 500 << 100 << 4 << QSize(100, 100) << 0;
}

void TestImaging::sizeRules()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, v);
    QFETCH(int, mode);
    QFETCH(QSize, expected);
    QFETCH(int, box);
    int nw = 0;
    int nh = 0;
    QVERIFY(resizedSize(w, h, v, mode, &nw, &nh, box));
    QCOMPARE(QSize(nw, nh), expected);
    QVERIFY(!resizedSize(w, h, 0, mode, &nw, &nh, box));
    if (mode == FitBox)
        QVERIFY(!resizedSize(w, h, v, mode, &nw, &nh, 0));
}

void TestImaging::resizeWritesComputedSize_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QSize>("sourceSize");
    QTest::addColumn<int>("v");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("jpeg by width") << "w.jpg" << QSize(1000, 751) << 480 << 0 << QSize(480, 361);
    // A reduction by 20 is more than a JPEG decoder's coarsest common fraction, one eighth, so
    // decoding small cannot do the whole job and a resampling step has to follow.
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
    // The source's full name is kept inside the output's, as in resized-r.png.jpg. The path
    // already ends in the requested format, so replacing the extension leaves it unchanged and the
    // checks can open the same path.
    const QString out = path(QStringLiteral("resized-") + source + QStringLiteral(".jpg"));
    const auto r = resizeimage(path(source), out, QStringLiteral("jpg"), v, 90, mode);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(sizeOf(out), expected);
    // Colour survives the scaling.
    const auto px = fixtures::pixel(out, expected.width() / 2, expected.height() / 2);
    // 200, 100, 50 is the colour the fixture paints when none is given. The margin allows for JPEG
    // loss, while a swap of red and blue would miss by 150.
    QVERIFY(qAbs(px[0] - 200) < 6 && qAbs(px[1] - 100) < 6 && qAbs(px[2] - 50) < 6);
}

// JPEG sources are decoded at a fraction of their size when that is no
// smaller than the target: the result must still be the picture reduced, as
// close to a lanczos3 reduction of the full decode as a bilinear one gets,
// also for sizes that do not divide evenly.
void TestImaging::reducedJpegStaysFaithful_data()
{
    QTest::addColumn<QSize>("sourceSize");
    QTest::addColumn<int>("width");
    QTest::newRow("1.5x") << QSize(960, 600) << 640;
    QTest::newRow("3.2x") << QSize(640, 400) << 200;
    QTest::newRow("5.3x") << QSize(2560, 1600) << 480;
    // Here the reduction is exactly 8, so a decode at one eighth already has the target width, the
    // boundary of the rule that the decoded picture may not be smaller than the target.
    QTest::newRow("8x") << QSize(1600, 1000) << 200;
    // An odd side cannot be halved evenly: 2419 / 8 is 302.375, so the last decoded column stands
    // for fewer source columns than the others. Scaling that ignores this stretches or shifts the
    // picture slightly.
    QTest::newRow("12.1x, odd sides") << QSize(2419, 1511) << 200;
    QTest::newRow("12x") << QSize(2400, 1504) << 200;
    QTest::newRow("9.7x") << QSize(1940, 1200) << 200;
    QTest::newRow("6.1x, odd sides") << QSize(1221, 799) << 200;
    QTest::newRow("3.9x, odd sides") << QSize(781, 499) << 200;
}

void TestImaging::reducedJpegStaysFaithful()
{
    QFETCH(QSize, sourceSize);
    QFETCH(int, width);
    // Waves of 12 and 9 pixels of the result across and down, colour bands
    // out of phase: detail a reduction must keep.
    const double factor = double(sourceSize.width()) / width;
    const vips::VImage xy = vips::VImage::xyz(sourceSize.width(), sourceSize.height());
    const vips::VImage x = xy.extract_band(0);
    const vips::VImage y = xy.extract_band(1);
    // libvips' sin takes degrees, so 360 / (12 x factor) gives one wave per 12 x factor source
    // pixels. At 3.2x that is 38.4 source pixels, which shrink to 12. Two amplitudes of 50 add up
    // to at most 100.
    const vips::VImage wave = (x * (360.0 / (12 * factor))).sin() * 50 + (y * (360.0 / (9 * factor))).sin() * 50;
    // Around the middle value of 128 the first two bands stay within 28 to 228 and the cosine band
    // within 38 to 218. Nothing is clipped by the cast, so the waves keep their shape and both
    // reductions start from smooth data.
    const vips::VImage picture = (wave.bandjoin(wave * -1).bandjoin((x * (360.0 / (20 * factor))).cos() * 90) + 128)
                                     .cast(VIPS_FORMAT_UCHAR)
                                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const QString name = QStringLiteral("waves-%1x%2").arg(sourceSize.width()).arg(sourceSize.height());
    const QString source = path(name + QStringLiteral(".jpg"));
    // High quality keeps compression noise small, so the difference measured below comes mainly
    // from the way of scaling.
    picture.jpegsave(source.toLocal8Bit().constData(), vips::VImage::option()->set("Q", 95));
    const QString out = path(name + QStringLiteral("-out.png"));
    const auto r = resizeimage(source, out, QStringLiteral("png"), width, 90, ByWidth);
    QVERIFY2(r.ok, qPrintable(r.message));
    const vips::VImage result = fixtures::load(out);
    const vips::VImage full = fixtures::load(source);
    // lanczos3 straight from the full decode (no box shrink first).
    const vips::VImage reference = full.reduce(double(full.width()) / result.width(),
                                               double(full.height()) / result.height(),
                                               vips::VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
    // The sizes are compared before the pictures are subtracted. libvips pads the smaller operand
    // with zeros when sizes differ, so a wrong size would otherwise surface as a puzzling mean
    // difference.
    QCOMPARE(result.width(), width);
    QCOMPARE(result.height(), reference.height());
    // One mean over the pixels and bands, on a scale of 0 to 255. Because the waves are just 9 to
    // 20 result pixels long, even a small shift of the whole picture raises the difference nearly
    // everywhere.
    const double difference = (result.cast(VIPS_FORMAT_FLOAT) - reference).abs().avg();
    QVERIFY2(difference < 3.0, qPrintable(QStringLiteral("mean difference %1").arg(difference)));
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
    // The same call is made twice: the first has to fail because convertimage does not create
    // folders, the second succeeds once the folder exists.
    const auto r = convertimage(path("rt.png"), path(folder + "/rt.png"), format, 90);
    QVERIFY(!r.ok); // the output folder does not exist yet
    QVERIFY(QDir(m_dir.path()).mkpath(folder));
    const auto ok = convertimage(path("rt.png"), path(folder + "/rt.png"), format, 90);
    QVERIFY2(ok.ok, qPrintable(ok.message));
    // The destination was given as rt.png for each format, yet the result is looked for under the
    // format's own extension: convertimage replaces it.
    const QString out = path(folder + "/rt.") + format;
    QCOMPARE(contentFormat(out), content);
    QCOMPARE(sizeOf(out), QSize(33, 21));
    const auto px = fixtures::pixel(out, 16, 10);
    // The margin of 8 covers the lossy formats. Three clearly different channel values are used so
    // that swapped channels, a typical BMP mistake, cannot pass.
    QVERIFY2(qAbs(px[0] - 10) < 8 && qAbs(px[1] - 200) < 8 && qAbs(px[2] - 90) < 8,
             qPrintable(QStringLiteral("%1 %2 %3").arg(px[0]).arg(px[1]).arg(px[2])));
    // A hidden file here would be a temporary one the save did not rename or remove.
    QVERIFY(fixtures::hiddenFiles(path(folder)).isEmpty());
}

void TestImaging::alphaSurvivesOrBecomesTheBackground_data()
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

void TestImaging::alphaSurvivesOrBecomesTheBackground()
{
    QFETCH(QString, format);
    QFETCH(bool, keepsAlpha);
    fixtures::write(path("alpha.png"), {.width = 40, .height = 20, .colour = {255, 255, 255}, .alphaLeftHalf = true});
    const auto r = convertimage(path("alpha.png"), path("alpha-out.png"), format, 90);
    QVERIFY2(r.ok, qPrintable(r.message));
    const QString out = path("alpha-out.") + format;
    const auto image = fixtures::load(out);
    // Columns 2 and 37 lie far from the edge of the transparent half at column 20, so blurring by
    // a lossy encoder cannot reach them.
    const auto left = image.getpoint(2, 10);
    const auto right = image.getpoint(37, 10);
    if (keepsAlpha) {
        QVERIFY(image.has_alpha());
        // The alpha value is the last element, however many colour bands the format gives back.
        QCOMPARE(left.back(), 0.0);
        QCOMPARE(right.back(), 255.0);
    } else {
        // Transparency becomes the background, white unless chosen otherwise.
        QVERIFY(!image.has_alpha());
        QVERIFY(left[0] > 247 && left[1] > 247 && left[2] > 247);
        QVERIFY(right[0] > 247);
        // The picture itself is white, so the default background cannot be told from the pixels'
        // own colour. A second conversion with red shows that the transparent half really takes
        // the chosen background.
        SaveOptions red;
        red.background = {255, 0, 0};
        QVERIFY(convertimage(path("alpha.png"), path("alpha-red.png"), format, 90, red).ok);
        const auto onRed = fixtures::load(path("alpha-red.") + format).getpoint(2, 10);
        QVERIFY(onRed[0] > 240 && onRed[1] < 15 && onRed[2] < 15);
    }
}

void TestImaging::scalingDoesNotBleedTransparentColour()
{
    // Left half: green but fully transparent; right half: opaque red.
    ensureEngine();
    using vips::VImage;
    VImage x = VImage::xyz(40, 10)[0];
    // The condition image picks one of two four-band constants per pixel, which puts a saturated
    // green behind alpha 0. A careless average mixes that invisible green into the edge.
    VImage rgba = (x >= 20).ifthenelse(std::vector<double>{255, 0, 0, 255}, std::vector<double>{0, 255, 0, 0})
                      .cast(VIPS_FORMAT_UCHAR)
                      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    rgba.pngsave(QFile::encodeName(path("bleed.png")).constData());
    // Dividing 40 x 10 by 3 gives 14 x 4, so the edge at column 20 lies near output column 7, and
    // row 1 read below is inside the picture.
    QVERIFY(resizeimage(path("bleed.png"), path("bleed-out.png"), QStringLiteral("png"), 3, 90, ByRatio).ok);
    const auto out = fixtures::load(path("bleed-out.png"));
    for (int px = 0; px < out.width(); ++px) {
        const auto p = out.getpoint(px, 1);
        // A fully transparent pixel may carry whatever colour it likes. Where something is
        // visible, green has to stay near 0; averaging colours without weighting them by alpha
        // would leave a half-covered pixel with green near 127.
        if (p[3] > 0)
            QVERIFY2(p[1] < 8, qPrintable(QStringLiteral("green %1 at x %2").arg(p[1]).arg(px)));
    }
}

void TestImaging::greyAndMetadata()
{
    ensureEngine();
    using vips::VImage;
    // new_from_image makes a constant image of the same size as the one it is called on, here a
    // single band of 128. The tag marks it as real greyscale rather than a one-band picture of
    // unknown meaning.
    VImage grey = VImage::black(30, 20).new_from_image({128}).cast(VIPS_FORMAT_UCHAR).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    // 28 is the exact length of the text without its closing zero. The null in second place is the
    // release callback: the text is a literal, so libvips must not free it.
    grey.set(VIPS_META_XMP_NAME, nullptr, const_cast<char *>("<x:xmpmeta>where</x:xmpmeta>"), 28);
    grey.pngsave(QFile::encodeName(path("grey.png")).constData());
    // Confirms that the source really carries XMP. Without this, finding none in the outputs would
    // prove nothing.
    QVERIFY(fixtures::load(path("grey.png")).get_typeof(VIPS_META_XMP_NAME) != 0);
    for (const char *name : {"bmp", "png", "jpg"}) {
        const QString format = QString::fromLatin1(name);
        QVERIFY(convertimage(path("grey.png"), path("grey-out.png"), format, 90).ok);
        const auto out = fixtures::load(path("grey-out.") + format);
        QCOMPARE(QSize(out.width(), out.height()), QSize(30, 20));
        // Reading the first band works whether the format kept one grey band or wrote three equal
        // ones; JPEG may move the value slightly.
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
    // libvips counts pixels per millimetre, so 300 dpi is about 11.81 and is multiplied back by
    // 25.4. PNG and BMP store whole pixels per metre, hence a tolerance. Shrinking from 200 to 50
    // columns must not turn the value into 75.
    QVERIFY2(qAbs(image.xres() * 25.4 - 300) < 1, qPrintable(QString::number(image.xres() * 25.4)));
    QVERIFY(qAbs(image.yres() * 25.4 - 300) < 1);
}

void TestImaging::exifOrientationIsApplied()
{
    // Stored 200 x 100 and tagged "rotate 90 clockwise": upright it is 100 x 200.
    fixtures::write(path("phone.jpg"), {.width = 200, .height = 100, .orientation = 6});
    ImageInfo info;
    // The reported size is already the upright one, so a caller can work out sizes without knowing
    // about the orientation tag.
    QVERIFY(imageInfo(path("phone.jpg"), &info).ok);
    QCOMPARE(QSize(info.width, info.height), QSize(100, 200));
    QVERIFY(convertimage(path("phone.jpg"), path("phone-up.png"), QStringLiteral("png"), 90).ok);
    QCOMPARE(sizeOf(path("phone-up.png")), QSize(100, 200));
    // The width asked for means the upright width: 100 x 200 becomes 50 x 100. Scaling the stored
    // 200 x 100 to 50 x 25 first and turning it afterwards would give 25 x 50.
    QVERIFY(resizeimage(path("phone.jpg"), path("phone-50.jpg"), QStringLiteral("jpg"), 50, 90, ByWidth).ok);
    QCOMPARE(sizeOf(path("phone-50.jpg")), QSize(50, 100));
}

void TestImaging::webpSourcesAreDecodedByContent()
{
    // WebP content under a .jpg name goes through the WebP decoder...
    fixtures::write(path("real.webp"), {.width = 30, .height = 20, .colour = {0, 0, 255}, .alphaLeftHalf = true});
    // Copied rather than renamed because real.webp is needed again at the end of the test.
    QFile::copy(path("real.webp"), path("disguised.jpg"));
    QVERIFY(convertimage(path("disguised.jpg"), path("from-webp.png"), QStringLiteral("png"), 90).ok);
    const auto image = fixtures::load(path("from-webp.png"));
    QCOMPARE(QSize(image.width(), image.height()), QSize(30, 20));
    QCOMPARE(image.getpoint(1, 1).back(), 0.0);
    // An exact comparison, alpha included: the right half has to come through as pure opaque blue.
    QCOMPARE(image.getpoint(28, 1), (std::vector<double>{0, 0, 255, 255}));
    // ...and JPEG content under a .webp name through the regular loader.
    fixtures::write(path("disguised-src.jpg"), {.width = 30, .height = 20});
    QFile::copy(path("disguised-src.jpg"), path("jpeg.webp"));
    QVERIFY(convertimage(path("jpeg.webp"), path("from-jpeg.png"), QStringLiteral("png"), 90).ok);
    // The odd extension x is replaced as well, so the JPEG is expected at wf.jpg.
    QVERIFY(webptofile(path("real.webp"), path("wf.x"), QStringLiteral("jpg"), 90).ok);
    QCOMPARE(contentFormat(path("wf.jpg")), QStringLiteral("jpeg"));
}

void TestImaging::webpExifOrientation_data()
{
    QTest::addColumn<QByteArray>("exif");
    QTest::addColumn<int>("extra");
    // The value libvips' own reader should report. 0 marks a row where the EXIF chunk is unusable
    // and that comparison is skipped.
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("upright");
    QTest::addColumn<QPoint>("marker");
    // Stored 40 x 20 with a red mark in its top-left corner.
    QTest::newRow("1: as stored") << exifWithOrientation(1) << 0 << 1 << QSize(40, 20) << QPoint(0, 0);
    // Half a turn keeps 40 x 20 and sends the corner (0, 0) to (39, 19).
    QTest::newRow("3: half a turn, big-endian") << exifWithOrientation(3, true) << 0 << 3 << QSize(40, 20) << QPoint(39, 19);
    // A quarter turn clockwise swaps the sides to 20 x 40 and carries the top-left corner to the
    // top right, (19, 0). Anticlockwise, in the next row, it ends at the bottom left, (0, 39).
    QTest::newRow("6: turned clockwise") << exifWithOrientation(6) << 0 << 6 << QSize(20, 40) << QPoint(19, 0);
    QTest::newRow("8: turned anticlockwise, Exif prefix")
        << QByteArray("Exif\0\0", 6) + exifWithOrientation(8) << 0 << 8 << QSize(20, 40) << QPoint(0, 39);
    // A damaged EXIF chunk must not cost the picture: it still loads, just in its stored position.
    QTest::newRow("chunk longer than the file: ignored") << exifWithOrientation(6) << 1000 << 0 << QSize(40, 20)
                                                         << QPoint(0, 0);
}

void TestImaging::webpExifOrientation()
{
    QFETCH(QByteArray, exif);
    QFETCH(int, extra);
    QFETCH(int, orientation);
    QFETCH(QSize, upright);
    QFETCH(QPoint, marker);
    const std::vector<double> red{255, 0, 0};
    const std::vector<double> blue{0, 0, 255};
    ensureEngine();
    const vips::VImage xyz = vips::VImage::xyz(40, 20);
    const vips::VImage stored = ((xyz[0] < 4) & (xyz[1] < 4))
                                    .ifthenelse(red, blue)
                                    .cast(VIPS_FORMAT_UCHAR)
                                    .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // Lossless for two reasons: losslessChunk looks for a VP8L chunk, and the corner colours below
    // are compared exactly.
    stored.webpsave(QFile::encodeName(path("plain.webp")).constData(), vips::VImage::option()->set("lossless", true));
    const QByteArray plain = fixtures::readBytes(path("plain.webp"));
    // Without this check, an empty chunk would give a container with no image, and the later
    // failures would seem to be about orientation.
    QVERIFY(!losslessChunk(plain).isEmpty());
    const QString file = path("oriented.webp");
    fixtures::writeBytes(file, withExifChunk(plain, 40, 20, exif, extra));
    if (orientation > 0) // libvips' own reader agrees on what the file says
        QCOMPARE(fixtures::load(file).get_int(VIPS_META_ORIENTATION), orientation);

    ImageInfo info;
    const auto r = imageInfo(file, &info);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(QSize(info.width, info.height), upright);
    // The container holds no resolution, so 96 dpi is the value expected in its place: 96 / 25.4
    // is about 3.78 pixels per millimetre.
    QVERIFY(qAbs(info.xres * 25.4 - 96) < 0.01);

    vips::VImage image;
    const auto loaded = loadImage(file, &image);
    QVERIFY2(loaded.ok, qPrintable(loaded.message));
    QCOMPARE(QSize(image.width(), image.height()), upright);
    const int right = upright.width() - 1;
    const int bottom = upright.height() - 1;
    // All four corners are read, so the mark has to be where it belongs and nowhere else. This
    // also separates a turn from a mirrored turn: mirrored, orientation 6 would leave the mark at
    // (0, 0) or (19, 39) instead of (19, 0).
    for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)})
        QCOMPARE(image.getpoint(corner.x(), corner.y()), corner == marker ? red : blue);
}

void TestImaging::exifOrientationParsing_data()
{
    QTest::addColumn<QByteArray>("exif");
    QTest::addColumn<int>("orientation");
    const QByteArray good = exifWithOrientation(6);
    QTest::newRow("short, little-endian") << good << 6;
    QTest::newRow("short, big-endian") << exifWithOrientation(8, true) << 8;
    QTest::newRow("Exif prefix") << QByteArray("Exif\0\0", 6) + exifWithOrientation(3) << 3;
    // Orientation is normally a SHORT, but a LONG is accepted too. Big-endian is the telling case,
    // since the value then sits in the last bytes of the field instead of the first.
    QTest::newRow("long") << tiffBlock(true, {{0x0112, 4, 1, 5}}) << 5;
    QTest::newRow("after other tags")
        << tiffBlock(false, {{0x010F, 2, 4, 0x00414141}, {0x0110, 2, 4, 0x00424242}, {0x0112, 3, 1, 7}}) << 7;
    // The four filler bytes go in at 8 and the header says 12, so the IFD really starts where it
    // claims. A parser that assumes 8 would read 0xEEEE as the entry count.
    QTest::newRow("IFD further on") << tiffBlock(false, {{0x0112, 3, 1, 2}}, 12).insert(8, QByteArray(4, '\xEE')) << 2;
    QTest::newRow("no orientation tag") << tiffBlock(false, {{0x010F, 2, 4, 0x00414141}}) << 1;
    // Valid orientations run from 1 to 8. 0 and 9 are the nearest values outside, and both are
    // read as 1, meaning leave the picture as stored.
    QTest::newRow("value 0") << exifWithOrientation(0) << 1;
    QTest::newRow("value 9") << exifWithOrientation(9) << 1;
    QTest::newRow("count 2") << tiffBlock(false, {{0x0112, 3, 2, 6}}) << 1;
    QTest::newRow("ASCII type") << tiffBlock(false, {{0x0112, 2, 1, 6}}) << 1;
    QTest::newRow("unknown byte order") << QByteArray("XX") + good.mid(2) << 1;
    QTest::newRow("not 42") << good.left(2) + QByteArray("\x2B\0", 2) + good.mid(4) << 1;
    QTest::newRow("IFD past the end") << tiffBlock(false, {{0x0112, 3, 1, 6}}, 1000) << 1;
    // 0xFFFFFFFE + 2 wraps to 0 in 32 bits, so a bounds check done in that width would take the
    // offset as lying inside the block.
    QTest::newRow("IFD offset wraps") << tiffBlock(false, {{0x0112, 3, 1, 6}}, 0xFFFFFFFE) << 1;
    QTest::newRow("IFD inside the header") << tiffBlock(false, {{0x0112, 3, 1, 6}}, 4) << 1;
    // 19 bytes: header, entry count, then 9 of the entry's 12. The tag, type, count and even the
    // byte holding 6 are present, yet an entry that is not whole does not count.
    QTest::newRow("entry cut short") << good.left(8 + 2 + 9) << 1;
    QByteArray manyDeclared = tiffBlock(false, {{0x010F, 2, 4, 0x00414141}});
    // The entry count sits at byte 8, right after the header. 65535 entries would need 786420
    // bytes while one is held, so the search has to stop at the end of the data, not at the
    // declared count.
    qToLittleEndian<quint16>(0xFFFF, manyDeclared.data() + 8);
    QTest::newRow("more entries declared than held") << manyDeclared << 1;
    // The header is valid and points to 8, which is exactly the end of the data: there is not even
    // an entry count to read.
    QTest::newRow("header only") << good.left(8) << 1;
    QTest::newRow("prefix only") << QByteArray("Exif\0\0", 6) << 1;
    QTest::newRow("empty") << QByteArray() << 1;
}

void TestImaging::exifOrientationParsing()
{
    QFETCH(QByteArray, exif);
    QFETCH(int, orientation);
    QCOMPARE(exifOrientation(exif), orientation);
}

void TestImaging::destinationMayBeTheSource()
{
    fixtures::write(path("self.jpg"), {.width = 400, .height = 300});
    // libvips reads pixels on demand, so the source may still be in use while the result is being
    // encoded. Writing straight over it would destroy the input halfway through.
    const auto r = resizeimage(path("self.jpg"), path("self.jpg"), QStringLiteral("jpg"), 100, 80, ByWidth);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(sizeOf(path("self.jpg")), QSize(100, 75));
    // The second call reads the picture just written under the same name. libvips can keep loaded
    // images by file name, and a stale one would bring back 400 x 300.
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
        // Half the data leaves the JPEG header intact, so opening succeeds and the failure comes
        // in the middle of decoding, after output may already have started.
        truncatedJpeg.truncate(truncatedJpeg.size() / 2);
    }
    // A valid PNG signature and IHDR claiming 100000 x 100000 pixels.
    QByteArray bomb = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000186a0000186a00802000000");
    // Fills the place of the IHDR checksum. 000186a0 is 100000, so at three bytes a pixel the
    // picture would need about 30 GB: it has to be refused rather than allocated.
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
    // The missing row must leave no file at all, which is a different case from the empty one.
    if (name != u"missing.png")
        fixtures::writeBytes(source, bytes);
    // The folder is created first so that the calls fail because of the source, not because there
    // is nowhere to write.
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
    // Hidden files are listed too, so a temporary file left by one of the three calls is noticed
    // as well as a half-written result.
    QVERIFY(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestImaging::failedSaveKeepsExistingFile()
{
    fixtures::writeBytes(path("keep-src.png"), "not an image at all");
    fixtures::write(path("keep.png"), {.width = 5, .height = 5});
    const QByteArray before = fixtures::readBytes(path("keep.png"));
    QVERIFY(!convertimage(path("keep-src.png"), path("keep.png"), QStringLiteral("png"), 90).ok);
    // Compared byte for byte: the existing picture must not be truncated, replaced or written
    // again when the conversion fails.
    QCOMPARE(fixtures::readBytes(path("keep.png")), before);
}

void TestImaging::resultBeyondFormatLimitIsRefused()
{
    fixtures::write(path("wide.png"), {.width = 200, .height = 10});
    QVERIFY(QDir(m_dir.path()).mkpath("limit"));
    // Width 20000 from 200 x 10 means 20000 x 1000, while WebP allows at most 16383 a side. The
    // message has to name that limit, so the user learns which size would work.
    const auto r = resizeimage(path("wide.png"), path("limit/wide.webp"), QStringLiteral("webp"), 20000, 90, ByWidth);
    QVERIFY(!r.ok);
    QVERIFY(r.message.contains(QStringLiteral("16383")));
    QVERIFY(QDir(path("limit")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestImaging::bmpBeyondImageMagickLimit_data()
{
    QTest::addColumn<QSize>("size");
    // Each shape is long in one direction and 8 pixels in the other, which keeps the pixel loop
    // below short. A row of 16383 pixels is 49149 bytes and needs 3 of padding; a row of 8 is 24
    // bytes and needs none.
    QTest::newRow("16383 wide") << QSize(16383, 8);
    QTest::newRow("20000 high") << QSize(8, 20000);
}

void TestImaging::bmpBeyondImageMagickLimit()
{
    QFETCH(QSize, size);
    ensureEngine();
    const QString source = path("coords.png");
    coordinateImage(size.width(), size.height()).pngsave(QFile::encodeName(source).constData());
    QVERIFY(QDir(m_dir.path()).mkpath("big-bmp"));
    const auto r = convertimage(source, path("big-bmp/coords.png"), QStringLiteral("bmp"), 90);
    QVERIFY2(r.ok, qPrintable(r.message));
    QVERIFY(fixtures::hiddenFiles(path("big-bmp")).isEmpty());

    const QString out = path("big-bmp/coords.bmp");
    // Two independent checks: checkBmp looks at the structure, then Qt's reader decodes the
    // pixels.
    QVERIFY(checkBmp(out, size.width(), size.height()).ok);
    const QImage image(out); // Qt's own BMP reader
    QCOMPARE(image.size(), size);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb expected = qRgb(x % 256, y % 256, ((x >> 8) + (y >> 8)) % 256);
            // A plain comparison keeps the loop quick; the text is put together just for the first
            // pixel that differs. qRgb sets alpha to 255, which is also what pixel() gives for an
            // image without alpha.
            if (image.pixel(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")
                                     .arg(x).arg(y).arg(image.pixel(x, y), 0, 16).arg(expected, 0, 16)));
        }
    }
}

void TestImaging::bmpBytesAreBottomUp_data()
{
    QTest::addColumn<int>("bands");
    QTest::newRow("RGB") << 3;
    QTest::newRow("RGBA: alpha dropped") << 4;
    QTest::newRow("one band tagged sRGB: grey") << 1;
}

void TestImaging::bmpBytesAreBottomUp()
{
    QFETCH(int, bands);
    // 5 x 3 at 254 dpi: rows of 15 bytes padded to 16, 10000 pixels per metre.
    ensureEngine();
    vips::VImage image = coordinateImage(5, 3);
    // The added band is 128, half transparent. If the writer blended it with a background the
    // colours would change; the expected bytes below are the same as for plain RGB, so the band is
    // simply left out.
    if (bands == 4)
        image = image.bandjoin(vips::VImage::black(5, 3) + 128).cast(VIPS_FORMAT_UCHAR);
    else if (bands == 1)
        image = image[0];
    image = image.copy(vips::VImage::option()
                           ->set("interpretation", VIPS_INTERPRETATION_sRGB)
                           ->set("xres", 10.0)
                           ->set("yres", 10.0));
    // Makes sure the image still has the band count the row is about before it is handed to the
    // writer.
    QCOMPARE(image.bands(), bands);
    const auto r = writeBmp(image, path("layout.bmp"));
    QVERIFY2(r.ok, qPrintable(r.message));

    // The file header of 14 bytes and the info header of 40 put the pixels at 54. Three rows of 16
    // bytes add 48, which makes 102. A positive height of 3 means the bottom row comes first.
    QByteArray expected = "BM" + le32(102) + le32(0) + le32(54) + le32(40) + le32(5) + le32(3);
    // One plane and 24 bits per pixel, no compression, 48 bytes of pixels, the resolution across
    // and down, and two zeros because there is no palette.
    expected += QByteArray("\x01\0\x18\0", 4) + le32(0) + le32(48) + le32(10000) + le32(10000) + le32(0) + le32(0);
    // Rows run from 2 down to 0. Blue is 0 throughout, since neither coordinate reaches 256; in
    // the one-band case the column number is repeated three times to make grey.
    for (int y = 2; y >= 0; --y) {
        for (int x = 0; x < 5; ++x) // B, G, R
            expected += bands == 1 ? QByteArray(3, char(x)) : QByteArray(1, char(0)) + char(y) + char(x);
        // Rows are padded to a multiple of four: 5 x 3 = 15 bytes and one zero.
        expected += '\0';
    }
    // As hex text, a mismatch shows up in the log in readable form.
    QCOMPARE(fixtures::readBytes(path("layout.bmp")).toHex(' '), expected.toHex(' '));
}

void TestImaging::checkBmpRefusesOtherFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    ensureEngine();
    const QString file = m_dir.filePath("check.bmp");
    QVERIFY(writeBmp(coordinateImage(5, 3), file).ok);
    const QByteArray good = fixtures::readBytes(file);
    // Overwrites as many bytes as it is given, so the length stays 102 and each row below differs
    // from a good file in a single field.
    auto patched = [&good](int at, const QByteArray &bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    QTest::newRow("as written") << good << true;
    QTest::newRow("cut short") << good.chopped(1) << false;
    QTest::newRow("one byte more") << good + '\0' << false;
    QTest::newRow("header only") << good.left(54) << false;
    QTest::newRow("half a header") << good.left(30) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not BM") << patched(0, "XM") << false;
    // The field says 103 while the file has 102 bytes, which shows that the header is checked
    // against the real length.
    QTest::newRow("file size field") << patched(2, le32(103)) << false;
    QTest::newRow("pixel offset") << patched(10, le32(56)) << false;
    QTest::newRow("other width") << patched(18, le32(4)) << false;
    // -3 is stored as FD FF FF FF. BMP readers take a negative height as rows from the top down,
    // which is valid in general but not what is expected here.
    QTest::newRow("top-down rows") << patched(22, le32(quint32(-3))) << false;
    QTest::newRow("32 bits") << patched(28, QByteArray("\x20\0", 2)) << false;
    QTest::newRow("RLE") << patched(30, le32(1)) << false;
    // BMP permits 0 in this field for uncompressed pixels, yet checkBmp insists on the exact 48.
    // It checks for one particular layout, not for BMP files at large.
    QTest::newRow("image size field") << patched(34, le32(0)) << false;
}

void TestImaging::checkBmpRefusesOtherFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    fixtures::writeBytes(path("checked.bmp"), bytes);
    const auto r = checkBmp(path("checked.bmp"), 5, 3);
    QCOMPARE(r.ok, ok);
    // The message is empty exactly when the check passes, so callers may show it without further
    // tests.
    QCOMPARE(r.message.isEmpty(), ok);
}

void TestImaging::bmpWriteFailures()
{
#ifdef Q_OS_LINUX
    ensureEngine();
    // Every write to /dev/full fails as on a full disk.
    const auto full = writeBmp(coordinateImage(64, 64), QStringLiteral("/dev/full"));
    QVERIFY(!full.ok);
    // A full disk has a message of its own, saying there is not enough disk space. Other write
    // errors get the general prefix checked at the end of this test.
    QCOMPARE(full.message, QStringLiteral("磁盘空间不足"));

    // A file size limit below the output's size: the save fails and leaves
    // neither the output nor its temporary file.
    fixtures::write(path("limited.png"), {.width = 100, .height = 100});
    QVERIFY(QDir(m_dir.path()).mkpath("limited"));
    // Declared outside the block so that the verdict is checked after the limit is lifted. While
    // it applies, it would also affect what the test program itself writes to files.
    pixvane::Result r;
    {
        rlimit old{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, the
        // signal lets the write return an error that the save can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Set up before the limit is lowered, and run when the block is left in whatever way,
        // including the early return hidden in QVERIFY.
        const auto restore = qScopeGuard([&] {
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        });
        rlimit small = old;
        // The soft limit alone is lowered, because an ordinary process may raise it again up to
        // the hard one. The picture needs 54 + 300 x 100 = 30054 bytes, so 4096 stops it partway.
        small.rlim_cur = 4096;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        r = convertimage(path("limited.png"), path("limited/out.png"), QStringLiteral("bmp"), 90);
    }
    QVERIFY(!r.ok);
    QVERIFY2(r.message.startsWith(QStringLiteral("写入文件失败：")), qPrintable(r.message));
    QVERIFY(QDir(path("limited")).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
#else
    QSKIP("needs /dev/full and RLIMIT_FSIZE");
#endif
}

// ---------------------------------------------------------------- cutting

void TestImaging::stripTable_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("heights");
    // 1000 / 3 rounded up is 334, and the last strip takes what remains: 1000 - 668 = 332.
    QTest::newRow("3 parts of 1000") << 1000 << false << 3 << QList<int>{334, 334, 332};
    QTest::newRow("fixed 300 of 1000") << 1000 << true << 300 << QList<int>{300, 300, 300, 100};
    QTest::newRow("fixed taller than image") << 1000 << true << 5000 << QList<int>{1000};
    // 10 / 6 rounds up to 2, and five strips of 2 already use up the image. The table is shorter
    // than asked for rather than ending in an empty strip.
    QTest::newRow("6 parts of 10") << 10 << false << 6 << QList<int>{2, 2, 2, 2, 2};
    QTest::newRow("7 parts of 10") << 10 << false << 7 << QList<int>{2, 2, 2, 2, 2};
    // The strip height comes to 1 and the table ends after three rows. It must be bounded by the
    // image, not by the two billion parts requested.
    QTest::newRow("huge count, short image") << 3 << false << 2000000000 << QList<int>{1, 1, 1};
    QTest::newRow("odd fixed height") << 10 << true << 3 << QList<int>{3, 3, 3, 1};
    // No parts means an empty table, not a division by zero.
    QTest::newRow("no count") << 10 << false << 0 << QList<int>{};
}

void TestImaging::stripTable()
{
    QFETCH(int, height);
    QFETCH(bool, fixed);
    QFETCH(int, count);
    QFETCH(QList<int>, heights);
    // The full name is needed because the test slot is also called stripTable and would be found
    // first.
    const auto strips = pixvane::imaging::stripTable(height, fixed, count);
    QList<int> got;
    for (size_t i = 0; i < strips.size(); ++i) {
        got.append(strips[i].height);
        // Each strip starts one full strip height after the previous one. The first height serves
        // as the step because only the last strip may be shorter.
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
    QTest::addColumn<qint64>("memoryLimit");
    QTest::addColumn<int>("encoders");
    // Strips gathered from one pass of the decoding (encoded one at a time
    // or three at once), and (past the memory limit) cut from a
    // random-access decoding: the same pieces every way.
    const qint64 gathered = CutOptions().memoryLimit;
    struct Way {
        const char *how;
        qint64 limit;
        int encoders;
    };
    for (const Way &way : {Way{"gathered", gathered, 1}, Way{"3 encoders", gathered, 3}, Way{"random access", 1, 1}}) {
        const char *how = way.how;
        const qint64 limit = way.limit;
        QTest::addRow("equal parts, %s", how) << "photo.png" << "jpg" << false << 3 << QList<int>{334, 334, 332} << limit << way.encoders;
        QTest::addRow("fixed height, png content, %s", how)
            << "photo.png" << "png" << true << 300 << QList<int>{300, 300, 300, 100} << limit << way.encoders;
        QTest::addRow("many dots, webp, %s", how) << "a.b.png" << "webp" << false << 2 << QList<int>{500, 500} << limit << way.encoders;
        // 1000 / 700 rounds up to 2, which fills the image with 500 strips; the other 200 would be
        // empty and must not appear as files.
        QTest::addRow("empty strips skipped, %s", how) << "tiny.png" << "png" << false << 700 << QList<int>(500, 2) << limit << way.encoders;
        // Three strips of 333 leave a single row. 333 is not a multiple of 8, so the cuts fall
        // inside the blocks in which a JPEG source is decoded.
        QTest::addRow("unaligned strips, jpeg, %s", how)
            << "photo.jpg" << "jpg" << true << 333 << QList<int>{333, 333, 333, 1} << limit << way.encoders;
        // 27 x 37 = 999 leaves one row more, 28 pieces in all, so with three encoders several
        // rounds of strips have to come out in the right order.
        QTest::addRow("many strips, png, %s", how)
            << "photo.png" << "png" << true << 37 << (QList<int>(27, 37) << 1) << limit << way.encoders;
        QTest::addRow("one strip, png, %s", how) << "photo.png" << "png" << false << 1 << QList<int>{1000} << limit << way.encoders;
    }
}

void TestImaging::cutWritesStrips()
{
    QFETCH(QString, source);
    QFETCH(QString, format);
    QFETCH(bool, fixed);
    QFETCH(int, count);
    QFETCH(QList<int>, heights);
    QFETCH(qint64, memoryLimit);
    QFETCH(int, encoders);
    QTemporaryDir dir;
    // The source is 100 x 1000 whatever its name, and its rows vary, so a piece taken from the
    // wrong height would differ.
    fixtures::writeGradient(dir.filePath(source), 100, 1000);
    QVERIFY(QDir(dir.path()).mkpath("out"));
    CutOptions options;
    options.format = format;
    options.fixedHeight = fixed;
    options.count = count;
    options.memoryLimit = memoryLimit;
    options.encoders = encoders;
    QStringList written;
    const auto r = cutimage(dir.filePath(source), dir.filePath("out/"), options, &written);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(written.size(), heights.size());
    int top = 0;
    for (int i = 0; i < heights.size(); ++i) {
        const QString piece = dir.filePath(QStringLiteral("out/%1_cut_%2_.%3").arg(source).arg(i + 1).arg(format));
        // The list has to follow the pieces from top to bottom even when several are encoded at
        // once. The source's extension stays in the name, as in photo.png_cut_1_.jpg.
        QCOMPARE(written[i], piece);
        // mimesubtype turns jpg into jpeg, the spelling contentFormat uses.
        QCOMPARE(contentFormat(piece), mimesubtype(format));
        QCOMPARE(sizeOf(piece), QSize(100, heights[i]));
        // Lossless strips hold exactly the source's rows.
        if (format == u"png") {
            // For PNG the piece is subtracted from the same rows of the source, and the largest
            // difference must be exactly 0.
            const vips::VImage rows = fixtures::load(dir.filePath(source)).extract_area(0, top, 100, heights[i]);
            QCOMPARE((fixtures::load(piece) - rows).abs().max(), 0.0);
        }
        top += heights[i];
    }
    // The heights add up to the source's 1000 rows, so the row comparison above covered the
    // picture without a gap.
    QCOMPARE(top, 1000);
}

void TestImaging::cutHandsPiecesToConverter()
{
    QTemporaryDir dir;
    // A stand-in converter that records its arguments, one call per line.
    const QString converter = dir.filePath(converterName());
    // The script finds its own folder through $0, because it cannot count on a working directory.
    // Each argument is followed by a bar, which makes empty arguments and spaces visible in the
    // record.
    fixtures::writeBytes(converter, "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$(dirname \"$0\")/calls.txt\"\necho >> \"$(dirname \"$0\")/calls.txt\"\n");
    // Without the execute permission the program could not be started.
    QFile::setPermissions(converter, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixtures::writeGradient(dir.filePath("photo.png"), 100, 1000);
    QVERIFY(QDir(dir.path()).mkpath("out"));
    CutOptions options;
    options.format = QStringLiteral("webp");
    options.count = 2;
    options.converterDir = dir.path();
    // The leading space is deliberate test data: the text has to reach the converter as it was
    // given, neither trimmed nor split.
    options.sizeText = QStringLiteral(" 480");
    options.quality = 77;
    QVERIFY(cutimage(dir.filePath("photo.png"), dir.filePath("out/"), options).ok);
    const QString out = QFileInfo(dir.filePath("out")).absoluteFilePath();
    for (int i = 1; i <= 2; ++i)
        QCOMPARE(contentFormat(dir.filePath(QStringLiteral("out/photo.png_cut_%1_.jpg").arg(i))), QStringLiteral("jpeg"));
    const QStringList calls = QString::fromUtf8(fixtures::readBytes(dir.filePath("calls.txt"))).split(u'\n', Qt::SkipEmptyParts);
    // The converter receives the JPEG piece, the absolute path of the WebP to write, the quality,
    // a 4 and the size text. The calls come in piece order. Since the script converts nothing, the
    // JPEG pieces checked above are what cutimage wrote itself.
    QCOMPARE(calls, (QStringList{
        dir.filePath("out/") + "photo.png_cut_1_.jpg|" + out + "/photo.png_cut_1_.webp|77|4| 480|",
        dir.filePath("out/") + "photo.png_cut_2_.jpg|" + out + "/photo.png_cut_2_.webp|77|4| 480|"}));
}

void TestImaging::converterFailureKeepsJpegPieces_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("reason");
    // The script would sleep for 30 seconds, while the limit set below is 300 ms. The expected
    // text says the program was terminated.
    QTest::newRow("runs too long") << QByteArray("#!/bin/sh\nsleep 30\n") << true << "已终止";
    QTest::newRow("cannot start") << QByteArray("not a program") << false << "无法启动";
}

void TestImaging::converterFailureKeepsJpegPieces()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, executable);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString converter = dir.filePath(converterName());
    fixtures::writeBytes(converter, script);
    QFile::setPermissions(converter, QFile::ReadOwner | QFile::WriteOwner | (executable ? QFile::ExeOwner : QFile::Permissions()));
    fixtures::write(dir.filePath("p.png"), {.width = 10, .height = 10});
    CutOptions options;
    options.format = QStringLiteral("webp");
    options.count = 2;
    options.converterDir = dir.path();
    options.converterTimeoutMs = 300;
    QStringList written;
    const auto r = cutimage(dir.filePath("p.png"), dir.path() + u'/', options, &written);
    QVERIFY(!r.ok);
    // The message starts by naming piece 1, so a user can tell how far the cut got before the
    // reason is given.
    QVERIFY2(r.message.startsWith(QStringLiteral("第 1 块：")) && r.message.contains(reason), qPrintable(r.message));
    // The converter's failure is not the pieces': the JPEG written stays.
    QCOMPARE(written, QStringList{dir.filePath("p.png_cut_1_.jpg")});
    QCOMPARE(sizeOf(dir.filePath("p.png_cut_1_.jpg")), QSize(10, 5));
    // runwait reports a program that does not exist as a failure too, without cutimage around it.
    QVERIFY(!pixvane::runwait(dir.filePath("nonexistent"), {}, 1000).ok);
}

// ---------------------------------------------------------------- merging

void TestImaging::mergeLayout_data()
{
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::addColumn<bool>("unify");
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QList<QRect>>("rects");
    // Without unifying, the canvas is as wide as the widest image and as high as all of them
    // together: 800 wide, 600 + 300 = 900 high. Each image starts at the left edge.
    QTest::newRow("not unified") << QList<QSize>{{800, 600}, {400, 300}} << false << QSize(800, 900)
                                 << QList<QRect>{{0, 0, 800, 600}, {0, 600, 400, 300}};
    QTest::newRow("unified, top scaled") << QList<QSize>{{800, 600}, {400, 300}} << true << QSize(400, 600)
                                         << QList<QRect>{{0, 0, 400, 300}, {0, 300, 400, 300}};
    // Unifying scales down to the narrowest width: 800 x 601 becomes 400 wide, and 300.5 is
    // rounded up to 301. The canvas height has to use the rounded value, or the last row would be
    // cut off.
    QTest::newRow("unified, bottom scaled") << QList<QSize>{{400, 300}, {800, 601}} << true << QSize(400, 601)
                                            << QList<QRect>{{0, 0, 400, 300}, {0, 300, 400, 301}};
    // Scaling 1000 and 500 down to 250 gives heights of 25 and 50; with the untouched 100 that
    // makes 175. Each top is the sum of the heights above it: 0, 25, 75.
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
    // Written with its namespace because this slot has the same name and would hide the function.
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
    // The destination named a .jpg, but the format decides the extension. The report gives the
    // name really used, and that is the one read back here.
    QCOMPARE(report.output, dir.filePath("合并.png"));
    QCOMPARE(report.merged, 2);
    const auto image = fixtures::load(report.output);
    QCOMPARE(QSize(image.width(), image.height()), QSize(80, 90));
    // The result carries the 150 dpi of a.png, the first image in the list.
    QVERIFY(qAbs(image.xres() * 25.4 - 150) < 1);
    QCOMPARE(image.getpoint(10, 10), (std::vector<double>{255, 0, 0, 255}));
    // The second image covers rows 60 to 89, so row 75 is its middle. It came from a JPEG, hence
    // the margins.
    const auto blue = image.getpoint(10, 75);
    QVERIFY(blue[2] > 240 && blue[0] < 15);
    // The lower image is 40 wide on a canvas of 80. PNG can hold transparency, so the part it does
    // not cover stays clear instead of being filled.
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
    // With equal widths nothing is left uncovered, so no alpha band is added to opaque images.
    QVERIFY(!image.has_alpha());
    // Rows 12, 50 and 150 lie inside the bands 0 to 24, 25 to 74 and 75 to 174, away from the
    // seams.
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
    // Two images of 10 rows give 20: the unreadable one is dropped from the layout and leaves no
    // gap.
    QCOMPARE(sizeOf(dir.filePath("m.jpg")), QSize(10, 20));
    // One readable image is not a merge: nothing is written.
    QVERIFY(!mergeimages({dir.filePath("a.png"), dir.filePath("bad.png")}, dir.filePath("n.jpg"),
                         QStringLiteral("jpg"), 90, false).ok);
    QVERIFY(!QFileInfo::exists(dir.filePath("n.jpg")));
}

namespace {

// One of the ICC profiles libvips carries ("srgb", "p3", "cmyk").
QByteArray namedProfile(const char *name)
{
    ensureEngine();
    VipsBlob *blob = nullptr;
    if (vips_profile_load(name, &blob, nullptr) != 0 || !blob) {
        // libvips collects its error texts in one buffer; emptied here, this one cannot turn up in
        // the message of a later failure.
        vips_error_clear();
        return {};
    }
    size_t length = 0;
    const void *data = vips_blob_get(blob, &length);
    // Makes a copy, which has to happen before the reference is given back below, since the data
    // pointer belongs to the blob.
    QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

// Offset of a tag's data in a profile (-1 when it has none).
qsizetype tagOffset(const QByteArray &icc, const char *signature)
{
    // An ICC profile has a 128-byte header and then a big-endian tag count. The table starts at
    // 132 with 12 bytes per tag: signature, offset, size. The offset counts from the start of the
    // profile.
    const quint32 count = qFromBigEndian<quint32>(icc.constData() + 128);
    for (quint32 i = 0; i < count; ++i)
        if (icc.mid(132 + 12 * i, 4) == signature)
            return qFromBigEndian<quint32>(icc.constData() + 132 + 12 * i + 4);
    return -1;
}

} // namespace

void TestImaging::srgbProfiles_data()
{
    QTest::addColumn<QByteArray>("icc");
    QTest::addColumn<bool>("srgb");
    const QByteArray srgb = namedProfile("srgb");
    // The altered profiles below are made from this one by writing at offsets found in it, so
    // there is no point in going on without it.
    QVERIFY(!srgb.isEmpty());
    QTest::newRow("libvips sRGB") << srgb << true;
    QTest::newRow("Display P3") << namedProfile("p3") << false;
    QTest::newRow("CMYK") << namedProfile("cmyk") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("cut short") << srgb.left(srgb.size() / 2) << false;
    // 132 bytes hold the header and a tag count, but none of the tags it promises.
    QTest::newRow("header only") << srgb.left(132) << false;
    // Greener green, a darker curve, tags pointing out of the profile.
    QByteArray green = srgb;
    // In an XYZ tag, X follows 8 bytes of type and reserved space, so Y is at 12. Numbers are
    // fixed point with 16 fraction bits: 0.75 is stored as 49152. For sRGB the value is near 0.72.
    qToBigEndian<qint32>(qRound(0.75 * 65536), green.data() + tagOffset(srgb, "gXYZ") + 12);
    QTest::newRow("other green") << green << false;
    // Each variant starts from the untouched profile. Calling data() gives the copy its own
    // memory, so the changes do not reach srgb or the rows already added.
    QByteArray curve = srgb;
    const qsizetype trc = tagOffset(srgb, "rTRC");
    QVERIFY(trc > 0);
    if (curve.mid(trc, 4) == "curv") {
        // A curv tag has its number of entries at 8 and two-byte entries from 12. Entry n / 2
        // therefore lies at 12 + n for an even n, and lowering it by a tenth bends the curve in
        // the middle while its ends still match.
        const quint32 n = qFromBigEndian<quint32>(curve.constData() + trc + 8);
        qToBigEndian<quint16>(quint16(qFromBigEndian<quint16>(curve.constData() + trc + 12 + n) * 0.9),
                              curve.data() + trc + 12 + n);
    } else {
        qToBigEndian<qint32>(qRound(2.2 * 65536), curve.data() + trc + 12); // para: gamma
    }
    QTest::newRow("other red curve") << curve << false;
    QByteArray outside = srgb;
    // The first table entry's offset field is at 132 + 4. An offset equal to the profile's size
    // points just past the last byte.
    qToBigEndian<quint32>(quint32(srgb.size()), outside.data() + 132 + 4);
    QTest::newRow("tag past the end") << outside << false;
    QByteArray bigger = srgb;
    // The first four bytes of a profile are its own size. Claiming 1000 more than is there has to
    // be noticed, even though the tags are all in place.
    qToBigEndian<quint32>(quint32(srgb.size() + 1000), bigger.data());
    QTest::newRow("size past the end") << bigger << false;
}

void TestImaging::srgbProfiles()
{
    QFETCH(QByteArray, icc);
    QFETCH(bool, srgb);
    QCOMPARE(isSrgbProfile(icc), srgb);
}

// Merged images come out in sRGB: those with another profile converted,
// those already in sRGB (by profile or for want of one) as they were.
void TestImaging::mergeConvertsOnlyOtherProfiles()
{
    QTemporaryDir dir;
    // Writes the same three numbers each time and varies just the attached profile, so differences
    // in the merged picture come from how the profile was handled. It returns the path, which lets
    // the list below be built in place.
    auto write = [&](const QString &name, const QByteArray &icc) {
        vips::VImage image = (vips::VImage::black(40, 20, vips::VImage::option()->set("bands", 3))
                              + std::vector<double>{40, 200, 60})
                                 .cast(VIPS_FORMAT_UCHAR)
                                 .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        // An empty array stands for no profile. libvips takes its own copy of the bytes, so the
        // temporary passed in may disappear after the call.
        if (!icc.isEmpty())
            vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, icc.constData(), size_t(icc.size()));
        image.pngsave(dir.filePath(name).toLocal8Bit().constData());
        return dir.filePath(name);
    };
    // The order fixes where each image lands: 20 rows apiece, so rows 10, 30 and 50 are their
    // middles.
    const QStringList list = {write("plain.png", {}), write("srgb.png", namedProfile("srgb")),
                              write("p3.png", namedProfile("p3"))};
    QVERIFY(mergeimages(list, dir.filePath("m.png"), QStringLiteral("png"), 90, false).ok);
    const vips::VImage merged = fixtures::load(dir.filePath("m.png"));
    QCOMPARE(QSize(merged.width(), merged.height()), QSize(40, 60));
    const std::vector<double> plain = merged.getpoint(20, 10);
    const std::vector<double> srgb = merged.getpoint(20, 30);
    const std::vector<double> p3 = merged.getpoint(20, 50);
    // Exact equality: converting sRGB to sRGB could still shift values by rounding, so these two
    // must skip the conversion altogether.
    QCOMPARE(plain, (std::vector<double>{40, 200, 60}));
    QCOMPARE(srgb, (std::vector<double>{40, 200, 60}));
    // P3's green is greener than sRGB can show: it comes out changed.
    QVERIFY2(std::abs(p3[0] - 40) + std::abs(p3[1] - 200) + std::abs(p3[2] - 60) > 20,
             qPrintable(QStringLiteral("%1 %2 %3").arg(p3[0]).arg(p3[1]).arg(p3[2])));
}

// Builds the main function around a QCoreApplication, so the tests run without a display. The moc
// output is included below because a class with Q_OBJECT is defined in this source file rather
// than in a header.
QTEST_GUILESS_MAIN(TestImaging)
#include "tst_imaging.moc"
