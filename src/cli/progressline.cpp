/*
 * Draws a progress line on a terminal and rewrites it in place. update() stores the counts and
 * setFile() the name; redraw() turns them into text with progressText(), cuts it to the terminal
 * width and writes it to the stream. Widths are counted in terminal columns, not characters,
 * because a wide character fills two. clear() wipes the line so that other output can start on an
 * empty one.
 */
#include "cli/progressline.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cmath>

#ifndef Q_OS_WIN
#include <sys/ioctl.h>
#endif

namespace pixvane::cli {

namespace {

bool isWide(char32_t c)
{
    // The wide and full-width blocks of Unicode's East Asian Width: Hangul
    // Jamo, CJK and its punctuation, Hiragana to Yi, Hangul syllables, CJK
    // compatibility, vertical and full-width forms, emoji, the
    // supplementary ideographic planes.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF)
        || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE19)
        || (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6)
        || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

int charWidth(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return 0;
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || category == QChar::Other_Format)
        return 0;
    return isWide(c) ? 2 : 1;
}

// "0:57", "12:05", "1:02:03".
QString duration(qint64 seconds)
{
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    return h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'))
                 : QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

int terminalColumns(int fd)
{
#ifndef Q_OS_WIN
    winsize size{};
    // A reported width of 0 counts as unknown, like a failed call, and falls through to COLUMNS
    // and then 80.
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#else
    Q_UNUSED(fd)
#endif
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

} // namespace

int displayWidth(const QString &text)
{
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += charWidth(c);
    return width;
}

QString elideLeft(const QString &text, int columns)
{
    if (displayWidth(text) <= columns)
        return text;
    if (columns < 1)
        return QString();
    const QList<uint> chars = text.toUcs4();
    // Characters are taken from the end while they fit: "abcdef" in 4 columns gives "…def". If a
    // wide character would overshoot by one column, the result stays one short.
    int width = 1; // the "…"
    qsizetype from = chars.size();
    while (from > 0 && width + charWidth(chars[from - 1]) <= columns)
        width += charWidth(chars[--from]);
    return QStringLiteral("…")
        + QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData() + from), chars.size() - from);
}

QString progressText(int done, int total, double seconds, const QString &file)
{
    QStringList parts;
    parts.append(QStringLiteral("%1/%2").arg(done).arg(total));
    // Integer division rounds down, so 199 of 200 shows 99%. An empty job counts as complete.
    parts.append(QStringLiteral("%1%").arg(total > 0 ? done * 100 / total : 100));
    if (done > 0 && seconds > 0) {
        const double rate = done / seconds;
        const QString number = rate < 10 ? QString::number(rate, 'f', 1) : QString::number(qRound64(rate));
        parts.append(QCoreApplication::translate("cli", "%1 个/秒").arg(number));
        // With 20 of 50 done in 8 seconds the rate is 2.5, and 30 / 2.5 gives "0:12". Rounding up
        // keeps "0:00" from showing while work remains.
        if (done < total)
            parts.append(QCoreApplication::translate("cli", "剩余 %1")
                             .arg(duration(qint64(std::ceil((total - done) / rate)))));
    }
    if (!file.isEmpty())
        parts.append(file);
    return parts.join(QStringLiteral("  "));
}

ProgressLine::ProgressLine(QTextStream &err, int fd)
    : m_err(err)
    , m_fd(fd)
{
    m_started.start();
}

void ProgressLine::update(int done, int total)
{
    m_done = done;
    m_total = total;
    // The last update skips the throttle, so the final count gets drawn.
    redraw(done == total);
}

void ProgressLine::setFile(const QString &file)
{
    m_file = file;
}

void ProgressLine::redraw(bool force)
{
    // At most one unforced redraw per 100 ms; an invalid timer means the line is drawn at once.
    if (!force && m_drawn.isValid() && m_drawn.elapsed() < 100)
        return;
    m_drawn.start();
    // One column is left free: a line that fills the last column makes some
    // terminals wrap before the next redraw.
    const int columns = terminalColumns(m_fd) - 1;
    const QString figures = progressText(m_done, m_total, m_started.elapsed() / 1000.0, QString());
    QString text = figures;
    // The 2 is the separator before the name. With 79 columns and figures 30 wide, 47 remain;
    // below 8 the name is dropped.
    const int room = columns - displayWidth(figures) - 2;
    if (!m_file.isEmpty() && room >= 8)
        text += QStringLiteral("  ") + elideLeft(m_file, room);
    else if (displayWidth(text) > columns)
        text = elideLeft(text, columns);
    // Erasing first keeps the tail of a longer previous line from showing. The flush is needed
    // because no newline is written.
    m_err << "\r\033[K" << text << Qt::flush;
    m_shown = true;
}

void ProgressLine::clear()
{
    if (!m_shown)
        return;
    m_err << "\r\033[K" << Qt::flush;
    m_shown = false;
    // Drawn again at the next update, however soon.
    m_drawn.invalidate();
}

} // namespace pixvane::cli
