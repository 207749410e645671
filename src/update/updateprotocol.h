#pragma once

#include "util/result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The exchange with the update service: the two queries, how each caller
// accepts an answer, and the fields of the answer. Reads never fail: a
// missing field or one of the wrong type reads as its default.
namespace pixvane {

// Release identity of the main program, compared as texts.
inline QString mainVersion() { return QStringLiteral("240520"); }
inline QString subVersion() { return QStringLiteral("01"); }

// One file of a release.
struct UpdateFile {
    QString filename;   // below "static/pixvane/" on the file server
    QString tofilename; // below the program folder; '\' or '/' separate folders
    QString size;       // decimal byte count as text
    QString uptime;     // shown as it is
    QString version;    // file version, compared when ischeckVersion is 1
    QString sha256;     // optional: hex SHA-256 of the file
    int ischeckLocal = 0;
    int ischeckVersion = 0;
    // Why the element cannot be used (tofilename present but not a text:
    // true, a number, null, ...); empty when it can. tofilename is then empty.
    QString problem;
};

struct UpdateAnswer {
    bool isObject = false; // the body was a JSON object
    int status = 0;
    QString version;
    QString subversion;
    int isupdate = 0;
    QString upstr;
    QString gonggao;
    int isads = 0;
    QString adsstr;
    QString adscolor;
    int adssize = 0;
    int isadsbold = 0;
    QString adsurl;
    QString updateversion;
    int isupupdate = 0;
    QString downupdateurl;
    QString updatesha256; // optional: hex SHA-256 of the updater at downupdateurl
    QString copyright;
    QList<UpdateFile> updatelist;
    // Why the body holds no updatelist array (not JSON, not an object, no
    // updatelist, or one of another type); empty when it holds one, even an
    // empty one.
    QString listProblem;
};

// The computer's identifier for the start-up query: QSysInfo::machineUniqueId()
// as a GUID without braces (8-4-4-4-12 upper-case hex digits); empty when the
// machine has none.
QString computerGuid();
// The same forming for a given machine id: 32 hex digits (hyphens and braces
// allowed) become the GUID directly; any other id is hashed into a name-based
// GUID.
QString guidFromMachineId(const QByteArray &id);

// service_base + "index.php?s=Update&a=index_json&cpuid=...&timestamp=...&isbd=...&v=...&subv=...",
// every value percent-encoded.
QString startupQueryUrl(const QString &serviceBase, const QString &cpuid, const QString &timestamp,
                        const QString &isbd);
// service_base + "index.php?s=Update&a=index_json".
QString plainQueryUrl(const QString &serviceBase);
// file_base + "static/pixvane/" + filename, each path segment percent-encoded.
QString updateFileUrl(const QString &fileBase, const QString &filename);

// Acceptance tests, made on the text before it is parsed.
// Start-up: "\"status\":" occurs and status reads as 1.
bool acceptedAtStartup(const QString &body);
// Version comparison: "\"status\"" occurs at the second character or later.
bool acceptedByComparison(const QString &body);
// Updater: "\"status\"" occurs anywhere.
bool acceptedByUpdater(const QString &body);
// The updater's test of the parsed answer: success when it is an object with
// status 1 and an updatelist array (an empty array is an empty release);
// otherwise the reason it gives no usable list.
Result usableByUpdater(const UpdateAnswer &answer);

// The answer, field by field; a body that is not a JSON object gives the
// defaults with isObject false (and listProblem saying why). updatelist
// elements that are not objects are left out.
UpdateAnswer parseAnswer(const QString &body);

// A field read as an integer: numbers (truncated), integer texts, true as 1;
// anything else 0.
int readInteger(const QJsonObject &object, const QString &key);
// A field read as a text: texts, numbers in decimal, true/false; anything
// else empty.
QString readText(const QJsonObject &object, const QString &key);

} // namespace pixvane
