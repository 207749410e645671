#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QFont;
class QLabel;
class QTimer;
class QWidget;

namespace pixvane {

// How a toast strip is sized and placed on its host.
struct ToastStyle {
    int padding = 40;                // added to the measured text width
    bool centreInClientArea = false; // false: centred on the host's outer frame size
};

// A self-hiding dark green strip with white plain text (never markup: paths
// and service texts are shown as they are). One panel serves every
// host: showing a toast on another window moves the panel there. The panel
// keeps the font of the first host it was shown on, never takes the focus
// and never blocks. The countdown runs on the timer "Timermsg" (1000 ms):
// a toast shown for n ticks stays for n ticks plus the tick that hides it.
class Toast : public QObject {
    Q_OBJECT
public:
    explicit Toast(ToastStyle style = {}, QObject *parent = nullptr);
    ~Toast() override;

    // The program-wide toast (default style), owned by the application.
    static Toast *global();

    // Shows msg on host for times ticks (times < 1 means 2). Returns an
    // empty text.
    QString show(const QString &msg, int times, QWidget *host);

    // The panel, or nullptr before the first toast (or after its host was
    // destroyed). label() is the same widget; its text may be replaced while
    // the toast is visible, the size stays.
    QWidget *panel() const;
    QLabel *label() const;
    QTimer *timer() const { return m_timer; }
    int countdown() const { return m_countdown; }
    const ToastStyle &style() const { return m_style; }

    // Height of the strip in pixels.
    static constexpr int height = 40;

public Q_SLOTS:
    // One tick of the countdown: count down, or stop the timer and hide.
    void TimermsgTimer();

private:
    ToastStyle m_style;
    QTimer *m_timer = nullptr;
    QPointer<QLabel> m_panel;
    QFont *m_font = nullptr; // the font taken from the first host
    int m_countdown = 0;
};

// Shows msg as the program-wide toast on host. Returns an empty text.
QString laymsg(const QString &msg, int times, QWidget *host);

// Width in pixels of text in the default font face at 10 points, measured on
// an off-screen bitmap.
int GetWidthText(const QString &text);

} // namespace pixvane
