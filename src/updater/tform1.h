#pragma once

#include "update/servicesettings.h"
#include "update/updatelist.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace pixvane {

class HttpJob;
class Toast;

// What the updater works on. forFolder() gives the real program's values.
struct UpdaterOptions {
    QString appdir;         // the program folder, ending with '/'
    ServiceSettings settings;
    QString mainProgram;    // full path of the main program
    bool endMainProgram = true; // end running main programs before writing
    std::function<bool(const QString &program)> startProgram;

    // The updater in folder appdir: settings from appdir/config/config.ini,
    // main program appdir + "pixvane" (+ ".exe" on Windows), started detached
    // in appdir and told the interface's language with --lang.
    static UpdaterOptions forFolder(const QString &appdir);
};

// The updater's window: lists the files of the current release that need
// replacing, downloads them into the program folder with per-file and
// overall progress, and starts the main program again.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(const UpdaterOptions &options, QWidget *parent = nullptr);
    ~TForm1() override;

    // Window creation: ends running main programs, places the labels on the
    // bars and asks for the file list (getinfo).
    void FormCreate();
    // Asks the update service for the release's file list (asynchronous;
    // listReady follows).
    void getinfo();
    // "一键升级": downloads every listed file in order (asynchronous;
    // runFinished follows).
    void CnButton1Click();
    // "取消升级": aborts the download in progress and ends the run without
    // starting anything; files not yet replaced keep their content.
    void cancelRun();
    // "打开软件": starts the main program.
    void StaticText1Click();

    // Progress of the file being downloaded.
    void idhttp_beginwork(qint64 AWorkCountMax);
    void idhttp_onwork(qint64 AWorkCount);
    void idhttp_endwork();

    // The window's toast (panel "mypan", timer "Timermsg"): width text + 20,
    // centred in the client area.
    QString laymsg(const QString &msg, int times);
    static int GetWidthText(const QString &text);
    void TimermsgTimer();

    const QList<Tlistdata> &downloadList() const { return m_list; }
    qint64 listTotal() const { return m_total; }
    bool isRunning() const { return m_running; }
    // The last run was ended by cancelRun().
    bool wasCancelled() const { return m_cancelled; }
    // Why the file list could not be fetched or read; empty when it was.
    QString listError() const { return m_listError; }
    // Files that failed in the last run, as their tofilename (an element
    // without a usable tofilename by its filename, or "第N行").
    const QStringList &failedFiles() const { return m_failed; }

Q_SIGNALS:
    // The file list has been built (ok) or could not be fetched or read.
    void listReady(bool ok);
    // A run ended (completed or cancelled); failed names every file not
    // replaced, as failedFiles() does.
    void runFinished(const QStringList &failed);

private:
    enum class RowState { Pending, Done, Failed, Refused, Invalid, Cancelled };
    enum class ListState { Loading, Ready, Failed };

    void buildWindow();
    void buildFileList();
    void buildProgressBars();
    void buildButtons();
    void buildStatusRow();
    void applyList(const QString &body, const QString &fetchError);
    void nextFile();
    void fileFailed();
    void finishRun();
    QString rowName(qsizetype row) const;
    bool startMainProgram();
    void showMainProgramLink();
    void setPercent(QLabel *front, QLabel *back, qint64 count, qint64 length);
    bool eventFilter(QObject *watched, QEvent *event) override;

    friend class ListDelegate;

    UpdaterOptions m_options;
    QList<Tlistdata> m_list;
    QList<RowState> m_rowState;
    QStringList m_rowMessage;
    qint64 m_total = 0;
    ListState m_listState = ListState::Loading;
    QString m_listError;
    // The main program was started again after the list could not be had:
    // it is ended again only when a run is about to write.
    bool m_restartedMain = false;

    // run state
    bool m_running = false;
    bool m_cancelled = false;
    int m_cancelRow = -1; // the row whose download the cancel aborted
    int m_index = 0;
    qint64 m_bytesDone = 0;
    qint64 m_startTime = 0;
    qint64 m_currentLength = 0;
    qint64 m_currentCount = 0;
    qint64 m_elapsed = 0;
    QStringList m_failed;
    QPointer<HttpJob> m_job;
    QPointer<HttpJob> m_listJob;

    Toast *m_toast = nullptr;

    QLabel *Image1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QTreeWidget *ListView1 = nullptr;
    QLabel *st_allsize = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QProgressBar *ProgressBar2 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Static_status1 = nullptr;
    QLabel *st_st1_va = nullptr;
    QLabel *Static_status2 = nullptr;
    QLabel *st_st2_va = nullptr;
    QLabel *Static_status3 = nullptr;
    QLabel *st_st3_va = nullptr;
    QLabel *StaticText1 = nullptr;
    QPushButton *CnButton1 = nullptr;
    QPushButton *btn_cancel = nullptr;
};

} // namespace pixvane
