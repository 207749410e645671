// Our JPEG encoder: standard files that libjpeg-turbo, libvips and Qt decode
// to the same pixels, any size and source, error falling with quality, and
// the metadata libvips' own jpegsave writes.
#include "fixtures.h"

#include "imaging/autoquality.h"
#include "imaging/jpegenc/jpegenc.h"
#include "imaging/jpegenc/jpegimage.h"
#include "imaging/loader.h"
#include "imaging/writer.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <random>

#include <jpeglib.h>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace pixvane::imaging;
using vips::VImage;

namespace {

// A photo-like test picture: smooth colour gradients, a few hard edges and
// noise of some strength, from a seed.
std::vector<std::uint8_t> picture(int width, int height, int bands, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::normal_distribution<double> noise(0, 1);
    const double fx = u(rng) * 0.2, fy = u(rng) * 0.2, edge = u(rng) * width, amp = 2 + u(rng) * 20;
    std::vector<std::uint8_t> px(std::size_t(width) * height * bands);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < bands; ++b) {
                double v = 128 + 60 * std::sin(fx * x + b) * std::cos(fy * y - b) + (x > edge + y / 3.0 ? 50 : -40)
                    + amp * noise(rng);
                px[(std::size_t(y) * width + x) * bands + b] = std::uint8_t(std::clamp(v, 0.0, 255.0));
            }
    return px;
}

VImage imageOf(const std::vector<std::uint8_t> &px, int width, int height, int bands)
{
    VImage image = VImage::new_from_memory(const_cast<std::uint8_t *>(px.data()), px.size(), width, height, bands,
                                           VIPS_FORMAT_UCHAR)
                       .copy_memory();
    return image.copy(VImage::option()->set("interpretation",
                                            bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
}

struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1); }

// Decoded by libjpeg-turbo itself: interleaved samples, or empty.
std::vector<std::uint8_t> decodeLibjpeg(const QByteArray &file, int *width, int *height, int *bands)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::vector<std::uint8_t> out;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onJpegError;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(file.constData()), (unsigned long)file.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    *width = int(cinfo.output_width);
    *height = int(cinfo.output_height);
    *bands = cinfo.output_components;
    out.resize(std::size_t(*width) * *height * *bands);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + std::size_t(cinfo.output_scanline) * *width * *bands;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

std::vector<std::uint8_t> decodeVips(const QByteArray &file)
{
    const VImage image = VImage::new_from_buffer(file.constData(), size_t(file.size()), "");
    size_t size = 0;
    void *mem = image.write_to_memory(&size);
    std::vector<std::uint8_t> out(static_cast<std::uint8_t *>(mem), static_cast<std::uint8_t *>(mem) + size);
    g_free(mem);
    return out;
}

std::vector<std::uint8_t> decodeQt(const QByteArray &file, int bands)
{
    QImage image = QImage::fromData(file, "JPEG");
    if (image.isNull())
        return {};
    image = image.convertToFormat(bands == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    std::vector<std::uint8_t> out;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        out.insert(out.end(), line, line + std::size_t(image.width()) * bands);
    }
    return out;
}

double meanSquaredError(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        s += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return s / double(a.size());
}

QByteArray encodeRaster(const std::vector<std::uint8_t> &px, int width, int height, int bands,
                        const jpegenc::Settings &settings)
{
    const jpegenc::Raster raster{px.data(), width, height, bands, std::size_t(width) * bands};
    const std::string file = jpegenc::encode(raster, settings);
    return QByteArray(file.data(), qsizetype(file.size()));
}

// The marker segments of a JPEG file before its first scan, without the
// quantisation, Huffman and frame headers.
QList<QByteArray> appSegments(const QByteArray &file)
{
    QList<QByteArray> out;
    qsizetype i = 2;
    while (i + 4 <= file.size() && uchar(file[i]) == 0xFF) {
        const uchar marker = uchar(file[i + 1]);
        if (marker == 0xDA)
            break;
        const int length = (uchar(file[i + 2]) << 8) | uchar(file[i + 3]);
        if ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)
            out.append(file.mid(i, length + 2));
        i += length + 2;
    }
    return out;
}

// The columns of a table of encodings: the picture's width, height and
// bands, and the encoder's quality, fast mode, chroma and progressive scans.
void addEncodingColumns()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bands");
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("fast");
    QTest::addColumn<int>("chroma");
    QTest::addColumn<bool>("progressive");
}

// The encoder settings of the current row of such a table.
jpegenc::Settings rowSettings()
{
    QFETCH(int, quality);
    QFETCH(bool, fast);
    QFETCH(int, chroma);
    QFETCH(bool, progressive);
    jpegenc::Settings s;
    s.quality = quality;
    s.mode = fast ? jpegenc::Mode::Fast : jpegenc::Mode::Best;
    s.chroma = jpegenc::Chroma(chroma);
    s.progressive = progressive;
    return s;
}

} // namespace

class TestJpegEnc : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ensureEngine(); }

    void decodersAgree_data()
    {
        addEncodingColumns();
        const int sub = int(jpegenc::Chroma::Subsampled), full = int(jpegenc::Chroma::Full);
        QTest::newRow("rgb 4:2:0") << 203 << 117 << 3 << 75 << false << sub << false;
        QTest::newRow("rgb 4:4:4 progressive") << 96 << 65 << 3 << 92 << false << full << true;
        QTest::newRow("rgb 4:2:0 odd, low quality") << 17 << 9 << 3 << 10 << false << sub << false;
        QTest::newRow("grey") << 131 << 77 << 1 << 85 << false << sub << false;
        QTest::newRow("1x1") << 1 << 1 << 3 << 90 << false << sub << false;
        QTest::newRow("fast rgb") << 203 << 117 << 3 << 75 << true << sub << false;
        QTest::newRow("fast progressive grey") << 64 << 33 << 1 << 60 << true << full << true;
        QTest::newRow("quality 100") << 40 << 40 << 3 << 100 << false << full << false;
    }

    void decodersAgree()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bands);
        const jpegenc::Settings s = rowSettings();
        const std::vector<std::uint8_t> px = picture(width, height, bands, 7);
        const QByteArray file = encodeRaster(px, width, height, bands, s);
        QVERIFY(!file.isEmpty());
        int w = 0, h = 0, b = 0;
        const std::vector<std::uint8_t> own = decodeLibjpeg(file, &w, &h, &b);
        QCOMPARE(w, width);
        QCOMPARE(h, height);
        QCOMPARE(b, bands);
        QVERIFY(own == decodeVips(file));
        QVERIFY(own == decodeQt(file, bands));
        // Close to the source: a few levels at these qualities.
        QVERIFY2(meanSquaredError(own, px) < (s.quality >= 60 ? 150 : 600),
                 qPrintable(QString::number(meanSquaredError(own, px))));
        // Baseline files declare SOF0, progressive ones SOF2; 8-bit tables.
        if (s.progressive)
            QVERIFY(file.contains("\xFF\xC2"));
        QVERIFY(!file.contains("\xFF\xC1"));
    }

    // Random sizes and sources through the writer: every file decodes at its
    // size, and the error falls as the quality rises.
    void randomImages()
    {
        const std::uint32_t seed = qEnvironmentVariableIsSet("PIXVANE_JPEG_SEED")
            ? std::uint32_t(qEnvironmentVariableIntValue("PIXVANE_JPEG_SEED"))
            : std::random_device{}();
        std::mt19937 rng(seed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        struct Size {
            int w, h;
        };
        std::vector<Size> sizes = {{1, 1}, {1, 65500}, {65500, 2}, {3, 5}, {9, 16}};
        for (int i = 0; i < 6; ++i)
            sizes.push_back({int(rng() % 300) + 1, int(rng() % 200) + 1});
        int round = 0;
        for (const Size &size : sizes) {
            const int kind = int(rng() % 4); // rgb, grey, rgb + alpha, cmyk
            const int bands = kind == 1 ? 1 : kind == 0 ? 3 : 4;
            const std::vector<std::uint8_t> px = picture(size.w, size.h, bands, std::uint32_t(rng()));
            VImage image = VImage::new_from_memory(const_cast<std::uint8_t *>(px.data()), px.size(), size.w, size.h,
                                                   bands, VIPS_FORMAT_UCHAR)
                               .copy_memory();
            image = image.copy(VImage::option()->set(
                "interpretation", kind == 1 ? VIPS_INTERPRETATION_B_W
                                            : kind == 3 ? VIPS_INTERPRETATION_CMYK : VIPS_INTERPRETATION_sRGB));
            const QString what = QStringLiteral("seed %1 (PIXVANE_JPEG_SEED), %2 x %3, kind %4")
                                     .arg(seed).arg(size.w).arg(size.h).arg(kind);
            double previous = 1e9;
            double first = -1;
            for (int quality : {20, 50, 80, 95}) {
                const QString path = dir.filePath(QStringLiteral("r%1-%2.jpg").arg(round).arg(quality));
                const pixvane::Result r = saveImage(image, path, QStringLiteral("jpg"), quality);
                QVERIFY2(r, qPrintable(what + u' ' + r.message));
                const QByteArray file = fixtures::readBytes(path);
                int w = 0, h = 0, b = 0;
                const std::vector<std::uint8_t> decoded = decodeLibjpeg(file, &w, &h, &b);
                QVERIFY2(!decoded.empty() && w == size.w && h == size.h, qPrintable(what));
                // A picture of a few dozen pixels holds too few samples for a
                // mean error to mean anything: it only has to decode.
                if ((kind == 0 || kind == 1) && qint64(size.w) * size.h >= 64) {
                    const double e = meanSquaredError(decoded, px);
                    // Falling, allowing for rounding on tiny images. A picture
                    // narrower than a block of 16 (or of few blocks) is mostly
                    // the padding of its edge blocks, where the rate-distortion
                    // choices of one step may cost a little squared error:
                    // there only the whole range must fall.
                    const bool thin = std::min(size.w, size.h) < 16 || qint64(size.w) * size.h < 1024;
                    const double slack = qint64(size.w) * size.h < 256 ? 3.0 : 0.5;
                    QVERIFY2(thin || e <= previous * 1.02 + slack,
                             qPrintable(what + QStringLiteral(": error %1 at quality %2 after %3").arg(e).arg(quality).arg(previous)));
                    if (first < 0)
                        first = e;
                    else if (quality == 95)
                        QVERIFY2(e < first || e < 1, qPrintable(what + QStringLiteral(": error %1 at quality 95, %2 at 20").arg(e).arg(first)));
                    previous = e;
                }
            }
            ++round;
        }
    }

    // The APP segments are those libvips' jpegsave writes for the same image:
    // EXIF rebuilt from its fields and size, XMP, ICC profile.
    void metadataAsLibvips_data()
    {
        QTest::addColumn<bool>("withMetadata");
        QTest::newRow("plain") << false;
        QTest::newRow("exif, xmp, icc") << true;
    }

    void metadataAsLibvips()
    {
        QFETCH(bool, withMetadata);
        const std::vector<std::uint8_t> px = picture(120, 80, 3, 3);
        VImage image = imageOf(px, 120, 80, 3).copy(VImage::option()->set("xres", 300 / 25.4)->set("yres", 300 / 25.4));
        if (withMetadata) {
            image.set(VIPS_META_ORIENTATION, 6);
            image.set("exif-ifd0-Artist", "someone (someone, ASCII, 8 components, 8 bytes)");
            static const char xmp[] = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
            vips_image_set_blob_copy(image.get_image(), VIPS_META_XMP_NAME, xmp, sizeof xmp - 1);
            // A profile of libvips' own.
            const VImage profiled = image.icc_transform("srgb", VImage::option()->set("embedded", false)->set("input_profile", "srgb"));
            QVERIFY(profiled.get_typeof(VIPS_META_ICC_NAME) != 0);
            size_t length = 0;
            const void *icc = profiled.get_blob(VIPS_META_ICC_NAME, &length);
            vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, icc, length);
        }
        size_t length = 0;
        void *buffer = nullptr;
        vips_jpegsave_buffer(image.get_image(), &buffer, &length, nullptr);
        const QByteArray reference(static_cast<const char *>(buffer), qsizetype(length));
        g_free(buffer);
        const QByteArray own = encodeOwnJpeg(image, 80, {});
        QVERIFY(!own.isEmpty());
        const QList<QByteArray> expected = appSegments(reference);
        QCOMPARE(appSegments(own), expected);
        QCOMPARE(expected.size(), withMetadata ? 3 : 1);
    }

    // Fewer bytes than libjpeg's standard tables for no worse a look: the
    // highest quality of ours that fits in the bytes of libjpeg's quality 75
    // is no further from the picture (butteraugli) than that file.
    void smallerAtEqualLook()
    {
        const std::vector<std::uint8_t> px = picture(256, 192, 3, 11);
        const VImage reference = imageOf(px, 256, 192, 3);
        jpegenc::Settings standard;
        standard.quality = 75;
        standard.mode = jpegenc::Mode::Fast;
        standard.ownTables = false;
        const QByteArray theirs = encodeRaster(px, 256, 192, 3, standard);
        const double theirDistance = encodedDistance(reference, theirs);
        QVERIFY(theirDistance > 0);
        for (int quality = 95; quality >= 20; --quality) {
            jpegenc::Settings own;
            own.quality = quality;
            const QByteArray ours = encodeRaster(px, 256, 192, 3, own);
            if (ours.size() > theirs.size())
                continue;
            const double distance = encodedDistance(reference, ours);
            QVERIFY2(distance <= theirDistance, qPrintable(QStringLiteral("quality %1: %2 bytes at %3, libjpeg %4 bytes at %5")
                                                                .arg(quality).arg(ours.size()).arg(distance)
                                                                .arg(theirs.size()).arg(theirDistance)));
            return;
        }
        QFAIL("no quality fits");
    }

    // The frame the file declares: baseline (SOF0) only when asked for, with
    // the scan trial off; the trial's scripts are all progressive (SOF2).
    void framesAsAsked_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("trial");
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<bool>("expectProgressive");
        QTest::newRow("trial, 4:2:0") << 75 << true << false << true;
        QTest::newRow("trial, 4:4:4") << 95 << true << false << true;
        QTest::newRow("no trial") << 75 << false << false << false;
        QTest::newRow("no trial, progressive") << 75 << false << true << true;
        QTest::newRow("trial, progressive asked") << 95 << true << true << true;
    }

    void framesAsAsked()
    {
        QFETCH(int, quality);
        QFETCH(bool, trial);
        QFETCH(bool, progressive);
        QFETCH(bool, expectProgressive);
        const std::vector<std::uint8_t> px = picture(120, 88, 3, 5);
        jpegenc::Settings s;
        s.quality = quality;
        s.scanTrial = trial;
        s.progressive = progressive;
        const QByteArray file = encodeRaster(px, 120, 88, 3, s);
        QVERIFY(!file.isEmpty());
        QCOMPARE(file.contains("\xFF\xC2"), expectProgressive);
        QCOMPARE(file.contains("\xFF\xC0"), !expectProgressive);
        int w = 0, h = 0, b = 0;
        QVERIFY(!decodeLibjpeg(file, &w, &h, &b).empty());
    }

    // Chroma refined against the decoder's interpolation decodes closer to
    // the picture than the plain 2x2 mean, at a quality high enough for the
    // chroma to show.
    void chromaRefinementHelps_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<std::uint32_t>("seed");
        QTest::newRow("even") << 160 << 96 << 21u;
        QTest::newRow("odd") << 93 << 47 << 22u;
    }

    void chromaRefinementHelps()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(std::uint32_t, seed);
        const std::vector<std::uint8_t> px = picture(width, height, 3, seed);
        double error[2] = {};
        for (int refine = 0; refine < 2; ++refine) {
            jpegenc::Settings s;
            s.quality = 89;
            s.chroma = jpegenc::Chroma::Subsampled;
            s.chromaRefine = refine != 0;
            const QByteArray file = encodeRaster(px, width, height, 3, s);
            int w = 0, h = 0, b = 0;
            const std::vector<std::uint8_t> decoded = decodeLibjpeg(file, &w, &h, &b);
            QCOMPARE(w, width);
            QCOMPARE(h, height);
            error[refine] = meanSquaredError(decoded, px);
        }
        QVERIFY2(error[1] < error[0], qPrintable(QStringLiteral("refined %1, plain %2").arg(error[1]).arg(error[0])));
    }

    // A browser shows our files as libjpeg-turbo decodes them: Chromium
    // (Debian's package, found on PATH) renders the file at 100 % in a page
    // of its own, and its screenshot holds the decoded pixels.
    void browserShowsTheDecodedPixels_data()
    {
        addEncodingColumns();
        const int sub = int(jpegenc::Chroma::Subsampled), full = int(jpegenc::Chroma::Full);
        QTest::newRow("4:2:0, odd size") << 61 << 37 << 3 << 60 << false << sub << false;
        QTest::newRow("4:4:4 progressive") << 96 << 65 << 3 << 95 << false << full << true;
        QTest::newRow("grey") << 80 << 50 << 1 << 80 << false << sub << true;
        QTest::newRow("fast") << 120 << 90 << 3 << 75 << true << sub << false;
    }

    void browserShowsTheDecodedPixels()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bands);
        const jpegenc::Settings s = rowSettings();
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty())
            QSKIP("chromium is missing: install it (make deps)");
        const std::vector<std::uint8_t> px = picture(width, height, bands, 11);
        const QByteArray file = encodeRaster(px, width, height, bands, s);
        QVERIFY(!file.isEmpty());
        int w = 0, h = 0, b = 0;
        const std::vector<std::uint8_t> decoded = decodeLibjpeg(file, &w, &h, &b);
        QVERIFY(w == width && h == height && b == bands);

        QTemporaryDir dir;
        const QString page = dir.filePath(QStringLiteral("page.html"));
        fixtures::writeBytes(page, "<!doctype html><html><body style=\"margin:0;background:#000\"><img style=\"display:block\" src=\"data:image/jpeg;base64,"
                                       + file.toBase64() + "\"></body></html>");
        const QString shot = dir.filePath(QStringLiteral("shot.png"));
        // No connections to the outside, a profile of its own; as root
        // Chromium starts only without its sandbox.
        QStringList args{"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--user-data-dir=" + dir.filePath(QStringLiteral("profile")), "--hide-scrollbars",
                         "--force-device-scale-factor=1", "--window-size=400,400", "--virtual-time-budget=5000",
                         "--screenshot=" + shot, QUrl::fromLocalFile(page).toString()};
#ifndef Q_OS_WIN
        if (::geteuid() == 0)
            args.prepend(QStringLiteral("--no-sandbox"));
#endif
        QProcess browser;
        browser.start(chromium, args);
        QVERIFY(browser.waitForFinished(120000));
        const QImage screen = QImage(shot).convertToFormat(QImage::Format_RGB888);
        QVERIFY2(!screen.isNull() && screen.width() >= width && screen.height() >= height,
                 qPrintable(QString::fromLocal8Bit(browser.readAllStandardError().right(2000))));
        int worst = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uchar *shown = screen.constScanLine(y) + 3 * x;
                const std::uint8_t *own = decoded.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(bands);
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(shown[c]) - int(own[bands == 1 ? 0 : c])));
            }
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("a pixel differs by %1 levels").arg(worst)));
    }

    // A chroma mode asked for (as the automatic quality does) has tables
    // that step from one quality to the next as libjpeg's scale does, give
    // or take our own slow drift: no jump where Chroma::Auto changes mode.
    void tablesStepEvenly_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::addColumn<int>("chroma");
        const int sub = int(jpegenc::Chroma::Subsampled), full = int(jpegenc::Chroma::Full);
        QTest::newRow("best, 4:2:0") << false << sub;
        QTest::newRow("best, 4:4:4") << false << full;
        QTest::newRow("fast, 4:2:0") << true << sub;
        QTest::newRow("fast, 4:4:4") << true << full;
    }

    void tablesStepEvenly()
    {
        QFETCH(bool, fast);
        QFETCH(int, chroma);
        const jpegenc::Mode mode = fast ? jpegenc::Mode::Fast : jpegenc::Mode::Best;
        auto sum = [&](int quality, bool own) {
            std::uint16_t steps[64];
            jpegenc::quantTable(0, quality, own, mode, jpegenc::Chroma(chroma), steps);
            double total = 0;
            for (const std::uint16_t v : steps)
                total += v;
            return total;
        };
        for (int q = 51; q <= 95; ++q) {
            const double ours = sum(q - 1, true) / sum(q, true);
            const double theirs = sum(q - 1, false) / sum(q, false);
            QVERIFY2(std::abs(ours / theirs - 1) <= 0.05,
                     qPrintable(QStringLiteral("quality %1 to %2: %3 against libjpeg's %4").arg(q - 1).arg(q).arg(ours).arg(theirs)));
        }
    }

    void encoderNames()
    {
        JpegEncoder e = JpegEncoder::Fast;
        QVERIFY(parseJpegEncoder(QStringLiteral("best"), &e));
        QCOMPARE(e, JpegEncoder::Best);
        QVERIFY(parseJpegEncoder(QStringLiteral(" FAST "), &e));
        QCOMPARE(e, JpegEncoder::Fast);
        QVERIFY(!parseJpegEncoder(QStringLiteral("mozjpeg"), &e));
        QCOMPARE(QString::fromLatin1(jpegEncoderName(JpegEncoder::Best)), QStringLiteral("best"));
    }
};

QTEST_GUILESS_MAIN(TestJpegEnc)
#include "tst_jpegenc.moc"
