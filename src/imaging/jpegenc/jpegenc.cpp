#include "imaging/jpegenc/jpegenc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// jpeglib.h wants size_t and FILE declared first.
#include <jpeglib.h>

namespace pixvane::imaging::jpegenc {

namespace {

// The tuning harness (bench/jpegtune.cpp) builds this file with
// PIXVANE_JPEG_TUNING so that the tunables can be set from the environment
// (PIXVANE_JPEG_<NAME>); elsewhere they are the constants given.
#ifdef PIXVANE_JPEG_TUNING
double tuned(const char *name, double value)
{
    const std::string key = std::string("PIXVANE_JPEG_") + name;
    const char *v = std::getenv(key.c_str());
    return v ? std::atof(v) : value;
}
#else
constexpr double tuned(const char *, double value) { return value; }
#endif

// ---------------------------------------------------------------- tables

// libjpeg's standard tables (ITU-T T.81 Annex K), natural order.
constexpr std::array<int, 64> kStdLuma = {
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kStdChroma = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Our tables at quality 50, before the quality scale: a smooth function of
// the radial frequency (the eye's contrast sensitivity falls with it, and
// more slowly along the axes than on the diagonals), steeper for chroma, and
// coarser for Cb (blue-yellow) than for Cr (red-green), to which the eye is
// more sensitive.
struct Shape {
    double dc;    // the DC step
    double floor; // the step at the lowest AC frequency
    double top;   // added at the highest frequency (7, 7)
    double power; // growth with frequency
};
constexpr Shape kShapes[3] = {
    {16, 11, 74, 1.1}, // Y
    {19, 18, 150, 1.1}, // Cb
    {17, 15, 110, 1.15}, // Cr
};

// The best mode's chroma tables: measured with butteraugli on the bench
// photos, Cb (mostly blue, where the eye resolves little) pays coarser, and
// Cr (red-green, which butteraugli's opponent channel follows closely)
// finer, than the fast mode's. Its scale on top of the shape, per table.
constexpr Shape kBestShapes[3] = {
    {16, 11, 55, 1.1}, // Y: finer at high frequencies, with the trellis weights below
    {16, 18, 220, 1.1}, // Cb: DC 24 after the scale (the fast mode's 19): 16 paid 0.3 % over 19
    {17, 15, 80, 1.15}, // Cr
};
constexpr double kBestScale[3] = {1.0, 1.5, 0.8};

double ownStep(int table, int u, int v, Mode mode)
{
    const bool best = mode == Mode::Best;
    static const Shape kTuned[3] = {
        {tuned("Y_DC", kBestShapes[0].dc), tuned("Y_FLOOR", kBestShapes[0].floor),
         tuned("Y_TOP", kBestShapes[0].top), tuned("Y_POW", kBestShapes[0].power)},
        {tuned("CB_DC", kBestShapes[1].dc), tuned("CB_FLOOR", kBestShapes[1].floor),
         tuned("CB_TOP", kBestShapes[1].top), tuned("CB_POW", kBestShapes[1].power)},
        {tuned("CR_DC", kBestShapes[2].dc), tuned("CR_FLOOR", kBestShapes[2].floor),
         tuned("CR_TOP", kBestShapes[2].top), tuned("CR_POW", kBestShapes[2].power)},
    };
    static const double kTunedScale[3] = {tuned("Y_SCALE", kBestScale[0]), tuned("CB_SCALE", kBestScale[1]),
                                          tuned("CR_SCALE", kBestScale[2])};
    const Shape &s = best ? kTuned[table] : kShapes[table];
    const double scale = best ? kTunedScale[table] : 1.0;
    if (u == 0 && v == 0)
        return scale * s.dc;
    // Diagonal frequencies count a little higher than axial ones.
    const double f = std::sqrt(double(u * u + v * v)) / std::sqrt(98.0);
    static const double kOblique = tuned("OBLIQUE", 0.15);
    const double oblique = 1.0 + (best ? kOblique : 0.15) * (2.0 * u * v / double(u * u + v * v));
    return scale * (s.floor + s.top * std::pow(std::min(1.0, f * oblique), s.power));
}

// libjpeg's scale of its tables at a quality, in percent.
double qualityScale(int quality)
{
    quality = std::clamp(quality, 1, 100);
    return quality < 50 ? 5000.0 / quality : 200.0 - quality * 2;
}

// What our tables are multiplied by on top of libjpeg's scale, so that a
// quality looks about as it did with libjpeg's standard tables (butteraugli
// no worse on the bench photos, in fewer bytes; quality 90 and up, 4:4:4,
// measured photo by photo). The best mode's trellis and dead zone take out
// more, so its tables are finer. At quality 90 (4:4:4) the best mode's
// 0.78 gives, on the 12 bench photos, 0.89 times the mean butteraugli
// distance of libvips' jpegsave at quality 90 (libjpeg's standard tables)
// in 0.89 times its bytes.
//
// A chroma mode asked for outside the qualities Chroma::Auto gives it keeps
// its own scale, without a jump from quality 89 to 90: 4:2:0 the scale of
// quality 89, 4:4:4 below 90 the 4:2:0 scale times what 4:4:4 takes at 90
// over what 4:2:0 takes at 89. (With the quality's scale alone, 4:2:0 at
// 90 had tables 18 % finer than at 89, and the distance fell by about 7 %
// in one step.)
double ownScale(int quality, Mode mode, Chroma chroma)
{
    struct Point {
        int quality;
        double best, fast;
    };
    static constexpr Point kPoints[] = {{50, 0.62, 0.75}, {70, 0.70, 0.88}, {85, 0.87, 1.0}, {89, 0.87, 1.0}};
    static const double kFullChromaBest = tuned("FULL_SCALE", 0.78);
    constexpr double kFullChromaFast = 0.82;
    const double full = mode == Mode::Best ? kFullChromaBest : kFullChromaFast;
    const bool fullChroma = chroma == Chroma::Full || (chroma == Chroma::Auto && !subsampledAt(quality));
    if (fullChroma && !subsampledAt(quality))
        return full;
    const Point &last = kPoints[std::size(kPoints) - 1];
    const double toFull = fullChroma ? full / (mode == Mode::Best ? last.best : last.fast) : 1.0;
    const Point *p = kPoints;
    if (quality <= p->quality)
        return toFull * (mode == Mode::Best ? p->best : p->fast);
    for (std::size_t i = 1; i < std::size(kPoints); ++i)
        if (quality <= kPoints[i].quality) {
            const Point &a = kPoints[i - 1], &b = kPoints[i];
            const double t = double(quality - a.quality) / (b.quality - a.quality);
            return toFull * (mode == Mode::Best ? a.best + t * (b.best - a.best) : a.fast + t * (b.fast - a.fast));
        }
    return toFull * (mode == Mode::Best ? last.best : last.fast);
}

// ---------------------------------------------------------------- libjpeg glue

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr, int) {}

constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Coefficients of one component: blocks in rows, natural order.
struct Plane {
    int blocksWide = 0;
    int blocksHigh = 0;
    int table = 0;
    std::vector<JCOEF> coef;
    JCOEF *block(int bx, int by) { return coef.data() + (std::size_t(by) * blocksWide + bx) * 64; }
};

struct Coefficients {
    int width = 0;
    int height = 0;
    bool subsampled = false;
    std::vector<Plane> planes; // 1 (grey) or 3 (Y, Cb, Cr)
    std::uint16_t tables[3][64] = {};
};

enum class Script { Baseline, Simple, BandsRefined };

// A scan script for ncomp components (1 or 3); empty for baseline and for
// libjpeg's own progressive script.
std::vector<jpeg_scan_info> scriptFor(Script script, int ncomp)
{
    std::vector<jpeg_scan_info> scans;
    auto scan = [&](std::initializer_list<int> comps, int ss, int se, int ah, int al) {
        jpeg_scan_info s{};
        s.comps_in_scan = int(comps.size());
        int i = 0;
        for (int c : comps)
            s.component_index[i++] = c;
        s.Ss = ss;
        s.Se = se;
        s.Ah = ah;
        s.Al = al;
        scans.push_back(s);
    };
    if (script == Script::BandsRefined) {
        if (ncomp == 3)
            scan({0, 1, 2}, 0, 0, 0, 0);
        else
            scan({0}, 0, 0, 0, 0);
        scan({0}, 1, 2, 0, 0);
        scan({0}, 3, 63, 0, 1);
        scan({0}, 3, 63, 1, 0);
        if (ncomp == 3) {
            scan({1}, 1, 63, 0, 0);
            scan({2}, 1, 63, 0, 0);
        }
    }
    return scans;
}

void addSegments(j_compress_ptr cinfo, const Settings &settings)
{
    for (const Segment &s : settings.segments)
        jpeg_write_marker(cinfo, s.marker, reinterpret_cast<const JOCTET *>(s.payload.data()),
                          unsigned(s.payload.size()));
}

void setHeader(j_compress_ptr cinfo, const Settings &settings)
{
    cinfo->write_JFIF_header = settings.jfif ? TRUE : FALSE;
    cinfo->density_unit = UINT8(std::clamp(settings.densityUnit, 0, 2));
    cinfo->X_density = UINT16(std::clamp(settings.xDensity, 1, 65535));
    cinfo->Y_density = UINT16(std::clamp(settings.yDensity, 1, 65535));
}

void setSampling(j_compress_ptr cinfo, bool subsampled)
{
    if (cinfo->num_components == 3) {
        cinfo->comp_info[0].h_samp_factor = subsampled ? 2 : 1;
        cinfo->comp_info[0].v_samp_factor = subsampled ? 2 : 1;
        for (int c = 1; c < 3; ++c) {
            cinfo->comp_info[c].h_samp_factor = 1;
            cinfo->comp_info[c].v_samp_factor = 1;
        }
    } else {
        cinfo->comp_info[0].h_samp_factor = 1;
        cinfo->comp_info[0].v_samp_factor = 1;
    }
}

void setTables(j_compress_ptr cinfo, const std::uint16_t tables[3][64], int ncomp)
{
    for (int t = 0; t < ncomp; ++t) {
        unsigned int basic[64];
        for (int i = 0; i < 64; ++i)
            basic[i] = tables[t][i];
        jpeg_add_quant_table(cinfo, t, basic, 100, TRUE);
        cinfo->comp_info[t].quant_tbl_no = t;
    }
}

void freeMemory(unsigned char *mem) { std::free(mem); }

// Writes the coefficients with a scan script, Huffman tables fitted to them.
bool writeCoefficients(Coefficients &k, const Settings &settings, Script script, std::string *out,
                       std::string *error)
{
    const std::vector<jpeg_scan_info> scans = scriptFor(script, int(k.planes.size()));
    jpeg_compress_struct cinfo;
    ErrorManager err;
    unsigned char *mem = nullptr;
    unsigned long memSize = 0;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        freeMemory(mem);
        if (error)
            *error = err.message;
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    const int ncomp = int(k.planes.size());
    cinfo.image_width = JDIMENSION(k.width);
    cinfo.image_height = JDIMENSION(k.height);
    cinfo.input_components = ncomp;
    cinfo.in_color_space = ncomp == 3 ? JCS_YCbCr : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, ncomp == 3 ? JCS_YCbCr : JCS_GRAYSCALE);
    setHeader(&cinfo, settings);
    setSampling(&cinfo, k.subsampled);
    setTables(&cinfo, k.tables, ncomp);
    cinfo.optimize_coding = TRUE;
    if (script == Script::Simple)
        jpeg_simple_progression(&cinfo);
    else if (!scans.empty()) {
        cinfo.scan_info = scans.data();
        cinfo.num_scans = int(scans.size());
    }
    jvirt_barray_ptr arrays[3] = {};
    for (int c = 0; c < ncomp; ++c) {
        const jpeg_component_info &comp = cinfo.comp_info[c];
        const int h = comp.h_samp_factor;
        const int v = comp.v_samp_factor;
        const JDIMENSION wide = JDIMENSION((k.planes[c].blocksWide + h - 1) / h * h);
        const JDIMENSION high = JDIMENSION((k.planes[c].blocksHigh + v - 1) / v * v);
        arrays[c] = (*cinfo.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, TRUE,
                                                      wide, high, JDIMENSION(v));
    }
    jpeg_write_coefficients(&cinfo, arrays);
    for (int c = 0; c < ncomp; ++c) {
        Plane &p = k.planes[c];
        for (int by = 0; by < p.blocksHigh; ++by) {
            JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c],
                                                               JDIMENSION(by), 1, TRUE);
            std::memcpy(row[0], p.block(0, by), sizeof(JBLOCK) * std::size_t(p.blocksWide));
        }
    }
    addSegments(&cinfo, settings);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    out->assign(reinterpret_cast<const char *>(mem), memSize);
    freeMemory(mem);
    return true;
}

// libjpeg-turbo's own pipeline from RGB or grey rows, our tables.
bool encodeFast(const Raster &raster, const Settings &settings, const std::uint16_t tables[3][64],
                bool subsampled, std::string *out, std::string *error)
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    unsigned char *mem = nullptr;
    unsigned long memSize = 0;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        freeMemory(mem);
        if (error)
            *error = err.message;
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    const int ncomp = raster.bands == 1 ? 1 : 3;
    cinfo.image_width = JDIMENSION(raster.width);
    cinfo.image_height = JDIMENSION(raster.height);
    cinfo.input_components = ncomp;
    cinfo.in_color_space = ncomp == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    setHeader(&cinfo, settings);
    setSampling(&cinfo, subsampled);
    setTables(&cinfo, tables, ncomp);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.optimize_coding = TRUE;
    if (settings.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    addSegments(&cinfo, settings);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(raster.pixels + std::size_t(cinfo.next_scanline) * raster.stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    out->assign(reinterpret_cast<const char *>(mem), memSize);
    freeMemory(mem);
    return true;
}

// ---------------------------------------------------------------- best mode

// The 8-point DCT by Arai, Agui and Nakajima's factorisation (5 multiplies
// a row), whose outputs come scaled by sqrt(2) cos(k pi / 16) (1 for k = 0);
// forwardDct divides that out, so that its result has libjpeg's scale
// (DC = 8 x the mean).
inline void aan8(float *d, int stride)
{
    const float t0 = d[0] + d[7 * stride], t7 = d[0] - d[7 * stride];
    const float t1 = d[stride] + d[6 * stride], t6 = d[stride] - d[6 * stride];
    const float t2 = d[2 * stride] + d[5 * stride], t5 = d[2 * stride] - d[5 * stride];
    const float t3 = d[3 * stride] + d[4 * stride], t4 = d[3 * stride] - d[4 * stride];
    // Even outputs.
    const float e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
    d[0] = e10 + e11;
    d[4 * stride] = e10 - e11;
    const float z1 = (e12 + e13) * 0.707106781f;
    d[2 * stride] = e13 + z1;
    d[6 * stride] = e13 - z1;
    // Odd outputs.
    const float o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
    const float z5 = (o10 - o12) * 0.382683433f;
    const float z2 = 0.541196100f * o10 + z5;
    const float z4 = 1.306562965f * o12 + z5;
    const float z3 = o11 * 0.707106781f;
    const float z11 = t7 + z3, z13 = t7 - z3;
    d[5 * stride] = z13 + z2;
    d[3 * stride] = z13 - z2;
    d[stride] = z11 + z4;
    d[7 * stride] = z11 - z4;
}

// 1 / (8 s(u) s(v)) with s(0) = 1, s(k) = sqrt(2) cos(k pi / 16).
struct Descale {
    float f[64];
    Descale()
    {
        double s[8];
        for (int k = 0; k < 8; ++k)
            s[k] = k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * M_PI / 16);
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u)
                f[v * 8 + u] = float(1.0 / (8.0 * s[u] * s[v]));
    }
};
const Descale kDescale;

void forwardDct(const float in[64], float out[64])
{
    std::copy(in, in + 64, out);
    for (int y = 0; y < 8; ++y)
        aan8(out + y * 8, 1);
    for (int x = 0; x < 8; ++x)
        aan8(out + x, 8);
    for (int i = 0; i < 64; ++i)
        out[i] *= kDescale.f[i];
}

// A plane of float samples (level-shifted by -128) with edge replication
// for reads outside it.
struct FloatPlane {
    int width = 0;
    int height = 0;
    std::vector<float> v;
    float at(int x, int y) const
    {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return v[std::size_t(y) * width + x];
    }
};

inline void toYcc(const std::uint8_t *p, int bands, float *y, float *cb, float *cr)
{
    if (bands == 1) {
        *y = p[0] - 128.0f;
        *cb = *cr = 0;
        return;
    }
    const float r = p[0], g = p[1], b = p[2];
    *y = 0.299f * r + 0.587f * g + 0.114f * b - 128.0f;
    *cb = -0.168736f * r - 0.331264f * g + 0.5f * b;
    *cr = 0.5f * r - 0.418688f * g - 0.081312f * b;
}

// Rounds of chroma refinement (each moves every sample by the mean error of
// its 2x2 pixels after the decoder's interpolation).
constexpr int kChromaRounds = 2;

// Y, Cb and Cr of a raster at full resolution.
void toPlanes(const Raster &r, FloatPlane *y, FloatPlane *cb, FloatPlane *cr)
{
    for (FloatPlane *p : {y, cb, cr}) {
        p->width = r.width;
        p->height = r.height;
        p->v.resize(std::size_t(r.width) * r.height);
    }
    for (int j = 0; j < r.height; ++j) {
        const std::uint8_t *row = r.pixels + std::size_t(j) * r.stride;
        float *py = &y->v[std::size_t(j) * r.width], *pb = &cb->v[std::size_t(j) * r.width],
              *pr = &cr->v[std::size_t(j) * r.width];
        for (int i = 0; i < r.width; ++i)
            toYcc(row + std::size_t(i) * std::size_t(r.bands), r.bands, py + i, pb + i, pr + i);
    }
}

// A chroma plane at half resolution: the 2x2 mean, then refined so that what
// a decoder's interpolation makes of it comes closer to the full-resolution
// chroma (a box filter alone blurs edges twice: once here, once there).
FloatPlane downsampleChroma(const FloatPlane &full, bool refine)
{
    FloatPlane low;
    const int cw = (full.width + 1) / 2, ch = (full.height + 1) / 2;
    low.width = cw;
    low.height = ch;
    low.v.resize(std::size_t(cw) * ch);
    for (int j = 0; j < ch; ++j)
        for (int i = 0; i < cw; ++i)
            low.v[std::size_t(j) * cw + i] = (full.at(2 * i, 2 * j) + full.at(2 * i + 1, 2 * j)
                                              + full.at(2 * i, 2 * j + 1) + full.at(2 * i + 1, 2 * j + 1))
                / 4;
    if (!refine)
        return low;
    // Over a sample's 2x2 pixels, the decoder's 9:3:3:1 interpolation sums
    // to the sample's 3x3 neighbourhood weighted [1 6 1] x [1 6 1] / 64
    // (edges replicated), so each round adds the 2x2 mean less that.
    const FloatPlane mean = low;
    std::vector<float> across(low.v.size());
    for (int round = 0; round < kChromaRounds; ++round) {
        for (int j = 0; j < ch; ++j) {
            const float *r = &low.v[std::size_t(j) * cw];
            float *o = &across[std::size_t(j) * cw];
            for (int i = 0; i < cw; ++i)
                o[i] = r[std::max(i - 1, 0)] + 6 * r[i] + r[std::min(i + 1, cw - 1)];
        }
        for (int j = 0; j < ch; ++j) {
            const float *up = &across[std::size_t(std::max(j - 1, 0)) * cw];
            const float *mid = &across[std::size_t(j) * cw];
            const float *down = &across[std::size_t(std::min(j + 1, ch - 1)) * cw];
            const float *m = &mean.v[std::size_t(j) * cw];
            float *l = &low.v[std::size_t(j) * cw];
            for (int i = 0; i < cw; ++i)
                l[i] = std::clamp(l[i] + m[i] - (up[i] + 6 * mid[i] + down[i]) / 64, -128.0f, 127.0f);
        }
    }
    return low;
}

// How much a block's texture hides errors, 0 (flat) .. 1 (busy): from the
// calmest of its four quarters, so that a block holding an edge beside a
// flat area counts as flat.
float masking(const float px[64])
{
    float calmest = 1e9f;
    for (int qy = 0; qy < 8; qy += 4)
        for (int qx = 0; qx < 8; qx += 4) {
            float g = 0;
            for (int y = qy; y < qy + 4; ++y)
                for (int x = qx; x < qx + 4; ++x) {
                    if (x + 1 < qx + 4)
                        g += std::fabs(px[y * 8 + x + 1] - px[y * 8 + x]);
                    if (y + 1 < qy + 4)
                        g += std::fabs(px[(y + 1) * 8 + x] - px[y * 8 + x]);
                }
            calmest = std::min(calmest, g / 24.0f);
        }
    return calmest / (calmest + 4.0f);
}

// Bits of each Huffman symbol (run << 4 | size), from counts.
struct RateModel {
    float bits[256];
    void fit(const std::array<std::uint32_t, 256> &counts)
    {
        double total = 0;
        for (std::uint32_t c : counts)
            total += c;
        for (int s = 0; s < 256; ++s)
            bits[s] = float(std::clamp(-std::log2((counts[s] + 0.5) / (total + 128.0)), 1.0, 16.0));
    }
};

inline int sizeOf(int level)
{
    int n = 0;
    for (level = std::abs(level); level; level >>= 1)
        ++n;
    return n;
}

// Tunables of the best mode.
const float kDeadZone = float(tuned("DEADZONE", 0.22)); // rounding threshold rise in busy blocks
const float kLambda = float(tuned("LAMBDA", 0.06));     // trellis: squared step error per bit
const float kEobShare = float(tuned("EOB", 0.6));       // the share of an EOB a block pays (runs share it)

// Plain quantisation of one block with the dead zone of its masking.
void quantise(const float dct[64], const std::uint16_t *table, float mask, bool deadZone, JCOEF out[64])
{
    out[0] = JCOEF(std::clamp(int(std::lround(dct[0] / table[0])), -2047, 2047));
    const float threshold = 0.5f + (deadZone ? kDeadZone * mask : 0.0f);
    for (int i = 1; i < 64; ++i) {
        const float x = dct[i] / table[i];
        const float a = std::fabs(x);
        int l = a < threshold ? 0 : int(a + 0.5f);
        l = std::min(l, 1023);
        out[i] = JCOEF(x < 0 ? -l : l);
    }
}

void countSymbols(const JCOEF block[64], std::array<std::uint32_t, 256> &counts)
{
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int l = block[kZigzag[k]];
        if (l == 0) {
            ++run;
            continue;
        }
        while (run > 15) {
            ++counts[0xF0];
            run -= 16;
        }
        ++counts[(run << 4) | sizeOf(l)];
        run = 0;
    }
    if (run > 0)
        ++counts[0x00];
}

// Rate-distortion quantisation of a block's AC coefficients: each may take
// its rounded level, one step toward zero, or zero, and a dynamic program
// over the positions of the non-zero ones picks the levels that cost least
// in squared step error plus lambda times the Huffman bits of the symbols
// (runs, ZRL and the end of block).
void trellis(const float dct[64], const std::uint16_t *table, const float weight[64], float lambda,
             const RateModel &rate, JCOEF out[64])
{
    float x[64];     // |coefficient| / step, zigzag order
    int sign[64];
    int cand[64][2]; // candidate levels (0: none)
    float zeroCost[65];
    zeroCost[0] = 0;
    zeroCost[1] = 0;
    for (int k = 1; k < 64; ++k) {
        const int n = kZigzag[k];
        const float v = dct[n] / table[n];
        x[k] = std::fabs(v);
        sign[k] = v < 0 ? -1 : 1;
        const int l = std::min(int(x[k] + 0.5f), 1023);
        // Levels found by the dead zone to be zero stay zero.
        const int kept = std::abs(out[n]);
        cand[k][0] = kept ? l : 0;
        cand[k][1] = kept && l > 1 ? l - 1 : 0;
        zeroCost[k + 1] = zeroCost[k] + weight[k] * x[k] * x[k];
    }
    // best[k]: cost of positions 1..k with k the last non-zero; level[k].
    float best[64];
    int level[64];
    int from[64];
    best[0] = 0;
    int ends[64];
    int nends = 0;
    ends[nends++] = 0;
    for (int k = 1; k < 64; ++k) {
        if (cand[k][0] == 0)
            continue;
        float bestCost = 1e30f;
        int bestLevel = 0, bestFrom = 0;
        for (int c = 0; c < 2; ++c) {
            const int l = cand[k][c];
            if (l == 0)
                continue;
            const float d = weight[k] * (x[k] - l) * (x[k] - l);
            const int s = sizeOf(l);
            for (int e = 0; e < nends; ++e) {
                const int j = ends[e];
                const int run = k - j - 1;
                const float bits = float(run >> 4) * rate.bits[0xF0] + rate.bits[((run & 15) << 4) | s] + float(s);
                const float cost = best[j] + (zeroCost[k] - zeroCost[j + 1]) + d + lambda * bits;
                if (cost < bestCost) {
                    bestCost = cost;
                    bestLevel = l;
                    bestFrom = j;
                }
            }
        }
        best[k] = bestCost;
        level[k] = bestLevel;
        from[k] = bestFrom;
        ends[nends++] = k;
    }
    float bestTotal = 1e30f;
    int last = 0;
    for (int e = 0; e < nends; ++e) {
        const int j = ends[e];
        const float cost = best[j] + (zeroCost[64] - zeroCost[j + 1]) + (j < 63 ? lambda * kEobShare * rate.bits[0x00] : 0);
        if (cost < bestTotal) {
            bestTotal = cost;
            last = j;
        }
    }
    for (int k = 1; k < 64; ++k)
        out[kZigzag[k]] = 0;
    for (int k = last; k > 0; k = from[k])
        out[kZigzag[k]] = JCOEF(sign[k] * level[k]);
}

void transform(const Raster &raster, const Settings &settings, Coefficients *k)
{
    const bool colour = raster.bands != 1;
    const int ncomp = colour ? 3 : 1;
    const int hs = colour && k->subsampled ? 2 : 1;
    FloatPlane planes[3];
    toPlanes(raster, &planes[0], &planes[1], &planes[2]);
    if (colour && k->subsampled) {
        planes[1] = downsampleChroma(planes[1], settings.chromaRefine);
        planes[2] = downsampleChroma(planes[2], settings.chromaRefine);
    }
    k->planes.resize(std::size_t(ncomp));
    for (int c = 0; c < ncomp; ++c) {
        Plane &p = k->planes[std::size_t(c)];
        p.blocksWide = (planes[c].width + 7) / 8;
        p.blocksHigh = (planes[c].height + 7) / 8;
        p.table = c;
        p.coef.assign(std::size_t(p.blocksWide) * p.blocksHigh * 64, 0);
    }
    Plane &yp = k->planes[0];
    std::vector<float> mask(std::size_t(yp.blocksWide) * yp.blocksHigh, 0.0f);
    std::vector<float> dcts[3];
    float px[64];
    for (int c = 0; c < ncomp; ++c) {
        const Plane &p = k->planes[std::size_t(c)];
        const FloatPlane &src = planes[c];
        dcts[c].resize(p.coef.size());
        for (int by = 0; by < p.blocksHigh; ++by)
            for (int bx = 0; bx < p.blocksWide; ++bx) {
                const bool inside = (bx + 1) * 8 <= src.width && (by + 1) * 8 <= src.height;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        px[y * 8 + x] = inside ? src.v[std::size_t(by * 8 + y) * src.width + std::size_t(bx * 8 + x)]
                                               : src.at(bx * 8 + x, by * 8 + y);
                const std::size_t b = std::size_t(by) * p.blocksWide + bx;
                // Luma masking per luma block, for chroma blocks too.
                if (c == 0)
                    mask[b] = masking(px);
                forwardDct(px, &dcts[c][b * 64]);
            }
    }
    auto maskOf = [&](int c, int bx, int by) {
        if (c == 0 || hs == 1)
            return mask[std::size_t(by) * yp.blocksWide + bx];
        float m = 0;
        int n = 0;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                const int x = 2 * bx + dx, y = 2 * by + dy;
                if (x < yp.blocksWide && y < yp.blocksHigh) {
                    m += mask[std::size_t(y) * yp.blocksWide + x];
                    ++n;
                }
            }
        return n ? m / n : 0.0f;
    };
    // Plain quantisation with the dead zone; its symbols are the trellis'
    // rate model (luma and chroma apart).
    std::array<std::uint32_t, 256> counts[2] = {};
    for (int c = 0; c < ncomp; ++c) {
        Plane &p = k->planes[std::size_t(c)];
        for (int by = 0; by < p.blocksHigh; ++by)
            for (int bx = 0; bx < p.blocksWide; ++bx) {
                JCOEF *b = p.block(bx, by);
                quantise(&dcts[c][(std::size_t(by) * p.blocksWide + bx) * 64], k->tables[c], maskOf(c, bx, by),
                         settings.deadZone, b);
                countSymbols(b, counts[c == 0 ? 0 : 1]);
            }
    }
    if (!settings.trellis)
        return;
    // Each coefficient's error counts in steps, and on top of that by its
    // step against the table's mean (geometric, AC) to the power
    // kWeightPower: so the trellis weighs the errors of the coarse (high)
    // frequencies more than their steps alone would.
    float weights[3][64];
    static const double kWeightPower = tuned("WEIGHT", 0.6);
    for (int c = 0; c < ncomp; ++c) {
        double mean = 0;
        for (int i = 1; i < 64; ++i)
            mean += std::log(double(k->tables[c][i]));
        mean = std::exp(mean / 63);
        for (int z = 0; z < 64; ++z)
            weights[c][z] = float(std::pow(k->tables[c][kZigzag[z]] / mean, kWeightPower));
    }
    RateModel rates[2];
    rates[0].fit(counts[0]);
    rates[1].fit(counts[1]);
    for (int c = 0; c < ncomp; ++c) {
        Plane &p = k->planes[std::size_t(c)];
        for (int by = 0; by < p.blocksHigh; ++by)
            for (int bx = 0; bx < p.blocksWide; ++bx)
                trellis(&dcts[c][(std::size_t(by) * p.blocksWide + bx) * 64], k->tables[c], weights[c], kLambda,
                        rates[c == 0 ? 0 : 1], p.block(bx, by));
    }
}

} // namespace

bool subsampledAt(int quality) { return quality < 90; }

void quantTable(int table, int quality, bool own, Mode mode, std::uint16_t out[64])
{
    quantTable(table, quality, own, mode, Chroma::Auto, out);
}

void quantTable(int table, int quality, bool own, Mode mode, Chroma chroma, std::uint16_t out[64])
{
    table = std::clamp(table, 0, 2);
    const double scale = qualityScale(quality) * (own ? ownScale(quality, mode, chroma) : 1.0);
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            const int i = v * 8 + u;
            const double base = own ? ownStep(table, u, v, mode) : (table == 0 ? kStdLuma[i] : kStdChroma[i]);
            const long step = std::lround(base * scale / 100.0);
            out[i] = std::uint16_t(std::clamp(step, 1L, 255L));
        }
}

std::string encode(const Raster &raster, const Settings &settings, std::string *error)
{
    std::string out;
    if (!raster.pixels || raster.width < 1 || raster.height < 1 || raster.width > JPEG_MAX_DIMENSION
        || raster.height > JPEG_MAX_DIMENSION || (raster.bands != 1 && raster.bands != 3)
        || raster.stride < std::size_t(raster.width) * std::size_t(raster.bands)) {
        if (error)
            *error = "unsupported image";
        return out;
    }
    const int ncomp = raster.bands == 1 ? 1 : 3;
    const bool subsampled = ncomp == 3
        && (settings.chroma == Chroma::Subsampled || (settings.chroma == Chroma::Auto && subsampledAt(settings.quality)));
    Coefficients k;
    for (int t = 0; t < 3; ++t)
        quantTable(t, settings.quality, settings.ownTables, settings.mode, settings.chroma, k.tables[t]);
    if (!settings.ownTables) // libjpeg's standard set has one chroma table
        std::copy(k.tables[1], k.tables[1] + 64, k.tables[2]);
    if (settings.mode == Mode::Fast) {
        if (!encodeFast(raster, settings, k.tables, subsampled, &out, error))
            out.clear();
        return out;
    }
    k.width = raster.width;
    k.height = raster.height;
    k.subsampled = subsampled;
    transform(raster, settings, &k);
    // The trial: of four scripts (these two, baseline, and luma in two
    // bands without refinement), the one with refined luma bands came out
    // smallest on 52 of 60 bench encodes and libjpeg's own on 7 (baseline
    // never); libjpeg's own won with 4:2:0 only once, at quality 80, by
    // 0.2 %. The two lose 0.002 % in bytes against all four, the first alone
    // for 4:2:0 as little again, and each write is about an eighth of the
    // encoder's time.
    std::vector<Script> scripts;
    if (settings.scanTrial && subsampled)
        scripts = {Script::BandsRefined};
    else if (settings.scanTrial)
        scripts = {Script::BandsRefined, Script::Simple};
    else
        scripts = {settings.progressive ? Script::Simple : Script::Baseline};
    for (Script s : scripts) {
        std::string trial;
        if (!writeCoefficients(k, settings, s, &trial, error))
            return {};
#ifdef PIXVANE_JPEG_TUNING
        if (std::getenv("PIXVANE_JPEG_SCANLOG"))
            std::fprintf(stderr, "script %d %zu\n", int(s), trial.size());
#endif
        if (out.empty() || trial.size() < out.size())
            out.swap(trial);
    }
    return out;
}

} // namespace pixvane::imaging::jpegenc
