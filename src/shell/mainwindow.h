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

class JobPanel;
class QLabel;
class QLayout;
class QLineEdit;
class QMargins;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScreen;
class QSplitter;
class QToolButton;
class PresetControl;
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

// The main window: the job panel (job tabs and output settings, JobPanel)
// above the folder row, the file list, the result log and table, the
// announcement bar, the menus and the tray icon. It starts and stops the
// runs, saves the settings and opens the side windows.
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
    // Fills the list with files and folders, as a drop does; false for none.
    // withSubfolders: folders are listed as the folder picker lists them,
    // with their sub-folders (asynchronously: folderListed follows).
    bool openPaths(const QStringList &paths, bool withSubfolders = false);
    // A folder listing of openPaths is still running.
    bool isListing() const { return m_scanCancel != nullptr; }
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
    QLayout *buildFolderRow(QWidget *central);
    QWidget *buildListArea(QWidget *central);
    QLayout *buildListCount();
    QSplitter *buildResults();
    QWidget *buildAnnouncementBar();
    void connectRun();
    void appendLogLine(const QString &text);
    void buildMenus();
    void FormCreate(const MainWindowOptions &options);
    bool relocate(const QStringList &candidates);
    void createSideWindows(const MainWindowOptions &options);
    void stopFolderScan();
    void restoreSettings(const pixvane::MainSettings &settings);
    // Shows a preset's settings in the controls and saves them as the window's.
    void applyPreset(const pixvane::JobOptions &preset);
    // Asks before a run whose outputs would be tinier than 16 px on a side.
    bool confirmTinyOutputs(const pixvane::TinyOutputs &tiny);
    void setRunning(bool running);
    void showListCount();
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
    JobPanel *m_jobs = nullptr; // the job tabs and the output settings
    QLabel *m_listCount = nullptr;
    QToolButton *m_clearList = nullptr;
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
