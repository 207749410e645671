/*
 * Blends one overlay layer onto an 8-bit RGB image inside libvips' lazy pipeline. blendLayer
 * checks the formats and sets up a partial image, whose pixels libvips later requests from
 * generateRepeated, region by region. Both work from one read-only RepeatedBlend that lives as
 * long as the result, since pixels are computed after blendLayer has returned.
 */
#include "watermark/waterrepeat.h"

#include <algorithm>
#include <cstring>

namespace pixvane {

namespace {

struct RepeatedBlend {
    std::shared_ptr<const WaterOverlay> overlay;
    std::size_t layer;
    QRect area;
};

int generateRepeated(VipsRegion *out, void *sequence, void *, void *client, gboolean *)
{
    auto *in = static_cast<VipsRegion *>(sequence);
    const auto *blend = static_cast<const RepeatedBlend *>(client);
    const VipsRect *r = &out->valid;
    if (vips_region_prepare(in, r) != 0)
        return -1;
    const QImage &tile = blend->overlay->layers[blend->layer].image;
    const int tileWidth = tile.width(), tileHeight = tile.height();
    const QRect &area = blend->area;
    // The columns this region shares with the area. When left >= right they do not meet, and the
    // rows stay plain copies of the input.
    const int left = std::max(r->left, area.left());
    const int right = std::min(r->left + r->width, area.right() + 1); // past the last column
    for (int y = r->top; y < r->top + r->height; ++y) {
        VipsPel *row = VIPS_REGION_ADDR(out, r->left, y);
        std::memcpy(row, VIPS_REGION_ADDR(in, r->left, y), std::size_t(r->width) * 3);
        if (y < area.top() || y > area.bottom() || left >= right)
            continue;
        const auto *src = reinterpret_cast<const QRgb *>(tile.constScanLine((y - area.top()) % tileHeight));
        // Phase of the pattern at the first blended column: with a tile 100 wide, area.left() 20
        // and left 250, tx starts at 230 % 100 = 30. The loop then wraps it without a division for
        // each pixel.
        int tx = (left - area.left()) % tileWidth;
        for (int x = left; x < right; ++x, tx = tx + 1 == tileWidth ? 0 : tx + 1) {
            const QRgb l = src[tx];
            const int alpha = qAlpha(l);
            if (alpha == 0)
                continue;
            // round(under * keep / 255 + over): the sum never ends in
            // exactly a half, so adding 127 before dividing rounds it.
            const int keep = 255 - alpha;
            VipsPel *p = row + std::size_t(x - r->left) * 3;
            // The layer's colour is premultiplied, so it is not multiplied by alpha again. With
            // 200 underneath, alpha 128 and red 100: (200 * 127 + 25500 + 127) / 255 = 200.
            p[0] = VipsPel(std::min(255, (p[0] * keep + 255 * qRed(l) + 127) / 255));
            p[1] = VipsPel(std::min(255, (p[1] * keep + 255 * qGreen(l) + 127) / 255));
            p[2] = VipsPel(std::min(255, (p[2] * keep + 255 * qBlue(l) + 127) / 255));
        }
    }
    return 0;
}

} // namespace

std::optional<vips::VImage> blendLayer(const vips::VImage &image, std::shared_ptr<const WaterOverlay> overlay,
                                       std::size_t layer, QRect area)
{
    if (image.format() != VIPS_FORMAT_UCHAR || image.bands() != 3 || image.coding() != VIPS_CODING_NONE || !overlay
        || layer >= overlay->layers.size() || overlay->layers[layer].image.isNull())
        return std::nullopt;
    const QImage &tile = overlay->layers[layer].image;
    if (tile.format() != QImage::Format_ARGB32_Premultiplied)
        return std::nullopt;
    VipsImage *in = image.get_image();
    VipsImage *out = vips_image_new();
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, in, nullptr) != 0) {
        g_object_unref(out);
        throw vips::VError();
    }
    // The result holds its source and the tile until it is closed.
    g_object_ref(in);
    // out takes over the reference added above and drops it when it closes; image keeps its own.
    vips_object_local(out, in);
    auto *blend = new RepeatedBlend{std::move(overlay), layer, area & QRect(0, 0, image.width(), image.height())};
    // Connected before generation is set up, so that the unref on failure below frees blend too.
    g_signal_connect(out, "close", G_CALLBACK(+[](VipsImage *, gpointer data) { delete static_cast<RepeatedBlend *>(data); }),
                     blend);
    if (vips_image_generate(out, vips_start_one, generateRepeated, vips_stop_one, in, blend) != 0) {
        g_object_unref(out);
        throw vips::VError();
    }
    return vips::VImage(out);
}

} // namespace pixvane
