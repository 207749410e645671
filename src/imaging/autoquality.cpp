#include "imaging/autoquality.h"

#include <jxl/butteraugli.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

using vips::VImage;

namespace pixvane::imaging {

namespace {

// An image as the metric takes it: 8-bit sRGB, three bands, packed rows.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> data;
};

VImage toMeasured(VImage image, const std::vector<double> &background)
{
    if (image.has_alpha()) {
        // The background in the image's own range (65535 for 16-bit).
        const double scale = image.format() == VIPS_FORMAT_USHORT ? 257.0 : 1.0;
        std::vector<double> colour;
        const int colourBands = image.bands() - 1;
        for (int i = 0; i < colourBands; ++i)
            colour.push_back(background[std::min<size_t>(size_t(i), background.size() - 1)] * scale);
        image = image.flatten(VImage::option()->set("background", colour));
    }
    if (image.format() == VIPS_FORMAT_USHORT)
        image = image / 257.0;
    if (image.format() != VIPS_FORMAT_UCHAR)
        image = image.cast(VIPS_FORMAT_UCHAR);
    if (image.bands() < 3) {
        // Marked sRGB: libvips takes the extra bands of a "b-w" image for alpha.
        const VImage grey = image.extract_band(0);
        image = grey.bandjoin(grey).bandjoin(grey).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    } else if (image.bands() > 3) {
        image = image.extract_band(0, VImage::option()->set("n", 3));
    }
    return image;
}

std::optional<Pixels> pixelsOf(const VImage &image, const std::vector<double> &background)
{
    const VImage measured = toMeasured(image, background);
    Pixels out;
    out.width = measured.width();
    out.height = measured.height();
    size_t size = 0;
    void *memory = measured.write_to_memory(&size);
    if (!memory)
        return std::nullopt;
    const auto *bytes = static_cast<const unsigned char *>(memory);
    out.data.assign(bytes, bytes + size);
    g_free(memory);
    if (out.data.size() != size_t(out.width) * size_t(out.height) * 3)
        return std::nullopt;
    return out;
}

struct ApiDeleter {
    void operator()(JxlButteraugliApi *api) const { JxlButteraugliApiDestroy(api); }
};
struct ResultDeleter {
    void operator()(JxlButteraugliResult *result) const { JxlButteraugliResultDestroy(result); }
};

// sRGB levels to linear light, the form libjxl converts 8-bit input to
// anyway (through its colour management, a quarter of the metric's time).
const std::array<float, 256> &linearOf()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            t[size_t(i)] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

// The linear pixels of a rectangle of an image.
std::vector<float> linearRect(const Pixels &p, int x0, int y0, int w, int h)
{
    const std::array<float, 256> &lin = linearOf();
    std::vector<float> out(size_t(w) * size_t(h) * 3);
    float *o = out.data();
    for (int y = y0; y < y0 + h; ++y) {
        const unsigned char *row = p.data.data() + (size_t(y) * size_t(p.width) + size_t(x0)) * 3;
        for (int i = 0; i < w * 3; ++i)
            *o++ = lin[row[i]];
    }
    return out;
}

// The three sums a butteraugli 3-norm is made of: the mean of d^3, d^6 and
// d^12 over the pixels, each taken to its root, averaged (libjxl's
// ComputeDistanceP for p = 3).
struct PowerSums {
    double s[3] = {0, 0, 0};
    void add(double d)
    {
        const double d3 = d * d * d;
        const double d6 = d3 * d3;
        s[0] += d3;
        s[1] += d6;
        s[2] += d6 * d6;
    }
};

double normOf(const double (&means)[3])
{
    double v = 0;
    for (int i = 0; i < 3; ++i)
        v += std::pow(std::max(0.0, means[i]), 1.0 / (3 << i));
    return v / 3;
}

// Butteraugli of the rectangle (x0, y0, w, h) of the reference against the
// same rectangle of distorted moved by (dx, dy); adds the distance map inside
// (ix0, iy0, iw, ih) to sums. False when the metric fails.
bool measureRect(const std::vector<float> &reference, const Pixels &distorted, int x0, int y0, int w, int h,
                 int ix0, int iy0, int iw, int ih, PowerSums *sums, int dx = 0, int dy = 0)
{
    const std::unique_ptr<JxlButteraugliApi, ApiDeleter> api(JxlButteraugliApiCreate(nullptr));
    if (!api)
        return false;
    JxlButteraugliApiSetIntensityTarget(api.get(), float(kAutoIntensityTarget));
    const std::vector<float> dist = linearRect(distorted, x0 + dx, y0 + dy, w, h);
    const JxlPixelFormat format{3, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
    const std::unique_ptr<JxlButteraugliResult, ResultDeleter> result(
        JxlButteraugliCompute(api.get(), uint32_t(w), uint32_t(h), &format, reference.data(),
                              reference.size() * sizeof(float), &format, dist.data(), dist.size() * sizeof(float)));
    if (!result)
        return false;
    const float *map = nullptr;
    uint32_t stride = 0;
    JxlButteraugliResultGetDistmap(result.get(), &map, &stride);
    if (!map)
        return false;
    for (int y = iy0; y < iy0 + ih; ++y) {
        const float *row = map + size_t(y - y0) * stride + (ix0 - x0);
        for (int x = 0; x < iw; ++x)
            sums->add(row[x]);
    }
    return true;
}

// The metric costs about a second a megapixel, and a search measures
// several trials: images with more than kSampleFromTiles tiles of kTile
// pixels are measured on a sample of them, each with kTileMargin pixels of
// context around it (measured, not counted).
//
// The sample is stratified: the kHotTiles tiles where the first trial of a
// search differs most from the image, measured for themselves, and one tile
// in the middle of each cell of a kGridColumns x kGridRows grid, standing
// for all the other pixels. The three power means are estimated from both
// and combined as libjxl does. A tile's heat is a cheap stand-in for the
// metric's masking: its squared error over its detail, times the same in
// its worst block of kBlock pixels (with kBlockMasking added to the
// detail), since the highest power mean follows the worst few pixels
// (ringing around a speck in a flat sky, say, which the tile's average
// hides). Checked against butteraugli_main --pnorm 3 on the whole image, on
// the 12 bench photos at width 1280 (JPEG at quality 50..95, both chroma
// modes: 240 pairs): the estimate was within -6.7 % .. +9.8 % of the full
// measure, 90 % of them within -3.3 % .. +6.2 % (with the tile's average
// alone: -13.6 % .. +10.3 %). The search on a sample therefore only comes
// close: its trials pass at kSampledShare of the target, and its choice is
// then measured on every pixel and moved from there (refineWhole).
// The context of kTileMargin = 4 reads as well as 8 did (-6.0 % .. +10.3 %)
// at three quarters of the metric's time; 6 cost as much as 8.
constexpr int kTile = 64;
constexpr int kBlock = 8;
constexpr int kBlocksPerTile = (kTile / kBlock) * (kTile / kBlock);
constexpr double kBlockMasking = 16;
constexpr int kTileMargin = 4;
constexpr int kGridColumns = 5;
constexpr int kGridRows = 4;
constexpr int kHotTiles = 4;
constexpr int kSampleFromTiles = 3 * (kGridColumns * kGridRows + kHotTiles);
constexpr double kSampledShare = 1.0;
constexpr int kMcu = 16; // JPEG's largest block of pixels (4:2:0)

// The metric holds about 250 bytes a pixel while it works: the whole image
// is measured in pieces of at most kPiece pixels a side (about 190 MB each
// with their context), each with kPieceMargin pixels of context around it.
// On the bench photos the pieces with a context of 16 summed to the
// distance of one measure of the whole to five digits (8: four, none:
// 0.2 % off); a piece that started on an odd pixel was 1.3 % off.
constexpr int kPiece = 800;
constexpr int kPieceMargin = 32;

// The reference side of the metric, prepared once for all trials.
class Measure {
public:
    explicit Measure(Pixels reference) : m_ref(std::move(reference))
    {
        m_tilesX = m_ref.width / kTile;
        m_tilesY = m_ref.height / kTile;
        m_sampled = measuredOnSample(m_ref.width, m_ref.height);
        if (!m_sampled) {
            if (m_ref.width >= 8 && m_ref.height >= 8)
                m_fullLinear = linearRect(m_ref, 0, 0, m_ref.width, m_ref.height);
            return;
        }
        // Detail of each block of kBlock pixels of each tile: mean absolute
        // step between neighbours.
        m_blockDetail.assign(size_t(m_tilesX) * m_tilesY * kBlocksPerTile, 0.0);
        for (int ty = 0; ty < m_tilesY; ++ty)
            for (int tx = 0; tx < m_tilesX; ++tx) {
                double *blocks = m_blockDetail.data() + (size_t(ty) * m_tilesX + tx) * kBlocksPerTile;
                for (int y = ty * kTile; y < (ty + 1) * kTile - 1; ++y) {
                    const unsigned char *row = m_ref.data.data() + (size_t(y) * m_ref.width + size_t(tx) * kTile) * 3;
                    const unsigned char *below = row + size_t(m_ref.width) * 3;
                    double *blockRow = blocks + size_t(y - ty * kTile) / kBlock * (kTile / kBlock);
                    for (int bx = 0; bx < kTile / kBlock; ++bx) {
                        const int end = std::min((bx + 1) * kBlock, kTile - 1) * 3;
                        int steps = 0;
                        for (int x = bx * kBlock * 3; x < end; ++x)
                            steps += std::abs(row[x] - row[x + 3]) + std::abs(row[x] - below[x]);
                        blockRow[bx] += steps;
                    }
                }
                for (int b = 0; b < kBlocksPerTile; ++b)
                    blocks[b] /= 3.0 * kBlock * kBlock;
            }
    }

    bool sampled() const { return m_sampled; }
    bool tilesChosen() const { return !m_tiles.empty(); }

    // A new search: its first trial chooses the hot tiles again.
    void restart()
    {
        m_tiles.clear();
        m_haveMosaic = false;
    }

    // The butteraugli 3-norm distance of distorted, or its estimate from
    // the sample; negative when the metric fails.
    double distance(const Pixels &distorted)
    {
        if (distorted.width != m_ref.width || distorted.height != m_ref.height || m_ref.data.empty())
            return -1;
        if (!m_sampled) {
            // Butteraugli works on blocks of 8 pixels and more.
            if (m_fullLinear.empty())
                return -1;
            PowerSums sums;
            if (!measureRect(m_fullLinear, distorted, 0, 0, m_ref.width, m_ref.height, 0, 0, m_ref.width,
                             m_ref.height, &sums))
                return -1;
            const double n = double(m_ref.width) * m_ref.height;
            const double means[3] = {sums.s[0] / n, sums.s[1] / n, sums.s[2] / n};
            return normOf(means);
        }
        if (m_tiles.empty())
            chooseTiles(distorted);
        return sampledDistance(distorted, false);
    }

    // The butteraugli 3-norm distance of distorted over all its pixels,
    // sampled or not: measured in pieces of at most kPiece pixels a side,
    // each with kPieceMargin pixels of context (see there); negative when
    // the metric fails.
    double wholeDistance(const Pixels &distorted)
    {
        if (!m_sampled)
            return distance(distorted);
        if (distorted.width != m_ref.width || distorted.height != m_ref.height || m_ref.data.empty())
            return -1;
        const int across = (m_ref.width + kPiece - 1) / kPiece;
        const int down = (m_ref.height + kPiece - 1) / kPiece;
        PowerSums sums;
        for (int py = 0; py < down; ++py)
            for (int px = 0; px < across; ++px) {
                // On the grid of 8 pixels: the metric halves the image
                // for a pass at low resolution, so that a piece starting on
                // an odd pixel pairs its pixels otherwise than the whole.
                const int ix0 = px * m_ref.width / across / 8 * 8;
                const int iy0 = py * m_ref.height / down / 8 * 8;
                const int ix1 = px + 1 == across ? m_ref.width : (px + 1) * m_ref.width / across / 8 * 8;
                const int iy1 = py + 1 == down ? m_ref.height : (py + 1) * m_ref.height / down / 8 * 8;
                const int x0 = std::max(0, ix0 - kPieceMargin);
                const int y0 = std::max(0, iy0 - kPieceMargin);
                const int w = std::min(m_ref.width, ix1 + kPieceMargin) - x0;
                const int h = std::min(m_ref.height, iy1 + kPieceMargin) - y0;
                if (!measureRect(linearRect(m_ref, x0, y0, w, h), distorted, x0, y0, w, h, ix0, iy0, ix1 - ix0,
                                 iy1 - iy0, &sums))
                    return -1;
            }
        const double n = double(m_ref.width) * m_ref.height;
        const double means[3] = {sums.s[0] / n, sums.s[1] / n, sums.s[2] / n};
        return normOf(means);
    }

    // The sampled tiles, each with its context widened to the JPEG
    // encoder's blocks of 16 pixels (kMcu), side by side in one image, cut
    // from image (the image being saved, at the size of the reference).
    // Empty before the tiles are chosen.
    //
    // libjpeg(-turbo) converts colour pixel by pixel, averages chroma
    // within 2x2 pixels and transforms and quantises 8x8 blocks: a block of
    // the mosaic encodes to the same coefficients as the block of the image
    // it was cut from, and decodes to the same pixels, but for the chroma
    // upsampling of 4:2:0, which blends the nearest chroma sample across a
    // block's edge. Each cell therefore reaches at least one pixel past the
    // tile's context, and out of the image repeats its edge pixels, as the
    // encoder pads the blocks at the image's right and bottom edges. Only
    // on the image's own outer row or column may a 4:2:0 decoding differ
    // (the decoder repeats the edge chroma sample there, the mosaic blends
    // in the sample of the repeated pixels).
    VImage mosaic(const VImage &image)
    {
        if (m_tiles.empty() || image.width() != m_ref.width || image.height() != m_ref.height)
            return {};
        if (m_haveMosaic && m_mosaicSource == image.get_image())
            return m_mosaic;
        auto down = [](int v) { return v >= 0 ? v / kMcu * kMcu : -((-v + kMcu - 1) / kMcu * kMcu); };
        auto up = [](int v) { return (v + kMcu - 1) / kMcu * kMcu; };
        int cell = 0;
        for (Tile &t : m_tiles) {
            t.ex = down(t.x0 - 1);
            t.ey = down(t.y0 - 1);
            cell = std::max({cell, up(t.x0 + t.w + 1) - t.ex, up(t.y0 + t.h + 1) - t.ey});
        }
        const int across = int(std::ceil(std::sqrt(double(m_tiles.size()))));
        const VImage padded = image.embed(cell, cell, image.width() + 2 * cell, image.height() + 2 * cell,
                                          VImage::option()->set("extend", VIPS_EXTEND_COPY));
        std::vector<VImage> cells;
        for (size_t i = 0; i < m_tiles.size(); ++i) {
            Tile &t = m_tiles[i];
            t.cx = int(i) % across * cell;
            t.cy = int(i) / across * cell;
            cells.push_back(padded.extract_area(t.ex + cell, t.ey + cell, cell, cell));
        }
        m_mosaic = VImage::arrayjoin(cells, VImage::option()->set("across", across)).copy_memory();
        m_mosaicSource = image.get_image();
        m_haveMosaic = true;
        return m_mosaic;
    }

    // The sampled distance of a decoded encoding of mosaic().
    double mosaicDistance(const Pixels &decoded)
    {
        if (!m_haveMosaic || decoded.width != m_mosaic.width() || decoded.height != m_mosaic.height())
            return -1;
        return sampledDistance(decoded, true);
    }

    // The largest difference of a level between the tiles' measured pixels
    // in a decoded mosaic and in the decoded whole, leaving out the image's
    // outer rows and columns (see mosaic()) when outerToo is false.
    int mosaicDifference(const Pixels &decodedMosaic, const Pixels &decodedWhole, bool outerToo) const
    {
        int most = 0;
        for (const Tile &t : m_tiles)
            for (int y = t.y0; y < t.y0 + t.h; ++y)
                for (int x = t.x0; x < t.x0 + t.w; ++x) {
                    if (!outerToo && (x == 0 || y == 0 || x == m_ref.width - 1 || y == m_ref.height - 1))
                        continue;
                    const unsigned char *a =
                        decodedMosaic.data.data() + (size_t(y - t.ey + t.cy) * decodedMosaic.width + size_t(x - t.ex + t.cx)) * 3;
                    const unsigned char *b = decodedWhole.data.data() + (size_t(y) * decodedWhole.width + size_t(x)) * 3;
                    for (int c = 0; c < 3; ++c)
                        most = std::max(most, std::abs(int(a[c]) - int(b[c])));
                }
        return most;
    }

    // Sampled tiles whose context reaches the image's edge.
    int edgeTiles() const
    {
        int n = 0;
        for (const Tile &t : m_tiles)
            n += t.x0 == 0 || t.y0 == 0 || t.x0 + t.w == m_ref.width || t.y0 + t.h == m_ref.height;
        return n;
    }

private:
    double sampledDistance(const Pixels &distorted, bool inMosaic)
    {
        PowerSums hot;
        PowerSums grid;
        qint64 hotPixels = 0;
        qint64 gridPixels = 0;
        for (const Tile &t : m_tiles) {
            const int dx = inMosaic ? t.cx - t.ex : 0;
            const int dy = inMosaic ? t.cy - t.ey : 0;
            if (!measureRect(t.reference, distorted, t.x0, t.y0, t.w, t.h, t.ix, t.iy, kTile, kTile,
                             t.hot ? &hot : &grid, dx, dy))
                return -1;
            (t.hot ? hotPixels : gridPixels) += qint64(kTile) * kTile;
        }
        if (gridPixels == 0)
            return -1;
        const double n = double(m_ref.width) * m_ref.height;
        const double weight = (n - double(hotPixels)) / double(gridPixels);
        double means[3];
        for (int i = 0; i < 3; ++i)
            means[i] = (hot.s[i] + weight * grid.s[i]) / n;
        return normOf(means);
    }

    struct Tile {
        int ix = 0, iy = 0;             // the counted pixels
        int x0 = 0, y0 = 0, w = 0, h = 0; // with their context
        int ex = 0, ey = 0;             // the mosaic's cell: its origin in the image
        int cx = 0, cy = 0;             // and in the mosaic
        bool hot = false;
        std::vector<float> reference;
    };

    void addTile(int index, bool hot)
    {
        Tile t;
        t.ix = (index % m_tilesX) * kTile;
        t.iy = (index / m_tilesX) * kTile;
        t.x0 = std::max(0, t.ix - kTileMargin);
        t.y0 = std::max(0, t.iy - kTileMargin);
        t.w = std::min(m_ref.width, t.ix + kTile + kTileMargin) - t.x0;
        t.h = std::min(m_ref.height, t.iy + kTile + kTileMargin) - t.y0;
        t.hot = hot;
        t.reference = linearRect(m_ref, t.x0, t.y0, t.w, t.h);
        m_tiles.push_back(std::move(t));
    }

    void chooseTiles(const Pixels &distorted)
    {
        m_haveMosaic = false;
        const size_t count = size_t(m_tilesX) * m_tilesY;
        std::vector<std::pair<double, int>> score;
        score.reserve(count);
        std::array<double, kBlocksPerTile> blockError{};
        for (int ty = 0; ty < m_tilesY; ++ty)
            for (int tx = 0; tx < m_tilesX; ++tx) {
                double sum = 0;
                blockError.fill(0);
                for (int y = ty * kTile; y < (ty + 1) * kTile; ++y) {
                    const size_t at = (size_t(y) * m_ref.width + size_t(tx) * kTile) * 3;
                    const unsigned char *a = m_ref.data.data() + at;
                    const unsigned char *b = distorted.data.data() + at;
                    double *blockRow = blockError.data() + size_t(y - ty * kTile) / kBlock * (kTile / kBlock);
                    for (int bx = 0; bx < kTile / kBlock; ++bx) {
                        int squares = 0;
                        for (int x = bx * kBlock * 3; x < (bx + 1) * kBlock * 3; ++x) {
                            const int d = int(a[x]) - int(b[x]);
                            squares += d * d;
                        }
                        sum += squares;
                        blockRow[bx] += squares;
                    }
                }
                const int index = ty * m_tilesX + tx;
                const double *detail = m_blockDetail.data() + size_t(index) * kBlocksPerTile;
                double peak = 0;
                double tileDetail = 0;
                for (int i = 0; i < kBlocksPerTile; ++i) {
                    peak = std::max(peak, blockError[size_t(i)] / (3.0 * kBlock * kBlock) / (detail[i] + kBlockMasking));
                    tileDetail += detail[i] / kBlocksPerTile;
                }
                score.emplace_back(sum / (3.0 * kTile * kTile) / (tileDetail + 2.0) * peak, index);
            }
        std::partial_sort(score.begin(), score.begin() + kHotTiles, score.end(),
                          [](const auto &a, const auto &b) { return a.first > b.first; });
        std::vector<bool> taken(count, false);
        for (int i = 0; i < kHotTiles; ++i) {
            taken[size_t(score[size_t(i)].second)] = true;
            addTile(score[size_t(i)].second, true);
        }
        for (int gy = 0; gy < kGridRows; ++gy)
            for (int gx = 0; gx < kGridColumns; ++gx) {
                const int tx = (2 * gx + 1) * m_tilesX / (2 * kGridColumns);
                const int ty = (2 * gy + 1) * m_tilesY / (2 * kGridRows);
                // A hot tile is counted already: its neighbour stands in.
                for (const int x : {tx, tx + 1, tx - 1}) {
                    if (x < 0 || x >= m_tilesX || taken[size_t(ty * m_tilesX + x)])
                        continue;
                    taken[size_t(ty * m_tilesX + x)] = true;
                    addTile(ty * m_tilesX + x, false);
                    break;
                }
            }
    }

    Pixels m_ref;
    int m_tilesX = 0;
    int m_tilesY = 0;
    bool m_sampled = false;
    std::vector<float> m_fullLinear;
    std::vector<double> m_blockDetail; // kBlocksPerTile a tile, row by row
    std::vector<Tile> m_tiles;
    bool m_haveMosaic = false;
    VImage m_mosaic;
    const VipsImage *m_mosaicSource = nullptr;
};

// Decodes an encoding with libvips into the metric's form.
std::optional<Pixels> decodedPixels(const QByteArray &bytes, const std::vector<double> &background)
{
    if (bytes.isEmpty())
        return std::nullopt;
    // new_from_buffer does not copy: the pixels are taken out before bytes
    // goes. Read once, top to bottom: no whole-image buffer in between.
    const VImage decoded = VImage::new_from_buffer(bytes.constData(), size_t(bytes.size()), "",
                                                   VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    return pixelsOf(decoded, background);
}

// Roughly the distance of a libjpeg-turbo encoding of a photo at a quality
// (4:4:4, the bench photos at width 1280): (quality, distance), quality
// falling. The first guess, and the shape the second trial scales.
constexpr std::pair<int, double> kTypical[] = {{100, 0.23}, {98, 0.34}, {95, 0.5},  {90, 0.68}, {85, 0.82},
                                               {80, 0.93},  {70, 1.14}, {60, 1.31}, {50, 1.44}, {30, 1.9},
                                               {10, 3.0},   {1, 4.6}};

// The quality of the typical curve at a distance (interpolated).
double typicalQuality(double distance)
{
    if (distance <= kTypical[0].second)
        return kTypical[0].first;
    for (size_t i = 1; i < std::size(kTypical); ++i) {
        const auto [q1, d1] = kTypical[i - 1];
        const auto [q2, d2] = kTypical[i];
        if (distance <= d2)
            return q1 + (distance - d1) / (d2 - d1) * (q2 - q1);
    }
    return kTypical[std::size(kTypical) - 1].first;
}

// The distance of the typical curve at a quality (interpolated).
double typicalDistance(double quality)
{
    for (size_t i = 1; i < std::size(kTypical); ++i) {
        const auto [q1, d1] = kTypical[i - 1];
        const auto [q2, d2] = kTypical[i];
        if (quality >= q2)
            return d1 + (quality - q1) / (q2 - q1) * (d2 - d1);
    }
    return kTypical[std::size(kTypical) - 1].second;
}

// libvips' JPEG XL quality: libjxl distance 0.1 + (100 - Q) * 0.09 from
// Q 30 up. libjxl's distance is its own butteraugli target, so the first
// guess is the quality whose distance is the target.
double jxlQuality(double distance)
{
    return 100.0 - (distance - 0.1) / 0.09;
}

struct Trial {
    int quality = 0;
    bool subsampled = false;
    double distance = 0;
    QByteArray bytes; // the encoding of the whole image, or of the sample's mosaic
    bool whole = false;
    bool exact = false; // distance measured on every pixel of the whole encoding
};

// Encodes, decodes and measures trials. A JPEG measured on a sample
// encodes the whole image for the first trial of a search (which chooses
// the hot tiles) and then only the mosaic of the sampled tiles, whose
// pixels are those of the whole encoding (see Measure::mosaic).
class Trials {
public:
    Trials(Measure &measure, const VImage &image, const AutoEncode &encode, const std::vector<double> &background,
           bool tilesOnly)
        : m_measure(measure), m_image(image), m_encode(encode), m_background(background), m_tilesOnly(tilesOnly)
    {
    }

    Measure &measure() { return m_measure; }

    // Negative distance when the metric or the encoding failed.
    Trial run(int quality, bool subsampled)
    {
        Trial t;
        t.quality = quality;
        t.subsampled = subsampled;
        t.whole = !(m_tilesOnly && m_measure.tilesChosen());
        const VImage mosaic = t.whole ? VImage() : m_measure.mosaic(m_image);
        if (!mosaic.get_image())
            t.whole = true;
        if (t.whole) {
            t.bytes = m_encode(m_image, quality, subsampled);
            const std::optional<Pixels> decoded = decodedPixels(t.bytes, m_background);
            t.distance = decoded ? m_measure.distance(*decoded) : -1;
            t.exact = !m_measure.sampled();
        } else {
            t.bytes = m_encode(mosaic, quality, subsampled);
            const std::optional<Pixels> decoded = decodedPixels(t.bytes, m_background);
            t.distance = decoded ? m_measure.mosaicDistance(*decoded) : -1;
        }
        return t;
    }

    // The whole image encoded at quality and measured on all its pixels.
    Trial exact(int quality, bool subsampled)
    {
        Trial t;
        t.quality = quality;
        t.subsampled = subsampled;
        t.whole = true;
        t.exact = true;
        t.bytes = m_encode(m_image, quality, subsampled);
        const std::optional<Pixels> decoded = decodedPixels(t.bytes, m_background);
        t.distance = decoded ? m_measure.wholeDistance(*decoded) : -1;
        return t;
    }

    // The encoding of the whole image at the trial's settings.
    const QByteArray &whole(Trial &t)
    {
        if (!t.whole) {
            t.bytes = m_encode(m_image, t.quality, t.subsampled);
            t.whole = true;
        }
        return t.bytes;
    }

private:
    Measure &m_measure;
    const VImage &m_image;
    const AutoEncode &m_encode;
    const std::vector<double> &m_background;
    bool m_tilesOnly;
};

// A quality and the distance measured there.
struct Point {
    int quality = 0;
    double distance = 0;
};

struct Search {
    std::optional<Trial> lowestPassing; // lowest quality within the target
    std::vector<Trial> missed;          // the trials above the target
    std::vector<Point> points;          // every trial, in order
    int trials = 0;
    bool failed = false;                // the metric or an encoding failed
};

struct SearchRange {
    int low = 1;
    int high = 100;
    int guess = 80;
    double limit = 1;        // a trial passes at this distance or below
    int budget = kMaxAutoTrials;
    qint64 sizeToBeat = 0;   // stop when a failing trial is this large
    bool firstPassEnds = false; // take the first passing trial (JPEG XL)
    const std::atomic<bool> *cancel = nullptr; // the search stops once it is set
};

// The lowest quality in low..high within the limit for one chroma mode, in
// at most budget trials: the guess; then the typical curve scaled through
// the first trial (a photo's curve has the typical shape, higher or lower);
// then a secant step between the nearest trials on either side, kept
// strictly inside the bracket, so that the search ends by bisection at
// worst. Ends at a passing trial at the aim (97 % of the limit, where one
// quality lower most likely misses), when the next step would save one
// quality at most (about 1.5 % of the bytes, less than a trial costs: on
// the bench photos this saved a third of the trials for 1 % of the bytes),
// and when a failing trial already takes at least sizeToBeat bytes (every
// passing one above it takes more).
Search searchMode(Trials &trials, bool subsampled, const SearchRange &range)
{
    Search s;
    trials.measure().restart();
    std::optional<Trial> fail; // highest quality above the limit
    // Aim slightly inside the limit: a step lands on the right side more often.
    const double aim = range.limit * 0.97;
    int q = std::clamp(range.guess, range.low, range.high);
    while (s.trials < range.budget) {
        if (range.cancel && range.cancel->load()) {
            s.failed = true;
            return s;
        }
        Trial t = trials.run(q, subsampled);
        ++s.trials;
        if (t.distance < 0 || t.bytes.isEmpty()) {
            s.failed = true;
            return s;
        }
        s.points.push_back({t.quality, t.distance});
        const bool passes = t.distance <= range.limit;
        if (passes) {
            s.lowestPassing = t;
            // At the aim already: a quality lower would most likely miss
            // (a step of one moves the distance by 1.5 .. 3 %).
            if (range.firstPassEnds || t.distance >= aim)
                break;
        } else {
            // A higher quality that brings the distance no lower: the
            // image sits on a floor of the metric (a flat colour a level
            // off after the colour conversion) that no quality removes.
            const bool floor = fail && t.quality > fail->quality && t.distance >= fail->distance * 0.98;
            s.missed.push_back(t);
            fail = t;
            if (floor || (range.sizeToBeat > 0 && trials.whole(s.missed.back()).size() >= range.sizeToBeat))
                break;
        }
        const int lowEnd = fail ? fail->quality : range.low - 1;                        // known above
        const int highEnd = s.lowestPassing ? s.lowestPassing->quality : range.high + 1; // known within
        if (highEnd - lowEnd <= (s.lowestPassing && fail ? 2 : 1))
            break;
        double next = 0;
        if (s.lowestPassing && fail) {
            const double d1 = fail->distance;
            const double d2 = s.lowestPassing->distance;
            const double slope = d1 > d2 ? (d1 - aim) / (d1 - d2) : 0.5;
            next = fail->quality + slope * (s.lowestPassing->quality - fail->quality);
        } else {
            // One side known: the typical curve through this trial.
            const double scale = t.distance / std::max(0.05, typicalDistance(t.quality));
            next = typicalQuality(aim / scale);
            if (range.firstPassEnds) // libjxl's distance scaled by how far it landed
                next = jxlQuality((0.1 + (100 - t.quality) * 0.09) * aim / t.distance);
            // At least one step the right way.
            next = passes ? std::min(next, double(t.quality - 1)) : std::max(next, double(t.quality + 1));
        }
        q = int(std::ceil(next));
        // A step that would save one quality at most is not worth its
        // trial: about 1.5 % of the bytes, for the cost of measuring.
        if (s.lowestPassing && q >= s.lowestPassing->quality - 1)
            break;
        q = std::clamp(q, lowEnd + 1, highEnd - 1);
    }
    return s;
}

// The slope of the log distance over the quality near quality (negative):
// through the two points at least two qualities apart nearest to it (a
// quality apart, the distance's noise can hide the slope), else the
// typical curve's. Kept within what the curves took (a quality more moved
// the distance by about 1 .. 4 % on the bench photos, up to 13 % on
// libjpeg's tables from quality 90 up), wide of it.
double logSlope(const std::vector<Point> &points, int quality)
{
    double k = 0;
    int nearest = -1;
    for (size_t i = 0; i < points.size(); ++i)
        for (size_t j = i + 1; j < points.size(); ++j) {
            const Point &a = points[i];
            const Point &b = points[j];
            const int away = std::abs(a.quality - quality) + std::abs(b.quality - quality);
            if (std::abs(a.quality - b.quality) < 2 || a.distance <= 0 || b.distance <= 0
                || (nearest >= 0 && away >= nearest))
                continue;
            nearest = away;
            k = std::log(a.distance / b.distance) / (a.quality - b.quality);
        }
    if (!(k < 0))
        k = std::log(typicalDistance(quality + 2) / typicalDistance(quality - 2)) / 4;
    return std::clamp(k, -0.15, -0.008);
}

struct Refined {
    std::optional<Trial> chosen;
    int checks = 0;      // whole encodings measured
    bool failed = false; // the metric or an encoding failed, or cancelled
};

// The search's choice measured on every pixel of its whole encoding, then
// moved (same chroma mode) to the lowest quality found whose whole encoding
// is within target, in at most kAutoWholeChecks measures: a step along the
// slope of the distance (the search's points until two whole ones are
// known) toward kAimDown of the target from a quality within it, toward
// kAimUp from one above it, kept inside the bracket of what is known.
// Ends when the step would save no quality, or when the qualities within
// and above the target are next to each other. When none of them is within
// the target, kAutoWholeRescues more: a step twice as long, then the
// highest quality. A trial of the search measured whole already (an image
// not sampled) counts as the first measure without being encoded again.
Refined refineWhole(Trials &trials, const Trial &start, const std::vector<Point> &searchPoints, double target,
                    int low, int high, const std::atomic<bool> *cancel)
{
    // The bench photos' distance moved 1 .. 4 % a quality: a step down aims
    // close under the target, a step up further inside it, so that it
    // lands within the target at once most often.
    constexpr double kAimDown = 0.995;
    constexpr double kAimUp = 0.98;
    Refined r;
    std::vector<Point> exact;
    std::optional<Trial> pass;    // the lowest quality within the target
    std::optional<Trial> closest; // the closest above it
    std::optional<Trial> fail;    // the highest quality above it (below pass)
    Trial t = start;
    for (;;) {
        if (!t.exact) {
            if (cancel && cancel->load()) {
                r.failed = true;
                return r;
            }
            t = trials.exact(t.quality, t.subsampled);
            ++r.checks;
            if (t.distance < 0 || t.bytes.isEmpty()) {
                r.failed = true;
                return r;
            }
        }
        exact.push_back({t.quality, t.distance});
        if (t.distance <= target) {
            if (!pass || t.quality < pass->quality)
                pass = t;
        } else {
            if (!closest || t.distance < closest->distance)
                closest = t;
            if ((!pass || t.quality < pass->quality) && (!fail || t.quality > fail->quality)) {
                // A higher quality that brings the distance no lower: a
                // floor of the metric (see searchMode).
                const bool floor = fail && t.distance >= fail->distance * 0.98;
                fail = t;
                if (floor && !pass)
                    break;
            }
        }
        // The slope of the whole measure once it spans two qualities or
        // more, else the search's (on the sample, its own scale).
        const bool spans = std::any_of(exact.begin(), exact.end(),
                                       [&](const Point &p) { return std::abs(p.quality - exact.front().quality) >= 2; });
        const std::vector<Point> &basis = spans ? exact : searchPoints;
        int next = 0;
        if (pass) {
            const bool bracket = fail && fail->quality < pass->quality;
            const int lowEnd = bracket ? fail->quality : low - 1;
            if (pass->quality - lowEnd <= 1 || r.checks >= kAutoWholeChecks)
                break;
            const double aim = std::log(kAimDown * target);
            double at = 0;
            if (bracket && fail->distance > pass->distance) {
                // Between the two, the log distance taken as straight.
                const double a = std::log(fail->distance);
                const double b = std::log(pass->distance);
                at = fail->quality + (a - aim) / (a - b) * (pass->quality - fail->quality);
            } else {
                at = pass->quality + (aim - std::log(pass->distance)) / logSlope(basis, pass->quality);
            }
            next = int(std::ceil(at - 1e-9));
            if (next >= pass->quality)
                break;
            next = std::max(next, lowEnd + 1);
        } else {
            if (!fail || fail->quality >= high || r.checks >= kAutoWholeChecks + kAutoWholeRescues)
                break;
            const double k = logSlope(basis, fail->quality);
            next = int(std::ceil(fail->quality + std::log(kAimUp * target / fail->distance) / k - 1e-9));
            next = std::max(next, fail->quality + 1);
            if (r.checks >= kAutoWholeChecks)
                next = r.checks + 1 < kAutoWholeChecks + kAutoWholeRescues ? 2 * next - fail->quality : high;
            next = std::min(next, high);
        }
        t = Trial{};
        t.quality = next;
        t.subsampled = start.subsampled;
    }
    r.chosen = pass ? pass : closest;
    return r;
}

} // namespace

bool measuredOnSample(int width, int height)
{
    return (width / kTile) * (height / kTile) >= kSampleFromTiles;
}

bool autoQualityApplies(Encoder encoder)
{
    return encoder == Encoder::Jpeg || encoder == Encoder::Webp || encoder == Encoder::Avif || encoder == Encoder::Jxl;
}

double butteraugliDistance(const VImage &reference, const VImage &distorted, const std::vector<double> &background)
{
    std::optional<Pixels> a = pixelsOf(reference, background);
    const std::optional<Pixels> b = pixelsOf(distorted, background);
    if (!a || !b)
        return -1;
    Measure measure(std::move(*a));
    return measure.wholeDistance(*b);
}

DistanceMap butteraugliMap(const VImage &reference, const VImage &distorted, const std::vector<double> &background)
{
    DistanceMap out;
    const std::optional<Pixels> a = pixelsOf(reference, background);
    const std::optional<Pixels> b = pixelsOf(distorted, background);
    if (!a || !b || a->width != b->width || a->height != b->height || a->width < 8 || a->height < 8)
        return out;
    const std::unique_ptr<JxlButteraugliApi, ApiDeleter> api(JxlButteraugliApiCreate(nullptr));
    if (!api)
        return out;
    JxlButteraugliApiSetIntensityTarget(api.get(), float(kAutoIntensityTarget));
    const std::vector<float> ref = linearRect(*a, 0, 0, a->width, a->height);
    const std::vector<float> dist = linearRect(*b, 0, 0, b->width, b->height);
    const JxlPixelFormat format{3, JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
    const std::unique_ptr<JxlButteraugliResult, ResultDeleter> result(
        JxlButteraugliCompute(api.get(), uint32_t(a->width), uint32_t(a->height), &format, ref.data(),
                              ref.size() * sizeof(float), &format, dist.data(), dist.size() * sizeof(float)));
    if (!result)
        return out;
    const float *map = nullptr;
    uint32_t stride = 0;
    JxlButteraugliResultGetDistmap(result.get(), &map, &stride);
    if (!map)
        return out;
    out.width = a->width;
    out.height = a->height;
    out.values.resize(size_t(out.width) * size_t(out.height));
    PowerSums sums;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const float d = map[size_t(y) * stride + size_t(x)];
            out.values[size_t(y) * size_t(out.width) + size_t(x)] = d;
            sums.add(d);
        }
    const double n = double(out.values.size());
    const double means[3] = {sums.s[0] / n, sums.s[1] / n, sums.s[2] / n};
    out.distance = normOf(means);
    return out;
}

double encodedDistance(const VImage &reference, const QByteArray &bytes, const std::vector<double> &background)
{
    std::optional<Pixels> a = pixelsOf(reference, background);
    const std::optional<Pixels> b = decodedPixels(bytes, background);
    if (!a || !b)
        return -1;
    Measure measure(std::move(*a));
    return measure.wholeDistance(*b);
}

MosaicCheck checkJpegMosaic(const VImage &image, int quality, bool subsampled, const AutoEncode &encode)
{
    MosaicCheck out;
    std::optional<Pixels> reference = pixelsOf(image, {255, 255, 255});
    if (!reference)
        return out;
    Measure measure(std::move(*reference));
    if (!measure.sampled())
        return out;
    const std::optional<Pixels> whole = decodedPixels(encode(image, quality, subsampled), {255, 255, 255});
    if (!whole)
        return out;
    out.wholeDistance = measure.distance(*whole);
    const std::optional<Pixels> tiles = decodedPixels(encode(measure.mosaic(image), quality, subsampled), {255, 255, 255});
    if (!tiles)
        return out;
    out.mosaicDistance = measure.mosaicDistance(*tiles);
    out.insideDifference = measure.mosaicDifference(*tiles, *whole, false);
    out.edgeDifference = measure.mosaicDifference(*tiles, *whole, true);
    out.edgeTiles = measure.edgeTiles();
    return out;
}

namespace {

// 4:4:4 keeps the colour of sharp edges (text, red lines), which 4:2:0
// blurs at any quality: tried when 4:2:0 missed the target or needed a
// high quality for it (kChromaSuspect), below that quality (4:4:4 at
// the same quality is larger), and taken only when smaller. On the
// bench photos 4:2:0 at quality 85..89 was within a few percent of 4:4:4
// at the same distance; where 4:2:0 needed 90, 4:4:4 met the target
// about kChromaStep qualities lower, and where it needed 95 or more,
// 4:4:4 took a third fewer bytes: the 4:2:0 search stops below that.
constexpr int kChromaSuspect = 90;
constexpr int kChromaStep = 7;
constexpr int kSubsampledHighest = 94;

// Where the search of an encoder starts, and how far it may go.
SearchRange firstRange(const Measure &measure, Encoder encoder, double target, const std::atomic<bool> *cancel)
{
    const bool jpeg = encoder == Encoder::Jpeg;
    const bool jxl = encoder == Encoder::Jxl;
    SearchRange range;
    range.low = jpeg ? 10 : 5;
    range.high = 100;
    range.limit = measure.sampled() ? target * kSampledShare : target;
    range.guess = int(std::lround(jxl ? jxlQuality(range.limit) : typicalQuality(range.limit * 0.97)));
    range.budget = jpeg ? kAutoTrialsPerMode : kAutoSearchTrials;
    range.cancel = cancel;
    // libjxl meets its own distance about: one trial, a second one when it
    // was off. Its encodings take the longest.
    range.firstPassEnds = jxl;
    if (jxl)
        range.budget = 3;
    return range;
}

// Out of reach: the smallest trial about as close as the closest one.
std::optional<Trial> closestMiss(Trials &trials, const Search &a, const std::optional<Search> &b)
{
    std::vector<Trial> missed = a.missed;
    if (b)
        missed.insert(missed.end(), b->missed.begin(), b->missed.end());
    double best = -1;
    for (const Trial &t : missed)
        if (best < 0 || t.distance < best)
            best = t.distance;
    Trial *chosen = nullptr;
    for (Trial &t : missed)
        if (t.distance <= best * 1.05 + 1e-9
            && (!chosen || trials.whole(t).size() < trials.whole(*chosen).size()))
            chosen = &t;
    return chosen ? std::optional<Trial>(*chosen) : std::nullopt;
}

// The JPEG search in 4:4:4 after the 4:2:0 one (first): when 4:2:0 missed,
// or needed a quality where 4:4:4 may be smaller.
std::optional<Search> otherChromaSearch(Trials &trials, Search &first, const SearchRange &range)
{
    SearchRange other = range;
    other.budget = kAutoSearchTrials - first.trials;
    std::optional<Search> second;
    if (!first.lowestPassing) {
        second = searchMode(trials, false, other);
    } else if (first.lowestPassing->quality >= kChromaSuspect && first.lowestPassing->quality > range.low) {
        Trial &p = *first.lowestPassing;
        other.high = p.quality - 1;
        other.guess = std::max(range.low, p.quality - kChromaStep);
        other.sizeToBeat = trials.whole(p).size();
        second = searchMode(trials, false, other);
    }
    return second;
}

} // namespace

AutoQuality findAutoQuality(const VImage &image, Encoder encoder, double target, const AutoEncode &encode,
                            const std::vector<double> &background, const std::atomic<bool> *cancel)
{
    AutoQuality out;
    if (!autoQualityApplies(encoder) || target <= 0)
        return out;
    std::optional<Pixels> reference = pixelsOf(image, background);
    if (!reference)
        return out;
    Measure measure(std::move(*reference));
    const bool jpeg = encoder == Encoder::Jpeg;
    Trials trials(measure, image, encode, background, jpeg && measure.sampled());
    const SearchRange range = firstRange(measure, encoder, target, cancel);

    // The search's choice, confirmed (and moved) on the whole image.
    auto finish = [&](const Trial &chosen, const std::vector<Point> &points) {
        const Refined r = refineWhole(trials, chosen, points, target, range.low, range.high, cancel);
        out.trials += r.checks;
        if (r.failed || !r.chosen)
            return out;
        const Trial &t = *r.chosen;
        out.bytes = t.bytes;
        out.ok = !out.bytes.isEmpty();
        out.reached = t.distance <= target;
        out.quality = t.quality;
        out.chromaSubsampled = jpeg && t.subsampled;
        out.distance = t.distance;
        return out;
    };

    // 4:2:0 first: it meets the target in fewer bytes on most photos.
    SearchRange subsampled = range;
    if (jpeg)
        subsampled.high = kSubsampledHighest;
    Search first = searchMode(trials, jpeg, subsampled);
    out.trials = first.trials;
    if (first.failed)
        return out;
    if (!jpeg) {
        const std::optional<Trial> chosen =
            first.lowestPassing ? first.lowestPassing : closestMiss(trials, first, std::nullopt);
        return chosen ? finish(*chosen, first.points) : out;
    }

    std::optional<Search> second = otherChromaSearch(trials, first, range);
    if (second) {
        out.trials += second->trials;
        if (second->failed)
            return out;
    }

    std::optional<Trial> &a = first.lowestPassing;
    std::optional<Trial> b = second ? second->lowestPassing : std::nullopt;
    std::optional<Trial> chosen;
    if (a && b)
        chosen = trials.whole(*b).size() < trials.whole(*a).size() ? b : a;
    else if (a || b)
        chosen = a ? a : b;
    else
        chosen = closestMiss(trials, first, second);
    if (!chosen)
        return out;
    // The first search is the 4:2:0 one: a 4:4:4 trial comes from the second.
    return finish(*chosen, chosen->subsampled || !second ? first.points : second->points);
}

} // namespace pixvane::imaging
