#include "shell/jobpanel.h"

#include "batch/jobplan.h"
#include "batch/mainsettings.h"
#include "imaging/autoquality.h"
#include "imaging/formats.h"
#include "shell/named.h"
#include "shell/namesdialog.h"
#include "util/helpers.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

using namespace pixvane;

namespace {

// The panel shows texts the main window has always shown: they keep the
// window's context in the catalogue.
struct WindowText {
    Q_DECLARE_TR_FUNCTIONS(TForm_main)
};

// The automatic quality's targets, as the settings keep them: tenths of a distance.
constexpr int tenthsOf(double distance) { return int(distance * 10 + 0.5); }
constexpr int kAutoTenthsLossless = tenthsOf(imaging::kAutoDistanceLossless);
constexpr int kAutoTenthsHigh = tenthsOf(imaging::kAutoDistanceHigh);
constexpr int kAutoTenthsBalanced = tenthsOf(imaging::kAutoDistanceBalanced);

// What the distance of the automatic quality is.
QString distanceTip()
{
    return WindowText::tr("距离：输出与原图的视觉差异（butteraugli），越小越接近原图。1 左右时肉眼几乎看不出差别；每张图片取能保持在此距离内的最低质量。");
}

// A field of pixels from minimum to maximum.
QSpinBox *pixelBox(const QString &name, int minimum, int maximum, const QString &tip = QString())
{
    auto *box = named(new QSpinBox, name);
    box->setRange(minimum, maximum);
    box->setSuffix(QStringLiteral(" px"));
    box->setToolTip(tip);
    return box;
}

// A 16 px swatch of colour for a button or menu item; no colour: a
// chequerboard, for transparent.
QIcon swatch(const QString &colour)
{
    QPixmap picture(16, 16);
    if (colour.isEmpty()) {
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.fillRect(0, 0, 8, 8, Qt::lightGray);
        painter.fillRect(8, 8, 8, 8, Qt::lightGray);
    } else {
        picture.fill(QColor(colour));
    }
    return QIcon(picture);
}

} // namespace

JobPanel::JobPanel(QWidget *parent)
    : QWidget(parent)
{
    // The tabs first, then the output settings: the order Tab moves in.
    PageControl1 = named(new QTabWidget(this), QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(false);
    QWidget *compress = buildCompressTab();
    QWidget *merge = buildMergeTab();
    QWidget *cut = buildCutTab();
    PageControl1->addTab(compress, WindowText::tr("图片压缩"));
    PageControl1->addTab(merge, WindowText::tr("图片合并"));
    PageControl1->addTab(cut, WindowText::tr("图片剪切"));
    PageControl1->setCornerWidget(buildCorner(), Qt::TopRightCorner);
    // Every tab in view: the tab widget is never narrower than its tabs and the corner.
    PageControl1->setUsesScrollButtons(false);
    buildOutputSettings();

    auto *top = new QHBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(4); // as the window's rows
    top->addWidget(PageControl1, 590);
    top->addWidget(GroupBox2, 490);

    // Only changes the user makes ask for a save: these signals are not
    // sent when the program itself fills the controls.
    connectCompress();
    connectMerge();
    connectCut();
    connectOutput();
    connectTabs();
}

// ------------------------------------------------------------------ layout

QWidget *JobPanel::buildCompressTab()
{
    auto *compress = new QWidget;
    CheckBox1 = named(new QCheckBox(WindowText::tr("按原始比例转换格式")), QStringLiteral("CheckBox1"));
    RadioButton1 = named(new QRadioButton(WindowText::tr("按宽度")), QStringLiteral("RadioButton1"));
    RadioButton2 = named(new QRadioButton(WindowText::tr("按高度")), QStringLiteral("RadioButton2"));
    RadioButton3 = named(new QRadioButton(WindowText::tr("按比例")), QStringLiteral("RadioButton3"));
    RadioButton1->setChecked(true);
    // The sizes for mixed portrait and landscape batches share one place:
    // a button, and the list beside it says which.
    m_otherSize = named(new QRadioButton, QStringLiteral("otherSize"));
    m_sizeKind = named(new QComboBox, QStringLiteral("sizeKind"));
    m_sizeKind->addItem(WindowText::tr("适应方框"));
    m_sizeKind->setItemData(0, WindowText::tr("宽和高都不超过方框，保持比例：横图竖图一样适用"), Qt::ToolTipRole);
    m_sizeKind->addItem(WindowText::tr("长边"));
    m_sizeKind->setItemData(1, WindowText::tr("较长的一边缩放到此像素，另一边按比例"), Qt::ToolTipRole);
    m_sizeKind->addItem(WindowText::tr("短边"));
    m_sizeKind->setItemData(2, WindowText::tr("较短的一边缩放到此像素，另一边按比例"), Qt::ToolTipRole);
    m_boxHeight = named(new QSpinBox, QStringLiteral("boxHeight"));
    m_boxHeight->setRange(1, 65535);
    m_boxHeight->setValue(800);
    m_boxHeight->setPrefix(QStringLiteral("× "));
    m_boxHeight->setToolTip(WindowText::tr("方框的高（像素）"));
    m_boxHeight->setVisible(false);
    auto *resizeGroup = new QButtonGroup(compress);
    for (QRadioButton *b : {RadioButton1, RadioButton2, RadioButton3, m_otherSize})
        resizeGroup->addButton(b);
    LabeledEdit2 = named(new QLineEdit(QStringLiteral("480")), QStringLiteral("LabeledEdit2"));
    LabeledEdit2->setMaximumWidth(64);
    LabeledEdit2Label = named(new QLabel(WindowText::tr("像素")), QStringLiteral("LabeledEdit2Label"));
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
    return compress;
}

QWidget *JobPanel::buildMergeTab()
{
    auto *merge = new QWidget;
    LabeledEdit1 = named(new QLineEdit(MainSettings::defaultMergeName()), QStringLiteral("LabeledEdit1"));
    LabeledEdit1->setMinimumWidth(149);
    CheckBox3 = named(new QCheckBox(WindowText::tr("统一尺寸(大的图片将自动缩小)")), QStringLiteral("CheckBox3"));
    CheckBox3->setToolTip(WindowText::tr("竖向和网格统一宽度，横向统一高度"));
    buildMergeLayoutControls();
    // Stitch: the merge of each folder cut again into strips, no merged file.
    m_stitch = named(new QCheckBox(WindowText::tr("合并后切割")), QStringLiteral("stitch"));
    m_stitch->setToolTip(WindowText::tr("每个文件夹的图片从上到下拼接后，用智能切割切成给定高度的条，只写切片，不写合并后的文件"));
    m_stitchHeight = pixelBox(QStringLiteral("stitchHeight"), 1, 100000, WindowText::tr("每条的高度（在附近的空白行切开）"));
    m_stitchHeight->setValue(1280);
    auto *mergeRows = new QVBoxLayout(merge);
    auto *mergeRow = new QHBoxLayout;
    auto *layoutRow = new QHBoxLayout;
    mergeRows->addLayout(mergeRow);
    mergeRows->addLayout(layoutRow);
    mergeRow->addWidget(new QLabel(WindowText::tr("合并后的文件名：")));
    mergeRow->addWidget(LabeledEdit1);
    mergeRow->addSpacing(8);
    mergeRow->addWidget(CheckBox3);
    mergeRow->addStretch();
    layoutRow->addWidget(m_mergeLayout);
    layoutRow->addWidget(m_mergeColumns);
    layoutRow->addWidget(new QLabel(WindowText::tr("间距")));
    layoutRow->addWidget(m_mergeGap);
    layoutRow->addWidget(m_mergeMaxHeight);
    layoutRow->addWidget(m_mergeBackground);
    layoutRow->addStretch();
    auto *stitchRow = new QHBoxLayout;
    mergeRows->addLayout(stitchRow);
    stitchRow->addWidget(m_stitch);
    stitchRow->addWidget(m_stitchHeight);
    stitchRow->addStretch();
    return merge;
}

// The layout of the merged picture, on a row of its own.
void JobPanel::buildMergeLayoutControls()
{
    m_mergeLayout = named(new QComboBox, QStringLiteral("mergeLayout"));
    m_mergeLayout->addItems({WindowText::tr("竖向"), WindowText::tr("横向"), WindowText::tr("网格")});
    m_mergeColumns = named(new QSpinBox, QStringLiteral("mergeColumns"));
    m_mergeColumns->setRange(2, 99);
    m_mergeColumns->setSuffix(WindowText::tr(" 列"));
    m_mergeColumns->setEnabled(false);
    m_mergeGap = pixelBox(QStringLiteral("mergeGap"), 0, 9999);
    m_mergeMaxHeight = pixelBox(QStringLiteral("mergeMaxHeight"), 0, 99999,
                                WindowText::tr("合并后的图片高于此值时分成几个文件，每张图片保持完整"));
    m_mergeMaxHeight->setPrefix(WindowText::tr("最高 "));
    m_mergeMaxHeight->setSpecialValueText(WindowText::tr("高度不限"));
    m_mergeBackground = named(new QToolButton, QStringLiteral("mergeBackground"));
    m_mergeBackground->setToolButtonStyle(Qt::ToolButtonIconOnly); // the tooltip names the colour
    connect(m_mergeBackground, &QToolButton::clicked, this, &JobPanel::pickMergeBackground);
    setMergeBackground(QString());
}

QWidget *JobPanel::buildCutTab()
{
    auto *cut = new QWidget;
    RadioButton4 = named(new QRadioButton(WindowText::tr("等分切割")), QStringLiteral("RadioButton4"));
    RadioButton5 = named(new QRadioButton(WindowText::tr("固定像素")), QStringLiteral("RadioButton5"));
    RadioButton4->setChecked(true);
    auto *cutGroup = new QButtonGroup(cut);
    cutGroup->addButton(RadioButton4);
    cutGroup->addButton(RadioButton5);
    SpinEdit1 = named(new QSpinBox, QStringLiteral("SpinEdit1"));
    SpinEdit1->setRange(INT_MIN, INT_MAX);
    SpinEdit1->setValue(0);
    SpinEdit1->setMinimumWidth(72);
    StaticText1 = named(new QLabel(WindowText::tr("份")), QStringLiteral("StaticText1"));
    LabeledEdit5 = named(new QLineEdit(MainSettings::defaultCutPrefix()), QStringLiteral("LabeledEdit5"));
    LabeledEdit5->setMinimumWidth(120);
    // Smart cut and the strip height cap on a row of their own.
    m_smartCut = named(new QCheckBox(WindowText::tr("智能切割")), QStringLiteral("smartCut"));
    m_smartCut->setToolTip(WindowText::tr("切割位置移到附近的空白行（文字行或图片之间的空隙），上下不超过块高的 15%"));
    m_maxHeight = pixelBox(QStringLiteral("maxHeight"), 0, 1000000, WindowText::tr("每块的最大高度"));
    m_maxHeight->setSpecialValueText(WindowText::tr("不限"));
    m_cutBorder = pixelBox(QStringLiteral("cutBorder"), 0, 10000,
                           WindowText::tr("智能切割找空白行时不看每行左右两边这么多像素（边框、滚动条）"));
    auto *cutRows = new QVBoxLayout(cut);
    auto *cutRow = new QHBoxLayout;
    auto *smartRow = new QHBoxLayout;
    cutRows->addLayout(cutRow);
    cutRows->addLayout(smartRow);
    smartRow->addWidget(m_smartCut);
    smartRow->addSpacing(8);
    smartRow->addWidget(new QLabel(WindowText::tr("忽略边框")));
    smartRow->addWidget(m_cutBorder);
    smartRow->addSpacing(16);
    smartRow->addWidget(new QLabel(WindowText::tr("最大高度")));
    smartRow->addWidget(m_maxHeight);
    smartRow->addStretch();
    cutRow->addWidget(RadioButton4);
    cutRow->addWidget(RadioButton5);
    cutRow->addSpacing(8);
    cutRow->addWidget(SpinEdit1);
    cutRow->addWidget(StaticText1);
    cutRow->addSpacing(16);
    cutRow->addWidget(new QLabel(WindowText::tr("前辍：")));
    cutRow->addWidget(LabeledEdit5);
    cutRow->addStretch();
    return cut;
}

// The delete option, in the tab row.
QWidget *JobPanel::buildCorner()
{
    auto *corner = new QWidget;
    CheckBox2 = named(new QCheckBox(WindowText::tr("完成后删除文件")), QStringLiteral("CheckBox2"));
    auto *warning = named(new QLabel(WindowText::tr("(会删除源文件，请谨慎使用)")), QStringLiteral("StaticText4"));
    warning->setStyleSheet(QStringLiteral("color: blue;"));
    auto *cornerRow = new QHBoxLayout(corner);
    cornerRow->setContentsMargins(12, 0, 4, 0);
    cornerRow->addWidget(CheckBox2);
    cornerRow->addWidget(warning);
    return corner;
}

QGroupBox *JobPanel::buildOutputSettings()
{
    GroupBox2 = named(new QGroupBox(WindowText::tr("输出设置")), QStringLiteral("GroupBox2"));
    ComboBox1 = named(new QComboBox, QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->addItems(imaging::outputFormats());
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setMinimumWidth(100);
    TrackBar1 = named(new QSlider(Qt::Horizontal), QStringLiteral("TrackBar1"));
    TrackBar1->setRange(0, 100);
    TrackBar1->setValue(90);
    TrackBar1->setToolTip(WindowText::tr("质量"));
    // The quality reads the same before and after the slider is touched.
    Lab_bfb2 = named(new QLabel(QStringLiteral("90%")), QStringLiteral("Lab_bfb2"));
    Lab_bfb2->setMinimumWidth(Lab_bfb2->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
    Lab_bfb2->setAlignment(Qt::AlignCenter);
    buildQualityMode();
    m_maxKb = named(new QSpinBox, QStringLiteral("maxKb"));
    m_maxKb->setRange(0, 99999);
    m_maxKb->setSuffix(QStringLiteral(" KiB"));
    m_maxKb->setSpecialValueText(WindowText::tr("不限"));
    m_maxKb->setToolTip(WindowText::tr("JPEG、WebP、AVIF 图片压缩到此大小以内：取不高于所选质量、能放下的最高质量"));
    m_noLarger = named(new QCheckBox(WindowText::tr("不增大文件")), QStringLiteral("noLarger"));
    m_noLarger->setToolTip(WindowText::tr("格式和尺寸不变时，压缩结果不比原文件小就保留原文件的内容；换格式或缩放时，结果比原文件大就不写入，原文件保留"));
    buildMoreOptions();
    auto *outputGrid = new QGridLayout(GroupBox2);
    auto *outputRow = new QHBoxLayout;
    // Labels keep their whole text.
    auto *formatLabel = named(new QLabel(WindowText::tr("图片后辍")), QStringLiteral("Label2"));
    formatLabel->setMinimumWidth(formatLabel->sizeHint().width());
    outputRow->addWidget(formatLabel);
    outputRow->addSpacing(4); // labels do not touch their fields
    outputRow->addWidget(ComboBox1);
    outputRow->addSpacing(8);
    outputRow->addWidget(TrackBar1, 1);
    outputRow->addWidget(Lab_bfb2);
    outputRow->addWidget(m_qualityMode);
    auto *sizeRow = new QHBoxLayout;
    auto *maxKbLabel = new QLabel(WindowText::tr("目标大小"));
    maxKbLabel->setMinimumWidth(maxKbLabel->sizeHint().width());
    sizeRow->addWidget(maxKbLabel);
    sizeRow->addSpacing(4);
    sizeRow->addWidget(m_maxKb);
    sizeRow->addSpacing(8);
    sizeRow->addWidget(m_noLarger);
    sizeRow->addStretch();
    outputGrid->setVerticalSpacing(2);
    outputGrid->addLayout(outputRow, 0, 0);
    outputGrid->addLayout(sizeRow, 1, 0);
    outputGrid->addLayout(watermarkRow(), 2, 0);
    return GroupBox2;
}

// Fixed quality (the slider), or per image the lowest quality that looks
// the same, at one of three targets.
void JobPanel::buildQualityMode()
{
    m_qualityMode = named(new QToolButton, QStringLiteral("qualityMode"));
    m_qualityMode->setArrowType(Qt::DownArrow);
    m_qualityMode->setAutoRaise(true);
    m_qualityMode->setPopupMode(QToolButton::InstantPopup);
    m_qualityMode->setToolTip(WindowText::tr("质量模式：固定质量，或按视觉差异自动选择每张图片的质量") + u'\n' + distanceTip());
    m_qualityMode->setAccessibleName(WindowText::tr("质量模式"));
    auto *qualityMenu = new QMenu(m_qualityMode);
    qualityMenu->setToolTipsVisible(true);
    auto *qualityGroup = new QActionGroup(qualityMenu);
    // Each level is named once, with its distance.
    const std::pair<int, QString> qualityChoices[] = {
        {0, WindowText::tr("固定质量（滑块）")},
        {kAutoTenthsLossless, WindowText::tr("视觉无损 0.9")},
        {kAutoTenthsHigh, WindowText::tr("高 1.2")},
        {kAutoTenthsBalanced, WindowText::tr("均衡 1.6")},
    };
    for (const auto &[tenths, text] : qualityChoices) {
        if (tenths == kAutoTenthsLossless)
            qualityMenu->addSection(WindowText::tr("自动质量（距离）"));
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
}

// The options used less often, in the menu of a button.
void JobPanel::buildMoreOptions()
{
    m_moreOptions = named(new QPushButton, QStringLiteral("moreOptions"));
    m_moreOptions->setText(WindowText::tr("更多选项"));
    auto *optionsMenu = new QMenu(m_moreOptions);
    optionsMenu->setToolTipsVisible(true);
    auto option = [&](const QString &name, const QString &text, const QString &tip) {
        QAction *action = optionsMenu->addAction(text);
        action->setObjectName(name);
        action->setCheckable(true);
        action->setToolTip(tip);
        return action;
    };
    m_keepExif = option(QStringLiteral("keepExif"), WindowText::tr("保留 EXIF 信息"),
                        WindowText::tr("保留拍摄信息（EXIF、XMP），不含 GPS 位置"));
    m_keepGps = option(QStringLiteral("keepGps"), WindowText::tr("同时保留 GPS 位置"), QString());
    m_keepGps->setEnabled(false);
    optionsMenu->addSeparator();
    m_progressive = option(QStringLiteral("progressive"), WindowText::tr("渐进式 JPEG"), QString());
    m_fastJpeg = option(QStringLiteral("fastJpeg"), WindowText::tr("快速 JPEG 编码"),
                        WindowText::tr("用 libjpeg-turbo 快速编码 JPEG：快五倍以上，同样观感下文件约大 15%"));
    m_pngPalette = option(QStringLiteral("pngPalette"), WindowText::tr("PNG 调色板（最多 256 色）"),
                          WindowText::tr("PNG 图片最多 256 色，文件更小"));
    m_noEnlarge = option(QStringLiteral("noEnlarge"), WindowText::tr("不放大"),
                         WindowText::tr("按尺寸缩放时，已小于目标尺寸的图片保持原尺寸（仍会重新编码）"));
    m_keepDates = option(QStringLiteral("keepDates"), WindowText::tr("保留文件日期"),
                         WindowText::tr("输出文件的修改时间与源文件相同，按日期排序的相册保持原有顺序"));
    m_backgroundAction = optionsMenu->addAction(QString());
    m_backgroundAction->setObjectName(QStringLiteral("background"));
    m_backgroundAction->setToolTip(WindowText::tr("透明部分在 JPG、BMP 等不支持透明的格式中填充的颜色"));
    connect(m_backgroundAction, &QAction::triggered, this, &JobPanel::pickBackground);
    setBackground(QStringLiteral("#ffffff"));
    m_outputNames = optionsMenu->addAction(WindowText::tr("输出文件名与多个尺寸…"));
    m_outputNames->setObjectName(QStringLiteral("outputNames"));
    m_outputNames->setToolTip(WindowText::tr("压缩：按格式命名输出文件，一次输出多个尺寸和格式"));
    connect(m_outputNames, &QAction::triggered, this, &JobPanel::editOutputNames);
    optionsMenu->addSeparator();
    addExistingMenu(optionsMenu);
    m_moreOptions->setMenu(optionsMenu);
}

// An output name that is taken: the choice of the user, losing nothing by default.
void JobPanel::addExistingMenu(QMenu *optionsMenu)
{
    QMenu *existingMenu = optionsMenu->addMenu(WindowText::tr("输出文件已存在时"));
    existingMenu->setObjectName(QStringLiteral("existingMenu"));
    existingMenu->setToolTipsVisible(true);
    auto *existingGroup = new QActionGroup(existingMenu);
    const std::pair<const char *, QString> existingChoices[] = {
        {"existingAuto", WindowText::tr("自动：只替换本程序从同一源文件生成的旧输出，其余另取新名")},
        {"existingReplace", WindowText::tr("替换")},
        {"existingKeep", WindowText::tr("保留两者：新文件另取新名，如“IMG_0001 (2).jpg”")},
        {"existingSkip", WindowText::tr("跳过")},
    };
    for (const auto &[name, text] : existingChoices) {
        QAction *action = existingMenu->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(true);
        existingGroup->addAction(action);
        m_existing.append(action);
    }
    m_existing.front()->setChecked(true);
}

// "更多选项", and every output carrying the watermark of the designer, which the button opens.
QLayout *JobPanel::watermarkRow()
{
    auto *moreRow = new QHBoxLayout;
    moreRow->addWidget(m_moreOptions);
    moreRow->addSpacing(8);
    m_addWater = named(new QCheckBox(WindowText::tr("添加水印")), QStringLiteral("addWater"));
    m_addWater->setToolTip(WindowText::tr("压缩、合并、切割的每个输出都加上水印设置中设计的水印，大小随输出图片缩放"));
    m_waterDesign = named(new QToolButton, QStringLiteral("waterDesign"));
    m_waterDesign->setText(QStringLiteral("…"));
    m_waterDesign->setToolTip(WindowText::tr("水印设置"));
    m_waterDesign->setAccessibleName(WindowText::tr("水印设置"));
    connect(m_waterDesign, &QToolButton::clicked, this, &JobPanel::watermarkDesignRequested);
    moreRow->addWidget(m_addWater);
    moreRow->addWidget(m_waterDesign);
    moreRow->addStretch();
    return moreRow;
}

// ------------------------------------------------------------------ what the user changes

void JobPanel::connectCompress()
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
        Q_EMIT changed();
    });
    connect(m_boxHeight, &QSpinBox::editingFinished, this, &JobPanel::changed);
    for (QRadioButton *b : {RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5, m_otherSize})
        connect(b, &QRadioButton::clicked, this, [this] {
            unitlabel();
            Q_EMIT changed();
        });
    // Every change the user makes (a drag, a click on the groove, the keys,
    // the wheel) is an action; the slider's value becomes its position right
    // after it, and that is what the label, the file and the batch see.
    connect(TrackBar1, &QSlider::actionTriggered, this, [this] {
        showQuality();
        Q_EMIT changed();
    });
    // The format applies to every output, resized or not: the box stays in view.
    connect(CheckBox1, &QCheckBox::clicked, this, &JobPanel::changed);
    connect(CheckBox2, &QCheckBox::clicked, this, &JobPanel::changed);
}

void JobPanel::connectMerge()
{
    connect(CheckBox3, &QCheckBox::clicked, this, &JobPanel::changed);
    connect(m_stitch, &QCheckBox::clicked, this, [this] {
        m_stitchHeight->setEnabled(m_stitch->isChecked());
        Q_EMIT changed();
    });
    connect(m_stitchHeight, &QSpinBox::editingFinished, this, [this] {
        if (m_stitchHeight->value() != m_savedStitchHeight)
            Q_EMIT changed();
    });
    connect(m_mergeLayout, &QComboBox::activated, this, [this] {
        m_mergeColumns->setEnabled(m_mergeLayout->currentIndex() == 2);
        m_mergeMaxHeight->setEnabled(m_mergeLayout->currentIndex() != 1); // a row is split by width, not height
        Q_EMIT changed();
    });
    for (QSpinBox *box : {m_mergeColumns, m_mergeGap, m_mergeMaxHeight})
        connect(box, &QSpinBox::editingFinished, this, [this] {
            if (m_mergeColumns->value() != m_savedMergeColumns || m_mergeGap->value() != m_savedMergeGap
                || m_mergeMaxHeight->value() != m_savedMergeMaxHeight)
                Q_EMIT changed();
        });
}

void JobPanel::connectCut()
{
    connect(m_smartCut, &QCheckBox::clicked, this, &JobPanel::changed);
    connect(m_maxHeight, &QSpinBox::editingFinished, this, [this] {
        if (m_maxHeight->value() != m_savedMaxHeight)
            Q_EMIT changed();
    });
    connect(m_cutBorder, &QSpinBox::editingFinished, this, [this] {
        if (m_cutBorder->value() != m_savedCutBorder)
            Q_EMIT changed();
    });
}

void JobPanel::connectOutput()
{
    connect(m_noLarger, &QCheckBox::clicked, this, &JobPanel::changed);
    for (QAction *mode : std::as_const(m_qualityModes))
        connect(mode, &QAction::triggered, this, [this] {
            showQuality();
            Q_EMIT changed();
        });
    connect(m_addWater, &QCheckBox::clicked, this, &JobPanel::changed);
    for (QAction *action : {m_keepGps, m_progressive, m_fastJpeg, m_pngPalette, m_noEnlarge, m_keepDates})
        connect(action, &QAction::triggered, this, &JobPanel::changed);
    for (QAction *action : std::as_const(m_existing))
        connect(action, &QAction::triggered, this, [this] {
            if (existingPolicy() != m_savedExisting)
                Q_EMIT changed();
        });
    connect(m_keepExif, &QAction::triggered, this, [this](bool checked) {
        m_keepGps->setEnabled(checked);
        Q_EMIT changed();
    });
    // Leaving the box fires editingFinished whether or not the value changed.
    connect(m_maxKb, &QSpinBox::editingFinished, this, [this] {
        if (m_maxKb->value() != m_savedMaxKb)
            Q_EMIT changed();
    });
    const auto formatChanged = [this] {
        mergeNameFollowsFormat();
        Q_EMIT changed();
    };
    connect(ComboBox1, &QComboBox::activated, this, formatChanged);
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, formatChanged);
    connect(LabeledEdit1, &QLineEdit::textEdited, this, &JobPanel::changed);
    connect(LabeledEdit5, &QLineEdit::textEdited, this, &JobPanel::changed);
}

void JobPanel::connectTabs()
{
    // A click on the tab already selected changes nothing, and saves nothing.
    connect(PageControl1, &QTabWidget::tabBarClicked, this, [this](int index) {
        if (index >= 0 && index != PageControl1->currentIndex())
            QTimer::singleShot(0, this, &JobPanel::changed);
    });
    // The automatic quality is the compress job's; merge and cut use the slider.
    connect(PageControl1, &QTabWidget::currentChanged, this, &JobPanel::showQuality);
    // Tabs changed from the keyboard (Ctrl+Tab, arrows on the tab bar).
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        const QWidget *focus = QApplication::focusWidget();
        if (focus && (focus == PageControl1 || PageControl1->isAncestorOf(focus)))
            Q_EMIT changed();
    });
}

void JobPanel::pickMergeBackground()
{
    QColor start = m_mergeBg.isEmpty() ? QColor(255, 255, 255, 0) : QColor(m_mergeBg);
    const QColor chosen = QColorDialog::getColor(start, window(), WindowText::tr("合并背景颜色（透明度为 0 时透明）"),
                                                 QColorDialog::ShowAlphaChannel);
    if (!chosen.isValid())
        return;
    const QString colour = chosen.alpha() == 0 ? QString() : chosen.name();
    if (colour == m_mergeBg)
        return;
    setMergeBackground(colour);
    Q_EMIT changed();
}

void JobPanel::pickBackground()
{
    const QColor chosen = QColorDialog::getColor(QColor(m_background), window(), WindowText::tr("背景颜色"));
    if (!chosen.isValid() || chosen.name() == m_background.toLower())
        return;
    setBackground(chosen.name());
    Q_EMIT changed();
}

void JobPanel::editOutputNames()
{
    OutputNamesDialog dialog(m_namePattern, m_sizeList, m_formatList, resizeMode(), window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_namePattern = dialog.pattern();
    m_sizeList = dialog.sizes();
    m_formatList = dialog.formats();
    Q_EMIT changed();
}

// ------------------------------------------------------------------ settings

int JobPanel::resizeMode() const
{
    return m_otherSize->isChecked() ? 3 + m_sizeKind->currentIndex()
        : RadioButton3->isChecked() ? 2 : RadioButton2->isChecked() ? 1 : 0;
}

void JobPanel::restore(const MainSettings &s)
{
    restoreCompress(s);
    if (s.cuttid == 1)
        RadioButton5->setChecked(true);
    restoreOutput(s);
    restoreMerge(s);
    restoreCut(s);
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
}

void JobPanel::restoreCompress(const MainSettings &s)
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
}

void JobPanel::restoreOutput(const MainSettings &s)
{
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
}

void JobPanel::restoreMerge(const MainSettings &s)
{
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
}

void JobPanel::restoreCut(const MainSettings &s)
{
    m_smartCut->setChecked(s.smartcut == 1);
    m_maxHeight->setValue(s.maxheight);
    m_savedMaxHeight = m_maxHeight->value();
    m_cutBorder->setValue(s.cutborder);
    m_savedCutBorder = m_cutBorder->value();
    m_stitch->setChecked(s.stitch == 1);
    if (s.stitchheight > 0)
        m_stitchHeight->setValue(s.stitchheight);
    m_stitchHeight->setEnabled(m_stitch->isChecked());
    m_savedStitchHeight = m_stitchHeight->value();
}

void JobPanel::showPreset(const JobOptions &preset)
{
    (preset.fixedHeight ? RadioButton5 : RadioButton4)->setChecked(true);
    CheckBox3->setChecked(preset.unify);
    LabeledEdit1->setText(preset.mergeName);
    mergeNameFollowsFormat();
    unitlabel();
}

void JobPanel::unitlabel()
{
    StaticText1->setText(RadioButton4->isChecked() ? WindowText::tr("份") : WindowText::tr("像素"));
    LabeledEdit2Label->setText(RadioButton3->isChecked() ? WindowText::tr("比例") : WindowText::tr("像素"));
    m_boxHeight->setVisible(resizeMode() == 3);
}

void JobPanel::save(MainSettings &s)
{
    saveCompress(s);
    saveOutput(s);
    saveMergeAndCut(s);
    s.background = m_background;
    s.namepattern = m_namePattern;
    s.sizelist = m_sizeList;
    s.formatlist = m_formatList;
    s.existing = int(existingPolicy());
    updateMoreOptions();
    m_savedMaxKb = s.maxkb;
    m_savedExisting = existingPolicy();
}

void JobPanel::saveCompress(MainSettings &s)
{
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
    s.pagetid = PageControl1->currentIndex();
    s.istranjpg = CheckBox1->isChecked() ? 1 : 0;
    s.istrandel = CheckBox2->isChecked() ? 1 : 0;
}

void JobPanel::saveOutput(MainSettings &s)
{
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
}

void JobPanel::saveMergeAndCut(MainSettings &s)
{
    s.cuttid = RadioButton5->isChecked() ? 1 : 0;
    s.cutnums = SpinEdit1->value();
    s.hbdst = LabeledEdit1->text().trimmed();
    s.cutpre = LabeledEdit5->text().trimmed();
    s.istyw = CheckBox3->isChecked() ? 1 : 0;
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
}

void JobPanel::updateMoreOptions()
{
    // Options in the menu are out of sight: the button tells how many are on.
    int on = 0;
    for (const QAction *action : {m_keepExif, m_keepGps, m_progressive, m_fastJpeg, m_pngPalette, m_noEnlarge, m_keepDates})
        on += action->isChecked() && action->isEnabled() ? 1 : 0;
    on += existingPolicy() != ExistingPolicy::Auto ? 1 : 0;
    on += m_background != u"#ffffff" ? 1 : 0;
    on += m_namePattern.isEmpty() && m_sizeList.isEmpty() && m_formatList.isEmpty() ? 0 : 1;
    m_moreOptions->setText(on > 0 ? WindowText::tr("更多选项 (%1)").arg(on) : WindowText::tr("更多选项"));
}

void JobPanel::setMergeBackground(const QString &colour)
{
    m_mergeBg = colour.toLower();
    m_mergeBackground->setIcon(swatch(m_mergeBg));
    m_mergeBackground->setText(WindowText::tr("背景"));
    m_mergeBackground->setToolTip(m_mergeBg.isEmpty() ? WindowText::tr("间距和空白处的颜色：透明")
                                                      : WindowText::tr("间距和空白处的颜色：%1").arg(m_mergeBg));
}

void JobPanel::setBackground(const QString &colour)
{
    m_background = colour.toLower();
    m_backgroundAction->setIcon(swatch(m_background));
    m_backgroundAction->setText(WindowText::tr("背景颜色：%1").arg(m_background));
}

int JobPanel::autoQualityTenths() const
{
    for (const QAction *mode : m_qualityModes)
        if (mode->isChecked())
            return mode->data().toInt();
    return 0;
}

// The slider's value, or which automatic target replaces it.
void JobPanel::showQuality()
{
    const int tenths = autoQualityTenths();
    const bool compress = PageControl1->currentIndex() == int(Job::Compress);
    TrackBar1->setEnabled(tenths == 0 || !compress);
    if (tenths == 0 || !compress) {
        Lab_bfb2->setText(QString::number(TrackBar1->sliderPosition()) + u'%');
        Lab_bfb2->setToolTip(tenths == 0 ? QString() : WindowText::tr("自动质量只用于图片压缩；合并和切割按滑块的质量保存"));
        return;
    }
    // The level chosen, by its name and distance.
    for (const QAction *mode : std::as_const(m_qualityModes))
        if (mode->isChecked()) {
            Lab_bfb2->setText(mode->text());
            Lab_bfb2->setToolTip(WindowText::tr("自动质量：%1").arg(mode->text()) + u'\n' + distanceTip());
        }
}

// The merged file takes the format's extension whatever the name says:
// the name shows the one it will have.
void JobPanel::mergeNameFollowsFormat()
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

ExistingPolicy JobPanel::existingPolicy() const
{
    for (qsizetype i = 0; i < m_existing.size(); ++i)
        if (m_existing[i]->isChecked())
            return ExistingPolicy(i);
    return ExistingPolicy::Auto;
}

// ------------------------------------------------------------------ the job

JobOptions JobPanel::options() const
{
    JobOptions o;
    o.job = Job(PageControl1->currentIndex());
    addCompressOptions(o);
    o.quality = TrackBar1->value();
    o.autoDistance = o.job == Job::Compress ? autoQualityTenths() / 10.0 : 0.0;
    addMergeAndCutOptions(o);
    o.deleteSources = CheckBox2->isChecked();
    addOutputOptions(o);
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
    return o;
}

void JobPanel::addCompressOptions(JobOptions &o) const
{
    o.keepSize = CheckBox1->isChecked();
    o.resizeMode = resizeMode();
    o.boxHeight = m_boxHeight->value();
    o.keepDates = m_keepDates->isChecked();
    // The size field is free text: what is no whole number is size 0,
    // which checkJob refuses.
    if (!isint(LabeledEdit2->text().trimmed(), &o.size))
        o.size = 0;
    o.format = ComboBox1->currentText();
    if (o.job != Job::Compress)
        return;
    // The dialog's names, sizes and formats; sizes that do not parse are
    // size 0, which checkJob refuses.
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

void JobPanel::addMergeAndCutOptions(JobOptions &o) const
{
    o.mergeName = LabeledEdit1->text();
    o.unify = CheckBox3->isChecked();
    o.fixedHeight = RadioButton5->isChecked();
    o.count = SpinEdit1->value();
    o.smartCut = m_smartCut->isChecked();
    o.mergeDirection = m_mergeLayout->currentIndex() == 1 ? 1 : 0;
    o.mergeColumns = m_mergeLayout->currentIndex() == 2 ? m_mergeColumns->value() : 0;
    o.mergeGap = m_mergeGap->value();
    o.mergeMaxHeight = o.mergeDirection == 1 ? 0 : m_mergeMaxHeight->value();
    o.mergeBackground = m_mergeBg;
    o.maxHeight = m_maxHeight->value();
    o.cutBorder = m_cutBorder->value();
}

void JobPanel::addOutputOptions(JobOptions &o) const
{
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
    o.background = m_background;
}
