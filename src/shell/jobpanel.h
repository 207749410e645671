#pragma once

#include "batch/joboptions.h"

#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace pixvane {
struct MainSettings;
}

// The job half of the main window's top: the job tabs (compress/convert,
// merge, cut, with the delete option in the tab row) and the output
// settings beside them (format, quality and its mode, target size, the
// "更多选项" menu, the watermark). It keeps the values the controls do not
// show (each resize mode's size, the colours, the names dialog's texts) and
// the values of the last save, so that only a real change asks for a save.
class JobPanel : public QWidget {
    Q_OBJECT
public:
    explicit JobPanel(QWidget *parent = nullptr);

    // The job as the controls show it now. The file list, the output folder
    // and what comes from the program's folders are the frame's to add.
    pixvane::JobOptions options() const;
    // The automatic quality's target in tenths of a distance; 0: the slider's quality.
    int autoQualityTenths() const;
    pixvane::ExistingPolicy existingPolicy() const;
    int resizeMode() const; // 0 by width, 1 by height, 2 by divisor, 3 box, 4 long edge, 5 short edge

    // Shows the settings (the output folder aside) in the controls.
    void restore(const pixvane::MainSettings &settings);
    // What a preset sets that restore() leaves as it was: cut mode, common
    // size and the merged file's name.
    void showPreset(const pixvane::JobOptions &preset);
    // Writes the controls into settings (the output folder aside); their
    // values become the saved ones.
    void save(pixvane::MainSettings &settings);

    void setBackground(const QString &colour);
    // "#rrggbb" of the merge's gaps, or empty for transparent.
    void setMergeBackground(const QString &colour);
    void updateMoreOptions();
    // The unit labels beside the size and the cut count, and the box height's field.
    void unitlabel();

Q_SIGNALS:
    // The user changed a setting: the frame saves them all.
    void changed();
    // The "…" beside "添加水印": the watermark designer is wanted.
    void watermarkDesignRequested();

private:
    QWidget *buildCompressTab();
    QWidget *buildMergeTab();
    void buildMergeLayoutControls();
    QWidget *buildCutTab();
    QWidget *buildCorner();
    QGroupBox *buildOutputSettings();
    void buildQualityMode();
    void buildMoreOptions();
    void addExistingMenu(QMenu *optionsMenu);
    QLayout *watermarkRow();
    void connectCompress();
    void connectMerge();
    void connectCut();
    void connectOutput();
    void connectTabs();
    void restoreCompress(const pixvane::MainSettings &s);
    void restoreMerge(const pixvane::MainSettings &s);
    void restoreCut(const pixvane::MainSettings &s);
    void restoreOutput(const pixvane::MainSettings &s);
    void saveCompress(pixvane::MainSettings &s);
    void saveMergeAndCut(pixvane::MainSettings &s);
    void saveOutput(pixvane::MainSettings &s);
    void addCompressOptions(pixvane::JobOptions &o) const;
    void addMergeAndCutOptions(pixvane::JobOptions &o) const;
    void addOutputOptions(pixvane::JobOptions &o) const;
    void showQuality();
    void mergeNameFollowsFormat();
    void pickMergeBackground();
    void pickBackground();
    void editOutputNames();

    // Controls, named as the window names them.
    QTabWidget *PageControl1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QRadioButton *RadioButton1 = nullptr;
    QRadioButton *RadioButton2 = nullptr;
    QRadioButton *RadioButton3 = nullptr;
    QLineEdit *LabeledEdit2 = nullptr;
    QLabel *LabeledEdit2Label = nullptr;
    QLineEdit *LabeledEdit1 = nullptr;
    QCheckBox *CheckBox3 = nullptr;
    QRadioButton *RadioButton4 = nullptr;
    QRadioButton *RadioButton5 = nullptr;
    QSpinBox *SpinEdit1 = nullptr;
    QLabel *StaticText1 = nullptr;
    QLineEdit *LabeledEdit5 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QSlider *TrackBar1 = nullptr;
    QLabel *Lab_bfb2 = nullptr;
    // Output options beyond format and quality.
    QSpinBox *m_maxKb = nullptr;
    QCheckBox *m_noLarger = nullptr;
    QPushButton *m_moreOptions = nullptr; // its menu holds the options below
    QAction *m_keepExif = nullptr;
    QAction *m_keepGps = nullptr;
    QAction *m_progressive = nullptr;
    QAction *m_fastJpeg = nullptr;
    QAction *m_pngPalette = nullptr;
    QList<QAction *> m_existing; // what to do with an existing output file, in ExistingPolicy order
    QAction *m_noEnlarge = nullptr;
    // per resize mode: width, height, divisor, box width, long edge, short edge
    QString m_sizes[6] = {QStringLiteral("480"), QStringLiteral("480"), QStringLiteral("2"),
                          QStringLiteral("800"), QStringLiteral("1200"), QStringLiteral("800")};
    // The sizes beyond the three of the first row: inside a box (its height
    // beside), the long edge, the short edge.
    QRadioButton *m_otherSize = nullptr;
    QComboBox *m_sizeKind = nullptr; // inside a box, long edge, short edge
    QSpinBox *m_boxHeight = nullptr;
    QAction *m_keepDates = nullptr;
    QAction *m_backgroundAction = nullptr;
    QString m_background;        // "#rrggbb"
    // compress, from the "更多选项" dialog: the outputs' name pattern,
    // several sizes and several formats, as typed; empty: not used.
    QAction *m_outputNames = nullptr;
    QString m_namePattern;
    QString m_sizeList;
    QString m_formatList;
    QCheckBox *m_addWater = nullptr;     // every output carries the watermark ("添加水印")
    QToolButton *m_waterDesign = nullptr; // "…": opens the watermark designer
    QCheckBox *m_smartCut = nullptr;     // cut tab: "智能切割"
    QSpinBox *m_maxHeight = nullptr;     // cut tab: the highest a strip may be, 0 for no limit
    int m_savedMaxHeight = 0;
    QSpinBox *m_cutBorder = nullptr;     // cut tab: pixels at both sides smart cut does not look at
    int m_savedCutBorder = 0;
    QCheckBox *m_stitch = nullptr;       // merge tab: "合并后切割", each folder stacked and cut into strips
    QSpinBox *m_stitchHeight = nullptr;  // its strip height
    int m_savedStitchHeight = 0;
    QComboBox *m_mergeLayout = nullptr;  // merge tab: 竖向, 横向, 网格
    QSpinBox *m_mergeColumns = nullptr;  // merge tab: columns of the grid
    QSpinBox *m_mergeGap = nullptr;      // merge tab: pixels between the images
    QToolButton *m_qualityMode = nullptr;  // fixed quality or an automatic target
    QList<QAction *> m_qualityModes;       // their menu's choices; data: tenths of the target, 0 for fixed
    QSpinBox *m_mergeMaxHeight = nullptr; // merge tab: the highest a merged file may be, 0 for no limit
    int m_savedMergeMaxHeight = 0;
    QToolButton *m_mergeBackground = nullptr; // merge tab: colour of the gaps
    QString m_mergeBg;                   // "#rrggbb", empty: transparent
    int m_savedMergeColumns = 2;
    int m_savedMergeGap = 0;
    // The values of the last save (or load), to save on a real change only.
    int m_savedMaxKb = 0;
    pixvane::ExistingPolicy m_savedExisting = pixvane::ExistingPolicy::Auto;
};
