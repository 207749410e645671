/*
 * Builds the queries sent to the update service and turns its JSON answer into an UpdateAnswer.
 * parseAnswer() takes the fields through readInteger() and readText(), which convert between JSON
 * types instead of failing, and records in listProblem why no file list could be read. The
 * acceptedBy functions work on the raw body, whereas usableByUpdater() judges the parsed result.
 */
#include "update/updateprotocol.h"

#include "util/helpers.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>

#include <cctype>
#include <cmath>
#include <limits>

namespace pixvane {

namespace {

// toPercentEncoding encodes everything but unreserved characters, so '&', '=' and '/' in a value
// cannot change the structure of the URL.
QString enc(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers below 9e15 fit exactly in both double and qint64 (doubles are exact up to
        // 2^53, about 9.007e15), so they are written as plain digits: 240520.0 gives "240520".
        // Others keep 17 significant digits, enough to restore the same double.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    default:
        return {};
    }
}

int integerOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return 0;
        // Both limits are tested before the cast, because converting a double outside int's range
        // is undefined behaviour. 5e9 therefore reads as the largest int, and 3.9 is cut to 3.
        if (d >= static_cast<double>(std::numeric_limits<int>::max()))
            return std::numeric_limits<int>::max();
        if (d <= static_cast<double>(std::numeric_limits<int>::min()))
            return std::numeric_limits<int>::min();
        return static_cast<int>(d);
    }
    case QJsonValue::String: {
        int v = 0;
        return isint(value.toString().trimmed(), &v) ? v : 0;
    }
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return 0;
    }
}

// A value as it stood in the answer, cut short for a message.
QString shownJson(const QJsonValue &value)
{
    // A QJsonDocument holds an array or an object at its top, so a single value is wrapped in an
    // array to be written: null becomes "[null]", then "null".
    QString text = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    text = text.mid(1, text.size() - 2); // the array's brackets
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("…");
    return text;
}

QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Object: return QCoreApplication::translate("update", "对象");
    case QJsonValue::Array: return QCoreApplication::translate("update", "数组");
    case QJsonValue::String: return QCoreApplication::translate("update", "文本");
    case QJsonValue::Double: return QCoreApplication::translate("update", "数字");
    case QJsonValue::Bool: return QCoreApplication::translate("update", "布尔值");
    default: return QStringLiteral("null");
    }
}

} // namespace

int readInteger(const QJsonObject &object, const QString &key)
{
    return integerOf(object.value(key));
}

QString readText(const QJsonObject &object, const QString &key)
{
    return textOf(object.value(key));
}

// Separators are dropped first, so that a plain 32-digit id and one already written as a GUID give
// the same result. An id made of nothing but separators counts as none.
QString guidFromMachineId(const QByteArray &id)
{
    QByteArray hex;
    for (char c : id) {
        if (c == '-' || c == '{' || c == '}' || c == ' ' || c == '\n' || c == '\r')
            continue;
        hex += c;
    }
    if (hex.isEmpty())
        return {};
    bool allHex = hex.size() == 32;
    for (char c : hex)
        allHex = allHex && std::isxdigit(static_cast<unsigned char>(c));
    if (!allHex) {
        // Some other form of identifier: a stable name-based GUID of it.
        const QUuid ns(QStringLiteral("{6f1c3e4a-2b7d-4c59-9a0e-5d8f7b3c2a11}"));
        // Version 5 hashes the namespace together with the raw id, so the same id always gives the
        // same GUID. Changing the namespace would give these computers new identifiers.
        hex = QUuid::createUuidV5(ns, id).toByteArray(QUuid::Id128);
    }
    hex = hex.toUpper();
    // Both branches leave exactly 32 digits here, cut at 8, 12, 16 and 20.
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4)
                               + '-' + hex.mid(20, 12));
}

QString computerGuid()
{
    return guidFromMachineId(QSysInfo::machineUniqueId());
}

QString startupQueryUrl(const QString &serviceBase, const QString &cpuid, const QString &timestamp,
                        const QString &isbd)
{
    // The parameter names and their order are part of the address the service receives; v and subv
    // come from this build, not from the caller.
    return serviceBase + QStringLiteral("index.php?s=Update&a=index_json&cpuid=") + enc(cpuid)
        + QStringLiteral("&timestamp=") + enc(timestamp) + QStringLiteral("&isbd=") + enc(isbd)
        + QStringLiteral("&v=") + enc(mainVersion()) + QStringLiteral("&subv=") + enc(subVersion());
}

QString plainQueryUrl(const QString &serviceBase)
{
    return serviceBase + QStringLiteral("index.php?s=Update&a=index_json");
}

QString updateFileUrl(const QString &fileBase, const QString &filename)
{
    // The name is split before encoding because enc() would turn '/' into "%2F". "a b/c.dll"
    // becomes "a%20b/c.dll".
    QStringList segments = filename.split(u'/');
    for (QString &segment : segments)
        segment = enc(segment);
    return fileBase + QStringLiteral("static/pixvane/") + segments.join(u'/');
}

bool acceptedAtStartup(const QString &body)
{
    // This is a test of the literal text: the colon must follow the quote directly, so a body with
    // a space between them is turned down even when it is valid JSON. It also spares the parsing
    // of a body without the field.
    if (!body.contains(QLatin1String("\"status\":")))
        return false;
    return parseAnswer(body).status == 1;
}

bool acceptedByComparison(const QString &body)
{
    // indexOf gives -1 when the text is absent and 0 when it opens the body; both fail. In
    // {"status":1} the brace takes position 0 and the match is at 1.
    return body.indexOf(QLatin1String("\"status\"")) >= 1;
}

bool acceptedByUpdater(const QString &body)
{
    return body.contains(QLatin1String("\"status\""));
}

Result usableByUpdater(const UpdateAnswer &answer)
{
    // The order decides which reason is reported: a body that is no object has no status worth
    // naming, and a status other than 1 is reported before a missing list.
    if (!answer.isObject)
        return Result::failure(answer.listProblem);
    if (answer.status != 1)
        return Result::failure(QCoreApplication::translate("update", "应答状态为%1,不是1").arg(answer.status));
    if (!answer.listProblem.isEmpty())
        return Result::failure(answer.listProblem);
    return Result::success();
}

UpdateAnswer parseAnswer(const QString &body)
{
    UpdateAnswer a;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        // On this return and the next, isObject stays false and the other fields keep their
        // defaults; listProblem alone tells the cause.
        a.listProblem = body.trimmed().isEmpty()
            ? QCoreApplication::translate("update", "应答为空")
            : QCoreApplication::translate("update", "应答不是有效的JSON(%1,位置%2)").arg(error.errorString()).arg(error.offset);
        return a;
    }
    if (!doc.isObject()) {
        a.listProblem = QCoreApplication::translate("update", "应答不是JSON对象");
        return a;
    }
    const QJsonObject o = doc.object();
    a.isObject = true;
    a.status = readInteger(o, QStringLiteral("status"));
    a.version = readText(o, QStringLiteral("version"));
    a.subversion = readText(o, QStringLiteral("subversion"));
    a.isupdate = readInteger(o, QStringLiteral("isupdate"));
    a.upstr = readText(o, QStringLiteral("upstr"));
    a.gonggao = readText(o, QStringLiteral("gonggao"));
    a.isads = readInteger(o, QStringLiteral("isads"));
    a.adsstr = readText(o, QStringLiteral("adsstr"));
    a.adscolor = readText(o, QStringLiteral("adscolor"));
    a.adssize = readInteger(o, QStringLiteral("adssize"));
    a.isadsbold = readInteger(o, QStringLiteral("isadsbold"));
    a.adsurl = readText(o, QStringLiteral("adsurl"));
    a.updateversion = readText(o, QStringLiteral("updateversion"));
    a.isupupdate = readInteger(o, QStringLiteral("isupupdate"));
    a.downupdateurl = readText(o, QStringLiteral("downupdateurl"));
    a.updatesha256 = readText(o, QStringLiteral("updatesha256"));
    a.copyright = readText(o, QStringLiteral("copyright"));
    const QJsonValue listValue = o.value(QStringLiteral("updatelist"));
    if (listValue.isUndefined())
        a.listProblem = QCoreApplication::translate("update", "应答中没有updatelist");
    else if (!listValue.isArray())
        a.listProblem = QCoreApplication::translate("update", "updatelist不是数组,而是%1").arg(typeName(listValue));
    // toArray gives an empty array for a missing or wrongly typed value, so the loop then does
    // nothing and listProblem stands.
    const QJsonArray list = listValue.toArray();
    for (const QJsonValue &value : list) {
        if (!value.isObject())
            continue;
        const QJsonObject e = value.toObject();
        UpdateFile f;
        f.filename = readText(e, QStringLiteral("filename"));
        const QJsonValue to = e.value(QStringLiteral("tofilename"));
        // The element is kept in either case, so that a bad name ends up as a visible refused row
        // and does not silently vanish from the release.
        if (to.isString() || to.isUndefined())
            f.tofilename = to.toString(); // a missing name is refused as empty later
        else
            f.problem = QCoreApplication::translate("update", "tofilename不是文本:%1").arg(shownJson(to));
        f.size = readText(e, QStringLiteral("size"));
        f.uptime = readText(e, QStringLiteral("uptime"));
        f.version = readText(e, QStringLiteral("version"));
        f.sha256 = readText(e, QStringLiteral("sha256"));
        f.ischeckLocal = readInteger(e, QStringLiteral("ischeck_local"));
        f.ischeckVersion = readInteger(e, QStringLiteral("ischeck_version"));
        a.updatelist.append(f);
    }
    return a;
}

} // namespace pixvane
