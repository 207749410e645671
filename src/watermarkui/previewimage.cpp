/*
 * Paints a picture centred in the widget, or a framed notice while no picture is set. setImage()
 * and setNotice() each clear what the other set, and paintEvent() keeps the scaled copy so that
 * repaints at the same size need no new scaling.
 */
#include "watermarkui/previewimage.h"

#include <QPainter>

namespace pixvane {

PreviewImage::PreviewImage(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(200, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PreviewImage::setImage(const QImage &image)
{
    m_image = image;
    // paintEvent() compares sizes alone, so an old copy of equal size would hide the new picture.
    m_scaled = QImage();
    m_notice.clear();
    update();
}

void PreviewImage::setNotice(const QString &notice)
{
    m_image = QImage();
    m_scaled = QImage();
    m_notice = notice;
    update();
}

void PreviewImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect box = rect();
    if (!m_image.isNull()) {
        QSize size = m_image.size();
        // A 1000 x 500 picture in a 517 x 517 box becomes 517 x 258; one that fits keeps its size.
        if (size.width() > box.width() || size.height() > box.height())
            size.scale(box.size(), Qt::KeepAspectRatio);
        if (m_scaled.size() != size)
            m_scaled = size == m_image.size()
                           ? m_image
                           : m_image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(box.center());
        painter.drawImage(target.topLeft(), m_scaled);
        return;
    }
    painter.fillRect(box, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(box.adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, m_notice);
}

} // namespace pixvane
