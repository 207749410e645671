#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A JPEG encoder of our own on libjpeg-turbo's coefficient interface: our
// colour conversion, chroma downsampling, float DCT, quantisation tables,
// adaptive dead zone and trellis quantisation produce the coefficients, and
// libjpeg writes them (with Huffman tables fitted to them) as a standard
// baseline or progressive file that every decoder reads. The fast mode is
// libjpeg-turbo's own pipeline with our tables.
//
// This part knows nothing of libvips or Qt; jpegimage.h feeds it images.
namespace pixvane::imaging::jpegenc {

enum class Mode {
    Fast, // libjpeg-turbo's integer DCT and rounding, our tables
    Best, // our DCT, dead zone and trellis; scans chosen by trial
};

enum class Chroma {
    Auto,      // 4:2:0 below quality 90, 4:4:4 from 90 on
    Full,      // 4:4:4
    Subsampled // 4:2:0
};

// 8-bit samples, interleaved, rows of stride bytes; bands is 1 (grey) or 3
// (RGB).
struct Raster {
    const std::uint8_t *pixels = nullptr;
    int width = 0;
    int height = 0;
    int bands = 3;
    std::size_t stride = 0;
};

// A marker segment written after the file's header: APPn (0xE0 + n) or
// COM (0xFE), payload without marker and length.
struct Segment {
    int marker = 0;
    std::string payload;
};

struct Settings {
    int quality = 90; // 1..100, as libjpeg's scale means it
    Mode mode = Mode::Best;
    Chroma chroma = Chroma::Auto;
    // Fast: progressive scans (libjpeg's script) or baseline. Best: the
    // scan trial has only progressive scripts (baseline never came out
    // smallest), so this matters there only without the trial.
    bool progressive = false;
    // A JFIF header with its density: unit 0 (aspect only), 1 (dots per
    // inch), 2 (per cm). Off when an EXIF block carries the resolution.
    bool jfif = true;
    int densityUnit = 1;
    int xDensity = 72;
    int yDensity = 72;
    // ICC profile chunks, EXIF, XMP, ...: written in this order after the
    // JFIF header.
    std::vector<Segment> segments;
    // The techniques of the best mode one by one, for measuring each share.
    bool ownTables = true;
    // The adaptive dead zone: measured on the bench photos it cost about
    // 0.3 % in bytes at equal butteraugli distance (the trellis already
    // drops what does not pay), so it is off unless asked for.
    bool deadZone = false;
    bool trellis = true;
    bool scanTrial = true;
    bool chromaRefine = true;
};

// The encoded file; empty with error set when encoding failed.
std::string encode(const Raster &raster, const Settings &settings, std::string *error = nullptr);

// The 64 quantisation steps (natural order) of table 0 (luma), 1 (Cb) or
// 2 (Cr) at quality 1..100 for an encoder mode and chroma mode (Auto when
// not given); own: our tables, else libjpeg's standard ones (the same for
// both modes). Our tables' scale follows the chroma mode without a jump
// at quality 90.
void quantTable(int table, int quality, bool own, Mode mode, std::uint16_t out[64]);
void quantTable(int table, int quality, bool own, Mode mode, Chroma chroma, std::uint16_t out[64]);

// True when quality picks 4:2:0 under Chroma::Auto.
bool subsampledAt(int quality);

} // namespace pixvane::imaging::jpegenc
