/*
 * Shows short messages on a strip inside a host window and hides them by a timer. A call to show
 * creates the panel or moves it to the host, sizes it to the text and sets the countdown; the
 * timer's ticks then count down and hide it. The panel belongs to its host and can vanish with it,
 * so it is tested before use, while the font is kept here for the next panel.
 */
#include "widgets/toast.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace pixvane {

namespace {

// red 18, green 62, blue 26
constexpr QRgb toastColour = 0xff123e1a;

// Rounds halves up, also below zero: 81 gives 41, and -7 gives -3, as when the strip is wider than
// its host.
int ceilHalf(int value)
{
    return static_cast<int>(std::ceil(static_cast<double>(value) / 2.0));
}

} // namespace

Toast::Toast(ToastStyle style, QObject *parent)
    : QObject(parent), m_style(style), m_timer(new QTimer(this))
{
    m_timer->setObjectName(QStringLiteral("Timermsg"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &Toast::TimermsgTimer);
}

Toast::~Toast()
{
    delete m_font;
    // The panel belongs to its host window and goes with it.
}

Toast *Toast::global()
{
    // Turns null when the application deletes the toast, so a later call makes a new one.
    static QPointer<Toast> instance;
    if (!instance)
        instance = new Toast(ToastStyle{}, QCoreApplication::instance());
    return instance;
}

QWidget *Toast::panel() const
{
    return m_panel;
}

QLabel *Toast::label() const
{
    return m_panel;
}

QString Toast::show(const QString &msg, int times, QWidget *host)
{
    // Without a host nothing changes; a toast already visible keeps running.
    if (!host)
        return {};

    const QSize area = m_style.centreInClientArea ? host->size() : host->frameGeometry().size();
    const int w = GetWidthText(msg) + m_style.padding;
    if (times < 1)
        times = 2;

    if (!m_panel) {
        m_panel = new QLabel(host);
        m_panel->setObjectName(QStringLiteral("mypan"));
        // Set once: a panel rebuilt after its host was destroyed gets the first host's font again.
        if (!m_font)
            m_font = new QFont(host->font());
        m_panel->setFont(*m_font); // kept when the panel moves to other windows
        m_panel->setFocusPolicy(Qt::NoFocus);
        m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
        m_panel->setAlignment(Qt::AlignCenter);
        m_panel->setTextFormat(Qt::PlainText); // paths and service texts are never markup
        m_panel->setFrameShape(QFrame::NoFrame);
        m_panel->setMargin(1);
        m_panel->setAutoFillBackground(true);
        QPalette pal = m_panel->palette();
        pal.setColor(QPalette::Window, QColor::fromRgb(toastColour));
        pal.setColor(QPalette::WindowText, Qt::white);
        m_panel->setPalette(pal);
    } else if (m_panel->parentWidget() != host) {
        // Changing the parent hides a widget, so the setVisible below is needed here too.
        m_panel->setParent(host);
    }

    m_panel->setGeometry(ceilHalf(area.width() - w), ceilHalf(area.height() - height), w, height);
    m_panel->setText(msg);
    m_panel->setVisible(true);
    // Puts the strip above sibling widgets added to the host after it.
    m_panel->raise();

    m_countdown = times;
    // The new count joins the running beat. With times = 2 a fresh toast hides after 3 s; one
    // shown 700 ms into a tick hides after 2.3 s.
    if (!m_timer->isActive()) // a running countdown is not restarted
        m_timer->start();
    return {};
}

void Toast::TimermsgTimer()
{
    if (m_countdown > 0) {
        --m_countdown;
        return;
    }
    m_timer->stop();
    // The host may have been destroyed, and the panel with it, while the timer ran.
    if (m_panel)
        m_panel->hide();
}

QString laymsg(const QString &msg, int times, QWidget *host)
{
    return Toast::global()->show(msg, times, host);
}

int GetWidthText(const QString &text)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(10);
    // Nothing is drawn on it; it only gives the metrics a device to measure for.
    QImage canvas(1, 1, QImage::Format_ARGB32_Premultiplied);
    const QFontMetrics metrics(font, &canvas);
    return metrics.horizontalAdvance(text);
}

} // namespace pixvane
