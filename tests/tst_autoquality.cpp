// Automatic quality: the lowest quality (and for JPEG the chroma
// subsampling) within a butteraugli distance, checked against the distance
// measured here directly with libjxl's API and with libjxl's
// butteraugli_main.
#include "imaging/autoquality.h"
#include "imaging/loader.h"
#include "imaging/preview.h"
#include "imaging/writer.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <jxl/butteraugli.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

using namespace pixvane::imaging;
using vips::VImage;

namespace {

VImage fromPixels(const std::vector<unsigned char> &data, int width, int height)
{
    // new_from_memory keeps a pointer to data: copied before data goes.
    return VImage::new_from_memory(const_cast<unsigned char *>(data.data()), data.size(), width, height, 3,
                                   VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

// Smooth gradients with fine noise, like a photo.
VImage photoLike(int w = 480, int h = 320)
{
    std::vector<unsigned char> data(size_t(w) * h * 3);
    uint32_t seed = 12345;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 24) % 13) - 6;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w;
            const double fy = double(y) / h;
            const int base[3] = {int(60 + 150 * fx + 20 * std::sin(fy * 9)), int(90 + 100 * fy + 30 * std::cos(fx * 7)),
                                 int(180 - 120 * fx * fy)};
            for (int c = 0; c < 3; ++c)
                data[(size_t(y) * w + x) * 3 + c] = static_cast<unsigned char>(std::clamp(base[c] + noise(), 0, 255));
        }
    return fromPixels(data, w, h);
}

// A photo-like picture drawn from seed: a few smooth colour waves, grain
// of a seeded strength, a blurred disc and sharp-edged bars, at a size
// large enough to be measured on a sample of tiles.
VImage randomPhoto(uint32_t seed)
{
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * double(next() % 100000) / 100000.0; };
    const int w = int(uniform(720, 1100));
    const int h = int(uniform(540, 820));
    double freq[3][2], phase[3], base[3], amp[3];
    for (int c = 0; c < 3; ++c) {
        freq[c][0] = uniform(1, 12);
        freq[c][1] = uniform(1, 12);
        phase[c] = uniform(0, 6.3);
        base[c] = uniform(50, 200);
        amp[c] = uniform(10, 60);
    }
    const int grain = int(uniform(1, 24));
    const double cx = uniform(0.2, 0.8) * w, cy = uniform(0.2, 0.8) * h, radius = uniform(40, 200);
    const int bars = int(uniform(0, 6));
    std::vector<unsigned char> data(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            const double disc = std::clamp((radius - std::hypot(x - cx, y - cy)) / 12.0, 0.0, 1.0);
            const bool bar = bars > 0 && (x / 24) % 7 < bars && y > h / 3 && y < h / 3 + 90;
            for (int c = 0; c < 3; ++c) {
                double v = base[c] + amp[c] * std::sin(freq[c][0] * fx + freq[c][1] * fy * fy + phase[c]);
                v = v * (1 - disc) + (255 - base[c]) * disc;
                if (bar)
                    v = c == 0 ? 230 : 20;
                v += int(next() % unsigned(2 * grain + 1)) - grain;
                data[(size_t(y) * w + x) * 3 + c] = static_cast<unsigned char>(std::clamp(int(v), 0, 255));
            }
        }
    return fromPixels(data, w, h);
}

// Red strokes one and two pixels wide on white, like red text.
VImage redText()
{
    const int w = 320;
    const int h = 192;
    std::vector<unsigned char> data(size_t(w) * h * 3, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int cx = x % 12;
            const int cy = y % 16;
            const bool stroke = (cy >= 3 && cy <= 12 && (cx == 2 || cx == 3 || cx == 8))
                || ((cy == 3 || cy == 8 || cy == 12) && cx >= 2 && cx <= 8);
            if (stroke) {
                unsigned char *p = &data[(size_t(y) * w + x) * 3];
                p[0] = 220;
                p[1] = 0;
                p[2] = 0;
            }
        }
    return fromPixels(data, w, h);
}

// photoLike with coloured checks of one and two pixels in two corners and on
// an edge, where a JPEG differs most from it: tiles on the image's edge are
// among the sampled ones.
VImage detailOnEdges(int w, int h)
{
    const VImage base = photoLike(w, h);
    size_t size = 0;
    void *memory = base.write_to_memory(&size);
    std::vector<unsigned char> data(static_cast<unsigned char *>(memory), static_cast<unsigned char *>(memory) + size);
    g_free(memory);
    auto checks = [&](int x0, int y0) {
        for (int y = std::max(0, y0); y < std::min(h, y0 + 80); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x0 + 80); ++x) {
                unsigned char *p = &data[(size_t(y) * w + x) * 3];
                const bool on = ((x / (1 + x % 2)) + y) % 2 == 0;
                p[0] = on ? 230 : 20;
                p[1] = on ? 30 : 200;
                p[2] = on ? 40 : 250;
            }
    };
    checks(0, 0);
    checks(w - 80, h - 80);
    checks(w / 2, h - 40);
    return fromPixels(data, w, h);
}

// A flat graphic: large areas of grey on white, on the 8-pixel grid.
VImage flat()
{
    const int w = 256;
    const int h = 192;
    std::vector<unsigned char> data(size_t(w) * h * 3, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char v = 255;
            if (x >= 32 && x < 128 && y >= 32 && y < 96)
                v = 128;
            else if (x >= 160 && x < 224 && y >= 64 && y < 160)
                v = 64;
            unsigned char *p = &data[(size_t(y) * w + x) * 3];
            p[0] = p[1] = p[2] = v;
        }
    return fromPixels(data, w, h);
}

VImage imageNamed(const QString &name)
{
    if (name == QLatin1String("photo"))
        return photoLike();
    if (name == QLatin1String("text"))
        return redText();
    if (name == QLatin1String("grey"))
        return photoLike().colourspace(VIPS_INTERPRETATION_B_W);
    return flat();
}

std::vector<unsigned char> rgbBytes(VImage image)
{
    if (image.bands() == 1)
        image = image.bandjoin(image).bandjoin(image);
    size_t size = 0;
    void *memory = image.write_to_memory(&size);
    const auto *p = static_cast<const unsigned char *>(memory);
    std::vector<unsigned char> out(p, p + size);
    g_free(memory);
    return out;
}

// The 3-norm distance of an encoding to the image, measured with libjxl
// directly (no code of the program under test).
double measured(const VImage &image, const QByteArray &encoded)
{
    const VImage decoded = VImage::new_from_buffer(encoded.constData(), size_t(encoded.size()), "");
    if (decoded.width() != image.width() || decoded.height() != image.height() || decoded.bands() != image.bands())
        return -1;
    const std::vector<unsigned char> a = rgbBytes(image);
    const std::vector<unsigned char> b = rgbBytes(decoded);
    JxlButteraugliApi *api = JxlButteraugliApiCreate(nullptr);
    JxlButteraugliApiSetIntensityTarget(api, float(kAutoIntensityTarget));
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlButteraugliResult *result = JxlButteraugliCompute(api, uint32_t(image.width()), uint32_t(image.height()),
                                                         &format, a.data(), a.size(), &format, b.data(), b.size());
    const double distance = result ? double(JxlButteraugliResultGetDistance(result, 3.0f)) : -1;
    if (result)
        JxlButteraugliResultDestroy(result);
    JxlButteraugliApiDestroy(api);
    return distance;
}

QByteArray jpeg(const VImage &image, int quality, std::optional<bool> subsampled)
{
    vips::VOption *options = VImage::option()->set("Q", quality)->set("optimize_coding", true);
    if (subsampled)
        options->set("subsample_mode", *subsampled ? VIPS_FOREIGN_SUBSAMPLE_ON : VIPS_FOREIGN_SUBSAMPLE_OFF);
    VipsBlob *blob = image.jpegsave_buffer(options);
    size_t length = 0;
    const void *data = vips_blob_get(blob, &length);
    QByteArray bytes(static_cast<const char *>(data), qsizetype(length));
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

} // namespace

class TestAutoQuality : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ensureEngine(); }

    // The compare window's heat layer marks where the pictures differ, and
    // nothing where they do not; its distance is the metric's.
    void heatMarksWhereThePicturesDiffer()
    {
        QImage source(96, 64, QImage::Format_RGB888);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, qRgb((x * 5 + y * 3) % 256, (x * 2) % 256, 120));
        QImage heat;
        double distance = -1;
        QVERIFY(differenceHeat(source, source, &heat, &distance));
        QCOMPARE(heat.size(), source.size());
        QVERIFY(distance >= 0 && distance < 0.05);
        for (int y = 0; y < heat.height(); ++y)
            for (int x = 0; x < heat.width(); ++x)
                QCOMPARE(qAlpha(heat.pixel(x, y)), 0);
        // A blotch in the right half: hot there, cold far from it.
        QImage output = source.copy();
        for (int y = 24; y < 40; ++y)
            for (int x = 70; x < 86; ++x)
                output.setPixel(x, y, qRgb(255, 255, 255));
        QVERIFY(differenceHeat(source, output, &heat, &distance));
        QVERIFY2(distance > 1, qPrintable(QString::number(distance)));
        QVERIFY(qAlpha(heat.pixel(78, 32)) > 150);
        QCOMPARE(qAlpha(heat.pixel(5, 5)), 0);
        // Too small for the metric, or two sizes: said, not guessed.
        QVERIFY(!differenceHeat(source.copy(0, 0, 4, 4), output.copy(0, 0, 4, 4), &heat, &distance));
        QVERIFY(!differenceHeat(source, output.copy(0, 0, 50, 50), &heat, &distance));
    }

    void jpegWithinTarget_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<double>("target");
        QTest::addColumn<int>("chroma");     // 1: 4:2:0 expected, 0: 4:4:4, -1: either
        // The chosen file takes at most 2 % more than this quality's (same
        // chroma): on flat areas the distance jumps between zero and above
        // the target from one quality to the next, the bytes hardly move.
        QTest::addColumn<int>("bytesOfQuality");
        QTest::newRow("photo, 高") << "photo" << 1.2 << -1 << 100;
        QTest::newRow("photo, 视觉无损") << "photo" << 0.9 << -1 << 100;
        QTest::newRow("photo, 均衡") << "photo" << 1.6 << -1 << 100;
        QTest::newRow("grey photo, 高") << "grey" << 1.2 << -1 << 100;
        QTest::newRow("red text, 高") << "text" << 1.2 << 0 << 100;
        QTest::newRow("red text, 视觉无损") << "text" << 0.9 << 0 << 100;
        QTest::newRow("flat, 高") << "flat" << 1.2 << -1 << 50;
        QTest::newRow("flat, 均衡") << "flat" << 1.6 << -1 << 50;
    }

    void jpegWithinTarget()
    {
        QFETCH(QString, image);
        QFETCH(double, target);
        QFETCH(int, chroma);
        QFETCH(int, bytesOfQuality);
        const VImage source = imageNamed(image);
        int encodes = 0;
        const AutoQuality chosen =
            findAutoQuality(source, Encoder::Jpeg, target, [&](const VImage &image, int q, bool subsampled) {
                ++encodes;
                return jpeg(image, q, subsampled);
            });
        QVERIFY(chosen.ok);
        QVERIFY(chosen.reached);
        QVERIFY(encodes <= kMaxAutoTrials);
        QCOMPARE(chosen.trials, encodes);
        QVERIFY(chosen.quality >= 1 && chosen.quality <= 100);
        const qsizetype bound = jpeg(source, bytesOfQuality, chosen.chromaSubsampled).size();
        QVERIFY2(chosen.bytes.size() <= bound + bound / 50,
                 qPrintable(QStringLiteral("quality %1: %2 bytes against %3").arg(chosen.quality).arg(chosen.bytes.size()).arg(bound)));
        if (chroma >= 0)
            QCOMPARE(chosen.chromaSubsampled, chroma == 1);

        // Measured independently, the chosen file is within the target and
        // at the distance reported.
        const double distance = measured(source, chosen.bytes);
        QVERIFY2(distance >= 0 && distance <= target + 1e-6,
                 qPrintable(QStringLiteral("%1 at quality %2").arg(distance).arg(chosen.quality)));
        QVERIFY(std::abs(distance - chosen.distance) < 1e-3);

        // No larger than the fixed quality 90 (libvips' default chroma) when
        // that one meets the target.
        const QByteArray q90 = jpeg(source, 90, std::nullopt);
        if (measured(source, q90) <= target)
            QVERIFY2(chosen.bytes.size() <= q90.size(),
                     qPrintable(QStringLiteral("%1 bytes against %2").arg(chosen.bytes.size()).arg(q90.size())));
    }

    // The JPEG search encodes only the sampled tiles after its first trial,
    // cut on the 16-pixel block grid: their pixels decode as in the whole
    // encoding, but for the 4:2:0 chroma blend on the image's outer row or
    // column, which moves the distance by a trace.
    void tilesDecodeAsWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("edges");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("subsampled");
        QTest::newRow("photo, 4:2:0, q 70") << 1024 << 768 << false << 70 << true;
        QTest::newRow("photo, 4:4:4, q 90") << 1024 << 768 << false << 90 << false;
        QTest::newRow("detail on edges, 4:2:0, q 40") << 1024 << 768 << true << 40 << true;
        QTest::newRow("detail on edges, 4:4:4, q 40") << 1024 << 768 << true << 40 << false;
        QTest::newRow("odd size, detail on edges, 4:2:0, q 75") << 1013 << 759 << true << 75 << true;
        QTest::newRow("odd size, detail on edges, 4:4:4, q 60") << 1013 << 759 << true << 60 << false;
    }

    void tilesDecodeAsWhole()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, edges);
        QFETCH(int, quality);
        QFETCH(bool, subsampled);
        const VImage source = edges ? detailOnEdges(width, height) : photoLike(width, height);
        QVERIFY(measuredOnSample(width, height));
        const MosaicCheck c = checkJpegMosaic(source, quality, subsampled, [](const VImage &image, int q, bool s) {
            return jpeg(image, q, s);
        });
        QVERIFY(c.wholeDistance > 0 && c.mosaicDistance > 0);
        if (edges)
            QVERIFY2(c.edgeTiles >= 1, "no tile on the image's edge sampled");
        QCOMPARE(c.insideDifference, 0);
        if (!subsampled)
            QCOMPARE(c.edgeDifference, 0);
        QVERIFY2(std::abs(c.mosaicDistance - c.wholeDistance) <= c.wholeDistance * 0.005,
                 qPrintable(QStringLiteral("tiles %1, whole %2").arg(c.mosaicDistance).arg(c.wholeDistance)));
    }

    // On photo-like pictures measured on a sample during the search, the
    // choice is measured on all its pixels: within the target, and close
    // under it unless the quality is at the end of the scale.
    void closeUnderTargetOnRandomPhotos_data()
    {
        QTest::addColumn<uint>("seed");
        QTest::addColumn<double>("target");
        QTest::newRow("seed 1, 高") << 1u << kAutoDistanceHigh;
        QTest::newRow("seed 2, 视觉无损") << 2u << kAutoDistanceLossless;
        QTest::newRow("seed 3, 均衡") << 3u << kAutoDistanceBalanced;
        QTest::newRow("seed 4, 高") << 4u << kAutoDistanceHigh;
        QTest::newRow("seed 5, 视觉无损") << 5u << kAutoDistanceLossless;
        QTest::newRow("seed 6, 均衡") << 6u << kAutoDistanceBalanced;
    }

    void closeUnderTargetOnRandomPhotos()
    {
        QFETCH(uint, seed);
        QFETCH(double, target);
        const VImage source = randomPhoto(seed);
        QVERIFY(measuredOnSample(source.width(), source.height()));
        int encodes = 0;
        const AutoQuality chosen =
            findAutoQuality(source, Encoder::Jpeg, target, [&](const VImage &image, int q, bool subsampled) {
                ++encodes;
                return jpeg(image, q, subsampled);
            });
        const QString what = QStringLiteral("seed %1, %2x%3, target %4: quality %5 (%6), distance %7")
                                 .arg(seed)
                                 .arg(source.width())
                                 .arg(source.height())
                                 .arg(target)
                                 .arg(chosen.quality)
                                 .arg(chosen.chromaSubsampled ? "4:2:0" : "4:4:4")
                                 .arg(chosen.distance);
        QVERIFY2(chosen.ok && chosen.reached, qPrintable(what));
        QVERIFY2(encodes <= kMaxAutoTrials && chosen.trials == encodes, qPrintable(what));
        const double distance = measured(source, chosen.bytes);
        QVERIFY2(std::abs(distance - chosen.distance) < 1e-3, qPrintable(what + QStringLiteral(", measured %1").arg(distance)));
        QVERIFY2(distance <= target, qPrintable(what));
        // Close under it, or where one quality moves the distance further
        // (libjpeg's tables from quality 90 up), one quality lower is above.
        if (chosen.quality > 10 && chosen.quality < 100 && distance < 0.9 * target) {
            const double lower = measured(source, jpeg(source, chosen.quality - 1, chosen.chromaSubsampled));
            QVERIFY2(lower > target, qPrintable(what + QStringLiteral(", a quality lower %1").arg(lower)));
        }
    }

    // A large image is measured in pieces: they sum to the distance libjxl
    // measures on the whole at once.
    void piecesMeasureAsWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("quality");
        QTest::newRow("3 x 2 pieces, q 60") << 1700 << 1000 << 60;
        QTest::newRow("2 x 1 pieces, odd size, q 85") << 1283 << 797 << 85;
    }

    void piecesMeasureAsWhole()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, quality);
        const VImage source = detailOnEdges(width, height);
        const QByteArray encoded = jpeg(source, quality, true);
        const double whole = measured(source, encoded);
        const double pieces = encodedDistance(source, encoded);
        QVERIFY(whole > 0);
        QVERIFY2(std::abs(pieces - whole) <= whole * 1e-4,
                 qPrintable(QStringLiteral("pieces %1, whole %2").arg(pieces, 0, 'f', 5).arg(whole, 0, 'f', 5)));
    }

    // A looser target never asks for more bytes, nor (in the same chroma
    // mode) a higher quality: the three named targets in turn.
    void monotoneWithTarget_data()
    {
        QTest::addColumn<QString>("image");
        QTest::newRow("photo") << "photo";
        QTest::newRow("red text") << "text";
        QTest::newRow("flat") << "flat";
    }

    void monotoneWithTarget()
    {
        QFETCH(QString, image);
        const VImage source = imageNamed(image);
        auto encode = [&](const VImage &image, int q, bool subsampled) { return jpeg(image, q, subsampled); };
        std::optional<AutoQuality> stricter;
        for (const double target : {kAutoDistanceLossless, kAutoDistanceHigh, kAutoDistanceBalanced}) {
            const AutoQuality chosen = findAutoQuality(source, Encoder::Jpeg, target, encode);
            QVERIFY(chosen.ok && chosen.reached);
            if (stricter) {
                QVERIFY2(chosen.bytes.size() <= stricter->bytes.size(),
                         qPrintable(QStringLiteral("%1: %2 bytes, %3 before").arg(target).arg(chosen.bytes.size()).arg(stricter->bytes.size())));
                // On flat areas the distance is not monotone in the quality
                // (see jpegWithinTarget): the bytes are what counts there.
                if (image != QLatin1String("flat") && chosen.chromaSubsampled == stricter->chromaSubsampled)
                    QVERIFY2(chosen.quality <= stricter->quality,
                             qPrintable(QStringLiteral("%1: quality %2, %3 before").arg(target).arg(chosen.quality).arg(stricter->quality)));
            }
            stricter = chosen;
        }
    }

    // On a picture measured on a sample, the verdict judges the distance of
    // all the pixels, as reported, against the target. An encoder whose
    // files do not change with the quality makes every trial land at one
    // distance.
    void verdictFollowsTheTarget_data()
    {
        QTest::addColumn<double>("share"); // the distance over the target
        QTest::addColumn<bool>("reached");
        QTest::newRow("within the target, inside the margin") << 0.975 << true;
        QTest::newRow("beyond the target") << 1.2 << false;
    }

    void verdictFollowsTheTarget()
    {
        QFETCH(double, share);
        QFETCH(bool, reached);
        const VImage source = photoLike(1280, 1024);
        QVERIFY(measuredOnSample(source.width(), source.height()));
        VipsBlob *blob = source.webpsave_buffer(VImage::option()->set("Q", 30));
        size_t length = 0;
        const void *data = vips_blob_get(blob, &length);
        const QByteArray fixed(static_cast<const char *>(data), qsizetype(length));
        vips_area_unref(VIPS_AREA(blob));
        const double distance = encodedDistance(source, fixed);
        QVERIFY(distance > 0);
        const double target = distance / share;
        const AutoQuality chosen =
            findAutoQuality(source, Encoder::Webp, target, [&](const VImage &, int, bool) { return fixed; });
        QVERIFY(chosen.ok);
        QVERIFY2(std::abs(chosen.distance - distance) < 0.01 * distance,
                 qPrintable(QStringLiteral("%1 against %2").arg(chosen.distance).arg(distance)));
        QCOMPARE(chosen.reached, reached);
    }

    // Through saveImage: alone, with a size limit below its choice, with
    // "never larger" against a smaller source, and in WebP.
    void saveImage_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("maxBytes");    // 0: none; -1: half of what auto alone writes
        QTest::addColumn<bool>("noLarger");   // source: the flat image's JPEG at quality 10
        QTest::addColumn<bool>("lowered");
        QTest::addColumn<bool>("keptSource");
        QTest::newRow("auto") << "jpg" << 0 << false << false << false;
        QTest::newRow("auto with a size limit") << "jpg" << -1 << false << true << false;
        QTest::newRow("auto with a size it meets") << "jpg" << 1 << false << false << false;
        QTest::newRow("auto, never larger") << "jpg" << 0 << true << false << true;
        QTest::newRow("auto webp") << "webp" << 0 << false << false << false;
        QTest::newRow("auto avif") << "avif" << 0 << false << false << false;
        QTest::newRow("auto avif with a size limit") << "avif" << -1 << false << true << false;
        QTest::newRow("auto jxl") << "jxl" << 0 << false << false << false;
    }

    void saveImage()
    {
        QFETCH(QString, format);
        QFETCH(int, maxBytes);
        QFETCH(bool, noLarger);
        QFETCH(bool, lowered);
        QFETCH(bool, keptSource);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const VImage source = noLarger ? flat() : photoLike();
        const QString path = dir.filePath(QStringLiteral("out.") + format);
        SaveReport report;
        SaveOptions options;
        options.autoDistance = kAutoDistanceHigh;
        options.report = &report;
        if (noLarger) {
            const QString original = dir.filePath(QStringLiteral("source.jpg"));
            QFile f(original);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(jpeg(source, 10, true));
            f.close();
            options.noLargerThan = original;
        }
        if (maxBytes != 0) {
            QVERIFY(pixvane::imaging::saveImage(source, path, format, 90, options));
            options.maxBytes = maxBytes < 0 ? report.bytes / 2 : report.bytes + 1024;
        }
        QVERIFY(pixvane::imaging::saveImage(source, path, format, 90, options));
        QCOMPARE(report.keptSource, keptSource);
        QCOMPARE(report.loweredForSize, lowered);
        QVERIFY(report.autoTrials >= 1 && report.autoTrials <= kMaxAutoTrials);
        if (keptSource)
            return;
        QVERIFY(report.quality >= 1 && report.quality <= 100);
        QVERIFY(report.distance >= 0);
        QCOMPARE(report.distance <= kAutoDistanceHigh, !lowered);
        if (options.maxBytes > 0)
            QVERIFY(report.bytes <= options.maxBytes);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QCOMPARE(qint64(bytes.size()), report.bytes);
        QVERIFY(std::abs(measured(source, bytes) - report.distance) < 1e-3);
    }

    // The distance reached, measured by libjxl's own tool on the files as
    // written: within the target, and close to the distance reported, also
    // on an image large enough to be measured on a sample of tiles during
    // the search (the choice is measured whole). On the same pixels libjxl's
    // API reads up to about 3 % off the tool (above it on photos, on the
    // safe side; see kAutoIntensityTarget).
    void withinTargetByButteraugliMain_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("target");
        QTest::newRow("jpg, small") << "jpg" << 480 << 320 << kAutoDistanceHigh;
        QTest::newRow("jpg, sampled") << "jpg" << 1024 << 768 << kAutoDistanceHigh;
        QTest::newRow("jpg, sampled, 视觉无损") << "jpg" << 1024 << 768 << kAutoDistanceLossless;
        QTest::newRow("webp, sampled") << "webp" << 1024 << 768 << kAutoDistanceHigh;
        QTest::newRow("avif, small") << "avif" << 480 << 320 << kAutoDistanceBalanced;
        QTest::newRow("jxl, small") << "jxl" << 480 << 320 << kAutoDistanceHigh;
        QTest::newRow("jxl, sampled") << "jxl" << 1024 << 768 << kAutoDistanceHigh;
    }

    void withinTargetByButteraugliMain()
    {
        QFETCH(QString, format);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, target);
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("butteraugli_main"));
        if (tool.isEmpty())
            QSKIP("butteraugli_main (libjxl-devtools) is not installed");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const VImage source = photoLike(width, height);
        const QString reference = dir.filePath(QStringLiteral("reference.png"));
        source.pngsave(reference.toUtf8().constData());
        const QString path = dir.filePath(QStringLiteral("out.") + format);
        SaveReport report;
        SaveOptions options;
        options.autoDistance = target;
        options.report = &report;
        QVERIFY(pixvane::imaging::saveImage(source, path, format, 90, options));
        QVERIFY(report.autoReached);
        QVERIFY(report.distance >= 0 && report.distance <= target);
        // The tool reads PNG: the output as libvips decodes it.
        const QString decoded = dir.filePath(QStringLiteral("decoded.png"));
        VImage::new_from_file(path.toUtf8().constData()).pngsave(decoded.toUtf8().constData());
        QProcess p;
        p.start(tool, {reference, decoded, QStringLiteral("--pnorm"), QStringLiteral("3")});
        QVERIFY(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const qsizetype at = out.indexOf(QStringLiteral("3-norm: "));
        QVERIFY2(at >= 0, qPrintable(out));
        bool ok = false;
        const double distance = out.mid(at + 8).trimmed().section(u'\n', 0, 0).toDouble(&ok);
        QVERIFY(ok);
        const bool sampled = measuredOnSample(width, height);
        QCOMPARE(sampled, width > 480);
        const double slack = 0.03;
        QVERIFY2(distance <= target * (1 + slack),
                 qPrintable(QStringLiteral("butteraugli_main %1, reported %2, target %3").arg(distance).arg(report.distance).arg(target)));
        QVERIFY2(std::abs(distance - report.distance) <= distance * slack + 1e-3,
                 qPrintable(QStringLiteral("butteraugli_main %1, reported %2").arg(distance).arg(report.distance)));
    }

    // pixvane-batch --quality auto[:DISTANCE]: the result line and the JSON
    // summary carry the quality chosen and the distance; out-of-range
    // targets are refused.
    void commandLine_data()
    {
        QTest::addColumn<QString>("quality");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<double>("target");
        QTest::newRow("auto") << "auto" << 0 << kAutoDistanceHigh;
        QTest::newRow("auto:0.9") << "auto:0.9" << 0 << 0.9;
        QTest::newRow("auto:1.6") << "auto:1.6" << 0 << 1.6;
        QTest::newRow("auto:0.2") << "auto:0.2" << 2 << 0.0;
        QTest::newRow("auto:6") << "auto:6" << 2 << 0.0;
        QTest::newRow("auto:x") << "auto:x" << 2 << 0.0;
    }

    void commandLine()
    {
        QFETCH(QString, quality);
        QFETCH(int, exitCode);
        QFETCH(double, target);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("photo.png"));
        photoLike().pngsave(source.toUtf8().constData());
        QProcess p;
        p.start(QStringLiteral(PIXVANE_BATCH_BIN),
                {QStringLiteral("--lang"), QStringLiteral("zh"), QStringLiteral("--keep-size"), QStringLiteral("--format"),
                 QStringLiteral("jpg"), QStringLiteral("--quality"), quality, QStringLiteral("--summary"),
                 QStringLiteral("json"), QStringLiteral("--out"), dir.filePath(QStringLiteral("out")), source});
        QVERIFY(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(p.exitCode(), exitCode);
        if (exitCode != 0)
            return;
        const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 2);
        const QJsonObject entry = QJsonDocument::fromJson(lines.last().toUtf8())
                                      .object()[QStringLiteral("entries")].toArray().at(0).toObject();
        const int chosen = entry[QStringLiteral("quality")].toInt();
        const double distance = entry[QStringLiteral("distance")].toDouble(-1);
        QVERIFY(chosen >= 1 && chosen <= 100);
        QVERIFY2(distance >= 0 && distance <= target, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("：自动质量 %1，距离 %2").arg(chosen).arg(distance, 0, 'f', 2)), qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(TestAutoQuality)
#include "tst_autoquality.moc"
