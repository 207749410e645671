#include "imaging/autoquality.h"

#include "imaging/writer.h"

#include <jxl/butteraugli.h>

#include <algorithm>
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
    // The metric's cost grows with the pixels (about half a second a
    // megapixel): above kAutoMeasurePixels both sides are measured on a copy
    // shrunk to that size. The shrink hides part of the fine artefacts, so
    // the distance of a very large image reads somewhat low.
    const qint64 pixels = qint64(image.width()) * image.height();
    if (pixels > kAutoMeasurePixels) {
        const double scale = std::sqrt(double(kAutoMeasurePixels) / double(pixels));
        image = image.resize(scale, VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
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

double distanceOf(const Pixels &reference, const Pixels &distorted)
{
    if (reference.width != distorted.width || reference.height != distorted.height || reference.data.empty())
        return -1;
    // Butteraugli works on blocks of 8 pixels and more.
    if (reference.width < 8 || reference.height < 8)
        return -1;
    const std::unique_ptr<JxlButteraugliApi, ApiDeleter> api(JxlButteraugliApiCreate(nullptr));
    if (!api)
        return -1;
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const std::unique_ptr<JxlButteraugliResult, ResultDeleter> result(
        JxlButteraugliCompute(api.get(), uint32_t(reference.width), uint32_t(reference.height), &format,
                              reference.data.data(), reference.data.size(), &format, distorted.data.data(),
                              distorted.data.size()));
    if (!result)
        return -1;
    return double(JxlButteraugliResultGetDistance(result.get(), 3.0f));
}

// Decodes an encoding with libvips into the metric's form.
std::optional<Pixels> decodedPixels(const QByteArray &bytes, const std::vector<double> &background)
{
    if (bytes.isEmpty())
        return std::nullopt;
    // new_from_buffer does not copy: the pixels are taken out before bytes goes.
    const VImage decoded = VImage::new_from_buffer(bytes.constData(), size_t(bytes.size()), "");
    return pixelsOf(decoded, background);
}

// Roughly the distance of a libjpeg-turbo encoding of a photo at a quality,
// for the first guess: (quality, distance), quality falling.
constexpr std::pair<int, double> kTypical[] = {
    {98, 0.35}, {95, 0.5}, {90, 0.7}, {80, 1.17}, {70, 1.42}, {50, 1.76}, {30, 2.4}, {10, 4.0}};

int firstGuess(double target)
{
    if (target <= kTypical[0].second)
        return kTypical[0].first;
    for (size_t i = 1; i < std::size(kTypical); ++i) {
        const auto [q1, d1] = kTypical[i - 1];
        const auto [q2, d2] = kTypical[i];
        if (target <= d2) {
            const double t = (target - d1) / (d2 - d1);
            return int(std::lround(q1 + t * (q2 - q1)));
        }
    }
    return std::size(kTypical) ? kTypical[std::size(kTypical) - 1].first : 50;
}

// The distance change a quality step brings, about, before two trials tell.
constexpr double kTypicalSlope = 0.04;

struct Trial {
    int quality = 0;
    bool subsampled = false;
    double distance = 0;
    QByteArray bytes;
};

struct Search {
    std::optional<Trial> lowestPassing; // lowest quality within the target
    std::vector<Trial> missed;          // the trials above the target
    int trials = 0;
    bool failed = false;                // the metric or an encoding failed
};

// The lowest quality in low..high within target for one chroma mode, in at
// most budget trials: the guess, then a secant step between the nearest
// trials on either side (the typical slope while there is only one side),
// kept strictly inside the bracket, so that the search ends by bisection at
// worst. Stops when the bracket is closed, and when a failing trial already
// takes at least sizeToBeat bytes (every passing one above it takes more).
Search searchMode(const Pixels &reference, const AutoEncode &encode, const std::vector<double> &background,
                  bool subsampled, int low, int high, int guess, double target, int budget, qint64 sizeToBeat)
{
    Search s;
    std::optional<Trial> fail; // highest quality above the target
    // Aim slightly inside the target: a step lands on the right side more often.
    const double aim = target * 0.97;
    int q = std::clamp(guess, low, high);
    while (s.trials < budget) {
        if (threadCancelled()) {
            s.failed = true;
            return s;
        }
        Trial t;
        t.quality = q;
        t.subsampled = subsampled;
        t.bytes = encode(q, subsampled);
        ++s.trials;
        const std::optional<Pixels> decoded = decodedPixels(t.bytes, background);
        t.distance = decoded ? distanceOf(reference, *decoded) : -1;
        if (t.distance < 0) {
            s.failed = true;
            return s;
        }
        const bool passes = t.distance <= target;
        if (passes) {
            s.lowestPassing = t;
        } else {
            // A higher quality that brings the distance no lower: the
            // image sits on a floor of the metric (a flat colour a level
            // off after the colour conversion) that no quality removes.
            const bool floor = fail && t.quality > fail->quality && t.distance >= fail->distance * 0.98;
            s.missed.push_back(t);
            fail = t;
            if (floor || (sizeToBeat > 0 && t.bytes.size() >= sizeToBeat))
                break;
        }
        const int lowEnd = fail ? fail->quality : low - 1;     // known above the target
        const int highEnd = s.lowestPassing ? s.lowestPassing->quality : high + 1; // known within
        if (highEnd - lowEnd <= 1)
            break;
        double next = 0;
        if (s.lowestPassing && fail) {
            const double d1 = fail->distance;
            const double d2 = s.lowestPassing->distance;
            const double slope = d1 > d2 ? (d1 - aim) / (d1 - d2) : 0.5;
            next = fail->quality + slope * (s.lowestPassing->quality - fail->quality);
        } else {
            next = t.quality + (t.distance - aim) / kTypicalSlope;
        }
        q = int(std::ceil(next));
        q = std::clamp(q, lowEnd + 1, highEnd - 1);
    }
    return s;
}

} // namespace

bool autoQualityApplies(Encoder encoder)
{
    return encoder == Encoder::Jpeg || encoder == Encoder::Webp;
}

double butteraugliDistance(const VImage &reference, const VImage &distorted, const std::vector<double> &background)
{
    const std::optional<Pixels> a = pixelsOf(reference, background);
    const std::optional<Pixels> b = pixelsOf(distorted, background);
    return a && b ? distanceOf(*a, *b) : -1;
}

double encodedDistance(const VImage &reference, const QByteArray &bytes, const std::vector<double> &background)
{
    const std::optional<Pixels> a = pixelsOf(reference, background);
    const std::optional<Pixels> b = decodedPixels(bytes, background);
    return a && b ? distanceOf(*a, *b) : -1;
}

AutoQuality findAutoQuality(const VImage &image, Encoder encoder, double target, const AutoEncode &encode,
                            const std::vector<double> &background)
{
    AutoQuality out;
    if (!autoQualityApplies(encoder) || target <= 0)
        return out;
    const std::optional<Pixels> reference = pixelsOf(image, background);
    if (!reference)
        return out;
    const bool jpeg = encoder == Encoder::Jpeg;
    const int low = jpeg ? 10 : 5;
    const int high = 100;
    const int guess = firstGuess(target);

    auto take = [&](const Trial &t, bool reached) {
        out.ok = true;
        out.reached = reached;
        out.quality = t.quality;
        out.chromaSubsampled = jpeg && t.subsampled;
        out.distance = t.distance;
        out.bytes = t.bytes;
    };

    // 4:2:0 first: it meets the target in fewer bytes on most photos.
    const Search first = searchMode(*reference, encode, background, jpeg, low, high, guess, target,
                                    jpeg ? kAutoTrialsPerMode : kMaxAutoTrials, 0);
    out.trials = first.trials;
    if (first.failed)
        return out;
    // Out of reach: the smallest trial about as close as the closest one.
    auto takeClosest = [&](const Search &a, const std::optional<Search> &b) {
        std::vector<Trial> missed = a.missed;
        if (b)
            missed.insert(missed.end(), b->missed.begin(), b->missed.end());
        double best = -1;
        for (const Trial &t : missed)
            if (best < 0 || t.distance < best)
                best = t.distance;
        const Trial *chosen = nullptr;
        for (const Trial &t : missed)
            if (t.distance <= best * 1.05 + 1e-9 && (!chosen || t.bytes.size() < chosen->bytes.size()))
                chosen = &t;
        if (chosen)
            take(*chosen, false);
    };
    if (!jpeg) {
        if (first.lowestPassing)
            take(*first.lowestPassing, true);
        else
            takeClosest(first, std::nullopt);
        return out;
    }

    // 4:4:4 keeps the colour of sharp edges (text, red lines), which 4:2:0
    // blurs at any quality: tried when 4:2:0 missed the target or needed a
    // high quality for it, below that quality (4:4:4 at the same quality is
    // larger), and taken only when smaller.
    constexpr int kChromaSuspect = 85;
    const int left = kMaxAutoTrials - first.trials;
    std::optional<Search> second;
    if (!first.lowestPassing) {
        second = searchMode(*reference, encode, background, false, low, high, guess, target, left, 0);
    } else if (first.lowestPassing->quality >= kChromaSuspect && first.lowestPassing->quality > low) {
        const Trial &p = *first.lowestPassing;
        second = searchMode(*reference, encode, background, false, low, p.quality - 1,
                            std::min(guess, p.quality - 1), target, left, p.bytes.size());
    }
    if (second) {
        out.trials += second->trials;
        if (second->failed)
            return out;
    }

    const std::optional<Trial> &a = first.lowestPassing;
    const std::optional<Trial> b = second ? second->lowestPassing : std::nullopt;
    if (a && b)
        take(b->bytes.size() < a->bytes.size() ? *b : *a, true);
    else if (a || b)
        take(a ? *a : *b, true);
    else
        takeClosest(first, second);
    return out;
}

} // namespace pixvane::imaging
