#pragma once

#include <QPushButton>

namespace pixvane {

// A push button that shows a swatch of its colour beside its caption. A click
// opens the colour dialog; only when the user confirms a colour different
// from the current one does the button take it and emit colourChosen.
// setColour() never emits.
class ColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorButton(const QString &caption, QWidget *parent = nullptr);

    // Window colour value: red + green * 256 + blue * 65536.
    quint32 colour() const { return m_colour; }
    void setColour(quint32 colour);

    // What a confirmed dialog does: takes colour and emits colourChosen when
    // it differs from the current one. Returns whether it did.
    bool choose(quint32 colour);

    QSize sizeHint() const override;

Q_SIGNALS:
    void colourChosen(quint32 colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openDialog();

    quint32 m_colour = 0;
};

} // namespace pixvane
