#include "batch/sourceremoval.h"

#include "imaging/writer.h"
#include "util/trash.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

namespace pixvane {

Result removeSource(const RemovalRequest &request, imaging::PendingFolders *folders,
                    const std::function<bool(const QString &path)> &isOurs)
{
    auto kept = [](const QString &why) {
        return Result::failure(QCoreApplication::translate("batch", "未删除：") + why);
    };
    if (request.outputs.isEmpty())
        return kept(QCoreApplication::translate("batch", "没有输出文件"));
    QSet<QString> outputFolders;
    for (qsizetype i = 0; i < request.outputs.size(); ++i) {
        const QString &output = request.outputs[i];
        const QFileInfo info(output);
        if (!info.isFile() || info.size() == 0)
            return kept(QCoreApplication::translate("batch", "输出文件不完整：%1").arg(output));
        if (i < request.outputStamps.size() && request.outputStamps[i].valid() && !(stampOf(output) == request.outputStamps[i]))
            return kept(QCoreApplication::translate("batch", "输出文件在处理期间被改动：%1").arg(output));
        outputFolders.insert(info.absolutePath());
    }
    // The outputs' data and names are on disk before the source goes.
    if (folders && !folders->flushFiles(request.outputs))
        return kept(QCoreApplication::translate("batch", "输出文件夹无法写入磁盘"));
    if (folders)
        for (const QString &folder : std::as_const(outputFolders))
            if (!folders->flush(folder))
                return kept(QCoreApplication::translate("batch", "输出文件夹无法写入磁盘"));
    if (request.outputFrames < request.sourceFrames)
        return kept(QCoreApplication::translate("batch", "源文件有 %1 帧，输出只有 %2 帧").arg(request.sourceFrames).arg(request.outputFrames));
    const FileStamp now = stampOf(request.source);
    if (!now.valid())
        return kept(QCoreApplication::translate("batch", "文件已不在原处"));
    if (isOurs && isOurs(request.source))
        return kept(QCoreApplication::translate("batch", "本次的输出文件与它同名"));
    if (!(now == request.stamp))
        return kept(QCoreApplication::translate("batch", "文件在处理期间被改动或替换"));
    if (Result r = removeToTrash(request.source, nullptr, request.stamp); !r)
        return Result::failure(QCoreApplication::translate("batch", "未删除：无法移入回收站（%1）").arg(r.message));
    return Result::success();
}

} // namespace pixvane
