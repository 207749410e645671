#pragma once

#include <QElapsedTimer>
#include <QString>

class QTextStream;

namespace pixvane::cli {

// Columns a text takes on a terminal: East Asian wide and full-width
// characters take two, combining marks none.
int displayWidth(const QString &text);

// text cut to at most `columns` columns, keeping its end (where a path has
// the file's name) behind a "…".
QString elideLeft(const QString &text, int columns);

// "58/300  19%  4.2 个/秒  剩余 0:57  IMG_0001.jpg": entries done of all, the
// rate and the time left at that rate after `seconds`, and the file finished
// last. Without a rate yet (nothing done, or no time passed) the rate and the
// time left are left out.
QString progressText(int done, int total, double seconds, const QString &file);

// The one line on a terminal's standard error that tells how far a run is,
// redrawn in place. Other output clears it first and redraws it after, so it
// always stays the last line of the terminal. It never goes wider than the
// terminal, since a wrapped line could not be redrawn in place.
class ProgressLine {
public:
    // fd: the terminal's descriptor, for its width; err writes to it.
    ProgressLine(QTextStream &err, int fd);

    void update(int done, int total);
    void setFile(const QString &file);
    // Draws the line again with the time passed (at most ten times a second
    // unless force).
    void redraw(bool force = false);
    // Removes the line, before other output or at the end.
    void clear();

private:
    QTextStream &m_err;
    int m_fd;
    int m_done = 0;
    int m_total = 0;
    QString m_file;
    QElapsedTimer m_started;
    QElapsedTimer m_drawn;
    bool m_shown = false;
};

} // namespace pixvane::cli
