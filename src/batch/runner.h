#pragma once

#include "batch/joboptions.h"
#include "batch/runplan.h"
#include "util/result.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace pixvane::imaging {
struct MergeReport;
}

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

// "N 成功 · N 失败 · N 跳过 · 节省 X MB (Y %)" ("增大" when the outputs are
// larger), and for a cancelled run how many were not started.
QString summaryText(const RunSummary &summary);

// Runs one batch job over a file list on a thread pool: one task per entry
// (entries that write the same output run one after another, in list order,
// so the later one wins), then the merge as one task. Result lines come out
// in list order on the thread that owns the runner. Workers never touch
// widgets: all they see is the JobOptions copy.
//
// Files are told apart by what they are, not by how the list spells them: a
// file listed twice is done once, no output replaces another source of the
// run, and no source is deleted unless it is still the very file that was
// listed and its output is complete on disk.
class BatchRunner : public QObject {
    Q_OBJECT
public:
    explicit BatchRunner(QObject *parent = nullptr);
    ~BatchRunner() override;

    // Starts a run; checkJob(options) must have passed. False while a run is
    // going on. The run carries out `plan`, which must be planRun(options)
    // (made on a pool thread when not given): it decides nothing again.
    bool start(const JobOptions &options);
    bool start(const JobOptions &options, std::optional<RunPlan> plan);
    // Entries not yet started are dropped; running ones stop at their next
    // tile (or their external converter is killed) and leave nothing behind.
    void cancel();
    // cancel(), then wait until the entries already started have finished
    // (their outputs complete): the program may end after this.
    void cancelAndWait();
    bool isRunning() const { return m_running; }

    // Runs to the end on the calling thread's event loop (for the command line
    // and tests).
    RunSummary run(const JobOptions &options, std::optional<RunPlan> plan = std::nullopt);

Q_SIGNALS:
    void progress(int done, int total);
    void line(const QString &text);
    // After the entry's lines, in list order; the merged file's last.
    void entryFinished(const pixvane::EntryResult &result);
    void finished(const pixvane::RunSummary &summary);

private:
    struct Run;
    struct MergeOutcome;
    void launch();
    void entryDone(int index, const QStringList &lines, bool ok, const EntryResult &result);
    void flushLines();
    void report(const EntryResult &result);
    void reportMerge(Run &run, const std::vector<MergeOutcome> &outcomes);
    void startMerge();
    void finish();

    std::unique_ptr<QThreadPool> m_pool;
    std::shared_ptr<Run> m_run;
    bool m_running = false;
};

} // namespace pixvane

Q_DECLARE_METATYPE(pixvane::RunSummary)
Q_DECLARE_METATYPE(pixvane::EntryResult)
