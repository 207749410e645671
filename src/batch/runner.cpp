#include "batch/runner.h"

#include "batch/jobplan.h"
#include "imaging/convert.h"
#include "imaging/cut.h"
#include "imaging/formats.h"
#include "imaging/merge.h"
#include "util/helpers.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThreadPool>

#include <map>

namespace pixvane {

namespace {

// One entry of the run, planned up front.
struct Entry {
    QString source;
    QString extension;
    QString outFolder;
    QString dest;
    QString key;        // entries sharing a key write the same file: run in order
    QString mergeInput; // merge job: the file the merge reads (set by the task)
    bool succeeded = false;
    bool overwrittenLater = false; // a later entry writes the same output
};

bool removeSource(const QString &path)
{
    // To the trash where there is one; a plain delete otherwise.
    return QFile::moveToTrash(path) || QFile::remove(path);
}

QString failureLine(const QString &source, const QString &why)
{
    return source + QStringLiteral("处理失败：") + why;
}

} // namespace

struct BatchRunner::Run {
    JobOptions options;
    QString format;
    int size = 0;
    int count = 0;
    std::vector<Entry> entries;
    std::atomic<bool> cancelled{false};

    // Window-thread state.
    std::map<int, QStringList> pending; // finished entries waiting for earlier ones
    int nextLine = 0;
    int done = 0;
    int total = 0;
    RunSummary summary;

    // Work of one entry, on a pool thread. Returns its result lines.
    QStringList process(Entry &e, bool *ok)
    {
        using namespace imaging;
        *ok = true;
        ensuredir(e.outFolder);
        if (!isImageExtension(e.extension))
            return {QStringLiteral("非图片文件跳过")};
        if (!QFileInfo(e.source).isFile()) {
            *ok = false;
            return {failureLine(e.source, QStringLiteral("文件不存在"))};
        }
        const int quality = options.quality;
        switch (options.job) {
        case Job::Compress: {
            const Result r = options.keepSize
                ? convertimage(e.source, e.dest, format, quality)
                : resizeimage(e.source, e.dest, format, size, quality, options.resizeMode);
            if (!r) {
                *ok = false;
                return {failureLine(e.source, r.message)};
            }
            QStringList out{e.source + (options.keepSize ? QStringLiteral("转换完成") : QStringLiteral("压缩成功"))};
            // A source whose output a later entry replaces is kept: deleting
            // it would lose the image.
            if (options.deleteSources && e.extension != format && !e.overwrittenLater && !removeSource(e.source))
                out.append(e.source + QStringLiteral("删除失败"));
            return out;
        }
        case Job::Merge: {
            e.mergeInput = e.source;
            if (e.extension == u"webp") {
                const QString jpeg = e.outFolder + baseName(e.source) + QStringLiteral(".jpg");
                if (const Result r = convertimage(e.source, jpeg, QStringLiteral("jpg"), quality); !r) {
                    *ok = false;
                    return {failureLine(e.source, r.message)};
                }
                e.mergeInput = jpeg;
            }
            return {};
        }
        case Job::Cut: {
            QString cutSource = e.source;
            if (e.extension == u"webp") {
                cutSource = e.outFolder + baseName(e.source) + QStringLiteral(".jpg");
                if (const Result r = convertimage(e.source, cutSource, QStringLiteral("jpg"), quality); !r) {
                    *ok = false;
                    return {failureLine(e.source, r.message)};
                }
            }
            CutOptions cut;
            cut.format = format;
            cut.quality = quality;
            cut.fixedHeight = options.fixedHeight;
            cut.count = count;
            cut.converterDir = options.converterDir;
            cut.sizeText = options.sizeText;
            cut.converterTimeoutMs = options.converterTimeoutMs;
            if (const Result r = cutimage(cutSource, e.outFolder, cut); !r) {
                *ok = false;
                return {failureLine(e.source, r.message)};
            }
            QStringList out{e.source + QStringLiteral("切割成功")};
            if (options.deleteSources && !e.overwrittenLater && !removeSource(e.source))
                out.append(e.source + QStringLiteral("删除失败"));
            return out;
        }
        }
        return {};
    }
};

BatchRunner::BatchRunner(QObject *parent)
    : QObject(parent)
    , m_pool(std::make_unique<QThreadPool>())
{
}

BatchRunner::~BatchRunner()
{
    cancel();
    m_pool->waitForDone();
}

bool BatchRunner::start(const JobOptions &options)
{
    if (m_running)
        return false;
    auto run = std::make_shared<Run>();
    run->options = options;
    run->format = options.format.trimmed().toLower();
    isint(options.sizeText.trimmed(), &run->size);
    isint(options.countText.trimmed(), &run->count);

    const ExpandedList list = expandList(options.listText);
    for (const QString &entry : list.entries) {
        Entry e;
        e.source = entry.trimmed();
        e.extension = sourceExtension(e.source);
        e.outFolder = outputFolder(options.outdir, list.basedir, e.source);
        e.dest = e.outFolder + baseName(e.source) + u'.' + run->format;
        switch (options.job) {
        case Job::Compress: e.key = e.dest; break;
        case Job::Merge: e.key = e.extension == u"webp" ? e.outFolder + baseName(e.source) + QStringLiteral(".jpg") : e.source; break;
        case Job::Cut: e.key = e.outFolder + (e.extension == u"webp" ? baseName(e.source) + QStringLiteral(".jpg") : QFileInfo(e.source).fileName()); break;
        }
        run->entries.push_back(e);
    }
    run->total = int(run->entries.size()) + (options.job == Job::Merge ? 1 : 0);
    run->summary.entries = int(run->entries.size());

    m_run = run;
    m_running = true;
    m_pool->setMaxThreadCount(options.threads > 0 ? options.threads : QThread::idealThreadCount());
    Q_EMIT progress(0, run->total);

    // One task per output key; its entries run in list order.
    QHash<QString, std::vector<int>> chains;
    std::vector<QString> order;
    for (int i = 0; i < int(run->entries.size()); ++i) {
        auto &chain = chains[run->entries[i].key];
        if (chain.empty())
            order.push_back(run->entries[i].key);
        else
            run->entries[size_t(chain.back())].overwrittenLater = true;
        chain.push_back(i);
    }
    if (order.empty()) {
        QMetaObject::invokeMethod(this, [this] { startMerge(); }, Qt::QueuedConnection);
        return true;
    }
    for (const QString &key : order) {
        std::vector<int> indexes = chains.value(key);
        m_pool->start([this, run, indexes] {
            for (int index : indexes) {
                // After a cancel the remaining entries are dropped, unprocessed.
                bool ok = true;
                const QStringList lines = run->cancelled ? QStringList()
                                                         : run->process(run->entries[size_t(index)], &ok);
                QMetaObject::invokeMethod(this, [this, run, index, lines, ok] {
                    if (run == m_run)
                        entryDone(index, lines, ok);
                }, Qt::QueuedConnection);
            }
        });
    }
    return true;
}

void BatchRunner::entryDone(int index, const QStringList &lines, bool ok)
{
    Run &run = *m_run;
    run.pending[index] = lines;
    run.entries[size_t(index)].succeeded = ok;
    if (!ok)
        ++run.summary.failed;
    ++run.done;
    flushLines();
    Q_EMIT progress(run.done, run.total);
    if (run.done == int(run.entries.size()))
        startMerge();
}

void BatchRunner::flushLines()
{
    Run &run = *m_run;
    while (true) {
        auto it = run.pending.find(run.nextLine);
        if (it == run.pending.end())
            break;
        for (const QString &text : it->second)
            Q_EMIT line(text);
        run.pending.erase(it);
        ++run.nextLine;
    }
}

void BatchRunner::startMerge()
{
    std::shared_ptr<Run> run = m_run;
    if (run->options.job != Job::Merge || run->cancelled) {
        finish();
        return;
    }
    QStringList inputs;
    for (const Entry &e : run->entries)
        if (e.succeeded && !e.mergeInput.isEmpty())
            inputs.append(e.mergeInput);
    if (inputs.isEmpty()) {
        finish();
        return;
    }
    const QString output = run->entries.back().outFolder + run->options.mergeName;
    m_pool->start([this, run, inputs, output] {
        imaging::MergeReport report;
        const Result r = imaging::mergeimages(inputs, output, run->format, run->options.quality,
                                              run->options.unify, &report);
        QMetaObject::invokeMethod(this, [this, run, r, report] {
            if (run != m_run)
                return;
            for (const QString &skipped : report.skipped)
                Q_EMIT line(QStringLiteral("跳过无法读取的图片：") + skipped);
            run->summary.failed += int(report.skipped.size());
            if (r) {
                Q_EMIT line(QStringLiteral("图片合并完成"));
                if (run->options.deleteSources)
                    for (const QString &path : mergedListFiles(*run, report))
                        if (!removeSource(path))
                            Q_EMIT line(path + QStringLiteral("删除失败"));
            } else {
                ++run->summary.failed;
                Q_EMIT line(QStringLiteral("图片合并失败：") + r.message);
            }
            ++run->done;
            Q_EMIT progress(run->done, run->total);
            finish();
        }, Qt::QueuedConnection);
    });
}

// Files named by lines of the list whose images went into the merged file
// (a WebP line through its JPEG copy). Folder lines name nothing to delete.
QStringList BatchRunner::mergedListFiles(const Run &run, const imaging::MergeReport &report)
{
    QHash<QString, QString> inputOf;
    for (const Entry &e : run.entries)
        if (e.succeeded)
            inputOf.insert(e.source, e.mergeInput);
    QStringList files;
    for (const QString &raw : trimList(run.options.listText).split(u'\n')) {
        const QString line = raw.trimmed();
        const auto it = inputOf.constFind(line);
        if (it != inputOf.constEnd() && report.mergedPaths.contains(*it) && QFileInfo(line).isFile())
            files.append(line);
    }
    return files;
}

void BatchRunner::finish()
{
    Run &run = *m_run;
    run.summary.cancelled = run.cancelled;
    m_running = false;
    Q_EMIT finished(run.summary);
}

void BatchRunner::cancel()
{
    if (m_run)
        m_run->cancelled = true;
}

void BatchRunner::cancelAndWait()
{
    cancel();
    m_pool->waitForDone();
}

RunSummary BatchRunner::run(const JobOptions &options)
{
    RunSummary summary;
    QEventLoop loop;
    const auto connection = connect(this, &BatchRunner::finished, &loop, [&](const RunSummary &s) {
        summary = s;
        loop.quit();
    });
    if (start(options))
        loop.exec();
    disconnect(connection);
    return summary;
}

} // namespace pixvane
