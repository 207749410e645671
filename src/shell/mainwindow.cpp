#include "shell/mainwindow.h"

#include "batch/folderscan.h"
#include "batch/jobplan.h"
#include "batch/mainsettings.h"
#include "batch/presets.h"
#include "batch/runplan.h"
#include "imaging/autoquality.h"
#include "imaging/formats.h"
#include "imaging/loader.h"
#include "shell/aboutwindow.h"
#include "shell/appicon.h"
#include "shell/jobpanel.h"
#include "shell/named.h"
#include "shell/presetcontrol.h"
#include "shell/resultview.h"
#include "shell/startup.h"
#include "shellparts/downloadwindow.h"
#include "shellparts/mainupdater.h"
#include "shellparts/remoteassist.h"
#include "util/helpers.h"
#include "util/language.h"
#include "util/process.h"
#include "watermarkui/tform_water.h"
#include "widgets/placement.h"
#include "widgets/toast.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QThread>
#include <QTemporaryFile>
#include <QTimer>
#include <QToolTip>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <cerrno>
#include <cmath>

#include <unistd.h>

using namespace pixvane;

namespace {

// The file list, whose text keeps clear of the buttons laid over its top
// right corner: a long path scrolls instead of passing under them.
class ListEdit : public QPlainTextEdit {
public:
    // Call this before the overlay is first shown: its Show event sets the first margin, and later
    // Resize events keep the margin in step, for instance when setRunning shows the progress bar
    // and the cancel button.
    void keepClearOf(QWidget *overlay)
    {
        m_overlay = overlay;
        overlay->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The right viewport margin becomes the overlay's full width. setViewportMargins is
        // protected in the scroll area, which is why the list needs a class of its own. The event
        // is not consumed; it goes on to the base class.
        if (watched == m_overlay && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            setViewportMargins(0, 0, m_overlay->width(), 0);
        return QPlainTextEdit::eventFilter(watched, event);
    }

private:
    QWidget *m_overlay = nullptr;
};

const QString kCaption = QStringLiteral("TalmoreVarnelo");

QString hint() { return QCoreApplication::translate("TForm_main", "友情提示"); }

// The style sheet replaces the native look, so the hover and disabled colours have to be given
// here too. The grey of the disabled state is what shows that a button is locked while
// setRunning(true) is in force.
QPushButton *flatButton(const QString &name, const QString &text, const QColor &colour, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    const QColor hover = colour.lighter(115);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; padding: 6px 12px; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:disabled { background: #b8b8b8; }")
                              .arg(colour.name(), hover.name()));
    return button;
}

// An empty folder stays empty; with a slash added it would turn into the root folder. Both "/" and
// the platform's own separator count as an ending, so "/data/in" becomes "/data/in/" and
// "/data/in/" is left as it is.
QString withSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(u'/') && !folder.endsWith(QDir::separator()))
        folder += u'/';
    return folder;
}

// A one-line label that never asks for more width than it is given: a text
// too long for it ends in "…", and its tooltip shows the whole text.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

    // Both hints report width 0 but keep the label's height. With the usual hints a long text
    // would widen the minimum size of the whole window.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The text is drawn here and not by QLabel, because it is shortened to the width at hand
        // on each paint. It is drawn as plain text, with the label's own alignment, palette and
        // enabled state.
        QPainter painter(this);
        const QRect area = contentsRect();
        style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                              isEnabled(), shownText(area.width()), foregroundRole());
    }

    bool event(QEvent *event) override
    {
        // A tooltip appears when the shown text differs from the full line, that is, when it was
        // cut. The event is consumed either way, so a text given to setToolTip would not be shown
        // by this class.
        if (event->type() == QEvent::ToolTip) {
            const QString line = oneLine();
            if (shownText(contentsRect().width()) != line)
                QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), line, this);
            else
                QToolTip::hideText();
            return true;
        }
        return QLabel::event(event);
    }

private:
    QString oneLine() const
    {
        // Each line break character becomes one space, so "a\r\nb" turns into "a", two spaces and
        // "b". The painting and the tooltip test both go through here, otherwise a text with line
        // breaks would look cut when it is not.
        QString line = text();
        line.replace(u'\r', u' ').replace(u'\n', u' ');
        return line;
    }
    QString shownText(int width) const { return fontMetrics().elidedText(oneLine(), Qt::ElideRight, width); }
};

} // namespace

TForm_main::TForm_main(const MainWindowOptions &options, QWidget *parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TForm_main"));
    setWindowTitle(kCaption);
    setWindowIcon(appIcon());
    m_runner = new BatchRunner(this);
    buildUi();
    buildMenus();
    FormCreate(options);
}

// A folder scan may still be running. The flag is shared with the worker, so it outlives the
// window; setting it tells the worker to stop and to drop its result, and the destructor does not
// wait for that.
TForm_main::~TForm_main()
{
    if (m_scanCancel)
        *m_scanCancel = true;
}

// ------------------------------------------------------------------ layout

void TForm_main::buildUi()
{
    auto *central = new QWidget(this);
    setCentralWidget(central);
    auto *root = new QVBoxLayout(central);
    root->setContentsMargins(4, 2, 4, 0);
    root->setSpacing(4);
    // Job tabs, with the delete option in the tab row, and the output settings.
    m_jobs = named(new JobPanel(central), QStringLiteral("jobPanel"));
    connect(m_jobs, &JobPanel::changed, this, &TForm_main::saveconfig);
    connect(m_jobs, &JobPanel::watermarkDesignRequested, this, &TForm_main::N17Click);
    root->addWidget(m_jobs);
    root->addLayout(buildFolderRow(central));
    // Below the list: the result log, and beside it the table of the last
    // run, which gets the larger share; the user may move both borders.
    QWidget *listArea = buildListArea(central);
    QSplitter *results = buildResults();
    auto *work = named(new QSplitter(Qt::Vertical, central), QStringLiteral("workSplitter"));
    work->setChildrenCollapsible(false);
    work->addWidget(listArea);
    work->addWidget(results);
    work->setSizes({220, 270});
    root->addWidget(work, 1);
    root->addWidget(buildAnnouncementBar());
    connectRun();
    fitToScreen(estimatedFrame());
}

// Input and output folder row, and the presets.
QLayout *TForm_main::buildFolderRow(QWidget *central)
{
    CnButton2 = flatButton(QStringLiteral("CnButton2"), tr("选择文件夹"), QColor(255, 184, 0), central);
    CnButton3 = flatButton(QStringLiteral("CnButton3"), tr("批量选择文件"), QColor(255, 87, 34), central);
    LabeledEdit6 = named(new QLineEdit, QStringLiteral("LabeledEdit6"));
    LabeledEdit6->setPlaceholderText(tr("默认保存到当前outdir文件夹下"));
    LabeledEdit6->setMinimumHeight(32);
    CnButton12 = flatButton(QStringLiteral("CnButton12"), tr("选择"), QColor(35, 38, 46), central);
    cn_next = flatButton(QStringLiteral("cn_next"), tr("打开保存目录"), QColor(35, 38, 46), central);
    for (QPushButton *b : {CnButton2, CnButton3, CnButton12, cn_next})
        b->setMinimumHeight(36);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(CnButton2);
    folderRow->addWidget(CnButton3);
    folderRow->addSpacing(24);
    folderRow->addWidget(new QLabel(tr("保存目录：  ")));
    folderRow->addWidget(LabeledEdit6, 1);
    folderRow->addWidget(CnButton12);
    folderRow->addWidget(cn_next);
    // Named settings to pick again, below the output settings.
    m_presets = new PresetControl;
    folderRow->addSpacing(12);
    folderRow->addWidget(m_presets);
    return folderRow;
}

// The file list with the start button over its top right corner.
QWidget *TForm_main::buildListArea(QWidget *central)
{
    auto *listArea = new QWidget(central);
    auto *listGrid = new QGridLayout(listArea);
    listGrid->setContentsMargins(0, 0, 0, 0);
    auto *list = new ListEdit;
    Memo1 = named(list, QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setAcceptDrops(false); // drops are the window's, not the memo's
    listGrid->addWidget(Memo1, 0, 0);
    auto *overlay = new QWidget(listArea);
    list->keepClearOf(overlay);
    auto *overlayColumn = new QVBoxLayout(overlay);
    overlayColumn->setContentsMargins(0, 6, 22, 0);
    but_do = flatButton(QStringLiteral("but_do"), tr("开始批量处理"), QColor(255, 87, 34), overlay);
    but_do->setMinimumSize(122, 35);
    auto *dropHint = named(new QLabel(tr("可以批量拖动文件到软件内")), QStringLiteral("StaticText3"));
    dropHint->setStyleSheet(QStringLiteral("color: red; background: white;"));
    dropHint->setAlignment(Qt::AlignRight);
    m_progress = named(new QProgressBar, QStringLiteral("progressBar"));
    m_progress->setMinimumWidth(160);
    m_progress->setFormat(QStringLiteral("%v / %m"));
    m_cancel = flatButton(QStringLiteral("but_cancel"), tr("取消"), QColor(35, 38, 46), overlay);
    m_progress->hide();
    m_cancel->hide();
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_progress);
    buttonRow->addWidget(m_cancel);
    buttonRow->addWidget(but_do);
    QLayout *countRow = buildListCount();
    overlayColumn->addLayout(buttonRow);
    overlayColumn->addWidget(dropHint, 0, Qt::AlignRight);
    overlayColumn->addLayout(countRow);
    overlayColumn->setAlignment(countRow, Qt::AlignRight);
    listGrid->addWidget(overlay, 0, 0, Qt::AlignTop | Qt::AlignRight);
    return listArea;
}

// How many entries the list holds, under the hint, and the button that
// empties it.
QLayout *TForm_main::buildListCount()
{
    m_listCount = named(new QLabel, QStringLiteral("listCount"));
    m_listCount->setStyleSheet(QStringLiteral("background: white;"));
    m_listCount->setAlignment(Qt::AlignRight);
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TForm_main::showListCount);
    showListCount();
    // The list loses a line, or everything, on request; the pickers and a
    // drop still replace it whole.
    m_clearList = named(new QToolButton, QStringLiteral("clearList"));
    m_clearList->setText(tr("清空列表"));
    m_clearList->setAutoRaise(true);
    m_clearList->setEnabled(false);
    connect(m_clearList, &QToolButton::clicked, this, &TForm_main::clearFileList);
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this, &TForm_main::showListMenu);
    auto *countRow = new QHBoxLayout;
    countRow->setSpacing(4);
    countRow->addWidget(m_clearList);
    countRow->addWidget(m_listCount);
    return countRow;
}

// The result log and the table of the last run.
QSplitter *TForm_main::buildResults()
{
    auto *results = named(new QSplitter(Qt::Horizontal), QStringLiteral("resultSplitter"));
    results->setChildrenCollapsible(false);
    Memo2 = named(new QPlainTextEdit, QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_results = new ResultView;
    results->addWidget(Memo2);
    results->addWidget(m_results);
    results->setSizes({360, 720});
    return results;
}

// The announcement bar.
QWidget *TForm_main::buildAnnouncementBar()
{
    auto *bar = named(new QGroupBox, QStringLiteral("GroupBox1"));
    bar->setFixedHeight(32);
    bar->setStyleSheet(QStringLiteral("QGroupBox { border: none; border-top: 1px solid #ddd; margin: 0; padding: 0; }"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(4, 0, 4, 0);
    auto *barIcon = new QLabel;
    barIcon->setPixmap(appPixmap(16));
    static_gonggao = named(new ElidingLabel(tr("TalmoreVarnelo 图片批量处理 · 压缩、转换、合并、切割")),
                           QStringLiteral("static_gonggao"));
    static_gonggao->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    static_gonggao->setTextFormat(Qt::PlainText);
    barRow->addWidget(barIcon);
    barRow->addWidget(static_gonggao, 1);
    return bar;
}

// The buttons of the frame, and what a run reports back.
void TForm_main::connectRun()
{
    connect(but_do, &QPushButton::clicked, this, &TForm_main::CnButton1Click);
    connect(m_cancel, &QPushButton::clicked, m_runner, &BatchRunner::cancel);
    connect(CnButton2, &QPushButton::clicked, this, &TForm_main::CnButton2Click);
    connect(CnButton3, &QPushButton::clicked, this, &TForm_main::CnButton3Click);
    connect(CnButton12, &QPushButton::clicked, this, &TForm_main::CnButton12Click);
    connect(cn_next, &QPushButton::clicked, this, &TForm_main::cn_nextClick);
    connect(m_runner, &BatchRunner::line, this, &TForm_main::appendLogLine);
    connect(m_runner, &BatchRunner::entryFinished, m_results, &ResultView::addEntry);
    connect(m_runner, &BatchRunner::progress, this, [this](int done, int total) {
        m_progress->setMaximum(std::max(total, 1));
        m_progress->setValue(done);
    });
    connect(m_runner, &BatchRunner::finished, this, [this](const RunSummary &summary) {
        m_results->finishRun(summary);
        setRunning(false);
        saveconfig();
        QString text = summary.cancelled ? tr("已取消") : tr("处理完成");
        if (summary.failures() > 0)
            text += tr("，%1 项失败").arg(summary.failures());
        laymsg(text, 2, this);
    });
}

// The log follows new lines while its end is in view. A long line brings a
// horizontal scroll bar that hides the last line: a line short of the end
// still counts as following. Sideways it stays where it was (lines are read
// from their start, where the file is named).
void TForm_main::appendLogLine(const QString &text)
{
    QScrollBar *bar = Memo2->verticalScrollBar();
    QScrollBar *sideways = Memo2->horizontalScrollBar();
    const bool following = bar->value() >= bar->maximum() - 1;
    const int across = sideways->value();
    Memo2->appendPlainText(text);
    if (following) {
        // The cursor at the start of the last line: where the log scrolls
        // to when it is shown again (from the tray).
        Memo2->setTextCursor(QTextCursor(Memo2->document()->lastBlock()));
        bar->setValue(bar->maximum());
    }
    sideways->setValue(across);
}

// ------------------------------------------------------------------ placement

QRect TForm_main::startGeometry(const QSize &designed, const QSize &minimum, const QRect &available,
                                const QMargins &frame)
{
    // The frame is taken off first, so size is that of the content. The minimum is applied last
    // and wins over the screen. With 1920 x 1040 available from (0, 0), a frame of 2, 30, 2, 2 and
    // a design of 1000 x 700, the outer size is 1004 x 732, centred at (458, 154), and the content
    // starts at (460, 184).
    const QSize room = available.size().shrunkBy(frame);
    const QSize size = designed.boundedTo(room).expandedTo(minimum);
    const QSize outer = size.grownBy(frame);
    // Centred; a window larger than the screen keeps its title bar and left
    // edge on it.
    const int x = std::max(available.left(), available.left() + (available.width() - outer.width()) / 2);
    const int y = std::max(available.top(), available.top() + (available.height() - outer.height()) / 2);
    return QRect(QPoint(x + frame.left(), y + frame.top()), size);
}

QRect TForm_main::usableArea(const QScreen *screen)
{
    QRect area = screen->availableGeometry();
    // At a fractional scale the area in device-independent pixels is rounded
    // and may end half a device pixel past the screen: keep a pixel back.
    const qreal dpr = screen->devicePixelRatio();
    // A scale of 1.25 differs from its rounded value 1 and costs the area one pixel at the right
    // and one at the bottom. At 1 or 2 the area is used as it is.
    if (!qFuzzyCompare(dpr, std::round(dpr)))
        area.adjust(0, 0, -1, -1);
    return area;
}

QMargins TForm_main::estimatedFrame() const
{
    // Before the window manager has framed the window its frame is unknown:
    // reckon with a title bar and thin borders.
    const int border = 2;
    // Some styles report a title bar lower than its text needs. With a style value of 24 and a
    // font height of 17, the guess is 29.
    const int title = std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight), fontMetrics().height() + 12);
    return {border, title, border, border};
}

QScreen *TForm_main::startScreen() const
{
    // The window opens on the screen under the mouse pointer. If the pointer is on no screen, the
    // primary one is taken; that may be null as well, which fitToScreen handles.
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

void TForm_main::fitToScreen(const QMargins &frame)
{
    const QScreen *screen = startScreen();
    if (!screen) {
        resize(designedSize());
        return;
    }
    // Before the first show the layout has not been calculated. Activating it makes
    // minimumSizeHint reflect the widgets added so far.
    if (QLayout *l = layout())
        l->activate();
    setGeometry(startGeometry(designedSize(), minimumSizeHint(), usableArea(screen), frame));
    // Remembers what the window really got, not what was asked for. showEvent compares with it to
    // tell whether the window has been moved or resized since.
    m_startGeometry = geometry();
}

void TForm_main::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Placement happens on the first show only. Later shows, such as the return from the tray,
    // leave the window where the user put it.
    if (m_placed)
        return;
    m_placed = true;
    // Once the window manager has put its frame around the window, place it
    // again with the real frame: centred, and the whole frame on the screen.
    // A window the user has moved meanwhile is only brought back on it.
    QTimer::singleShot(300, this, [this] {
        const QScreen *screen = this->screen();
        // Within the 300 ms the window may have been hidden, minimised or maximised; setting a
        // geometry then would undo that state.
        if (!screen || !isVisible() || windowState() != Qt::WindowNoState)
            return;
        const QRect available = usableArea(screen);
        const QRect inner = geometry();
        const QRect outer = frameGeometry();
        // The four borders are the distances between the outer and the inner rectangle. right()
        // and bottom() name the last pixel inside a QRect, an offset that cancels out in the
        // subtraction.
        const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                             outer.bottom() - inner.bottom());
        // An untouched window is laid out afresh from the designed size. One that was changed
        // keeps its present size and is moved only if part of its frame lies off the screen.
        if (inner == m_startGeometry)
            setGeometry(startGeometry(designedSize(), minimumSizeHint(), available, frame));
        else if (!available.contains(outer))
            setGeometry(startGeometry(size(), minimumSizeHint(), available, frame));
    });
}

void TForm_main::buildMenus()
{
    MainMenu1 = named(new QMenuBar(this), QStringLiteral("MainMenu1"));
    setMenuBar(MainMenu1);
    auto *N4 = named(MainMenu1->addMenu(tr("在线升级")), QStringLiteral("N4"));
    // This action, N14 and N10 are left unconnected here, because the objects that answer them do
    // not exist yet. createSideWindows finds them by name and connects them.
    named(N4->addAction(tr("一键在线升级")), QStringLiteral("N12"));
    named(N4->addAction(tr("版本在线比对")), QStringLiteral("N14"));
    auto *N8 = named(MainMenu1->addMenu(tr("打开目录")), QStringLiteral("N8"));
    connect(named(N8->addAction(tr("软件目录")), QStringLiteral("N5")), &QAction::triggered, this, &TForm_main::N5Click);
    connect(named(N8->addAction(tr("日志目录")), QStringLiteral("N7")), &QAction::triggered, this, &TForm_main::N7Click);
    connect(named(MainMenu1->addAction(tr("创建桌面快捷方式")), QStringLiteral("N6")), &QAction::triggered, this, &TForm_main::N6Click);
    named(MainMenu1->addAction(tr("远程协助")), QStringLiteral("N10"));
    connect(named(MainMenu1->addAction(tr("水印设置")), QStringLiteral("N17")), &QAction::triggered, this, &TForm_main::N17Click);
    connect(named(MainMenu1->addAction(tr("帮助中心")), QStringLiteral("N9")), &QAction::triggered, this, &TForm_main::N9Click);
    connect(named(MainMenu1->addAction(tr("关于我们")), QStringLiteral("N16")), &QAction::triggered, this, &TForm_main::N16Click);

    PopupMenu1 = named(new QMenu(this), QStringLiteral("PopupMenu1"));
    connect(named(PopupMenu1->addAction(tr("主界面")), QStringLiteral("N1")), &QAction::triggered, this, &TForm_main::RestoreWindow);
    connect(named(PopupMenu1->addAction(tr("退出软件")), QStringLiteral("N2")), &QAction::triggered, this, &TForm_main::N2Click);

    // The tray icon is created hidden. changeEvent shows it when the window is minimised, and
    // RestoreWindow hides it again.
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setObjectName(QStringLiteral("TrayIcon1"));
    m_tray->setToolTip(kCaption);
    m_tray->setContextMenu(PopupMenu1); // the right button shows it
    connect(m_tray, &QSystemTrayIcon::activated, this, &TForm_main::WMBarIcon);
}

// ------------------------------------------------------------------ start-up

void TForm_main::FormCreate(const MainWindowOptions &options)
{
    setAcceptDrops(true);
    m_paths = AppPaths::forMainProgram(options.appdir.isEmpty() ? QCoreApplication::applicationDirPath()
                                                                 : options.appdir);
    ensuredir(m_paths.logdir);
    ensuredir(m_paths.configdir);

    // An installed program keeps its files in the user's folders and never
    // moves: only a program folder of its own is probed.
    if (!m_paths.installed && !startup::probeWritable(m_paths.appdir)) {
        // Moved elsewhere, or nowhere to go: no settings, no update check.
        relocate(options.relocationCandidates.isEmpty() ? startup::relocationCandidates()
                                                        : options.relocationCandidates);
        createSideWindows(options);
        return;
    }
    m_isbd = startup::readIsbd(m_paths.appdir);
    const MainSettings settings = MainSettings::load(m_paths.configini);
    imaging::setPixelLimit(settings.maxpixels);
    restoreSettings(settings);
    m_presets->setSource([this] {
        JobOptions o = jobOptions();
        o.autoDistance = m_jobs->autoQualityTenths() / 10.0; // the compress job's, whichever tab is shown
        return o;
    });
    m_presets->setTarget([this](const JobOptions &preset) { applyPreset(preset); });
    m_presets->setFile(presetsFile(m_paths.configdir));
    createSideWindows(options);
    // The update check answers later; what it changes (announcement, advert
    // item, updater refresh) is applied when the answer arrives.
    if (options.checkUpdates)
        m_updater->start(m_isbd);
    m_jobs->unitlabel();
    if (!m_paths.installed)
        QFile::remove(m_paths.appdir + startup::supersededProgramName());
}

void TForm_main::createSideWindows(const MainWindowOptions &options)
{
    // Needs the announcement label from buildUi and the menu bar from buildMenus. The updater is
    // created whatever options.createSideWindows says, because FormCreate may start it and two
    // menu actions lead to it.
    m_updater = new MainUpdater(this, static_gonggao, MainMenu1, m_paths, this);
    m_updater->setServiceSettings(ServiceSettings::load(m_paths.configini));
    // The updater asks this gate before it ends the program. A yes is remembered in
    // m_quitConfirmed, so the close() made on quitRequested does not put the question a second
    // time.
    m_updater->setQuitGate([this] { return confirmQuit(); });
    connect(m_updater, &MainUpdater::quitRequested, this, [this] {
        m_quitRequested = true;
        close();
    });
    // The lookup relies on the object names given in buildMenus. If a name changes there,
    // findChild returns null and the menu item does nothing, with no more than a warning from Qt
    // at run time.
    connect(findChild<QAction *>(QStringLiteral("N12")), &QAction::triggered, m_updater, &MainUpdater::N12Click);
    connect(findChild<QAction *>(QStringLiteral("N14")), &QAction::triggered, m_updater, &MainUpdater::N14Click);
    // Without this option the three pointers stay null. N16Click, N17Click and the remote help
    // action test for that and do nothing.
    if (options.createSideWindows) {
        m_down = new TForm_down(this);
        m_about = new TForm_about([this] { return m_updater->copyright(); }, this);
        m_about->setPackaged(m_paths.installed);
        m_about->setContactPicture(TForm_about::contactPicturePath(m_paths.appdir, m_paths.installed));
        m_water = new Tform_water(m_paths, this);
    }
    connect(findChild<QAction *>(QStringLiteral("N10")), &QAction::triggered, this, [this] {
        if (m_down)
            N10Click(this, m_down, m_paths);
    });
}

bool TForm_main::relocate(const QStringList &candidates)
{
    // The first candidate that preparedir accepts is taken, so the order of the list is the order
    // of preference.
    QString chosen;
    for (const QString &candidate : candidates)
        if (startup::preparedir(candidate)) {
            chosen = candidate;
            break;
        }
    if (chosen.isEmpty()) {
        QMessageBox::information(this, hint(), tr("所有目录都无写入权限，请手动复制软件并设置访问权限"));
        m_quitRequested = true;
        return false;
    }
    QMessageBox::information(this, hint(),
                             tr("当前目录无写入权限，系统将移动到") + QDir::toNativeSeparators(chosen)
                                 + tr("下运行，您可以删除当前") + QDir::toNativeSeparators(m_paths.appdir)
                                 + tr("下的文件和桌面快捷方式，打开软件后在软件菜单中创建桌面快捷方式"));
    // The files are copied before the new program is started, with the new folder as its working
    // directory. This process then asks to end through m_quitRequested, but only if the program
    // file is really there; otherwise the window stays open.
    startup::copyfiles(m_paths.appdir, chosen);
    const QString program = chosen + startup::mainProgramName();
    if (QFileInfo(program).isFile()) {
        QProcess::startDetached(program, {}, chosen);
        m_quitRequested = true;
    }
    return true;
}

void TForm_main::restoreSettings(const MainSettings &s)
{
    m_jobs->restore(s);
    if (!s.outdir.isEmpty())
        LabeledEdit6->setText(s.outdir);
}

void TForm_main::applyPreset(const JobOptions &preset)
{
    restoreSettings(settingsWithPreset(MainSettings::load(m_paths.configini), preset));
    // What start-up leaves as it is.
    m_jobs->showPreset(preset);
    LabeledEdit6->setText(preset.outdir);
    saveconfig();
}

// ------------------------------------------------------------------ settings

void TForm_main::saveconfig()
{
    MainSettings s;
    m_jobs->save(s);
    s.outdir = LabeledEdit6->text().trimmed();
    if (const Result r = s.save(m_paths.configini); !r)
        laymsg(tr("设置保存失败：") + r.message, 3, this);
}

JobOptions TForm_main::jobOptions() const
{
    JobOptions o = m_jobs->options();
    o.list = splitList(Memo1->toPlainText());
    // Folders of the scan whose names do not decode stand in the list
    // escaped: refused by the run, never looked for under that text.
    if (!m_undecodableLines.isEmpty()) {
        o.lineUndecodable.resize(o.list.size());
        for (qsizetype i = 0; i < o.list.size(); ++i)
            o.lineUndecodable[i] = m_undecodableLines.contains(o.list[i]);
    }
    o.outdir = LabeledEdit6->text();
    o.waterIni = m_paths.configdir + QStringLiteral("water.ini");
    o.converterDir = m_paths.appdir;
    o.converterTimeoutMs = std::clamp(MainSettings::load(m_paths.configini).converter_timeout, 1, 86400) * 1000;
    return o;
}

// ------------------------------------------------------------------ the batch

void TForm_main::info(const QString &text)
{
    QMessageBox box(QMessageBox::Information, hint(), text, QMessageBox::Ok, this);
    box.exec();
}

void TForm_main::CnButton1Click()
{
    if (m_runner->isRunning())
        return;
    if (getpronums(Memo1->toPlainText()) >= 1)
        Memo1->setPlainText(trimList(Memo1->toPlainText()));
    const JobOptions options = jobOptions();
    const JobCheck check = checkJob(options);
    if (check.kind == JobCheck::Toast) {
        laymsg(check.text, 0, this);
        return;
    }
    if (check.kind == JobCheck::MessageBox) {
        info(check.text);
        return;
    }
    if (!confirmTinyOutputs(findTinyOutputs(options)))
        return;
    // An output folder that cannot be written fails every entry: say so once
    // (for outputs beside their sources, once for each folder).
    if (const QString problem = outputFolderProblem(options); !problem.isEmpty()) {
        info(problem);
        return;
    }
    setRunning(true);
    // The quality the run writes with, where the format has one.
    const imaging::EncoderInfo *encoder = imaging::encoderFor(options.format.trimmed().toLower());
    const bool hasQuality = encoder && imaging::autoQualityApplies(encoder->encoder);
    m_results->startRun(hasQuality ? options.quality : -1);
    m_runner->start(options);
}

QString TForm_main::outputFolderProblem(const JobOptions &options) const
{
    const QString folder = options.outdir.trimmed();
    if (folder.isEmpty())
        return besideSourcesProblem(options);
    if (!ensuredir(folder))
        return tr("无法创建保存目录：%1\n请选择其他保存目录。").arg(QDir::toNativeSeparators(folder));
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".pixvane-probe-XXXXXX")));
    if (!probe.open())
        return tr("保存目录不可写入：%1\n%2\n请选择其他保存目录。").arg(QDir::toNativeSeparators(folder), probe.errorString());
    return {};
}

QString TForm_main::besideSourcesProblem(const JobOptions &options) const
{
    // The "outdir" folders the run would write, each tried once: an
    // existing one by a file made in it (and removed), a missing one by
    // asking whether the folder it would be made in can be written to
    // (nothing is made among the user's pictures).
    const ExpandedList expanded = expandList(trimmedList(options.list), options.lineBases);
    QStringList folders;
    QSet<QString> seen;
    for (qsizetype i = 0; i < expanded.entries.size(); ++i) {
        if (expanded.unreadable.value(i) || !imaging::isImageExtension(sourceExtension(expanded.entries[i])))
            continue;
        const QString outFolder = outputFolder(QString(), expanded.bases.value(i), expanded.entries[i]);
        if (options.job == Job::Merge)
            folders = {outFolder}; // the merged file goes beside the last picture
        else if (!seen.contains(outFolder)) {
            seen.insert(outFolder);
            folders.append(outFolder);
        }
    }
    QStringList lines;
    int unwritable = 0;
    constexpr int kNamed = 5;
    for (const QString &outFolder : std::as_const(folders)) {
        const QFileInfo info(QDir::cleanPath(outFolder));
        QString why;
        if (info.exists() && !info.isDir()) {
            why = QCoreApplication::translate("batch", "路径中有同名文件，不是文件夹");
        } else if (info.exists()) {
            QTemporaryFile probe(QDir(info.filePath()).filePath(QStringLiteral(".pixvane-probe-XXXXXX")));
            if (probe.open())
                continue;
            why = probe.errorString();
        } else {
            if (::access(QFile::encodeName(info.path()).constData(), W_OK | X_OK) == 0)
                continue;
            why = qt_error_string(errno);
        }
        if (++unwritable <= kNamed)
            lines.append(QStringLiteral("%1（%2）").arg(QDir::toNativeSeparators(info.filePath()), why)); // not translated: punctuation around a path and a reason
    }
    if (unwritable == 0)
        return {};
    if (unwritable > kNamed)
        lines.append(tr("另有 %1 个文件夹").arg(unwritable - kNamed));
    return tr("未选择保存目录时，输出保存到源文件旁的 outdir 文件夹，以下文件夹不可写入：\n%1\n请选择其他保存目录。")
        .arg(lines.join(u'\n'));
}

bool TForm_main::confirmTinyOutputs(const TinyOutputs &tiny)
{
    if (tiny.count == 0)
        return true;
    // If the search did not cover the whole list, the number gets a plus sign: a count of 20 reads
    // "20+". One file is named as an example with its output size.
    const QString text = tr("%1 个文件的输出将小于 16 像素，例如 %2：%3 x %4 像素。仍要开始吗？")
                             .arg(tiny.partial ? QStringLiteral("%1+").arg(tiny.count) : QString::number(tiny.count),
                                  QFileInfo(tiny.example).fileName())
                             .arg(tiny.width)
                             .arg(tiny.height);
    QMessageBox box(QMessageBox::Question, hint(), text, QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("tinyOutputsBox"));
    // Cancel is the default, so pressing Enter without reading does not start the run.
    box.setDefaultButton(QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(tr("开始"));
    return box.exec() == QMessageBox::Ok;
}

void TForm_main::setRunning(bool running)
{
    but_do->setEnabled(!running);
    for (QWidget *w : std::initializer_list<QWidget *>{m_jobs, CnButton2, CnButton3, LabeledEdit6, CnButton12})
        w->setEnabled(!running);
    m_progress->setVisible(running);
    m_cancel->setVisible(running);
    showListCount();
    if (running) {
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
    }
}

// ------------------------------------------------------------------ the file list

void TForm_main::setFileList(const QStringList &lines)
{
    m_undecodableLines.clear();
    Memo1->setPlainText(lines.join(u'\n'));
}

// What the list holds, by kind: a folder line (ending in a separator, as
// the folder picker writes it) stands for the images directly inside it.
void TForm_main::showListCount()
{
    int files = 0;
    int folders = 0;
    for (const QString &line : splitList(Memo1->toPlainText())) {
        const QString entry = line.trimmed();
        if (entry.isEmpty())
            continue;
        if (entry.endsWith(u'/') || entry.endsWith(QDir::separator()))
            ++folders;
        else
            ++files;
    }
    QString text;
    if (folders == 0)
        text = tr("列表：%n 个文件", nullptr, files);
    else if (files == 0)
        text = tr("列表：%n 个文件夹", nullptr, folders);
    else
        text = tr("列表：%1，%2").arg(tr("%n 个文件", nullptr, files), tr("%n 个文件夹", nullptr, folders));
    m_listCount->setText(text);
    m_listCount->setToolTip(folders > 0 ? tr("每个文件夹处理直接位于其中的图片；子文件夹各占一行") : QString());
    if (m_clearList)
        m_clearList->setEnabled(files + folders > 0 && but_do->isEnabled()); // not while a batch runs
}

void TForm_main::clearFileList()
{
    stopFolderScan();
    Memo1->clear();
}

// Removes the lines the selection touches (the line under the cursor
// when nothing is selected).
void TForm_main::removeListLines()
{
    QTextCursor cursor = Memo1->textCursor();
    const QTextDocument *doc = Memo1->document();
    const int first = doc->findBlock(cursor.selectionStart()).blockNumber();
    const int last = doc->findBlock(cursor.selectionEnd()).blockNumber();
    QStringList lines = Memo1->toPlainText().split(u'\n');
    if (first < 0 || first >= lines.size())
        return;
    stopFolderScan();
    lines.remove(first, std::min<qsizetype>(last, lines.size() - 1) - first + 1);
    const int scroll = Memo1->verticalScrollBar()->value();
    setFileList(lines);
    Memo1->verticalScrollBar()->setValue(scroll);
    QTextCursor at(Memo1->document()->findBlockByNumber(std::min(first, Memo1->document()->blockCount() - 1)));
    Memo1->setTextCursor(at);
}

void TForm_main::showListMenu(const QPoint &pos)
{
    // A right click without a selection points at its line.
    if (!Memo1->textCursor().hasSelection())
        Memo1->setTextCursor(Memo1->cursorForPosition(pos));
    const bool lines = !Memo1->toPlainText().trimmed().isEmpty();
    const bool running = !but_do->isEnabled();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("listMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *remove = menu->addAction(Memo1->textCursor().hasSelection() ? tr("移除所选行") : tr("移除此行"), this,
                                      &TForm_main::removeListLines);
    remove->setObjectName(QStringLiteral("removeListLines"));
    remove->setEnabled(lines && !running);
    QAction *clear = menu->addAction(tr("清空列表"), this, &TForm_main::clearFileList);
    clear->setObjectName(QStringLiteral("clearListAction"));
    clear->setEnabled(lines && !running);
    menu->addSeparator();
    menu->addAction(tr("复制"), Memo1, &QPlainTextEdit::copy)->setEnabled(Memo1->textCursor().hasSelection());
    menu->popup(Memo1->viewport()->mapToGlobal(pos));
}

void TForm_main::CnButton3Click()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QString(), QString(), tr("自定义文件 (*.png *.jpg *.bmp *.jpeg *.gif *.tiff *.webp *.tif *.heic *.heif *.avif *.jxl)"));
    if (files.isEmpty())
        return;
    // A scan still running would replace the chosen files with its own result when it finishes, so
    // it is stopped first.
    stopFolderScan();
    QStringList lines;
    for (const QString &f : files)
        lines.append(QDir::toNativeSeparators(f));
    setFileList(lines);
}

void TForm_main::CnButton2Click()
{
    QString folder = QFileDialog::getExistingDirectory(this, tr("请选择路径："), QDir::homePath());
    // Stopping the scan and clearing the list come before the test, so they also happen when the
    // dialog is cancelled. In CnButton3Click a cancelled dialog leaves the list alone.
    stopFolderScan();
    Memo1->clear();
    if (folder.isEmpty())
        return;
    listFolderTree(withSlash(folder));
}

void TForm_main::stopFolderScan()
{
    // Sets the flag for the scan that holds it and then lets go of it. The next scan gets a flag
    // of its own, so an old worker cannot be revived by a new start.
    if (m_scanCancel)
        *m_scanCancel = true;
    m_scanCancel.reset();
}

void TForm_main::listFolderTree(const QString &folder)
{
    stopFolderScan();
    Memo1->clear();
    if (!QFileInfo(folder).isDir())
        return;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_scanCancel = cancel;
    Memo1->setPlainText(folder);
    // A deep tree takes a while: scan it on a worker, the window keeps going.
    // The worker leaves out the folders a run with the current output folder
    // writes into, and hands its result back through a guard: the window may
    // be gone by then.
    const QString outdir = LabeledEdit6->text();
    QPointer<TForm_main> self(this);
    QThread *worker = QThread::create([self, folder, cancel, outdir] {
        // Folders of earlier outputs (those holding only files we wrote)
        // are not processed again, whatever the output folder is now.
        QList<qsizetype> undecodable;
        const QStringList found = runFolders(folder, outdir, cancel.get(), &undecodable);
        if (*cancel)
            return;
        QSet<QString> refused;
        for (const qsizetype i : std::as_const(undecodable))
            refused.insert(found[i]);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, folder, found, refused, cancel] {
            if (*cancel || !self)
                return;
            self->setFileList(QStringList{folder} + found);
            self->m_undecodableLines = refused;
            Q_EMIT self->folderListed();
        }, Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void TForm_main::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm_main::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    // URLs that are not local files were left out above. If none remain, openPaths returns false,
    // the list stays as it is and the drop is not accepted.
    if (openPaths(paths))
        event->acceptProposedAction();
}

bool TForm_main::openPaths(const QStringList &paths, bool withSubfolders)
{
    QStringList lines;
    QStringList folders;
    for (const QString &given : paths) {
        if (given.isEmpty())
            continue;
        // Relative paths of a command line are taken from where it started.
        QString path = QDir::toNativeSeparators(QFileInfo(given).absoluteFilePath());
        while (path.size() > 1 && (path.endsWith(u'/') || path.endsWith(QDir::separator())))
            path.chop(1);
        if (withSubfolders && QFileInfo(path).isDir()) {
            path = withSlash(path);
            folders.append(path);
        }
        lines.append(path);
    }
    if (lines.isEmpty())
        return false;
    stopFolderScan();
    setFileList(lines);
    if (folders.isEmpty())
        return true;
    // Folders are listed as the folder picker lists them: each with its
    // sub-folders, on a worker, leaving out the run's own output folders.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_scanCancel = cancel;
    const QString outdir = LabeledEdit6->text();
    QPointer<TForm_main> self(this);
    QThread *worker = QThread::create([self, lines, cancel, outdir] {
        QStringList listed;
        for (const QString &line : lines) {
            listed.append(line);
            if (!line.endsWith(u'/') && !line.endsWith(QDir::separator()))
                continue;
            // As "选择文件夹" lists a folder.
            listed += runFolders(line, outdir, cancel.get());
            if (*cancel)
                return;
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, listed, cancel] {
            if (*cancel || !self)
                return;
            self->m_scanCancel.reset();
            self->setFileList(listed);
            Q_EMIT self->folderListed();
        }, Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    return true;
}

// ------------------------------------------------------------------ output folder

void TForm_main::CnButton12Click()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("请选择路径："), QDir::homePath());
    if (folder.isEmpty())
        return;
    LabeledEdit6->setText(withSlash(QDir::toNativeSeparators(folder)));
    // setText does not count as an edit by the user and sends no signal that would save, so the
    // choice is saved here.
    saveconfig();
}

void TForm_main::cn_nextClick()
{
    // No output folder set: the outputs lie beside their sources, so open
    // the folder the last run wrote to; before any run, the program's own.
    const QString text = LabeledEdit6->text();
    QString folder = text.trimmed();
    if (text.isEmpty()) {
        folder = m_results->lastOutputFolder();
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = m_paths.workdir + QStringLiteral("outdir/");
    }
    if (folder.isEmpty() || !ensuredir(folder)) {
        laymsg(tr("保存目录不存在"), 0, this);
        return;
    }
    // Without a file manager nothing would happen: say where the folder is.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        info(tr("没有可以打开文件夹的程序。保存目录位于：\n%1").arg(QDir::toNativeSeparators(folder)));
}

// ------------------------------------------------------------------ menu commands

void TForm_main::N5Click() { QDesktopServices::openUrl(QUrl::fromLocalFile(m_paths.appdir)); }

void TForm_main::N7Click() { QDesktopServices::openUrl(QUrl::fromLocalFile(m_paths.logdir)); }

QString TForm_main::manualPath() const
{
    const QDir folder(m_paths.appdir);
    const QString page = QStringLiteral("manual/manual-%1.html").arg(languageCode(installedLanguage()));
    return m_paths.installed ? QDir::cleanPath(folder.filePath(QStringLiteral("../share/doc/pixvane/") + page))
                             : folder.filePath(page);
}

// The manual that came with the program, offline; the service's help page
// only when there is none. When nothing opens it, the user learns where it is.
void TForm_main::N9Click()
{
    const QString manual = manualPath();
    if (QFileInfo(manual).isFile()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(manual))) {
            QString text = tr("没有可以打开帮助手册的程序。手册位于：\n%1").arg(QDir::toNativeSeparators(manual));
            if (m_paths.installed)
                text += u'\n' + tr("也可以在终端中运行 man pixvane 查看。");
            info(text);
        }
        return;
    }
    const QUrl page(ServiceSettings::load(m_paths.configini).helpUrl());
    if (!QDesktopServices::openUrl(page))
        info(tr("无法打开帮助页面：%1").arg(page.toString()));
}

void TForm_main::N16Click()
{
    if (!m_about)
        return;
    placeCentredOn(m_about, this);
    m_about->show();
    m_about->raise();
}

void TForm_main::N17Click()
{
    if (!m_water)
        return;
    placeCentredOn(m_water, this);
    m_water->show();
    m_water->raise();
}

void TForm_main::N6Click()
{
    QMessageBox ask(QMessageBox::Question, hint(), tr("确认需要创建快捷方式到桌面吗"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    if (ask.exec() != QMessageBox::Ok) {
        laymsg(tr("您取消了操作"), 0, this);
        return;
    }
    QString error;
    // The shortcut points to the running program file. An installed program is given its icon by
    // name; otherwise the name stays empty. An empty result means failure, and error then holds
    // the text for the toast.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString icon = m_paths.installed ? QString::fromLatin1(kAppId) : QString();
    if (startup::createDesktopShortcut(QCoreApplication::applicationFilePath(), desktop, &error, icon).isEmpty())
        laymsg(error, 3, this);
    else
        laymsg(tr("快捷方式创建成功"), 0, this);
}

// ------------------------------------------------------------------ tray

void TForm_main::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Without a system tray the window is minimised in the usual way, because a hidden window
    // would have no icon to bring it back.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && QSystemTrayIcon::isSystemTrayAvailable()) {
        // The icon appears before the window goes. Hiding waits for the event loop, so the window
        // does not disappear while its state change is still being handled.
        m_tray->show();
        QTimer::singleShot(0, this, &QWidget::hide);
    }
}

void TForm_main::RestoreWindow()
{
    m_tray->hide();
    show();
    // Only the minimised bit is cleared, so a window that was maximised before it went to the tray
    // comes back maximised.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void TForm_main::WMBarIcon(QSystemTrayIcon::ActivationReason reason)
{
    // The right button opens PopupMenu1 (the tray's context menu) by itself.
    if (reason == QSystemTrayIcon::Trigger)
        RestoreWindow();
}

void TForm_main::N2Click()
{
    // The window is brought back first, so the question about a running batch has a visible window
    // behind it. If the user says no, the window simply stays open.
    RestoreWindow();
    close();
}

bool TForm_main::confirmQuit()
{
    // Asks only while a batch is running, and not again after a yes. Both closeEvent and the
    // updater's quit gate come through here.
    if (m_quitConfirmed || !m_runner->isRunning())
        return true;
    QMessageBox ask(QMessageBox::Question, hint(), tr("正在批量处理，确定要退出吗？"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    if (ask.exec() != QMessageBox::Ok)
        return false;
    m_quitConfirmed = true;
    return true;
}

void TForm_main::closeEvent(QCloseEvent *event)
{
    if (!confirmQuit()) {
        event->ignore();
        return;
    }
    m_tray->hide();
    // Tested again because the run may have ended while the question was open; then the program
    // ends directly below.
    if (m_runner->isRunning()) {
        // The entries in progress stop at their next tile and clean up;
        // the program ends when the run reports back, without the window
        // thread waiting for them.
        event->ignore();
        hide();
        // The queued connection lets the handler from buildUi finish first, which saves the
        // settings. It is made before cancel(), so the finished signal cannot be missed.
        connect(m_runner, &BatchRunner::finished, qApp, &QApplication::quit, Qt::QueuedConnection);
        m_runner->cancel();
        return;
    }
    event->accept();
    // main has switched off quitting with the last window, so accepting the event alone would
    // leave the program running without a window.
    QApplication::quit();
}
