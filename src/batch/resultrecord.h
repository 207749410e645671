#pragma once

#include "batch/runner.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace pixvane {

// One entry's result as a record: the fields of pixvane-batch's
// `--summary json` and of the window's CSV export, in this order.
const QStringList &resultRecordKeys();
QJsonObject resultRecord(const EntryResult &result);
// "done", "skipped" or "failed", as the records say it.
QString statusName(EntryResult::Status status);

// The records as CSV (RFC 4180, UTF-8 with a byte order mark so spreadsheet
// programs read Chinese names): a header line of resultRecordKeys(), then
// one line per result. Lists are one cell, their items on lines of their
// own; a text cell that a spreadsheet would take for a formula (=, +, -, @)
// starts with an apostrophe.
QByteArray resultsCsv(const QList<EntryResult> &results);

// One cell of such a CSV: a value of a record (a list: its items on lines
// of their own), quoted where RFC 4180 asks, a formula start disarmed.
QString csvCell(const QJsonValue &value);
// A CSV document of rows of cells made by csvCell(): CR LF line ends, UTF-8
// with a byte order mark.
QByteArray csvDocument(const QList<QStringList> &rows);

} // namespace pixvane
