#include "batch/runner.h"

#include "batch/jobplan.h"
#include "batch/outcometext.h"
#include "batch/runplan.h"
#include "batch/sourceremoval.h"
#include "imaging/autoquality.h"
#include "imaging/convert.h"
#include "imaging/cut.h"
#include "imaging/formats.h"
#include "imaging/loader.h"
#include "imaging/merge.h"
#include "imaging/watermarkapply.h"
#include "imaging/writer.h"
#include "util/fileid.h"
#include "util/helpers.h"
#include "util/trash.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThreadPool>

#include <condition_variable>
#include <map>
#include <mutex>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pixvane {

namespace {

// Pool threads give way to the window thread: nice 10, set once per thread;
// threads it starts (libvips workers) inherit it.
void giveWayToTheWindow()
{
#ifdef Q_OS_LINUX
    thread_local const bool lowered = ::setpriority(PRIO_PROCESS, ::gettid(), 10) == 0;
    Q_UNUSED(lowered)
#else
    QThread::currentThread()->setPriority(QThread::LowPriority);
#endif
}

// One entry of the run: its plan, then what became of it.
struct Entry : PlannedEntry {
    QString mergeInput; // merge job: the file the merge reads (set by the task)
    EntryResult result; // filled by the task
    bool succeeded = false;
    // stitch, on a chapter's first page, by its own task: the chapter's
    // strips, all committed; read by the chapter's later pages, which run
    // after it in the same task.
    bool chapterDone = false;
    QStringList chapterStrips;
};

// The index of an entry that a cancel stopped or never started.
constexpr int kNotFinished = -2;

using outcometext::failureLine;
using Note = outcometext::Note;

// Marks the JPEG copies of WebP sources, so that a later run may replace
// them, and nothing else, under the same name.
const QByteArray kCopyXmp = QByteArrayLiteral(
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:pixvane=\"urn:pixvane:ns:1\" pixvane:webpCopy=\"1\"/>"
    "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>");

// Memory for decodes that hold a whole image (WebP, cuts): entries are let in
// by their declared size, so that several huge images are not decoded side by
// side. An entry larger than the whole budget runs alone.
class MemoryBudget {
public:
    static MemoryBudget &instance()
    {
        static MemoryBudget budget;
        return budget;
    }

    // False when `cancelled` was set while waiting.
    bool acquire(qint64 bytes, const std::atomic<bool> &cancelled)
    {
        std::unique_lock lock(m_mutex);
        const qint64 wanted = std::min(bytes, m_capacity);
        while (m_used > 0 && m_used + wanted > m_capacity) {
            if (cancelled)
                return false;
            m_freed.wait_for(lock, std::chrono::milliseconds(100));
        }
        m_used += wanted;
        return true;
    }

    void release(qint64 bytes)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_used -= std::min(bytes, m_capacity);
        }
        m_freed.notify_all();
    }

private:
    MemoryBudget()
    {
        qint64 physical = 0;
#ifndef Q_OS_WIN
        physical = qint64(::sysconf(_SC_PHYS_PAGES)) * qint64(::sysconf(_SC_PAGE_SIZE));
#endif
        m_capacity = std::max<qint64>(qint64(1) << 30, physical / 4);
    }

    std::mutex m_mutex;
    std::condition_variable m_freed;
    qint64 m_capacity = 0;
    qint64 m_used = 0;
};

class BudgetGuard {
public:
    BudgetGuard() = default;
    BudgetGuard(const BudgetGuard &) = delete;
    BudgetGuard &operator=(const BudgetGuard &) = delete;
    ~BudgetGuard()
    {
        if (m_bytes > 0)
            MemoryBudget::instance().release(m_bytes);
    }
    // False when the run was cancelled while waiting for room.
    bool take(qint64 bytes, const std::atomic<bool> &cancelled)
    {
        if (bytes <= 0)
            return true;
        if (!MemoryBudget::instance().acquire(bytes, cancelled))
            return false;
        m_bytes = bytes;
        return true;
    }

private:
    qint64 m_bytes = 0;
};

} // namespace

struct BatchRunner::Run {
    JobOptions options;
    RunPlan plan;
    std::vector<Entry> entries;
    // Pool threads per task: more than one when there are fewer tasks than
    // threads, so that a lone big cut may use the threads nothing else needs.
    int threadsPerTask = 1;
    QDateTime started = QDateTime::currentDateTime();
    std::atomic<bool> cancelled{false};
    // Output folders whose new names are flushed to disk before a source is
    // deleted and at the end of the run, not after every file.
    mutable imaging::PendingFolders pendingFolders; // saves list their folders here
    // The watermark every output carries (read once for the run), or why
    // it cannot be had: then every entry fails with that reason.
    std::shared_ptr<const imaging::PreparedWatermark> watermark;
    QString watermarkError;

    // Shared by the workers.
    std::mutex mutex;
    QSet<QString> written;      // keys of every output file this run wrote
    QHash<QString, FileStamp> writtenStamps; // and each as written, by path
    QSet<QString> cleaned;      // output folders cleared of stale temporary files

    // Window-thread state.
    std::map<int, std::pair<QStringList, EntryResult>> pending; // finished entries waiting for earlier ones
    int nextLine = 0;
    int done = 0;
    int total = 0;
    RunSummary summary;

    const QString &format() const { return plan.format; }

    // A file this run wrote: its key is kept (no source of the same name is
    // deleted), and the output folder's list of our outputs names it.
    void noteWritten(const QString &path, const QString &signature)
    {
        const QString key = fileKey(path);
        const FileStamp stamp = stampOf(path);
        {
            const std::lock_guard lock(mutex);
            written.insert(key);
            writtenStamps.insert(path, stamp);
        }
        const QFileInfo info(path);
        outputlist::record(info.path(), info.fileName(), signature);
    }

    // With keepDates, the output takes its source's modification time (as
    // the plan read it); before noteWritten, which records the time.
    void keepDate(const Entry &e, const QString &output) const
    {
#ifndef Q_OS_WIN
        if (!options.keepDates || !e.stamp.valid())
            return;
        const struct timespec times[2] = {{0, UTIME_OMIT},
                                          {time_t(e.stamp.mtimeNs / 1000000000), long(e.stamp.mtimeNs % 1000000000)}};
        ::utimensat(AT_FDCWD, QFile::encodeName(output).constData(), times, 0);
#else
        Q_UNUSED(e);
        Q_UNUSED(output);
#endif
    }

    bool wasWritten(const QString &path)
    {
        const QString key = fileKey(path);
        const std::lock_guard lock(mutex);
        return written.contains(key);
    }

    // Temporary files left by a killed run go before we write next to them.
    void clearStaleTemporaryFiles(const QString &folder)
    {
        {
            const std::lock_guard lock(mutex);
            if (cleaned.contains(folder))
                return;
            cleaned.insert(folder);
        }
        imaging::removeStaleTemporaryFiles(folder, started);
    }

    // Refuses a path that would replace one of the run's sources (also one
    // that another entry has deleted meanwhile: the answer must not depend
    // on the order the workers run in).
    Result mayWrite(const QString &path) const
    {
        if (plan.sourceKeys.contains(fileKey(path)) || plan.sourcePaths.contains(pathKey(path)))
            return Result::failure(outcometext::wouldReplaceSource(path));
        return Result::success();
    }

    // Moves a source whose outputs are complete into the trash; see
    // trashSource. Nothing when it went, else why it stays.
    std::optional<Reason> remove(const Entry &e, const QStringList &outputs)
    {
        RemovalRequest request;
        request.source = e.source;
        request.stamp = e.stamp;
        request.outputs = outputs;
        {
            const std::lock_guard lock(mutex);
            for (const QString &output : outputs)
                request.outputStamps.append(writtenStamps.value(output));
        }
        request.outputFrames = e.outputFrames;
        request.sourceFrames = e.frames;
        return trashSource(request, &pendingFolders, [this](const QString &path) { return wasWritten(path); });
    }

    // What the source's removal came to, told after the entry's lines: the
    // trash took it, or why it stays.
    void removeOrTell(Entry &e, const QStringList &outputs, QStringList *lines)
    {
        switch (e.removal) {
        case PlannedEntry::Removal::None:
            break;
        case PlannedEntry::Removal::Trash:
            if (const std::optional<Reason> kept = remove(e, outputs))
                removalFailed(e, *kept, lines);
            break;
        case PlannedEntry::Removal::KeptForFrames:
            // Asked for and not done: the entry is not done either.
            removalFailed(e, keptForFrames(e), lines);
            break;
        case PlannedEntry::Removal::KeptSameFormat:
        case PlannedEntry::Removal::KeptFromFolder:
        case PlannedEntry::Removal::KeptOverwritten:
        case PlannedEntry::Removal::KeptOutputSkipped:
            note(e, lines, {.kind = Note::KeptByRules, .removal = e.removal});
            break;
        }
    }

    // A cut's pieces as the image has them, top to bottom: its encoders
    // finish them in any order. Their names differ only in the strip's
    // number, so the shorter name has the smaller one.
    static std::vector<imaging::CommitGroup::File> piecesInOrder(const imaging::CommitGroup &group)
    {
        std::vector<imaging::CommitGroup::File> files = group.files();
        std::stable_sort(files.begin(), files.end(),
                         [](const imaging::CommitGroup::File &a, const imaging::CommitGroup::File &b) {
                             return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
                         });
        return files;
    }

    // Where a save to path may replace a file: only one the plan decided
    // to replace, and only while it is still that file.

    static void allowReplacing(const Entry &e, const QString &path, imaging::SaveOptions *save)
    {
        const auto it = e.replacing.constFind(path);
        save->mayReplace = it != e.replacing.cend();
        save->replacing = save->mayReplace ? *it : FileStamp();
    }

    // Declared size of what the entry decodes whole, in bytes: WebP, HEIF,
    // AVIF and JPEG XL sources, the sources of a cut and outputs sized by
    // bisection are held whole; the rest streams.
    qint64 decodeBytes(const Entry &e) const
    {
        // Any of a compress's formats may bisect.
        QStringList formats{format()};
        for (const PlannedOutput &o : e.outputs)
            formats.append(o.format);
        const bool bisects = options.job == Job::Compress
            && std::any_of(formats.cbegin(), formats.cend(), [&](const QString &f) {
                   const imaging::EncoderInfo *encoder = imaging::encoderFor(f);
                   return (options.maxKb > 0 && imaging::maxBytesApplies(f))
                       || (options.autoDistance > 0 && encoder && imaging::autoQualityApplies(encoder->encoder));
               });
        return imaging::decodesWhole(e.extension) || options.job == Job::Cut || bisects ? declaredBytes(e) : 0;
    }

    // How the merge lays out its images.
    imaging::MergeArrangement arrangement() const
    {
        imaging::MergeArrangement a = mergeArrangementOf(options);
        // One of several parts may hold a single image.
        if (plan.mergeParts.size() > 1)
            a.minimumImages = 1;
        return a;
    }

    // Encoder settings and metadata rules of the run's outputs.
    imaging::SaveOptions saveOptions() const
    {
        imaging::SaveOptions save;
        save.progressive = options.progressive;
        save.jpegEncoder = options.fastJpeg ? imaging::JpegEncoder::Fast : imaging::JpegEncoder::Best;
        save.palette = options.pngPalette;
        save.keepMetadata = options.keepExif;
        save.keepGps = options.keepGps;
        save.noEnlarge = options.noEnlarge;
        save.watermark = watermark;
        save.cancel = &cancelled;
        save.pendingFolders = &pendingFolders;
        if (const std::vector<double> colour = parseColour(options.background); !colour.empty())
            save.background = colour;
        return save;
    }

    // The JPEG copy of a WebP source, marked as ours.
    imaging::SaveOptions copyOptions(const Entry &e) const
    {
        imaging::SaveOptions save = saveOptions();
        save.xmp = kCopyXmp;
        save.watermark.reset(); // the copy is a source of the merge or cut, not an output
        allowReplacing(e, e.copy, &save);
        return save;
    }

    // The declared size of an entry's source, as its probe read it.
    static qint64 declaredBytes(const Entry &e)
    {
        const qint64 probed = e.probe.valid() ? e.probe.declaredBytes() : 0;
        return probed > 0 ? probed : declaredBytes(e.source);
    }

    static qint64 declaredBytes(const QString &path)
    {
        imaging::ImageInfo info;
        if (!imaging::imageInfo(path, &info))
            return 0;
        return qint64(info.width) * info.height * 4 * std::max(1, info.pages);
    }

    // The JPEG copy of a WebP source that merge and cut read; a copy of
    // ours changed since the plan leaves it and takes a free name.
    Result writeCopy(Entry &e)
    {
        imaging::SaveReport report;
        imaging::SaveOptions save = copyOptions(e);
        save.report = &report;
        if (Result r = imaging::convertimage(e.source, e.copy, QStringLiteral("jpg"), options.quality, save); !r)
            return r;
        if (!report.savedAs.isEmpty())
            e.copy = report.savedAs;
        noteWritten(e.copy, e.signature);
        return Result::success();
    }

    // The JPEG copy of a WebP that this run wrote at a free path, for a cut
    // or merge that then failed: it goes, and the path holds nothing again.
    // (A copy that replaced an earlier one of ours stays: that one showed
    // the same unchanged source.)
    void dropNewCopy(Entry &e)
    {
        if (e.copy.isEmpty() || e.copyTarget != Target::New)
            return;
        FileStamp written;
        {
            const std::lock_guard lock(mutex);
            written = writtenStamps.value(e.copy);
        }
        if (written.valid() && stampOf(e.copy) == written && QFile::remove(e.copy)) {
            e.result.copies.removeAll(e.copy);
            e.result.outputs.removeAll(e.copy);
        }
    }

    // Work of one entry, on a pool thread. Returns its result lines; the
    // entry's result says what became of it.
    QStringList process(Entry &e)
    {
        EntryResult &result = e.result;
        result.source = e.source;
        result.status = EntryResult::Done;
        result.bytesBefore = e.stamp.valid() ? e.stamp.size : 0;
        QStringList lines;
        try {
            lines = work(e);
        } catch (const std::bad_alloc &) {
            // One entry too large for the memory left fails alone.
            lines = fail(e, {.kind = Reason::OutOfMemory});
        } catch (const std::exception &error) {
            lines = fail(e, Reason::engine(QString::fromLocal8Bit(error.what())));
        }
        for (const QString &output : std::as_const(result.outputs))
            result.bytesAfter += QFileInfo(output).size();
        return lines;
    }

    QStringList fail(Entry &e, const Reason &why, const QStringList &more = {})
    {
        e.result.status = EntryResult::Failed;
        e.result.reason = why;
        return QStringList{failureLine(e.source, outcometext::reasonText(why))} + more;
    }

    QStringList skip(Entry &e, const Reason &why)
    {
        e.result.status = EntryResult::Skipped;
        e.result.reason = why;
        return {outcometext::skipLine(e.source, why, options.namedSkipLines)};
    }

    // A deletion that did not happen: the output stays, the entry is not done.
    void removalFailed(Entry &e, const Reason &kept, QStringList *lines)
    {
        e.result.status = EntryResult::Failed;
        e.result.reason = kept;
        lines->append(outcometext::sourceKeptLine(e.source, kept));
    }

    // Why a source whose output keeps fewer frames stays (KeptForFrames).
    static Reason keptForFrames(const Entry &e)
    {
        return {.kind = Reason::SourceKept, .frames = e.frames, .outputFrames = e.outputFrames,
                .kept = Reason::Kept::FewerFrames};
    }

    // A note of the entry: on its own line after the source's name, and
    // standing alone in its result.
    static void note(Entry &e, QStringList *lines, const Note &n)
    {
        lines->append(e.source + outcometext::noteText(n));
        e.result.notes.push_back(n);
    }

    // The plan's notes of the entry, as lines.
    static QStringList planNotes(Entry &e)
    {
        QStringList lines;
        for (const Note &n : std::as_const(e.notes))
            note(e, &lines, n);
        return lines;
    }

    // Runs one entry of the run's job: what the plan refused, skipped or
    // left to check at the moment of reading first, then the job's own work.
    QStringList work(Entry &e)
    {
        if (std::optional<QStringList> refused = admit(e))
            return *refused;
        switch (options.job) {
        case Job::Compress: return compress(e);
        case Job::Merge: return mergeInput(e);
        case Job::Cut: return options.stitch ? stitch(e) : cut(e);
        }
        return {};
    }

    // The lines of an entry that does not run (refused, skipped, its output
    // folder missing); nothing when it may.
    std::optional<QStringList> admit(Entry &e)
    {
        if (!watermarkError.isEmpty())
            return fail(e, {.kind = Reason::Watermark, .message = watermarkError});
        if (!e.refusal.isEmpty())
            return fail(e, e.refusal);
        if (e.duplicate)
            return skip(e, {.kind = Reason::Duplicate});
        const Result folder = makeOutputFolder(e.outFolder);
        if (!e.image)
            return skip(e, {.kind = Reason::NotAnImage});
        if (const std::optional<QStringList> gone = checkUnchanged(e))
            return *gone;
        if (e.target == Target::Skip)
            return skip(e, {.kind = Reason::Exists});
        if (!folder)
            return fail(e, {.kind = Reason::OutputFolder, .message = folder.message});
        clearStaleTemporaryFiles(e.outFolder);
        return std::nullopt;
    }

    // The source is still a regular file; when it is no longer the file
    // the plan probed (grown, shrunk, replaced), the probe is dropped and
    // the worker reads the file afresh. The lines of an entry that stops.
    std::optional<QStringList> checkUnchanged(Entry &e)
    {
        const FileStamp now = stampOf(e.source);
        if (!now.valid())
            if (const QString why = whyNotAFile(e.source); !why.isEmpty())
                return fail(e, {.kind = Reason::NotAFile, .message = why});
        if (!(now == e.probe.stamp))
            e.probe = {};
        return std::nullopt;
    }

    const imaging::SourceProbe *probeOf(const Entry &e) const { return e.probe.valid() ? &e.probe : nullptr; }

    QStringList compress(Entry &e)
    {
        using namespace imaging;
        BudgetGuard budget;
        if (!budget.take(decodeBytes(e), cancelled))
            return fail(e, {.kind = Reason::Cancelled});
        QStringList out;
        // Several outputs: each as the plan placed it, in its order; the
        // source goes only once every one of them is written.
        const bool several = e.outputs.size() > 1;
        bool complete = true;
        for (const PlannedOutput &o : e.outputs) {
            if (o.target == Target::Skip) {
                note(e, &out, {.kind = Note::OutputSkipped, .path = o.dest});
                complete = false;
                continue;
            }
            const std::optional<QStringList> stop = compressTo(e, o, &out);
            if (stop && !several)
                return *stop;
            if (stop && e.result.status == EntryResult::Failed)
                return QStringList(out) << *stop;
            if (stop) {
                // Larger than the source: this one is not written.
                e.result.status = EntryResult::Done;
                e.result.reason = {};
                note(e, &out, {.kind = Note::OutputLarger, .path = o.dest});
                complete = false;
            }
        }
        if (several && e.result.outputs.isEmpty())
            return skip(e, {.kind = Reason::Larger});
        if (several)
            out.prepend(outcometext::doneLine(e.source, options.keepSize, int(e.result.outputs.size())));
        out += planNotes(e);
        if (!complete && e.removal == PlannedEntry::Removal::Trash)
            note(e, &out, {.kind = Note::OutputsIncomplete});
        else
            removeOrTell(e, e.result.outputs, &out);
        return out;
    }

    // One output of a compress entry. Its lines go to *lines; the lines of
    // an entry that stops here (it failed, or its output was larger than
    // the source) are returned.
    std::optional<QStringList> compressTo(Entry &e, const PlannedOutput &o, QStringList *lines)
    {
        using namespace imaging;
        const int quality = options.quality;
        const QString &signature = e.signature;
        QStringList &out = *lines;
        SaveReport report;
        SaveOptions save = saveOptions();
        save.report = &report;
        allowReplacing(e, o.dest, &save);
        if (options.noLarger) {
            save.noLargerThan = e.source;
            save.noLargerThanFormat = e.probe.valid() ? e.probe.format : QString();
        }
        if (o.skipIfLarger)
            save.skipLargerThan = e.stamp.size;
        if (options.maxKb > 0)
            save.maxBytes = qint64(options.maxKb) * 1024;
        save.autoDistance = options.autoDistance;
        const Result r = options.keepSize
            ? convertimage(e.source, o.dest, o.format, quality, save, probeOf(e))
            : resizeimage(e.source, o.dest, o.format, o.size, quality, options.resizeMode, save, o.boxHeight, probeOf(e));
        if (!r)
            return fail(e, Reason::engine(r.message), planNotes(e));
        if (report.largerThanSource)
            return skip(e, {.kind = Reason::Larger, .bytes = report.bytes, .sourceBytes = e.stamp.size});
        const QString written = report.savedAs.isEmpty() ? o.dest : report.savedAs;
        if (o.dest == e.dest)
            e.dest = written;
        keepDate(e, written);
        noteWritten(written, signature);
        e.result.outputs.append(written);
        if (e.outputs.size() == 1)
            out.append(outcometext::doneLine(e.source, Job::Compress, options.keepSize));
        if (!report.savedAs.isEmpty())
            note(e, &out, {.kind = Note::SavedAs, .path = o.dest, .other = written});
        if (report.metadataDropped)
            note(e, &out, {.kind = Note::MetadataDropped});
        e.result.keptSource = e.result.keptSource || report.keptSource;
        if (report.keptSource) {
            note(e, &out, {.kind = Note::SourceBytesKept});
        } else if (save.autoDistance > 0 && report.distance >= 0 && !report.loweredForSize) {
            e.result.quality = report.quality;
            e.result.distance = report.distance;
            note(e, &out, {.kind = Note::AutoQuality, .quality = report.quality, .distance = report.distance,
                           .target = save.autoDistance, .reached = report.autoReached});
        } else if (save.maxBytes > 0 && report.quality >= 0) {
            e.result.quality = report.quality;
            if (report.loweredForSize)
                e.result.distance = report.distance;
            note(e, &out, {.kind = Note::SizeTarget, .quality = report.quality, .distance = report.distance,
                           .bytes = report.bytes, .lowered = report.loweredForSize});
        } else if (const EncoderInfo *encoder = encoderFor(o.format);
                   save.autoDistance > 0 && encoder && autoQualityApplies(encoder->encoder)) {
            // The distance could not be measured (an animation): the
            // fixed quality was written, and the result says so.
            e.result.quality = quality;
            note(e, &out, {.kind = Note::AutoUnmeasured, .quality = quality});
        }
        if (o.outputFrames < e.frames)
            note(e, &out, {.kind = Note::FramesDropped, .format = o.format, .frames = e.frames, .outputFrames = o.outputFrames});
        return std::nullopt;
    }

    // A merge entry: the file the merge will read (a WebP's JPEG copy).
    QStringList mergeInput(Entry &e)
    {
        e.mergeInput = e.source;
        BudgetGuard budget;
        if (!budget.take(decodeBytes(e), cancelled))
            return fail(e, {.kind = Reason::Cancelled});
        if (!e.copy.isEmpty()) {
            if (const Result r = writeCopy(e); !r)
                return fail(e, Reason::engine(r.message));
            e.result.outputs.append(e.copy);
            e.mergeInput = e.copy;
        }
        QStringList lines = planNotes(e);
        // Removals come once the merged files are written (removeMergedSources).
        if (e.removal != PlannedEntry::Removal::Trash && e.removal != PlannedEntry::Removal::KeptForFrames)
            removeOrTell(e, {}, &lines);
        return lines;
    }

    // A page of a chapter: its first page stacks the chapter and cuts it;
    // the others follow it, and each source goes only once every strip of
    // the chapter is written.
    QStringList stitch(Entry &e)
    {
        if (e.stitchLead < 0 || size_t(e.stitchLead) >= entries.size())
            return fail(e, {.kind = Reason::ChapterNotCut});
        if (!e.stitchPages.isEmpty()) {
            qint64 bytes = 0;
            for (const Entry &page : entries)
                if (page.stitchLead == e.stitchLead)
                    bytes += declaredBytes(page);
            BudgetGuard budget;
            if (!budget.take(bytes, cancelled))
                return fail(e, {.kind = Reason::Cancelled});
            imaging::MergeArrangement arrangement;
            arrangement.minimumImages = 1;
            imaging::MergeReport report;
            vips::VImage stacked;
            Result r = imaging::stackedImage(e.stitchPages, arrangement, &stacked, &report);
            // A chapter with a page missing is not cut.
            if (r && !report.skipped.empty())
                return fail(e, Reason::engine(report.skipped.front().reason, report.skipped.front().path), planNotes(e));
            if (!r)
                return fail(e, Reason::engine(r.message), planNotes(e));
            QStringList lines = cut(e, &stacked);
            if (e.chapterDone) {
                lines.prepend(outcometext::stitchedPageLine(e.source, e.cutStem));
                lines.prepend(outcometext::stitchedLine(QFileInfo(e.source).path(), int(e.stitchPages.size()),
                                                        int(e.chapterStrips.size())));
            }
            return lines;
        }
        const Entry &lead = entries[size_t(e.stitchLead)];
        if (!lead.chapterDone)
            return fail(e, {.kind = Reason::ChapterNotCut});
        QStringList lines{outcometext::stitchedPageLine(e.source, lead.cutStem)};
        removeOrTell(e, lead.chapterStrips, &lines);
        return lines;
    }

    // Cuts the entry's source, or (stitch) the chapter stacked from it.
    QStringList cut(Entry &e, const vips::VImage *stacked = nullptr)
    {
        using namespace imaging;
        BudgetGuard budget;
        if (!stacked && !budget.take(decodeBytes(e), cancelled))
            return fail(e, {.kind = Reason::Cancelled});
        const int quality = options.quality;
        const QString &signature = e.signature;
        QStringList out;
        QString cutSource = e.source;
        if (!e.copy.isEmpty()) {
            if (const Result r = writeCopy(e); !r)
                return fail(e, Reason::engine(r.message));
            // Written for the cut, not one of its outputs: not in the totals.
            e.result.copies.append(e.copy);
            cutSource = e.copy;
        }
        CutOptions cut;
        cut.format = format();
        cut.quality = quality;
        cut.fixedHeight = options.fixedHeight;
        cut.count = plan.count;
        cut.converterDir = options.converterDir;
        cut.sizeText = QString::number(options.size);
        cut.converterTimeoutMs = options.converterTimeoutMs;
        cut.encoders = threadsPerTask;
        cut.save = saveOptions();
        // Every piece first, then all of them named at once: a cut that
        // fails part way leaves each path holding what it held.
        CommitGroup group;
        cut.save.group = &group;
        cut.replacing = e.replacing;
        cut.replacing.remove(e.copy);
        cut.stem = e.cutStem;
        cut.smart = options.smartCut;
        cut.maxHeight = options.maxHeight;
        cut.border = options.cutBorder;
        CutReport cutReport;
        cut.report = &cutReport;
        cut.mayWrite = [this](const QString &path) { return mayWrite(path); };
        QStringList pieces;
        Result r = stacked ? cutimage(*stacked, QFileInfo(e.source).path(), e.outFolder, cut, &pieces)
                           : cutimage(cutSource, e.outFolder, cut, &pieces);
        if (r)
            r = group.commit();
        std::vector<Note> renamed;
        for (const CommitGroup::File &file : piecesInOrder(group)) {
            if (!r)
                break;
            pieces.append(file.savedAs.isEmpty() ? file.path : file.savedAs);
            if (!file.savedAs.isEmpty())
                renamed.push_back({.kind = Note::SavedAs, .path = file.path, .other = file.savedAs});
        }
        for (const QString &piece : std::as_const(pieces)) {
            keepDate(e, piece);
            noteWritten(piece, signature);
        }
        e.result.outputs.append(pieces);
        if (!r) {
            dropNewCopy(e);
            return fail(e, Reason::engine(r.message), planNotes(e));
        }
        if (stacked) {
            e.chapterDone = true;
            e.chapterStrips = pieces;
        } else {
            out.append(outcometext::doneLine(e.source, Job::Cut, false));
        }
        for (const Note &n : renamed)
            note(e, &out, n);
        if (cutReport.metadataDropped)
            note(e, &out, {.kind = Note::MetadataDropped});
        // Pieces of an earlier cut that this one did not write again.
        QSet<QString> now;
        for (const QString &piece : std::as_const(pieces))
            now.insert(piece);
        QStringList earlier = e.replacing.keys();
        earlier.sort();
        for (const QString &old : std::as_const(earlier))
            if (old != e.copy && !now.contains(old) && QFileInfo::exists(old))
                note(e, &out, {.kind = Note::EarlierPiece, .path = old});
        if (!cutReport.unquiet.empty())
            note(e, &out, {.kind = Note::UnquietStrips, .window = cutReport.window, .strips = cutReport.unquiet});
        out += planNotes(e);
        removeOrTell(e, pieces, &out);
        return out;
    }

    // The sources whose images went into the merged files (a WebP through
    // its JPEG copy), as far as the list names them as files: files of a
    // folder line stay. Each is checked against the part that holds it.
    // Returns the lines of failed deletions.
    QStringList removeMergedSources(const std::vector<imaging::MergeReport> &reports)
    {
        QStringList failures;
        for (Entry &e : entries) {
            const bool asked = e.removal == PlannedEntry::Removal::Trash || e.removal == PlannedEntry::Removal::KeptForFrames;
            if (!e.succeeded || !asked || e.mergePart < 0 || size_t(e.mergePart) >= reports.size())
                continue;
            const imaging::MergeReport &report = reports[size_t(e.mergePart)];
            if (report.output.isEmpty() || !report.mergedPaths.contains(e.mergeInput))
                continue;
            const std::optional<Reason> kept = e.removal == PlannedEntry::Removal::Trash
                ? remove(e, {report.output})
                : keptForFrames(e);
            if (kept)
                removalFailed(e, *kept, &failures);
        }
        return failures;
    }

    // The merge's steps, on a worker: part p written into group, the parts
    // named together (or none), and the sources removed once all are.
    void writeMergePart(size_t p, imaging::CommitGroup &group, MergeOutcome *outcome);
    void commitMerge(imaging::CommitGroup &group, std::vector<MergeOutcome> &outcomes);
    QStringList removeSourcesOfMerge(const std::vector<MergeOutcome> &outcomes);
};

BatchRunner::BatchRunner(QObject *parent)
    : QObject(parent)
    , m_pool(std::make_unique<QThreadPool>())
{
}

BatchRunner::~BatchRunner()
{
    // Running saves stop at their next tile once cancelled.
    cancel();
    m_pool->waitForDone();
}

bool BatchRunner::start(const JobOptions &options) { return start(options, std::nullopt); }

bool BatchRunner::start(const JobOptions &options, std::optional<RunPlan> plan)
{
    if (m_running)
        return false;
    auto run = std::make_shared<Run>();
    run->options = options;
    m_run = run;
    m_running = true;
    m_pool->setMaxThreadCount(options.threads > 0 ? options.threads : QThread::idealThreadCount());
    // The plan reads the file system: never on the window's thread.
    m_pool->start([this, run, plan = std::move(plan)]() mutable {
        run->plan = plan ? std::move(*plan) : planRun(run->options);
        if (run->options.watermark)
            if (const Result r = imaging::PreparedWatermark::load(run->options.waterIni, &run->watermark); !r)
                run->watermarkError = r.message;
        QMetaObject::invokeMethod(this, [this, run] {
            if (run == m_run)
                launch();
        }, Qt::QueuedConnection);
    });
    return true;
}

void BatchRunner::launch()
{
    std::shared_ptr<Run> run = m_run;
    const JobOptions &options = run->options;
    for (const PlannedEntry &planned : run->plan.entries) {
        Entry e;
        static_cast<PlannedEntry &>(e) = planned;
        run->entries.push_back(e);
    }
    run->total = int(run->entries.size()) + (options.job == Job::Merge ? 1 : 0);
    run->summary.entries = int(run->entries.size());

    // New files are flushed together at the end of the run; a removal
    // flushes the outputs it relies on first.
    run->pendingFolders.setDeferFileData(true);
    Q_EMIT progress(0, run->total);

    // One task per output key; its entries run in list order.
    QHash<QString, std::vector<int>> chains;
    std::vector<QString> order;
    for (int i = 0; i < int(run->entries.size()); ++i) {
        const QString key = run->entries[size_t(i)].key.isEmpty() ? QStringLiteral("#%1").arg(i)
                                                                  : run->entries[size_t(i)].key;
        auto &chain = chains[key];
        if (chain.empty())
            order.push_back(key);
        chain.push_back(i);
    }
    run->threadsPerTask = std::max(1, m_pool->maxThreadCount() / std::max(1, int(order.size())));
    if (order.empty()) {
        QMetaObject::invokeMethod(this, [this] { startMerge(); }, Qt::QueuedConnection);
        return;
    }
    for (const QString &key : order) {
        std::vector<int> indexes = chains.value(key);
        m_pool->start([this, run, indexes] {
            giveWayToTheWindow();
            for (int index : indexes) {
                // After a cancel the remaining entries are dropped, unprocessed.
                bool ok = true;
                QStringList lines;
                EntryResult result;
                result.index = kNotFinished;
                if (!run->cancelled) {
                    lines = run->process(run->entries[size_t(index)]);
                    result = run->entries[size_t(index)].result;
                    result.index = index;
                    ok = result.status != EntryResult::Failed;
                }
                // An entry stopped by the cancel is unfinished, not failed:
                // it left nothing behind and says nothing. (One that wrote
                // some of its outputs first says what it wrote.)
                if (!ok && run->cancelled && result.outputs.isEmpty()) {
                    lines.clear();
                    ok = true;
                    result.index = kNotFinished;
                    run->entries[size_t(index)].mergeInput.clear();
                }
                QMetaObject::invokeMethod(this, [this, run, index, lines, ok, result] {
                    if (run == m_run)
                        entryDone(index, lines, ok, result);
                }, Qt::QueuedConnection);
            }
        });
    }
}

void BatchRunner::entryDone(int index, const QStringList &lines, bool ok, const EntryResult &result)
{
    Run &run = *m_run;
    run.pending[index] = {lines, result};
    run.entries[size_t(index)].succeeded = ok;
    run.entries[size_t(index)].result = result;
    ++run.done;
    flushLines();
    Q_EMIT progress(run.done, run.total);
    if (run.done == int(run.entries.size()))
        startMerge();
}

void BatchRunner::report(const EntryResult &result)
{
    if (result.index == kNotFinished)
        return;
    RunSummary &summary = m_run->summary;
    const bool merge = m_run->options.job == Job::Merge;
    if (result.index == -1)
        summary.merged = result.status;
    else if (result.status == EntryResult::Done)
        ++summary.done;
    else if (result.status == EntryResult::Skipped)
        ++summary.skipped;
    else
        ++summary.failed;
    // A merge's savings are those of the merged file, not of its inputs.
    if (result.status == EntryResult::Done && (!merge || result.index == -1)) {
        summary.bytesBefore += result.bytesBefore;
        summary.bytesAfter += result.bytesAfter;
    }
    Q_EMIT entryFinished(result);
}

void BatchRunner::flushLines()
{
    Run &run = *m_run;
    while (true) {
        auto it = run.pending.find(run.nextLine);
        if (it == run.pending.end())
            break;
        for (const QString &text : it->second.first)
            Q_EMIT line(text);
        // A merge's entries are told once the merge knows which went in.
        if (run.options.job != Job::Merge)
            report(it->second.second);
        run.pending.erase(it);
        ++run.nextLine;
    }
}

// What became of one file of a merge.
struct BatchRunner::MergeOutcome {
    enum State { NotWritten, Written, Skipped, Failed };
    State state = NotWritten; // NotWritten: none of its images was left to merge
    Reason failure;           // Failed: why
    imaging::MergeReport report;
    qint64 bytes = 0;
    QString renamedFrom; // the planned name, when the file there changed and it took another
};

void BatchRunner::Run::writeMergePart(size_t p, imaging::CommitGroup &group, MergeOutcome *outcome)
{
    const MergePart &part = plan.mergeParts[p];
    QStringList inputs;
    for (const Entry &e : entries)
        if (e.mergePart == int(p) && e.succeeded && !e.duplicate && !e.mergeInput.isEmpty())
            inputs.append(e.mergeInput);
    if (inputs.isEmpty())
        return;
    if (part.target == Target::Skip) {
        outcome->state = MergeOutcome::Skipped;
        return;
    }
    outcome->state = MergeOutcome::Failed;
    if (cancelled) {
        outcome->failure = {.kind = Reason::Cancelled};
        return;
    }
    clearStaleTemporaryFiles(QFileInfo(part.output).path() + u'/');
    // The merged file takes the encoder settings; the metadata of one of
    // its sources would not describe it.
    imaging::SaveOptions save = saveOptions();
    save.keepMetadata = false;
    save.mayReplace = part.replacing.valid();
    save.replacing = part.replacing;
    save.group = &group;
    Result r = makeOutputFolder(QFileInfo(part.output).path());
    if (r)
        r = imaging::mergeimages(inputs, part.output, format(), options.quality, arrangement(), &outcome->report, save);
    if (r)
        outcome->state = MergeOutcome::Written;
    else
        outcome->failure = Reason::engine(r.message);
}

// The parts are named together, or none is: a merge that fails part way
// leaves every path holding what it held, and neither its parts nor the
// JPEG copies written for it stay.
void BatchRunner::Run::commitMerge(imaging::CommitGroup &group, std::vector<MergeOutcome> &outcomes)
{
    const bool partFailed = std::any_of(outcomes.cbegin(), outcomes.cend(), [](const MergeOutcome &o) {
        return o.state == MergeOutcome::Failed;
    });
    const Result committed = partFailed ? Result::failure({}) : group.commit();
    const std::vector<imaging::CommitGroup::File> files = group.files();
    for (MergeOutcome &outcome : outcomes) {
        if (outcome.state != MergeOutcome::Written)
            continue;
        if (!committed) {
            outcome.state = MergeOutcome::Failed;
            outcome.failure = partFailed ? Reason{.kind = Reason::OtherPartFailed}
                                         : Reason{.kind = Reason::NotWritten, .message = committed.message};
            continue;
        }
        for (const imaging::CommitGroup::File &file : files)
            if (file.path == outcome.report.output && !file.savedAs.isEmpty()) {
                outcome.renamedFrom = file.path;
                outcome.report.output = file.savedAs;
            }
        noteWritten(outcome.report.output, plan.mergeSignature);
        outcome.bytes = QFileInfo(outcome.report.output).size();
    }
    group.discard();
    if (!committed)
        for (Entry &e : entries)
            dropNewCopy(e);
}

// Sources go only once every part is written: a failed part keeps them
// all, so that the same run again makes the same parts.
QStringList BatchRunner::Run::removeSourcesOfMerge(const std::vector<MergeOutcome> &outcomes)
{
    if (!options.deleteSources)
        return {};
    const bool complete = std::none_of(outcomes.cbegin(), outcomes.cend(), [](const MergeOutcome &o) {
        return o.state == MergeOutcome::Failed;
    });
    if (complete) {
        std::vector<imaging::MergeReport> reports;
        for (const MergeOutcome &o : outcomes)
            reports.push_back(o.state == MergeOutcome::Written ? o.report : imaging::MergeReport());
        return removeMergedSources(reports);
    }
    if (outcomes.size() > 1 && !cancelled)
        return {outcometext::mergeSourcesKept()};
    return {};
}

void BatchRunner::startMerge()
{
    std::shared_ptr<Run> run = m_run;
    // A merge with nothing to merge: its entries that failed or were
    // skipped are told (and counted); the others went into nothing.
    auto nothingToMerge = [&] {
        if (run->options.job == Job::Merge)
            for (const Entry &e : run->entries)
                if (e.result.index != kNotFinished && e.result.status != EntryResult::Done)
                    report(e.result);
        finish();
    };
    if (run->options.job != Job::Merge || run->cancelled) {
        // A merge cancelled before it began keeps no JPEG copy made for it.
        if (run->options.job == Job::Merge)
            for (Entry &e : run->entries)
                run->dropNewCopy(e);
        nothingToMerge();
        return;
    }
    const bool any = std::any_of(run->entries.cbegin(), run->entries.cend(), [](const Entry &e) {
        return e.succeeded && !e.duplicate && !e.mergeInput.isEmpty();
    });
    if (!any || run->plan.mergeParts.empty()) {
        nothingToMerge();
        return;
    }
    m_pool->start([this, run] {
        giveWayToTheWindow();
        std::vector<MergeOutcome> outcomes(run->plan.mergeParts.size());
        imaging::CommitGroup group;
        for (size_t p = 0; p < outcomes.size(); ++p)
            run->writeMergePart(p, group, &outcomes[p]);
        run->commitMerge(group, outcomes);
        const QStringList deleteLines = run->removeSourcesOfMerge(outcomes);
        QMetaObject::invokeMethod(this, [this, run, outcomes, deleteLines] { tellMerge(run, outcomes, deleteLines); },
                                  Qt::QueuedConnection);
    });
}

// On the window's thread: the merge's lines, then its results and totals.
void BatchRunner::tellMerge(const std::shared_ptr<Run> &run, const std::vector<MergeOutcome> &outcomes,
                            const QStringList &deleteLines)
{
    if (run != m_run)
        return;
    const std::vector<MergePart> &parts = run->plan.mergeParts;
    const bool split = parts.size() > 1;
    const int cap = run->options.mergeMaxHeight;
    for (size_t p = 0; p < parts.size(); ++p) {
        const MergeOutcome &o = outcomes[p];
        for (const imaging::MergeReport::Skipped &skipped : o.report.skipped)
            Q_EMIT line(outcometext::unreadableMergeImage(skipped.path, skipped.reason));
        switch (o.state) {
        case MergeOutcome::NotWritten:
            break;
        case MergeOutcome::Skipped:
            Q_EMIT line(outcometext::mergeExists(parts[p].output));
            break;
        case MergeOutcome::Written: {
            if (!o.renamedFrom.isEmpty())
                Q_EMIT line(outcometext::mergeSavedAs(o.renamedFrom, o.report.output));
            Q_EMIT line(outcometext::mergeWritten(o.report.output, split, o.report.size.height(), cap));
            break;
        }
        case MergeOutcome::Failed:
            Q_EMIT line(outcometext::mergeFailed(parts[p].output, split, o.failure));
            break;
        }
    }
    if (split && run->plan.mergeFormatLimit > 0)
        Q_EMIT line(outcometext::mergeSplit(run->plan));
    for (const QString &file : std::as_const(run->plan.earlierMergeFiles))
        Q_EMIT line(outcometext::earlierMergeFile(file));
    for (const QString &text : deleteLines)
        Q_EMIT line(text);
    // The totals are counted from the results reported, as the
    // entries of the JSON summary are.
    reportMerge(*run, outcomes);
    ++run->done;
    Q_EMIT progress(run->done, run->total);
    finish();
}

// The entries of a merge, now that it is known which went in, then the
// merged files: one result whose outputs are the parts written.
void BatchRunner::reportMerge(Run &run, const std::vector<MergeOutcome> &outcomes)
{
    EntryResult total;
    total.index = -1;
    total.source = run.plan.mergeOutput;
    bool written = false;
    bool skipped = false;
    std::optional<Reason> failure;
    for (size_t p = 0; p < outcomes.size(); ++p) {
        const MergeOutcome &o = outcomes[p];
        if (o.state == MergeOutcome::Written) {
            written = true;
            total.outputs.append(o.report.output);
            total.bytesAfter += o.bytes;
        } else if (o.state == MergeOutcome::Skipped) {
            skipped = true;
            total.notes.push_back({.kind = Note::MergePartExists, .path = run.plan.mergeParts[p].output});
        } else if (o.state == MergeOutcome::Failed && !failure) {
            failure = Reason{.kind = Reason::Merge, .message = o.failure.message,
                             .path = outcomes.size() > 1 ? run.plan.mergeParts[p].output : QString(),
                             .cause = o.failure.kind};
        }
    }
    for (const Entry &e : run.entries) {
        if (e.result.index == kNotFinished)
            continue;
        EntryResult result = e.result;
        // succeeded: its file was there to merge (a source that then could
        // not go to the trash still went into its part).
        if (e.succeeded && e.mergePart >= 0 && size_t(e.mergePart) < outcomes.size()) {
            const MergeOutcome &o = outcomes[size_t(e.mergePart)];
            const auto bad = std::find_if(o.report.skipped.cbegin(), o.report.skipped.cend(),
                                          [&](const imaging::MergeReport::Skipped &s) { return s.path == e.mergeInput; });
            if (bad != o.report.skipped.cend()) {
                result.status = EntryResult::Failed;
                result.reason = Reason::engine(bad->reason);
            } else if (o.state == MergeOutcome::Failed) {
                result.status = EntryResult::Failed;
                result.reason = {.kind = Reason::NotMerged, .message = o.failure.message, .cause = o.failure.kind};
            } else if (o.state == MergeOutcome::Skipped) {
                // Its file was left as it was: it went into nothing.
                result.status = EntryResult::Skipped;
                result.reason = {.kind = Reason::Exists};
            } else if (o.state == MergeOutcome::Written) {
                total.bytesBefore += result.bytesBefore;
            }
        }
        this->report(result);
    }
    if (outcomes.size() > 1 && run.plan.mergeFormatLimit > 0)
        total.notes.push_back({.kind = Note::MergeSplit, .format = run.plan.format,
                               .parts = int(run.plan.mergeParts.size()), .limit = run.plan.mergeFormatLimit});
    for (const QString &file : std::as_const(run.plan.earlierMergeFiles))
        total.notes.push_back({.kind = Note::EarlierMergeFile, .path = file});
    // Named after the first file written: the first part may be one left as it was.
    if (!total.outputs.isEmpty())
        total.source = total.outputs.front();
    if (failure) {
        total.status = EntryResult::Failed;
        total.reason = *failure;
    } else if (!written && skipped) {
        total.status = EntryResult::Skipped;
        total.reason = {.kind = Reason::Exists};
    } else {
        total.status = written ? EntryResult::Done : EntryResult::Failed;
    }
    this->report(total);
}

void BatchRunner::finish()
{
    // The names the run gave its outputs go to disk before it is over; on a
    // pool thread, since flushing waits for the disk.
    std::shared_ptr<Run> pending = m_run;
    if (!pending->pendingFolders.isEmpty()) {
        m_pool->start([this, pending] {
            pending->pendingFolders.flushAll();
            QMetaObject::invokeMethod(this, [this, pending] {
                if (pending == m_run)
                    finish();
            }, Qt::QueuedConnection);
        });
        return;
    }
    Run &run = *m_run;
    run.summary.cancelled = run.cancelled;
    run.summary.notStarted = 0;
    for (const Entry &e : run.entries)
        if (e.result.index == kNotFinished)
            ++run.summary.notStarted;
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

RunSummary BatchRunner::run(const JobOptions &options, std::optional<RunPlan> plan)
{
    RunSummary summary;
    QEventLoop loop;
    const auto connection = connect(this, &BatchRunner::finished, &loop, [&](const RunSummary &s) {
        summary = s;
        loop.quit();
    });
    if (start(options, std::move(plan)))
        loop.exec();
    disconnect(connection);
    return summary;
}

} // namespace pixvane
