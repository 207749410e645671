#pragma once

#include "batch/entryresult.h"
#include "batch/joboptions.h"
#include "imaging/merge.h"
#include "imaging/probe.h"
#include "util/fileid.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pixvane {


// How a file name compares on the file systems users write to (exFAT, FAT,
// NTFS, APFS fold case; APFS and HFS+ normalise Unicode): two names that any
// of them would take for one file give one key.
QString foldedName(const QString &name);

// The folders of our outputs hold a small list of the files we wrote there,
// with the source each was made from: ".pixvane-outputs". It tells a rerun
// (an output of ours whose source is still the same file) from a file of the
// user's, and lets folder scans pass over folders of earlier outputs.
namespace outputlist {
inline constexpr char kFileName[] = ".pixvane-outputs";
// What an output was made from: the source's absolute path, size and
// modification time (or, for a merged file, those of all its inputs).
QString signatureOf(const QStringList &sources);
// Adds "name was made from signature" to folder's list; the output's current
// size and time are recorded with it. Safe from any thread and process.
void record(const QString &folder, const QString &name, const QString &signature);
// True when the file folder/name is one we wrote from signature and nobody
// has changed since.
bool isOursFrom(const QString &folder, const QString &name, const QString &signature);
// True when folder holds only outputs of ours among its files (and at least
// one), each with the size and modification time it had when we wrote it.
bool holdsOnlyOurOutputs(const QString &folder);
// Why folder's list cannot be used (a pipe, folder or device of that name,
// an unreadable or huge file): our earlier outputs there are then taken for
// the user's files. Empty when the list is a readable file or missing.
QString problemWith(const QString &folder);
} // namespace outputlist

std::optional<ExistingPolicy> existingPolicyFromText(const QString &text);
QString existingPolicyText(ExistingPolicy policy);

// Where one output of an entry goes, decided before anything is read.
enum class Target {
    New,      // a free path
    Rerun,    // replaces an earlier output of ours from the same source
    Replace,  // replaces a file the user chose to have replaced
    InPlace,  // replaces the entry's own source (same name and format)
    Renamed,  // the planned name was taken: a free name instead
    Skip,     // the planned name is taken and the policy says skip
};

// One file a compress writes from its source: a size in a format.
struct PlannedOutput {
    QString dest;
    Target target = Target::New;
    QString format;
    int size = 0;          // the size value of the resize mode
    int boxHeight = 0;     // a fit: the box's height
    int width = 0;         // the output's size as the header and the size rules give it; 0: not read
    int height = 0;
    bool skipIfLarger = false; // see PlannedEntry::skipIfLarger
    int outputFrames = 1;      // the frames it keeps
};

struct PlannedEntry {
    QString source;       // as listed (an unreadable name: shown escaped, never opened)
    QString sourceKey;    // fileKey(source), empty when it does not exist
    FileStamp stamp;      // the source as planned
    // What one reading of the source told the plan (images only); the
    // worker uses it while the file is still that one.
    imaging::SourceProbe probe;
    QString signature;    // what the list of our outputs records it as (outputlist::signatureOf)
    QString extension;
    QString outFolder;
    QString dest;         // compress: the output path (the first of outputs)
    // compress: every file written from the source, a size in a format each;
    // one that replaces the source itself comes last.
    std::vector<PlannedOutput> outputs;
    QString copy;         // merge and cut of a WebP: the JPEG copy
    Target copyTarget = Target::New;
    QString cutStem;      // cut: the file name the pieces are named after
    // stitch: the first page of a chapter holds the chapter's pages, in
    // order, and cuts them; every page (that one too) has the index of that
    // entry, and its stem, target and key.
    QStringList stitchPages;
    int stitchLead = -1;
    Target target = Target::New;
    QString key;          // entries sharing a key write the same file: run in order
    Reason refusal;       // the entry must not run, and why; None when it may
    std::vector<Note> notes; // told after the entry's own line, each after its source's name
    bool duplicate = false;
    bool image = false;   // has an image extension
    int mergePart = -1;   // merge: the index of the part (RunPlan::mergeParts) it goes into
    // Compress with no-larger into another format or size: an output larger
    // than the source file is not written, and the source stays.
    bool skipIfLarger = false;
    // Frames or pages of the source as its file declares them, and how many
    // of them its output keeps (compress; 1 for merge and cut). Read only
    // where they decide something: a compress, a replace or a removal.
    int frames = 1;
    int outputFrames = 1; // the fewest any output keeps
    // What becomes of the source once its outputs are complete.
    using Removal = pixvane::Removal;
    Removal removal = Removal::None;
    // Output paths that hold a file the entry may replace, with that file as
    // the plan saw it: replaced only while it is still exactly that.
    QHash<QString, FileStamp> replacing;
};

// One file a merge writes. With a height cap, or when the merge is longer
// than the output format stores, the images are packed, in list order, into
// several: "<name>-1.<ext>", "<name>-2.<ext>", ...; otherwise there is one,
// under the merge's own name.
struct MergePart {
    QString output;
    Target target = Target::New;
    int height = 0;       // of its layout along the merge (left to right: its width), from the images' headers; 0: not read
    bool exceeds = false; // one image (a grid: one row) higher than the cap alone (or than the format stores)
    FileStamp replacing;  // the file the part may replace, as the plan saw it
};

struct RunPlan {
    QString format;
    int size = 0;
    int count = 0;
    ExistingPolicy policy = ExistingPolicy::Auto;
    std::vector<PlannedEntry> entries;
    QString mergeOutput;             // the first of mergeParts
    Target mergeTarget = Target::New;
    QString mergeSignature;
    std::vector<MergePart> mergeParts;
    // Files of ours from an earlier merge of the same, unchanged images under
    // names this merge does not write ("<name>-3.<ext>" of a smaller cap):
    // told, never removed.
    QStringList earlierMergeFiles;
    // The largest side the output format stores, when the merge is split at
    // it (no cap, or a higher one); 0 otherwise.
    int mergeFormatLimit = 0;
    QSet<QString> sourceKeys;   // every file the run reads
    QSet<QString> sourcePaths;  // and where they are (pathKey)
    QSet<QString> listedFiles;  // files named by a line of the list itself
};

// How the merge of options lays out its images.
imaging::MergeArrangement mergeArrangementOf(const JobOptions &options);

// Every output path, collision and existing-file decision of a run, made from
// the options and the file system's names and headers alone (no pixel is
// read, nothing is written). A run, its dry run and the window show this plan.
RunPlan planRun(const JobOptions &options);

} // namespace pixvane
