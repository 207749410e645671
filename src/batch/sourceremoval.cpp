#include "batch/sourceremoval.h"

#include "batch/outcometext.h"
#include "imaging/writer.h"
#include "util/trash.h"

#include <QFileInfo>
#include <QSet>

namespace pixvane {

std::optional<Reason> trashSource(const RemovalRequest &request, imaging::PendingFolders *folders,
                                  const std::function<bool(const QString &path)> &isOurs)
{
    auto kept = [](Reason::Kept why, const QString &path = {}) {
        return Reason{.kind = Reason::SourceKept, .path = path, .kept = why};
    };
    if (request.outputs.isEmpty())
        return kept(Reason::Kept::NoOutputs);
    QSet<QString> outputFolders;
    for (qsizetype i = 0; i < request.outputs.size(); ++i) {
        const QString &output = request.outputs[i];
        const QFileInfo info(output);
        if (!info.isFile() || info.size() == 0)
            return kept(Reason::Kept::OutputIncomplete, output);
        if (i < request.outputStamps.size() && request.outputStamps[i].valid() && !(stampOf(output) == request.outputStamps[i]))
            return kept(Reason::Kept::OutputChanged, output);
        outputFolders.insert(info.absolutePath());
    }
    // The outputs' data and names are on disk before the source goes.
    if (folders && !folders->flushFiles(request.outputs))
        return kept(Reason::Kept::FolderNotFlushed);
    if (folders)
        for (const QString &folder : std::as_const(outputFolders))
            if (!folders->flush(folder))
                return kept(Reason::Kept::FolderNotFlushed);
    if (request.outputFrames < request.sourceFrames)
        return Reason{.kind = Reason::SourceKept, .frames = request.sourceFrames, .outputFrames = request.outputFrames,
                      .kept = Reason::Kept::FewerFrames};
    const FileStamp now = stampOf(request.source);
    if (!now.valid())
        return kept(Reason::Kept::Moved);
    if (isOurs && isOurs(request.source))
        return kept(Reason::Kept::OurOutput);
    if (!(now == request.stamp))
        return kept(Reason::Kept::Changed);
    if (Result r = removeToTrash(request.source, nullptr, request.stamp); !r)
        return Reason{.kind = Reason::SourceKept, .message = r.message, .kept = Reason::Kept::NoTrash};
    return std::nullopt;
}

Result removeSource(const RemovalRequest &request, imaging::PendingFolders *folders,
                    const std::function<bool(const QString &path)> &isOurs)
{
    if (const std::optional<Reason> kept = trashSource(request, folders, isOurs))
        return Result::failure(outcometext::reasonText(*kept));
    return Result::success();
}

} // namespace pixvane
