#pragma once

#include "batch/runner.h"

#include <QWidget>

class QLabel;
class QMenu;
class QTableWidget;

// The last run at a glance: one row per entry as it finishes (file, status
// with the reason, outputs, size before and after, change), and the run's
// totals below. Failed rows stand out. A double click opens an entry's
// output; the context menu opens the output or its folder.
class ResultView : public QWidget {
    Q_OBJECT
public:
    enum Column { FileColumn, StatusColumn, OutputColumn, BeforeColumn, AfterColumn, ChangeColumn, ColumnCount };
    // Item data: the byte counts behind the size columns, the full outputs,
    // the status.
    static constexpr int BytesRole = Qt::UserRole;
    static constexpr int OutputsRole = Qt::UserRole + 1;
    static constexpr int StatusRole = Qt::UserRole + 2; // EntryResult::Status

    explicit ResultView(QWidget *parent = nullptr);

    // A new run starts: the rows of the previous one go.
    void startRun();
    void addEntry(const pixvane::EntryResult &result);
    void finishRun(const pixvane::RunSummary &summary);

    // The folder of the first file the last run wrote; empty when it wrote
    // nothing (or before any run).
    QString lastOutputFolder() const { return m_lastOutputFolder; }

    QTableWidget *table() const { return m_table; }
    QLabel *summaryLabel() const { return m_summary; }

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

    QTableWidget *m_table = nullptr;
    QLabel *m_summary = nullptr;
    QString m_lastOutputFolder;
};
