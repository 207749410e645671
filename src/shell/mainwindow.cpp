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
#include "shell/namesdialog.h"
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
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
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
#include <QActionGroup>
#include <QColorDialog>
#include <QIcon>
#include <QPixmap>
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
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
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
#include <climits>
#include <cmath>

#include <unistd.h>

using namespace pixvane;

namespace {

// The file list, whose text keeps clear of the buttons laid over its top
// right corner: a long path scrolls instead of passing under them.
class ListEdit : public QPlainTextEdit {
public:
    void keepClearOf(QWidget *overlay)
    {
        m_overlay = overlay;
        overlay->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_overlay && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            setViewportMargins(0, 0, m_overlay->width(), 0);
        return QPlainTextEdit::eventFilter(watched, event);
    }

private:
    QWidget *m_overlay = nullptr;
};

// The automatic quality's targets, as the settings keep them: tenths of a distance.
constexpr int tenthsOf(double distance) { return int(distance * 10 + 0.5); }
constexpr int kAutoTenthsLossless = tenthsOf(imaging::kAutoDistanceLossless);
constexpr int kAutoTenthsHigh = tenthsOf(imaging::kAutoDistanceHigh);
constexpr int kAutoTenthsBalanced = tenthsOf(imaging::kAutoDistanceBalanced);

const QString kCaption = QStringLiteral("TalmoreVarnelo");

// What the distance of the automatic quality is.
QString distanceTip()
{
    return QCoreApplication::translate("TForm_main", "距离：输出与原图的视觉差异（butteraugli），越小越接近原图。1 左右时肉眼几乎看不出差别；每张图片取能保持在此距离内的最低质量。");
}
QString hint() { return QCoreApplication::translate("TForm_main", "友情提示"); }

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

template <typename T>
T *named(T *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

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

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                              isEnabled(), shownText(area.width()), foregroundRole());
    }

    bool event(QEvent *event) override
    {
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
    connectSettings();
    FormCreate(options);
}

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
    PageControl1 = named(new QTabWidget(central), QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(false);

    auto *compress = new QWidget;
    CheckBox1 = named(new QCheckBox(tr("按原始比例转换格式")), QStringLiteral("CheckBox1"));
    RadioButton1 = named(new QRadioButton(tr("按宽度")), QStringLiteral("RadioButton1"));
    RadioButton2 = named(new QRadioButton(tr("按高度")), QStringLiteral("RadioButton2"));
    RadioButton3 = named(new QRadioButton(tr("按比例")), QStringLiteral("RadioButton3"));
    RadioButton1->setChecked(true);
    // The sizes for mixed portrait and landscape batches share one place:
    // a button, and the list beside it says which.
    m_otherSize = named(new QRadioButton, QStringLiteral("otherSize"));
    m_sizeKind = named(new QComboBox, QStringLiteral("sizeKind"));
    m_sizeKind->addItem(tr("适应方框"));
    m_sizeKind->setItemData(0, tr("宽和高都不超过方框，保持比例：横图竖图一样适用"), Qt::ToolTipRole);
    m_sizeKind->addItem(tr("长边"));
    m_sizeKind->setItemData(1, tr("较长的一边缩放到此像素，另一边按比例"), Qt::ToolTipRole);
    m_sizeKind->addItem(tr("短边"));
    m_sizeKind->setItemData(2, tr("较短的一边缩放到此像素，另一边按比例"), Qt::ToolTipRole);
    m_boxHeight = named(new QSpinBox, QStringLiteral("boxHeight"));
    m_boxHeight->setRange(1, 65535);
    m_boxHeight->setValue(800);
    m_boxHeight->setPrefix(QStringLiteral("× "));
    m_boxHeight->setToolTip(tr("方框的高（像素）"));
    m_boxHeight->setVisible(false);
    auto *resizeGroup = new QButtonGroup(compress);
    for (QRadioButton *b : {RadioButton1, RadioButton2, RadioButton3, m_otherSize})
        resizeGroup->addButton(b);
    LabeledEdit2 = named(new QLineEdit(QStringLiteral("480")), QStringLiteral("LabeledEdit2"));
    LabeledEdit2->setMaximumWidth(64);
    LabeledEdit2Label = named(new QLabel(tr("像素")), QStringLiteral("LabeledEdit2Label"));
    auto *compressRows = new QVBoxLayout(compress);
    auto *compressRow = new QHBoxLayout;
    compressRows->addLayout(compressRow);
    compressRow->addWidget(CheckBox1);
    compressRow->addSpacing(16);
    compressRow->addWidget(RadioButton1);
    compressRow->addWidget(RadioButton2);
    compressRow->addWidget(RadioButton3);
    compressRow->addSpacing(8);
    compressRow->addWidget(LabeledEdit2);
    compressRow->addWidget(LabeledEdit2Label);
    compressRow->addStretch();
    // Below the modes of the first row, under them: the sizes for mixed batches.
    auto *otherRow = new QHBoxLayout;
    compressRows->addLayout(otherRow);
    otherRow->addWidget(m_otherSize);
    otherRow->addWidget(m_sizeKind);
    otherRow->addWidget(m_boxHeight);
    otherRow->addStretch();

    auto *merge = new QWidget;
    LabeledEdit1 = named(new QLineEdit(MainSettings::defaultMergeName()), QStringLiteral("LabeledEdit1"));
    LabeledEdit1->setMinimumWidth(149);
    CheckBox3 = named(new QCheckBox(tr("统一尺寸(大的图片将自动缩小)")), QStringLiteral("CheckBox3"));
    CheckBox3->setToolTip(tr("竖向和网格统一宽度，横向统一高度"));
    // The layout of the merged picture on a row of its own.
    m_mergeLayout = named(new QComboBox, QStringLiteral("mergeLayout"));
    m_mergeLayout->addItems({tr("竖向"), tr("横向"), tr("网格")});
    m_mergeColumns = named(new QSpinBox, QStringLiteral("mergeColumns"));
    m_mergeColumns->setRange(2, 99);
    m_mergeColumns->setSuffix(tr(" 列"));
    m_mergeColumns->setEnabled(false);
    m_mergeGap = named(new QSpinBox, QStringLiteral("mergeGap"));
    m_mergeGap->setRange(0, 9999);
    m_mergeGap->setSuffix(QStringLiteral(" px"));
    m_mergeMaxHeight = named(new QSpinBox, QStringLiteral("mergeMaxHeight"));
    m_mergeMaxHeight->setRange(0, 99999);
    m_mergeMaxHeight->setSuffix(QStringLiteral(" px"));
    m_mergeMaxHeight->setPrefix(tr("最高 "));
    m_mergeMaxHeight->setSpecialValueText(tr("高度不限"));
    m_mergeMaxHeight->setToolTip(tr("合并后的图片高于此值时分成几个文件，每张图片保持完整"));
    m_mergeBackground = named(new QToolButton, QStringLiteral("mergeBackground"));
    m_mergeBackground->setToolButtonStyle(Qt::ToolButtonIconOnly); // the tooltip names the colour
    connect(m_mergeBackground, &QToolButton::clicked, this, [this] {
        QColor start = m_mergeBg.isEmpty() ? QColor(255, 255, 255, 0) : QColor(m_mergeBg);
        const QColor chosen = QColorDialog::getColor(start, this, tr("合并背景颜色（透明度为 0 时透明）"),
                                                     QColorDialog::ShowAlphaChannel);
        if (!chosen.isValid())
            return;
        const QString colour = chosen.alpha() == 0 ? QString() : chosen.name();
        if (colour == m_mergeBg)
            return;
        setMergeBackground(colour);
        saveconfig();
    });
    setMergeBackground(QString());
    // Stitch: the merge of each folder cut again into strips, no merged file.
    m_stitch = named(new QCheckBox(tr("合并后切割")), QStringLiteral("stitch"));
    m_stitch->setToolTip(tr("每个文件夹的图片从上到下拼接后，用智能切割切成给定高度的条，只写切片，不写合并后的文件"));
    m_stitchHeight = named(new QSpinBox, QStringLiteral("stitchHeight"));
    m_stitchHeight->setRange(1, 100000);
    m_stitchHeight->setValue(1280);
    m_stitchHeight->setSuffix(QStringLiteral(" px"));
    m_stitchHeight->setToolTip(tr("每条的高度（在附近的空白行切开）"));
    auto *mergeRows = new QVBoxLayout(merge);
    auto *mergeRow = new QHBoxLayout;
    auto *layoutRow = new QHBoxLayout;
    mergeRows->addLayout(mergeRow);
    mergeRows->addLayout(layoutRow);
    mergeRow->addWidget(new QLabel(tr("合并后的文件名：")));
    mergeRow->addWidget(LabeledEdit1);
    mergeRow->addSpacing(8);
    mergeRow->addWidget(CheckBox3);
    mergeRow->addStretch();
    layoutRow->addWidget(m_mergeLayout);
    layoutRow->addWidget(m_mergeColumns);
    layoutRow->addWidget(new QLabel(tr("间距")));
    layoutRow->addWidget(m_mergeGap);
    layoutRow->addWidget(m_mergeMaxHeight);
    layoutRow->addWidget(m_mergeBackground);
    layoutRow->addStretch();
    auto *stitchRow = new QHBoxLayout;
    mergeRows->addLayout(stitchRow);
    stitchRow->addWidget(m_stitch);
    stitchRow->addWidget(m_stitchHeight);
    stitchRow->addStretch();

    auto *cut = new QWidget;
    RadioButton4 = named(new QRadioButton(tr("等分切割")), QStringLiteral("RadioButton4"));
    RadioButton5 = named(new QRadioButton(tr("固定像素")), QStringLiteral("RadioButton5"));
    RadioButton4->setChecked(true);
    auto *cutGroup = new QButtonGroup(cut);
    cutGroup->addButton(RadioButton4);
    cutGroup->addButton(RadioButton5);
    SpinEdit1 = named(new QSpinBox, QStringLiteral("SpinEdit1"));
    SpinEdit1->setRange(INT_MIN, INT_MAX);
    SpinEdit1->setValue(0);
    SpinEdit1->setMinimumWidth(72);
    StaticText1 = named(new QLabel(tr("份")), QStringLiteral("StaticText1"));
    LabeledEdit5 = named(new QLineEdit(MainSettings::defaultCutPrefix()), QStringLiteral("LabeledEdit5"));
    LabeledEdit5->setMinimumWidth(120);
    // Smart cut and the strip height cap on a row of their own.
    m_smartCut = named(new QCheckBox(tr("智能切割")), QStringLiteral("smartCut"));
    m_smartCut->setToolTip(tr("切割位置移到附近的空白行（文字行或图片之间的空隙），上下不超过块高的 15%"));
    m_maxHeight = named(new QSpinBox, QStringLiteral("maxHeight"));
    m_maxHeight->setRange(0, 1000000);
    m_maxHeight->setSuffix(QStringLiteral(" px"));
    m_maxHeight->setSpecialValueText(tr("不限"));
    m_maxHeight->setToolTip(tr("每块的最大高度"));
    m_cutBorder = named(new QSpinBox, QStringLiteral("cutBorder"));
    m_cutBorder->setRange(0, 10000);
    m_cutBorder->setSuffix(QStringLiteral(" px"));
    m_cutBorder->setToolTip(tr("智能切割找空白行时不看每行左右两边这么多像素（边框、滚动条）"));
    auto *cutRows = new QVBoxLayout(cut);
    auto *cutRow = new QHBoxLayout;
    auto *smartRow = new QHBoxLayout;
    cutRows->addLayout(cutRow);
    cutRows->addLayout(smartRow);
    smartRow->addWidget(m_smartCut);
    smartRow->addSpacing(8);
    smartRow->addWidget(new QLabel(tr("忽略边框")));
    smartRow->addWidget(m_cutBorder);
    smartRow->addSpacing(16);
    smartRow->addWidget(new QLabel(tr("最大高度")));
    smartRow->addWidget(m_maxHeight);
    smartRow->addStretch();
    cutRow->addWidget(RadioButton4);
    cutRow->addWidget(RadioButton5);
    cutRow->addSpacing(8);
    cutRow->addWidget(SpinEdit1);
    cutRow->addWidget(StaticText1);
    cutRow->addSpacing(16);
    cutRow->addWidget(new QLabel(tr("前辍：")));
    cutRow->addWidget(LabeledEdit5);
    cutRow->addStretch();

    PageControl1->addTab(compress, tr("图片压缩"));
    PageControl1->addTab(merge, tr("图片合并"));
    PageControl1->addTab(cut, tr("图片剪切"));

    auto *corner = new QWidget;
    CheckBox2 = named(new QCheckBox(tr("完成后删除文件")), QStringLiteral("CheckBox2"));
    auto *warning = named(new QLabel(tr("(会删除源文件，请谨慎使用)")), QStringLiteral("StaticText4"));
    warning->setStyleSheet(QStringLiteral("color: blue;"));
    auto *cornerRow = new QHBoxLayout(corner);
    cornerRow->setContentsMargins(12, 0, 4, 0);
    cornerRow->addWidget(CheckBox2);
    cornerRow->addWidget(warning);
    PageControl1->setCornerWidget(corner, Qt::TopRightCorner);
    // Every tab in view: the tab widget is never narrower than its tabs and the corner.
    PageControl1->setUsesScrollButtons(false);

    GroupBox2 = named(new QGroupBox(tr("输出设置")), QStringLiteral("GroupBox2"));
    ComboBox1 = named(new QComboBox, QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->addItems(imaging::outputFormats());
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setMinimumWidth(100);
    TrackBar1 = named(new QSlider(Qt::Horizontal), QStringLiteral("TrackBar1"));
    TrackBar1->setRange(0, 100);
    TrackBar1->setValue(90);
    TrackBar1->setToolTip(tr("质量"));
    // The quality reads the same before and after the slider is touched.
    Lab_bfb2 = named(new QLabel(QStringLiteral("90%")), QStringLiteral("Lab_bfb2"));
    Lab_bfb2->setMinimumWidth(Lab_bfb2->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
    Lab_bfb2->setAlignment(Qt::AlignCenter);
    // Fixed quality (the slider), or per image the lowest quality that
    // looks the same, at one of three targets.
    m_qualityMode = named(new QToolButton, QStringLiteral("qualityMode"));
    m_qualityMode->setArrowType(Qt::DownArrow);
    m_qualityMode->setAutoRaise(true);
    m_qualityMode->setPopupMode(QToolButton::InstantPopup);
    m_qualityMode->setToolTip(tr("质量模式：固定质量，或按视觉差异自动选择每张图片的质量") + u'\n' + distanceTip());
    m_qualityMode->setAccessibleName(tr("质量模式"));
    auto *qualityMenu = new QMenu(m_qualityMode);
    qualityMenu->setToolTipsVisible(true);
    auto *qualityGroup = new QActionGroup(qualityMenu);
    // Each level is named once, with its distance.
    const std::pair<int, QString> qualityChoices[] = {
        {0, tr("固定质量（滑块）")},
        {kAutoTenthsLossless, tr("视觉无损 0.9")},
        {kAutoTenthsHigh, tr("高 1.2")},
        {kAutoTenthsBalanced, tr("均衡 1.6")},
    };
    for (const auto &[tenths, text] : qualityChoices) {
        if (tenths == kAutoTenthsLossless)
            qualityMenu->addSection(tr("自动质量（距离）"));
        QAction *action = qualityMenu->addAction(text);
        action->setObjectName(QStringLiteral("quality%1").arg(tenths));
        action->setCheckable(true);
        action->setData(tenths);
        if (tenths > 0)
            action->setToolTip(distanceTip());
        qualityGroup->addAction(action);
        m_qualityModes.append(action);
    }
    m_qualityModes.front()->setChecked(true);
    m_qualityMode->setMenu(qualityMenu);
    m_maxKb = named(new QSpinBox, QStringLiteral("maxKb"));
    m_maxKb->setRange(0, 99999);
    m_maxKb->setSuffix(QStringLiteral(" KiB"));
    m_maxKb->setSpecialValueText(tr("不限"));
    m_maxKb->setToolTip(tr("JPEG、WebP、AVIF 图片压缩到此大小以内：取不高于所选质量、能放下的最高质量"));
    m_noLarger = named(new QCheckBox(tr("不增大文件")), QStringLiteral("noLarger"));
    m_noLarger->setToolTip(tr("格式和尺寸不变时，压缩结果不比原文件小就保留原文件的内容；换格式或缩放时，结果比原文件大就不写入，原文件保留"));
    // The options used less often, in the menu of a button.
    m_moreOptions = named(new QPushButton, QStringLiteral("moreOptions"));
    m_moreOptions->setText(tr("更多选项"));
    auto *optionsMenu = new QMenu(m_moreOptions);
    optionsMenu->setToolTipsVisible(true);
    auto option = [&](const QString &name, const QString &text, const QString &tip) {
        QAction *action = optionsMenu->addAction(text);
        action->setObjectName(name);
        action->setCheckable(true);
        action->setToolTip(tip);
        return action;
    };
    m_keepExif = option(QStringLiteral("keepExif"), tr("保留 EXIF 信息"),
                        tr("保留拍摄信息（EXIF、XMP），不含 GPS 位置"));
    m_keepGps = option(QStringLiteral("keepGps"), tr("同时保留 GPS 位置"), QString());
    m_keepGps->setEnabled(false);
    optionsMenu->addSeparator();
    m_progressive = option(QStringLiteral("progressive"), tr("渐进式 JPEG"), QString());
    m_fastJpeg = option(QStringLiteral("fastJpeg"), tr("快速 JPEG 编码"),
                        tr("用 libjpeg-turbo 快速编码 JPEG：快五倍以上，同样观感下文件约大 15%"));
    m_pngPalette = option(QStringLiteral("pngPalette"), tr("PNG 调色板（最多 256 色）"),
                          tr("PNG 图片最多 256 色，文件更小"));
    m_noEnlarge = option(QStringLiteral("noEnlarge"), tr("不放大"),
                         tr("按尺寸缩放时，已小于目标尺寸的图片保持原尺寸（仍会重新编码）"));
    m_keepDates = option(QStringLiteral("keepDates"), tr("保留文件日期"),
                         tr("输出文件的修改时间与源文件相同，按日期排序的相册保持原有顺序"));
    m_backgroundAction = optionsMenu->addAction(QString());
    m_backgroundAction->setObjectName(QStringLiteral("background"));
    m_backgroundAction->setToolTip(tr("透明部分在 JPG、BMP 等不支持透明的格式中填充的颜色"));
    connect(m_backgroundAction, &QAction::triggered, this, [this] {
        const QColor chosen = QColorDialog::getColor(QColor(m_background), this, tr("背景颜色"));
        if (!chosen.isValid() || chosen.name() == m_background.toLower())
            return;
        setBackground(chosen.name());
        saveconfig();
    });
    setBackground(QStringLiteral("#ffffff"));
    m_outputNames = optionsMenu->addAction(tr("输出文件名与多个尺寸…"));
    m_outputNames->setObjectName(QStringLiteral("outputNames"));
    m_outputNames->setToolTip(tr("压缩：按格式命名输出文件，一次输出多个尺寸和格式"));
    connect(m_outputNames, &QAction::triggered, this, [this] {
        OutputNamesDialog dialog(m_namePattern, m_sizeList, m_formatList, resizeMode(), this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        m_namePattern = dialog.pattern();
        m_sizeList = dialog.sizes();
        m_formatList = dialog.formats();
        saveconfig();
    });
    optionsMenu->addSeparator();
    // An output name that is taken: the choice of the user, losing nothing by default.
    QMenu *existingMenu = optionsMenu->addMenu(tr("输出文件已存在时"));
    existingMenu->setObjectName(QStringLiteral("existingMenu"));
    existingMenu->setToolTipsVisible(true);
    auto *existingGroup = new QActionGroup(existingMenu);
    const std::pair<const char *, QString> existingChoices[] = {
        {"existingAuto", tr("自动：只替换本程序从同一源文件生成的旧输出，其余另取新名")},
        {"existingReplace", tr("替换")},
        {"existingKeep", tr("保留两者：新文件另取新名，如“IMG_0001 (2).jpg”")},
        {"existingSkip", tr("跳过")},
    };
    for (const auto &[name, text] : existingChoices) {
        QAction *action = existingMenu->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(true);
        existingGroup->addAction(action);
        m_existing.append(action);
    }
    m_existing.front()->setChecked(true);
    m_moreOptions->setMenu(optionsMenu);
    auto *outputGrid = new QGridLayout(GroupBox2);
    auto *outputRow = new QHBoxLayout;
    // Labels keep their whole text.
    auto *formatLabel = named(new QLabel(tr("图片后辍")), QStringLiteral("Label2"));
    formatLabel->setMinimumWidth(formatLabel->sizeHint().width());
    outputRow->addWidget(formatLabel);
    outputRow->addSpacing(4); // labels do not touch their fields
    outputRow->addWidget(ComboBox1);
    outputRow->addSpacing(8);
    outputRow->addWidget(TrackBar1, 1);
    outputRow->addWidget(Lab_bfb2);
    outputRow->addWidget(m_qualityMode);
    auto *sizeRow = new QHBoxLayout;
    auto *maxKbLabel = new QLabel(tr("目标大小"));
    maxKbLabel->setMinimumWidth(maxKbLabel->sizeHint().width());
    sizeRow->addWidget(maxKbLabel);
    sizeRow->addSpacing(4);
    sizeRow->addWidget(m_maxKb);
    sizeRow->addSpacing(8);
    sizeRow->addWidget(m_noLarger);
    sizeRow->addStretch();
    auto *moreRow = new QHBoxLayout;
    moreRow->addWidget(m_moreOptions);
    moreRow->addSpacing(8);
    // Every output carries the watermark of the designer, which the button opens.
    m_addWater = named(new QCheckBox(tr("添加水印")), QStringLiteral("addWater"));
    m_addWater->setToolTip(tr("压缩、合并、切割的每个输出都加上水印设置中设计的水印，大小随输出图片缩放"));
    m_waterDesign = named(new QToolButton, QStringLiteral("waterDesign"));
    m_waterDesign->setText(QStringLiteral("…"));
    m_waterDesign->setToolTip(tr("水印设置"));
    m_waterDesign->setAccessibleName(tr("水印设置"));
    connect(m_waterDesign, &QToolButton::clicked, this, &TForm_main::N17Click);
    moreRow->addWidget(m_addWater);
    moreRow->addWidget(m_waterDesign);
    moreRow->addStretch();
    outputGrid->setVerticalSpacing(2);
    outputGrid->addLayout(outputRow, 0, 0);
    outputGrid->addLayout(sizeRow, 1, 0);
    outputGrid->addLayout(moreRow, 2, 0);

    auto *top = new QHBoxLayout;
    top->addWidget(PageControl1, 590);
    top->addWidget(GroupBox2, 490);
    root->addLayout(top);

    // Input and output folder row.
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
    root->addLayout(folderRow);

    // The file list with the start button over its top right corner.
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
    // How many entries the list holds, under the hint.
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
    overlayColumn->addLayout(buttonRow);
    overlayColumn->addWidget(dropHint, 0, Qt::AlignRight);
    overlayColumn->addLayout(countRow);
    overlayColumn->setAlignment(countRow, Qt::AlignRight);
    listGrid->addWidget(overlay, 0, 0, Qt::AlignTop | Qt::AlignRight);
    // Below the list: the result log, and beside it the table of the last
    // run, which gets the larger share; the user may move both borders.
    auto *results = named(new QSplitter(Qt::Horizontal), QStringLiteral("resultSplitter"));
    results->setChildrenCollapsible(false);
    Memo2 = named(new QPlainTextEdit, QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_results = new ResultView;
    results->addWidget(Memo2);
    results->addWidget(m_results);
    results->setSizes({360, 720});
    auto *work = named(new QSplitter(Qt::Vertical, central), QStringLiteral("workSplitter"));
    work->setChildrenCollapsible(false);
    work->addWidget(listArea);
    work->addWidget(results);
    work->setSizes({220, 270});
    root->addWidget(work, 1);

    // The announcement bar.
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
    root->addWidget(bar);

    connect(but_do, &QPushButton::clicked, this, &TForm_main::CnButton1Click);
    connect(m_cancel, &QPushButton::clicked, m_runner, &BatchRunner::cancel);
    connect(CnButton2, &QPushButton::clicked, this, &TForm_main::CnButton2Click);
    connect(CnButton3, &QPushButton::clicked, this, &TForm_main::CnButton3Click);
    connect(CnButton12, &QPushButton::clicked, this, &TForm_main::CnButton12Click);
    connect(cn_next, &QPushButton::clicked, this, &TForm_main::cn_nextClick);

    // The log follows new lines while its end is in view. A long line
    // brings a horizontal scroll bar that hides the last line: a line short
    // of the end still counts as following. Sideways it stays where it was
    // (lines are read from their start, where the file is named).
    connect(m_runner, &BatchRunner::line, this, [this](const QString &text) {
        QScrollBar *bar = Memo2->verticalScrollBar();
        QScrollBar *sideways = Memo2->horizontalScrollBar();
        const bool following = bar->value() >= bar->maximum() - 1;
        const int across = sideways->value();
        Memo2->appendPlainText(text);
        if (following) {
            // The cursor at the start of the last line: where the log
            // scrolls to when it is shown again (from the tray).
            Memo2->setTextCursor(QTextCursor(Memo2->document()->lastBlock()));
            bar->setValue(bar->maximum());
        }
        sideways->setValue(across);
    });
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

    fitToScreen(estimatedFrame());
}

// ------------------------------------------------------------------ placement

QRect TForm_main::startGeometry(const QSize &designed, const QSize &minimum, const QRect &available,
                                const QMargins &frame)
{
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
    if (!qFuzzyCompare(dpr, std::round(dpr)))
        area.adjust(0, 0, -1, -1);
    return area;
}

QMargins TForm_main::estimatedFrame() const
{
    // Before the window manager has framed the window its frame is unknown:
    // reckon with a title bar and thin borders.
    const int border = 2;
    const int title = std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight), fontMetrics().height() + 12);
    return {border, title, border, border};
}

QScreen *TForm_main::startScreen() const
{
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
    if (QLayout *l = layout())
        l->activate();
    setGeometry(startGeometry(designedSize(), minimumSizeHint(), usableArea(screen), frame));
    m_startGeometry = geometry();
}

void TForm_main::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    // Once the window manager has put its frame around the window, place it
    // again with the real frame: centred, and the whole frame on the screen.
    // A window the user has moved meanwhile is only brought back on it.
    QTimer::singleShot(300, this, [this] {
        const QScreen *screen = this->screen();
        if (!screen || !isVisible() || windowState() != Qt::WindowNoState)
            return;
        const QRect available = usableArea(screen);
        const QRect inner = geometry();
        const QRect outer = frameGeometry();
        const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                             outer.bottom() - inner.bottom());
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

    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setObjectName(QStringLiteral("TrayIcon1"));
    m_tray->setToolTip(kCaption);
    m_tray->setContextMenu(PopupMenu1); // the right button shows it
    connect(m_tray, &QSystemTrayIcon::activated, this, &TForm_main::WMBarIcon);
}

// Only changes the user makes save the settings: these signals are not sent
// when the program itself fills the controls.
void TForm_main::connectSettings()
{
    // Width, height and divisor each keep their own value: the field shows
    // the value of the mode chosen.
    connect(LabeledEdit2, &QLineEdit::textEdited, this, [this](const QString &text) { m_sizes[resizeMode()] = text; });
    for (QRadioButton *b : {RadioButton1, RadioButton2, RadioButton3, m_otherSize})
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                LabeledEdit2->setText(m_sizes[resizeMode()]);
        });
    // Picking a kind of size picks its button.
    connect(m_sizeKind, &QComboBox::activated, this, [this] {
        if (m_otherSize->isChecked())
            LabeledEdit2->setText(m_sizes[resizeMode()]);
        else
            m_otherSize->setChecked(true);
        unitlabel();
        saveconfig();
    });
    connect(m_boxHeight, &QSpinBox::editingFinished, this, &TForm_main::saveconfig);
    for (QRadioButton *b : {RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5, m_otherSize})
        connect(b, &QRadioButton::clicked, this, [this] {
            unitlabel();
            saveconfig();
        });
    // Every change the user makes (a drag, a click on the groove, the keys,
    // the wheel) is an action; the slider's value becomes its position right
    // after it, and that is what the label, the file and the batch see.
    connect(TrackBar1, &QSlider::actionTriggered, this, [this] {
        showQuality();
        saveconfig();
    });
    // The format applies to every output, resized or not: the box stays in view.
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm_main::saveconfig);
    connect(CheckBox2, &QCheckBox::clicked, this, &TForm_main::saveconfig);
    connect(CheckBox3, &QCheckBox::clicked, this, &TForm_main::saveconfig);
    connect(m_stitch, &QCheckBox::clicked, this, [this] {
        m_stitchHeight->setEnabled(m_stitch->isChecked());
        saveconfig();
    });
    connect(m_stitchHeight, &QSpinBox::editingFinished, this, [this] {
        if (m_stitchHeight->value() != m_savedStitchHeight)
            saveconfig();
    });
    connect(m_mergeLayout, &QComboBox::activated, this, [this] {
        m_mergeColumns->setEnabled(m_mergeLayout->currentIndex() == 2);
        m_mergeMaxHeight->setEnabled(m_mergeLayout->currentIndex() != 1); // a row is split by width, not height
        saveconfig();
    });
    for (QSpinBox *box : {m_mergeColumns, m_mergeGap, m_mergeMaxHeight})
        connect(box, &QSpinBox::editingFinished, this, [this] {
            if (m_mergeColumns->value() != m_savedMergeColumns || m_mergeGap->value() != m_savedMergeGap
                || m_mergeMaxHeight->value() != m_savedMergeMaxHeight)
                saveconfig();
        });
    connect(m_noLarger, &QCheckBox::clicked, this, &TForm_main::saveconfig);
    for (QAction *mode : std::as_const(m_qualityModes))
        connect(mode, &QAction::triggered, this, [this] {
            showQuality();
            saveconfig();
        });
    connect(m_addWater, &QCheckBox::clicked, this, &TForm_main::saveconfig);
    connect(m_smartCut, &QCheckBox::clicked, this, &TForm_main::saveconfig);
    connect(m_maxHeight, &QSpinBox::editingFinished, this, [this] {
        if (m_maxHeight->value() != m_savedMaxHeight)
            saveconfig();
    });
    connect(m_cutBorder, &QSpinBox::editingFinished, this, [this] {
        if (m_cutBorder->value() != m_savedCutBorder)
            saveconfig();
    });
    for (QAction *action : {m_keepGps, m_progressive, m_fastJpeg, m_pngPalette, m_noEnlarge, m_keepDates})
        connect(action, &QAction::triggered, this, &TForm_main::saveconfig);
    for (QAction *action : std::as_const(m_existing))
        connect(action, &QAction::triggered, this, [this] {
            if (existingPolicy() != m_savedExisting)
                saveconfig();
        });
    connect(m_keepExif, &QAction::triggered, this, [this](bool checked) {
        m_keepGps->setEnabled(checked);
        saveconfig();
    });
    // Leaving the box fires editingFinished whether or not the value changed.
    connect(m_maxKb, &QSpinBox::editingFinished, this, [this] {
        if (m_maxKb->value() != m_savedMaxKb)
            saveconfig();
    });
    connect(ComboBox1, &QComboBox::activated, this, [this] {
        mergeNameFollowsFormat();
        saveconfig();
    });
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this] {
        mergeNameFollowsFormat();
        saveconfig();
    });
    connect(LabeledEdit1, &QLineEdit::textEdited, this, &TForm_main::saveconfig);
    connect(LabeledEdit5, &QLineEdit::textEdited, this, &TForm_main::saveconfig);
    // A click on the tab already selected changes nothing, and saves nothing.
    connect(PageControl1, &QTabWidget::tabBarClicked, this, [this](int index) {
        if (index >= 0 && index != PageControl1->currentIndex())
            QTimer::singleShot(0, this, &TForm_main::saveconfig);
    });
    // The automatic quality is the compress job's; merge and cut use the slider.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TForm_main::showQuality);
    // Tabs changed from the keyboard (Ctrl+Tab, arrows on the tab bar).
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        const QWidget *focus = QApplication::focusWidget();
        if (focus && (focus == PageControl1 || PageControl1->isAncestorOf(focus)))
            saveconfig();
    });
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
        o.autoDistance = autoQualityTenths() / 10.0; // the compress job's, whichever tab is shown
        return o;
    });
    m_presets->setTarget([this](const JobOptions &preset) { applyPreset(preset); });
    m_presets->setFile(presetsFile(m_paths.configdir));
    createSideWindows(options);
    // The update check answers later; what it changes (announcement, advert
    // item, updater refresh) is applied when the answer arrives.
    if (options.checkUpdates)
        m_updater->start(m_isbd);
    unitlabel();
    if (!m_paths.installed)
        QFile::remove(m_paths.appdir + startup::supersededProgramName());
}

void TForm_main::createSideWindows(const MainWindowOptions &options)
{
    m_updater = new MainUpdater(this, static_gonggao, MainMenu1, m_paths, this);
    m_updater->setServiceSettings(ServiceSettings::load(m_paths.configini));
    m_updater->setQuitGate([this] { return confirmQuit(); });
    connect(m_updater, &MainUpdater::quitRequested, this, [this] {
        m_quitRequested = true;
        close();
    });
    connect(findChild<QAction *>(QStringLiteral("N12")), &QAction::triggered, m_updater, &MainUpdater::N12Click);
    connect(findChild<QAction *>(QStringLiteral("N14")), &QAction::triggered, m_updater, &MainUpdater::N14Click);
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
    startup::copyfiles(m_paths.appdir, chosen);
    const QString program = chosen + startup::mainProgramName();
    if (QFileInfo(program).isFile()) {
        QProcess::startDetached(program, {}, chosen);
        m_quitRequested = true;
    }
    return true;
}

int TForm_main::resizeMode() const
{
    return m_otherSize->isChecked() ? 3 + m_sizeKind->currentIndex()
        : RadioButton3->isChecked() ? 2 : RadioButton2->isChecked() ? 1 : 0;
}

void TForm_main::restoreSettings(const MainSettings &s)
{
    for (int mode = 0; mode < 3; ++mode)
        m_sizes[mode] = s.sizes[mode];
    int width = 0;
    LabeledEdit2->setText(isint(s.width, &width) ? s.width : QStringLiteral("480"));
    const bool otherSize = s.sizemode >= 3 && s.sizemode <= 5;
    if (otherSize)
        m_sizes[s.sizemode] = LabeledEdit2->text();
    else if (s.tid >= 0 && s.tid < 3)
        m_sizes[s.tid] = LabeledEdit2->text();
    if (otherSize) {
        m_sizeKind->setCurrentIndex(s.sizemode - 3);
        m_otherSize->setChecked(true);
    }
    switch (otherSize ? -1 : s.tid & 0xff) {
    case 0: RadioButton1->setChecked(true); break;
    case 1: RadioButton2->setChecked(true); break;
    case 2: RadioButton3->setChecked(true); break;
    default: break; // as designed: by width
    }
    if (s.boxheight > 0)
        m_boxHeight->setValue(s.boxheight);
    m_keepDates->setChecked(s.keepdates == 1);
    if (s.cuttid == 1)
        RadioButton5->setChecked(true);
    ComboBox1->setCurrentText(s.tranext);
    TrackBar1->setValue(s.position);
    for (QAction *mode : std::as_const(m_qualityModes))
        mode->setChecked(mode->data().toInt() == s.autoquality);
    if (!std::any_of(m_qualityModes.cbegin(), m_qualityModes.cend(), [](QAction *a) { return a->isChecked(); }))
        m_qualityModes.front()->setChecked(true); // an unknown target: the fixed quality
    showQuality();
    CheckBox2->setChecked(s.istrandel == 1);
    CheckBox1->setChecked(s.istranjpg == 1);
    m_maxKb->setValue(s.maxkb);
    m_noLarger->setChecked(s.nolarger == 1);
    m_keepExif->setChecked(s.keepexif == 1);
    m_keepGps->setChecked(s.keepgps == 1);
    m_keepGps->setEnabled(m_keepExif->isChecked());
    m_progressive->setChecked(s.progressive == 1);
    m_fastJpeg->setChecked(s.jpegfast == 1);
    m_pngPalette->setChecked(s.pngpalette == 1);
    m_noEnlarge->setChecked(s.noenlarge == 1);
    m_addWater->setChecked(s.addwater == 1);
    m_smartCut->setChecked(s.smartcut == 1);
    m_mergeLayout->setCurrentIndex(s.mergecols >= 2 ? 2 : s.mergedir == 1 ? 1 : 0);
    m_mergeMaxHeight->setEnabled(m_mergeLayout->currentIndex() != 1);
    m_mergeColumns->setValue(std::max(2, s.mergecols));
    m_mergeColumns->setEnabled(s.mergecols >= 2);
    m_mergeGap->setValue(s.mergegap);
    m_mergeMaxHeight->setValue(std::max(0, s.mergemaxheight));
    m_savedMergeMaxHeight = m_mergeMaxHeight->value();
    setMergeBackground(s.mergebg);
    m_savedMergeColumns = m_mergeColumns->value();
    m_savedMergeGap = m_mergeGap->value();
    m_maxHeight->setValue(s.maxheight);
    m_savedMaxHeight = m_maxHeight->value();
    m_cutBorder->setValue(s.cutborder);
    m_savedCutBorder = m_cutBorder->value();
    m_stitch->setChecked(s.stitch == 1);
    if (s.stitchheight > 0)
        m_stitchHeight->setValue(s.stitchheight);
    m_stitchHeight->setEnabled(m_stitch->isChecked());
    m_savedStitchHeight = m_stitchHeight->value();
    setBackground(s.background);
    m_namePattern = s.namepattern;
    m_sizeList = s.sizelist;
    m_formatList = s.formatlist;
    m_existing.value(s.existing >= 0 && s.existing < m_existing.size() ? s.existing : 0)->setChecked(true);
    m_savedMaxKb = m_maxKb->value();
    m_savedExisting = existingPolicy();
    updateMoreOptions();
    if (s.pagetid >= 0 && s.pagetid < PageControl1->count())
        PageControl1->setCurrentIndex(s.pagetid);
    SpinEdit1->setValue(s.cutnums);
    mergeNameFollowsFormat();
    LabeledEdit5->setText(s.cutpre);
    if (!s.outdir.isEmpty())
        LabeledEdit6->setText(s.outdir);
}

void TForm_main::applyPreset(const JobOptions &preset)
{
    restoreSettings(settingsWithPreset(MainSettings::load(m_paths.configini), preset));
    // What start-up leaves as it is.
    (preset.fixedHeight ? RadioButton5 : RadioButton4)->setChecked(true);
    CheckBox3->setChecked(preset.unify);
    LabeledEdit1->setText(preset.mergeName);
    mergeNameFollowsFormat();
    LabeledEdit6->setText(preset.outdir);
    unitlabel();
    saveconfig();
}

// ------------------------------------------------------------------ settings

void TForm_main::unitlabel()
{
    StaticText1->setText(RadioButton4->isChecked() ? tr("份") : tr("像素"));
    LabeledEdit2Label->setText(RadioButton3->isChecked() ? tr("比例") : tr("像素"));
    m_boxHeight->setVisible(resizeMode() == 3);
}

void TForm_main::saveconfig()
{
    MainSettings s;
    s.tid = RadioButton1->isChecked() ? 0 : RadioButton2->isChecked() ? 1 : RadioButton3->isChecked() ? 2 : 0;
    // The sizes the first row does not hold keep tid as the file has always
    // known it (by width) and say the mode in a key of their own.
    s.sizemode = resizeMode() >= 3 ? resizeMode() : 0;
    s.boxheight = resizeMode() == 3 || m_boxHeight->value() != 800 ? m_boxHeight->value() : 0;
    s.keepdates = m_keepDates->isChecked() ? 1 : 0;
    s.width = LabeledEdit2->text();
    m_sizes[resizeMode()] = s.width;
    for (int mode = 0; mode < 3; ++mode)
        s.sizes[mode] = m_sizes[mode];
    s.position = TrackBar1->sliderPosition();
    s.autoquality = autoQualityTenths();
    s.cuttid = RadioButton5->isChecked() ? 1 : 0;
    s.cutnums = SpinEdit1->value();
    s.outdir = LabeledEdit6->text().trimmed();
    s.hbdst = LabeledEdit1->text().trimmed();
    s.cutpre = LabeledEdit5->text().trimmed();
    s.pagetid = PageControl1->currentIndex();
    s.istranjpg = CheckBox1->isChecked() ? 1 : 0;
    s.istrandel = CheckBox2->isChecked() ? 1 : 0;
    s.istyw = CheckBox3->isChecked() ? 1 : 0;
    s.tranext = ComboBox1->currentText();
    s.maxkb = m_maxKb->value();
    s.nolarger = m_noLarger->isChecked() ? 1 : 0;
    s.keepexif = m_keepExif->isChecked() ? 1 : 0;
    s.keepgps = m_keepGps->isChecked() ? 1 : 0;
    s.progressive = m_progressive->isChecked() ? 1 : 0;
    s.jpegfast = m_fastJpeg->isChecked() ? 1 : 0;
    s.pngpalette = m_pngPalette->isChecked() ? 1 : 0;
    s.noenlarge = m_noEnlarge->isChecked() ? 1 : 0;
    s.addwater = m_addWater->isChecked() ? 1 : 0;
    s.smartcut = m_smartCut->isChecked() ? 1 : 0;
    s.mergedir = m_mergeLayout->currentIndex() == 1 ? 1 : 0;
    s.mergecols = m_mergeLayout->currentIndex() == 2 ? m_mergeColumns->value() : 0;
    s.mergegap = m_mergeGap->value();
    s.mergemaxheight = m_mergeMaxHeight->value();
    m_savedMergeMaxHeight = s.mergemaxheight;
    s.mergebg = m_mergeBg;
    m_savedMergeColumns = m_mergeColumns->value();
    m_savedMergeGap = m_mergeGap->value();
    s.maxheight = m_maxHeight->value();
    m_savedMaxHeight = s.maxheight;
    s.cutborder = m_cutBorder->value();
    m_savedCutBorder = s.cutborder;
    s.stitch = m_stitch->isChecked() ? 1 : 0;
    // The strip height is kept only once stitching was asked for.
    s.stitchheight = s.stitch == 1 || m_stitchHeight->value() != 1280 ? m_stitchHeight->value() : 0;
    m_savedStitchHeight = m_stitchHeight->value();
    s.background = m_background;
    s.namepattern = m_namePattern;
    s.sizelist = m_sizeList;
    s.formatlist = m_formatList;
    s.existing = int(existingPolicy());
    updateMoreOptions();
    m_savedMaxKb = s.maxkb;
    m_savedExisting = existingPolicy();
    if (const Result r = s.save(m_paths.configini); !r)
        laymsg(tr("设置保存失败：") + r.message, 3, this);
}

void TForm_main::updateMoreOptions()
{
    // Options in the menu are out of sight: the button tells how many are on.
    int on = 0;
    for (const QAction *action : {m_keepExif, m_keepGps, m_progressive, m_fastJpeg, m_pngPalette, m_noEnlarge, m_keepDates})
        on += action->isChecked() && action->isEnabled() ? 1 : 0;
    on += existingPolicy() != ExistingPolicy::Auto ? 1 : 0;
    on += m_background != u"#ffffff" ? 1 : 0;
    on += m_namePattern.isEmpty() && m_sizeList.isEmpty() && m_formatList.isEmpty() ? 0 : 1;
    m_moreOptions->setText(on > 0 ? tr("更多选项 (%1)").arg(on) : tr("更多选项"));
}

void TForm_main::setMergeBackground(const QString &colour)
{
    m_mergeBg = colour.toLower();
    QPixmap swatch(16, 16);
    if (m_mergeBg.isEmpty()) {
        // Transparent: a chequerboard.
        swatch.fill(Qt::white);
        QPainter painter(&swatch);
        painter.fillRect(0, 0, 8, 8, Qt::lightGray);
        painter.fillRect(8, 8, 8, 8, Qt::lightGray);
    } else {
        swatch.fill(QColor(m_mergeBg));
    }
    m_mergeBackground->setIcon(QIcon(swatch));
    m_mergeBackground->setText(tr("背景"));
    m_mergeBackground->setToolTip(m_mergeBg.isEmpty() ? tr("间距和空白处的颜色：透明") : tr("间距和空白处的颜色：%1").arg(m_mergeBg));
}

void TForm_main::setBackground(const QString &colour)
{
    m_background = colour.toLower();
    QPixmap swatch(16, 16);
    swatch.fill(QColor(m_background));
    m_backgroundAction->setIcon(QIcon(swatch));
    m_backgroundAction->setText(tr("背景颜色：%1").arg(m_background));
}

int TForm_main::autoQualityTenths() const
{
    for (const QAction *mode : m_qualityModes)
        if (mode->isChecked())
            return mode->data().toInt();
    return 0;
}

// The slider's value, or which automatic target replaces it.
void TForm_main::showQuality()
{
    const int tenths = autoQualityTenths();
    const bool compress = PageControl1->currentIndex() == int(Job::Compress);
    TrackBar1->setEnabled(tenths == 0 || !compress);
    if (tenths == 0 || !compress) {
        Lab_bfb2->setText(QString::number(TrackBar1->sliderPosition()) + u'%');
        Lab_bfb2->setToolTip(tenths == 0 ? QString() : tr("自动质量只用于图片压缩；合并和切割按滑块的质量保存"));
        return;
    }
    // The level chosen, by its name and distance.
    for (const QAction *mode : std::as_const(m_qualityModes))
        if (mode->isChecked()) {
            Lab_bfb2->setText(mode->text());
            Lab_bfb2->setToolTip(tr("自动质量：%1").arg(mode->text()) + u'\n' + distanceTip());
        }
}

// The merged file takes the format's extension whatever the name says:
// the name shows the one it will have.
void TForm_main::mergeNameFollowsFormat()
{
    const QString format = ComboBox1->currentText().trimmed().toLower();
    const QString name = LabeledEdit1->text();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (format.isEmpty() || dot < 0 || !imaging::outputFormats().contains(format))
        return;
    const QString extension = name.mid(dot + 1).trimmed().toLower();
    if (extension == format || !(imaging::outputFormats().contains(extension) || extension == u"tif"))
        return;
    LabeledEdit1->setText(name.left(dot + 1) + format);
}

ExistingPolicy TForm_main::existingPolicy() const
{
    for (qsizetype i = 0; i < m_existing.size(); ++i)
        if (m_existing[i]->isChecked())
            return ExistingPolicy(i);
    return ExistingPolicy::Auto;
}

JobOptions TForm_main::jobOptions() const
{
    JobOptions o;
    o.job = Job(PageControl1->currentIndex());
    o.list = splitList(Memo1->toPlainText());
    // Folders of the scan whose names do not decode stand in the list
    // escaped: refused by the run, never looked for under that text.
    if (!m_undecodableLines.isEmpty()) {
        o.lineUndecodable.resize(o.list.size());
        for (qsizetype i = 0; i < o.list.size(); ++i)
            o.lineUndecodable[i] = m_undecodableLines.contains(o.list[i]);
    }
    o.keepSize = CheckBox1->isChecked();
    o.resizeMode = resizeMode();
    o.boxHeight = m_boxHeight->value();
    o.keepDates = m_keepDates->isChecked();
    // The size field is free text: what is no whole number is size 0,
    // which checkJob refuses.
    if (!isint(LabeledEdit2->text().trimmed(), &o.size))
        o.size = 0;
    o.format = ComboBox1->currentText();
    if (o.job == Job::Compress) {
        // The dialog's names, sizes and formats; sizes that do not parse
        // are size 0, which checkJob refuses.
        o.namePattern = m_namePattern;
        if (!o.keepSize && !m_sizeList.isEmpty() && !parseSizeList(m_sizeList, o.resizeMode, &o.sizes))
            o.sizes = {QSize()};
        if (!o.sizes.isEmpty()) {
            o.size = o.sizes.front().width();
            if (o.resizeMode == 3)
                o.boxHeight = o.sizes.front().height();
        }
        o.formats = parseFormatList(m_formatList);
        if (!o.formats.isEmpty())
            o.format = o.formats.front();
    }
    o.quality = TrackBar1->value();
    o.autoDistance = o.job == Job::Compress ? autoQualityTenths() / 10.0 : 0.0;
    o.mergeName = LabeledEdit1->text();
    o.unify = CheckBox3->isChecked();
    o.fixedHeight = RadioButton5->isChecked();
    o.count = SpinEdit1->value();
    o.outdir = LabeledEdit6->text();
    o.deleteSources = CheckBox2->isChecked();
    o.maxKb = m_maxKb->value();
    o.noLarger = m_noLarger->isChecked();
    o.keepExif = m_keepExif->isChecked();
    o.keepGps = o.keepExif && m_keepGps->isChecked();
    o.progressive = m_progressive->isChecked();
    o.fastJpeg = m_fastJpeg->isChecked();
    o.pngPalette = m_pngPalette->isChecked();
    o.existing = existingPolicy();
    o.noEnlarge = m_noEnlarge->isChecked();
    o.watermark = m_addWater->isChecked();
    o.waterIni = m_paths.configdir + QStringLiteral("water.ini");
    o.smartCut = m_smartCut->isChecked();
    o.mergeDirection = m_mergeLayout->currentIndex() == 1 ? 1 : 0;
    o.mergeColumns = m_mergeLayout->currentIndex() == 2 ? m_mergeColumns->value() : 0;
    o.mergeGap = m_mergeGap->value();
    o.mergeMaxHeight = o.mergeDirection == 1 ? 0 : m_mergeMaxHeight->value();
    o.mergeBackground = m_mergeBg;
    o.maxHeight = m_maxHeight->value();
    o.cutBorder = m_cutBorder->value();
    if (o.job == Job::Merge && m_stitch->isChecked()) {
        // Each folder stacked and smart-cut at the strip height; the cut
        // tab's border applies.
        o.job = Job::Cut;
        o.stitch = true;
        o.smartCut = true;
        o.fixedHeight = true;
        o.count = m_stitchHeight->value();
        o.maxHeight = 0;
    }
    o.background = m_background;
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
    const QString text = tr("%1 个文件的输出将小于 16 像素，例如 %2：%3 x %4 像素。仍要开始吗？")
                             .arg(tiny.partial ? QStringLiteral("%1+").arg(tiny.count) : QString::number(tiny.count),
                                  QFileInfo(tiny.example).fileName())
                             .arg(tiny.width)
                             .arg(tiny.height);
    QMessageBox box(QMessageBox::Question, hint(), text, QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("tinyOutputsBox"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(tr("开始"));
    return box.exec() == QMessageBox::Ok;
}

void TForm_main::setRunning(bool running)
{
    but_do->setEnabled(!running);
    for (QWidget *w : std::initializer_list<QWidget *>{PageControl1, GroupBox2, CnButton2, CnButton3, LabeledEdit6, CnButton12})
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
    stopFolderScan();
    QStringList lines;
    for (const QString &f : files)
        lines.append(QDir::toNativeSeparators(f));
    setFileList(lines);
}

void TForm_main::CnButton2Click()
{
    QString folder = QFileDialog::getExistingDirectory(this, tr("请选择路径："), QDir::homePath());
    stopFolderScan();
    Memo1->clear();
    if (folder.isEmpty())
        return;
    listFolderTree(withSlash(folder));
}

void TForm_main::stopFolderScan()
{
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
    if (event->type() == QEvent::WindowStateChange && isMinimized() && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray->show();
        QTimer::singleShot(0, this, &QWidget::hide);
    }
}

void TForm_main::RestoreWindow()
{
    m_tray->hide();
    show();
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
    RestoreWindow();
    close();
}

bool TForm_main::confirmQuit()
{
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
    if (m_runner->isRunning()) {
        // The entries in progress stop at their next tile and clean up;
        // the program ends when the run reports back, without the window
        // thread waiting for them.
        event->ignore();
        hide();
        connect(m_runner, &BatchRunner::finished, qApp, &QApplication::quit, Qt::QueuedConnection);
        m_runner->cancel();
        return;
    }
    event->accept();
    QApplication::quit();
}
