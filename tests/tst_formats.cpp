// HEIF, AVIF and JPEG XL (and .tif names) as sources of every job, AVIF and
// JPEG XL as outputs, JPEG outputs with fitted Huffman tables. Every picture
// is made here with libvips (a JPEG XL with an orientation of its own with
// libjxl, which libvips 8.14 cannot write).
#include "fixtures.h"

#include "batch/jobplan.h"
#include "batch/runner.h"
#include "imaging/formats.h"
#include "imaging/loader.h"
#include "imaging/writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#ifdef PIXVANE_HAVE_LIBJXL
#include <jxl/encode.h>
#endif

#include <cmath>

using namespace pixvane;
using fixtures::runLines;
using vips::VImage;

namespace {

// libvips takes file names as bytes, so a path goes through the file system encoding first. The
// result is a temporary: native(path).constData() stays valid just until the end of the full
// expression that calls it.
QByteArray native(const QString &path) { return QFile::encodeName(path); }

// A 64x48 picture (by default) of one colour with a red square in its top-left
// corner, which shows where that corner went; optionally with its left half
// transparent.
VImage picture(int width = 64, int height = 48, bool alpha = false)
{
    imaging::ensureEngine();
    // The single-band black image becomes one band per value in colour, so three values give an
    // RGB picture. The cast fixes the samples at 8 bits.
    auto solid = [](int w, int h, std::vector<double> colour) {
        return VImage::black(w, h).new_from_image(colour).cast(VIPS_FORMAT_UCHAR);
    };
    VImage image = solid(width, height, {200, 100, 50}).insert(solid(16, 16, {255, 0, 0}), 0, 0);
    // Three 8-bit bands do not say what they mean. Tagged as sRGB, they are taken as colour by the
    // savers.
    image = image.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // xyz() band 0 holds each pixel's x. With width 64, columns 0 to 31 get alpha 0 and columns 32
    // to 63 get 255. The red square then lies in the transparent half, so tests with alpha have to
    // look at other pixels.
    if (alpha)
        image = image.bandjoin((VImage::xyz(width, height)[0] >= width / 2).ifthenelse(255, 0).cast(VIPS_FORMAT_UCHAR));
    return image;
}

// Noise: damage anywhere in the coded data shows. Seeded, so every run damages
// the same bytes.
VImage noise(int width, int height)
{
    imaging::ensureEngine();
    std::vector<VImage> bands;
    // A seed for each band keeps the three bands different from one another, and the same from run
    // to run. The cast to 8 bits clips what sigma 60 throws outside 0..255.
    for (int seed : {1, 2, 3})
        bands.push_back(VImage::gaussnoise(width, height, VImage::option()->set("sigma", 60.0)->set("seed", seed)));
    return VImage::bandjoin(bands).cast(VIPS_FORMAT_UCHAR).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Writes image in the format its extension names.
void writeAs(const VImage &image, const QString &path)
{
    // Kept in a variable because constData() must outlive the choice of branch below. An extension
    // without a branch, "jpg" among them, ends the whole test program in qFatal.
    const QByteArray file = native(path);
    const QString ext = QFileInfo(path).suffix();
    if (ext == u"heic" || ext == u"heif")
        image.heifsave(file.constData(), VImage::option()->set("Q", 90));
    else if (ext == u"avif")
        image.heifsave(file.constData(), VImage::option()
                                             ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1)
                                             ->set("Q", 90)
                                             ->set("effort", 2));
    else if (ext == u"jxl")
        image.jxlsave(file.constData(), VImage::option()->set("Q", 90));
    else if (ext == u"tif")
        image.tiffsave(file.constData());
    else if (ext == u"png")
        image.pngsave(file.constData());
    else
        qFatal("writeAs: unknown extension %s", qPrintable(ext));
}

// Reads n bytes at `at` as one big-endian number: 00 00 01 2C with n = 4 gives 300. The result
// holds 32 bits, so of an 8-byte field the low four bytes remain. The caller keeps at + n inside
// d.
quint32 be(const QByteArray &d, qsizetype at, int n)
{
    quint32 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | quint8(d[at + i]);
    return v;
}

// The reverse of be(): fills the field from its last byte backwards, so 300 in two bytes becomes
// 01 2C. It overwrites in place and never changes the length of d, which means offsets taken
// earlier still hold.
void putBe(QByteArray &d, qsizetype at, int n, quint64 v)
{
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        d[at + i] = char(v & 0xFF);
}

// Position and length of an ISO media box. `at` points to its size field, not its content, and
// stays -1 when no box was found; `size` counts the 8 header bytes too.
struct Box {
    qsizetype at = -1;
    quint32 size = 0;
};

// The child box of the given type among the boxes in [start, end).
Box childBox(const QByteArray &d, qsizetype start, qsizetype end, const char *type)
{
    // Only whole headers are looked at: 4 bytes of size, then 4 of type. Nested boxes are not
    // entered, so a caller descends by passing the inside of the parent as the range.
    for (qsizetype at = start; at + 8 <= end;) {
        const quint32 size = be(d, at, 4);
        // Sizes 0 (to the end of the file) and 1 (a 64-bit size follows) have special meanings in
        // this format and are not followed. Stopping here also keeps a size of 0 from looping
        // forever.
        if (size < 8)
            break;
        if (d.mid(at + 4, 4) == type)
            return {at, size};
        at += size;
    }
    return {};
}

// Counts with the same stopping rule as childBox(). withRotation() needs the number because
// properties are addressed by their position in ipco.
int countBoxes(const QByteArray &d, qsizetype start, qsizetype end)
{
    int n = 0;
    for (qsizetype at = start; at + 8 <= end && be(d, at, 4) >= 8; at += be(d, at, 4))
        ++n;
    return n;
}

// The boxes of a HEIF file libheif writes: meta with pitm, iloc, iprp (ipco,
// ipma).
struct HeifBoxes {
    Box meta, pitm, iloc, iprp, ipco, ipma;
    quint32 primary = 0;
};

// Expects all the boxes to be there: a missing one keeps at = -1, and the offsets worked out from
// it mean nothing. The positions describe d as it is now, so they go stale as soon as bytes are
// inserted before them.
HeifBoxes heifBoxes(const QByteArray &d)
{
    HeifBoxes b;
    b.meta = childBox(d, 0, d.size(), "meta");
    // meta carries 4 bytes of version and flags after its 8-byte header, hence 12. iprp and ipco
    // are plain boxes, whose children start at 8.
    const qsizetype in = b.meta.at + 12; // after the full box header
    const qsizetype end = b.meta.at + b.meta.size;
    b.pitm = childBox(d, in, end, "pitm");
    b.iloc = childBox(d, in, end, "iloc");
    b.iprp = childBox(d, in, end, "iprp");
    b.ipco = childBox(d, b.iprp.at + 8, b.iprp.at + b.iprp.size, "ipco");
    b.ipma = childBox(d, b.iprp.at + 8, b.iprp.at + b.iprp.size, "ipma");
    // The item id follows version and flags. Version 0 of pitm stores it in 2 bytes, later ones in
    // 4; withPrimary() writes it back with the same choice.
    b.primary = be(d, b.pitm.at + 12, d[b.pitm.at + 8] == 0 ? 2 : 4);
    return b;
}

// Walks the item location box: calls visit(itemId, constructionMethod,
// offsetAt, offsetSize) for every item's base offset and extent offsets.
template <typename Visit>
void forEachExtent(const QByteArray &d, const Box &iloc, Visit visit)
{
    // The layout of iloc depends on its version, and the widths of its fields on the sizes read
    // here. One wrong width would shift every later read, so even fields nobody wants are stepped
    // over exactly.
    const int version = quint8(d[iloc.at + 8]);
    qsizetype at = iloc.at + 12;
    // Two widths share a byte, one in each half: 0x44 means 4-byte offsets and 4-byte lengths. The
    // next byte holds the width of the base offset and, in versions 1 and 2, that of the extent
    // index.
    const int offsetSize = quint8(d[at]) >> 4;
    const int lengthSize = quint8(d[at]) & 15;
    const int baseSize = quint8(d[at + 1]) >> 4;
    const int indexSize = version == 1 || version == 2 ? quint8(d[at + 1]) & 15 : 0;
    at += 2;
    // The item count is as wide as the item ids: 2 bytes in versions 0 and 1, 4 bytes from version
    // 2 on.
    const int idSize = version < 2 ? 2 : 4;
    const quint32 items = be(d, at, idSize);
    at += idSize;
    for (quint32 i = 0; i < items; ++i) {
        const quint32 id = be(d, at, idSize);
        at += idSize;
        int method = 0;
        if (version == 1 || version == 2) {
            // The low four bits say what offsets are measured from. Method 0 means the start of
            // the file, and both visitors here change no other kind.
            method = be(d, at, 2) & 15;
            at += 2;
        }
        at += 2; // data reference index
        // visit gets the position of the field, not its value, so it can rewrite the field in d
        // while the walk goes on. It must not insert or remove bytes, because `at` would then
        // point to the wrong place. A width of 0 means the field is absent, so visitors test size
        // first.
        visit(id, method, at, baseSize);
        at += baseSize;
        const quint32 extents = be(d, at, 2);
        at += 2;
        for (quint32 e = 0; e < extents; ++e) {
            at += indexSize;
            visit(id, method, at, offsetSize);
            at += offsetSize + lengthSize;
        }
    }
}

// The HEIF file with an "irot" property on its primary image: turned
// anticlockwise by quarterTurns x 90 degrees when displayed (libheif applies
// it on decoding). The property goes at the end of ipco, its association into
// ipma; the boxes around grow and the file offsets of the items move on.
QByteArray withRotation(QByteArray d, int quarterTurns)
{
    // All positions are measured on the untouched file. The order below depends on that: fields
    // that keep their place are rewritten first, then bytes go in from the back of the file to the
    // front.
    const HeifBoxes b = heifBoxes(d);
    const int version = quint8(d[b.ipma.at + 8]);
    // Bit 0 of the three flag bytes widens each association in ipma from one byte to two, for
    // property numbers beyond 7 bits.
    const bool wide = be(d, b.ipma.at + 9, 3) & 1;
    // Properties are numbered from 1 in the order they stand in ipco. With three there already,
    // the new one at the end is number 4.
    const int property = countBoxes(d, b.ipco.at + 8, b.ipco.at + b.ipco.size) + 1;
    // The top bit marks the property as essential, so a reader may not ignore it; the rest is its
    // number. Property 4 becomes 84 in the narrow form and 80 04 in the wide one.
    const QByteArray association = wide ? QByteArray({char(0x80 | (property >> 8)), char(property & 0xFF)})
                                        : QByteArray(1, char(0x80 | property));
    // The whole box is 9 bytes: size, type and one byte whose low two bits count the quarter
    // turns.
    QByteArray irot(9, 0);
    putBe(irot, 0, 4, 9);
    irot.replace(4, 4, "irot");
    irot[8] = char(quarterTurns & 3);
    // The 9 bytes of irot plus 1 or 2 bytes of association: everything after meta moves by 10 or
    // 11.
    const quint32 grow = quint32(irot.size() + association.size());

    // The item data (in mdat, after meta) moves by what meta grows; offsets
    // relative to a base offset stay.
    forEachExtent(d, b.iloc, [&](quint32, int method, qsizetype at, int size) {
        // A value above the start of meta is taken as a position in the file and moved. A base
        // offset of 0 fails this test and stays as it is. This runs before the insertions, while
        // the positions from heifBoxes() still match d.
        if (method == 0 && size > 0 && be(d, at, size) > quint32(b.meta.at))
            putBe(d, at, size, be(d, at, size) + grow);
    });
    // The association: at the end of the primary item's entry.
    qsizetype at = b.ipma.at + 12;
    const quint32 entries = be(d, at, 4);
    at += 4;
    qsizetype insertAt = -1;
    qsizetype countAt = -1;
    for (quint32 i = 0; i < entries; ++i) {
        // The id width changes at another version than in iloc: ipma uses 2 bytes in version 0 and
        // 4 from version 1 on.
        const int idSize = version < 1 ? 2 : 4;
        const quint32 id = be(d, at, idSize);
        at += idSize;
        const int count = quint8(d[at]);
        // Two places in the entry are needed later: its count byte, to raise it by one, and its
        // end, where the new association goes. Both are noted while the walk steps over entries
        // that differ in length.
        const qsizetype counted = at;
        at += 1 + count * (wide ? 2 : 1);
        if (id == b.primary) {
            insertAt = at;
            countAt = counted;
        }
    }
    Q_ASSERT(insertAt > 0);
    // ipma lies behind ipco, so its bytes go in first and the end of ipco is still where it was
    // measured. The count byte stands before the insertion point and has not moved either.
    d.insert(insertAt, association);
    d[countAt] = char(quint8(d[countAt]) + 1);
    d.insert(b.ipco.at + b.ipco.size, irot);
    // By now irot stands in front of ipma and has pushed it back by 9 bytes, so its old position
    // is corrected. ipco, iprp and meta start before both insertions. ipco grows by irot alone,
    // ipma by the association alone, the two outer boxes by both.
    putBe(d, b.ipma.at + irot.size(), 4, b.ipma.size + association.size());
    putBe(d, b.ipco.at, 4, b.ipco.size + irot.size());
    putBe(d, b.iprp.at, 4, b.iprp.size + grow);
    putBe(d, b.meta.at, 4, b.meta.size + grow);
    return d;
}

// The HEIF file with one bit of the primary image's data offset flipped: its
// decoder reads the wrong bytes.
QByteArray withFlippedItemOffset(QByteArray d)
{
    const HeifBoxes b = heifBoxes(d);
    bool flipped = false;
    forEachExtent(d, b.iloc, [&](quint32 id, int method, qsizetype at, int size) {
        // Takes the first non-zero file offset of the primary item, which skips a base offset of
        // 0. The flag limits the damage to one field, since changing both base and extent could
        // cancel out.
        if (id == b.primary && method == 0 && size > 0 && be(d, at, size) > 0 && !flipped) {
            // Bit 2 of the lowest byte moves the offset by 4 bytes: 0x120 becomes 0x124. The file
            // keeps its length and its boxes stay well formed, so the damage is found no earlier
            // than when the image data is read.
            d[at + size - 1] = char(d[at + size - 1] ^ 0x04);
            flipped = true;
        }
    });
    Q_ASSERT(flipped);
    return d;
}

// The HEIF file with another of its top-level images as the primary one.
QByteArray withPrimary(QByteArray d, quint32 item)
{
    const HeifBoxes b = heifBoxes(d);
    putBe(d, b.pitm.at + 12, d[b.pitm.at + 8] == 0 ? 2 : 4, item);
    return d;
}

#ifdef PIXVANE_HAVE_LIBJXL
// A JPEG XL codestream of an 8-bit RGB image whose header says how to turn it
// (EXIF orientation values 1..8).
QByteArray jxlWithOrientation(const VImage &image, int orientation)
{
    // The picture must have exactly three 8-bit bands: the pixel format below describes tightly
    // packed RGB, and the basic info declares no alpha channel.
    size_t length = 0;
    void *pixels = image.write_to_memory(&length);
    JxlEncoder *encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(image.width());
    info.ysize = uint32_t(image.height());
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.orientation = JxlOrientation(orientation);
    QByteArray out;
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS
        && JxlEncoderSetColorEncoding(encoder, &srgb) == JXL_ENC_SUCCESS
        && JxlEncoderAddImageFrame(JxlEncoderFrameSettingsCreate(encoder, nullptr), &format, pixels, length)
            == JXL_ENC_SUCCESS) {
        // Tells the encoder that no more frames follow. Without it the encoder would wait for
        // further input and not finish the stream.
        JxlEncoderCloseInput(encoder);
        // One buffer of 64 KiB takes the whole stream. A bigger picture would make the encoder ask
        // for more room, which counts as failure here and gives an empty result.
        out.resize(1 << 16);
        auto *next = reinterpret_cast<uint8_t *>(out.data());
        // The encoder lowers `left` by what it writes, so the stream's length is the buffer minus
        // the rest: 65000 left of 65536 means 536 bytes.
        size_t left = size_t(out.size());
        if (JxlEncoderProcessOutput(encoder, &next, &left) == JXL_ENC_SUCCESS)
            out.truncate(out.size() - qsizetype(left));
        else
            out.clear();
    }
    // This also frees the frame settings, which belong to the encoder. The pixels came from
    // libvips and go back through g_free on every path, successful or not.
    JxlEncoderDestroy(encoder);
    g_free(pixels);
    return out;
}
#endif

// Reads with libvips directly instead of the program's own loader, so a check does not rely on the
// code under test. Opening reads the header; pixels are decoded when something asks for them.
VImage loadVips(const QString &path) { return VImage::new_from_file(native(path).constData()); }

// Three frames (red, green, blue) of w x h with delays of 100, 200 and 300 ms,
// looping forever, as GIF or WebP.
void writeAnimation(const QString &path, int w, int h)
{
    std::vector<VImage> frames;
    for (const std::vector<double> &colour : {std::vector<double>{255, 0, 0}, {0, 255, 0}, {0, 0, 255}})
        frames.push_back(VImage::black(w, h).new_from_image(colour).cast(VIPS_FORMAT_UCHAR));
    // libvips holds an animation as one tall image with its frames stacked: three frames of 40x20
    // make a strip of 40x60. The page height set below is what divides it into 60 / 20 = 3 frames
    // again.
    VImage strip = VImage::arrayjoin(frames, VImage::option()->set("across", 1))
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    strip.set(VIPS_META_PAGE_HEIGHT, h);
    strip.set("delay", std::vector<int>{100, 200, 300});
    strip.set("loop", 0);
    // Every name that does not end in .gif is written as WebP, lossless so that the frames keep
    // their pure colours.
    if (path.endsWith(u".gif"))
        strip.gifsave(native(path).constData());
    else
        strip.webpsave(native(path).constData(), VImage::option()->set("lossless", true));
}

// JPEG bytes with `junk` put before the segment of marker `before`.
QByteArray withJunkBefore(const QByteArray &jpeg, uchar before, const QByteArray &junk)
{
    // Starts behind the two bytes of the start marker and goes from segment to segment. A
    // segment's length counts its own two bytes but not the marker, so a length of 16 means a step
    // of 18. This works up to the scan, whose coded data has no length; a marker not found before
    // the end gives an empty result.
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        if (uchar(jpeg[at + 1]) == before)
            return jpeg.left(at) + junk + jpeg.mid(at);
        at += 2 + ((qsizetype(uchar(jpeg[at + 2])) << 8) | uchar(jpeg[at + 3]));
    }
    return {};
}

// A missing or unreadable file gives an invalid QSize, which equals no expected size, so a
// comparison fails with both sizes shown instead of an exception ending the test.
QSize sizeOf(const QString &path)
{
    try {
        const VImage image = loadVips(path);
        return {image.width(), image.height()};
    } catch (const vips::VError &) {
        // libvips collects its messages in one buffer for the whole process. Left there, this one
        // would turn up in the text of a later, unrelated error.
        vips_error_clear();
        return {};
    }
}

// A pixel scaled to 0..255, whatever the sample format.
std::vector<double> pixel8(const VImage &image, int x, int y)
{
    std::vector<double> p = image.getpoint(x, y);
    // 65535 / 257 is exactly 255, so 51400 becomes 200. Alpha is a band like the others and is
    // scaled too.
    if (image.format() == VIPS_FORMAT_USHORT)
        for (double &v : p)
            v /= 257.0;
    return p;
}

// Compares as many bands as `want` has: three wanted values ignore the alpha of an RGBA pixel,
// while a pixel with too few bands fails. A difference equal to the tolerance still passes.
bool near(const std::vector<double> &p, std::vector<double> want, double tolerance)
{
    for (size_t i = 0; i < want.size(); ++i)
        if (i >= p.size() || std::abs(p[i] - want[i]) > tolerance)
            return false;
    return true;
}

// The bands as whole numbers for failure messages. They are rounded, so a value that just missed
// its tolerance can look as if it had met it.
QString text(const std::vector<double> &p)
{
    QStringList parts;
    for (double v : p)
        parts.append(QString::number(v, 'f', 0));
    return parts.join(u' ');
}

// The label messages use for a source's extension.
QString labelOf(const QString &ext)
{
    if (ext == u"heic" || ext == u"heif")
        return QStringLiteral("HEIF");
    if (ext == u"avif")
        return QStringLiteral("AVIF");
    return QStringLiteral("JPEG XL");
}

// The name goes into the row's title. The job itself travels through the test tables as an int and
// is cast back to Job in the test.
const std::pair<const char *, Job> kJobs[] = {{"compress", Job::Compress}, {"cut", Job::Cut}, {"merge", Job::Merge}};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the table of the test with the same name. The class has no fields: tests that need files make
// their own temporary folder, so none depends on what another left behind.
class TestFormats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void sniffContent_data();
    void sniffContent();
    void formatTables();

    void sourcesThroughEveryJob_data();
    void sourcesThroughEveryJob();
    void damagedSourcesFailWithTheirOwnName_data();
    void damagedSourcesFailWithTheirOwnName();
    void heifUsesItsPrimaryImage();
    void heifPastTheDecoderLimitIsNotCalledDamaged();
    void sixteenBitSourcesComeOutRight_data();
    void sixteenBitSourcesComeOutRight();
    void folderScanTakesTheNewExtensions();

    void realWorldFiles_data();
    void realWorldFiles();
    void animationsKeepTheirFrames_data();
    void animationsKeepTheirFrames();
    void smallImagesAreNotEnlargedOnRequest();

    void newOutputsReadBack_data();
    void newOutputsReadBack();
    void outputSidesAreCheckedBeforeEncoding();
    void jpegHuffmanTablesAreFitted();
};

// Runs once before all tests. Several of them call libvips directly, without going through
// picture() or noise(), and need it started by then.
void TestFormats::initTestCase() { imaging::ensureEngine(); }

void TestFormats::sniffContent_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("content");
    // Twenty bytes: box size, "ftyp", the major brand at byte 8, a minor version of zeros and the
    // compatible brand mif1. The lengths are given because of the zero bytes, and the literal is
    // split so that the f of "ftyp" is not read as part of the hex escape. The video rows carry
    // mif1 as well, which shows that the major brand decides.
    auto ftyp = [](const char *brand) { return QByteArray("\0\0\0\x1C" "ftyp", 8) + brand + QByteArray("\0\0\0\0mif1", 8); };
    for (const char *brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
        QTest::addRow("ftyp %s", brand) << ftyp(brand) << "heif";
    QTest::newRow("ftyp avif") << ftyp("avif") << "avif";
    QTest::newRow("ftyp avis") << ftyp("avis") << "avif";
    QTest::newRow("ftyp of a video") << ftyp("isom") << "";
    QTest::newRow("ftyp of a QuickTime film") << ftyp("qt  ") << "";
    QTest::newRow("brand in upper case") << ftyp("HEIC") << "";
    QTest::newRow("ftyp cut before its brand") << QByteArray("\0\0\0\x1C" "ftyphe", 10) << "";
    QTest::newRow("other first box") << QByteArray("\0\0\0\x1C" "moovheic", 12) << "";
    QTest::newRow("jxl codestream") << QByteArray("\xFF\x0A\xCB\x06\x01\xF4", 6) << "jxl";
    QTest::newRow("jxl codestream, two bytes") << QByteArray("\xFF\x0A", 2) << "jxl";
    QTest::newRow("jxl container") << QByteArray("\0\0\0\x0CJXL \r\n\x87\n\0\0\0\x14", 16) << "jxl";
    QTest::newRow("jxl container, signature altered") << QByteArray("\0\0\0\x0CJXL \r\n\x87\x0B", 12) << "";
    // What the first two bytes tell comes first.
    QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0", 4) << "jpeg";
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1A\n", 8) << "png";
    QTest::newRow("riff") << QByteArray("RIFF\0\0\0\0WEBP", 12) << "webp";
    QTest::newRow("BM then ftyp") << QByteArray("BM\0\0ftypheic", 12) << "bmp";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestFormats::sniffContent()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, content);
    QCOMPARE(imaging::sniffContent(head), content);
    // From a file: its first 16 bytes decide, whatever follows.
    QTemporaryDir dir;
    // The padding makes short heads longer than they were: "ftyphe" is followed by x's, so its
    // brand reads "hexx", which still has to count as unknown.
    fixtures::writeBytes(dir.filePath("f"), head + QByteArray(100, 'x'));
    QCOMPARE(imaging::sniffContent(dir.filePath("f")), content);
    // The two-byte sniffer never learns the new formats.
    if (content == u"heif" || content == u"avif" || content == u"jxl")
        QCOMPARE(imaging::sniffformat(head), QString());
}

void TestFormats::formatTables()
{
    using namespace imaging;
    QCOMPARE(formatLabel(QStringLiteral("heif")), QStringLiteral("HEIF"));
    QCOMPARE(formatLabel(QStringLiteral("avif")), QStringLiteral("AVIF"));
    QCOMPARE(formatLabel(QStringLiteral("jxl")), QStringLiteral("JPEG XL"));
    // The order is compared too, so a format added or moved in the list has to be changed here as
    // well. tif, heic and heif are missing from it although the check below accepts them as image
    // extensions.
    QCOMPARE(outputFormats(), (QStringList{"jpg", "png", "jpeg", "bmp", "gif", "tiff", "webp", "avif", "jxl"}));
    for (const char *ext : {"tif", "heic", "heif", "avif", "jxl"})
        QVERIFY2(isImageExtension(QString::fromLatin1(ext)), ext);
    QVERIFY(!isImageExtension(QStringLiteral("heics")));
    // Ties the two tables together: a format offered as an output without an encoder behind it
    // fails here.
    for (const QString &format : outputFormats())
        QVERIFY2(encoderFor(format), qPrintable(format));
    QVERIFY(encoderFor(QStringLiteral("avif"))->keepsAlpha);
    QVERIFY(encoderFor(QStringLiteral("jxl"))->keepsAlpha);
    // The same limit that outputSidesAreCheckedBeforeEncoding() tries from both sides.
    QCOMPARE(encoderFor(QStringLiteral("avif"))->maxSide, 16384);
    QVERIFY(!encoderFor(QStringLiteral("heic"))); // read, not written
    QCOMPARE(mimesubtype(QStringLiteral("avif")), QStringLiteral("avif"));
    QCOMPARE(mimesubtype(QStringLiteral("jxl")), QStringLiteral("jxl"));
}

// Every new source format, plain, with alpha and turned (TIFF by its
// Orientation tag, HEIF and AVIF by an irot property, JPEG XL by its
// codestream header), through each job into PNG: sizes upright, the red
// corner where it belongs, colours and transparency kept.
void TestFormats::sourcesThroughEveryJob_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("job");
    // 4 formats x 3 variants x 3 jobs make 36 rows.
    for (const char *ext : {"heic", "avif", "jxl", "tif"})
        for (const char *variant : {"plain", "alpha", "turned"})
            for (auto [name, job] : kJobs)
                QTest::addRow("%s %s %s", ext, variant, name) << QString::fromLatin1(ext)
                                                              << QString::fromLatin1(variant) << int(job);
}

void TestFormats::sourcesThroughEveryJob()
{
    QFETCH(QString, ext);
    QFETCH(QString, variant);
    QFETCH(int, job);
    QTemporaryDir dir;
    const QString source = dir.filePath("s." + ext);
    const bool alpha = variant == u"alpha";
    const bool turned = variant == u"turned";
    VImage stored = picture(64, 48, alpha);
    if (turned && ext == u"tif") {
        stored = stored.copy();
        stored.set(VIPS_META_ORIENTATION, 6);
    }
    writeAs(stored, source);
    if (turned && (ext == u"heic" || ext == u"avif"))
        fixtures::writeBytes(source, withRotation(fixtures::readBytes(source), 3)); // 270 anticlockwise
    if (turned && ext == u"jxl") {
#ifdef PIXVANE_HAVE_LIBJXL
        const QByteArray jxl = jxlWithOrientation(stored, 6);
        QVERIFY(!jxl.isEmpty());
        fixtures::writeBytes(source, jxl);
#else
        QSKIP("built without libjxl's encoder");
#endif
    }
    // Turned a quarter clockwise: upright it is 48x64, the red corner top right.
    const QSize upright = turned ? QSize(48, 64) : QSize(64, 48);

    JobOptions o;
    o.job = Job(job);
    o.list = {source};
    o.format = QStringLiteral("png");
    o.outdir = dir.filePath("out");
    o.count = 2;
    o.mergeName = QStringLiteral("m.png");
    o.size = 32;
    if (o.job == Job::Merge) {
        fixtures::write(dir.filePath("other.png"), {.width = upright.width(), .height = 10, .colour = {0, 0, 255}});
        o.list.append(dir.filePath("other.png"));
    }
    RunSummary summary;
    const QStringList lines = runLines(o, &summary);
    const QString all = lines.join(u'\n');
    QVERIFY2(summary.failed == 0, qPrintable(all));

    // The picture the job made of the source, and its size there.
    VImage out;
    QSize expected = upright;
    if (o.job == Job::Compress) {
        QVERIFY2(all.contains(source + QStringLiteral("压缩成功")), qPrintable(all));
        expected = QSize(32, int(std::ceil(32.0 * upright.height() / upright.width())));
        out = loadVips(dir.filePath("out/s.png"));
    } else if (o.job == Job::Cut) {
        QVERIFY2(all.contains(source + QStringLiteral("切割成功")), qPrintable(all));
        const VImage top = loadVips(dir.filePath("out/s." + ext + "_cut_1_.png"));
        const VImage bottom = loadVips(dir.filePath("out/s." + ext + "_cut_2_.png"));
        QCOMPARE(QSize(top.width(), top.height()), QSize(upright.width(), upright.height() / 2));
        QCOMPARE(QSize(bottom.width(), bottom.height()), QSize(upright.width(), upright.height() / 2));
        QVERIFY(!QFileInfo::exists(dir.filePath("out/s." + ext + "_cut_3_.png")));
        out = top.join(bottom, VIPS_DIRECTION_VERTICAL);
    } else {
        QVERIFY2(all.contains(QStringLiteral("图片合并完成")), qPrintable(all));
        out = loadVips(dir.filePath("out/m.png"));
        QCOMPARE(QSize(out.width(), out.height()), QSize(upright.width(), upright.height() + 10));
        QVERIFY(near(pixel8(out, 2, out.height() - 3), {0, 0, 255}, 10));
        out = out.extract_area(0, 0, upright.width(), upright.height());
    }
    QCOMPARE(QSize(out.width(), out.height()), expected);

    const int w = out.width();
    const int h = out.height();
    // Lossy HEVC, AV1 and JPEG XL move colours a little.
    const std::vector<double> body = pixel8(out, w - 3, h - 3);
    QVERIFY2(near(body, {200, 100, 50}, 25), qPrintable(text(body)));
    if (alpha) {
        QVERIFY2(body.size() == 4 && body[3] > 230, qPrintable(text(body)));
        const std::vector<double> clear = pixel8(out, 2, h - 3);
        QVERIFY2(clear.size() == 4 && clear[3] < 25, qPrintable(text(clear)));
    } else {
        const std::vector<double> corner = pixel8(out, turned ? w - 3 : 2, 2);
        QVERIFY2(near(corner, {255, 0, 0}, 40), qPrintable(text(corner)));
        const std::vector<double> other = pixel8(out, turned ? 2 : w - 3, 2);
        QVERIFY2(near(other, {200, 100, 50}, 25), qPrintable(text(other)));
    }
    QCOMPARE(fixtures::hiddenFiles(dir.filePath("out")), QStringList());
}

// Damaged HEIF, AVIF and JPEG XL files: cut in half, or one bit flipped (for
// HEIF and AVIF in the offset of the image data, for JPEG XL in the middle of
// its coded data). Each fails in every job with a reason naming its own
// format and leaves no output; a merge goes on without it.
void TestFormats::damagedSourcesFailWithTheirOwnName_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("job");
    for (const char *ext : {"heic", "avif", "jxl"})
        for (const char *damage : {"truncated", "flipped"})
            for (auto [name, job] : kJobs)
                QTest::addRow("%s %s %s", ext, damage, name) << QString::fromLatin1(ext)
                                                             << QString::fromLatin1(damage) << int(job);
}

void TestFormats::damagedSourcesFailWithTheirOwnName()
{
    QFETCH(QString, ext);
    QFETCH(QString, damage);
    QFETCH(int, job);
    QTemporaryDir dir;
    const QString source = dir.filePath("bad." + ext);
    writeAs(noise(120, 90), source);
    QByteArray bytes = fixtures::readBytes(source);
    if (damage == u"truncated")
        bytes.truncate(bytes.size() / 2);
    else if (ext == u"jxl")
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
    else
        bytes = withFlippedItemOffset(bytes);
    fixtures::writeBytes(source, bytes);

    JobOptions o;
    o.job = Job(job);
    o.list = {source};
    o.keepSize = true;
    o.format = QStringLiteral("png");
    o.outdir = dir.filePath("out");
    o.count = 2;
    o.mergeName = QStringLiteral("m.png");
    if (o.job == Job::Merge) {
        for (const char *good : {"g1.png", "g2.png"}) {
            fixtures::write(dir.filePath(good), {.width = 120, .height = 30});
            o.list.append(dir.filePath(good));
        }
    }
    RunSummary summary;
    const QStringList lines = runLines(o, &summary);
    const QString all = lines.join(u'\n');

    const QString failed = source + QStringLiteral("处理失败：");
    const QString skipped = QStringLiteral("跳过无法读取的图片：") + source + QStringLiteral(": ");
    QString reason;
    for (const QString &l : lines) {
        if (l.startsWith(failed))
            reason = l.mid(failed.size());
        else if (o.job == Job::Merge && l.startsWith(skipped))
            reason = l.mid(skipped.size());
    }
    QVERIFY2(!reason.isEmpty(), qPrintable(all));
    const QString own = labelOf(ext);
    QVERIFY2(reason.contains(own + QStringLiteral(" 文件已损坏或不完整")), qPrintable(reason));
    for (const char *other : {"HEIF", "AVIF", "PNG", "GIF", "TIFF", "BMP", "WebP"})
        if (own != QLatin1String(other))
            QVERIFY2(!reason.contains(QLatin1String(other)), qPrintable(reason));

    if (o.job == Job::Merge) {
        QVERIFY2(all.contains(QStringLiteral("图片合并完成")), qPrintable(all));
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList{"m.png"});
        QCOMPARE(fixtures::hiddenFiles(dir.filePath("out")), QStringList());
        QCOMPARE(sizeOf(dir.filePath("out/m.png")), QSize(120, 60));
    } else {
        QCOMPARE(summary.failed, 1);
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

// libheif refuses sides above 16384 pixels: such a file is too large, not
// damaged, and the reason says so.
void TestFormats::heifPastTheDecoderLimitIsNotCalledDamaged()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("wide.avif");
    // 16500 is 116 pixels over the limit, while a height of 16 and effort 0 keep the encoding
    // quick. The file itself is intact, so the word for damage must not appear in the log.
    VImage::black(16500, 16, VImage::option()->set("bands", 3))
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .heifsave(native(source).constData(), VImage::option()
                                                  ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1)
                                                  ->set("effort", 0));
    JobOptions o;
    o.list = {source};
    o.keepSize = true;
    o.format = QStringLiteral("jpg");
    o.outdir = dir.filePath("out");
    const QString lines = runLines(o).join(u'\n');
    QVERIFY2(lines.contains(QStringLiteral("图片过大（16500 x 16 像素）")), qPrintable(lines));
    QVERIFY2(lines.contains(QStringLiteral("libheif 的上限")), qPrintable(lines));
    QVERIFY2(!lines.contains(QStringLiteral("已损坏")), qPrintable(lines));
}

// A HEIF file of several images is read as its primary image, wherever that
// is in the file.
void TestFormats::heifUsesItsPrimaryImage()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("two.heic");
    // The two 64x48 pictures form a strip of 64x96. The page height of 48 makes the saver write it
    // as two images, the first of them primary.
    VImage pages = picture(64, 48).join(VImage::black(64, 48).new_from_image({0.0, 0.0, 255.0}).cast(VIPS_FORMAT_UCHAR),
                                        VIPS_DIRECTION_VERTICAL)
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    pages.set(VIPS_META_PAGE_HEIGHT, 48);
    writeAs(pages, source);
    const VImage header = loadVips(source);
    // Makes sure of the starting point: without two images and the first as primary, the checks
    // that follow would prove nothing.
    QCOMPARE(header.get_int("n-pages"), 2);
    QCOMPARE(header.get_int("heif-primary"), 0);

    JobOptions o;
    o.list = {source};
    o.keepSize = true;
    o.format = QStringLiteral("png");
    o.outdir = dir.filePath("out");
    QVERIFY(runLines(o).contains(source + QStringLiteral("转换完成")));
    QCOMPARE(sizeOf(dir.filePath("out/two.png")), QSize(64, 48));
    QVERIFY(near(pixel8(loadVips(dir.filePath("out/two.png")), 40, 30), {200, 100, 50}, 25));

    // The second top-level image made primary: the blue one comes out.
    // Item entries (infe, version 2): id at 8, type at 12.
    QByteArray bytes = fixtures::readBytes(source);
    // The search finds the letters "infe", 4 bytes into the box, and the offsets 8 and 12 count
    // from there. The first loop learns the type of the primary item; the second takes the first
    // other item of that type, so that an item of another kind, such as metadata, is not chosen.
    const quint32 first = heifBoxes(bytes).primary;
    QByteArray type;
    for (qsizetype at = bytes.indexOf("infe"); at >= 0; at = bytes.indexOf("infe", at + 4))
        if (be(bytes, at + 8, 2) == first)
            type = bytes.mid(at + 12, 4);
    quint32 second = 0;
    for (qsizetype at = bytes.indexOf("infe"); at >= 0 && !second; at = bytes.indexOf("infe", at + 4))
        if (be(bytes, at + 8, 2) != first && bytes.mid(at + 12, 4) == type)
            second = be(bytes, at + 8, 2);
    // 0 stands for "not found" here.
    QVERIFY(second);
    fixtures::writeBytes(source, withPrimary(bytes, second));
    o.existing = ExistingPolicy::Replace; // the source changed: its old output is not replaced unasked
    QVERIFY(runLines(o).contains(source + QStringLiteral("转换完成")));
    const std::vector<double> p = pixel8(loadVips(dir.filePath("out/two.png")), 40, 30);
    QVERIFY2(near(p, {0, 0, 255}, 25), qPrintable(text(p)));
}

// HEIF and AVIF of more than 8 bits decode to 16 bits: every output comes
// out with the source's colours, in 8 bits where the format has no more.
void TestFormats::sixteenBitSourcesComeOutRight_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("format");
    for (const char *format : {"jpg", "png", "webp", "gif", "bmp", "tiff", "avif", "jxl"})
        QTest::addRow("12-bit avif to %s", format) << "avif" << format;
    QTest::newRow("10-bit heic to jpg") << "heic" << "jpg";
    QTest::newRow("10-bit heic to png") << "heic" << "png";
}

void TestFormats::sixteenBitSourcesComeOutRight()
{
    QFETCH(QString, source);
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString path = dir.filePath("deep." + source);
    const VImage deep = VImage::black(64, 48)
                            .cast(VIPS_FORMAT_USHORT)
                            .new_from_image({12850.0, 25700.0, 51400.0}) // 50, 100, 200 in 8 bits
                            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    // AVIF is written with 12 bits and HEIC with 10, both too many for 8-bit samples. The call to
    // heifsave() takes these options over and frees them, so they serve for one save.
    auto options = VImage::option()->set("bitdepth", source == u"avif" ? 12 : 10)->set("Q", 95);
    if (source == u"avif")
        options->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1)->set("effort", 2);
    deep.heifsave(native(path).constData(), options);
    // Checks the source itself: if it loaded as 8 bits, the test would pass without trying what it
    // is for.
    QCOMPARE(loadVips(path).format(), VIPS_FORMAT_USHORT);

    JobOptions o;
    o.list = {path};
    o.keepSize = true;
    o.format = format;
    o.outdir = dir.filePath("out");
    QVERIFY(runLines(o).contains(path + QStringLiteral("转换完成")));
    const VImage out = loadVips(dir.filePath("out/deep." + format));
    QCOMPARE(QSize(out.width(), out.height()), QSize(64, 48));
    const std::vector<double> p = pixel8(out, 30, 20);
    // The tolerance of 12 leaves room for lossy formats and for the GIF palette. Samples cut to 8
    // bits without scaling would be far outside it.
    QVERIFY2(near(p, {50, 100, 200}, 12), qPrintable(text(p)));
    if (format == u"avif") // 8 bits, which every AVIF reader takes
        QCOMPARE(out.format(), VIPS_FORMAT_UCHAR);

    // Merged beside an 8-bit picture, too.
    fixtures::write(dir.filePath("flat.png"), {.width = 64, .height = 16});
    // Samples of 16 and 8 bits meet in one picture here. Joined without scaling, one of the two
    // would come out almost black or clipped to white.
    o.job = Job::Merge;
    o.list = {path, dir.filePath("flat.png")};
    o.mergeName = QStringLiteral("m.") + format;
    QVERIFY(runLines(o).contains(QStringLiteral("图片合并完成")));
    const VImage merged = loadVips(dir.filePath("out/m." + format));
    QVERIFY2(near(pixel8(merged, 30, 20), {50, 100, 200}, 12), qPrintable(text(pixel8(merged, 30, 20))));
    // The source covers rows 0 to 47 and flat.png rows 48 to 63, so row 56 lies in the middle of
    // the flat one.
    QVERIFY2(near(pixel8(merged, 30, 56), {200, 100, 50}, 12), qPrintable(text(pixel8(merged, 30, 56))));
}

// A folder line takes .tif, .heic, .heif, .avif and .jxl files as images.
void TestFormats::folderScanTakesTheNewExtensions()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("in/");
    QDir().mkpath(folder);
    for (const char *name : {"a.tif", "b.heic", "c.heif", "d.avif", "e.jxl"})
        writeAs(picture(40, 30), folder + QLatin1String(name));
    fixtures::writeBytes(folder + "f.txt", "not a picture");
    JobOptions o;
    o.list = {folder};
    o.keepSize = true;
    o.format = QStringLiteral("jpg");
    o.outdir = dir.filePath("out");
    RunSummary summary;
    const QStringList lines = runLines(o, &summary);
    // Five pictures converted, and the text file counted as skipped, not as failed.
    QCOMPARE(summary.done, 5);
    QCOMPARE(summary.skipped, 1);
    QVERIFY(lines.contains(QStringLiteral("非图片文件跳过")));
    for (const char *name : {"a", "b", "c", "d", "e"})
        QCOMPARE(sizeOf(dir.filePath("out/") + QLatin1String(name) + ".jpg"), QSize(40, 30));
}

// AVIF and JPEG XL outputs of every job read back with libvips: size, alpha,
// colours, colour profile, and for AVIF the resolution (in its EXIF block;
// libvips 8.14 writes JPEG XL without one).
void TestFormats::newOutputsReadBack_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("job");
    for (const char *format : {"avif", "jxl"})
        for (auto [name, job] : kJobs)
            QTest::addRow("%s %s", format, name) << QString::fromLatin1(format) << int(job);
}

void TestFormats::newOutputsReadBack()
{
    QFETCH(QString, format);
    QFETCH(int, job);
    QTemporaryDir dir;
    const QString source = dir.filePath("s.png");
    VImage image = picture(64, 48, true).copy(VImage::option()->set("xres", 300 / 25.4)->set("yres", 300 / 25.4));
    VipsBlob *srgb = VImage::profile_load("srgb");
    size_t length = 0;
    const void *profile = vips_blob_get(srgb, &length);
    vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, profile, length);
    vips_area_unref(VIPS_AREA(srgb));
    writeAs(image, source);

    JobOptions o;
    o.job = Job(job);
    o.list = {source};
    o.keepSize = true;
    o.format = format;
    o.quality = 80;
    o.outdir = dir.filePath("out");
    o.count = 2;
    o.mergeName = QStringLiteral("m.") + format;
    if (o.job == Job::Merge) {
        fixtures::write(dir.filePath("t.png"), {.width = 64, .height = 16, .dpi = 300});
        o.list.append(dir.filePath("t.png"));
    }
    RunSummary summary;
    const QString all = runLines(o, &summary).join(u'\n');
    QVERIFY2(summary.failed == 0, qPrintable(all));

    QStringList outputs;
    QSize expected(64, 48);
    if (o.job == Job::Compress) {
        outputs = {dir.filePath("out/s.") + format};
    } else if (o.job == Job::Cut) {
        outputs = {dir.filePath("out/s.png_cut_1_.") + format, dir.filePath("out/s.png_cut_2_.") + format};
        expected = QSize(64, 24);
    } else {
        outputs = {dir.filePath("out/m.") + format};
        expected = QSize(64, 64);
    }
    for (const QString &output : outputs) {
        const QByteArray head = fixtures::readBytes(output).left(16);
        QCOMPARE(imaging::sniffContent(head), format);
        const VImage out = loadVips(output);
        QCOMPARE(QSize(out.width(), out.height()), expected);
        QCOMPARE(out.bands(), 4);
        const std::vector<double> opaque = pixel8(out, 60, 20);
        QVERIFY2(near(opaque, {200, 100, 50, 255}, 20), qPrintable(text(opaque)));
        QVERIFY2(pixel8(out, 20, 20)[3] < 20, qPrintable(text(pixel8(out, 20, 20))));
        QVERIFY2(out.get_typeof(VIPS_META_ICC_NAME) != 0, qPrintable(output));
        if (format == u"avif") {
            QVERIFY(out.get_typeof("exif-ifd0-XResolution") != 0);
            // "299999/1000 (299.999, Rational, ...)"
            const QString xres = QString::fromUtf8(out.get_string("exif-ifd0-XResolution"));
            QVERIFY2(std::abs(xres.section(u'(', 1).section(u',', 0, 0).toDouble() - 300) < 0.5, qPrintable(xres));
        }
    }
    QCOMPARE(fixtures::hiddenFiles(dir.filePath("out")), QStringList());
}

// Sides past what a format can store (or, for AVIF, what libheif reads back)
// are refused before anything is encoded, naming the format and its limit.
void TestFormats::outputSidesAreCheckedBeforeEncoding()
{
    QTemporaryDir dir;
    // One pixel wider than AVIF allows. Eight rows keep the second save below, at exactly 16384,
    // quick.
    const VImage wide = VImage::black(16385, 8, VImage::option()->set("bands", 3))
                            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    imaging::SaveFault fault = imaging::SaveFault::None;
    const Result r = imaging::saveImage(wide, dir.filePath("w.avif"), QStringLiteral("avif"), 60, {}, &fault);
    QVERIFY(!r);
    QVERIFY2(r.message.contains(QStringLiteral("AVIF")) && r.message.contains(QStringLiteral("16384")),
             qPrintable(r.message));
    // The fault tells a refusal from an encoder that failed, and the folder must still be empty,
    // hidden files included.
    QCOMPARE(fault, imaging::SaveFault::Refused);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // At the limit it is written and reads back.
    QVERIFY(imaging::saveImage(wide.extract_area(0, 0, 16384, 8), dir.filePath("w.avif"), QStringLiteral("avif"), 60));
    QCOMPARE(sizeOf(dir.filePath("w.avif")), QSize(16384, 8));
}

// JPEG outputs carry Huffman tables fitted to their image and our
// quantisation tables: fewer bytes than libjpeg's standard encoding at the
// same quality, from either encoder.
void TestFormats::jpegHuffmanTablesAreFitted()
{
    QTemporaryDir dir;
    const QString source = dir.filePath("n.png");
    // A photo's kind of content, smooth shades with a little grain: pure
    // noise would measure the tables' finest steps, not the coding.
    imaging::ensureEngine();
    std::vector<VImage> bands;
    for (int seed : {1, 2, 3})
        bands.push_back(VImage::grey(256, 192) * (60.0 + 50 * seed)
                        + VImage::gaussnoise(256, 192, VImage::option()->set("sigma", 8.0)->set("mean", 20.0)->set("seed", seed)));
    writeAs(VImage::bandjoin(bands).cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
            source);
    JobOptions o;
    o.list = {source};
    o.keepSize = true;
    o.format = QStringLiteral("jpg");
    o.quality = 85;
    o.outdir = dir.filePath("out");
    QVERIFY(runLines(o).contains(source + QStringLiteral("转换完成")));
    const QString ours = dir.filePath("out/n.jpg");
    const QString standard = dir.filePath("standard.jpg");
    loadVips(source).jpegsave(native(standard).constData(), VImage::option()->set("Q", 85));
    const qint64 fitted = QFileInfo(ours).size();
    const qint64 plain = QFileInfo(standard).size();
    QVERIFY2(fitted < plain, qPrintable(QStringLiteral("%1 >= %2").arg(fitted).arg(plain)));
    o.fastJpeg = true;
    o.outdir = dir.filePath("fast");
    QVERIFY(runLines(o).contains(source + QStringLiteral("转换完成")));
    const qint64 fast = QFileInfo(dir.filePath("fast/n.jpg")).size();
    QVERIFY2(fast < plain, qPrintable(QStringLiteral("%1 >= %2").arg(fast).arg(plain)));
}


// Files that viewers open (odd but valid) convert; really damaged ones fail
// with a reason that says what is wrong.
void TestFormats::realWorldFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reasonHas"); // empty: converts
    QTest::newRow("JPEG, stray bytes before the quantisation table") << "jpeg-junk-dqt" << "";
    QTest::newRow("JPEG, stray bytes before an APP segment") << "jpeg-junk-app" << "";
    QTest::newRow("JPEG, truncated scan") << "jpeg-truncated" << "JPEG 文件已损坏或不完整";
    QTest::newRow("JPEG, end marker inside the data") << "jpeg-eoi" << "JPEG 文件已损坏或不完整";
    QTest::newRow("PNG cut after its last row") << "png-noiend" << "";
    QTest::newRow("PNG with rows missing") << "png-half" << "PNG 文件已损坏或不完整";
    QTest::newRow("PNG, palette with transparency") << "png-palette-alpha" << "";
    QTest::newRow("PNG, 1 bit") << "png-1bit" << "";
    QTest::newRow("PNG, 16 bits") << "png-16bit" << "";
    QTest::newRow("animated WebP to JPEG: its first frame") << "webp-animated" << "";
    QTest::newRow("TIFF with old-style JPEG compression") << "tiff-ojpeg" << "旧式 JPEG 压缩";
}

void TestFormats::realWorldFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, reasonHas);
    QTemporaryDir dir;
    QString source;
    if (kind.startsWith(u"jpeg")) {
        source = dir.filePath("a.jpg");
        noise(64, 48).jpegsave(native(source).constData());
        QByteArray bytes = fixtures::readBytes(source);
        if (kind == u"jpeg-junk-dqt")
            bytes = withJunkBefore(bytes, 0xDB, QByteArray("\x00\x00junk", 6));
        else if (kind == u"jpeg-junk-app")
            // An APP1 segment right after the start, with stray bytes before it.
            bytes = bytes.left(2) + QByteArray("\x12\x34", 2) + QByteArray("\xFF\xE1\x00\x04" "ab", 6) + bytes.mid(2);
        else if (kind == u"jpeg-truncated")
            bytes = bytes.left(bytes.size() * 2 / 3);
        else if (kind == u"jpeg-eoi")
            bytes = bytes.left(bytes.size() / 2) + QByteArray("\xFF\xD9", 2) + bytes.mid(bytes.size() / 2);
        // withJunkBefore() returns nothing when the marker is missing. The test then stops here
        // instead of going on with an empty file.
        QVERIFY(!bytes.isEmpty());
        fixtures::writeBytes(source, bytes);
    } else if (kind.startsWith(u"png")) {
        source = dir.filePath("a.png");
        if (kind == u"png-palette-alpha")
            picture(64, 48, true).pngsave(native(source).constData(), VImage::option()->set("palette", true));
        else if (kind == u"png-1bit")
            (picture()[0] > 128).pngsave(native(source).constData(), VImage::option()->set("bitdepth", 1));
        else if (kind == u"png-16bit")
            (picture().cast(VIPS_FORMAT_USHORT) * 257).cast(VIPS_FORMAT_USHORT)
                .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
                .pngsave(native(source).constData());
        else
            noise(64, 48).pngsave(native(source).constData());
        // Read back once and changed for two kinds only. The last 12 bytes of a PNG are its IEND
        // chunk (length, type and checksum), so without them all pixel data is still there;
        // cutting the file in half loses rows.
        const QByteArray bytes = fixtures::readBytes(source);
        if (kind == u"png-noiend")
            fixtures::writeBytes(source, bytes.left(bytes.size() - 12));
        else if (kind == u"png-half")
            fixtures::writeBytes(source, bytes.left(bytes.size() / 2));
    } else if (kind == u"webp-animated") {
        source = dir.filePath("a.webp");
        writeAnimation(source, 64, 48);
    } else if (kind == u"tiff-ojpeg") {
        source = dir.filePath("a.tif");
        picture().tiffsave(native(source).constData());
        QByteArray bytes = fixtures::readBytes(source);
        // Compression (tag 259) set to 6, old-style JPEG, in the first directory.
        const qsizetype ifd = qsizetype(qFromLittleEndian<quint32>(bytes.constData() + 4));
        // A TIFF directory is a 16-bit count followed by entries of 12 bytes: the tag at 0, the
        // value at 8. The fields are read and written as little-endian. Just the compression value
        // changes, so the file keeps its size and the pixel data stays as it was.
        const int count = qFromLittleEndian<quint16>(bytes.constData() + ifd);
        for (int i = 0; i < count; ++i) {
            char *entry = bytes.data() + ifd + 2 + 12 * i;
            if (qFromLittleEndian<quint16>(entry) == 259)
                qToLittleEndian<quint16>(6, entry + 8);
        }
        fixtures::writeBytes(source, bytes);
    }
    JobOptions o;
    o.list = {source};
    o.keepSize = true;
    o.format = QStringLiteral("jpg");
    o.outdir = dir.filePath("out");
    RunSummary summary;
    const QString all = runLines(o, &summary).join(u'\n');
    if (reasonHas.isEmpty()) {
        QVERIFY2(all.contains(source + QStringLiteral("转换完成")), qPrintable(all));
        // Holds for the animation too: 64x48 is a single frame, whereas the whole strip would be
        // 144 high.
        QCOMPARE(sizeOf(dir.filePath("out/a.jpg")), QSize(64, 48));
        if (kind == u"webp-animated") {
            QVERIFY2(near(pixel8(loadVips(dir.filePath("out/a.jpg")), 30, 30), {255, 0, 0}, 30), "not the first frame");
            // Dropping the other frames has to be mentioned in the log.
            // animationsKeepTheirFrames() checks the reverse, that nothing is said when they are
            // kept.
            QVERIFY2(all.contains(QStringLiteral("只保存第一帧")), qPrintable(all));
        }
        if (kind == u"png-palette-alpha")
            // Transparency becomes white, not black.
            QVERIFY(near(pixel8(loadVips(dir.filePath("out/a.jpg")), 10, 40), {255, 255, 255}, 8));
    } else {
        QVERIFY2(all.contains(source + QStringLiteral("处理失败：")) && all.contains(reasonHas), qPrintable(all));
        QCOMPARE(summary.failed, 1);
    }
}

// GIF and WebP outputs keep every frame, its delay and the loop count, at
// the source's size and resized; other formats take the first frame.
void TestFormats::animationsKeepTheirFrames_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("keepSize");
    // 2 sources x 2 outputs x 2 sizes make 8 rows, so every pair of formats runs both at its own
    // size and resized.
    for (const char *source : {"gif", "webp"})
        for (const char *format : {"gif", "webp"})
            for (bool keep : {true, false})
                QTest::addRow("%s to %s, %s", source, format, keep ? "own size" : "resized")
                    << QString::fromLatin1(source) << QString::fromLatin1(format) << keep;
}

void TestFormats::animationsKeepTheirFrames()
{
    QFETCH(QString, source);
    QFETCH(QString, format);
    QFETCH(bool, keepSize);
    QTemporaryDir dir;
    const QString path = dir.filePath("anim." + source);
    writeAnimation(path, 40, 20);
    JobOptions o;
    o.list = {path};
    o.keepSize = keepSize;
    o.size = 20;
    o.format = format;
    o.outdir = dir.filePath("out");
    RunSummary summary;
    const QString all = runLines(o, &summary).join(u'\n');
    QCOMPARE(summary.failed, 0);
    QVERIFY2(!all.contains(QStringLiteral("第一帧")), qPrintable(all));
    const QString output = dir.filePath("out/anim." + format);
    const VImage out = VImage::new_from_file(native(output).constData(), VImage::option()->set("n", -1));
    const int width = keepSize ? 40 : 20;
    const int height = keepSize ? 20 : 10;
    QCOMPARE(out.get_int(VIPS_META_N_PAGES), 3);
    QCOMPARE(out.get_int(VIPS_META_PAGE_HEIGHT), height);
    QCOMPARE(out.width(), width);
    QCOMPARE(out.get_array_int("delay"), (std::vector<int>{100, 200, 300}));
    QCOMPARE(out.get_int("loop"), 0);
    // Each frame keeps its own colour: no frame bleeds into the next.
    QVERIFY(near(pixel8(out, width / 2, height + height / 2), {0, 255, 0}, 30));
    QVERIFY(near(pixel8(out, width / 2, 2 * height + height / 2), {0, 0, 255}, 30));
}

void TestFormats::smallImagesAreNotEnlargedOnRequest()
{
    QTemporaryDir dir;
    writeAs(picture(100, 50), dir.filePath("small.png"));
    writeAs(picture(600, 300), dir.filePath("big.png"));
    JobOptions o;
    o.list = {dir.filePath("small.png"), dir.filePath("big.png")};
    o.size = 480;
    o.format = QStringLiteral("png");
    o.outdir = dir.filePath("out");
    o.noEnlarge = true;
    RunSummary summary;
    runLines(o, &summary);
    QCOMPARE(summary.failed, 0);
    QCOMPARE(sizeOf(dir.filePath("out/small.png")), QSize(100, 50));
    QCOMPARE(sizeOf(dir.filePath("out/big.png")), QSize(480, 240));
    o.noEnlarge = false;
    o.existing = ExistingPolicy::Replace;
    runLines(o, &summary);
    QCOMPARE(sizeOf(dir.filePath("out/small.png")), QSize(480, 240));
}

// Runs with a core application, so no display is needed. The .moc file included below holds the
// meta-object code of TestFormats, which has to be compiled here because the class is declared in
// a source file.
QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
