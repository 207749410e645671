#pragma once

#include "batch/entryresult.h"
#include "batch/runplan.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace pixvane::outcometext {

// The words of a run: every text the run, the dry run and the result view
// tell of a plan or of what became of an entry is made here, from typed
// values, so that the command line and the window say the same things in
// either language.

// What the plan decided for an output path ("新文件", "替换本程序上次的输出", ...).
QString decision(Target target);

// Why a source the user asked to remove stays by the rules (the Kept*
// removals other than KeptForFrames); empty for the others.
QString keptReason(PlannedEntry::Removal removal);

// A merge split into parts at the format's limit: "合并图超出 WebP 格式的上限…".
QString mergeSplit(const RunPlan &plan);

// The dry run: one line per entry, then the merged files and what an
// earlier merge left. Reads no file.
QStringList describePlan(const RunPlan &plan, const JobOptions &options);

// The line of an entry that failed: "<source>处理失败：<why>".
QString failureLine(const QString &source, const QString &why);
// What stands between the source and the reason on a failure line.
QString failureMarker();

// The line of an entry done: "转换完成", "压缩成功", "切割成功" after its source.
QString doneLine(const QString &source, Job job, bool keepSize);
// The line of a compress entry that wrote several outputs: "压缩成功，共 4 个文件".
QString doneLine(const QString &source, bool keepSize, int outputs);
// Stitch: the line of a chapter cut ("<folder>：3 张图片拼接后切成 7 块")
// and of each of its pages ("<page>：已拼入 <stem> 的切片").
QString stitchedLine(const QString &folder, int pages, int strips);
QString stitchedPageLine(const QString &source, const QString &stem);

// "N 成功 · N 失败 · N 跳过 · 节省 X MiB (Y %)" ("增大" when the outputs are
// larger), and for a cancelled run how many were not started.
QString summary(const RunSummary &summary);

// A merge's lines: a part left as it was, a part written (split: named,
// with its height when it passes cap alone), a part that failed, and a file
// of an earlier merge of the same images that this one does not write.
QString mergeExists(const QString &part);
QString mergeWritten(const QString &part, bool split, int height, int cap);
QString mergeFailed(const QString &part, bool split, const Reason &why);
QString earlierMergeFile(const QString &file);
// A merged part whose planned file changed during the run: it went to written instead.
QString mergeSavedAs(const QString &planned, const QString &written);
// A part of the merge was not written: every source stays.
QString mergeSourcesKept();

// The line of an image a merge could not read and left out.
QString unreadableMergeImage(const QString &path, const QString &reason);

// Why an output path is refused: it names another source of the run.
QString wouldReplaceSource(const QString &path);

// Why an entry failed or was skipped, standing alone, as the JSON summary,
// the result view and the failure lines show it; empty for None.
QString reasonText(const Reason &reason);
// The same, language-free, for programs (see pixvane-batch(1)): "duplicate",
// "not-an-image", "exists", "larger", "not-a-file", "undecodable-name",
// "frames", "watermark", "output-folder", "cancelled", "image", "name",
// "source-kept", "not-merged", "merge"; empty for None.
QString reasonCode(Reason::Kind kind);
inline QString reasonCode(const Reason &reason) { return reasonCode(reason.kind); }

// The line of a skipped entry (Duplicate, NotAnImage, Exists, Larger);
// `named`: the source's name leads even where the window's log keeps the
// bare text (a file that is no image).
QString skipLine(const QString &source, const Reason &reason, bool named);
// The line of a source that stays though its removal was asked (SourceKept).
QString sourceKeptLine(const QString &source, const Reason &reason);

// What --verbose tells after an entry's lines, the decisions the run took
// for it: "  → out/a.jpg · 480×360 · 新文件 (--existing auto) · 质量 90 ·
// 不保留元数据". planned is the entry's place in the run's plan (nullptr for
// the merged file). Empty for an entry that wrote nothing. Reads the
// output's header for its size.
QString entryDetails(const EntryResult &result, const PlannedEntry *planned, const RunPlan &plan,
                     const JobOptions &options);

// The line --quiet prints for an entry that failed: its source and reason,
// as a failure line of the run reads.
QString failureText(const EntryResult &result);

using Note = pixvane::Note;

// The note as it follows the source's name on the entry's line ("：…").
QString noteText(const Note &note);
// The note standing alone, as the JSON summary and the result view show it:
// no separator before it, shorter where the line says more.
QString noteAlone(const Note &note);
// Each of notes standing alone.
QStringList notesAlone(const std::vector<Note> &notes);

} // namespace pixvane::outcometext
