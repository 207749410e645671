#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace pixvane {

// The preview box: shows a picture fitted proportionally into the box
// (shrunk when larger, never enlarged, centred), or a notice text when there
// is no picture to show.
class PreviewImage : public QWidget {
    Q_OBJECT
public:
    explicit PreviewImage(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    void setNotice(const QString &notice);

    const QImage &image() const { return m_image; }
    const QString &notice() const { return m_notice; }

    QSize sizeHint() const override { return {517, 517}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    QImage m_scaled; // m_image fitted into the box, made when the box size changes
    QString m_notice;
};

} // namespace pixvane
