#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pixvane {

// What becomes of a source once its outputs are complete (PlannedEntry::removal).
enum class Removal {
    None,            // it stays: not asked
    Trash,           // it goes to the trash
    KeptForFrames,   // asked, but its output keeps fewer frames: it stays
    KeptSameFormat,  // asked, but its output is in its own format: it stays
    KeptFromFolder,  // asked, but a merge read it from a folder line: it stays
    KeptOverwritten, // asked, but a later entry writes the same output: it stays
    KeptOutputSkipped, // asked, but one of its outputs exists and is skipped: it stays
};

// Something the plan or the run did for an entry beyond writing its output.
// Typed; batch/outcometext words it for the lines, the JSON summary and the
// result view.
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
        OutputSkipped,    // one of several outputs: path exists and the policy says skip
        OutputLarger,     // one of several outputs: path would be larger than the source, not written
        OutputsIncomplete, // removal asked, but not every output was written: the source stays
        FreeName,         // the plan: the output's name was taken, path is the free one
        StemTaken,        // the plan: a cut's pieces were named after path, the stem asked for was taken
        JpegCopy,         // the plan: a WebP's JPEG copy went to path, not beside its name
        MergePartExists,  // the merged file: its part path exists and was left as it was
        MergeSplit,       // the merged file: split into parts files at format's limit of limit pixels a side
        EarlierMergeFile, // the merged file: path is of an earlier merge of the same images, kept
    };
    Kind kind = SavedAs;
    QString path = {};
    QString other = {};
    QString format = {};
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
    Removal removal = Removal::None;
    int parts = 0;
    int limit = 0;
};
// Every Note::Kind is below this.
inline constexpr int kNoteKinds = Note::EarlierMergeFile + 1;

// Why an entry failed or was skipped, typed; batch/outcometext words it and
// gives its language-free code. Failures that come worded from the imaging
// layer (or the file checks of util) carry that text as message.
struct Reason {
    enum Kind {
        None,            // done
        Duplicate,       // skipped: listed before, by any spelling
        NotAnImage,      // skipped: no image extension
        Exists,          // skipped: the output exists and the policy says skip
        Larger,          // skipped: the output would be larger than its source (bytes, sourceBytes when known)
        NotAFile,        // missing, a folder, a pipe... (message)
        UndecodableName, // a name that is not valid UTF-8
        Frames,          // the output would replace its source with outputFrames of frames
        Watermark,       // the watermark could not be read (message)
        OutputFolder,    // the output folder could not be made (message)
        Cancelled,       // the run was cancelled while it waited
        Engine,          // the image could not be read, converted or written (message; path: the image, when not the entry's)
        OutOfMemory,     // the memory left could not hold it
        InvalidSize,     // the resize gives no valid size
        ChapterNotCut,   // stitch: the page's chapter was not cut
        InvalidName,     // the name pattern gives path, no valid file name
        SourceKept,      // written, but the source asked to be removed stays (kept, and its fields)
        NotMerged,       // its image went into a merged part that failed (cause, message)
        Merge,           // the merged file failed: its part path, when split (cause, message)
        // Why a merged part failed, the cause of NotMerged and Merge:
        NotWritten,      // the parts could not be named (message)
        OtherPartFailed, // another part of the same merge failed
    };
    // Why a source stays (SourceKept).
    enum class Kept {
        NoOutputs,         // nothing was written
        OutputIncomplete,  // path is missing or empty
        OutputChanged,     // path was changed after it was written
        FolderNotFlushed,  // the output folder could not be flushed
        FewerFrames,       // the output keeps outputFrames of frames
        Moved,             // the source is no longer where it was
        OurOutput,         // an output of this run has its name
        Changed,           // the source was changed or replaced while it was processed
        NoTrash,           // the trash did not take it (message)
    };
    Kind kind = None;
    QString message = {};  // as the imaging layer worded it
    QString path = {};
    int frames = 0;
    int outputFrames = 0;
    qint64 bytes = 0;
    qint64 sourceBytes = 0;
    Kept kept = Kept::NoOutputs;
    Kind cause = None;     // NotMerged, Merge: why the part failed (with message)

    // A failure as the imaging layer worded it.
    static Reason engine(const QString &message, const QString &path = {})
    {
        return {.kind = Engine, .message = message, .path = path};
    }
    // No reason: the entry is done (or the plan lets it run).
    bool isEmpty() const { return kind == None; }
};
// Every Reason::Kind is below this.
inline constexpr int kReasonKinds = Reason::OtherPartFailed + 1;

// What became of one entry of a run (or of the merged file, index -1).
struct EntryResult {
    enum Status { Done, Skipped, Failed };
    int index = -1;          // position in the expanded list; -1: the merged file
    QString source;          // as listed (the merged file: its path)
    Status status = Done;
    Reason reason;           // why it failed or was skipped; None when done
    QStringList outputs;     // files written for it
    qint64 bytesBefore = 0;  // the source's size (the merge: its inputs')
    qint64 bytesAfter = 0;   // the outputs' sizes together
    int quality = -1;        // the quality a size target or the automatic quality chose; -1: the one asked
    double distance = -1;    // automatic quality: butteraugli distance of the output; -1: not measured
    bool keptSource = false; // the source's bytes were written (never larger)
    std::vector<Note> notes; // what else the plan and the run decided for it (a free name, a copy)
    QStringList copies;      // files written on the way (the JPEG copy a WebP is cut from), not counted as outputs
};

struct RunSummary {
    int entries = 0;   // files of the expanded list
    int failed = 0;    // entries that failed
    bool cancelled = false;
    int done = 0;      // entries done
    int skipped = 0;   // entries skipped (not images, listed twice)
    int notStarted = 0; // entries a cancel left untouched
    qint64 bytesBefore = 0; // of the entries done
    qint64 bytesAfter = 0;  // of their outputs
    // A merge: what became of the merged file, its own result beside the
    // entries' (done + failed + skipped + notStarted == entries).
    std::optional<EntryResult::Status> merged;

    // Entries failed, and the merged file when it failed.
    int failures() const { return failed + (merged == EntryResult::Failed ? 1 : 0); }
};

} // namespace pixvane
