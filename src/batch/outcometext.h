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
// Stitch: the line of a chapter cut ("<folder>：3 张图片拼接后切成 7 块"),
// of each of its pages ("<page>：已拼入 <stem> 的切片"), and why a page of a
// chapter that was not cut is not done.
QString stitchedLine(const QString &folder, int pages, int strips);
QString stitchedPageLine(const QString &source, const QString &stem);
QString chapterNotCut();

// "N 成功 · N 失败 · N 跳过 · 节省 X MiB (Y %)" ("增大" when the outputs are
// larger), and for a cancelled run how many were not started.
QString summary(const RunSummary &summary);

// Why an entry was skipped, and its line.
enum class Skip {
    Duplicate,  // listed before, by any spelling
    NotAnImage, // no image extension
    Exists,     // the output exists and the policy says skip
};
// The reason, standing alone ("非图片文件"), and its language-free code.
QString skipReason(Skip skip);
QString skipCode(Skip skip);
// The line of the entry; `named`: the source's name leads even where the
// window's log keeps the bare text (a file that is no image).
QString skipLine(const QString &source, Skip skip, bool named);

// A merge's lines: a part left as it was, a part written (split: named,
// with its height when it passes cap alone), a part that failed, and a file
// of an earlier merge of the same images that this one does not write.
QString mergeExists(const QString &part);
QString mergeWritten(const QString &part, bool split, int height, int cap);
QString mergeFailed(const QString &part, bool split, const QString &why);
QString earlierMergeFile(const QString &file);

// Why a source the user asked to remove stays: its output keeps fewer frames.
QString framesNotKept(int frames, int outputFrames);

// The line of an image a merge could not read and left out.
QString unreadableMergeImage(const QString &path, const QString &reason);

// The reason of an entry a cancel stopped.
QString cancelled();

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

// Something the run did for an entry beyond writing its output.
struct Note {
    enum Kind {
        SavedAs,          // path changed during the run: the output went to other
        MetadataDropped,  // the source's metadata was damaged and left out
        SourceBytesKept,  // the encoding was no smaller: the source's bytes were written
        AutoQuality,      // quality chosen for a distance (reached, or not: target)
        AutoUnmeasured,   // the distance could not be measured: the fixed quality
        SizeTarget,       // quality chosen for a size (lowered: below the automatic choice)
        FramesDropped,    // the output keeps outputFrames of frames
        EarlierPiece,     // a piece of an earlier cut this one did not write again
        UnquietStrips,    // smart cut: strips whose boundary found no quiet row
        KeptByRules,      // removal asked, the rules keep the source (removal)
        Plain,            // a note the plan made, already in words (text)
        OutputSkipped,    // one of several outputs: path exists and the policy says skip
        OutputLarger,     // one of several outputs: path would be larger than the source, not written
        OutputsIncomplete, // removal asked, but not every output was written: the source stays
    };
    Kind kind = Plain;
    QString path = {};
    QString other = {};
    QString format = {};
    QString text = {};
    int quality = -1;
    int frames = 0;
    int outputFrames = 0;
    int window = 0;
    double distance = -1;
    double target = 0;
    qint64 bytes = 0;
    bool reached = false;
    bool lowered = false;
    std::vector<int> strips = {};
    PlannedEntry::Removal removal = PlannedEntry::Removal::None;
};

// The note as it follows the source's name on the entry's line ("：…").
QString noteText(const Note &note);
// The note standing alone, as the JSON summary and the result view show it:
// no separator before it, shorter where the line says more.
QString noteAlone(const Note &note);

} // namespace pixvane::outcometext
