#pragma once

#include "batch/joboptions.h"
#include "batch/runner.h"
#include "util/apppaths.h"

#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QSystemTrayIcon>

#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMargins;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScreen;
class QSlider;
class QSpinBox;
class QToolButton;
class PresetControl;
class QTabWidget;
class QTimer;
class ResultView;

namespace pixvane {
class MainUpdater;
struct MainSettings;
struct TinyOutputs;
}

#include "shell/aboutwindow.h"

#include "shellparts/downloadwindow.h"
#include "watermarkui/tform_water.h"

// How the main window starts. The defaults are the real program's; tests
// point the folders elsewhere and leave the network alone.
struct MainWindowOptions {
    QString appdir;                  // empty: the folder of the running executable
    QStringList relocationCandidates; // empty: the platform's own
    bool checkUpdates = true;        // ask the update service at start-up
    bool createSideWindows = true;   // about, watermark and download windows
};

// The main window: job tabs, output settings, the file list, the result log,
// the announcement bar, the menus and the tray icon.
class TForm_main : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm_main(const MainWindowOptions &options = {}, QWidget *parent = nullptr);
    ~TForm_main() override;

    const pixvane::AppPaths &paths() const { return m_paths; }
    // Set when start-up moved the program or found no usable folder; the
    // program then ends instead of running the message loop.
    bool quitRequested() const { return m_quitRequested; }
    QString isbd() const { return m_isbd; }

    // The job options as the widgets show them now.
    pixvane::JobOptions jobOptions() const;
    pixvane::ExistingPolicy existingPolicy() const;
    int resizeMode() const; // 0 by width, 1 by height, 2 by divisor
    // Fills the list with files and folders, as a drop does; false for none.
    // withSubfolders: folders are listed as the folder picker lists them,
    // with their sub-folders (asynchronously: folderListed follows).
    bool openPaths(const QStringList &paths, bool withSubfolders = false);
    // A folder listing of openPaths is still running.
    bool isListing() const { return m_scanCancel != nullptr; }
    void setBackground(const QString &colour);
    // "#rrggbb" of the merge's gaps, or empty for transparent.
    void setMergeBackground(const QString &colour);
    void updateMoreOptions();
    pixvane::BatchRunner *runner() const { return m_runner; }
    pixvane::MainUpdater *updater() const { return m_updater; }
    pixvane::Tform_water *waterWindow() const { return m_water; }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    TForm_about *aboutWindow() const { return m_about; }

    // Replaces the file list (what the pickers and a drop do).
    void setFileList(const QStringList &lines);
    // Empties the list; removes the lines the selection (or the cursor) is on.
    void clearFileList();
    void removeListLines();
    ResultView *resultView() const { return m_results; }

    // The client area the window is designed for.
    static QSize designedSize() { return {1098, 648}; }
    // Where the window starts: its designed size, no larger than the
    // available area less the frame (and no smaller than minimum), centred.
    // A window that cannot fit keeps its top left corner on the screen.
    static QRect startGeometry(const QSize &designed, const QSize &minimum, const QRect &available,
                               const QMargins &frame);

public Q_SLOTS:
    void CnButton1Click();  // start the batch
    void CnButton2Click();  // pick a folder, list it with its sub-folders
    void CnButton3Click();  // pick files
    void CnButton12Click(); // choose the output folder
    void cn_nextClick();    // open the output folder
    void saveconfig();
    void unitlabel();
    void N5Click();
    void N6Click();
    void N7Click();
    void N9Click();
public:
    // The offline manual in the window's language: beside the program, or
    // installed with its documentation.
    QString manualPath() const;
public Q_SLOTS:
    void N16Click();
    void N17Click(); // the watermark window (menu item N17 and the button beside "添加水印")
    void RestoreWindow();
    void WMBarIcon(QSystemTrayIcon::ActivationReason reason);
    void N2Click();
    // True when the program may end now: no batch runs, or the user agreed
    // to stop it (entries already started are finished first).
    bool confirmQuit();

    // Lists folder and its sub-folders off the window thread.
    void listFolderTree(const QString &folder);

Q_SIGNALS:
    void folderListed();

protected:
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildUi();
    void buildMenus();
    void connectSettings();
    void FormCreate(const MainWindowOptions &options);
    bool relocate(const QStringList &candidates);
    void createSideWindows(const MainWindowOptions &options);
    void stopFolderScan();
    void restoreSettings(const pixvane::MainSettings &settings);
    // Shows a preset's settings in the controls and saves them as the window's.
    void applyPreset(const pixvane::JobOptions &preset);
    // Asks before a run whose outputs would be tinier than 16 px on a side.
    // The automatic quality's target in tenths of a distance; 0: the slider's quality.
    int autoQualityTenths() const;
    void showQuality();
    bool confirmTinyOutputs(const pixvane::TinyOutputs &tiny);
    void setRunning(bool running);
    void showListCount();
    void mergeNameFollowsFormat();
    // Why the run cannot write into its output folder (created when
    // missing), or, with none chosen, which "outdir" folders beside the
    // sources it cannot write; empty when it can.
    QString outputFolderProblem(const pixvane::JobOptions &options) const;
    QString besideSourcesProblem(const pixvane::JobOptions &options) const;
    void showListMenu(const QPoint &pos);
    QMargins estimatedFrame() const;
    QScreen *startScreen() const;
    static QRect usableArea(const QScreen *screen);
    void fitToScreen(const QMargins &frame);
    void info(const QString &text);

    pixvane::AppPaths m_paths;
    QString m_isbd;
    bool m_quitRequested = false;
    bool m_quitConfirmed = false;
    bool m_placed = false;
    QRect m_startGeometry;
    pixvane::BatchRunner *m_runner = nullptr;
    pixvane::MainUpdater *m_updater = nullptr;
    QPointer<TForm_about> m_about;
    QPointer<pixvane::Tform_water> m_water;
    QPointer<pixvane::TForm_down> m_down;
    std::shared_ptr<std::atomic<bool>> m_scanCancel;
    QSet<QString> m_undecodableLines; // lines of the folder scan naming folders by escaped bytes

    // Controls, named as the window names them.
    QMenuBar *MainMenu1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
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
    QLabel *m_listCount = nullptr;
    QToolButton *m_clearList = nullptr;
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
    QPushButton *CnButton2 = nullptr;
    QPushButton *CnButton3 = nullptr;
    QLineEdit *LabeledEdit6 = nullptr;
    QPushButton *CnButton12 = nullptr;
    QPushButton *cn_next = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *but_do = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    ResultView *m_results = nullptr;
    QLabel *static_gonggao = nullptr;
    PresetControl *m_presets = nullptr;
};
