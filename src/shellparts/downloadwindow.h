#pragma once

#include "util/http.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace pixvane {

// A small window that downloads one file with a progress bar, a percentage,
// a status line and a log. The caller sets what to fetch and where to put it,
// then shows the window; nothing is fetched before "开始下载". Closing only
// hides it.
class TForm_down : public QWidget {
    Q_OBJECT
public:
    explicit TForm_down(QWidget *parent = nullptr);
    ~TForm_down() override;

    // Set by the caller before showing the window.
    QString downurl;        // address to fetch
    // When set, gives the address afresh for every download (a mirror drawn
    // anew each time); downurl then shows the latest one.
    std::function<QString()> nextUrl;
    QString downtofilename; // full path of the file to write (created or replaced)
    QString subtitle;       // name of the thing fetched, in front of its status texts
    bool isautoopen = false; // open the file after a successful download

    // How the address may be reached (TLS policy, plain http allowed or not).
    HttpOptions httpOptions;
    DownloadCheck check;    // what the file must be before it is kept
    // Opens the downloaded file (default: openDownloadedFile).
    std::function<bool(const QString &path)> openFile;

    // "开始下载".
    void Button1Click();
    // Fetches picurl into fname with progress (asynchronous; downloadFinished
    // follows). Read time-out ten minutes unless httpOptions says otherwise.
    void downpic(const QString &picurl, const QString &fname);
    bool isDownloading() const { return m_job && !m_job->isFinished(); }

    // Starts a program file, or hands any other file to the desktop.
    static bool openDownloadedFile(const QString &path);

Q_SIGNALS:
    void downloadFinished(bool ok, const QString &message);

private:
    void onBegin(qint64 total);
    void onWork(qint64 count);
    void onEnd();

    qint64 m_total = 0;
    qint64 m_startSecond = 0;
    qint64 m_elapsed = 0;
    QPointer<HttpJob> m_job;

    QLabel *Image1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Button1 = nullptr;
    QLabel *Static_status = nullptr;
};

} // namespace pixvane
