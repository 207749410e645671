#pragma once

#include "batch/joboptions.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>

class QThreadPool;

namespace pixvane {

struct RunSummary {
    int entries = 0;   // files of the expanded list
    int failed = 0;    // entries (and the merge) that failed
    bool cancelled = false;
};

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
    // going on.
    bool start(const JobOptions &options);
    // Entries not yet started are dropped; running ones stop at their next
    // tile (or their external converter is killed) and leave nothing behind.
    void cancel();
    // cancel(), then wait until the entries already started have finished
    // (their outputs complete): the program may end after this.
    void cancelAndWait();
    bool isRunning() const { return m_running; }

    // Runs to the end on the calling thread's event loop (for the command line
    // and tests).
    RunSummary run(const JobOptions &options);

Q_SIGNALS:
    void progress(int done, int total);
    void line(const QString &text);
    void finished(const pixvane::RunSummary &summary);

private:
    struct Run;
    void entryDone(int index, const QStringList &lines, bool ok);
    void flushLines();
    void startMerge();
    void finish();

    std::unique_ptr<QThreadPool> m_pool;
    std::shared_ptr<Run> m_run;
    bool m_running = false;
};

} // namespace pixvane

Q_DECLARE_METATYPE(pixvane::RunSummary)
