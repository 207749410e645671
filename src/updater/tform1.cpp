#include "updater/tform1.h"

#include "util/fileid.h"
#include "util/helpers.h"
#include "util/language.h"
#include "util/http.h"
#include "util/process.h"
#include "widgets/decor.h"
#include "widgets/toast.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>

namespace pixvane {

namespace {

const QColor lightGreen(143, 255, 117);
const QColor darkGreen(13, 69, 0);

// Plain text keeps Qt from reading markup into a caption or value, and the object name lets a
// widget be found by name.
QLabel *makeLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The decoration on the left: the vendor's colours with an upward arrow.
QPixmap sidePicture(const QSize &size)
{
    QPixmap pixmap = sidePanel(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const int cx = size.width() / 2;
    QPainterPath arrow;
    arrow.moveTo(cx, 60);
    arrow.lineTo(cx + 30, 100);
    arrow.lineTo(cx + 12, 100);
    arrow.lineTo(cx + 12, 140);
    arrow.lineTo(cx - 12, 140);
    arrow.lineTo(cx - 12, 100);
    arrow.lineTo(cx - 30, 100);
    arrow.closeSubpath();
    p.fillPath(arrow, QColor(255, 255, 255, 230));
    drawSideCaption(&p, size, QCoreApplication::translate("pixvane::TForm1", "在线升级"), 11);
    QFont f = p.font();
    f.setPointSize(8);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(0, size.height() - 30, size.width(), 20), Qt::AlignCenter, QStringLiteral("TalmoreVarnelo"));
    return pixmap;
}

} // namespace

// Draws the rows of ListView1 from the download list: no text lives in the
// items themselves.
class ListDelegate : public QStyledItemDelegate {
public:
    // The view is the parent because setItemDelegate takes no ownership; the delegate is thus
    // deleted with its view.
    ListDelegate(TForm1 *form, QTreeWidget *view)
        : QStyledItemDelegate(view), m_form(form), m_view(view)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(24);
        return size;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int row = index.row();
        // Items and m_list are replaced in separate steps, so a row without an entry in the list
        // is left unpainted instead of read out of range.
        if (row < 0 || row >= m_form->m_list.size())
            return;
        const Tlistdata &data = m_form->m_list.at(row);
        const TForm1::RowState state = m_form->m_rowState.value(row);
        // The row is compared, not the index, so all four cells are highlighted and not just the
        // one clicked.
        const bool focused = m_view->currentIndex().isValid() && m_view->currentIndex().row() == row;
        painter->save();
        painter->fillRect(option.rect, focused ? QColor(255, 241, 197) : QColor(Qt::white));

        QString text;
        switch (index.column()) {
        case 0: text = data.nob; break;
        case 1: text = data.filename; break;
        case 2: text = data.size1; break;
        // The last column doubles as the status column: a pending or finished row shows its time,
        // the other states replace it with their text.
        default:
            text = state == TForm1::RowState::Refused   ? QCoreApplication::translate("pixvane::TForm1", "路径不合法,已跳过")
                : state == TForm1::RowState::Invalid   ? QCoreApplication::translate("pixvane::TForm1", "条目无效,已跳过")
                : state == TForm1::RowState::Failed    ? QCoreApplication::translate("pixvane::TForm1", "下载失败")
                : state == TForm1::RowState::Cancelled ? QCoreApplication::translate("pixvane::TForm1", "已取消")
                                                       : data.uptime;
            break;
        }
        const bool bad = state == TForm1::RowState::Refused || state == TForm1::RowState::Invalid
            || state == TForm1::RowState::Failed;
        painter->setPen(bad ? QColor(220, 30, 30)
                            : state == TForm1::RowState::Cancelled ? QColor(Qt::gray)
                                                                   : option.palette.color(QPalette::Text));
        painter->setFont(option.font);
        const QRect cell = option.rect.adjusted(4, 0, -2, 0);
        // Text too wide for the cell is cut with an ellipsis, measured after the margins of 4 and
        // 2 pixels have been taken off.
        const QString shown = option.fontMetrics.elidedText(text.trimmed(), Qt::ElideRight, cell.width());
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        painter->setPen(QColor(242, 242, 242));
        painter->drawLine(option.rect.left(), option.rect.bottom(), option.rect.right(), option.rect.bottom());
        painter->restore();
    }

private:
    TForm1 *m_form;
    QTreeWidget *m_view;
};

// appdir must end with '/', since the file names are appended to it directly.
UpdaterOptions UpdaterOptions::forFolder(const QString &appdir)
{
    UpdaterOptions options;
    options.appdir = appdir;
    options.settings = ServiceSettings::load(appdir + QStringLiteral("config/config.ini"));
    options.mainProgram = appdir + QStringLiteral("pixvane") + exeSuffix();
    // The folder is captured by value because the function outlives this call. startDetached lets
    // the main program go on running after the updater has closed.
    options.startProgram = [appdir](const QString &program) {
        return QProcess::startDetached(program, languageArguments(), appdir);
    };
    return options;
}

TForm1::TForm1(const UpdaterOptions &options, QWidget *parent)
    : QWidget(parent), m_options(options)
{
    // FormCreate() measures and recolours the widgets and sends the first request, so they must
    // all exist by then.
    buildWindow();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::buildWindow()
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(tr("TalmoreVarnelo在线升级程序"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(535, 328);
    setAutoFillBackground(true);

    Image1 = makeLabel(QStringLiteral("Image1"), {}, this);
    Image1->setGeometry(0, 0, 114, 278);
    Image1->setPixmap(sidePicture(Image1->size()));

    buildFileList();
    buildProgressBars();
    buildStatusRow();
    buildButtons();
    m_toast = new Toast(ToastStyle{20, true}, this);
}

// The list of files to update and the size of them all.
void TForm1::buildFileList()
{
    GroupBox1 = new QGroupBox(tr("需要升级的文件列表"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(122, 2, 407, 296);

    ListView1 = new QTreeWidget(GroupBox1);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(9, 18, 389, 223);
    ListView1->setColumnCount(4);
    ListView1->setHeaderLabels({tr("序号"), tr("文件名"), tr("大小"),
                                tr("更新时间")});
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setItemsExpandable(false);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListView1->header()->setSectionsMovable(false);
    ListView1->header()->setStretchLastSection(false);
    ListView1->setItemDelegate(new ListDelegate(this, ListView1));
    ListView1->setColumnWidth(0, 50);
    ListView1->setColumnWidth(1, 100);
    ListView1->setColumnWidth(2, 80);

    st_allsize = makeLabel(QStringLiteral("st_allsize"), tr("文件共：") + formatsize(0), GroupBox1); // as the list will show it
    st_allsize->setGeometry(9, 243, 389, 15);
    st_allsize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    st_allsize->setAutoFillBackground(true);
    QPalette white = st_allsize->palette();
    white.setColor(QPalette::Window, Qt::white);
    st_allsize->setPalette(white);
}

// The current file's and the whole run's progress, with their captions.
void TForm1::buildProgressBars()
{
    const QString barStyle = QStringLiteral(
        "QProgressBar { border: 1px solid #bcbcbc; background: #e6e6e6; }"
        "QProgressBar::chunk { background: #78d26e; }");
    ProgressBar1 = new QProgressBar(GroupBox1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(9, 258, 389, 16);
    ProgressBar2 = new QProgressBar(GroupBox1);
    ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
    ProgressBar2->setGeometry(9, 276, 389, 16);
    for (QProgressBar *bar : {ProgressBar1, ProgressBar2}) {
        bar->setTextVisible(false);
        bar->setStyleSheet(barStyle);
        bar->setRange(0, 100);
        bar->setValue(0);
    }

    Label1 = makeLabel(QStringLiteral("Label1"), QStringLiteral("0%"), ProgressBar1);
    Label3 = makeLabel(QStringLiteral("Label3"), QStringLiteral("0%"), ProgressBar1);
    Label7 = makeLabel(QStringLiteral("Label7"), tr("当前进度"), ProgressBar1);
    Label8 = makeLabel(QStringLiteral("Label8"), tr("当前进度"), ProgressBar1);
    Label2 = makeLabel(QStringLiteral("Label2"), QStringLiteral("0%"), ProgressBar2);
    Label4 = makeLabel(QStringLiteral("Label4"), QStringLiteral("0%"), ProgressBar2);
    Label5 = makeLabel(QStringLiteral("Label5"), tr("总进度"), ProgressBar2);
    Label6 = makeLabel(QStringLiteral("Label6"), tr("总进度"), ProgressBar2);
}

// "一键升级", and "取消升级" above it.
void TForm1::buildButtons()
{
    CnButton1 = new QPushButton(tr("一键升级"), this);
    CnButton1->setObjectName(QStringLiteral("CnButton1"));
    CnButton1->setGeometry(12, 284, 90, 32);
    CnButton1->setCursor(Qt::PointingHandCursor);
    CnButton1->setFlat(true);
    CnButton1->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(30, 159, 255); color: white; border: none; }"
        "QPushButton:hover { background: rgb(60, 175, 255); }"
        "QPushButton:disabled { background: rgb(150, 200, 240); color: white; }"));
    connect(CnButton1, &QPushButton::clicked, this, &TForm1::CnButton1Click);

    // Shown only during a run, above the start button (between the side
    // picture's caption and its brand line).
    btn_cancel = new QPushButton(tr("取消升级"), this);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    btn_cancel->setGeometry(12, 204, 90, 32);
    btn_cancel->setCursor(Qt::PointingHandCursor);
    btn_cancel->setFlat(true);
    btn_cancel->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; color: rgb(30, 159, 255); border: 1px solid rgb(30, 159, 255); }"
        "QPushButton:hover { background: rgb(235, 245, 255); }"));
    btn_cancel->setVisible(false);
    btn_cancel->setEnabled(false);
    connect(btn_cancel, &QPushButton::clicked, this, &TForm1::cancelRun);
}

// The status line below the list: captions and values side by side, as
// wide as their texts (longer in some languages), "打开软件" at the right.
void TForm1::buildStatusRow()
{
    const int statusTop = 305;
    auto *statusRow = new QWidget(this);
    statusRow->setGeometry(124, statusTop, width() - 124 - 9, 17);
    auto *statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(2);
    const QList<std::tuple<QLabel **, QString, QString>> status = {
        {&Static_status1, QStringLiteral("Static_status1"), tr("已下载")},
        {&st_st1_va, QStringLiteral("st_st1_va"), formatsize(0)},
        {&Static_status2, QStringLiteral("Static_status2"), tr("预计还需")},
        {&st_st2_va, QStringLiteral("st_st2_va"), tr("00.00 秒")},
        {&Static_status3, QStringLiteral("Static_status3"), tr("总共用时")},
        {&st_st3_va, QStringLiteral("st_st3_va"), tr("0 秒")},
    };
    for (const auto &[member, name, text] : status) {
        *member = makeLabel(name, text, statusRow);
        statusLayout->addWidget(*member);
    }
    for (QLabel *value : {st_st1_va, st_st2_va, st_st3_va}) {
        setTextColour(value, QColor(30, 120, 220));
        statusLayout->insertSpacing(statusLayout->indexOf(value) + 1, 8);
    }

    StaticText1 = makeLabel(QStringLiteral("StaticText1"), tr("打开软件"), statusRow);
    statusLayout->addStretch(1);
    statusLayout->addWidget(StaticText1);
    StaticText1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StaticText1->setCursor(Qt::PointingHandCursor);
    setTextColour(StaticText1, Qt::gray);
    StaticText1->installEventFilter(this);
}

void TForm1::FormCreate()
{
    // The main program is ended before its files are replaced, because Windows does not let a
    // running executable be overwritten.
    if (m_options.endMainProgram)
        EndProcess(m_options.mainProgram);

    QFont big = font();
    big.setPointSize(10);
    for (QLabel *label : {Label1, Label2, Label3, Label4})
        label->setFont(big);
    for (QLabel *label : {Label1, Label2, Label5, Label7})
        setTextColour(label, lightGreen);
    for (QLabel *label : {Label3, Label4, Label6, Label8})
        setTextColour(label, darkGreen);

    // Captions at the left of each bar; the dark one lies one pixel right
    // of and below the light one.
    const auto placeCaption = [](QLabel *first, QLabel *second, QProgressBar *bar) {
        // The labels are sized to their text first, since the vertical centring uses the height
        // that results.
        first->adjustSize();
        second->adjustSize();
        const int top = (bar->height() - first->height()) / 2;
        first->move(2, top);
        second->move(3, top + 1);
        second->raise();
    };
    placeCaption(Label7, Label8, ProgressBar1);
    placeCaption(Label5, Label6, ProgressBar2);

    // Percentages centred on each bar (they stay centred as the text
    // changes); the dark one lies one pixel left of and above.
    const auto placePercent = [](QLabel *first, QLabel *second, QProgressBar *bar) {
        const int height = first->fontMetrics().height();
        const int top = (bar->height() - height) / 2;
        first->setGeometry(0, top, bar->width(), height);
        // Both labels have the bar's full width and centre their text, so shifting the whole
        // rectangle by one pixel shifts the text by the same amount, whatever its length.
        second->setGeometry(-1, top - 1, bar->width(), height);
        first->setAlignment(Qt::AlignCenter);
        second->setAlignment(Qt::AlignCenter);
        second->raise();
    };
    placePercent(Label1, Label3, ProgressBar1);
    placePercent(Label2, Label4, ProgressBar2);

    // The last column takes what is left: 389 - 50 - 100 - 80 - 4 = 155 pixels.
    ListView1->setColumnWidth(3, ListView1->width() - ListView1->columnWidth(0) - ListView1->columnWidth(1)
                                     - ListView1->columnWidth(2) - 4);
    getinfo();
}

void TForm1::getinfo()
{
    if (m_listJob && !m_listJob->isFinished())
        return;
    if (m_options.endMainProgram && !m_restartedMain)
        EndProcess(m_options.mainProgram);
    m_listState = ListState::Loading;
    CnButton1->setEnabled(false);
    m_listJob = httpget(plainQueryUrl(m_options.settings.serviceBase), {}, {}, kCodePageUtf8, 1,
                        m_options.settings.httpOptions(), this);
    connect(m_listJob, &HttpJob::finished, this,
            [this](HttpJob *job) { applyList(job->text(), job->errorMessage()); });
}

void TForm1::applyList(const QString &body, const QString &fetchError)
{
    CnButton1->setEnabled(true);
    // An answer that gives no list is a failure, never an empty release.
    UpdateAnswer answer;
    QString why = fetchError;
    if (why.isEmpty() && !acceptedByUpdater(body))
        why = body.trimmed().isEmpty() ? tr("应答为空") : tr("应答中没有\"status\"");
    if (why.isEmpty()) {
        answer = parseAnswer(body);
        why = usableByUpdater(answer).message;
    }
    if (!why.isEmpty()) {
        m_listState = ListState::Failed;
        m_listError = why;
        // The main program was ended for an update that cannot happen now:
        // it comes back, so the user is never left with nothing running.
        QString text = tr("可能是网络错误,请检查网络\n未能读取升级文件列表:") + why;
        if (!m_restartedMain) {
            if (startMainProgram()) {
                m_restartedMain = true;
                text += u'\n' + tr("主程序已重新打开。");
            } else {
                text += u'\n' + tr("无法启动主程序，请点击“打开软件”。");
            }
        }
        showMainProgramLink();
        auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        openMessageOver(box, this);
        Q_EMIT listReady(false);
        return;
    }
    m_listError.clear();
    const UpdateListing listing = buildUpdateList(answer.updatelist, m_options.appdir);
    ListView1->clear();
    m_list = listing.rows;
    m_total = listing.total;
    m_rowState.clear();
    m_rowMessage.clear();
    for (const Tlistdata &row : std::as_const(m_list)) {
        m_rowState.append(row.refusal.isEmpty() ? RowState::Pending
                              : row.invalid     ? RowState::Invalid
                                                : RowState::Refused);
        m_rowMessage.append(row.refusal);
        auto *item = new QTreeWidgetItem(ListView1);
        if (!row.refusal.isEmpty())
            item->setToolTip(3, row.refusal);
    }
    ProgressBar2->setRange(0, progressValue(m_total));
    ProgressBar2->setValue(0);
    st_allsize->setText(tr("文件共：") + formatsize(m_total));
    m_listState = ListState::Ready;
    Q_EMIT listReady(true);
}

void TForm1::CnButton1Click()
{
    if (m_running)
        return;
    if (m_listState == ListState::Failed) {
        // Nothing was listed because nothing could be fetched: ask again
        // instead of reporting an update that did not happen.
        laymsg(tr("未能取得升级文件列表,正在重试"), 3);
        getinfo();
        return;
    }
    if (m_listState != ListState::Ready)
        return;
    // A main program started again after a failed list is ended before
    // anything is written.
    if (m_restartedMain && m_options.endMainProgram)
        EndProcess(m_options.mainProgram);
    m_restartedMain = false;
    m_running = true;
    m_cancelled = false;
    m_cancelRow = -1;
    CnButton1->setEnabled(false);
    CnButton1->setText(tr("正在升级"));
    btn_cancel->setEnabled(true);
    btn_cancel->setVisible(true);
    m_startTime = unixseconds(QDateTime::currentDateTime());
    m_bytesDone = 0;
    m_index = 0;
    m_failed.clear();
    for (qsizetype i = 0; i < m_rowState.size(); ++i) {
        if (m_rowState[i] != RowState::Refused && m_rowState[i] != RowState::Invalid)
            m_rowState[i] = RowState::Pending;
    }
    ListView1->viewport()->update();
    nextFile();
}

// Handles rows until one needs a download, then returns to the event loop; the finished handler
// moves m_index on and calls this again. Rows that fail before any download are dealt with inside
// the loop, so files are never fetched in parallel.
void TForm1::nextFile()
{
    // A cancellation during a download is noticed here, when the aborted job's handler asks for
    // the next file.
    if (m_cancelled) {
        finishRun();
        return;
    }
    while (m_index < m_list.size()) {
        const Tlistdata &row = m_list.at(m_index);
        // A refused row has an empty target, so it must be passed over before any path is formed.
        // It still counts as failed, which keeps the run from being reported as a success.
        if (!row.refusal.isEmpty()) {
            m_failed.append(rowName(m_index));
            ++m_index;
            continue;
        }
        // '\' and '/' both name folders; missing ones are made, but never
        // through a link that leads out of the program folder.
        const QString folder = QFileInfo(row.target).absolutePath();
        const Result inside = checkInside(m_options.appdir, row.target);
        // The order matters: when the target is not inside, ensuredir() is not reached and no
        // folder is made.
        if (!inside || !ensuredir(folder)) {
            m_rowState[m_index] = RowState::Failed;
            m_rowMessage[m_index] = inside ? tr("无法创建目录 %1").arg(folder) : inside.message;
            m_failed.append(row.tofilename);
            ++m_index;
            continue;
        }
        m_currentCount = 0;
        m_currentLength = 0;
        // Every piece of evidence the list gives; the two programs must be
        // whole programs for this platform.
        DownloadCheck check;
        check.sha256 = row.sha256.toLatin1();
        // buildUpdateList() stores 0 both for an empty file and for an unreadable size. The two
        // cannot be told apart here, so neither is passed on as an expected length.
        check.size = row.bytes > 0 ? row.bytes : -1;
        check.root = m_options.appdir;
        check.program = pathKey(row.target) == pathKey(m_options.mainProgram)
            || pathKey(row.target) == pathKey(m_options.appdir + QStringLiteral("update") + exeSuffix());
        m_job = downfile(updateFileUrl(m_options.settings.fileBase, row.filename), row.target,
                         m_options.settings.httpOptions(), check, this);
        connect(m_job, &HttpJob::begin, this, &TForm1::idhttp_beginwork);
        connect(m_job, &HttpJob::progress, this, [this](qint64 received, qint64) { idhttp_onwork(received); });
        connect(m_job, &HttpJob::end, this, &TForm1::idhttp_endwork);
        connect(m_job, &HttpJob::finished, this, [this](HttpJob *job) {
            // The row is taken before m_index moves on, so the state, message and tooltip all
            // belong to the file that just ended.
            const int i = m_index;
            if (job->ok()) {
                m_rowState[i] = RowState::Done;
                // The count of the last progress report joins the total only on success; with 1000
                // bytes done and a file of 500, the next file starts from 1500.
                m_bytesDone += m_currentCount;
            } else {
                fileFailed();
                m_rowState[i] = RowState::Failed;
                m_rowMessage[i] = job->errorMessage();
                if (QTreeWidgetItem *item = ListView1->topLevelItem(i))
                    item->setToolTip(3, job->errorMessage());
                m_failed.append(m_list.at(i).tofilename);
            }
            ListView1->viewport()->update();
            // The index must move before nextFile(), which would otherwise fetch the same row
            // again. After a cancellation it thus already points at the first row never tried.
            ++m_index;
            nextFile();
        });
        return;
    }
    // The end of the list is reached here. An empty list comes straight to this point and ends as
    // a run without failures.
    finishRun();
}

// A file that was not replaced shows no progress of its own (nothing of it
// was kept), and the overall bar counts only the files that were.
void TForm1::fileFailed()
{
    m_currentCount = 0;
    ProgressBar1->setValue(0);
    const QString zero = QStringLiteral("0.00%");
    Label1->setText(zero);
    Label3->setText(zero);
    // The bytes of the failed file are taken back out of the overall bar: with 300 of 1000 bytes
    // done it returns to "30.00%", however far the file had come.
    ProgressBar2->setValue(progressValue(m_bytesDone));
    setPercent(Label2, Label4, m_bytesDone, m_total);
}

void TForm1::cancelRun()
{
    if (!m_running || m_cancelled)
        return;
    m_cancelled = true;
    btn_cancel->setEnabled(false);
    if (m_job && !m_job->isFinished()) {
        // The row is noted before abort(), because the finished handler moves m_index on;
        // finishRun() needs the old value to mark the right row.
        m_cancelRow = m_index;
        m_job->abort(); // its finished handler goes on to finishRun()
    } else {
        finishRun();
    }
}

// Gives a name for the failure list even when the element has no usable target name: first the
// target, then the source name, then the row number counted from 1.
QString TForm1::rowName(qsizetype row) const
{
    const Tlistdata &data = m_list.at(row);
    if (!data.tofilename.trimmed().isEmpty())
        return data.tofilename;
    if (!data.filename.trimmed().isEmpty())
        return data.filename;
    return tr("第%1行").arg(row + 1);
}

void TForm1::finishRun()
{
    if (!m_running)
        return;
    m_running = false;
    CnButton1->setEnabled(true);
    CnButton1->setText(tr("开始升级"));
    btn_cancel->setEnabled(false);
    btn_cancel->setVisible(false);
    if (m_cancelled) {
        if (m_cancelRow >= 0 && m_cancelRow < m_rowState.size() && m_rowState[m_cancelRow] == RowState::Failed)
            m_rowState[m_cancelRow] = RowState::Cancelled;
        for (qsizetype i = m_index; i < m_list.size(); ++i)
            m_failed.append(rowName(i)); // never tried
        ListView1->viewport()->update();
        laymsg(tr("升级已取消"), 5);
        showMainProgramLink();
    } else if (m_failed.isEmpty()) {
        laymsg(tr("软件升级成功,正在打开主程序"), 5);
        startMainProgram();
    } else {
        QStringList names;
        for (const QString &name : std::as_const(m_failed).first(qMin<qsizetype>(2, m_failed.size())))
            names.append(QFileInfo(QString(name).replace(u'\\', u'/')).fileName());
        QString text = tr("升级未完成,%1个文件失败:%2").arg(m_failed.size()).arg(names.join(u','));
        if (m_failed.size() > names.size())
            text += tr("等");
        laymsg(text, 10);
        showMainProgramLink();
    }
    Q_EMIT runFinished(m_failed);
}

bool TForm1::startMainProgram()
{
    if (m_options.startProgram && m_options.startProgram(m_options.mainProgram))
        return true;
    laymsg(tr("无法启动主程序"), 5);
    return false;
}

// "打开软件" is grey while an update is expected; once none can run it reads
// as the link it is.
void TForm1::showMainProgramLink()
{
    setTextColour(StaticText1, QColor(30, 159, 255));
    QFont underlined = StaticText1->font();
    underlined.setUnderline(true);
    StaticText1->setFont(underlined);
}

void TForm1::StaticText1Click()
{
    if (startMainProgram())
        m_restartedMain = true;
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The release of any button over this label is consumed here, but only the left one starts the
    // program. Other events take the normal path.
    if (watched == StaticText1 && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            StaticText1Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::setPercent(QLabel *front, QLabel *back, qint64 count, qint64 length)
{
    if (length <= 0)
        return; // no length announced: the percentage stays as it is
    // The division is done in double, as integers would give 0 until the end: 1 of 3 bytes gives
    // "33.33%".
    const QString text = QString::asprintf("%.2f%%", static_cast<double>(count) / static_cast<double>(length) * 100.0);
    front->setText(text);
    back->setText(text);
}

// The announced length is kept for idhttp_onwork(), which needs it for the percentage and the
// remaining time. The bar gets its new range before any value of the new file.
void TForm1::idhttp_beginwork(qint64 AWorkCountMax)
{
    m_currentLength = AWorkCountMax;
    ProgressBar1->setRange(0, progressValue(m_currentLength));
    ProgressBar1->setValue(0);
}

void TForm1::idhttp_onwork(qint64 AWorkCount)
{
    const qint64 c = AWorkCount;
    setPercent(Label1, Label3, c, m_currentLength);
    ProgressBar1->setValue(progressValue(c));
    m_elapsed = unixseconds(QDateTime::currentDateTime()) - m_startTime;
    // The latest count is stored because the finished handler has no count of its own and adds
    // this one to m_bytesDone.
    m_currentCount = c;
    // Both must be above zero: m_elapsed is a divisor, and with c at 0 the rate would be 0 and the
    // estimate would divide by it.
    if (m_elapsed > 0 && c > 0) {
        st_st1_va->setText(formatsize(c));
        const double rate = static_cast<double>(c) / static_cast<double>(m_elapsed);
        if (m_currentLength > 0) // without an announced length there is no estimate
            st_st2_va->setText(QString::asprintf("%.2f", static_cast<double>(m_currentLength - c) / rate)
                               + tr(" 秒"));
        st_st3_va->setText(QString::number(m_elapsed) + tr(" 秒"));
    }
    // m_bytesDone leaves out the current file until it has succeeded, so c can be added without
    // being counted twice: 1000 bytes done and 250 received show as 1250.
    ProgressBar2->setValue(progressValue(m_bytesDone + c));
    setPercent(Label2, Label4, m_bytesDone + c, m_total);
}

void TForm1::idhttp_endwork()
{
}

// The result is an empty text in every case; the message itself goes to the toast, which is placed
// over this window.
QString TForm1::laymsg(const QString &msg, int times)
{
    m_toast->show(msg, times, this);
    return {};
}

int TForm1::GetWidthText(const QString &text)
{
    // The namespace must be written out, since the plain name would find this method and call it
    // without end.
    return pixvane::GetWidthText(text);
}

void TForm1::TimermsgTimer()
{
    m_toast->TimermsgTimer();
}

} // namespace pixvane
