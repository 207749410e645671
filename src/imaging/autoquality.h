#pragma once

#include "imaging/formats.h"

#include <vips/vips8>

#include <QByteArray>

#include <atomic>
#include <functional>
#include <vector>

namespace pixvane::imaging {

// Automatic quality: the lowest quality whose decoded file stays within a
// butteraugli distance (libjxl's perceptual metric, 3-norm; 1.0 is about the
// threshold of a visible difference) of the image being saved.

// The screen brightness (nits) the metric assumes, so that butteraugli_main
// --pnorm 3 (its default of 80 nits) reads the distances we report. On the
// same linear pixels libjxl 0.7's library reads higher than that tool (built
// on its own): at 80 nits 1.0 .. 2.6 % higher on the bench photos' JPEGs at
// distances 0.85 .. 1.6 (36 files), at 78 nits 0.0 .. 2.0 % (1.2 % on
// average), never below it. (libjxl's API defaults to 255, which reads
// about 1.3 times higher on photos.)
inline constexpr double kAutoIntensityTarget = 78;

// Named targets of the automatic mode.
inline constexpr double kAutoDistanceLossless = 0.9; // 视觉无损
inline constexpr double kAutoDistanceHigh = 1.2;     // 高 (the default of "auto")
inline constexpr double kAutoDistanceBalanced = 1.6; // 均衡
inline constexpr double kAutoDistanceMin = 0.3;
inline constexpr double kAutoDistanceMax = 5.0;

// Trial encodings (each decoded and measured) of the search: up to
// kAutoTrialsPerMode for the first chroma mode, the rest for the other.
// Then up to kAutoWholeChecks encodings of the whole image measured on all
// its pixels (about 0.25 s of CPU a megapixel each), and kAutoWholeRescues
// more only when none of those was within the target.
inline constexpr int kAutoSearchTrials = 8;
inline constexpr int kAutoTrialsPerMode = 5;
inline constexpr int kAutoWholeChecks = 4;
inline constexpr int kAutoWholeRescues = 2;
// Most trial encodings one image may take.
inline constexpr int kMaxAutoTrials = kAutoSearchTrials + kAutoWholeChecks + kAutoWholeRescues;

// True for the encoders the automatic quality knows (JPEG, WebP, AVIF,
// JPEG XL).
bool autoQualityApplies(Encoder encoder);

// Encodes image at quality 1..100 as the file will be; chromaSubsampled asks
// JPEG for 4:2:0 chroma (4:4:4 otherwise) and is ignored by the other
// encoders. Empty bytes on failure. image is the one findAutoQuality was
// given or, for JPEG, a mosaic of tiles cut from it (the same bands and
// format, no larger).
using AutoEncode = std::function<QByteArray(const vips::VImage &image, int quality, bool chromaSubsampled)>;

struct AutoQuality {
    bool ok = false;         // a trial was encoded and measured
    bool reached = false;    // distance <= target (else the closest trial)
    int quality = -1;        // chosen quality
    bool chromaSubsampled = false; // JPEG: 4:2:0 chosen
    double distance = 0;     // butteraugli 3-norm of the chosen encoding, all its pixels
    int trials = 0;          // encodings measured
    QByteArray bytes;        // the chosen encoding
};

// Finds the lowest quality (and for JPEG the chroma subsampling, 4:2:0 when
// it meets the target in fewer bytes) whose encoding of image, decoded with
// libvips, is within target of it: a first guess from the target, then
// secant steps kept inside a bisection bracket, in at most
// kAutoSearchTrials measured encodings (ending early at a trial just within
// the target). Images larger than about 0.3 megapixels are measured on a
// sample of their tiles during the search, and after the first trial JPEG
// encodes only those tiles (their pixels decode as in the whole file).
// JPEG XL starts at the quality whose libjxl distance is the target and
// takes the first trial within it. The search's choice is then encoded
// whole and measured on every pixel, and moved along the distance's slope
// to the lowest quality whose whole encoding is within the target (see
// kAutoWholeChecks): the distance reported is that of all the pixels, and
// the encoding is within the target whenever reached is true.
// Transparent images are compared flattened onto background (sRGB
// 0..255). Stops early (ok false) once cancel is set. May throw
// vips::VError.
AutoQuality findAutoQuality(const vips::VImage &image, Encoder encoder, double target, const AutoEncode &encode,
                            const std::vector<double> &background = {255, 255, 255},
                            const std::atomic<bool> *cancel = nullptr);

// True when an image of this size is measured on a sample of its tiles.
bool measuredOnSample(int width, int height);

// The butteraugli 3-norm distance between two images of the same size
// (reference first), compared as 8-bit sRGB without alpha (flattened onto
// background), over all their pixels (large images in pieces, which sum to
// the distance of the whole). Negative when the metric fails.
double butteraugliDistance(const vips::VImage &reference, const vips::VImage &distorted,
                           const std::vector<double> &background = {255, 255, 255});

// The butteraugli distance of every pixel of distorted against reference
// (same size, at least 8 x 8; compared as butteraugliDistance compares
// them, but whole, never sampled), row by row, and their 3-norm. Empty when
// the metric fails. About a second a megapixel: for the areas a person
// looks at, not for whole photos in a batch.
struct DistanceMap {
    int width = 0;
    int height = 0;
    std::vector<float> values;
    double distance = -1;
    bool isEmpty() const { return values.empty(); }
};
DistanceMap butteraugliMap(const vips::VImage &reference, const vips::VImage &distorted,
                           const std::vector<double> &background = {255, 255, 255});

// For checks of the JPEG search on a sample of tiles: image encoded whole
// and as the mosaic of its sampled tiles (chosen on the whole encoding), at
// one quality and chroma mode. The largest difference of a level between
// the tiles' pixels decoded both ways, leaving out the image's outer rows
// and columns and with them, the sampled distance measured both ways, and
// how many tiles touch the image's edge. All negative when image is too
// small to be sampled.
struct MosaicCheck {
    int insideDifference = -1;
    int edgeDifference = -1;
    double wholeDistance = -1;
    double mosaicDistance = -1;
    int edgeTiles = -1;
};
MosaicCheck checkJpegMosaic(const vips::VImage &image, int quality, bool subsampled, const AutoEncode &encode);

// butteraugliDistance of an encoding (decoded with libvips) to reference.
double encodedDistance(const vips::VImage &reference, const QByteArray &bytes,
                       const std::vector<double> &background = {255, 255, 255});

} // namespace pixvane::imaging
