#pragma once

#include "update/updateprotocol.h"
#include "util/result.h"

#include <QList>
#include <QString>

#include <functional>

// The updater's download list: which files of a release are listed, their
// numbering, display size and the list total.
namespace pixvane {

// One listed file; all texts as shown or sent.
struct Tlistdata {
    QString id;         // never filled
    QString nob;        // "01".."09", then "10", "11", ...
    QString filename;
    QString tofilename;
    QString size;       // the answer's text, unchanged
    QString size1;      // formatsize of size, or of 0 when size is not an integer
    QString uptime;
    QString sha256;     // expected hash, empty when the answer gave none
    qint64 bytes = 0;   // size as counted in the total
    QString target;     // absolute path in the program folder; empty when refused
    QString refusal;    // why tofilename was refused; empty when target is set
    bool invalid = false; // the element itself is unusable (UpdateFile::problem); refusal says why
};

struct UpdateListing {
    QList<Tlistdata> rows;
    qint64 total = 0; // sum of bytes of the rows that will be downloaded
};

// The absolute path of tofilename inside appdir (which ends with '/'). '\' and
// '/' both separate folders. Refused: empty names, absolute paths, drive
// letters, UNC paths, any ':' (drives, alternate data streams), ".."
// segments, names that end in a separator, and anything that would not lie
// below appdir.
Result resolveTarget(const QString &appdir, const QString &tofilename, QString *target);

// Builds the list from the answer's elements, in order:
//  - ischeck_local 1 and the target file exists: left out;
//  - otherwise ischeck_version 1 and versionOf(target) equals version: left out;
//  - otherwise listed.
// A refused tofilename is listed with its refusal, never looked up on disk,
// and adds nothing to the total; so is an element with a problem (marked
// invalid, its problem as the refusal). versionOf defaults to getfileversion.
UpdateListing buildUpdateList(const QList<UpdateFile> &files, const QString &appdir,
                              const std::function<QString(const QString &)> &versionOf = {});

} // namespace pixvane
