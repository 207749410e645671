#include "batch/outcometext.h"

#include "imaging/formats.h"
#include "imaging/loader.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>

namespace pixvane::outcometext {

QString decision(Target target)
{
    switch (target) {
    case Target::New: return QCoreApplication::translate("batch", "新文件");
    case Target::Rerun: return QCoreApplication::translate("batch", "替换本程序上次的输出");
    case Target::Replace: return QCoreApplication::translate("batch", "替换已有文件");
    case Target::InPlace: return QCoreApplication::translate("batch", "替换源文件本身");
    case Target::Renamed: return QCoreApplication::translate("batch", "同名文件已存在，另取新名");
    case Target::Skip: return QCoreApplication::translate("batch", "已存在，跳过");
    }
    return QString();
}

QString keptReason(PlannedEntry::Removal removal)
{
    switch (removal) {
    case PlannedEntry::Removal::KeptSameFormat: return QCoreApplication::translate("batch", "输出与源文件格式相同，源文件保留");
    case PlannedEntry::Removal::KeptFromFolder: return QCoreApplication::translate("batch", "由文件夹列入，源文件保留");
    case PlannedEntry::Removal::KeptOverwritten: return QCoreApplication::translate("batch", "后面的条目写入同一输出文件，源文件保留");
    case PlannedEntry::Removal::KeptOutputSkipped: return QCoreApplication::translate("batch", "有输出文件已存在而跳过，源文件保留");
    default: return {};
    }
}

QString mergeSplit(const RunPlan &plan)
{
    return noteText({.kind = Note::MergeSplit, .format = plan.format, .parts = int(plan.mergeParts.size()),
                     .limit = plan.mergeFormatLimit});
}

QStringList describePlan(const RunPlan &plan, const JobOptions &options)
{
    auto outputText = [](const PlannedOutput &o) {
        QString text = o.dest + QStringLiteral(" (") + decision(o.target) + u')';
        if (o.width > 0)
            text += QCoreApplication::translate("batch", "，%1×%2 像素").arg(o.width).arg(o.height);
        if (o.skipIfLarger)
            text += QCoreApplication::translate("batch", "；比源文件大则不写入，源文件保留");
        return text;
    };
    QStringList out;
    for (const PlannedEntry &e : plan.entries) {
        QString line = e.source + QStringLiteral(" -> ");
        if (!e.refusal.isEmpty())
            line += QCoreApplication::translate("batch", "不处理：") + reasonText(e.refusal);
        else if (e.duplicate)
            line += QCoreApplication::translate("batch", "与列表中前面的文件相同，跳过");
        else if (!e.image)
            line += QCoreApplication::translate("batch", "非图片文件，跳过");
        else if (options.job == Job::Compress && e.outputs.size() > 1) {
            // A line per output; the source's removal is told on the last.
            for (size_t k = 0; k + 1 < e.outputs.size(); ++k)
                out.append(line + outputText(e.outputs[k]));
            line += outputText(e.outputs.back());
        } else if (options.job == Job::Compress)
            line += e.dest + QStringLiteral(" (") + decision(e.target) + u')'
                + (e.skipIfLarger ? QCoreApplication::translate("batch", "；比源文件大则不写入，源文件保留") : QString());
        else if (options.job == Job::Cut)
            line += e.outFolder + e.cutStem + QStringLiteral("_cut_N_.") + plan.format + QStringLiteral(" (")
                + decision(e.target) + u')'
                + (e.stitchPages.isEmpty() ? QString()
                                           : QCoreApplication::translate("batch", "；本文件夹 %1 张图片拼接后切割")
                                                 .arg(e.stitchPages.size()));
        else {
            const QString &merged = e.mergePart >= 0 ? plan.mergeParts[size_t(e.mergePart)].output : plan.mergeOutput;
            line += e.copy.isEmpty() ? merged : e.copy + QStringLiteral(" -> ") + merged;
        }
        if (e.refusal.isEmpty())
            switch (e.removal) {
            case PlannedEntry::Removal::None: break;
            case PlannedEntry::Removal::Trash: line += QCoreApplication::translate("batch", "；源文件移入回收站"); break;
            case PlannedEntry::Removal::KeptForFrames:
                line += QCoreApplication::translate("batch", "；源文件有 %1 帧，输出只有 %2 帧，不移入回收站").arg(e.frames).arg(e.outputFrames);
                break;
            case PlannedEntry::Removal::KeptSameFormat:
            case PlannedEntry::Removal::KeptFromFolder:
            case PlannedEntry::Removal::KeptOverwritten:
            case PlannedEntry::Removal::KeptOutputSkipped:
                line += QCoreApplication::translate("batch", "；%1").arg(keptReason(e.removal));
                break;
            }
        out.append(line);
    }
    if (options.job == Job::Merge)
        for (const MergePart &part : plan.mergeParts) {
            QString line = QCoreApplication::translate("batch", "合并为 %1 (%2)").arg(part.output, decision(part.target));
            const bool across = options.mergeDirection == 1 && options.mergeColumns < 2;
            if ((options.mergeMaxHeight > 0 || plan.mergeFormatLimit > 0) && part.height > 0)
                line += across ? QCoreApplication::translate("batch", "，宽 %1 像素").arg(part.height)
                               : QCoreApplication::translate("batch", "，高 %1 像素").arg(part.height);
            if (part.exceeds && plan.mergeFormatLimit > 0)
                line += QCoreApplication::translate("batch", "，超出 %1 格式的上限 %2 像素，无法写入")
                            .arg(imaging::formatLabel(plan.format)).arg(plan.mergeFormatLimit);
            else if (part.exceeds)
                line += QCoreApplication::translate("batch", "，超出最大高度 %1 像素").arg(options.mergeMaxHeight);
            out.append(line);
        }
    if (options.job == Job::Merge && plan.mergeFormatLimit > 0 && plan.mergeParts.size() > 1)
        out.append(mergeSplit(plan));
    for (const QString &file : plan.earlierMergeFiles)
        out.append(earlierMergeFile(file));
    return out;
}

QString failureMarker() { return QCoreApplication::translate("batch", "处理失败："); }

QString failureLine(const QString &source, const QString &why) { return source + failureMarker() + why; }

QString doneLine(const QString &source, Job job, bool keepSize)
{
    if (job == Job::Cut)
        return source + QCoreApplication::translate("batch", "切割成功");
    return source + (keepSize ? QCoreApplication::translate("batch", "转换完成") : QCoreApplication::translate("batch", "压缩成功"));
}

QString stitchedLine(const QString &folder, int pages, int strips)
{
    return folder + QCoreApplication::translate("batch", "：%1 张图片拼接后切成 %2 块").arg(pages).arg(strips);
}

QString stitchedPageLine(const QString &source, const QString &stem)
{
    return source + QCoreApplication::translate("batch", "：已拼入 %1 的切片").arg(stem);
}

QString doneLine(const QString &source, bool keepSize, int outputs)
{
    return source + (keepSize ? QCoreApplication::translate("batch", "转换完成，共 %1 个文件")
                              : QCoreApplication::translate("batch", "压缩成功，共 %1 个文件")).arg(outputs);
}

QString mergeExists(const QString &part) { return QCoreApplication::translate("batch", "合并文件已存在，跳过：") + part; }

QString mergeWritten(const QString &part, bool split, int height, int cap)
{
    if (!split)
        return QCoreApplication::translate("batch", "图片合并完成");
    QString text = QCoreApplication::translate("batch", "图片合并完成：") + part;
    if (cap > 0 && height > cap)
        text += QCoreApplication::translate("batch", "，高 %1 像素").arg(height)
            + QCoreApplication::translate("batch", "，超出最大高度 %1 像素").arg(cap);
    return text;
}

QString mergeFailed(const QString &part, bool split, const Reason &why)
{
    return split ? QCoreApplication::translate("batch", "图片合并失败：%1：%2").arg(part, reasonText(why))
                 : QCoreApplication::translate("batch", "图片合并失败：") + reasonText(why);
}

QString earlierMergeFile(const QString &file)
{
    return QCoreApplication::translate("batch", "同一批图片上次合并的文件，不在本次输出之列，保持不变：") + file;
}

QString mergeSavedAs(const QString &planned, const QString &written)
{
    return QCoreApplication::translate("batch", "%1 在处理期间被改动，未替换，输出另存为 %2").arg(planned, written);
}

QString mergeSourcesKept() { return QCoreApplication::translate("batch", "有合并文件未写成，源文件均未移入回收站"); }

QString unreadableMergeImage(const QString &path, const QString &reason)
{
    return QCoreApplication::translate("batch", "跳过无法读取的图片：") + path + QStringLiteral(": ") + reason;
}

QString wouldReplaceSource(const QString &path)
{
    return QCoreApplication::translate("batch", "输出文件与另一源文件同名，未写入：%1").arg(path);
}

namespace {

// Text standing alone: without what joins it to a source's name on a line
// (a space, "：", ": ", "；", ", ", as the language writes it).
QString standingAlone(const QString &text)
{
    qsizetype start = 0;
    static const QString separators = QStringLiteral("\uFF1A:\uFF1B;\uFF0C,"); // full- and half-width : ; ,
    while (start < text.size() && (text[start].isSpace() || separators.contains(text[start])))
        ++start;
    return text.mid(start);
}

// Why a source stays, as it follows the source's name on its line.
QString keptText(const Reason &r)
{
    const QString notDeleted = QCoreApplication::translate("batch", "未删除：");
    switch (r.kept) {
    case Reason::Kept::NoOutputs: return notDeleted + QCoreApplication::translate("batch", "没有输出文件");
    case Reason::Kept::OutputIncomplete: return notDeleted + QCoreApplication::translate("batch", "输出文件不完整：%1").arg(r.path);
    case Reason::Kept::OutputChanged: return notDeleted + QCoreApplication::translate("batch", "输出文件在处理期间被改动：%1").arg(r.path);
    case Reason::Kept::FolderNotFlushed: return notDeleted + QCoreApplication::translate("batch", "输出文件夹无法写入磁盘");
    case Reason::Kept::FewerFrames:
        return notDeleted + QCoreApplication::translate("batch", "源文件有 %1 帧，输出只有 %2 帧").arg(r.frames).arg(r.outputFrames);
    case Reason::Kept::Moved: return notDeleted + QCoreApplication::translate("batch", "文件已不在原处");
    case Reason::Kept::OurOutput: return notDeleted + QCoreApplication::translate("batch", "本次的输出文件与它同名");
    case Reason::Kept::Changed: return notDeleted + QCoreApplication::translate("batch", "文件在处理期间被改动或替换");
    case Reason::Kept::NoTrash: return QCoreApplication::translate("batch", "未删除：无法移入回收站（%1）").arg(r.message);
    }
    return notDeleted;
}

} // namespace

QString reasonText(const Reason &r)
{
    switch (r.kind) {
    case Reason::None: return {};
    case Reason::Duplicate: return QCoreApplication::translate("batch", "与列表中前面的文件相同");
    case Reason::NotAnImage: return QCoreApplication::translate("batch", "非图片文件");
    case Reason::Exists: return QCoreApplication::translate("batch", "输出文件已存在");
    case Reason::Larger: return QCoreApplication::translate("batch", "输出比源文件大，未写入");
    case Reason::NotAFile:
    case Reason::Watermark:
    case Reason::OutputFolder:
    case Reason::Engine: return r.path.isEmpty() ? r.message : r.path + QStringLiteral(": ") + r.message;
    case Reason::UndecodableName: return QCoreApplication::translate("batch", "文件名不是有效的 UTF-8 编码，为免误删其他文件，未处理");
    case Reason::Frames:
        return r.outputFrames == 1
            ? QCoreApplication::translate("batch", "源文件有 %1 帧，输出只能保存第一帧，未替换源文件").arg(r.frames)
            : QCoreApplication::translate("batch", "源文件有 %1 帧，输出只有 %2 帧，未替换源文件").arg(r.frames).arg(r.outputFrames);
    case Reason::Cancelled: return QCoreApplication::translate("batch", "已取消");
    case Reason::OutOfMemory: return QCoreApplication::translate("batch", "内存不足");
    case Reason::InvalidSize: return QCoreApplication::translate("imaging", "缩放后的尺寸无效");
    case Reason::ChapterNotCut: return QCoreApplication::translate("batch", "所在文件夹的图片未能拼接切割");
    case Reason::InvalidName: return QCoreApplication::translate("batch", "文件名格式给出的文件名无效：%1").arg(r.path);
    case Reason::SourceKept: return standingAlone(keptText(r));
    case Reason::NotMerged:
        return QCoreApplication::translate("batch", "未合并：") + reasonText({.kind = r.cause, .message = r.message});
    case Reason::Merge: {
        const QString why = reasonText({.kind = r.cause, .message = r.message});
        return r.path.isEmpty() ? why : r.path + QStringLiteral(": ") + why;
    }
    case Reason::NotWritten:
        return r.message.isEmpty() ? QString() : QCoreApplication::translate("batch", "未写入：") + r.message;
    case Reason::OtherPartFailed: return QCoreApplication::translate("batch", "未写入：同一合并的另一文件失败");
    }
    return r.message;
}

QString reasonCode(Reason::Kind kind)
{
    switch (kind) {
    case Reason::None: return {};
    case Reason::Duplicate: return QStringLiteral("duplicate");
    case Reason::NotAnImage: return QStringLiteral("not-an-image");
    case Reason::Exists: return QStringLiteral("exists");
    case Reason::Larger: return QStringLiteral("larger");
    case Reason::NotAFile: return QStringLiteral("not-a-file");
    case Reason::UndecodableName: return QStringLiteral("undecodable-name");
    case Reason::Frames: return QStringLiteral("frames");
    case Reason::Watermark: return QStringLiteral("watermark");
    case Reason::OutputFolder: return QStringLiteral("output-folder");
    case Reason::Cancelled: return QStringLiteral("cancelled");
    case Reason::Engine:
    case Reason::OutOfMemory:
    case Reason::InvalidSize:
    case Reason::ChapterNotCut: return QStringLiteral("image");
    case Reason::InvalidName: return QStringLiteral("name");
    case Reason::SourceKept: return QStringLiteral("source-kept");
    case Reason::NotMerged: return QStringLiteral("not-merged");
    case Reason::Merge:
    case Reason::NotWritten:
    case Reason::OtherPartFailed: return QStringLiteral("merge");
    }
    return {};
}

QString skipLine(const QString &source, const Reason &reason, bool named)
{
    switch (reason.kind) {
    case Reason::Duplicate: return source + QCoreApplication::translate("batch", "与列表中前面的文件相同，跳过");
    case Reason::NotAnImage:
        return named ? source + QCoreApplication::translate("batch", "：非图片文件跳过")
                     : QCoreApplication::translate("batch", "非图片文件跳过");
    case Reason::Exists: return source + QCoreApplication::translate("batch", "：输出文件已存在，跳过");
    case Reason::Larger:
        // Several outputs, none written: no one size to tell.
        return reason.bytes > 0
            ? source + QCoreApplication::translate("batch", "：输出比源文件大（%1 字节，源文件 %2 字节），未写入，源文件保留")
                           .arg(reason.bytes).arg(reason.sourceBytes)
            : source + QCoreApplication::translate("batch", "：输出比源文件大，未写入，源文件保留");
    default: break;
    }
    return source + QStringLiteral(": ") + reasonText(reason);
}

QString sourceKeptLine(const QString &source, const Reason &reason) { return source + keptText(reason); }

QString noteText(const Note &n)
{
    switch (n.kind) {
    case Note::SavedAs: return QCoreApplication::translate("batch", "：%1 在处理期间被改动，未替换，输出另存为 %2").arg(n.path, n.other);
    case Note::MetadataDropped: return QCoreApplication::translate("batch", "：源文件的元数据已损坏，输出不含其元数据");
    case Note::SourceBytesKept: return QCoreApplication::translate("batch", "：压缩后不比原文件小，已写入原文件的内容");
    case Note::AutoQuality:
        return n.reached ? QCoreApplication::translate("batch", "：自动质量 %1，距离 %2").arg(n.quality).arg(n.distance, 0, 'f', 2)
                         : QCoreApplication::translate("batch", "：自动质量未达到目标距离 %1，以质量 %2 保存，距离 %3")
                               .arg(n.target, 0, 'f', 1).arg(n.quality).arg(n.distance, 0, 'f', 2);
    case Note::AutoUnmeasured: return QCoreApplication::translate("batch", "：未能自动选择质量，以质量 %1 保存").arg(n.quality);
    case Note::SizeTarget:
        return n.lowered ? QCoreApplication::translate("batch", "：自动质量超出目标大小，按目标大小以质量 %1 保存，%2 KiB，距离 %3")
                               .arg(n.quality).arg((n.bytes + 1023) / 1024).arg(n.distance, 0, 'f', 2)
                         : QCoreApplication::translate("batch", "：按目标大小以质量 %1 保存，%2 KiB").arg(n.quality).arg((n.bytes + 1023) / 1024);
    case Note::FramesDropped:
        return n.outputFrames == 1 ? QCoreApplication::translate("batch", "：源文件有 %1 帧，%2 只保存第一帧").arg(n.frames).arg(imaging::formatLabel(n.format))
                                   : QCoreApplication::translate("batch", "：源文件有 %1 帧，输出只保存了 %2 帧").arg(n.frames).arg(n.outputFrames);
    case Note::EarlierPiece: return QCoreApplication::translate("batch", "：上次切割的文件不在本次输出之列，保持不变：%1").arg(n.path);
    case Note::UnquietStrips: {
        QStringList numbers;
        for (int number : n.strips)
            numbers.append(QString::number(number));
        return QCoreApplication::translate("batch", "：第 %1 块下边界上下 %2 像素内没有空白行，在原定位置切割").arg(numbers.join(QCoreApplication::translate("batch", "、"))).arg(n.window);
    }
    case Note::KeptByRules: return QCoreApplication::translate("batch", "：%1").arg(keptReason(n.removal));
    case Note::FreeName: return QCoreApplication::translate("batch", "：同名文件已存在，另存为 %1").arg(n.path);
    case Note::StemTaken: return QCoreApplication::translate("batch", "：同名切片已存在，切片以 %1 命名").arg(n.path);
    case Note::JpegCopy: return QCoreApplication::translate("batch", "的 JPEG 副本另存为：") + n.path;
    case Note::MergePartExists: return mergeExists(n.path);
    case Note::MergeSplit:
        return QCoreApplication::translate("batch", "合并图超出 %1 格式的上限（每边最多 %2 像素），按上限分为 %3 个文件")
            .arg(imaging::formatLabel(n.format)).arg(n.limit).arg(n.parts);
    case Note::EarlierMergeFile: return earlierMergeFile(n.path);
    case Note::OutputSkipped: return QCoreApplication::translate("batch", "：%1 已存在，跳过").arg(n.path);
    case Note::OutputLarger: return QCoreApplication::translate("batch", "：%1 比源文件大，未写入").arg(n.path);
    case Note::OutputsIncomplete: return QCoreApplication::translate("batch", "：有输出未写入，源文件保留");
    }
    return {};
}

QString noteAlone(const Note &n)
{
    switch (n.kind) {
    case Note::SourceBytesKept: return QCoreApplication::translate("batch", "保留原文件（新文件不更小）");
    case Note::AutoQuality:
        return QCoreApplication::translate("batch", "自动质量 %1 · 距离 %2%3")
            .arg(n.quality).arg(n.distance, 0, 'f', 2)
            .arg(n.reached ? QString() : QCoreApplication::translate("batch", "（未达到目标 %1）").arg(n.target, 0, 'f', 1));
    case Note::AutoUnmeasured: return QCoreApplication::translate("batch", "质量 %1（未能自动选择）").arg(n.quality);
    case Note::SizeTarget:
        return QCoreApplication::translate("batch", "质量 %1 · %2 KiB").arg(n.quality).arg((n.bytes + 1023) / 1024)
            + (n.lowered ? QCoreApplication::translate("batch", " · 距离 %1").arg(n.distance, 0, 'f', 2) : QString());
    default:
        break;
    }
    return standingAlone(noteText(n));
}

QStringList notesAlone(const std::vector<Note> &notes)
{
    QStringList texts;
    for (const Note &n : notes)
        texts.append(noteAlone(n));
    return texts;
}

namespace {

bool lossy(const QString &path)
{
    static const QStringList formats{"jpg", "jpeg", "webp", "avif", "jxl"};
    return formats.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

QString entryDetails(const EntryResult &result, const PlannedEntry *planned, const RunPlan &plan,
                     const JobOptions &options)
{
    if (result.outputs.isEmpty() || result.status == EntryResult::Skipped)
        return QString();
    const QString &first = result.outputs.first();
    QStringList parts;
    parts.append(QStringLiteral("→ ") + first);
    if (result.outputs.size() > 1)
        parts.back() += QStringLiteral(" … ") + result.outputs.last() + QStringLiteral(" (")
            + QCoreApplication::translate("cli", "%1 个文件").arg(result.outputs.size()) + u')';
    imaging::ImageInfo info;
    if (imaging::imageInfo(first, &info))
        parts.append(QStringLiteral("%1×%2").arg(info.width).arg(info.height));

    // The merge's inputs write only the JPEG copy of a WebP.
    const bool copyOnly = planned && options.job == Job::Merge;
    const Target target = !planned ? plan.mergeTarget : copyOnly ? planned->copyTarget : planned->target;
    QString decided = decision(target);
    if (!planned && plan.mergeParts.size() > 1) {
        // A merge split by height: each part has its own decision.
        QStringList each;
        for (const MergePart &part : plan.mergeParts)
            each.append(QFileInfo(part.output).fileName() + QStringLiteral(": ") + decision(part.target));
        decided = each.join(QStringLiteral(", "));
    }
    parts.append(decided + QStringLiteral(" (--existing ") + existingPolicyText(plan.policy) + u')');

    if (result.keptSource)
        parts.append(QCoreApplication::translate("cli", "写入源文件的内容"));
    else if (result.quality >= 0 && result.distance >= 0 && options.autoDistance > 0)
        parts.append(QCoreApplication::translate("cli", "自动质量 %1，距离 %2").arg(result.quality).arg(result.distance, 0, 'f', 2));
    else if (result.quality >= 0 && options.maxKb > 0)
        parts.append(QCoreApplication::translate("cli", "质量 %1（按目标大小）").arg(result.quality));
    else if (result.quality >= 0)
        parts.append(QCoreApplication::translate("cli", "质量 %1").arg(result.quality));
    else if (lossy(first))
        parts.append(QCoreApplication::translate("cli", "质量 %1").arg(options.quality));

    // The merged file never takes the metadata of one of its sources.
    if (!options.keepExif || !planned)
        parts.append(QCoreApplication::translate("cli", "不保留元数据"));
    else if (options.keepGps)
        parts.append(QCoreApplication::translate("cli", "保留 EXIF 和 XMP（含 GPS 位置）"));
    else
        parts.append(QCoreApplication::translate("cli", "保留 EXIF 和 XMP（不含 GPS 位置）"));
    return QStringLiteral("  ") + parts.join(QStringLiteral(" · "));
}

QString summary(const RunSummary &s)
{
    const double saved = double(s.bytesBefore - s.bytesAfter);
    const double percent = s.bytesBefore > 0 ? saved * 100.0 / double(s.bytesBefore) : 0.0;
    // Outputs larger than their sources are told as such, not as a negative saving.
    QString text = QCoreApplication::translate("batch", "%1 成功 · %2 失败 · %3 跳过 · %4 %5 MiB (%6 %)")
                       .arg(s.done)
                       .arg(s.failures())
                       .arg(s.skipped + (s.merged == EntryResult::Skipped ? 1 : 0))
                       .arg(saved < 0 ? QCoreApplication::translate("batch", "增大") : QCoreApplication::translate("batch", "节省"))
                       .arg(std::abs(saved) / (1024.0 * 1024.0), 0, 'f', 2)
                       .arg(std::abs(percent), 0, 'f', 1);
    if (s.cancelled)
        text += QCoreApplication::translate("batch", " · %1 未开始").arg(s.notStarted);
    return text;
}

QString failureText(const EntryResult &result) { return failureLine(result.source, reasonText(result.reason)); }

} // namespace pixvane::outcometext
