#include "imaging/watermarkapply.h"

#include "imaging/colour.h"
#include "util/regularfile.h"
#include "watermark/waterrepeat.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>

#include <algorithm>

using vips::VImage;

namespace pixvane::imaging {

namespace {

// A logo or sample is a picture of a few megabytes at most.
constexpr qint64 kMaxPictureBytes = 256 * 1024 * 1024;

// The size of the picture at path, read from its header; empty when there is
// no regular file there or it is not a picture.
QSize pictureSize(const QString &path)
{
    const FileBytes file = readRegularFile(path, kMaxPictureBytes);
    if (!file.ok())
        return {};
    QBuffer buffer;
    buffer.setData(file.bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

bool drawsText(const WaterSettings &s)
{
    return s.isfontwater && !s.text.isEmpty() && s.fontsize > 0;
}

bool drawsLogo(const WaterSettings &s)
{
    return s.ispicwater && s.alpha > 0;
}

// The layer as a libvips image of its own memory: RGBA, premultiplied.
VImage layerImage(const QImage &layer)
{
    const QImage rgba = layer.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // Rows of 32-bit pixels have no padding.
    VipsImage *image = vips_image_new_from_memory_copy(rgba.constBits(), size_t(rgba.sizeInBytes()), rgba.width(),
                                                       rgba.height(), 4, VIPS_FORMAT_UCHAR);
    if (!image)
        throw vips::VError();
    return VImage(image).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// 8-bit sRGB or 16-bit RGB, with alpha when the image has one: the spaces
// the layer is blended in.
VImage toBlendSpace(VImage image)
{
    if (image.coding() != VIPS_CODING_NONE) {
        VipsImage *decoded = nullptr;
        if (vips_image_decode(image.get_image(), &decoded) != 0)
            throw vips::VError();
        image = VImage(decoded);
    }
    if (image.interpretation() == VIPS_INTERPRETATION_CMYK)
        return srgbFromCmyk(image);
    const bool wide = image.format() == VIPS_FORMAT_USHORT;
    if (image.format() == VIPS_FORMAT_UCHAR || wide) {
        const VipsInterpretation rgb = wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB;
        if (image.bands() >= 3)
            return image.interpretation() == rgb ? image
                                                 : image.copy(VImage::option()->set("interpretation", rgb));
        // Grey: the watermark may have colour.
        return image.copy(VImage::option()->set("interpretation", wide ? VIPS_INTERPRETATION_GREY16
                                                                       : VIPS_INTERPRETATION_B_W))
            .colourspace(wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
    }
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.format() != VIPS_FORMAT_UCHAR)
        image = image.cast(VIPS_FORMAT_UCHAR);
    return image;
}

// out = round(under * (1 - A / 255) + layer * k), in the area the layer
// covers, under premultiplied by its own alpha when it has one. k maps
// 0..255 onto the image's range. The layer's parts come ready (see
// PreparedWatermark::BlendLayer), half a level added for the rounding a
// cast to integers leaves out (it truncates; a sum at exactly .5 never
// occurs: the sums are multiples of 1/255).
VImage blendAt(const VImage &image, const QRect &area, const VImage &keep, const VImage &colour)
{
    const bool wide = image.format() == VIPS_FORMAT_USHORT;
    const double maxAlpha = wide ? 65535.0 : 255.0;
    const bool alpha = image.bands() == 4;
    // With alpha, the half level is added after unpremultiplying.
    const double k = wide ? 257.0 : 1.0;
    VImage over = alpha ? colour : colour.extract_band(0, VImage::option()->set("n", 3));
    if (wide || alpha)
        over = over.linear(k, -0.5 * k + (alpha ? 0.0 : 0.5));
    // The layer is spread to the image's size (keep 1, nothing over it
    // outside its area) rather than its area cut out and put back: a
    // source that decodes top to bottom must be read by one branch only,
    // or libvips finds a row asked for after it has passed.
    const auto spread = [&](const VImage &part, double outside) {
        return part.embed(area.x(), area.y(), image.width(), image.height(),
                          VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)
                              ->set("background", std::vector<double>(size_t(part.bands()), outside)));
    };
    VImage under = image;
    if (alpha)
        under = under.premultiply(VImage::option()->set("max_alpha", maxAlpha));
    VImage blended = under * spread(keep, 1.0) + spread(over, 0.0);
    if (!alpha)
        return blended.cast(image.format());
    blended = blended.unpremultiply(VImage::option()->set("max_alpha", maxAlpha)).linear(1.0, 0.5).cast(image.format());
    // Where nothing shows, the image keeps its own pixels (premultiplying
    // would have cleared the colour of its fully transparent ones). Both
    // branches read the same rows at once.
    return (blended.extract_band(3) == 0).ifthenelse(image, blended);
}

} // namespace

QImage readPicture(const QString &path, QString *why)
{
    const FileBytes file = readRegularFile(path, kMaxPictureBytes);
    if (!file.ok()) {
        if (why)
            *why = file.message;
        return {};
    }
    QBuffer buffer;
    buffer.setData(file.bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull() && why)
        *why = path + QStringLiteral(": ") + reader.errorString();
    return image;
}

Result PreparedWatermark::fromSettings(const WaterSettings &settings, const QImage &logo, int referenceSide,
                                       std::shared_ptr<const PreparedWatermark> *prepared)
{
    const bool text = drawsText(settings);
    const bool picture = drawsLogo(settings);
    if (!text && !picture)
        return Result::failure(QCoreApplication::translate("imaging", "水印设置中没有开启文字水印（含文字）或图片水印"));
    if (picture && logo.isNull())
        return Result::failure(QCoreApplication::translate("imaging", "水印图片无法读取"));
    if (text && !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return Result::failure(QCoreApplication::translate("imaging", "文字水印需要字体，本程序未启用字体支持"));
    std::shared_ptr<PreparedWatermark> made(new PreparedWatermark);
    made->m_settings = settings;
    if (picture)
        made->m_logo = logo;
    made->m_referenceSide = referenceSide > 0 ? referenceSide : kDefaultReferenceSide;
    *prepared = made;
    return Result::success();
}

Result PreparedWatermark::load(const QString &iniPath, std::shared_ptr<const PreparedWatermark> *prepared)
{
    if (!QFileInfo::exists(iniPath))
        return Result::failure(QCoreApplication::translate("imaging", "水印设置文件不存在：%1").arg(iniPath));
    // A colour that cannot be read is drawn in its default, as the designer
    // does; a file that cannot be read at all is no design.
    const WaterLoad loaded = loadWaterSettings(iniPath);
    if (!loaded.file)
        return Result::failure(QCoreApplication::translate("imaging", "水印设置文件无法读取：%1").arg(loaded.file.message));
    const WaterSettings &s = loaded.settings;
    const QDir folder = QFileInfo(iniPath).absoluteDir();
    QImage logo;
    if (drawsLogo(s)) {
        const QString logoPath = s.logo.isEmpty() ? folder.filePath(QStringLiteral("logob.png")) : s.logo;
        QString why;
        logo = readPicture(logoPath, &why);
        if (logo.isNull())
            return Result::failure(QCoreApplication::translate("imaging", "水印图片无法读取：%1").arg(why));
    }
    int reference = kDefaultReferenceSide;
    const QSize sample = pictureSize(folder.filePath(QStringLiteral("water.jpg")));
    if (sample.isValid() && !sample.isEmpty())
        reference = std::min(sample.width(), sample.height());
    return fromSettings(s, logo, reference, prepared);
}

double PreparedWatermark::scaleFor(QSize picture) const
{
    const int side = std::min(picture.width(), picture.height());
    return side == m_referenceSide ? 1.0 : double(side) / double(m_referenceSide);
}

PreparedWatermark::Rendered PreparedWatermark::renderedFor(QSize picture) const
{
    const quint64 key = (quint64(quint32(picture.width())) << 32) | quint32(picture.height());
    const std::lock_guard lock(m_mutex);
    if (auto it = m_cache.find(key); it != m_cache.end())
        return it->second;
    const double scale = scaleFor(picture);
    auto overlay = std::make_shared<WaterOverlay>(
        renderWaterOverlay(scaledWaterSettings(m_settings, scale), picture, scaledWaterLogo(m_logo, scale)));
    Rendered rendered{overlay, {}};
    for (const WaterOverlay::Layer &layer : overlay->layers) {
        // Made once, held in memory: each output only adds its own part.
        const VImage rgba = layerImage(layer.image);
        BlendLayer blend{rgba.extract_band(3).linear(-1.0 / 255.0, 1.0).copy_memory(), rgba.linear(1.0, 0.5).copy_memory()};
        if (!layer.repeatedOver.isEmpty()) {
            // A tile: repeated over the layer's area as it is read, held once.
            const QSize area = layer.repeatedOver;
            const auto repeated = [area](const VImage &tile) {
                return tile.replicate((area.width() + tile.width() - 1) / tile.width(),
                                      (area.height() + tile.height() - 1) / tile.height())
                    .extract_area(0, 0, area.width(), area.height());
            };
            blend = {repeated(blend.keep), repeated(blend.colour)};
        }
        rendered.layers.push_back(blend);
    }
    // Runs of one size are the rule; a run of many sizes keeps a few.
    if (m_cache.size() >= 32)
        m_cache.clear();
    m_cache.emplace(key, rendered);
    return rendered;
}

std::shared_ptr<const WaterOverlay> PreparedWatermark::overlayFor(QSize picture) const
{
    return renderedFor(picture).overlay;
}

VImage PreparedWatermark::apply(const VImage &source, bool framed) const
{
    int frameHeight = source.height();
    if (framed && source.get_typeof(VIPS_META_PAGE_HEIGHT) == G_TYPE_INT) {
        const int pageHeight = source.get_int(VIPS_META_PAGE_HEIGHT);
        if (pageHeight > 0 && pageHeight < source.height() && source.height() % pageHeight == 0)
            frameHeight = pageHeight;
    }
    const Rendered rendered = renderedFor(QSize(source.width(), frameHeight));
    if (rendered.overlay->isEmpty())
        return source;
    VImage image = toBlendSpace(source);
    for (int top = 0; top < image.height(); top += frameHeight)
        for (size_t i = 0; i < rendered.layers.size(); ++i) {
            const WaterOverlay::Layer &layer = rendered.overlay->layers[i];
            const QRect area = layer.area().translated(0, top);
            // 8-bit RGB: one pass, straight from the layer.
            if (const auto blended = blendLayer(image, rendered.overlay, i, area))
                image = *blended;
            else
                image = blendAt(image, area, rendered.layers[i].keep, rendered.layers[i].colour);
        }
    return image;
}

} // namespace pixvane::imaging
