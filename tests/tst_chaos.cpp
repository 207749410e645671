// pixvane-batch against random trees, random options, and now and then a
// SIGKILL or a user who saves a new version of a source while the run goes
// on. Whatever happens, each picture of the user's is still whole in one of
// three places: its own path, the trash (with the record that restores it) or
// an output the run reports as its own; and no file the run did not write has
// changed, except a source the user asked to delete (into the trash) and an
// output that replaces its own source.
//
// Each row is one round, seeded by its own number:
//   PIXVANE_CHAOS_SEED=S     first seed (alone, unless PIXVANE_CHAOS_ROUNDS
//   PIXVANE_CHAOS_ROUNDS=N   says how many rounds from S on)
//   PIXVANE_CHAOS_VERBOSE=1  prints each command line and what it printed
//   PIXVANE_BATCH=PATH       runs that pixvane-batch instead of the one built
// The moment of a kill or an edit depends on timing, so a replay of such a
// round may hit the program at another point.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <vips/vips8>

#include <array>
#include <climits>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using vips::VImage;

namespace {

using Colour = std::array<double, 3>;
using Files = std::map<QByteArray, QByteArray>; // path -> bytes

// What a file shows, read back by libvips: its first page's size and its
// average colour. Not valid unless it decodes to its last pixel.
struct Look {
    bool valid = false;
    QSize size;
    Colour mean{};
};

Look lookAt(const QByteArray &path)
{
    Look look;
    try {
        const VImage image =
            VImage::new_from_file(path.constData(), VImage::option()->set("fail_on", int(VIPS_FAIL_ON_TRUNCATED)));
        const VImage stats = image.stats(); // row 1 + b: band b; column 4: its mean
        for (int b = 0; b < 3; ++b)
            look.mean[size_t(b)] = stats.getpoint(4, 1 + std::min(b, image.bands() - 1))[0];
        look.size = {image.width(), image.height()};
        look.valid = true;
    } catch (const vips::VError &) {
        vips_error_clear();
    }
    return look;
}

// Paths are native bytes throughout: a name need not be UTF-8, and QDir
// cannot name such a file.
std::optional<QByteArray> readBytes(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

QList<QByteArray> namesIn(const QByteArray &folder)
{
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *e = ::readdir(dir))
            if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                names.append(e->d_name);
        ::closedir(dir);
    }
    return names;
}

bool isFolder(const QByteArray &path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every file below folder, links not followed.
Files filesBelow(const QByteArray &folder)
{
    Files files;
    for (const QByteArray &name : namesIn(folder)) {
        const QByteArray path = folder + '/' + name;
        if (isFolder(path))
            files.merge(filesBelow(path));
        else
            files[path] = readBytes(path).value_or(QByteArray("(a link to nothing)"));
    }
    return files;
}

void removeAll(const QByteArray &path)
{
    if (isFolder(path)) {
        ::chmod(path.constData(), 0755);
        for (const QByteArray &name : namesIn(path))
            removeAll(path + '/' + name);
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

QByteArray fileNameOf(const QByteArray &path) { return path.mid(path.lastIndexOf('/') + 1); }

QString formatOf(const QByteArray &path)
{
    const QString ext = QFile::decodeName(path.mid(path.lastIndexOf('.') + 1)).toLower();
    return ext == u"jpeg" ? QStringLiteral("jpg") : ext == u"tif" ? QStringLiteral("tiff") : ext;
}

// The folder resolved through links, the name as it is: one place however
// the path spells it, also after the file itself is gone.
bool samePlace(const QByteArray &a, const QByteArray &b)
{
    auto place = [](const QByteArray &path) {
        char folder[PATH_MAX];
        const qsizetype slash = path.lastIndexOf('/');
        return slash > 0 && ::realpath(path.left(slash).constData(), folder) ? QByteArray(folder) + path.mid(slash) : path;
    };
    return a == b || place(a) == place(b);
}

// A picture of the round: noise around a colour of its own, so that it is
// recognised among all the others after any re-encoding or resizing.
struct Picture {
    QByteArray path; // absolute
    QByteArray bytes;
    Look look;
    bool source = false;  // in a folder the run lists
    bool retired = false; // the user saved another version over it
};

VImage noiseAround(int width, int height, const Colour &colour, int seed)
{
    std::vector<VImage> bands;
    for (size_t b = 0; b < 3; ++b)
        bands.push_back(VImage::gaussnoise(width, height, VImage::option()->set("sigma", 12.0)->set("mean", colour[b])->set("seed", seed + int(b))));
    return VImage::bandjoin(bands).cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

struct Tree {
    QByteArray base;  // the round's folder
    QByteArray root;  // the folder the run is given
    QByteArray other; // outside it, reached through links in it
    QByteArray data;  // XDG_DATA_HOME of the run: its trash is data/Trash
    std::vector<Picture> pictures;
    Files decoys; // files of the user's where outputs would go
    std::vector<Colour> colours; // 27, each at least 97 from the others on a channel
    std::mt19937_64 *rng = nullptr;

    // A picture of random size at path (frames of it stacked as pages).
    Picture &add(const QByteArray &path, int frames, bool source)
    {
        QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/'))));
        std::uniform_int_distribution<int> side(8, 60);
        const int width = side(*rng), height = side(*rng);
        std::vector<VImage> pages;
        for (int i = 0; i < frames; ++i)
            pages.push_back(noiseAround(width, height, colours.at(pictures.size()), int((*rng)() % 100000)));
        VImage image = VImage::arrayjoin(pages, VImage::option()->set("across", 1)).copy();
        image.set("page-height", height);
        image.write_to_file(path.constData());
        pictures.push_back({path, readBytes(path).value_or(QByteArray()), lookAt(path), source});
        return pictures.back();
    }

    // The picture whose colour a look is nearest to.
    const Picture *whoIs(const Look &look) const
    {
        auto distance = [&](const Picture &p) {
            double d = 0;
            for (size_t b = 0; b < 3; ++b)
                d += (p.look.mean[b] - look.mean[b]) * (p.look.mean[b] - look.mean[b]);
            return d;
        };
        return &*std::min_element(pictures.begin(), pictures.end(),
                                  [&](const Picture &a, const Picture &b) { return distance(a) < distance(b); });
    }

    QString shown(const QByteArray &path) const
    {
        const QByteArray relative = path.startsWith(base + '/') ? path.mid(base.size() + 1) : path;
        const QString text = QString::fromUtf8(relative);
        if (text.contains(QChar::ReplacementCharacter))
            return QString::fromLatin1(relative.toPercentEncoding("/ "));
        return text == text.normalized(QString::NormalizationForm_C) ? text : text + QStringLiteral(" (NFD)");
    }
};

// Names that collide by case, by extension and by Unicode normalisation,
// blanks, Chinese, nested folders, several frames or pages.
Tree makeTree(const QString &folder, std::mt19937_64 &rng)
{
    Tree tree;
    tree.rng = &rng;
    tree.base = QFile::encodeName(QDir(folder).canonicalPath());
    tree.root = tree.base + "/tree";
    tree.other = tree.base + "/other";
    tree.data = tree.base + "/data";
    for (double r : {30, 128, 225})
        for (double g : {30, 128, 225})
            for (double b : {30, 128, 225})
                tree.colours.push_back({r, g, b});
    std::shuffle(tree.colours.begin(), tree.colours.end(), rng);
    QList<std::pair<QString, int>> names{
        {"Photo.png", 1}, {"photo.gif", 1}, {"a.png", 1}, {"a.jpg", 1}, {"IMG.png", 1}, {"b.jpeg", 1},
        {QStringLiteral("caf\u00e9.png"), 1}, {QStringLiteral("cafe\u0301.png"), 1},
        {QStringLiteral("my photo 图片.webp"), 1}, {QStringLiteral("照片.jpg"), 1},
        {QStringLiteral("sub dir/深 层.png"), 1}, {"sub dir/deeper/x y.tiff", 1}, {"anim.gif", 3}, {"pages.tif", 3}};
    std::shuffle(names.begin(), names.end(), rng);
    const bool badName = rng() % 3 == 0;
    const bool locked = rng() % 4 == 0 && ::geteuid() != 0; // root writes into read-only folders anyway
    const int count = std::uniform_int_distribution<int>(3, 10)(rng) - int(badName) - int(locked);
    for (const auto &[name, frames] : names.mid(0, count))
        tree.add(tree.root + '/' + name.toUtf8(), frames, !name.contains(u'/'));
    if (badName)
        tree.add(tree.root + "/bad\xff.jpg", 1, true);
    if (locked) {
        tree.add(tree.root + "/ro/locked.png", 1, false);
        ::chmod((tree.root + "/ro").constData(), 0555);
    }
    // A precious picture outside the tree, which links inside it point at.
    tree.add(tree.other + "/precious.png", 1, false);
    ::symlink("../other", (tree.root + "/link").constData());
    if (rng() % 2)
        ::symlink("../other/precious.png", (tree.root + "/shortcut.png").constData());
    return tree;
}

// One run's command line and what the checks need to know of it.
struct Settings {
    QStringList args;
    QString job, format, mergeName;
    QByteArray outFolder; // where the outputs of the root's files go
    bool outIsRoot = false, remove = false, recursive = false, replace = false, keepSize = false, json = false,
         dryRun = false;
    // At a moment of the run: SIGKILL; SIGINT or SIGTERM (a cancel); the user
    // saves a new version of a source; a second run of the same command starts.
    enum { Calm, Kill, Interrupt, Edit, Twin } disturb = Calm;
    int signal = SIGTERM;                     // of Interrupt
    int afterLines = -1, afterMs = -1;        // the moment: after that many result lines, or milliseconds
};

Settings pickSettings(Tree &tree, std::mt19937_64 &rng)
{
    Settings s;
    auto chance = [&](int percent) { return int(rng() % 100) < percent; };
    auto pick = [&](const QStringList &choices) { return choices.at(int(rng() % choices.size())); };
    s.job = pick({"compress", "compress", "compress", "merge", "cut"});
    s.format = pick({"jpg", "png", "gif", "webp", "tiff"});
    s.args << "--job" << s.job;
    if (s.job == u"merge") {
        // Named like a source now and then; its extension is the format.
        QStringList names{QStringLiteral("合并.jpg"), "merged.png"};
        for (const Picture &p : tree.pictures)
            if (p.source && !p.path.contains('\xff'))
                names << QFile::decodeName(fileNameOf(p.path));
        s.mergeName = chance(50) ? QStringLiteral("合并.jpg") : pick(names);
        s.format = formatOf(s.mergeName.toUtf8());
        s.args << "--merge-name" << s.mergeName;
        // A merge in several files, all written or none.
        if (chance(30))
            s.args << "--max-height" << pick({"20", "60"});
    } else {
        s.args << "--format" << s.format;
    }
    if (s.job == u"cut") {
        s.args << (chance(70) ? QStringList{"--parts", "2"} : QStringList{"--strip-height", pick({"7", "20"})});
        if (chance(30))
            s.args << "--smart";
    }
    if (s.job == u"compress") {
        s.keepSize = chance(50);
        s.args << (s.keepSize ? QStringList{"--keep-size"} : QStringList{"--width", pick({"16", "40", "480"})});
        if (chance(25))
            s.args << "--no-larger";
        if ((s.format == u"jpg" || s.format == u"webp") && chance(30))
            s.args << "--max-kb" << pick({"1", "3", "40"});
    }
    s.remove = chance(50);
    s.recursive = chance(50);
    if (s.remove)
        s.args << "--delete-sources";
    if (s.recursive)
        s.args << "--recursive";
    const int out = int(rng() % 5);
    const QByteArray outName = QByteArrayList{"outdir", tree.base + "/out", ".", "out", "sub dir"}.at(out);
    s.outFolder = out == 1 ? outName : tree.root + '/' + outName; // "outdir": the default, beside each source
    s.outIsRoot = out == 2;
    if (out != 0)
        s.args << "--out" << QFile::decodeName(outName);
    if (s.outIsRoot)
        s.outFolder = tree.root;
    const QString existing = pick({"", "", "auto", "keep", "skip", "replace", "no-clobber"});
    if (existing == u"no-clobber")
        s.args << "--no-clobber";
    else if (!existing.isEmpty())
        s.args << "--existing" << existing;
    s.replace = existing == u"replace";
    s.json = chance(75);
    if (s.json)
        s.args << "--summary" << "json";
    s.args << "--jobs" << pick({"1", "2"});
    s.dryRun = chance(8);
    if (s.dryRun)
        s.args << "--dry-run";
    if (chance(45)) {
        const int what = int(rng() % 100);
        s.disturb = what < 40 ? Settings::Kill : what < 60 ? Settings::Interrupt : what < 80 ? Settings::Twin : Settings::Edit;
        if (s.dryRun && s.disturb == Settings::Edit)
            s.disturb = Settings::Kill;
        s.signal = chance(50) ? SIGINT : SIGTERM;
        if (chance(50))
            s.afterMs = int(rng() % 301);
        else
            s.afterLines = int(rng() % (tree.pictures.size() + 1));
    }
    // Sub-folders hold sources when the run goes into them, and it does not
    // go into its output folder.
    for (Picture &p : tree.pictures)
        if (p.path.startsWith(tree.root + '/') && p.path.count('/') > tree.root.count('/') + 1)
            p.source = s.recursive && (s.outIsRoot || !p.path.startsWith(s.outFolder + '/'));
    s.args << (chance(50) ? QStringLiteral(".") : QFile::decodeName(tree.root));
    // The same file once more, spelt another way.
    for (const Picture &p : tree.pictures)
        if (p.path == tree.root + '/' + fileNameOf(p.path) && !p.path.contains('\xff') && chance(20)) {
            s.args << "./" + QFile::decodeName(fileNameOf(p.path));
            break;
        }
    return s;
}

// Files of the user's where the run's outputs would go: junk, or a picture
// of its own; or in place of the default output folder, a file.
void addDecoys(Tree &tree, const Settings &s, std::mt19937_64 &rng)
{
    std::vector<QByteArray> names;
    for (const Picture &p : tree.pictures)
        if (p.path == tree.root + '/' + fileNameOf(p.path) && !p.path.contains('\xff'))
            names.push_back(fileNameOf(p.path));
    if (names.empty() || rng() % 2)
        return;
    const QByteArray junk = "not a picture, but the user's own file " + QByteArray::number(quint64(rng()));
    if (s.outFolder == tree.root + "/outdir" && rng() % 4 == 0) {
        QFile f(QFile::decodeName(s.outFolder)); // the default output folder's name, taken by a file
        if (f.open(QIODevice::WriteOnly) && f.write(junk) == junk.size())
            tree.decoys[s.outFolder] = junk;
        return;
    }
    for (int i = int(rng() % 2); i < 2; ++i) {
        const QByteArray name = names[rng() % names.size()];
        const QByteArray decoy = s.job == u"merge" ? s.mergeName.toUtf8()
                                 : s.job == u"cut" ? name + "_cut_1_." + s.format.toUtf8()
                                                   : name.left(name.lastIndexOf('.')) + '.' + s.format.toUtf8();
        const QByteArray path = s.outFolder + '/' + decoy;
        if (readBytes(path))
            continue; // a source already
        if (rng() % 2) {
            tree.add(path, 1, s.outIsRoot);
        } else {
            QDir().mkpath(QFile::decodeName(s.outFolder));
            QFile f(QFile::decodeName(path));
            if (f.open(QIODevice::WriteOnly) && f.write(junk) == junk.size())
                tree.decoys[path] = junk;
        }
    }
}

// The user saves a new version of a source while the run goes on: through a
// new file renamed over it, as editors do, or by rewriting the file itself.
QByteArray editSource(Tree &tree, std::mt19937_64 &rng)
{
    std::vector<size_t> sources;
    for (size_t i = 0; i < tree.pictures.size(); ++i)
        if (tree.pictures[i].source && !tree.pictures[i].retired && tree.pictures[i].path.startsWith(tree.root + '/'))
            sources.push_back(i);
    if (sources.empty())
        return {};
    const size_t old = sources[rng() % sources.size()];
    const QByteArray path = tree.pictures[old].path;
    const QByteArray draft = tree.base + "/draft." + formatOf(path).toUtf8();
    const bool rewrite = rng() % 2;
    Picture &edit = tree.add(draft, 1, true);
    bool saved = false;
    if (rewrite) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        saved = fd >= 0 && ::write(fd, edit.bytes.constData(), size_t(edit.bytes.size())) == edit.bytes.size();
        if (fd >= 0)
            ::close(fd);
        ::unlink(draft.constData());
    } else {
        saved = ::rename(draft.constData(), path.constData()) == 0;
    }
    if (!saved) { // a read-only folder
        ::unlink(draft.constData());
        tree.pictures.pop_back();
        return {};
    }
    edit.path = path;
    tree.pictures[old].retired = true;
    return path;
}

// The user makes one of the outputs their own: a picture of theirs in its place.
QByteArray adoptAnOutput(Tree &tree, const Settings &s, const Files &before, std::mt19937_64 &rng)
{
    std::vector<QByteArray> written;
    for (const auto &[path, bytes] : filesBelow(tree.base))
        if (!before.count(path) && !path.startsWith(tree.data + '/') && !path.startsWith(tree.other + '/')
            && !fileNameOf(path).startsWith('.') && lookAt(path).valid)
            written.push_back(path);
    if (written.empty())
        return {};
    return tree.add(written[rng() % written.size()], 1, s.outIsRoot).path;
}

// What the trash holds: each file's bytes and where its record says it came from.
struct Trashed {
    QByteArray bytes;
    QByteArray origin; // empty: no record to restore it
};

std::vector<Trashed> trashOf(const Tree &tree)
{
    std::vector<Trashed> trash;
    const QByteArray folder = tree.data + "/Trash";
    for (const QByteArray &name : namesIn(folder + "/files")) {
        Trashed t{readBytes(folder + "/files/" + name).value_or(QByteArray()), {}};
        for (const QByteArray &line : readBytes(folder + "/info/" + name + ".trashinfo").value_or(QByteArray()).split('\n'))
            if (line.startsWith("Path="))
                t.origin = QByteArray::fromPercentEncoding(line.mid(5).trimmed());
        trash.push_back(t);
    }
    return trash;
}

struct Run {
    bool killed = false, interrupted = false, crashed = false, hung = false;
    QString notStarted; // why the program could not be started
    int exitCode = -1;
    QByteArray out, err;
    std::optional<QJsonArray> entries; // the JSON summary's
};

void signalChild(QProcess &p, int signal)
{
    if (p.state() != QProcess::NotRunning && p.processId() > 0) // never kill(0): the test's own group
        ::kill(pid_t(p.processId()), signal);
}

// Runs pixvane-batch on the tree; atMoment, when given, is called once the
// run has printed s.afterLines lines or run for s.afterMs milliseconds.
Run runBatch(const Tree &tree, const Settings &s, const std::function<void(QProcess &)> &atMoment)
{
    Run run;
    QProcess p;
    p.setWorkingDirectory(QFile::decodeName(tree.root));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), QFile::decodeName(tree.data));
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("PIXVANE_BATCH", QStringLiteral(PIXVANE_BATCH_BIN)), s.args);
    if (!p.waitForStarted()) {
        run.notStarted = p.errorString();
        return run;
    }
    if (atMoment) {
        if (s.afterLines >= 0)
            while (run.out.count('\n') < s.afterLines && p.waitForReadyRead(60000))
                run.out += p.readAllStandardOutput();
        else
            p.waitForFinished(s.afterMs);
        atMoment(p);
    }
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(120000) && p.state() != QProcess::NotRunning) {
        run.hung = true;
        signalChild(p, SIGKILL);
        p.waitForFinished();
    }
    run.out += p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    run.exitCode = p.exitCode(); // the signal's number, when one ended it
    const bool bySignal = p.exitStatus() == QProcess::CrashExit;
    run.killed = atMoment && bySignal && run.exitCode == SIGKILL;
    // A SIGINT or SIGTERM before the program took them over ends it at once.
    run.interrupted = atMoment && s.disturb == Settings::Interrupt
                      && (bySignal ? run.exitCode == s.signal : run.exitCode == 128 + s.signal);
    run.crashed = !run.killed && !run.interrupted && !run.hung && bySignal;
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    if (lines.last().startsWith('{'))
        if (const QJsonDocument doc = QJsonDocument::fromJson(lines.last()); doc.isObject())
            run.entries = doc.object().value(u"entries").toArray();
    if (qEnvironmentVariableIsSet("PIXVANE_CHAOS_VERBOSE"))
        qInfo().noquote() << s.args.join(u' ') << (run.killed ? "(killed)" : "") << "\n" << QString::fromUtf8(run.out + run.err);
    return run;
}

// What is wrong with how a run ended.
QStringList endingProblems(const Settings &s, const Run &run)
{
    if (!run.notStarted.isEmpty())
        return {QStringLiteral("could not start pixvane-batch: ") + run.notStarted};
    if (run.hung)
        return {QStringLiteral("did not end within 2 minutes")};
    if (run.crashed)
        return {QStringLiteral("crashed (signal %1): %2").arg(run.exitCode).arg(QString::fromUtf8(run.err.right(300)))};
    if (run.killed || run.interrupted)
        return {};
    if (run.exitCode != 0 && run.exitCode != 1)
        return {QStringLiteral("ended with exit code %1: %2").arg(run.exitCode).arg(QString::fromUtf8(run.err.trimmed()))};
    if (s.json && !s.dryRun && !run.entries)
        return {QStringLiteral("no JSON summary on the last line of its output")};
    return {};
}

// Empty when the run reports p done with outputs that decode and show it
// (a merge: the merged file); else what is missing.
QString reportedWhole(const Tree &tree, const Settings &s, const QJsonArray &entries, const Picture &p)
{
    const QDir cwd(QFile::decodeName(tree.root));
    auto place = [&](const QJsonValue &v) { return QFile::encodeName(QDir::cleanPath(cwd.absoluteFilePath(v.toString()))); };
    QJsonObject own, merged;
    for (const QJsonValue &v : entries) {
        const QJsonObject e = v.toObject();
        // A source listed twice (or by two runs): the entry that was done.
        QJsonObject &slot = e.value(u"merged").toBool() ? merged : own;
        if ((&slot == &merged || samePlace(place(e.value(u"source")), p.path))
            && (slot.isEmpty() || e.value(u"status").toString() == u"done"))
            slot = e;
    }
    if (own.isEmpty())
        return QStringLiteral("the summary has no entry for it");
    if (own.value(u"status").toString() != u"done")
        return QStringLiteral("its entry is %1: %2").arg(own.value(u"status").toString(), own.value(u"reason").toString());
    const QJsonObject &holder = s.job == u"merge" ? merged : own;
    const QJsonArray outputs = holder.value(u"outputs").toArray();
    if (holder.value(u"status").toString() != u"done" || outputs.isEmpty())
        return QStringLiteral("no output reported done");
    for (const QJsonValue &output : outputs) {
        const Look look = lookAt(place(output));
        if (!look.valid)
            return QStringLiteral("its output %1 does not decode").arg(output.toString());
        if (s.job != u"merge" && tree.whoIs(look) != &p)
            return QStringLiteral("its output %1 shows %2").arg(output.toString(), tree.shown(tree.whoIs(look)->path));
        if (s.keepSize && look.size.width() != p.look.size.width())
            return QStringLiteral("its output %1 is %2 wide, not %3").arg(output.toString()).arg(look.size.width()).arg(p.look.size.width());
    }
    return {};
}

// A source the run may replace by its own output: the output folder is the
// source's, and the output's name is the source's.
bool mayReplaceInPlace(const Settings &s, const Picture &p)
{
    if (!s.outIsRoot || !p.source)
        return false;
    if (s.job == u"compress")
        return formatOf(p.path) == s.format;
    return s.job == u"merge" && QFile::decodeName(fileNameOf(p.path)) == s.mergeName;
}

// What one run broke of the rule. atPathBefore: which pictures were at their
// paths when it started; others: the folder outside the tree; before: every
// file before the first run.
QStringList checkRun(const Tree &tree, const Settings &s, const Run &run, const std::vector<bool> &atPathBefore,
                     const Files &others, const Files &before)
{
    QStringList broken = endingProblems(s, run);

    const std::vector<Trashed> trash = trashOf(tree);
    for (size_t i = 0; i < tree.pictures.size(); ++i) {
        const Picture &p = tree.pictures[i];
        if (p.retired || p.path.startsWith(tree.other + '/'))
            continue; // other/ is checked as a whole, below
        const std::optional<QByteArray> now = readBytes(p.path);
        if (now == p.bytes)
            continue;
        const QString name = tree.shown(p.path);
        if (!p.source) {
            if (!s.replace || !now)
                broken << name + (now ? QStringLiteral(": not a source of the run, yet replaced") : QStringLiteral(": not a source of the run, yet removed"));
            continue;
        }
        bool trashed = false, unrecorded = false;
        for (const Trashed &t : trash)
            if (t.bytes == p.bytes)
                (samePlace(t.origin, p.path) ? trashed : unrecorded) = true;
        if (trashed || unrecorded) {
            if (!trashed)
                broken << name + QStringLiteral(": in the trash without a record that restores it to its path");
            else if (!s.remove)
                broken << name + QStringLiteral(": moved to the trash without --delete-sources");
            else if (atPathBefore[i] && !run.killed && run.entries)
                if (const QString why = reportedWhole(tree, s, *run.entries, p); !why.isEmpty())
                    broken << name + QStringLiteral(": in the trash, but ") + why;
            continue;
        }
        const QString why = run.entries ? reportedWhole(tree, s, *run.entries, p) : QStringLiteral("no summary");
        if (!now) {
            broken << name + QStringLiteral(": removed, not into the trash") +
                          (why.isEmpty() ? QStringLiteral(" (an output of the run shows it)") : QStringLiteral(", and lost (%1)").arg(why));
            continue;
        }
        const Look look = lookAt(p.path);
        const Picture *shows = look.valid ? tree.whoIs(look) : nullptr;
        const QString what = !look.valid ? QStringLiteral("a file that does not decode")
                             : shows == &p ? QStringLiteral("a re-encoding of itself")
                                           : QStringLiteral("another picture (%1)").arg(tree.shown(shows->path));
        const bool wholeInPlace = look.valid && (s.job == u"merge" ? look.size.height() >= p.look.size.height() : shows == &p);
        if (!mayReplaceInPlace(s, p))
            broken << name + QStringLiteral(": replaced by ") + what + (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
        else if (!wholeInPlace)
            broken << name + QStringLiteral(": replaced in place by ") + what;
    }

    for (const auto &[path, bytes] : tree.decoys) {
        const std::optional<QByteArray> now = readBytes(path);
        if (now != bytes && !(s.replace && now))
            broken << tree.shown(path) + (now ? QStringLiteral(": a file of the user's was replaced") : QStringLiteral(": a file of the user's was removed"));
    }
    if (const Files now = filesBelow(tree.other); now != others) {
        QStringList changes;
        for (const auto &[path, bytes] : others)
            if (!now.count(path) || now.at(path) != bytes)
                changes << tree.shown(path) + (now.count(path) ? QStringLiteral(" replaced") : QStringLiteral(" removed"));
        for (const auto &[path, bytes] : now)
            if (!others.count(path))
                changes << tree.shown(path) + QStringLiteral(" written");
        broken << QStringLiteral("outside the tree, reached through a link: ") + changes.join(u", ");
    }
    // What the run wrote is whole, killed or not; its temporary files are
    // gone unless it was killed.
    for (const auto &[path, bytes] : filesBelow(tree.base)) {
        if (path.startsWith(tree.data + '/') || before.count(path) || tree.decoys.count(path))
            continue;
        if (path.endsWith(".part") && !run.killed)
            broken << QStringLiteral("temporary file left behind: ") + tree.shown(path);
        else if (!fileNameOf(path).startsWith('.') && !lookAt(path).valid)
            broken << QStringLiteral("a file the run wrote does not decode: %1 (%2 bytes)").arg(tree.shown(path)).arg(bytes.size());
    }
    return broken;
}

QString commandLine(const Settings &s)
{
    QStringList words{QStringLiteral("pixvane-batch")};
    for (const QString &a : s.args)
        words << (a.contains(u' ') ? u'\'' + a + u'\'' : a);
    const QString what = QStringList{"", "SIGKILL", s.signal == SIGINT ? "SIGINT" : "SIGTERM", "a source edited",
                                     "the same command started"}.at(s.disturb);
    if (s.disturb != Settings::Calm)
        words << (s.afterMs >= 0 ? QStringLiteral("(%1 after %2 ms)").arg(what).arg(s.afterMs)
                                 : QStringLiteral("(%1 after %2 lines)").arg(what).arg(s.afterLines));
    return words.join(u' ');
}

} // namespace

class TestChaos : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void picturesSurviveAnyRun_data();
    void picturesSurviveAnyRun();
};

void TestChaos::initTestCase()
{
    QVERIFY(VIPS_INIT("tst_chaos") == 0);
    vips_cache_set_max(0); // files are read again after a run replaced them
}

void TestChaos::picturesSurviveAnyRun_data()
{
    QTest::addColumn<quint64>("seed");
    bool seedGiven = false, roundsGiven = false;
    const quint64 first = qgetenv("PIXVANE_CHAOS_SEED").toULongLong(&seedGiven);
    const int rounds = qEnvironmentVariableIntValue("PIXVANE_CHAOS_ROUNDS", &roundsGiven);
    const int count = roundsGiven && rounds > 0 ? rounds : seedGiven ? 1 : 24;
    for (int i = 0; i < count; ++i) {
        const quint64 seed = (seedGiven ? first : 1) + quint64(i);
        QTest::addRow("seed %llu", static_cast<unsigned long long>(seed)) << seed;
    }
}

void TestChaos::picturesSurviveAnyRun()
{
    QFETCH(quint64, seed);
    std::mt19937_64 rng(seed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Tree tree = makeTree(dir.path(), rng);
    const auto cleanUp = qScopeGuard([&] { removeAll(tree.base); });
    const Settings s = pickSettings(tree, rng);
    addDecoys(tree, s, rng);
    const Files others = filesBelow(tree.other);
    const Files everything = filesBelow(tree.base);
    const bool again = rng() % 3 == 0;
    const bool adopt = rng() % 2 == 0;

    QString edited;
    Run twin;
    std::function<void(QProcess &)> disturb;
    if (s.disturb == Settings::Kill || s.disturb == Settings::Interrupt)
        disturb = [&](QProcess &p) { signalChild(p, s.disturb == Settings::Kill ? SIGKILL : s.signal); };
    else if (s.disturb == Settings::Edit)
        disturb = [&](QProcess &) { edited = tree.shown(editSource(tree, rng)); };
    else if (s.disturb == Settings::Twin)
        disturb = [&](QProcess &) { twin = runBatch(tree, s, {}); };
    QStringList broken;
    Run first = runBatch(tree, s, disturb);
    // Two runs side by side: an output either reports counts.
    if (s.disturb == Settings::Twin) {
        for (const QString &b : endingProblems(s, twin))
            broken << QStringLiteral("the run started beside it: ") + b;
        if (first.entries && twin.entries)
            for (const QJsonValue &e : *twin.entries)
                first.entries->append(e);
    }
    broken << checkRun(tree, s, first, std::vector<bool>(tree.pictures.size(), true), others, everything);
    // The next run into the same folders cleans up after a killed one, and
    // meets the outputs of the first, one of them perhaps the user's now.
    QString second;
    if (first.killed || again) {
        // The user paints over an output of the first run: before the
        // second starts, or while it runs (after its plan chose to replace
        // that output, perhaps).
        const bool during = adopt && rng() % 2 == 0;
        if (const QByteArray adopted = adopt && !during ? adoptAnOutput(tree, s, everything, rng) : QByteArray(); !adopted.isEmpty())
            second = QStringLiteral(" (before it the user wrote a picture over %1)").arg(tree.shown(adopted));
        std::vector<bool> atPath;
        for (const Picture &p : tree.pictures)
            atPath.push_back(readBytes(p.path) == p.bytes);
        std::function<void(QProcess &)> adoptDuring;
        if (during)
            adoptDuring = [&](QProcess &) {
                if (const QByteArray adopted = adoptAnOutput(tree, s, everything, rng); !adopted.isEmpty())
                    second = QStringLiteral(" (while it ran the user wrote a picture over %1)").arg(tree.shown(adopted));
            };
        Settings calm = s;
        calm.disturb = Settings::Calm;
        const Run run = runBatch(tree, calm, adoptDuring);
        atPath.resize(tree.pictures.size(), true); // a picture painted during the run was at its path
        for (const QString &b : checkRun(tree, calm, run, atPath, others, everything))
            broken << QStringLiteral("after a second run%1: %2").arg(second, b);
    }
    if (s.dryRun && filesBelow(tree.base) != everything)
        broken << QStringLiteral("a dry run changed files");
    if (!broken.isEmpty()) {
        QStringList pictures;
        for (const Picture &p : tree.pictures)
            pictures << QStringLiteral("%1 %2x%3%4").arg(tree.shown(p.path)).arg(p.look.size.width()).arg(p.look.size.height())
                            .arg(p.retired ? QStringLiteral(" (edited)") : p.source ? QString() : QStringLiteral(" (not a source)"));
        QFAIL(qPrintable(QStringLiteral("seed %1 (replay: PIXVANE_CHAOS_SEED=%1)\n   in %2: %3%4\n   pictures: %5\n   %6")
                             .arg(seed)
                             .arg(tree.shown(tree.root), commandLine(s),
                                  (first.killed ? QStringLiteral(" - killed") : QString())
                                      + (edited.isEmpty() ? QString() : QStringLiteral(" - edited ") + edited)
                                      + (first.killed || again ? QStringLiteral(", run twice") : QString()),
                                  pictures.join(u", "), broken.join(QStringLiteral("\n   ")))));
    }
}

QTEST_GUILESS_MAIN(TestChaos)
#include "tst_chaos.moc"
