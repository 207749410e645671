#include "watermarkui/tform_water.h"

#include "update/servicesettings.h"
#include "util/helpers.h"
#include "util/language.h"
#include "watermarkui/colorbutton.h"
#include "watermarkui/previewimage.h"
#include "watermarkui/samplepicture.h"
#include "widgets/toast.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QSlider>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

namespace pixvane {

namespace {

QString caption() { return QCoreApplication::translate("pixvane::Tform_water", "友情提示"); }
QString defaultText() { return QCoreApplication::translate("pixvane::Tform_water", "文字LOGO"); }

// Radio button numbers of a position grid, row by row; the logo grid uses
// the same places numbered 9 higher.
constexpr int kGrid[3][3] = {{1, 6, 2}, {7, 5, 8}, {3, 9, 4}};

// The object name is more than a tag: showTiling() finds some of these labels by it.
QLabel *label(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QCheckBox *checkBox(const QString &name, const QString &text, QWidget *parent)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(name);
    return c;
}

// A spin edit without limits, wide enough for four characters.
QSpinBox *spinEdit(const QString &name, QWidget *parent)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(-999, 9999);
    s->setFixedWidth(s->sizeHint().width());
    s->setRange(INT_MIN, INT_MAX);
    s->setValue(0);
    return s;
}

QSlider *trackBar(const QString &name, int max, QWidget *parent)
{
    auto *t = new QSlider(Qt::Horizontal, parent);
    t->setObjectName(name);
    t->setRange(0, max);
    t->setValue(max);
    t->setTickPosition(QSlider::NoTicks);
    return t;
}

QGroupBox *positionGrid(const QString &name, const QString &title, int offset, int checked,
                        QWidget *parent)
{
    auto *group = new QGroupBox(title, parent);
    group->setObjectName(name);
    auto *grid = new QGridLayout(group);
    grid->setSpacing(4);
    grid->setContentsMargins(6, 4, 6, 4);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const int n = kGrid[row][col] + offset;
            auto *radio = new QRadioButton(group);
            radio->setObjectName(QStringLiteral("RadioButton%1").arg(n));
            radio->setChecked(n == checked);
            grid->addWidget(radio, row, col, Qt::AlignCenter);
        }
    }
    group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return group;
}

// A value label beside its slider, wide enough for max.
QLabel *sliderValue(const QString &name, int max, QWidget *parent)
{
    QLabel *l = label(name, QString::number(max), parent);
    // Room for the longest number is reserved up front, so the slider beside it does not change
    // length when the value goes from 9 to 10 or from 99 to 100.
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QString::number(max)) + 4);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// Compact: the column of controls leaves the window's width to the
// preview, and the window fits its designed height.
void compact(QLayout *box)
{
    box->setSpacing(4);
    box->setContentsMargins(8, 4, 8, 6);
}

} // namespace

Tform_water::Tform_water(const AppPaths &paths, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_paths(paths)
{
    setObjectName(QStringLiteral("Tform_water"));
    setWindowTitle(tr("水印设置"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(12);
    setFont(f);
    m_pool.setMaxThreadCount(1);
    buildControls();
    watchControls();
    FormCreate();
    // The designed client area; the preview gives way where the screen is small.
    resize(789, 546);
}

Tform_water::~Tform_water()
{
    // A render in flight posts its outcome to this window; let it end first.
    m_pool.waitForDone();
}

void Tform_water::buildControls()
{
    buildLogoSettings();
    buildTextSettings();
    arrangeWindow();
    connect(Button1, &QPushButton::clicked, this, &Tform_water::Button1Click);
    connect(But_submit, &QPushButton::clicked, this, &Tform_water::But_submitClick);
    connect(ButtonColor1, &ColorButton::colourChosen, this, &Tform_water::ButtonColor1Click);
    connect(ButtonColor2, &ColorButton::colourChosen, this, &Tform_water::ButtonColor2Click);
    connect(TrackBar1, &QSlider::valueChanged, this, &Tform_water::TrackBar1Change);
    connect(TrackBar2, &QSlider::valueChanged, this, &Tform_water::TrackBar2Change);
    connect(CheckBox8, &QCheckBox::toggled, this, &Tform_water::showTiling);
}

// The logo's group: its switch, place, margin, opacity and file.
void Tform_water::buildLogoSettings()
{
    GroupBox4 = new QGroupBox(tr("图片水印设置"), this);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    CheckBox2 = checkBox(QStringLiteral("CheckBox2"), tr("开启图片水印总开关"), GroupBox4);
    GroupBox2 = positionGrid(QStringLiteral("GroupBox2"), tr("图片水印位置"), 9, 13, GroupBox4);
    QLabel *StaticText3 = label(QStringLiteral("StaticText3"), tr("边距"), GroupBox4);
    QSpinBox *SpinEdit1 = spinEdit(QStringLiteral("SpinEdit1"), GroupBox4);
    StaticText3->setBuddy(SpinEdit1);
    TrackBar1 = trackBar(QStringLiteral("TrackBar1"), 10, GroupBox4);
    StaticText1 = sliderValue(QStringLiteral("StaticText1"), 10, GroupBox4);
    auto *logoLabel = label(QStringLiteral("LabeledEdit6Label"), QStringLiteral("LOGO"), GroupBox4);
    LabeledEdit6 = new QLineEdit(GroupBox4);
    LabeledEdit6->setObjectName(QStringLiteral("LabeledEdit6"));
    logoLabel->setBuddy(LabeledEdit6);
    Button1 = new QPushButton(tr("选择"), GroupBox4);
    Button1->setObjectName(QStringLiteral("Button1"));

    auto *marginRow = new QHBoxLayout;
    marginRow->addWidget(StaticText3);
    marginRow->addWidget(SpinEdit1);
    marginRow->addStretch();
    // The sliders say what they set.
    QLabel *alphaLabel = label(QStringLiteral("TrackBar1Label"), tr("不透明度"), GroupBox4);
    alphaLabel->setBuddy(TrackBar1);
    TrackBar1->setToolTip(tr("0 时不显示图片水印"));
    auto *alphaRow = new QHBoxLayout;
    alphaRow->addWidget(alphaLabel);
    alphaRow->addWidget(TrackBar1, 1);
    alphaRow->addWidget(StaticText1);
    auto *logoSide = new QVBoxLayout;
    logoSide->addLayout(marginRow);
    logoSide->addLayout(alphaRow);
    logoSide->addStretch();
    auto *logoMiddle = new QHBoxLayout;
    logoMiddle->addWidget(GroupBox2);
    logoMiddle->addLayout(logoSide, 1);
    auto *logoFileRow = new QHBoxLayout;
    logoFileRow->addWidget(logoLabel);
    logoFileRow->addWidget(LabeledEdit6, 1);
    logoFileRow->addWidget(Button1);
    auto *logoBox = new QVBoxLayout(GroupBox4);
    logoBox->addWidget(CheckBox2);
    logoBox->addLayout(logoMiddle);
    logoBox->addLayout(logoFileRow);

    compact(logoBox);
}

// The text's group: switch, shadow, place, sizes, opacity, style, font,
// colour, the text and its position corrections and rotation.
void Tform_water::buildTextSettings()
{
    GroupBox3 = new QGroupBox(tr("文字水印设置"), this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    CheckBox1 = checkBox(QStringLiteral("CheckBox1"), tr("文字水印开关"), GroupBox3);
    CheckBox7 = checkBox(QStringLiteral("CheckBox7"), tr("阴影"), GroupBox3);
    CheckBox8 = checkBox(QStringLiteral("CheckBox8"), tr("平铺"), GroupBox3);
    ButtonColor2 = new ColorButton(tr("阴影颜色"), GroupBox3);
    ButtonColor2->setObjectName(QStringLiteral("ButtonColor2"));
    ButtonColor2->setColour(0xFFFFFF);
    QLayout *placement = textPlacement();
    CheckBox3 = checkBox(QStringLiteral("CheckBox3"), tr("加粗"), GroupBox3);
    CheckBox4 = checkBox(QStringLiteral("CheckBox4"), tr("倾斜"), GroupBox3);
    CheckBox5 = checkBox(QStringLiteral("CheckBox5"), tr("下划线"), GroupBox3);
    CheckBox6 = checkBox(QStringLiteral("CheckBox6"), tr("删除线"), GroupBox3);
    ComboBox1 = new QComboBox(GroupBox3);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setMinimumContentsLength(8);
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBox1->setEditText(QStringLiteral("宋体")); // not translated: a font family
    ButtonColor1 = new ColorButton(tr("文字颜色"), GroupBox3);
    ButtonColor1->setObjectName(QStringLiteral("ButtonColor1"));
    ButtonColor1->setColour(0x000000);
    auto *textLabel = label(QStringLiteral("LabeledEdit3Label"), tr("文字"), GroupBox3);
    LabeledEdit3 = new QLineEdit(GroupBox3);
    LabeledEdit3->setObjectName(QStringLiteral("LabeledEdit3"));
    textLabel->setBuddy(LabeledEdit3);
    QLayout *corrections = textCorrections();

    auto *switchRow = new QHBoxLayout;
    switchRow->addWidget(CheckBox1);
    switchRow->addWidget(CheckBox7);
    switchRow->addStretch();
    switchRow->addWidget(ButtonColor2);
    auto *styleRow = new QHBoxLayout;
    for (QCheckBox *c : {CheckBox3, CheckBox4, CheckBox5, CheckBox6})
        styleRow->addWidget(c);
    styleRow->addStretch();
    auto *fontRow = new QHBoxLayout;
    fontRow->addWidget(ComboBox1, 1);
    fontRow->addWidget(ButtonColor1);
    auto *textRow = new QHBoxLayout;
    textRow->addWidget(textLabel);
    textRow->addWidget(LabeledEdit3, 1);
    textRow->addWidget(CheckBox8);
    auto *textBox = new QVBoxLayout(GroupBox3);
    textBox->addLayout(switchRow);
    textBox->addLayout(placement);
    textBox->addLayout(styleRow);
    textBox->addLayout(fontRow);
    textBox->addLayout(textRow);
    textBox->addLayout(corrections);

    compact(textBox);
}

// The text's place, sizes and opacity, the row under its switches.
QLayout *Tform_water::textPlacement()
{
    GroupBox1 = positionGrid(QStringLiteral("GroupBox1"), tr("文字水印位置"), 0, 5, GroupBox3);
    QLabel *StaticText4 = label(QStringLiteral("StaticText4"), tr("字大小"), GroupBox3);
    QSpinBox *SpinEdit2 = spinEdit(QStringLiteral("SpinEdit2"), GroupBox3);
    QLabel *StaticText5 = label(QStringLiteral("StaticText5"), tr("字边距"), GroupBox3);
    QSpinBox *SpinEdit3 = spinEdit(QStringLiteral("SpinEdit3"), GroupBox3);
    QLabel *StaticText6 = label(QStringLiteral("StaticText6"), tr("阴影"), GroupBox3);
    QSpinBox *SpinEdit4 = spinEdit(QStringLiteral("SpinEdit4"), GroupBox3);
    StaticText4->setBuddy(SpinEdit2);
    StaticText5->setBuddy(SpinEdit3);
    StaticText6->setBuddy(SpinEdit4);
    TrackBar2 = trackBar(QStringLiteral("TrackBar2"), 255, GroupBox3);
    StaticText2 = sliderValue(QStringLiteral("StaticText2"), 255, GroupBox3);
    auto *sizes = new QGridLayout;
    sizes->setHorizontalSpacing(6);
    sizes->setVerticalSpacing(2);
    sizes->addWidget(StaticText4, 0, 0);
    sizes->addWidget(SpinEdit2, 1, 0);
    sizes->addWidget(StaticText5, 0, 1);
    sizes->addWidget(SpinEdit3, 1, 1);
    sizes->addWidget(StaticText6, 0, 2);
    sizes->addWidget(SpinEdit4, 1, 2);
    sizes->setColumnStretch(3, 1);
    QLabel *fontAlphaLabel = label(QStringLiteral("TrackBar2Label"), tr("不透明度"), GroupBox3);
    fontAlphaLabel->setBuddy(TrackBar2);
    auto *fontAlphaRow = new QHBoxLayout;
    fontAlphaRow->addWidget(fontAlphaLabel);
    fontAlphaRow->addWidget(TrackBar2, 1);
    fontAlphaRow->addWidget(StaticText2);
    auto *textSide = new QVBoxLayout;
    textSide->addLayout(sizes);
    textSide->addLayout(fontAlphaRow);
    textSide->addStretch();
    auto *textMiddle = new QHBoxLayout;
    textMiddle->addWidget(GroupBox1);
    textMiddle->addLayout(textSide, 1);
    return textMiddle;
}

// The text's position corrections and its rotation, in degrees
// counter-clockwise.
QLayout *Tform_water::textCorrections()
{
    QLabel *StaticText7 = label(QStringLiteral("StaticText7"), tr("X轴修正"), GroupBox3);
    QSpinBox *SpinEdit5 = spinEdit(QStringLiteral("SpinEdit5"), GroupBox3);
    QLabel *StaticText8 = label(QStringLiteral("StaticText8"), tr("Y轴修正"), GroupBox3);
    QSpinBox *SpinEdit6 = spinEdit(QStringLiteral("SpinEdit6"), GroupBox3);
    StaticText7->setBuddy(SpinEdit5);
    StaticText8->setBuddy(SpinEdit6);
    QLabel *StaticText9 = label(QStringLiteral("StaticText9"), tr("旋转"), GroupBox3);
    QSpinBox *SpinEdit7 = spinEdit(QStringLiteral("SpinEdit7"), GroupBox3);
    SpinEdit7->setSuffix(QStringLiteral("°"));
    StaticText9->setBuddy(SpinEdit7);

    auto *correctionRow = new QHBoxLayout;
    correctionRow->addWidget(StaticText7);
    correctionRow->addWidget(SpinEdit5);
    correctionRow->addSpacing(8);
    correctionRow->addWidget(StaticText8);
    correctionRow->addWidget(SpinEdit6);
    correctionRow->addSpacing(8);
    correctionRow->addWidget(StaticText9);
    correctionRow->addWidget(SpinEdit7);
    correctionRow->addStretch();
    return correctionRow;
}

// The groups in a column that scrolls, "保存配置" under it, the preview beside.
void Tform_water::arrangeWindow()
{
    But_submit = new QPushButton(tr("保存配置"), this);
    But_submit->setObjectName(QStringLiteral("But_submit"));
    But_submit->setMinimumHeight(40);

    Image1 = new PreviewImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setMinimumSize(300, 300); // 517 x 517 where the window has room

    m_side = new QWidget(this);
    m_side->setObjectName(QStringLiteral("waterControls"));
    // The settings scroll where the screen is lower than they are (a
    // small screen at a large scale); "保存配置" stays in view below them.
    auto *settings = new QWidget;
    auto *groups = new QVBoxLayout(settings);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->setSpacing(4);
    groups->addWidget(GroupBox4);
    groups->addWidget(GroupBox3);
    groups->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("waterSettingsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(settings);
    scroll->setMinimumWidth(settings->minimumSizeHint().width()
                            + scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2);
    scroll->setMinimumHeight(120);
    auto *left = new QVBoxLayout(m_side);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(4);
    left->addWidget(scroll, 1);
    left->addWidget(But_submit);
    auto *main = new QHBoxLayout(this);
    main->setContentsMargins(6, 8, 8, 8);
    main->addWidget(m_side);
    main->addWidget(Image1, 1);
}

// Every change of a control redraws the preview shortly after (a drag or
// typing renders once it pauses, never once per step).
void Tform_water::watchControls()
{
    m_liveTimer = new QTimer(this);
    m_liveTimer->setObjectName(QStringLiteral("livePreview"));
    m_liveTimer->setSingleShot(true);
    m_liveTimer->setInterval(120);
    connect(m_liveTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            previewDesign();
    });
    const auto changed = [this] {
        if (isVisible())
            m_liveTimer->start();
    };
    for (QCheckBox *box : findChildren<QCheckBox *>())
        connect(box, &QCheckBox::toggled, this, changed);
    for (QRadioButton *button : findChildren<QRadioButton *>())
        connect(button, &QRadioButton::toggled, this, changed);
    for (QSpinBox *box : findChildren<QSpinBox *>())
        connect(box, &QSpinBox::valueChanged, this, changed);
    for (QSlider *slider : {TrackBar1, TrackBar2})
        connect(slider, &QSlider::valueChanged, this, changed);
    for (QLineEdit *edit : {LabeledEdit3, LabeledEdit6})
        connect(edit, &QLineEdit::textChanged, this, changed);
    connect(ComboBox1, &QComboBox::currentTextChanged, this, changed);
}

void Tform_water::showTiling(bool tiled)
{
    GroupBox1->setEnabled(!tiled);
    // The lookups are used without a null check, so each name here must match one given in
    // buildControls().
    for (const char *name : {"StaticText5", "SpinEdit3", "StaticText7", "SpinEdit5", "StaticText8", "SpinEdit6"})
        findChild<QWidget *>(QLatin1String(name))->setEnabled(!tiled);
}

// Null when no button has that number. getposition() checks for this; FormCreate() instead tests
// the range 1 to 9 or 10 to 18 before it calls.
QRadioButton *Tform_water::radio(int n) const
{
    return findChild<QRadioButton *>(QStringLiteral("RadioButton%1").arg(n));
}

// Callers use the result unchecked, so n has to be from 1 to 7.
QSpinBox *Tform_water::spin(int n) const
{
    return findChild<QSpinBox *>(QStringLiteral("SpinEdit%1").arg(n));
}

void Tform_water::FormCreate()
{
    m_samplefile = m_paths.configdir + QStringLiteral("water.jpg");
    m_previewfile = m_paths.configdir + QStringLiteral("addwater.jpg");
    m_defaultLogo = m_paths.configdir + QStringLiteral("logob.png");
    m_logofile = m_defaultLogo;
    const ServiceSettings service = ServiceSettings::load(m_paths.configini);
    m_fileBase = service.fileBase;
    m_httpOptions = service.httpOptions();

    ComboBox1->clear();
    ComboBox1->addItems(QFontDatabase::families());

    const WaterLoad load = loadWaterSettings(m_paths.configdir + QStringLiteral("water.ini"));
    m_settings = load.settings;
    m_loadProblems = load.problems;
    const WaterSettings &s = m_settings;

    spin(2)->setValue(s.fontsize);
    spin(3)->setValue(s.distance);
    LabeledEdit3->setText(s.text);

    CheckBox1->setChecked(s.isfontwater);
    CheckBox2->setChecked(s.ispicwater);
    CheckBox7->setChecked(s.isfd);
    CheckBox3->setChecked(s.isbold);
    CheckBox4->setChecked(s.isxx);
    CheckBox5->setChecked(s.isxhx);
    CheckBox6->setChecked(s.isscx);
    CheckBox8->setChecked(s.tile);

    // A place outside its grid leaves the current choice.
    if (s.position >= 1 && s.position <= 9)
        radio(s.position)->setChecked(true);
    if (s.picposition >= 10 && s.picposition <= 18)
        radio(s.picposition)->setChecked(true);

    if (!s.logo.isEmpty()) {
        m_logofile = s.logo;
        LabeledEdit6->setText(s.logo);
    }
    spin(1)->setValue(s.picdistance);

    TrackBar1->setValue(s.alpha); // the sliders keep values in their range
    TrackBar2->setValue(s.fontalpha);
    StaticText1->setText(QString::number(TrackBar1->value()));
    StaticText2->setText(QString::number(TrackBar2->value()));

    spin(5)->setValue(s.pxx);
    spin(6)->setValue(s.pxy);
    spin(7)->setValue(s.angle);
    spin(4)->setValue(s.yysize);

    ButtonColor1->setColour(s.color1);
    ButtonColor2->setColour(s.color2);

    if (m_settings.fonttype.isEmpty())
        m_settings.fonttype = QStringLiteral("宋体"); // not translated: a font family
    // The default family, where it is not installed, reads to an English
    // user as a name of nothing: the box names the font that is drawn.
    QString shownFont = m_settings.fonttype;
    const QString simSun = QStringLiteral("宋体"); // not translated: a font family
    if (installedLanguage() != Language::Chinese && shownFont == simSun && !QFontDatabase::hasFamily(shownFont))
        shownFont = QFontInfo(QFont(shownFont)).family();
    ComboBox1->setEditText(shownFont);

    if (LabeledEdit3->text().isEmpty())
        LabeledEdit3->setText(defaultText());

    if (!Image1->image().isNull() || !Image1->notice().isEmpty())
        return;
    const QImage previous(m_previewfile);
    if (!previous.isNull())
        Image1->setImage(previous);
    else
        Image1->setNotice(tr("保存配置后，这里显示水印效果"));
}

// Walks the whole range without stopping, so the highest checked number would win; within one grid
// at most one is checked. With the bottom right logo place chosen, getposition(10, 18) returns 13.
int Tform_water::getposition(int bi, int ei) const
{
    int n = 0;
    for (int i = bi; i <= ei; ++i) {
        if (QRadioButton *r = radio(i); r && r->isChecked())
            n = i;
    }
    return n;
}

std::optional<WaterSettings> Tform_water::settingsFromControls(QString *why) const
{
    // Every spin edit must hold an integer.
    struct Field {
        int spin;
        const char *caption;
        int WaterSettings::*value;
    };
    static const Field fields[] = {
        {2, QT_TRANSLATE_NOOP("pixvane::Tform_water", "字大小"), &WaterSettings::fontsize}, {3, QT_TRANSLATE_NOOP("pixvane::Tform_water", "字边距"), &WaterSettings::distance},
        {1, QT_TRANSLATE_NOOP("pixvane::Tform_water", "边距"), &WaterSettings::picdistance}, {4, QT_TRANSLATE_NOOP("pixvane::Tform_water", "阴影"), &WaterSettings::yysize},
        {5, QT_TRANSLATE_NOOP("pixvane::Tform_water", "X轴修正"), &WaterSettings::pxx},     {6, QT_TRANSLATE_NOOP("pixvane::Tform_water", "Y轴修正"), &WaterSettings::pxy},
        {7, QT_TRANSLATE_NOOP("pixvane::Tform_water", "旋转"), &WaterSettings::angle},
    };
    WaterSettings s = m_settings;
    for (const Field &field : fields) {
        QSpinBox *box = spin(field.spin);
        int value = 0;
        if (!isint(box->cleanText().trimmed(), &value)) {
            if (why)
                *why = tr("“%1”必须是整数，水印配置未保存。").arg(tr(field.caption));
            return std::nullopt;
        }
        s.*field.value = value;
    }

    s.alpha = TrackBar1->value();
    s.fontalpha = TrackBar2->value();
    s.isfontwater = CheckBox1->isChecked();
    s.ispicwater = CheckBox2->isChecked();
    s.isbold = CheckBox3->isChecked();
    s.isxx = CheckBox4->isChecked();
    s.isxhx = CheckBox5->isChecked();
    s.isscx = CheckBox6->isChecked();
    s.isfd = CheckBox7->isChecked();
    s.tile = CheckBox8->isChecked();
    s.picposition = getposition(10, 18);
    s.position = getposition(1, 9);
    s.fonttype = ComboBox1->currentText();
    s.color1 = ButtonColor1->colour();
    s.color2 = ButtonColor2->colour();
    s.text = LabeledEdit3->text();
    s.logo = LabeledEdit6->text();
    return s;
}

Result Tform_water::saveconfig()
{
    QString why;
    const std::optional<WaterSettings> design = settingsFromControls(&why);
    if (!design) {
        showMessage(why);
        for (QSpinBox *box : findChildren<QSpinBox *>()) {
            int value = 0;
            if (!isint(box->cleanText().trimmed(), &value) && box->isVisible()) {
                box->setFocus();
                break;
            }
        }
        return Result::failure(why);
    }
    m_settings = *design;
    m_liveTimer->stop(); // the render below shows this design

    ensuredir(m_paths.configdir);
    const Result saved = saveWaterSettings(m_paths.configdir + QStringLiteral("water.ini"), m_settings);
    setwater();
    if (!saved)
        showMessage(tr("水印配置保存失败：%1").arg(saved.message));
    return saved;
}

void Tform_water::setwater()
{
    render(m_settings);
}

void Tform_water::previewDesign()
{
    if (const std::optional<WaterSettings> design = settingsFromControls())
        render(*design);
}

void Tform_water::render(const WaterSettings &settings)
{
    ensuredir(m_paths.configdir);
    // The vendor's pictures are fetched once while the program runs; until
    // they are here (or when they cannot be had) the program's own stand in.
    if (!QFileInfo::exists(m_samplefile) && !m_sampleJob && !m_sampleFetchTried) {
        m_sampleFetchTried = true;
        m_fetchError.clear();
        m_sampleJob = downfile(m_fileBase + QStringLiteral("static/water.jpg"), m_samplefile, m_httpOptions,
                               QByteArray(), this);
        connect(m_sampleJob, &HttpJob::finished, this, &Tform_water::onSampleFetched);
    }
    if (settings.logo.isEmpty()) {
        m_logofile = m_defaultLogo;
        if (!QFileInfo::exists(m_logofile) && !m_logoJob && !m_logoFetchTried) {
            m_logoFetchTried = true;
            m_logoJob = downfile(m_fileBase + QStringLiteral("static/logob.png"), m_logofile, m_httpOptions,
                                 QByteArray(), this);
            connect(m_logoJob, &HttpJob::finished, this, &Tform_water::onSampleFetched);
        }
    } else {
        m_logofile = settings.logo;
    }

    static const QImage sample = builtInSamplePicture();
    static const QImage logo = builtInLogo();
    WaterRenderJob job{settings, m_samplefile, m_logofile, m_previewfile, sample, QImage()};
    // A logo of the user's that cannot be read gives no logo.
    if (settings.logo.isEmpty())
        job.fallbackLogo = logo;
    if (m_rendering) {
        m_pendingJob = std::move(job); // only the latest design is rendered next
        return;
    }
    startRender(job);
}

// Call on the window thread with no render running. The worker gets a copy of the job and touches
// no member; it sends its outcome back as a queued call, so m_rendering and m_pendingJob are
// changed on the window thread and need no lock.
void Tform_water::startRender(const WaterRenderJob &job)
{
    m_rendering = true;
    m_pool.start([this, job] {
        WaterRenderOutcome outcome = renderWatermark(job);
        QMetaObject::invokeMethod(
            this, [this, outcome] { applyRender(outcome); }, Qt::QueuedConnection);
    });
}

void Tform_water::applyRender(const WaterRenderOutcome &outcome)
{
    m_rendering = false;
    m_lastRender = outcome;
    // A newer design is waiting, so this outcome is stored but not shown, and renderFinished()
    // waits for the last render of the chain.
    if (m_pendingJob) {
        // Copied out before the reset, which destroys the stored job.
        const WaterRenderJob next = *m_pendingJob;
        m_pendingJob.reset();
        startRender(next);
        return;
    }
    // Tested first because a missing sample has its own notice, whose text depends on how the
    // download stands.
    if (outcome.sampleMissing)
        showSampleNotice();
    else if (!outcome.preview.isNull())
        Image1->setImage(outcome.preview);
    else
        Image1->setNotice(outcome.result.message);
    Q_EMIT renderFinished();
}

void Tform_water::onSampleFetched(HttpJob *job)
{
    if (job == m_sampleJob) {
        m_sampleJob = nullptr;
        if (!job->ok())
            m_fetchError = job->errorMessage();
    } else if (job == m_logoJob) {
        m_logoJob = nullptr;
    }
    // The vendor's picture replaces the stand-in in the preview.
    if (job->ok())
        previewDesign();
    else if (!m_rendering && m_lastRender.sampleMissing)
        showSampleNotice();
}

void Tform_water::showSampleNotice()
{
    // The order matters: a running download outranks an earlier error, and the render's own
    // message is used when neither applies.
    if (m_sampleJob)
        Image1->setNotice(tr("正在下载示例图片……"));
    else if (!m_fetchError.isEmpty())
        Image1->setNotice(tr("示例图片下载失败，无法预览水印。\n%1").arg(m_fetchError));
    else
        Image1->setNotice(tr("无法预览水印。\n%1").arg(m_lastRender.result.message));
}

void Tform_water::showMessage(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, caption(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() does not wait for the answer, so saveconfig() goes on and returns while the box is
    // still on screen; the attribute set above frees it on closing.
    box->open();
}

void Tform_water::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The preview shows the design as it is, whether or not it was ever saved.
    if (!event->spontaneous())
        previewDesign();
    if (!m_problemsShown && !m_loadProblems.isEmpty()) {
        m_problemsShown = true;
        showMessage(m_loadProblems.join(u'\n'));
    }
}

void Tform_water::Button1Click()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("选择"));
    // A cancelled dialog returns an empty string, which must not wipe the path in the field. A
    // chosen file is not saved until the next saveconfig().
    if (!file.isEmpty())
        LabeledEdit6->setText(file);
}

void Tform_water::But_submitClick()
{
    // Over the controls: the preview stays in view.
    if (saveconfig())
        laymsg(tr("水印配置保存成功"), 0, m_side);
}

void Tform_water::ButtonColor1Click()
{
    // The result can be dropped because saveconfig() reports failures itself; a successful save
    // shows up as a new preview.
    saveconfig();
}

void Tform_water::ButtonColor2Click()
{
    saveconfig();
}

void Tform_water::TrackBar1Change()
{
    // Lets through changes made by the user and holds back setValue() from FormCreate(). At that
    // point several spin edits are not filled yet, so a save would write their zeros over the
    // loaded offsets, angle and shadow size.
    if (TrackBar1->hasFocus() || TrackBar1->isSliderDown()) {
        StaticText1->setText(QString::number(TrackBar1->value()));
        saveconfig();
    }
}

void Tform_water::TrackBar2Change()
{
    // The same guard as in TrackBar1Change(): loading the settings must not trigger a save.
    if (TrackBar2->hasFocus() || TrackBar2->isSliderDown()) {
        StaticText2->setText(QString::number(TrackBar2->value()));
        saveconfig();
    }
}

} // namespace pixvane
