/*
 * Draws a button with a colour swatch beside its caption and lets the user pick a new colour from
 * a dialog. Colours are held as packed numbers with red in the lowest byte and turned into QColor
 * for painting and for the dialog. A click opens the dialog, whose accepted colour goes through
 * choose(), while setColour() changes the swatch without a signal.
 */
#include "watermarkui/colorbutton.h"

#include <QColorDialog>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace pixvane {

namespace {

// The low byte is red, the reverse of QRgb: 0x0000FF gives QColor(255, 0, 0).
QColor toQColor(quint32 colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

quint32 fromQColor(const QColor &c)
{
    return static_cast<quint32>(c.red()) | (static_cast<quint32>(c.green()) << 8)
           | (static_cast<quint32>(c.blue()) << 16);
}

constexpr int kSwatchMargin = 6;

} // namespace

ColorButton::ColorButton(const QString &caption, QWidget *parent)
    : QPushButton(caption, parent)
{
    connect(this, &QPushButton::clicked, this, &ColorButton::openDialog);
}

void ColorButton::setColour(quint32 colour)
{
    // Dropping the top byte keeps the comparison in choose() to colour bits alone.
    m_colour = colour & 0xFFFFFF;
    update();
}

bool ColorButton::choose(quint32 colour)
{
    colour &= 0xFFFFFF;
    if (colour == m_colour)
        return false;
    setColour(colour);
    Q_EMIT colourChosen(m_colour);
    return true;
}

void ColorButton::openDialog()
{
    auto *dialog = new QColorDialog(toQColor(m_colour), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(text());
    connect(dialog, &QColorDialog::colorSelected, this,
            [this](const QColor &c) { choose(fromQColor(c)); });
    // open() returns at once; the choice arrives later through colorSelected, which a cancelled
    // dialog does not emit.
    dialog->open();
}

QSize ColorButton::sizeHint() const
{
    QSize hint = QPushButton::sizeHint();
    const int swatch = fontMetrics().height();
    hint.rwidth() += swatch + kSwatchMargin;
    return hint;
}

void ColorButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style paints the button without its caption, which is drawn below, to the right of the
    // swatch.
    option.text.clear();
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);

    const QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int swatch = qMin(fontMetrics().height(), content.height() - 2);
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int total = swatch + kSwatchMargin / 2 + textWidth;
    int x = content.left() + qMax(0, (content.width() - total) / 2);
    const QRect swatchRect(x, content.center().y() - swatch / 2, swatch, swatch);
    painter.fillRect(swatchRect, toQColor(m_colour));
    painter.setPen(palette().color(QPalette::Mid));
    // A one-pixel pen draws one pixel past the right and bottom edges, hence the -1.
    painter.drawRect(swatchRect.adjusted(0, 0, -1, -1));
    x += swatch + kSwatchMargin / 2;
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(QRect(x, content.top(), content.right() - x + 1, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace pixvane
