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
// The moment of a kill or an edit depends on timing, so a replay of such a
// round may hit the program at another point.
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
#include <cstdlib>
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
// told apart from every other picture after any re-encoding or resizing.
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

    // A picture of random size at path (frames of it stacked as pages),
    // written through a file beside the tree unless it is new.
    const Picture &add(const QByteArray &path, int frames, bool source)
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
    enum { Calm, Kill, Edit } disturb = Calm; // at a moment of the run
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
    } else {
        s.args << "--format" << s.format;
    }
    if (s.job == u"cut")
        s.args << "--parts" << "2";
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
        s.disturb = chance(60) ? Settings::Kill : Settings::Edit;
        (chance(50) ? s.afterMs : s.afterLines) = int(rng() % (chance(50) ? 301 : tree.pictures.size() + 1));
    }
    // Sub-folders hold sources when the run goes into them, and it does not
    // go into its output folder.
    for (Picture &p : tree.pictures)
        if (p.path.startsWith(tree.root + '/') && p.path.count('/') > tree.root.count('/') + 1)
            p.source = s.recursive && !p.path.startsWith(s.outFolder + '/');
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
    if (!s.outFolder.startsWith(tree.base + "/out") && s.outFolder.endsWith("/outdir") && rng() % 4 == 0) {
        QFile(QFile::decodeName(s.outFolder)).open(QIODevice::WriteOnly) && QFile(QFile::decodeName(s.outFolder)).exists();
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
