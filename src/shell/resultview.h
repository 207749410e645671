#pragma once

#include "batch/runner.h"

#include <QWidget>

class CompareWindow;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;

// The last run at a glance: one row per entry as it finishes (file, status
// with the reason, pixels, size before and after, change, the measured
// distance, outputs), and the run's
// totals below. Failed rows stand out. The columns sort, a tick box shows
// the failures alone, and the results export to CSV with the fields of
// pixvane-batch's JSON summary. A double click opens an entry's output; the
// context menu opens the output or its folder. "对比" shows a source and its
// output side by side, and follows the selected row while it is open.
class ResultView : public QWidget {
    Q_OBJECT
public:
    // The status, with its reason, right after the file; where the output
    // went last (the folder takes what width is left).
    enum Column {
        FileColumn,
        StatusColumn,
        PixelsColumn,
        BeforeColumn,
        AfterColumn,
        ChangeColumn,
        DistanceColumn, // the butteraugli distance automatic quality measured; empty when none was
        OutputColumn,
        FolderColumn,
        ColumnCount
    };
    // Item data: the byte counts behind the size columns, the full outputs,
    // the status.
    static constexpr int BytesRole = Qt::UserRole;
    static constexpr int OutputsRole = Qt::UserRole + 1;
    static constexpr int StatusRole = Qt::UserRole + 2; // EntryResult::Status
    static constexpr int EntryRole = Qt::UserRole + 3;  // index into results()
    static constexpr int SortRole = Qt::UserRole + 4;   // numbers the size columns sort by

    explicit ResultView(QWidget *parent = nullptr);

    // A new run starts: the rows of the previous one go. quality: the
    // fixed quality the run writes with (-1: the format has none).
    void startRun(int quality = -1);
    void addEntry(const pixvane::EntryResult &result);
    void finishRun(const pixvane::RunSummary &summary);

    // The folder of the first file the last run wrote; empty when it wrote
    // nothing (or before any run).
    QString lastOutputFolder() const { return m_lastOutputFolder; }

    QTableWidget *table() const { return m_table; }
    QLabel *summaryLabel() const { return m_summary; }
    QCheckBox *failuresOnlyBox() const { return m_failuresOnly; }
    QPushButton *compareButton() const { return m_compare; }
    QPushButton *exportButton() const { return m_export; }
    // The results of the last run, in the order they finished.
    const QList<pixvane::EntryResult> &results() const { return m_results; }
    // The result a row shows (rows move when sorted); nullptr for none.
    const pixvane::EntryResult *resultOf(int row) const;
    // True when a row's source and output can be compared: one output, the
    // source still there.
    bool canCompare(int row) const;
    // Opens (or brings up) the compare window for row; nullptr when the row
    // cannot be compared.
    CompareWindow *compare(int row);
    CompareWindow *compareWindow() const { return m_compareWindow; }
    // The results as CSV, in run order: the rows the table shows (the
    // failures alone while "只看失败" is on), with the table's columns and
    // the record's details, in the window's language.
    QByteArray csv() const;
    // Writes csv() to path; false (with why) when it cannot.
    bool exportCsv(const QString &path, QString *error = nullptr) const;

    // Opens the output of row (its first file), or the folder it lies in.
    // False when the row has no output.
    bool openOutput(int row) const;
    bool openOutputFolder(int row) const;
    // The context menu of row: "打开文件", "打开所在文件夹" (deletes itself
    // when closed).
    QMenu *rowMenu(int row);

    // Texts of the cells.
    static QString sizeText(qint64 bytes);
    static QString changeText(qint64 before, qint64 after);

private:
    void showMenu(const QPoint &pos);
    void applyFilter();
    void selectionChanged();
    void chooseCsvFile();
    int selectedRow() const;

    QTableWidget *m_table = nullptr;
    QLabel *m_summary = nullptr;
    QCheckBox *m_failuresOnly = nullptr;
    QPushButton *m_compare = nullptr;
    QPushButton *m_export = nullptr;
    CompareWindow *m_compareWindow = nullptr;
    void fitColumn(int column, const QString &text);
    // The status column: as wide as its longest text, within what the file
    // and the numbers leave of the table's width; a width the user gave stays.
    void fitStatus();
    bool eventFilter(QObject *watched, QEvent *event) override;
    int m_statusLeast = 0;
    int m_statusWanted = 0;
    bool m_statusByUser = false;
    bool m_fittingStatus = false;

    QList<pixvane::EntryResult> m_results;
    QStringList m_pixels; // "W × H" of each result's first output, by result
    int m_runQuality = -1;
    QString m_lastOutputFolder;
};
