#include "batch/runplan.h"

#include "batch/jobplan.h"
#include "imaging/convert.h"
#include "imaging/formats.h"
#include "imaging/frames.h"
#include "imaging/loader.h"
#include "util/fileid.h"
#include "util/helpers.h"
#include "util/regularfile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <mutex>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pixvane {

// Composing first makes "e" plus a combining accent equal to the single accented letter; folding
// then makes "A.JPG" equal to "a.jpg". Names differing just in these ways count as one name here,
// even on a file system that keeps them apart.
QString foldedName(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

namespace {

QString withSlash(QString folder)
{
    // An empty folder stays empty: a slash would turn a name relative to the working directory
    // into one at the root.
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// Keeps the trailing slash: "out/a.jpg" gives "out/". Without a slash lastIndexOf is -1, the
// length becomes 0 and the folder is empty.
QString folderOf(const QString &path) { return path.left(path.lastIndexOf(u'/') + 1); }

QString nameOf(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// The folder as the system resolves it (links followed), for comparing.
QString folderKey(const QString &folder)
{
    // The "_" stands in for a file name, giving pathKey a file's path to resolve; chopped(2) takes
    // "/_" off again. An empty folder is looked up as "./", the working directory.
    return pathKey(withSlash(folder.isEmpty() ? QStringLiteral("./") : folder) + u'_').chopped(2);
}

} // namespace

namespace outputlist {

namespace {

// Held by record() while it appends, so worker threads of this process write their lines one at a
// time.
std::mutex g_mutex;

QString listPath(const QString &folder) { return withSlash(folder) + QLatin1String(kFileName); }

constexpr qint64 kMaxListBytes = 64 * 1024 * 1024;

// What one line of the list says about an output: the signature of the sources it was made from,
// and its size and time just after writing. A later difference in size or time means someone
// changed the file.
struct Record {
    QString signature;
    qint64 size = -1;
    qint64 mtimeNs = 0;
};

// The records of folder's list by folded output name; the last line of a name counts.
QHash<QString, Record> readList(const QString &folder)
{
    QHash<QString, Record> records;
    // The list only grows by a line per output; a huge one is not ours, and
    // a pipe of that name is never waited on.
    const FileBytes file = readRegularFile(listPath(folder), kMaxListBytes);
    for (const QByteArray &line : file.bytes.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split('\t');
        if (fields.size() != 4)
            continue;
        Record r;
        r.signature = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[1]));
        r.size = fields[2].toLongLong();
        r.mtimeNs = fields[3].toLongLong();
        records.insert(foldedName(QString::fromUtf8(QByteArray::fromPercentEncoding(fields[0]))), r);
    }
    return records;
}

} // namespace

// The list of folder once per plan.
class ListCache {
public:
    // The reference points into m_lists, and a call for another folder may insert and invalidate
    // it, so use it at once. Lines appended to a list after its first lookup are not seen.
    const QHash<QString, Record> &of(const QString &folder)
    {
        // The cleaned absolute path makes "out" and "./out/" share one cached list.
        const QString key = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        auto it = m_lists.find(key);
        if (it == m_lists.end())
            it = m_lists.insert(key, readList(folder));
        return *it;
    }

private:
    QHash<QString, QHash<QString, Record>> m_lists;
};

// Declared ahead because the overload that reads the list itself is defined first and calls this
// one.
bool isOursFrom(const QHash<QString, Record> &records, const QString &folder, const QString &name,
                const QString &signature);

// Hashes path, size and modification time of the sources, not their contents. An edited source,
// another order of merge inputs or one more input gives a new signature, so the earlier output no
// longer passes as a rerun. A missing source goes in with the default stamp.
QString signatureOf(const QStringList &sources)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &source : sources) {
        const FileStamp stamp = stampOf(source);
        hash.addData(QDir::cleanPath(QFileInfo(source).absoluteFilePath()).toUtf8());
        hash.addData(QByteArray::number(stamp.size) + ':' + QByteArray::number(stamp.mtimeNs) + '\n');
    }
    // 32 of the 64 hex digits are kept, 128 bits of the hash.
    return QString::fromLatin1(hash.result().toHex().left(32));
}

void record(const QString &folder, const QString &name, const QString &signature)
{
    const FileStamp output = stampOf(withSlash(folder) + name);
    if (!output.valid())
        return;
    const QByteArray line = name.toUtf8().toPercentEncoding() + '\t' + signature.toUtf8().toPercentEncoding() + '\t'
        + QByteArray::number(output.size) + '\t' + QByteArray::number(output.mtimeNs) + '\n';
    const std::lock_guard lock(g_mutex);
#ifndef Q_OS_WIN
    // One write of a whole line in append mode: lines of runs side by side
    // do not mix.
    // Not blocking on a pipe of that name (no reader: the open fails), and
    // writing into nothing but a regular file.
    const int fd = ::open(QFile::encodeName(listPath(folder)).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    }
    ::close(fd);
#else
    QFile file(listPath(folder));
    if (file.open(QIODevice::Append))
        file.write(line);
#endif
}

// Reads the list anew on each call; for many names in one folder Planner goes through ListCache
// and the other overload.
bool isOursFrom(const QString &folder, const QString &name, const QString &signature)
{
    return isOursFrom(readList(folder), folder, name, signature);
}

// Three things must hold: the name is recorded, it was made from the same sources, and the file on
// disk still has the recorded size and time. An output recorded with 1000 bytes that now has 1200
// is treated as the user's.
bool isOursFrom(const QHash<QString, Record> &records, const QString &folder, const QString &name,
                const QString &signature)
{
    const auto it = records.constFind(foldedName(name));
    if (it == records.cend() || it->signature != signature)
        return false;
    const FileStamp now = stampOf(withSlash(folder) + name);
    return now.valid() && now.size == it->size && now.mtimeNs == it->mtimeNs;
}

bool holdsOnlyOurOutputs(const QString &folder)
{
    const QHash<QString, Record> records = readList(folder);
    if (records.isEmpty())
        return false;
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    int ours = 0;
    for (const QString &file : files) {
        if (file == QLatin1String(kFileName))
            continue;
        // Ours as written: a file the user changed since (or put there
        // under one of our names) makes the folder theirs.
        const auto it = records.constFind(foldedName(file));
        if (it == records.cend())
            return false;
        const FileStamp now = stampOf(withSlash(folder) + file);
        if (!now.valid() || now.size != it->size || now.mtimeNs != it->mtimeNs)
            return false;
        ++ours;
    }
    return ours > 0;
}

QString problemWith(const QString &folder)
{
    const FileBytes file = readRegularFile(listPath(folder), kMaxListBytes);
    return file.ok() || file.status == FileBytes::Missing ? QString() : file.message;
}

} // namespace outputlist

// Blanks around the word and its case do not matter: " Keep " gives KeepBoth. An unknown word
// gives nullopt, leaving the caller to report it.
std::optional<ExistingPolicy> existingPolicyFromText(const QString &text)
{
    static const std::pair<const char *, ExistingPolicy> names[] = {
        {"auto", ExistingPolicy::Auto}, {"replace", ExistingPolicy::Replace},
        {"keep", ExistingPolicy::KeepBoth}, {"skip", ExistingPolicy::Skip}};
    for (const auto &[name, policy] : names)
        if (text.trimmed().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return policy;
    return std::nullopt;
}

// Returns the same words that existingPolicyFromText reads, so a policy survives being written out
// and read back; change both together.
QString existingPolicyText(ExistingPolicy policy)
{
    switch (policy) {
    case ExistingPolicy::Auto: return QStringLiteral("auto");
    case ExistingPolicy::Replace: return QStringLiteral("replace");
    case ExistingPolicy::KeepBoth: return QStringLiteral("keep");
    case ExistingPolicy::Skip: return QStringLiteral("skip");
    }
    return {};
}

namespace {

// Decides every output name of a run against the names on disk, the run's
// sources and the names the run has already given out.
class Planner {
public:
    // Keeps a reference, not a copy: the plan must outlive the planner, and source keys added to
    // it later are seen by place().
    explicit Planner(RunPlan &plan)
        : m_plan(plan)
    {
    }

    // Reserves a source's own name: no output of the run takes it.
    void reserveSource(const QString &source) { m_reserved.insert(nameKey(source)); }
    bool isTaken(const QString &path) const { return m_reserved.contains(nameKey(path)); }
    bool stemTaken(const QString &folder, const QString &stem) const
    {
        return m_stems.contains(keyOfFolder(folder) + u'/' + foldedName(stem));
    }

    // Where an output planned at `wanted` goes. `own` is the entry's
    // source when the output may replace it (same name and format). A file
    // the output replaces is recorded in *replacing as it is now; only a
    // regular file is ever replaced.
    std::pair<QString, Target> place(const QString &wanted, const PlannedEntry *own, const QString &signature,
                                     QHash<QString, FileStamp> *replacing)
    {
        const QString key = nameKey(wanted);
        if (own && key == nameKey(own->source) && !own->sourceKey.isEmpty() && fileKey(wanted) == own->sourceKey) {
            m_reserved.insert(key);
            replacing->insert(wanted, own->stamp);
            return {wanted, Target::InPlace};
        }
        const bool taken = m_reserved.contains(key) || m_plan.sourceKeys.contains(fileKey(wanted));
        if (!taken && present(wanted)) {
            Target target = Target::New;
            switch (m_plan.policy) {
            case ExistingPolicy::Replace: target = Target::Replace; break;
            case ExistingPolicy::Skip: return {wanted, Target::Skip};
            case ExistingPolicy::KeepBoth: target = Target::Renamed; break;
            case ExistingPolicy::Auto:
                target = ours(folderOf(wanted), nameOf(wanted), signature) ? Target::Rerun : Target::Renamed;
                break;
            }
            const FileStamp there = stampOf(wanted);
            if (target != Target::Renamed && there.valid()) {
                m_reserved.insert(key);
                replacing->insert(wanted, there);
                return {wanted, target};
            }
        } else if (!taken) {
            m_reserved.insert(key);
            return {wanted, Target::New};
        }
        const QString free = freeName(wanted);
        m_reserved.insert(nameKey(free));
        return {free, Target::Renamed};
    }

    // The stem that a cut's pieces ("<stem>_cut_<i>_.<ext>") are named after.
    // The earlier pieces a rerun or replace may replace go into *replacing.
    std::pair<QString, Target> placeStem(const QString &folder, const QString &stem, const QString &signature,
                                         QHash<QString, FileStamp> *replacing)
    {
        for (int n = 1;; ++n) {
            const QString candidate = n == 1 ? stem : numbered(stem, n);
            const QString key = keyOfFolder(folder) + u'/' + foldedName(candidate);
            if (m_stems.contains(key))
                continue;
            const QStringList existing = piecesPresent(folder, candidate);
            Target target = Target::New;
            if (!existing.isEmpty()) {
                switch (m_plan.policy) {
                case ExistingPolicy::Replace: target = Target::Replace; break;
                case ExistingPolicy::Skip: return {candidate, Target::Skip};
                case ExistingPolicy::KeepBoth: target = Target::Renamed; break;
                case ExistingPolicy::Auto:
                    target = std::all_of(existing.cbegin(), existing.cend(), [&](const QString &piece) {
                        return ours(folder, piece, signature);
                    }) ? Target::Rerun : Target::Renamed;
                    break;
                }
                if (target == Target::Renamed)
                    continue;
                for (const QString &piece : existing)
                    if (const FileStamp there = stampOf(withSlash(folder) + piece); there.valid())
                        replacing->insert(withSlash(folder) + piece, there);
            }
            m_stems.insert(key);
            return {candidate, n == 1 ? target : Target::Renamed};
        }
    }

    // "name (n).ext"
    static QString numbered(const QString &name, int n)
    {
        // A dot in first place is not an extension: ".hidden" becomes ".hidden (2)", while
        // "a.tar.gz" becomes "a.tar (2).gz".
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString stem = dot > 0 ? name.left(dot) : name;
        const QString ext = dot > 0 ? name.mid(dot) : QString();
        return stem + QStringLiteral(" (%1)").arg(n) + ext;
    }

    // Counts from 2 because the plain name is the first. The result is not reserved; the caller
    // must do so before asking again, or it gets the same name twice.
    QString freeName(const QString &wanted)
    {
        for (int n = 2;; ++n) {
            const QString candidate = folderOf(wanted) + numbered(nameOf(wanted), n);
            if (!m_reserved.contains(nameKey(candidate)) && !present(candidate))
                return candidate;
        }
    }

    bool isOurs(const QString &path, const QString &signature) { return ours(folderOf(path), nameOf(path), signature); }

private:
    bool ours(const QString &folder, const QString &name, const QString &signature)
    {
        return outputlist::isOursFrom(m_lists.of(folder), folder, name, signature);
    }

    QString nameKey(const QString &path) const { return keyOfFolder(folderOf(path)) + u'/' + foldedName(nameOf(path)); }

    // folderKey() once per folder of the plan: the plan creates no folder,
    // so each resolves the same throughout.
    const QString &keyOfFolder(const QString &folder) const
    {
        auto it = m_folderKeys.constFind(folder);
        if (it == m_folderKeys.cend())
            it = m_folderKeys.insert(folder, folderKey(folder));
        return *it;
    }

    const QSet<QString> &listing(const QString &folder)
    {
        const QString key = keyOfFolder(folder);
        auto it = m_listings.find(key);
        if (it == m_listings.end()) {
            QSet<QString> names;
            for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                names.insert(foldedName(name));
            it = m_listings.insert(key, names);
        }
        return *it;
    }

    bool present(const QString &path)
    {
        // The listing finds names that differ in case or accent form; the direct questions find
        // what it missed, and isSymLink catches a dangling link, for which exists() is false.
        return listing(folderOf(path)).contains(foldedName(nameOf(path))) || QFileInfo(path).exists()
            || QFileInfo(path).isSymLink();
    }

    // The names of earlier pieces cut from stem in folder.
    QStringList piecesPresent(const QString &folder, const QString &stem)
    {
        // Matches by prefix whatever follows, so pieces of an earlier run with another count or
        // extension are found too. The folder is read afresh on each call.
        const QString prefix = foldedName(stem + QStringLiteral("_cut_"));
        QStringList found;
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (foldedName(name).startsWith(prefix))
                found.append(name);
        return found;
    }

    RunPlan &m_plan;
    outputlist::ListCache m_lists;
    QHash<QString, QSet<QString>> m_listings;
    QSet<QString> m_reserved; // name keys of sources and of outputs given out
    QSet<QString> m_stems;    // cut stems given out
    mutable QHash<QString, QString> m_folderKeys;
};

} // namespace

namespace {

// The header of an entry's source, from its probe when the probe read it;
// false, the entry refused, when it cannot be read.
bool headerOf(PlannedEntry &e, imaging::ImageInfo *info)
{
    if (e.probe.infoRead) {
        *info = e.probe.info;
        return true;
    }
    if (const Result r = imaging::imageInfo(e.source, info); !r) {
        e.refusal = Reason::engine(r.message);
        return false;
    }
    return true;
}

// With no-larger: an output larger than the source is not written, unless
// it is in the source's own format and size, where the source's bytes are
// the fallback (SaveOptions::noLargerThan).
bool skipsIfLarger(const JobOptions &options, const PlannedEntry &e, const QString &format)
{
    if (!options.noLarger)
        return false;
    const imaging::EncoderInfo *from = imaging::encoderFor(e.extension);
    const imaging::EncoderInfo *to = imaging::encoderFor(format);
    const bool sameFormat = from && to ? from->encoder == to->encoder : e.extension == format;
    return !sameFormat || !options.keepSize;
}

// The order an entry's outputs are written in, and which is its own.
void takeOwnOutput(PlannedEntry &e)
{
    // The source is read for every output: the one that replaces it goes last.
    std::stable_partition(e.outputs.begin(), e.outputs.end(),
                          [](const PlannedOutput &o) { return o.target != Target::InPlace; });
    // The entry's own output is the first it writes; every output skipped,
    // the entry is.
    const auto first = std::find_if(e.outputs.cbegin(), e.outputs.cend(),
                                    [](const PlannedOutput &o) { return o.target != Target::Skip; });
    const PlannedOutput &own = first != e.outputs.cend() ? *first : e.outputs.front();
    e.dest = own.dest;
    e.target = own.target;
    e.skipIfLarger = own.skipIfLarger;
    e.key = fileKey(e.dest);
}

// The outputs of one source of a compress: every size and format asked,
// named by the pattern and placed like every output. `number` is the
// entry's place in the list, from 1. The header is read once, when the
// pattern needs the output's size or the source's date.
void planOutputs(Planner &planner, const JobOptions &options, PlannedEntry &e, int number)
{
    const QString pattern = effectiveNamePattern(options);
    NameFields fields;
    fields.name = baseName(e.source);
    fields.ext = QFileInfo(e.source).suffix();
    fields.n = number;
    imaging::ImageInfo info;
    const bool sized = pattern.contains(QStringLiteral("{width}")) || pattern.contains(QStringLiteral("{height}"));
    const bool dated = pattern.contains(QStringLiteral("{date}"));
    if ((sized || dated) && !headerOf(e, &info))
        return;
    if (dated)
        fields.date = !info.dateTaken.isEmpty()
            ? info.dateTaken
            : QDateTime::fromMSecsSinceEpoch(e.stamp.mtimeNs / 1000000).toString(QStringLiteral("yyyy-MM-dd"));
    for (const QSize &size : compressSizes(options)) {
        int width = info.width;
        int height = info.height;
        if (sized && !options.keepSize) {
            if (!imaging::resizedSize(info.width, info.height, size.width(), options.resizeMode, &width, &height,
                                      size.height())) {
                e.refusal = {.kind = Reason::InvalidSize};
                e.outputs.clear();
                return;
            }
            if (options.noEnlarge && imaging::namesASize(options.resizeMode) && info.width <= width && info.height <= height) {
                width = info.width;
                height = info.height;
            }
        }
        fields.width = width;
        fields.height = height;
        const QString name = expandNamePattern(pattern, fields);
        // The fields come from names and numbers, never a folder; checked all the same.
        if (name.trimmed().isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(u'\\')) {
            e.refusal = {.kind = Reason::InvalidName, .path = name};
            e.outputs.clear();
            return;
        }
        for (const QString &format : compressFormats(options)) {
            PlannedOutput o;
            o.format = format;
            o.size = size.width();
            o.boxHeight = size.height();
            o.width = sized ? width : 0;
            o.height = sized ? height : 0;
            // An output may replace its own source (the same name and
            // format), never another file of the run.
            std::tie(o.dest, o.target) = planner.place(e.outFolder + name + u'.' + format, &e, e.signature, &e.replacing);
            if (o.target == Target::Renamed)
                e.notes.push_back({.kind = Note::FreeName, .path = o.dest});
            o.skipIfLarger = skipsIfLarger(options, e, format);
            e.outputs.push_back(o);
        }
    }
    takeOwnOutput(e);
}


// The frames of an entry's source (as its probe counted them) and the
// fewest that its outputs keep.
void countFrames(PlannedEntry &e, const RunPlan &plan, const JobOptions &options)
{
    const imaging::SourceFrames frames = e.probe.valid() ? e.probe.frames : imaging::sourceFrames(e.source);
    const auto keeps = [&](const QString &format) {
        return e.probe.valid() ? imaging::keepsFramesOf(format, e.probe.format) : imaging::keepsFrames(format, e.source);
    };
    e.frames = frames.frames;
    e.outputFrames = options.job == Job::Compress && keeps(plan.format) ? frames.readable : 1;
    for (PlannedOutput &o : e.outputs) {
        o.outputFrames = keeps(o.format) ? frames.readable : 1;
        e.outputFrames = std::min(e.outputFrames, o.outputFrames);
    }
}

// Entries that write one output run in list order, the last one's file
// stays: the sources of the others show in no output and stay too.
void keepSourcesOfOverwritten(RunPlan &plan)
{
    QHash<QString, qsizetype> lastOfKey;
    for (qsizetype i = 0; i < qsizetype(plan.entries.size()); ++i)
        if (!plan.entries[size_t(i)].key.isEmpty())
            lastOfKey.insert(plan.entries[size_t(i)].key, i);
    for (qsizetype i = 0; i < qsizetype(plan.entries.size()); ++i) {
        PlannedEntry &e = plan.entries[size_t(i)];
        // The pages of a chapter share its strips' key and all go with them.
        if (e.stitchLead >= 0)
            continue;
        if (e.removal == PlannedEntry::Removal::Trash && !e.key.isEmpty() && lastOfKey.value(e.key) != i)
            e.removal = PlannedEntry::Removal::KeptOverwritten;
    }
}

// Which sources go to the trash, and what their outputs keep of their
// frames: a source whose output cannot keep every frame is neither
// replaced nor removed.
void planFramesAndRemovals(RunPlan &plan, const JobOptions &options)
{
    for (PlannedEntry &e : plan.entries) {
        if (e.duplicate || !e.image || !e.refusal.isEmpty() || !e.stamp.valid() || e.target == Target::Skip)
            continue;
        const bool partSkipped = e.mergePart >= 0 && plan.mergeParts[size_t(e.mergePart)].target == Target::Skip;
        // A compress removes its source only when no output is in its
        // format (jpg to jpeg does), none replaces it and none is skipped.
        const bool compressRemoves = std::all_of(e.outputs.cbegin(), e.outputs.cend(), [&](const PlannedOutput &o) {
            return o.format != e.extension && o.target != Target::InPlace && o.target != Target::Skip;
        });
        const bool anySkipped = std::any_of(e.outputs.cbegin(), e.outputs.cend(),
                                            [](const PlannedOutput &o) { return o.target == Target::Skip; });
        const auto inPlace = std::find_if(e.outputs.begin(), e.outputs.end(),
                                          [](const PlannedOutput &o) { return o.target == Target::InPlace; });
        const bool removes = options.deleteSources
            && (options.job == Job::Cut || (options.job == Job::Compress && compressRemoves)
                || (options.job == Job::Merge && plan.listedFiles.contains(e.sourceKey) && !partSkipped));
        // Kept by the rules though removal was asked for: the entry says so.
        PlannedEntry::Removal kept = PlannedEntry::Removal::None;
        if (options.deleteSources && options.job == Job::Compress && anySkipped)
            kept = PlannedEntry::Removal::KeptOutputSkipped;
        else if (options.deleteSources && options.job == Job::Compress && inPlace == e.outputs.end())
            kept = PlannedEntry::Removal::KeptSameFormat;
        else if (options.deleteSources && options.job == Job::Merge && !plan.listedFiles.contains(e.sourceKey))
            kept = PlannedEntry::Removal::KeptFromFolder;
        if (options.job != Job::Compress && !removes) {
            e.removal = kept;
            continue;
        }
        countFrames(e, plan, options);
        if (e.outputFrames >= e.frames) {
            e.removal = removes ? PlannedEntry::Removal::Trash : kept;
            continue;
        }
        if (inPlace != e.outputs.end() && inPlace->outputFrames < e.frames) {
            e.refusal = {.kind = Reason::Frames, .frames = e.frames, .outputFrames = inPlace->outputFrames};
            e.replacing.clear();
        } else if (removes) {
            e.removal = PlannedEntry::Removal::KeptForFrames;
        }
    }
    keepSourcesOfOverwritten(plan);
}


// Stitch: the pages of each folder, in list order, make a chapter, whose
// strips are named after the folder and decided once, for all its pages.
void planChapters(Planner &planner, RunPlan &plan)
{
    QHash<QString, int> leads; // by folder
    std::vector<int> order;
    for (int i = 0; i < int(plan.entries.size()); ++i) {
        PlannedEntry &e = plan.entries[size_t(i)];
        if (e.duplicate || !e.image || !e.refusal.isEmpty())
            continue;
        const QString folder = folderKey(folderOf(e.source));
        if (!leads.contains(folder)) {
            leads.insert(folder, i);
            order.push_back(i);
        }
        e.stitchLead = leads.value(folder);
        plan.entries[size_t(e.stitchLead)].stitchPages.append(e.source);
    }
    for (const int lead : order) {
        PlannedEntry &l = plan.entries[size_t(lead)];
        l.signature = outputlist::signatureOf(l.stitchPages);
        QString name = QFileInfo(QDir::cleanPath(QFileInfo(l.source).absolutePath())).fileName();
        if (name.isEmpty())
            name = QCoreApplication::translate("batch", "章节");
        std::tie(l.cutStem, l.target) = planner.placeStem(l.outFolder, name, l.signature, &l.replacing);
        if (l.target == Target::Renamed)
            l.notes.push_back({.kind = Note::StemTaken, .path = l.cutStem});
        l.key = fileKey(l.outFolder + l.cutStem);
    }
    for (PlannedEntry &e : plan.entries)
        if (e.stitchLead >= 0 && e.stitchPages.isEmpty()) {
            const PlannedEntry &l = plan.entries[size_t(e.stitchLead)];
            e.signature = l.signature;
            e.outFolder = l.outFolder;
            e.cutStem = l.cutStem;
            e.target = l.target;
            e.key = l.key;
        }
}

// The list lines and their bases, the blank ends left out as the run does.
struct ListLines {
    QStringList lines;
    QStringList bases;
    QList<bool> undecodable;
};

ListLines listLines(const JobOptions &options)
{
    ListLines l;
    qsizetype first = 0;
    qsizetype last = options.list.size();
    while (first < last && options.list[first].trimmed().isEmpty())
        ++first;
    while (last > first && options.list[last - 1].trimmed().isEmpty())
        --last;
    l.lines = options.list.mid(first, last - first);
    if (!options.lineBases.isEmpty())
        l.bases = options.lineBases.mid(first, last - first);
    if (!options.lineUndecodable.isEmpty())
        l.undecodable = options.lineUndecodable.mid(first, last - first);
    return l;
}

// The files that lines of the list name themselves (not through a folder).
void noteListedFiles(const ListLines &l, RunPlan *plan)
{
    for (qsizetype i = 0; i < l.lines.size(); ++i)
        if (const QString &line = l.lines[i]; i >= l.undecodable.size() || !l.undecodable[i])
            if (QFileInfo info(line); info.isFile() || QFileInfo(line.trimmed()).isFile())
            plan->listedFiles.insert(fileKey(info.isFile() ? line : line.trimmed()));
}

// Entry i of the expanded list: its source as it is now, and where its
// outputs go. `listed` holds the keys of the sources before it.
PlannedEntry planEntry(Planner &planner, RunPlan &plan, const ExpandedList &list, qsizetype i,
                       const JobOptions &options, QSet<QString> *listed)
{
    PlannedEntry e;
    e.source = list.entries[i];
    e.extension = sourceExtension(e.source);
    e.image = imaging::isImageExtension(e.extension);
    if (list.unreadable[i]) {
        e.refusal = {.kind = Reason::UndecodableName};
        return e;
    }
    // One open of an image for its type, header and frames, and its
    // identity as read.
    if (e.image)
        e.probe = imaging::probeSource(e.source);
    if (e.probe.valid()) {
        e.stamp = e.probe.stamp;
        e.sourceKey = fileKey(e.stamp);
    }
    if (e.sourceKey.isEmpty())
        e.sourceKey = QFileInfo::exists(e.source) ? fileKey(e.source) : QString();
    if (!e.probe.valid())
        e.stamp = stampOf(e.source);
    // Only a regular file is read: a pipe would hold the run, and
    // nothing is promised for what cannot be read.
    if (e.image && !e.stamp.valid()) {
        if (const QString why = whyNotAFile(e.source); !why.isEmpty())
            e.refusal = {.kind = Reason::NotAFile, .message = why};
    }
    // One file listed twice, by any spelling, is done once.
    if (!e.sourceKey.isEmpty()) {
        e.duplicate = listed->contains(e.sourceKey);
        listed->insert(e.sourceKey);
        plan.sourceKeys.insert(e.sourceKey);
        plan.sourcePaths.insert(pathKey(e.source));
        planner.reserveSource(e.source);
    }
    e.outFolder = outputFolder(options.outdir, list.bases[i], e.source);
    return e;
}

// How the images of a merge are packed into its parts, by the sizes their
// headers declare (a WebP's JPEG copy has its source's size), as the merge
// lays them out: no higher than the cap, and along the merge no longer than
// the largest side the format stores (left to right: the widths, as heights
// of the layout turned). Empty: one part holds them all.
std::vector<imaging::MergePartLayout> mergeLayouts(RunPlan &plan, const JobOptions &options,
                                                   const std::vector<size_t> &inputEntries)
{
    std::vector<imaging::MergePartLayout> layouts;
    imaging::MergeArrangement arrangement = mergeArrangementOf(options);
    const bool across = arrangement.direction == imaging::MergeArrangement::Horizontal && arrangement.columns < 2;
    const imaging::EncoderInfo *encoder = imaging::encoderFor(plan.format);
    const int formatSide = encoder ? encoder->maxSide : 0;
    const int userCap = across ? 0 : options.mergeMaxHeight;
    const bool formatBinds = formatSide > 0 && (userCap <= 0 || formatSide < userCap);
    const int cap = formatBinds ? formatSide : userCap;
    if (cap <= 0 || inputEntries.size() < 2)
        return layouts;
    std::vector<QSize> sizes;
    for (const size_t i : inputEntries) {
        const PlannedEntry &e = plan.entries[i];
        imaging::ImageInfo info = e.probe.info;
        const bool read = e.probe.infoRead || imaging::imageInfo(e.source, &info);
        sizes.push_back(read ? QSize(info.width, info.height) : QSize());
        if (across)
            sizes.back().transpose();
    }
    arrangement.direction = imaging::MergeArrangement::Vertical;
    layouts = imaging::splitByHeight(sizes, arrangement, cap);
    if (formatBinds && layouts.size() > 1) {
        plan.mergeFormatLimit = formatSide;
        // An image the format cannot hold is not set apart in a
        // file of its own: the merge fails whole, as it says.
        if (std::any_of(layouts.cbegin(), layouts.cend(), [](const imaging::MergePartLayout &l) { return l.exceeds; }))
            layouts = {{0, int(inputEntries.size()), imaging::splitByHeight(sizes, arrangement, 0).front().height, true}};
    }
    return layouts;
}

// Files of ours from an earlier merge of the same images under names this
// one does not write.
void noteEarlierMergeFiles(RunPlan &plan, const QString &wanted, bool split)
{
    const qsizetype dot = wanted.lastIndexOf(u'.');
    auto earlier = [&](const QString &path) {
        return QFileInfo(path).isFile() && outputlist::isOursFrom(folderOf(path), nameOf(path), plan.mergeSignature);
    };
    if (split && earlier(wanted))
        plan.earlierMergeFiles.append(wanted);
    for (int k = split ? int(plan.mergeParts.size()) + 1 : 1;; ++k) {
        const QString name = wanted.left(dot) + QStringLiteral("-%1").arg(k) + wanted.mid(dot);
        if (!earlier(name))
            break;
        plan.earlierMergeFiles.append(name);
    }
}

// The parts of a merge and where each of its images goes.
void planMerge(Planner &planner, RunPlan &plan, const JobOptions &options)
{
    QStringList inputs;
    std::vector<size_t> inputEntries;
    for (size_t i = 0; i < plan.entries.size(); ++i)
        if (const PlannedEntry &e = plan.entries[i]; !e.duplicate && e.image && e.refusal.isEmpty()) {
            inputs.append(e.source);
            inputEntries.push_back(i);
        }
    plan.mergeSignature = outputlist::signatureOf(inputs);
    const QString wanted = imaging::outputname(plan.entries.back().outFolder + options.mergeName.trimmed(), plan.format);
    std::vector<imaging::MergePartLayout> layouts = mergeLayouts(plan, options, inputEntries);
    if (layouts.empty())
        layouts.push_back({0, int(inputs.size()), 0, false});
    const qsizetype dot = wanted.lastIndexOf(u'.');
    for (size_t p = 0; p < layouts.size(); ++p) {
        MergePart part;
        const QString name = layouts.size() == 1 ? wanted
                                                 : wanted.left(dot) + QStringLiteral("-%1").arg(p + 1) + wanted.mid(dot);
        QHash<QString, FileStamp> replaced;
        std::tie(part.output, part.target) = planner.place(name, nullptr, plan.mergeSignature, &replaced);
        part.replacing = replaced.value(part.output);
        part.height = layouts[p].height;
        part.exceeds = layouts[p].exceeds;
        for (int k = layouts[p].first; k < layouts[p].first + layouts[p].count; ++k)
            plan.entries[inputEntries[size_t(k)]].mergePart = int(p);
        plan.mergeParts.push_back(part);
    }
    plan.mergeOutput = plan.mergeParts.front().output;
    plan.mergeTarget = plan.mergeParts.front().target;
    noteEarlierMergeFiles(plan, wanted, layouts.size() > 1);
}

// Merge and cut: the JPEG copy of a WebP source, and the stem a cut's
// pieces are named after.
void planCopyAndStem(Planner &planner, const RunPlan &plan, const JobOptions &options, PlannedEntry &e)
{
    const QString &signature = e.signature;
    auto stemFree = [&](const QString &copy) {
        return options.job != Job::Cut || !planner.stemTaken(e.outFolder, QFileInfo(copy).fileName());
    };
    QString cutName = QFileInfo(e.source).fileName();
    if (e.extension == u"webp") {
        const QString wanted = e.outFolder + baseName(e.source) + QStringLiteral(".jpg");
        // Judged like every output: an earlier copy of ours from
        // the same, unchanged source is replaced.
        QHash<QString, FileStamp> replaced;
        if (const FileStamp there = stampOf(wanted); there.valid() && !plan.sourceKeys.contains(fileKey(wanted))
            && !planner.isTaken(wanted) && stemFree(wanted) && planner.isOurs(wanted, signature)) {
            // Whatever the policy: it is ours, made from this very source.
            e.copy = wanted;
            e.copyTarget = Target::Rerun;
            replaced.insert(wanted, there);
            planner.reserveSource(wanted);
        } else {
            std::tie(e.copy, e.copyTarget) = planner.place(wanted, nullptr, signature, &replaced);
        }
        // A copy never replaces a file of the user's, nor takes
        // the name another source's pieces are named after.
        while (e.copyTarget == Target::Skip || e.copyTarget == Target::Replace || !stemFree(e.copy)) {
            replaced.clear();
            e.copy = planner.freeName(wanted);
            e.copyTarget = Target::Renamed;
            planner.reserveSource(e.copy);
        }
        e.replacing.insert(replaced);
        if (QFileInfo(e.copy).fileName() != baseName(e.source) + QStringLiteral(".jpg"))
            e.notes.push_back({.kind = Note::JpegCopy, .path = e.copy});
        cutName = QFileInfo(e.copy).fileName();
    }
    if (options.job == Job::Cut) {
        std::tie(e.cutStem, e.target) = planner.placeStem(e.outFolder, cutName, signature, &e.replacing);
        if (e.target == Target::Renamed)
            e.notes.push_back({.kind = Note::StemTaken, .path = e.cutStem});
    }
    e.key = options.job == Job::Merge ? (e.copy.isEmpty() ? e.sourceKey : fileKey(e.copy))
                                      : fileKey(e.outFolder + e.cutStem);
}

} // namespace

imaging::MergeArrangement mergeArrangementOf(const JobOptions &options)
{
    imaging::MergeArrangement a;
    // 1 means side by side; any other value stacks the images.
    a.direction = options.mergeDirection == 1 ? imaging::MergeArrangement::Horizontal
                                              : imaging::MergeArrangement::Vertical;
    a.columns = options.mergeColumns;
    a.gap = options.mergeGap;
    a.unify = options.unify;
    a.background = parseColour(options.mergeBackground);
    return a;
}

RunPlan planRun(const JobOptions &options)
{
    RunPlan plan;
    plan.format = options.job == Job::Compress ? compressFormats(options).front() : options.format.trimmed().toLower();
    plan.policy = options.existing;
    plan.size = options.size;
    plan.count = options.count;

    const ListLines lines = listLines(options);
    const ExpandedList list = expandList(lines.lines, lines.bases, lines.undecodable);
    noteListedFiles(lines, &plan);

    Planner planner(plan);
    QSet<QString> listed;
    for (qsizetype i = 0; i < list.entries.size(); ++i)
        plan.entries.push_back(planEntry(planner, plan, list, i, options, &listed));

    if (options.job == Job::Merge && !plan.entries.empty())
        planMerge(planner, plan, options);

    // A cut's pieces are named after the file cut: sources keep their own
    // names first, the JPEG copies of WebP sources are named around them.
    std::vector<PlannedEntry *> order;
    for (PlannedEntry &e : plan.entries)
        if (options.job != Job::Cut || e.extension != u"webp")
            order.push_back(&e);
    for (PlannedEntry &e : plan.entries)
        if (options.job == Job::Cut && e.extension == u"webp")
            order.push_back(&e);
    for (PlannedEntry *entry : order) {
        PlannedEntry &e = *entry;
        if (e.duplicate || !e.image || !e.refusal.isEmpty() || options.stitch)
            continue;
        e.signature = outputlist::signatureOf({e.source});
        if (options.job == Job::Compress)
            planOutputs(planner, options, e, int(&e - plan.entries.data()) + 1);
        else
            planCopyAndStem(planner, plan, options, e);
    }
    if (options.stitch)
        planChapters(planner, plan);
    planFramesAndRemovals(plan, options);
    return plan;
}

} // namespace pixvane
