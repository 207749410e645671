#include "shell/resultview.h"

#include "batch/outcometext.h"
#include "batch/resultrecord.h"
#include "shell/comparewindow.h"
#include "imaging/loader.h"
#include "util/helpers.h"
#include "widgets/toast.h"
#include "widgets/placement.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

using pixvane::EntryResult;
using pixvane::RunSummary;

namespace {

const QColor kFailedText(176, 0, 32);
const QColor kFailedBackground(255, 232, 232);
const QColor kSkippedText(110, 110, 110);

// Sorts by its number when both items have one, by text otherwise.
class SortItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // The table sorts a column through this operator. Size cells carry SortRole, so "900 B" comes
    // before "10.0 KB", which text order would reverse. Text columns have no SortRole and reach
    // the locale comparison.
    bool operator<(const QTableWidgetItem &other) const override
    {
        const QVariant mine = data(ResultView::SortRole);
        const QVariant theirs = other.data(ResultView::SortRole);
        if (mine.isValid() && theirs.isValid())
            return mine.toDouble() < theirs.toDouble();
        // Exactly one side has a number here. Ranking the blank cell lower keeps the order
        // consistent when blank and filled cells share a column; a descending sort puts the blanks
        // last.
        if (mine.isValid() != theirs.isValid())
            return theirs.isValid(); // empty cells first
        return text().localeAwareCompare(other.text()) < 0;
    }
};

QTableWidgetItem *cell(const QString &text, const QString &tip = {})
{
    auto *item = new SortItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (!tip.isEmpty())
        item->setToolTip(tip);
    return item;
}

// With shown false the cell stays blank and carries no roles, which sets it apart from a real size
// of 0, shown as "0 B" and sorted after the blanks.
QTableWidgetItem *sizeCell(qint64 bytes, bool shown)
{
    auto *item = cell(shown ? ResultView::sizeText(bytes) : QString());
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (shown) {
        item->setData(ResultView::BytesRole, bytes);
        item->setData(ResultView::SortRole, double(bytes));
    }
    return item;
}

QString statusOnly(const EntryResult &r)
{
    switch (r.status) {
    case EntryResult::Done:
        return QCoreApplication::translate("ResultView", "成功");
    case EntryResult::Skipped:
        return r.reason.isEmpty() ? QCoreApplication::translate("ResultView", "跳过")
                                  : QCoreApplication::translate("ResultView", "跳过：") + pixvane::outcometext::reasonText(r.reason);
    case EntryResult::Failed:
        break;
    }
    return r.reason.isEmpty() ? QCoreApplication::translate("ResultView", "失败")
                              : QCoreApplication::translate("ResultView", "失败：") + pixvane::outcometext::reasonText(r.reason);
}

// The status with what else the run decided for the entry (the source's
// bytes kept, the quality a size target chose, a free name, one frame).
QString statusText(const EntryResult &r)
{
    QStringList parts{statusOnly(r)};
    parts += pixvane::outcometext::notesAlone(r.notes);
    return parts.join(QStringLiteral(" · "));
}

// Three files starting with a.webp read "a.webp 等 3 个文件"; addEntry() puts the full paths in the
// tool tip and OutputsRole.
QString outputText(const QStringList &outputs)
{
    if (outputs.isEmpty())
        return {};
    const QString first = QFileInfo(outputs.first()).fileName();
    return outputs.size() == 1 ? first : QCoreApplication::translate("ResultView", "%1 等 %2 个文件").arg(first).arg(outputs.size());
}

// The status ends in its reason: cut it at the end, not in the middle.
class ElideRightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideRight;
    }
};

} // namespace

ResultView::ResultView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("resultView"));
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("resultTable"));
    m_table->setHorizontalHeaderLabels({tr("文件"), tr("状态"), tr("尺寸"), tr("处理前"), tr("处理后"), tr("变化"),
                                        tr("距离"), tr("输出"), tr("输出文件夹")});
    m_table->horizontalHeaderItem(DistanceColumn)->setToolTip(tr("自动质量测得的 butteraugli 距离，越小越接近原图"));
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle); // keeps the extension of a long name
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(false);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->setItemDelegateForColumn(StatusColumn, new ElideRightDelegate(m_table));
    const int rowHeight = fontMetrics().height() + 6;
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
    QHeaderView *header = m_table->horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    const QFontMetrics fm = fontMetrics();
    const int sizeWidth = fm.horizontalAdvance(QStringLiteral("999.99 MiB")) + 16;
    m_table->setColumnWidth(FileColumn, fm.horizontalAdvance(QStringLiteral("p00-a-long-file-name.jpg")));
    // Status and output grow with what they show (up to a limit): a reason
    // is read whole where it fits, and the table scrolls sideways for the rest.
    // The status takes no more than the table leaves beside the file and the
    // numbers, so that those stay in view (the cell's tooltip has it whole).
    header->setMaximumSectionSize(fm.horizontalAdvance(QLatin1Char('x')) * 56);
    m_statusLeast = header->sectionSizeHint(StatusColumn) * 2;
    m_table->setColumnWidth(StatusColumn, m_statusLeast);
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (column == StatusColumn && !m_fittingStatus)
            m_statusByUser = true; // the user's width stays
    });
    m_table->viewport()->installEventFilter(this);
    m_table->setColumnWidth(OutputColumn, header->sectionSizeHint(OutputColumn));
    m_table->setColumnWidth(FolderColumn, header->sectionSizeHint(FolderColumn));
    m_table->setColumnWidth(PixelsColumn, fm.horizontalAdvance(QStringLiteral("99999 × 99999")) + 16);
    m_table->setColumnWidth(BeforeColumn, sizeWidth);
    m_table->setColumnWidth(AfterColumn, sizeWidth);
    m_table->setColumnWidth(ChangeColumn, fm.horizontalAdvance(QStringLiteral("-100.0 %")) + 16);
    m_table->setColumnWidth(DistanceColumn, std::max(fm.horizontalAdvance(QStringLiteral("99.99")) + 16,
                                                     header->sectionSizeHint(DistanceColumn)));

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("resultSummary"));
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setContentsMargins(6, 3, 6, 3);
    m_summary->setStyleSheet(QStringLiteral("QLabel { background: #f0f2f5; border: 1px solid #d8dce3; border-top: none; }"));
    m_summary->hide();

    m_failuresOnly = new QCheckBox(tr("只看失败"), this);
    m_failuresOnly->setObjectName(QStringLiteral("resultFailuresOnly"));
    m_compare = new QPushButton(tr("对比"), this);
    m_compare->setObjectName(QStringLiteral("resultCompare"));
    m_compare->setToolTip(tr("并排查看所选文件的原图与输出"));
    m_compare->setEnabled(false);
    m_export = new QPushButton(tr("导出 CSV…"), this);
    m_export->setObjectName(QStringLiteral("resultExport"));
    m_export->setEnabled(false);
    auto *tools = new QHBoxLayout;
    tools->setContentsMargins(4, 2, 4, 2);
    tools->addWidget(m_failuresOnly);
    tools->addStretch(1);
    tools->addWidget(m_compare);
    tools->addWidget(m_export);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(tools);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_summary);

    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { openOutput(row); });
    connect(m_table, &QWidget::customContextMenuRequested, this, &ResultView::showMenu);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &ResultView::selectionChanged);
    connect(m_failuresOnly, &QCheckBox::toggled, this, &ResultView::applyFilter);
    connect(m_compare, &QPushButton::clicked, this, [this] { compare(selectedRow()); });
    connect(m_export, &QPushButton::clicked, this, &ResultView::chooseCsvFile);
    // Run order until the user sorts by a column.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    m_table->setSortingEnabled(true);
}

void ResultView::startRun(int quality)
{
    m_runQuality = quality;
    m_table->setRowCount(0);
    m_results.clear();
    m_pixels.clear();
    m_statusWanted = 0;
    m_export->setEnabled(false);
    m_compare->setEnabled(false);
    if (m_compareWindow)
        m_compareWindow->hide();
    m_summary->clear();
    m_summary->hide();
    m_lastOutputFolder.clear();
}

void ResultView::addEntry(const EntryResult &r)
{
    // Rows must not move while their cells are set.
    const bool sorting = m_table->isSortingEnabled();
    m_table->setSortingEnabled(false);
    m_results.append(r);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const QString name = QFileInfo(r.source).fileName();
    const bool done = r.status == EntryResult::Done;
    const bool after = done && !r.outputs.isEmpty();
    const bool before = r.bytesBefore > 0 || done;
    const QString status = statusText(r);

    QTableWidgetItem *file = cell(r.index < 0 ? name + tr("（合并）") : name, r.source);
    file->setData(EntryRole, int(m_results.size() - 1));
    m_table->setItem(row, FileColumn, file);
    QTableWidgetItem *statusItem = cell(status, status);
    statusItem->setData(StatusRole, int(r.status));
    m_table->setItem(row, StatusColumn, statusItem);
    fitColumn(StatusColumn, status);
    QTableWidgetItem *output = cell(outputText(r.outputs), r.outputs.join(u'\n'));
    output->setData(OutputsRole, r.outputs);
    m_table->setItem(row, OutputColumn, output);
    fitColumn(OutputColumn, output->text());
    const QString folder = r.outputs.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(r.outputs.first()).absolutePath());
    m_table->setItem(row, FolderColumn, cell(folder, folder));
    // The output's size in pixels, read from its header.
    QString pixels;
    pixvane::imaging::ImageInfo info;
    if (done && !r.outputs.isEmpty() && pixvane::imaging::imageInfo(r.outputs.first(), &info))
        pixels = QStringLiteral("%1 × %2").arg(info.width).arg(info.height) + (r.outputs.size() > 1 ? QStringLiteral(" …") : QString());
    m_pixels.append(pixels);
    QTableWidgetItem *pixelsItem = cell(pixels, r.outputs.size() > 1 ? tr("第一个输出的尺寸") : QString());
    pixelsItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (!pixels.isEmpty())
        pixelsItem->setData(SortRole, double(info.width) * double(info.height));
    m_table->setItem(row, PixelsColumn, pixelsItem);
    m_table->setItem(row, BeforeColumn, sizeCell(r.bytesBefore, before));
    m_table->setItem(row, AfterColumn, sizeCell(r.bytesAfter, after));
    QTableWidgetItem *change = cell(after ? changeText(r.bytesBefore, r.bytesAfter) : QString());
    change->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (after && r.bytesBefore > 0)
        change->setData(SortRole, double(r.bytesAfter - r.bytesBefore) / double(r.bytesBefore));
    m_table->setItem(row, ChangeColumn, change);
    // As the line and the CSV give it.
    const bool measured = done && r.distance >= 0;
    QTableWidgetItem *distance = cell(measured ? QString::number(r.distance, 'f', 2) : QString());
    distance->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (measured)
        distance->setData(SortRole, r.distance);
    m_table->setItem(row, DistanceColumn, distance);

    if (r.status != EntryResult::Done) {
        const bool failed = r.status == EntryResult::Failed;
        for (int c = 0; c < ColumnCount; ++c) {
            QTableWidgetItem *item = m_table->item(row, c);
            item->setForeground(failed ? kFailedText : kSkippedText);
            if (failed)
                item->setBackground(kFailedBackground);
        }
    }
    if (m_lastOutputFolder.isEmpty() && !r.outputs.isEmpty())
        m_lastOutputFolder = QFileInfo(r.outputs.first()).absolutePath();
    m_table->setRowHidden(row, m_failuresOnly->isChecked() && r.status != EntryResult::Failed);
    m_table->setSortingEnabled(sorting);
    m_export->setEnabled(true);
    if (m_table->horizontalHeader()->sortIndicatorSection() < 0)
        m_table->scrollToBottom();
}

// Accepts -1 or a row past the end and returns null. The pointer leads into m_results, so use it
// before the next addEntry() or startRun(), which can reallocate or clear the list.
const EntryResult *ResultView::resultOf(int row) const
{
    const QTableWidgetItem *item = row >= 0 ? m_table->item(row, FileColumn) : nullptr;
    const int index = item ? item->data(EntryRole).toInt() : -1;
    return item && index >= 0 && index < m_results.size() ? &m_results[index] : nullptr;
}

// Checks the disk on each call, so the answer turns false once either file is gone. Merged entries
// and those with several outputs are refused.
bool ResultView::canCompare(int row) const
{
    const EntryResult *r = resultOf(row);
    return r && r->index >= 0 && r->status == EntryResult::Done && r->outputs.size() == 1
        && QFileInfo(r->source).isFile() && QFileInfo(r->outputs.first()).isFile();
}

CompareWindow *ResultView::compare(int row)
{
    if (!canCompare(row))
        return nullptr;
    const EntryResult *r = resultOf(row);
    if (!m_compareWindow) {
        m_compareWindow = new CompareWindow(this);
        pixvane::placeCentredOn(m_compareWindow, window());
    }
    m_compareWindow->compare(r->source, r->outputs.first(), r->bytesBefore, r->bytesAfter);
    m_compareWindow->show();
    m_compareWindow->raise();
    m_compareWindow->activateWindow();
    return m_compareWindow;
}

int ResultView::selectedRow() const
{
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    return selected.isEmpty() ? -1 : selected.first()->row();
}

void ResultView::selectionChanged()
{
    const int row = selectedRow();
    // When the new row cannot be compared the button is disabled, but an open compare window keeps
    // its previous pair.
    m_compare->setEnabled(canCompare(row));
    // An open compare window follows the selection.
    if (m_compareWindow && m_compareWindow->isVisible() && canCompare(row)) {
        const EntryResult *r = resultOf(row);
        m_compareWindow->compare(r->source, r->outputs.first(), r->bytesBefore, r->bytesAfter);
    }
}

void ResultView::applyFilter()
{
    const bool failuresOnly = m_failuresOnly->isChecked();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        // item() is not null here because addEntry() fills every column.
        const int status = m_table->item(row, StatusColumn)->data(StatusRole).toInt();
        m_table->setRowHidden(row, failuresOnly && status != EntryResult::Failed);
    }
}

bool ResultView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitStatus();
    return QWidget::eventFilter(watched, event);
}

void ResultView::fitStatus()
{
    if (m_statusByUser)
        return;
    int others = 0;
    for (int column : {FileColumn, PixelsColumn, BeforeColumn, AfterColumn, ChangeColumn, DistanceColumn})
        others += m_table->columnWidth(column);
    const int room = m_table->viewport()->width() - others;
    const int width = std::max(m_statusLeast, std::min(m_statusWanted, room));
    if (width == m_table->columnWidth(StatusColumn))
        return;
    m_fittingStatus = true;
    m_table->setColumnWidth(StatusColumn, width);
    m_fittingStatus = false;
}

void ResultView::fitColumn(int column, const QString &text)
{
    const int wanted = m_table->fontMetrics().horizontalAdvance(text) + 16;
    if (column == StatusColumn) {
        m_statusWanted = std::max(m_statusWanted, std::min(wanted, m_table->horizontalHeader()->maximumSectionSize()));
        fitStatus();
        return;
    }
    if (wanted > m_table->columnWidth(column))
        m_table->setColumnWidth(column, std::min(wanted, m_table->horizontalHeader()->maximumSectionSize()));
}

QByteArray ResultView::csv() const
{
    const QString yes = tr("是");
    const QString no = tr("否");
    QList<QStringList> rows;
    rows.append({tr("文件"), tr("合并"), tr("状态"), tr("原因"), tr("输出"), tr("输出文件夹"), tr("尺寸"),
                 tr("处理前（字节）"), tr("处理后（字节）"), tr("质量"), tr("距离"), tr("保留原文件"), tr("备注"),
                 tr("附带文件")});
    const bool failuresOnly = m_failuresOnly->isChecked();
    for (qsizetype i = 0; i < m_results.size(); ++i) {
        const EntryResult &r = m_results[i];
        if (failuresOnly && r.status != EntryResult::Failed)
            continue;
        const bool done = r.status == EntryResult::Done;
        const QString status = done ? tr("成功") : r.status == EntryResult::Skipped ? tr("跳过") : tr("失败");
        // The quality the output was written at: the one chosen for it, or
        // the run's own; none for the source's bytes kept, or a format
        // without quality.
        int quality = r.quality >= 0 ? r.quality : m_runQuality;
        if (!done || r.keptSource || r.outputs.isEmpty())
            quality = -1;
        const QString folder = r.outputs.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(r.outputs.first()).absolutePath());
        using pixvane::csvCell;
        rows.append({csvCell(r.source), csvCell(r.index == -1 ? yes : no), csvCell(status), csvCell(pixvane::outcometext::reasonText(r.reason)),
                     csvCell(QJsonArray::fromStringList(r.outputs)), csvCell(folder), csvCell(m_pixels.value(i)),
                     csvCell(double(r.bytesBefore)), csvCell(done ? QJsonValue(double(r.bytesAfter)) : QJsonValue()),
                     csvCell(quality >= 0 ? QJsonValue(quality) : QJsonValue()),
                     csvCell(r.distance >= 0 ? QJsonValue(QString::number(r.distance, 'f', 2)) : QJsonValue()),
                     csvCell(r.keptSource ? yes : no), csvCell(QJsonArray::fromStringList(pixvane::outcometext::notesAlone(r.notes))),
                     csvCell(QJsonArray::fromStringList(r.copies))});
    }
    return pixvane::csvDocument(rows);
}

bool ResultView::exportCsv(const QString &path, QString *error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(csv()) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void ResultView::chooseCsvFile()
{
    const QString folder = m_lastOutputFolder.isEmpty() ? QDir::homePath() : m_lastOutputFolder;
    const QString path = QFileDialog::getSaveFileName(this, tr("导出 CSV"), folder + QStringLiteral("/pixvane-results.csv"),
                                                      tr("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!exportCsv(path, &error)) {
        QMessageBox::warning(this, tr("导出 CSV"), tr("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), error));
        return;
    }
    const int rows = m_failuresOnly->isChecked()
        ? int(std::count_if(m_results.cbegin(), m_results.cend(), [](const EntryResult &r) { return r.status == EntryResult::Failed; }))
        : int(m_results.size());
    pixvane::laymsg(tr("已导出 %n 行：%1", nullptr, rows).arg(QDir::toNativeSeparators(path)), 3, window());
}

void ResultView::finishRun(const RunSummary &summary)
{
    m_summary->setText(pixvane::outcometext::summary(summary));
    m_summary->show();
    // What went wrong is what the user looks for first.
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (m_table->item(row, StatusColumn)->data(StatusRole).toInt() == EntryResult::Failed) {
            m_table->scrollToItem(m_table->item(row, FileColumn), QAbstractItemView::PositionAtTop);
            break;
        }
}

// A row outside the table has no item and gives false. False can also come from openUrl(), when
// the desktop could not open the file.
bool ResultView::openOutput(int row) const
{
    const QTableWidgetItem *item = m_table->item(row, OutputColumn);
    const QStringList outputs = item ? item->data(OutputsRole).toStringList() : QStringList();
    if (outputs.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(outputs.first()));
}

bool ResultView::openOutputFolder(int row) const
{
    const QTableWidgetItem *item = m_table->item(row, OutputColumn);
    const QStringList outputs = item ? item->data(OutputsRole).toStringList() : QStringList();
    if (outputs.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(outputs.first()).absolutePath()));
}

QMenu *ResultView::rowMenu(int row)
{
    const QTableWidgetItem *item = m_table->item(row, OutputColumn);
    const bool hasOutput = item && !item->data(OutputsRole).toStringList().isEmpty();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("resultMenu"));
    // showMenu() opens the menu with popup(), which returns at once, so the menu has to delete
    // itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *open = menu->addAction(tr("打开文件"), this, [this, row] { openOutput(row); });
    open->setObjectName(QStringLiteral("resultOpenFile"));
    open->setEnabled(hasOutput);
    QAction *folder = menu->addAction(tr("打开所在文件夹"), this, [this, row] { openOutputFolder(row); });
    folder->setObjectName(QStringLiteral("resultOpenFolder"));
    folder->setEnabled(hasOutput);
    QAction *compareAction = menu->addAction(tr("对比原图与输出"), this, [this, row] { compare(row); });
    compareAction->setObjectName(QStringLiteral("resultCompareAction"));
    compareAction->setEnabled(canCompare(row));
    return menu;
}

void ResultView::showMenu(const QPoint &pos)
{
    const int row = m_table->rowAt(pos.y());
    if (row < 0)
        return;
    // Selecting a different row triggers selectionChanged(), so the compare button and an open
    // compare window move to the clicked row before the menu appears.
    m_table->selectRow(row);
    rowMenu(row)->popup(m_table->viewport()->mapToGlobal(pos));
}

QString ResultView::sizeText(qint64 bytes) { return pixvane::binarySize(bytes); }

// 1000 to 1250 gives "+25.0 %" and 1000 to 900 gives "-10.0 %". The plus is added by hand because
// number formatting writes only a minus. A size before of 0 or less gives an empty text.
QString ResultView::changeText(qint64 before, qint64 after)
{
    if (before <= 0)
        return {};
    const double percent = double(after - before) * 100.0 / double(before);
    return QStringLiteral("%1%2 %").arg(percent > 0 ? QStringLiteral("+") : QString()).arg(percent, 0, 'f', 1);
}
