#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace pixvane {

// What became of one entry of a run (or of the merged file, index -1).
struct EntryResult {
    enum Status { Done, Skipped, Failed };
    int index = -1;          // position in the expanded list; -1: the merged file
    QString source;          // as listed (the merged file: its path)
    Status status = Done;
    QString reason;          // why it failed or was skipped, in the interface's language
    // The same, language-free, for programs (see pixvane-batch(1)): "duplicate",
    // "not-an-image", "exists", "not-a-file", "undecodable-name", "frames",
    // "watermark", "output-folder", "cancelled", "image", "name", "source-kept",
    // "not-merged", "merge"; empty when done.
    QString reasonCode;
    QStringList outputs;     // files written for it
    qint64 bytesBefore = 0;  // the source's size (the merge: its inputs')
    qint64 bytesAfter = 0;   // the outputs' sizes together
    int quality = -1;        // the quality a size target or the automatic quality chose; -1: the one asked
    double distance = -1;    // automatic quality: butteraugli distance of the output; -1: not measured
    bool keptSource = false; // the source's bytes were written (never larger)
    QStringList notes;       // what else the run decided for it (a free name, a copy), as told on its lines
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
