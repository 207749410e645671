#include "imaging/imageinfo.h"

#include <QCoreApplication>

#include <atomic>

namespace pixvane::imaging {

namespace {

std::atomic<qint64> g_pixelLimit{kDefaultPixelLimit};

} // namespace

qint64 pixelLimit() { return g_pixelLimit.load(); }

void setPixelLimit(qint64 pixels) { g_pixelLimit.store(pixels > 0 ? pixels : kDefaultPixelLimit); }

Result checkPixels(qint64 width, qint64 height)
{
    if (width < 1 || height < 1)
        return Result::failure(QCoreApplication::translate("imaging", "图片尺寸无效（%1 x %2）").arg(width).arg(height));
    if (width * height > pixelLimit())
        return Result::failure(QCoreApplication::translate("imaging", "图片过大（%1 x %2 像素，上限 %3 像素）")
                                   .arg(width).arg(height).arg(pixelLimit()));
    return Result::success();
}

} // namespace pixvane::imaging
