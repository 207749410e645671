// Animated PNG: every frame read and composed on its canvas, written back as
// an animation, kept by compress and convert to PNG, GIF and WebP, and
// damaged files refused with a reason.
#include "batch/runner.h"
#include "batch/runplan.h"
#include "fixtures.h"
#include "imaging/apng.h"
#include "imaging/engine.h"
#include "imaging/frames.h"
#include "imaging/loader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstdlib>
#include <vector>

using namespace pixvane;
using vips::VImage;

namespace {

using Rgba = std::vector<int>;

using fixtures::crc32Of;
using fixtures::bigEndian32;

QByteArray be16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(crc32Of(type + data));
}

// A solid w x h 8-bit RGBA image.
VImage solid(int width, int height, const Rgba &colour)
{
    imaging::ensureEngine();
    return (VImage::black(width, height, VImage::option()->set("bands", 4)) + std::vector<double>(colour.begin(), colour.end()))
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The zlib data of a PNG libvips writes for image (RGBA, 8 bits).
QByteArray idatOf(const VImage &image)
{
    VipsBlob *blob = image.pngsave_buffer(VImage::option()->set("strip", true));
    size_t length = 0;
    const char *d = static_cast<const char *>(vips_blob_get(blob, &length));
    const QByteArray png(d, qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    QByteArray data;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 len = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == "IDAT")
            data += png.mid(at + 8, len);
        at += qsizetype(len) + 12;
    }
    return data;
}

struct HandFrame {
    int width, height, x, y;
    int dispose, blend;
    Rgba colour;
};

struct HandOptions {
    bool outside = false;     // the second frame passes the canvas
    bool badSequence = false; // the second frame's data numbered out of order
    quint32 declared = 3;     // acTL's frame count
    int secondDispose = 1;    // background
    bool hiddenDefault = false; // a white default image outside the animation
};

// An 8x6 animated PNG at 96 dpi written chunk by chunk: a red canvas, a half
// transparent blue 4x2 at (2, 3) blended over it and then disposed of, a
// green 2x2 at the corner.
QByteArray handBuilt(const HandOptions &o = {})
{
    const std::vector<HandFrame> frames{
        {8, 6, 0, 0, 0, 0, {255, 0, 0, 255}},
        {4, 2, o.outside ? 6 : 2, 3, o.secondDispose, 1, {0, 0, 255, 128}},
        {2, 2, 0, 0, 0, 0, {0, 255, 0, 255}},
    };
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += chunk("IHDR", bigEndian32(8) + bigEndian32(6) + QByteArray("\x08\x06\x00\x00\x00", 5));
    png += chunk("pHYs", bigEndian32(3780) + bigEndian32(3780) + '\x01');
    png += chunk("acTL", bigEndian32(o.declared) + bigEndian32(0));
    if (o.hiddenDefault)
        png += chunk("IDAT", idatOf(solid(8, 6, {255, 255, 255, 255})));
    quint32 sequence = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const HandFrame &f = frames[i];
        png += chunk("fcTL", bigEndian32(sequence++) + bigEndian32(quint32(f.width)) + bigEndian32(quint32(f.height)) + bigEndian32(quint32(f.x))
                                 + bigEndian32(quint32(f.y)) + be16(quint16(10 * (i + 1))) + be16(100) + char(f.dispose)
                                 + char(f.blend));
        const QByteArray data = idatOf(solid(f.width, f.height, f.colour));
        if (i == 0 && !o.hiddenDefault) {
            png += chunk("IDAT", data);
        } else {
            png += chunk("fdAT", bigEndian32(o.badSequence && i == 1 ? sequence + 5 : sequence) + data);
            ++sequence;
        }
    }
    png += chunk("IEND", {});
    return png;
}

// Three 8x6 frames of their own colours, with delays, as our writer writes them.
QByteArray written()
{
    VImage frames = solid(8, 6, {255, 0, 0, 255})
                        .join(solid(8, 6, {0, 0, 255, 255}), VIPS_DIRECTION_VERTICAL)
                        .join(solid(8, 6, {0, 255, 0, 255}), VIPS_DIRECTION_VERTICAL)
                        .copy_memory();
    frames.set(VIPS_META_PAGE_HEIGHT, 6);
    frames.set("delay", std::vector<int>{100, 200, 300});
    frames.set("loop", 2);
    QByteArray png;
    if (!imaging::saveApngToBuffer(frames, &png))
        return {};
    return png;
}

Rgba pixelAt(const VImage &image, int x, int y)
{
    Rgba out;
    for (const double v : image.getpoint(x, y))
        out.push_back(int(v + 0.5));
    return out;
}

bool near(const Rgba &a, const Rgba &b, int tolerance)
{
    if (a.size() < b.size())
        return false;
    for (size_t i = 0; i < b.size(); ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

QString show(const Rgba &p)
{
    QStringList parts;
    for (const int v : p)
        parts << QString::number(v);
    return parts.join(u',');
}

} // namespace

class TestApng : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsEveryFrame_data();
    void readsEveryFrame();
    void damagedFails_data();
    void damagedFails();
    void everyCutFailsWithAReason();
    void outputsKeepTheFrames_data();
    void outputsKeepTheFrames();
};

void TestApng::readsEveryFrame_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<int>("loop");
    QTest::addColumn<double>("xres"); // pixels per millimetre
    // Per frame, the pixels at (0,0), (3,4) and (7,0).
    QTest::addColumn<QList<Rgba>>("pixels");

    QTest::newRow("written by our writer")
        << written() << QList<int>{100, 200, 300} << 2 << 1.0
        << QList<Rgba>{{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255},
                       {0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255},
                       {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}};
    QTest::newRow("offsets, blending over, disposal to the background")
        << handBuilt() << QList<int>{100, 200, 300} << 0 << 3.78
        << QList<Rgba>{{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255},
                       {255, 0, 0, 255}, {127, 0, 128, 255}, {255, 0, 0, 255},
                       {0, 255, 0, 255}, {0, 0, 0, 0}, {255, 0, 0, 255}};
    QTest::newRow("a default image outside the animation")
        << handBuilt({.hiddenDefault = true}) << QList<int>{100, 200, 300} << 0 << 3.78
        << QList<Rgba>{{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255},
                       {255, 0, 0, 255}, {127, 0, 128, 255}, {255, 0, 0, 255},
                       {0, 255, 0, 255}, {0, 0, 0, 0}, {255, 0, 0, 255}};
    QTest::newRow("disposal to the previous frame")
        << handBuilt({.secondDispose = 2}) << QList<int>{100, 200, 300} << 0 << 3.78
        << QList<Rgba>{{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255},
                       {255, 0, 0, 255}, {127, 0, 128, 255}, {255, 0, 0, 255},
                       {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}};
}

void TestApng::readsEveryFrame()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, delays);
    QFETCH(int, loop);
    QFETCH(double, xres);
    QFETCH(QList<Rgba>, pixels);
    QVERIFY(!file.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("anim.png"));
    fixtures::writeBytes(path, file);

    const imaging::SourceFrames counted = imaging::sourceFrames(path);
    QCOMPARE(counted.frames, 3);
    QCOMPARE(counted.readable, 3);

    VImage image;
    const Result loaded = imaging::loadImage(path, &image, {.allPages = true});
    QVERIFY2(loaded, qPrintable(loaded.message));
    QCOMPARE(image.width(), 8);
    QCOMPARE(image.height(), 18);
    QCOMPARE(image.bands(), 4);
    QCOMPARE(image.get_int(VIPS_META_PAGE_HEIGHT), 6);
    const std::vector<int> got = image.get_array_int("delay");
    QCOMPARE(QList<int>(got.begin(), got.end()), delays);
    QCOMPARE(image.get_int("loop"), loop);
    QVERIFY2(qAbs(image.xres() - xres) < 0.01, qPrintable(QString::number(image.xres())));
    const int xs[] = {0, 3, 7};
    const int ys[] = {0, 4, 0};
    for (int frame = 0; frame < 3; ++frame)
        for (int k = 0; k < 3; ++k) {
            const Rgba p = pixelAt(image, xs[k], frame * 6 + ys[k]);
            const Rgba &want = pixels[frame * 3 + k];
            QVERIFY2(near(p, want, 1), qPrintable(QStringLiteral("frame %1 at (%2,%3): %4, not %5")
                                                     .arg(frame).arg(xs[k]).arg(ys[k]).arg(show(p), show(want))));
        }

    // Without all pages: the default image, as before.
    VImage still;
    QVERIFY(imaging::loadImage(path, &still));
    QCOMPARE(still.height(), 6);
}

void TestApng::damagedFails_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");

    const QByteArray whole = handBuilt();
    QTest::newRow("cut in its last frame") << whole.left(whole.size() - 30) << "不完整";
    QTest::newRow("cut after its second frame") << whole.left(whole.lastIndexOf("fcTL") - 4) << "不完整";
    QTest::newRow("a frame outside the canvas") << handBuilt({.outside = true}) << "超出画布";
    QTest::newRow("data out of sequence") << handBuilt({.badSequence = true}) << "已损坏";
    QTest::newRow("more frames declared than the pixel limit allows") << handBuilt({.declared = 2000000000u}) << "图片过大";
}

void TestApng::damagedFails()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.png"));
    fixtures::writeBytes(path, file);
    VImage image;
    const Result loaded = imaging::loadApng(path, &image);
    QVERIFY(!loaded);
    QVERIFY2(loaded.message.contains(reason), qPrintable(loaded.message));
    // As a picture it is its default image, as libvips reads it, or nothing:
    // never a part of the animation passed off as all of it.
    VImage shown;
    if (imaging::loadImage(path, &shown, {.allPages = true}))
        QCOMPARE(shown.height(), 6);
    QCOMPARE(imaging::sourceFrames(path).readable, 1);
}

// Cut anywhere, the file fails with a reason (never a crash, never a read
// past its end), except when only its end chunk is lost: every frame is there.
void TestApng::everyCutFailsWithAReason()
{
    const QByteArray whole = handBuilt();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.png"));
    for (qsizetype length = 8; length < whole.size(); ++length) {
        fixtures::writeBytes(path, whole.left(length));
        VImage image;
        const Result loaded = imaging::loadApng(path, &image);
        if (length >= whole.size() - 12) {
            QVERIFY2(loaded && image.height() == 18, qPrintable(QString::number(length)));
            continue;
        }
        QVERIFY2(!loaded && !loaded.message.isEmpty(), qPrintable(QString::number(length)));
        VImage shown;
        if (imaging::loadImage(path, &shown, {.allPages = true}))
            QVERIFY2(shown.height() == 6, qPrintable(QString::number(length)));
    }
}

void TestApng::outputsKeepTheFrames_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("compressed in place to PNG") << "png" << true;
    QTest::newRow("to GIF") << "gif" << false;
    QTest::newRow("to WebP") << "webp" << false;
}

void TestApng::outputsKeepTheFrames()
{
    QFETCH(QString, format);
    QFETCH(bool, inPlace);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a.png"));
    fixtures::writeBytes(source, handBuilt());
    JobOptions o;
    o.list = {source};
    o.keepSize = true;
    o.format = format;
    o.outdir = inPlace ? dir.path() : dir.filePath(QStringLiteral("out"));
    RunSummary summary;
    const QStringList lines = fixtures::runLines(o, &summary);
    QVERIFY2(summary.done == 1, qPrintable(lines.join(u'\n')));

    const QString output = inPlace ? source : dir.filePath(QStringLiteral("out/a.") + format);
    imaging::ImageInfo info;
    QVERIFY(imaging::imageInfo(output, &info));
    QCOMPARE(info.pages, 3);
    VImage image;
    const Result loaded = imaging::loadImage(output, &image, {.allPages = true});
    QVERIFY2(loaded, qPrintable(loaded.message));
    QCOMPARE(image.height(), 18);
    // The third frame: green in its corner, the rest of the red canvas (as
    // far as a lossy WebP, which blurs a 2x2 corner, keeps colours).
    const Rgba corner = pixelAt(image, 0, 12);
    const Rgba edge = pixelAt(image, 7, 12);
    QVERIFY2(corner[1] > corner[0] + 100 && corner[1] > corner[2] + 100, qPrintable(show(corner)));
    QVERIFY2(near(edge, {255, 0, 0}, 40), qPrintable(show(edge)));
    const Rgba first = pixelAt(image, 7, 0);
    QVERIFY2(near(first, {255, 0, 0}, 40), qPrintable(show(first)));
}

QTEST_GUILESS_MAIN(TestApng)
#include "tst_apng.moc"
