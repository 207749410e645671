#pragma once

#include "batch/entryresult.h"
#include "batch/runplan.h"
#include "util/result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pixvane {

namespace imaging {
class PendingFolders;
}

// A source the user asked to have removed once its outputs are done.
struct RemovalRequest {
    QString source;
    FileStamp stamp;          // the source as the run read it
    QStringList outputs;      // what was made of it
    // Parallel to outputs, when known: each output as it was written. An
    // output changed since (the user saved over it) no longer shows the
    // source, and the source stays.
    QList<FileStamp> outputStamps;
    int sourceFrames = 1;     // frames or pages of the source
    int outputFrames = 1;     // frames or pages its output keeps
};

// The one way a run removes a source. In order: every output exists, is not
// empty and its name is flushed to disk; the source is still the very file
// that was read (device, inode, size and modification time); it is not a
// file the run wrote (isOurs); the output keeps all its frames; then the
// source moves into the desktop trash, its info file written first. When any
// step fails the source stays where it is, and the reason (SourceKept) says
// why; nothing when the trash took it.
std::optional<Reason> trashSource(const RemovalRequest &request, imaging::PendingFolders *folders,
                                  const std::function<bool(const QString &path)> &isOurs);
// The same, its reason worded.
Result removeSource(const RemovalRequest &request, imaging::PendingFolders *folders,
                    const std::function<bool(const QString &path)> &isOurs);

} // namespace pixvane
