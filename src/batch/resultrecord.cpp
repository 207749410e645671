#include "batch/resultrecord.h"

#include "batch/outcometext.h"

#include <QJsonArray>

#include <cmath>

namespace pixvane {

const QStringList &resultRecordKeys()
{
    static const QStringList keys{
        QStringLiteral("source"),   QStringLiteral("merged"),      QStringLiteral("status"),
        QStringLiteral("reason"),   QStringLiteral("reasonCode"), QStringLiteral("outputs"),     QStringLiteral("bytesBefore"),
        QStringLiteral("bytesAfter"), QStringLiteral("quality"),   QStringLiteral("distance"),
        QStringLiteral("keptSource"), QStringLiteral("notes"),     QStringLiteral("copies")};
    return keys;
}

QString statusName(EntryResult::Status status)
{
    static const char *const names[] = {"done", "skipped", "failed"};
    return QLatin1String(names[status]);
}

QJsonObject resultRecord(const EntryResult &r)
{
    return QJsonObject{{"source", r.source},
                       {"merged", r.index == -1},
                       {"status", statusName(r.status)},
                       {"reason", outcometext::reasonText(r.reason)},
                       {"reasonCode", outcometext::reasonCode(r.reason)},
                       {"outputs", QJsonArray::fromStringList(r.outputs)},
                       {"bytesBefore", r.bytesBefore},
                       {"bytesAfter", r.bytesAfter},
                       {"quality", r.quality},
                       {"distance", r.distance >= 0 ? QJsonValue(std::round(r.distance * 1e4) / 1e4) : QJsonValue()},
                       {"keptSource", r.keptSource},
                       {"notes", QJsonArray::fromStringList(outcometext::notesAlone(r.notes))},
                       {"copies", QJsonArray::fromStringList(r.copies)}};
}

namespace {

QString textCell(QString text)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text.front()))
        text.prepend(u'\'');
    return text;
}

QString cell(const QJsonValue &value)
{
    QString text;
    switch (value.type()) {
    case QJsonValue::Bool:
        text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case QJsonValue::Double:
        text = QString::number(value.toDouble(), 'g', 12);
        break;
    case QJsonValue::String:
        text = textCell(value.toString());
        break;
    case QJsonValue::Array: {
        QStringList items;
        for (const QJsonValue &item : value.toArray())
            items.append(textCell(item.toString()));
        text = items.join(u'\n');
        break;
    }
    default:
        break;
    }
    if (text.contains(u'"') || text.contains(u',') || text.contains(u'\n') || text.contains(u'\r'))
        text = u'"' + QString(text).replace(u'"', QStringLiteral("\"\"")) + u'"';
    return text;
}

} // namespace

QString csvCell(const QJsonValue &value)
{
    return cell(value);
}

QByteArray csvDocument(const QList<QStringList> &rows)
{
    QString csv;
    for (const QStringList &row : rows)
        csv += row.join(u',') + QStringLiteral("\r\n");
    return QByteArrayLiteral("\xEF\xBB\xBF") + csv.toUtf8();
}

QByteArray resultsCsv(const QList<EntryResult> &results)
{
    QString csv = resultRecordKeys().join(u',') + QStringLiteral("\r\n");
    for (const EntryResult &r : results) {
        const QJsonObject record = resultRecord(r);
        QStringList cells;
        for (const QString &key : resultRecordKeys())
            cells.append(cell(record.value(key)));
        csv += cells.join(u',') + QStringLiteral("\r\n");
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") + csv.toUtf8();
}

} // namespace pixvane
