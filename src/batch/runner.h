#pragma once

#include "batch/entryresult.h"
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
    void tellMerge(const std::shared_ptr<Run> &run, const std::vector<MergeOutcome> &outcomes,
                   const QStringList &deleteLines);
    void finish();

    std::unique_ptr<QThreadPool> m_pool;
    std::shared_ptr<Run> m_run;
    bool m_running = false;
};

} // namespace pixvane

Q_DECLARE_METATYPE(pixvane::RunSummary)
Q_DECLARE_METATYPE(pixvane::EntryResult)
