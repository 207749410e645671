#include "shellparts/downloadwindow.h"

#include "util/helpers.h"
#include "widgets/decor.h"
#include "widgets/toast.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

namespace pixvane {

namespace {

constexpr int kDownloadReadTimeoutMs = 600000;

// The picture on the left: a download arrow into a tray.
QPixmap sidePicture(const QSize &size)
{
    QPixmap pixmap = sidePanel(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const int cx = size.width() / 2;
    QPainterPath arrow;
    arrow.moveTo(cx - 12, 50);
    arrow.lineTo(cx + 12, 50);
    arrow.lineTo(cx + 12, 90);
    arrow.lineTo(cx + 30, 90);
    arrow.lineTo(cx, 125);
    arrow.lineTo(cx - 30, 90);
    arrow.lineTo(cx - 12, 90);
    arrow.closeSubpath();
    p.fillPath(arrow, QColor(255, 255, 255, 230));
    p.setPen(QPen(QColor(255, 255, 255, 230), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygon({QPoint(cx - 38, 125), QPoint(cx - 38, 142), QPoint(cx + 38, 142), QPoint(cx + 38, 125)}));
    drawSideCaption(&p, size, QCoreApplication::translate("pixvane::TForm_down", "远程协助"), 10);
    return pixmap;
}

} // namespace

TForm_down::TForm_down(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TForm_down"));
    setFixedSize(584, 262);
    // A QFont made from a family name alone has the default size, so the window's own point size
    // is copied over.
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(font().pointSize());
    setFont(tahoma);
    openFile = &TForm_down::openDownloadedFile;

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 9, 114, 241);
    Image1->setPixmap(sidePicture(Image1->size()));

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(128, 8, 448, 20);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #bcbcbc; background: #e6e6e6; }"
                                               "QProgressBar::chunk { background: #78d26e; }"));

    // The percentage twice: light green, and dark green one pixel up and
    // left over it, so the text has a light edge.
    QFont labelFont(QStringLiteral("Tahoma"));
    labelFont.setPointSize(10);
    Label1 = new QLabel(QStringLiteral("0%"), ProgressBar1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("0%"), ProgressBar1);
    Label2->setObjectName(QStringLiteral("Label2"));
    for (QLabel *label : {Label1, Label2}) {
        label->setFont(labelFont);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
    }
    setTextColour(Label1, QColor(143, 255, 117));
    setTextColour(Label2, QColor(13, 69, 0));
    const int labelHeight = Label1->fontMetrics().height();
    // Coordinates are relative to the bar. With a font height of 16 in the 20 pixel bar, top is 2:
    // Label1 sits at (0, 2) and Label2 at (-1, 1).
    const int top = (ProgressBar1->height() - labelHeight) / 2;
    Label1->setGeometry(0, top, ProgressBar1->width(), labelHeight);
    Label2->setGeometry(-1, top - 1, ProgressBar1->width(), labelHeight);
    Label2->raise();

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(128, 34, 448, 168);
    Memo1->setReadOnly(true);
    Memo1->setPlainText(tr("当前状态：准备下载"));

    Button1 = new QPushButton(tr("开始下载"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(128, 209, 89, 41);
    connect(Button1, &QPushButton::clicked, this, &TForm_down::Button1Click);

    Static_status = new QLabel(tr("准备下载："), this);
    Static_status->setObjectName(QStringLiteral("Static_status"));
    Static_status->setGeometry(223, 222, 353, 17);
    Static_status->setTextFormat(Qt::PlainText);
}

TForm_down::~TForm_down() = default;

// On Windows the suffix exe in any letter case marks a program, elsewhere the execute permission
// does. A program runs without arguments in its own folder. True means the start or the hand-over
// worked and tells nothing of how the program ended.
bool TForm_down::openDownloadedFile(const QString &path)
{
    const QFileInfo info(path);
#ifdef Q_OS_WIN
    const bool program = info.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0;
#else
    const bool program = info.isExecutable();
#endif
    if (program)
        return QProcess::startDetached(info.absoluteFilePath(), {}, info.absolutePath());
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

// Button1 is disabled during a transfer, but this method is public, so the check also covers
// direct calls. A set nextUrl overwrites downurl on each attempt, so a retry after a failure asks
// for a new address.
void TForm_down::Button1Click()
{
    if (isDownloading())
        return; // one transfer at a time
    Memo1->clear();
    Memo1->appendPlainText(tr("当前状态：准备下载"));
    Memo1->appendPlainText(subtitle + tr("开始下载", "after the name of the file fetched"));
    if (nextUrl)
        downurl = nextUrl();
    downpic(downurl, downtofilename);
}

void TForm_down::downpic(const QString &picurl, const QString &fname)
{
    // A copy, so that the default time-out and the cleared logdir do not change the caller's
    // httpOptions.
    HttpOptions options = httpOptions;
    if (options.readTimeoutMs <= 0)
        options.readTimeoutMs = kDownloadReadTimeoutMs;
    options.logdir.clear();
    // Zero means the size is not known yet: until onBegin sets it, onWork shows neither percentage
    // nor remaining time.
    m_total = 0;
    Button1->setEnabled(false);
    m_job = downfile(picurl, fname, options, check, this);
    // Connected after downfile has returned, so this relies on the job not emitting while it is
    // being created.
    connect(m_job, &HttpJob::begin, this, &TForm_down::onBegin);
    connect(m_job, &HttpJob::progress, this, [this](qint64 received, qint64) { onWork(received); });
    // fname is captured by value: the reference is gone by the time the job finishes, and
    // downtofilename may have changed.
    connect(m_job, &HttpJob::finished, this, [this, fname](HttpJob *job) {
        Button1->setEnabled(true);
        if (!job->ok()) {
            // The old file, if any, is untouched and nothing is opened.
            Memo1->appendPlainText(subtitle + tr("下载失败：") + job->errorMessage());
            laymsg(subtitle + tr("下载失败"), 0, this);
            Q_EMIT downloadFinished(false, job->errorMessage());
            return;
        }
        onEnd(); // the bar is full only when the whole file is in place
        Memo1->appendPlainText(subtitle + tr("下载完成"));
        // A file that cannot be opened only adds a log line; the download itself still counts as
        // successful.
        if (isautoopen && openFile && !openFile(fname))
            Memo1->appendPlainText(tr("无法打开 ") + fname);
        laymsg(subtitle + tr("下载完成"), 0, this);
        Q_EMIT downloadFinished(true, {});
    });
}

void TForm_down::onBegin(qint64 total)
{
    m_total = total;
    m_startSecond = unixseconds(QDateTime::currentDateTime());
    // Range and value both go through progressValue, so they stay on the same scale.
    ProgressBar1->setRange(0, progressValue(total));
    ProgressBar1->setValue(0);
    Memo1->appendPlainText(tr("开始下载", "log line"));
}

// Example: 3,000,000 of 12,000,000 bytes after 6 seconds give "25.00 %", a rate of 500,000 bytes a
// second and 9,000,000 / 500,000 = 18.00 seconds to go.
void TForm_down::onWork(qint64 count)
{
    if (m_total > 0) {
        const QString percent =
            QString::asprintf("%.2f", static_cast<double>(count) / static_cast<double>(m_total) * 100.0)
            + QStringLiteral(" %");
        Label1->setText(percent);
        Label2->setText(percent);
    }
    m_elapsed = unixseconds(QDateTime::currentDateTime()) - m_startSecond;
    // Whole seconds are counted, so m_elapsed is 0 at first. The test keeps the rate from being
    // divided by zero, and count > 0 keeps the rate itself, a divisor below, above zero.
    if (m_elapsed > 0 && count > 0) {
        QString status = tr("已下载") + formatsize(count);
        if (m_total > 0) {
            const double rate = static_cast<double>(count) / static_cast<double>(m_elapsed);
            status += tr("，预计需")
                + QString::asprintf("%.2f", static_cast<double>(m_total - count) / rate) + tr("秒");
        }
        status += tr("，用时") + QString::number(m_elapsed) + tr("秒");
        Static_status->setText(status);
    }
    ProgressBar1->setValue(progressValue(count));
}

void TForm_down::onEnd()
{
    ProgressBar1->setValue(ProgressBar1->maximum());
}

} // namespace pixvane
