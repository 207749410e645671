#include "cli/options.h"

#include "batch/jobplan.h"
#include "batch/presets.h"
#include "batch/runplan.h"
#include "cli/resultlanguage.h"
#include "imaging/autoquality.h"
#include "imaging/formats.h"
#include "imaging/writer.h"
#include "util/apppaths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSize>

#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

namespace pixvane::cli {

namespace {

const char *const kDescription =
    "Batch work on image files: compress or convert, merge, or cut.\n"
    "\n"
    "Each PATH is a file, or a folder whose files (not its sub-folders, unless\n"
    "--recursive) are processed. One result line per entry goes to standard\n"
    "output, the totals to standard error. On a terminal, standard error also\n"
    "shows a progress line.\n"
    "\n"
    "The result lines are in the language of the locale (the C locale keeps\n"
    "them Chinese); --lang zh keeps them as they have always been, for scripts\n"
    "that read them. For programs, --summary json is the stable interface.\n"
    "\n"
    "Exit status: 0 when every entry was done, 1 when an entry failed, 2 for a\n"
    "usage error or settings that cannot run, 130 or 143 when interrupted by\n"
    "SIGINT or SIGTERM (temporary files are removed).";

// The options, in the order --help lists them.
enum class Opt {
    Help, Version, Job, Format, Quality, KeepSize, Width, Height, Ratio, MergeName, UnifyWidth, Parts,
    StripHeight, Out, DeleteSources, Existing, NoClobber, DryRun, NoLarger, MaxKb, KeepExif, KeepGps,
    Progressive, JpegEncoder, PngPalette, NoEnlarge, Background, Recursive, Jobs, Summary,
    Smart, MaxHeight, Watermark, Direction, Columns, Gap, MergeBackground, Unify, CutBorder,
    Fit, LongEdge, ShortEdge, KeepDates, Name, Lang, Quiet, Verbose, Preset, ListPresets, PresetsFile,
    Count
};

struct OptionEntry {
    Opt id;
    const char *names;     // comma-separated, the long name last
    const char *valueName; // null for a switch
    const char *help;      // %1, %2: filled in by helpArguments()
};

// Every option once: its names, its value's name and its help text.
constexpr OptionEntry kOptions[] = {
    {Opt::Help, "h,help", nullptr, "Show this help and exit."},
    {Opt::Version, "version", nullptr, "Show the version and exit."},
    {Opt::Job, "job", "JOB",
     "The job: compress (re-encode, optionally resized), merge (put all images into one file: top to bottom, "
     "left to right or in a grid), cut (slice each image into strips) or stitch (stack the images of each "
     "folder top to bottom and cut that with --smart at --strip-height, writing only the strips). "
     "Default: compress."},
    {Opt::Format, "format", "F",
     "Output format: %1. Default: %2. compress: several, comma-separated (webp,jpg), write each source in "
     "every one of them."},
    {Opt::Quality, "quality", "Q",
     "Quality from 0 to 100 (JPEG, WebP, AVIF and JPEG XL). Default: %1. auto[:DISTANCE] (compress): for "
     "JPEG, WebP, AVIF and JPEG XL, the lowest quality per image whose result stays within DISTANCE "
     "(butteraugli, 0.3 to 5; 0.9 visually lossless, 1.2 high, the default, 1.6 balanced) of the image, "
     "and for JPEG the chroma subsampling."},
    {Opt::KeepSize, "keep-size", nullptr, "compress: keep each image's size."},
    {Opt::Width, "width", "N",
     "compress: scale to N pixels wide (the default, N = %1). Several sizes, comma-separated (480,960,1920), "
     "here and with --height, --ratio, --fit, --long-edge and --short-edge, write each source at every size "
     "(and in every --format); the default --name is then {name}_{width}."},
    {Opt::Height, "height", "N", "compress: scale to N pixels high."},
    {Opt::Ratio, "ratio", "N", "compress: divide both sides by N."},
    {Opt::MergeName, "merge-name", "NAME",
     "merge: name of the merged file in the output folder; its extension (one of the output formats) sets "
     "the format unless --format is given. Default: %1 (the Chinese word for \"merge\" + .jpg)."},
    {Opt::UnifyWidth, "unify-width", nullptr,
     "merge: scale wider images down to a common width (the same as --unify: one size along the "
     "direction)."},
    {Opt::Parts, "parts", "N", "cut: N strips of equal height."},
    {Opt::StripHeight, "strip-height", "N", "cut: strips N pixels high."},
    {Opt::Out, "out", "DIR",
     "Output folder; the sources' sub-folders are kept below it. Default: a folder \"outdir\" beside each "
     "source."},
    {Opt::DeleteSources, "delete-sources", nullptr,
     "Move each source whose output is complete to the trash (compress: only when the output's extension "
     "differs from the source's, so jpg to jpeg deletes; with several sizes or formats once all its outputs "
     "are written, and none is in its format; merge: the files named as PATHs, not those of a folder). A "
     "source that cannot go to the trash stays, and its entry fails."},
    {Opt::Existing, "existing", "POLICY",
     "What to do when an output path already holds a file: auto (replace only an earlier output of "
     "pixvane-batch from the same, unchanged source; write any other under a free name such as "
     "\"IMG_0001 (2).jpg\"), replace, keep (always a free name) or skip. A source of the run is never "
     "replaced. Default: auto."},
    {Opt::NoClobber, "no-clobber", nullptr, "Same as --existing skip."},
    {Opt::DryRun, "n,dry-run", nullptr,
     "Print what the run would do with each entry (its output path, the decision on an existing file, "
     "whether its source goes to the trash) and write, delete or create nothing."},
    {Opt::NoLarger, "no-larger", nullptr,
     "compress: when an output in its source's format and size is not smaller than the source, write the "
     "source's bytes instead; an output in another format or size that is larger than its source is not "
     "written (skipped, the source stays)."},
    {Opt::MaxKb, "max-kb", "N",
     "compress: JPEG, WebP and AVIF outputs of at most N KiB (1024 bytes): the highest quality up to "
     "--quality that fits, found in at most %1 encodings; an image that does not fit even at quality 1 "
     "fails. Refused with the other formats."},
    {Opt::KeepExif, "keep-exif", nullptr,
     "Keep the sources' EXIF and XMP (without the GPS position). Default: outputs carry no EXIF, XMP or "
     "IPTC of the source."},
    {Opt::KeepGps, "keep-gps", nullptr, "With --keep-exif: keep the GPS position too."},
    {Opt::Progressive, "progressive", nullptr, "Write progressive JPEG."},
    {Opt::JpegEncoder, "jpeg-encoder", "best|fast",
     "JPEG encoder: best (default: our own, the smallest files at a given look, a few times slower) or fast "
     "(libjpeg-turbo at its usual speed, with our quantisation tables)."},
    {Opt::PngPalette, "png-palette", nullptr,
     "Write PNG with a palette of at most 256 colours (smaller, quantised)."},
    {Opt::NoEnlarge, "no-enlarge", nullptr,
     "compress with --width, --height, --fit, --long-edge or --short-edge: an image already within the size "
     "keeps it (it is still re-encoded)."},
    {Opt::Background, "background", "COLOUR",
     "Colour that transparent areas become in formats without transparency (jpg, bmp), as #rrggbb. "
     "Default: #ffffff."},
    {Opt::Recursive, "recursive", nullptr,
     "Process the sub-folders of folders too (not the run's own output folders)."},
    {Opt::Jobs, "jobs", "N", "Entries processed side by side. Default: one per core."},
    {Opt::Summary, "summary", "json",
     "With json: also print every entry's result and the totals as one JSON object on standard output, "
     "after the result lines. The stable interface for programs: its keys keep their meaning from version "
     "to version."},
    {Opt::Smart, "smart", nullptr,
     "cut: move each boundary to the nearest quiet row (a gap between lines of text or pictures) within "
     "15 % of the strip height of where it would be; where there is none, cut there and say so."},
    {Opt::MaxHeight, "max-height", "N",
     "cut: no strip higher than N pixels. merge (top to bottom or a grid): no merged file higher than N "
     "pixels; the images are packed in order into NAME-1.EXT, NAME-2.EXT, ... (gaps included, never an "
     "image cut; a grid by whole rows); an image higher than N makes a file of its own and its line says "
     "so. When all fit, one file under NAME."},
    {Opt::Watermark, "watermark", "FILE",
     "Draw the watermark designed in the watermark window onto every output, after resizing, at a size "
     "relative to the output (the design's sizes hold for a picture whose shorter side is that of the "
     "designer's sample water.jpg beside FILE). FILE is the designer's settings file, given as "
     "--watermark=FILE or as --watermark FILE.ini; without it, %1."},
    {Opt::Direction, "direction", "DIR",
     "merge: vertical (top to bottom, the default) or horizontal (left to right)."},
    {Opt::Columns, "columns", "N", "merge: a grid of N columns (2 or more), filled row by row."},
    {Opt::Gap, "gap", "N", "merge: N pixels between the images."},
    {Opt::MergeBackground, "merge-background", "COLOUR",
     "merge: colour of the gaps and of what no image covers, as #rrggbb. Default: transparent (--background "
     "in formats without transparency)."},
    {Opt::Unify, "unify", nullptr,
     "merge: one size along the direction, larger images scaled down: the narrowest width (vertical, grid) "
     "or the lowest height (horizontal). --unify-width is the same."},
    {Opt::CutBorder, "cut-border", "N",
     "cut with --smart: when looking for quiet rows, do not look at the N pixels at the left and right "
     "edges of each row (a frame or a scroll bar down the side)."},
    {Opt::Fit, "fit", "WxH",
     "compress: the largest size that fits inside a box W pixels wide and H high, the aspect kept "
     "(portrait and landscape alike)."},
    {Opt::LongEdge, "long-edge", "N", "compress: scale so that the longer side is N pixels."},
    {Opt::ShortEdge, "short-edge", "N", "compress: scale so that the shorter side is N pixels."},
    {Opt::KeepDates, "keep-dates", nullptr,
     "Each output gets its source's modification time (with --keep-exif the EXIF dates stay too)."},
    {Opt::Name, "name", "PATTERN",
     "compress: the base name of each output, from text and the placeholders {name} (the source's base "
     "name), {ext} (its extension), {width} and {height} (the output's size in pixels), {n} (the entry's "
     "number in the list, from 1) and {date} (the source's EXIF DateTimeOriginal as YYYY-MM-DD, else its "
     "modification time); e.g. {name}_{width} gives photo_480.jpg. The extension is always the output "
     "format's. Default: {name}, or {name}_{width} with several sizes."},
    {Opt::Lang, "lang", "LANG",
     "Language of the result lines, the progress line and the totals: zh or en. Default: the locale's "
     "(Chinese for a Chinese locale and for the C locale, English for others). zh keeps the lines scripts "
     "read as they have always been."},
    {Opt::Quiet, "q,quiet", nullptr,
     "Print only the entries that failed, each on one failure line (source, failure mark, reason), and the "
     "totals; no progress line."},
    {Opt::Verbose, "v,verbose", nullptr,
     "After each entry's lines, one more line, indented, with what the run decided for it: the output path, "
     "its size in pixels, the existing-file decision and policy, the quality (asked or chosen by --max-kb, "
     "or the source's own bytes kept by --no-larger) and the metadata kept."},
    {Opt::Preset, "preset", "NAME",
     "Start from the settings of the preset NAME saved in the window (job, format, quality, size, output "
     "options, merge and cut settings, output folder, existing-file policy); the options given here replace "
     "its values."},
    {Opt::ListPresets, "list-presets", nullptr, "Print the names of the saved presets, one a line, and exit."},
    {Opt::PresetsFile, "presets-file", "FILE", "The presets file. Default: %1."},
};

constexpr bool everyOptionInItsPlace()
{
    for (std::size_t i = 0; i < std::size(kOptions); ++i)
        if (kOptions[i].id != Opt(i))
            return false;
    return std::size(kOptions) == std::size_t(Opt::Count);
}
static_assert(everyOptionInItsPlace(), "kOptions lists every Opt once, in the order of the enum");

QString defaultPresetsFile(const QString &programDir)
{
    return presetsFile(AppPaths::forMainProgram(programDir).configdir);
}

QString defaultWaterIni(const QString &programDir)
{
    return AppPaths::forMainProgram(programDir).configdir + QStringLiteral("water.ini");
}

// What a help text quotes: the defaults and the files of the program's folder.
QStringList helpArguments(Opt id, const JobOptions &defaults, const QString &programDir)
{
    switch (id) {
    case Opt::Format: return {imaging::outputFormats().join(QStringLiteral(", ")), defaults.format};
    case Opt::Quality: return {QString::number(defaults.quality)};
    case Opt::Width: return {QString::number(defaults.size)};
    case Opt::MergeName: return {defaults.mergeName};
    case Opt::MaxKb: return {QString::number(imaging::kMaxSizeEncodes)};
    case Opt::Watermark: return {QDir::toNativeSeparators(defaultWaterIni(programDir))};
    case Opt::PresetsFile: return {QDir::toNativeSeparators(defaultPresetsFile(programDir))};
    default: return {};
    }
}

// The options of kOptions, added to the parser in their order; indexed by Opt.
std::vector<QCommandLineOption> declareOptions(QCommandLineParser *parser, const JobOptions &defaults,
                                               const QString &programDir)
{
    parser->setApplicationDescription(QString::fromUtf8(kDescription));
    std::vector<QCommandLineOption> options;
    for (const OptionEntry &entry : kOptions) {
        QString help = QString::fromUtf8(entry.help);
        // One at a time: only --format quotes two values, and neither holds a '%'.
        for (const QString &argument : helpArguments(entry.id, defaults, programDir))
            help = help.arg(argument);
        options.emplace_back(QString::fromLatin1(entry.names).split(u','), help,
                             entry.valueName ? QString::fromLatin1(entry.valueName) : QString());
        parser->addOption(options.back());
    }
    parser->addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Files or folders to process."),
                                  QStringLiteral("PATH..."));
    return options;
}

// --watermark takes its file optionally: "--watermark=FILE", or the next
// argument when that names a settings file (.ini). The parser knows only
// options that always take a value: a bare --watermark is given an empty one.
QStringList withWatermarkValues(QStringList arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == u"--")
            break;
        if (arguments[i] != u"--watermark")
            continue;
        if (i + 1 < arguments.size() && arguments[i + 1].endsWith(QStringLiteral(".ini"), Qt::CaseInsensitive))
            arguments[i] += u'=' + arguments.takeAt(i + 1);
        else
            arguments[i] += u'=';
    }
    return arguments;
}

// A whole number from least to most; nothing for any other text (a word, a
// fraction, a number beyond int).
std::optional<int> wholeNumber(const QString &text, int least, int most = std::numeric_limits<int>::max())
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < least || n > most)
        return std::nullopt;
    return n;
}

// "800x600": both sides whole numbers of 1 or more; several boxes as
// "800x600,1600x1200". Nothing when one is not such a box.
std::optional<QList<QSize>> fitBoxes(const QString &text)
{
    QList<QSize> boxes;
    for (const QString &box : text.trimmed().toLower().split(u',')) {
        const QStringList sides = box.trimmed().split(u'x');
        const std::optional<int> width = sides.size() == 2 ? wholeNumber(sides[0], 1) : std::nullopt;
        const std::optional<int> height = sides.size() == 2 ? wholeNumber(sides[1], 1) : std::nullopt;
        if (!width || !height)
            return std::nullopt;
        boxes.append(QSize(*width, *height));
    }
    return boxes;
}

// The option's words and what each means; a word matches exactly.
template <typename T>
struct Word {
    const char *text;
    T value;
};

template <typename T, std::size_t N>
std::optional<T> wordValue(const QString &text, const Word<T> (&words)[N])
{
    for (const Word<T> &word : words)
        if (text == QLatin1String(word.text))
            return word.value;
    return std::nullopt;
}

template <typename T, std::size_t N>
QStringList wordTexts(const Word<T> (&words)[N])
{
    QStringList texts;
    for (const Word<T> &word : words)
        texts.append(QString::fromLatin1(word.text));
    return texts;
}

// What --job names: stitch is a cut of each folder's images stacked, at
// quiet rows; cut turns a preset's stitch off.
struct JobWord {
    Job job;
    std::optional<bool> stitch;
};
constexpr Word<JobWord> kJobs[] = {
    {"compress", {Job::Compress, {}}}, {"merge", {Job::Merge, {}}}, {"cut", {Job::Cut, false}}, {"stitch", {Job::Cut, true}}};
constexpr Word<int> kDirections[] = {{"vertical", 0}, {"horizontal", 1}};
constexpr Word<bool> kSummaries[] = {{"json", true}};

// What a number option needs, after its name in the message.
constexpr const char *kWholeFromOne = "needs a whole number of 1 or more";
constexpr const char *kPositive = "needs a positive number";
constexpr const char *kFromZero = "needs a number of 0 or more";

// A problem of the command line, or none.
using Problem = std::optional<UsageError>;

// Reads the parsed options group by group into the request; each value is
// checked where it is read, and a wrong one is refused naming its option.
class Reader {
public:
    Reader(const QCommandLineParser &parser, const std::vector<QCommandLineOption> &options,
           const QString &programDir, CliRequest request)
        : m_parser(parser), m_declared(options), m_programDir(programDir), m_request(std::move(request))
    {
    }

    std::variant<CliRequest, UsageError> read();

private:
    bool isSet(Opt id) const { return m_parser.isSet(m_declared[std::size_t(id)]); }
    QString value(Opt id) const { return m_parser.value(m_declared[std::size_t(id)]); }
    // The option as the messages name it: "--width".
    QString dashed(Opt id) const { return QStringLiteral("--") + m_declared[std::size_t(id)].names().constLast(); }
    UsageError refused(Opt id, const char *needs) const
    {
        return UsageError(dashed(id) + u' ' + QLatin1String(needs));
    }
    // "--direction takes vertical or horizontal"
    UsageError takes(Opt id, const QStringList &words) const
    {
        QString list = words.constLast();
        if (words.size() > 1)
            list = words.first(words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + list;
        return UsageError(dashed(id) + QStringLiteral(" takes ") + list);
    }
    QString presetsPath() const
    {
        return isSet(Opt::PresetsFile) ? value(Opt::PresetsFile) : defaultPresetsFile(m_programDir);
    }
    Problem readNumber(Opt id, int least, const char *needs, int *number,
                       int most = std::numeric_limits<int>::max()) const;
    // When the option is given, what parse makes of its value into *chosen;
    // a value it does not know is refused with refusal.
    template <typename T, typename Parse>
    Problem readWord(Opt id, Parse parse, T *chosen, const UsageError &refusal) const
    {
        if (!isSet(id))
            return {};
        const std::optional<T> word = parse(value(id));
        if (!word)
            return refusal;
        *chosen = *word;
        return {};
    }
    template <typename T, std::size_t N>
    Problem readWord(Opt id, const Word<T> (&words)[N], T *chosen) const
    {
        return readWord(id, [&words](const QString &text) { return wordValue(text, words); }, chosen,
                        takes(id, wordTexts(words)));
    }

    Problem readLanguage();
    CliRequest listPresets();
    Problem applyPreset();
    Problem readJob();
    Problem readFormats();
    Problem readNamePattern();
    Problem readQuality();
    Problem readSizes();
    Problem readMergeFile();
    Problem readStrips();
    Problem readPlacement();
    Problem readSizeLimits();
    Problem readMetadata();
    Problem readEncoder();
    Problem readCut();
    Problem readPerSourceChoices();
    Problem readMerge();
    Problem readWatermark();
    Problem readRun();
    Problem checkCombinations();

    const QCommandLineParser &m_parser;
    const std::vector<QCommandLineOption> &m_declared;
    const QString m_programDir;
    CliRequest m_request;
    JobOptions &m_options = m_request.options;
    int m_sizeChoices = 0;  // of --keep-size, --width, ... --fit
    int m_stripChoices = 0; // of --parts, --strip-height
};

std::variant<CliRequest, UsageError> Reader::read()
{
    if (isSet(Opt::Help)) {
        m_request.action = CliRequest::Help;
        m_request.text = m_parser.helpText();
        return m_request;
    }
    if (isSet(Opt::Version)) {
        m_request.action = CliRequest::Version;
        m_request.text = QStringLiteral("pixvane-batch ") + QCoreApplication::applicationVersion() + u'\n';
        return m_request;
    }
    if (Problem problem = readLanguage())
        return *problem;
    if (isSet(Opt::ListPresets))
        return listPresets();
    // A preset first; only the options given replace its values. Then the
    // groups in this order, which is also the order their problems are told.
    using Step = Problem (Reader::*)();
    for (const Step step : {&Reader::applyPreset, &Reader::readJob, &Reader::readFormats, &Reader::readNamePattern,
                            &Reader::readQuality, &Reader::readSizes, &Reader::readMergeFile, &Reader::readStrips,
                            &Reader::readPlacement, &Reader::readSizeLimits, &Reader::readMetadata,
                            &Reader::readEncoder, &Reader::readCut, &Reader::readPerSourceChoices,
                            &Reader::readMerge, &Reader::readWatermark, &Reader::readRun,
                            &Reader::checkCombinations})
        if (Problem problem = (this->*step)())
            return *problem;
    return m_request;
}

Problem Reader::readNumber(Opt id, int least, const char *needs, int *number, int most) const
{
    if (!isSet(id))
        return {};
    const std::optional<int> n = wholeNumber(value(id), least, most);
    if (!n)
        return refused(id, needs);
    *number = *n;
    return {};
}

// The result lines follow the locale unless --lang chooses.
Problem Reader::readLanguage()
{
    m_request.language = cli::resultLanguage(QLocale::system());
    if (Problem problem = readWord(Opt::Lang, languageFromText, &m_request.language, takes(Opt::Lang, {"zh", "en"})))
        return problem;
    if (isSet(Opt::Quiet) && isSet(Opt::Verbose))
        return UsageError(QStringLiteral("choose one of --quiet, --verbose"));
    return {};
}

CliRequest Reader::listPresets()
{
    m_request.action = CliRequest::ListPresets;
    for (const QString &name : presetNames(presetsPath()))
        m_request.text += name + u'\n';
    return m_request;
}

Problem Reader::applyPreset()
{
    if (!isSet(Opt::Preset))
        return {};
    const QString presets = presetsPath();
    const std::optional<JobOptions> preset = loadPreset(presets, value(Opt::Preset), m_options);
    if (!preset) {
        const QStringList known = presetNames(presets);
        return UsageError(QStringLiteral("--preset: no preset named \"%1\" (%2)")
                              .arg(value(Opt::Preset),
                                   known.isEmpty() ? QStringLiteral("no presets in %1").arg(QDir::toNativeSeparators(presets))
                                                   : QStringLiteral("known: %1").arg(known.join(QStringLiteral(", ")))));
    }
    m_options = *preset;
    return {};
}

Problem Reader::readJob()
{
    JobWord chosen{m_options.job, {}}; // the preset's, or compress
    const auto parse = [](const QString &text) { return wordValue(text, kJobs); };
    if (Problem problem = readWord(Opt::Job, parse, &chosen, UsageError(QStringLiteral("unknown job: %1").arg(value(Opt::Job)))))
        return problem;
    m_options.job = chosen.job;
    if (chosen.stitch) {
        m_options.stitch = *chosen.stitch;
        m_options.smartCut = m_options.smartCut || *chosen.stitch;
    }
    // What the preset's job does not use (the window keeps the other jobs'
    // settings too) is not held against the options of this one.
    if (isSet(Opt::Preset))
        dropOtherJobsOptions(&m_options);
    return {};
}

Problem Reader::readFormats()
{
    if (isSet(Opt::Format))
        m_options.format = value(Opt::Format).toLower();
    // Several formats: "webp,jpg", every one for each size.
    if (!m_options.format.contains(u','))
        return {};
    for (const QString &each : m_options.format.split(u','))
        if (const QString f = each.trimmed(); !f.isEmpty() && !m_options.formats.contains(f))
            m_options.formats.append(f);
    if (m_options.formats.isEmpty())
        return UsageError(QStringLiteral("--format needs a format"));
    m_options.format = m_options.formats.front();
    return {};
}

Problem Reader::readNamePattern()
{
    if (!isSet(Opt::Name))
        return {};
    m_options.namePattern = value(Opt::Name);
    QString unknown;
    switch (namePatternProblem(m_options.namePattern, &unknown)) {
    case NamePatternProblem::None: break;
    case NamePatternProblem::Empty: return UsageError(QStringLiteral("--name needs a pattern that gives a name"));
    case NamePatternProblem::Separator:
        return UsageError(QStringLiteral("--name gives a base name, without a folder: %1").arg(m_options.namePattern));
    case NamePatternProblem::Unknown:
        return UsageError(QStringLiteral("--name: unknown placeholder %1 (known: {name} {ext} {width} {height} {n} {date})").arg(unknown));
    }
    return {};
}

Problem Reader::readQuality()
{
    if (!isSet(Opt::Quality))
        return {}; // the preset's, or the default
    if (const QString q = value(Opt::Quality).trimmed().toLower(); q == u"auto" || q.startsWith(u"auto:")) {
        // The lowest quality per image within a butteraugli distance; the
        // fixed quality stays the fallback when the metric cannot be computed.
        bool ok = true;
        const double distance = q == u"auto" ? imaging::kAutoDistanceHigh : q.mid(5).toDouble(&ok);
        if (!ok || !(distance >= imaging::kAutoDistanceMin && distance <= imaging::kAutoDistanceMax))
            return UsageError(QStringLiteral("--quality auto:DISTANCE needs a distance from %1 to %2")
                                  .arg(imaging::kAutoDistanceMin).arg(imaging::kAutoDistanceMax));
        m_options.autoDistance = distance;
        return {};
    }
    if (Problem problem = readNumber(Opt::Quality, 0, "needs a number from 0 to 100, or auto[:DISTANCE]", &m_options.quality, 100))
        return problem;
    m_options.autoDistance = 0;
    return {};
}

// The size options: one of them, counted here and held to one at the end.
Problem Reader::readSizes()
{
    m_options.noEnlarge = m_options.noEnlarge || isSet(Opt::NoEnlarge);
    if (isSet(Opt::KeepSize)) {
        m_options.keepSize = true;
        ++m_sizeChoices;
    }
    std::optional<int> mode;
    if (isSet(Opt::Fit)) {
        const std::optional<QList<QSize>> boxes = fitBoxes(value(Opt::Fit));
        if (!boxes)
            return UsageError(QStringLiteral("--fit needs a box as WxH, e.g. 800x600"));
        m_options.sizes += *boxes;
        m_options.boxHeight = m_options.sizes.front().height();
        mode = 3;
        ++m_sizeChoices;
    }
    for (const auto &[id, each] : {std::pair{Opt::Width, 0}, {Opt::Height, 1}, {Opt::Ratio, 2}, {Opt::LongEdge, 4}, {Opt::ShortEdge, 5}}) {
        if (!isSet(id))
            continue;
        // Several sizes: "480,960,1920".
        for (const QString &text : value(id).split(u',')) {
            const std::optional<int> n = wholeNumber(text.trimmed(), 1);
            if (!n)
                return refused(id, kWholeFromOne);
            m_options.sizes.append(QSize(*n, 0));
        }
        mode = each;
        ++m_sizeChoices;
    }
    if (mode) {
        m_options.keepSize = false;
        m_options.resizeMode = *mode;
        m_options.size = m_options.sizes.front().width();
    }
    return {};
}

Problem Reader::readMergeFile()
{
    if (isSet(Opt::MergeName))
        m_options.mergeName = value(Opt::MergeName);
    // The merged file's extension is its format, as the help says.
    if (m_options.job == Job::Merge && !isSet(Opt::Format) && (isSet(Opt::MergeName) || !isSet(Opt::Preset))) {
        const QString ext = QFileInfo(m_options.mergeName.trimmed()).suffix().toLower();
        if (imaging::outputFormats().contains(ext))
            m_options.format = ext;
    }
    m_options.unify = m_options.unify || isSet(Opt::UnifyWidth) || isSet(Opt::Unify);
    return {};
}

// Strips by count or by height: one of them, held to one at the end.
Problem Reader::readStrips()
{
    for (const Opt id : {Opt::Parts, Opt::StripHeight}) {
        if (!isSet(id))
            continue;
        if (Problem problem = readNumber(id, 1, kWholeFromOne, &m_options.count))
            return problem;
        m_options.fixedHeight = id == Opt::StripHeight;
        ++m_stripChoices;
    }
    return {};
}

// Where the outputs go, what becomes of a file already there, and of the sources.
Problem Reader::readPlacement()
{
    if (isSet(Opt::Out))
        m_options.outdir = value(Opt::Out);
    m_options.deleteSources = m_options.deleteSources || isSet(Opt::DeleteSources);
    if (isSet(Opt::Existing) && isSet(Opt::NoClobber))
        return UsageError(QStringLiteral("choose one of --existing, --no-clobber"));
    // The preset's, or auto.
    if (Problem problem = readWord(Opt::Existing, existingPolicyFromText, &m_options.existing,
                                   takes(Opt::Existing, {"auto", "replace", "keep", "skip"})))
        return problem;
    if (isSet(Opt::NoClobber))
        m_options.existing = ExistingPolicy::Skip;
    return {};
}

// Outputs no larger than their sources, or than a number of KiB.
Problem Reader::readSizeLimits()
{
    m_options.noLarger = m_options.noLarger || isSet(Opt::NoLarger);
    return readNumber(Opt::MaxKb, 1, kPositive, &m_options.maxKb);
}

Problem Reader::readMetadata()
{
    m_options.keepExif = m_options.keepExif || isSet(Opt::KeepExif);
    m_options.keepGps = m_options.keepGps || isSet(Opt::KeepGps);
    m_options.keepDates = m_options.keepDates || isSet(Opt::KeepDates);
    if (m_options.keepGps && !m_options.keepExif)
        return UsageError(QStringLiteral("--keep-gps needs --keep-exif"));
    return {};
}

Problem Reader::readEncoder()
{
    m_options.progressive = m_options.progressive || isSet(Opt::Progressive);
    m_options.pngPalette = m_options.pngPalette || isSet(Opt::PngPalette);
    // The preset's, or best.
    const auto fastJpeg = [](const QString &text) -> std::optional<bool> {
        imaging::JpegEncoder chosen;
        if (!imaging::parseJpegEncoder(text, &chosen))
            return std::nullopt;
        return chosen == imaging::JpegEncoder::Fast;
    };
    if (Problem problem = readWord(Opt::JpegEncoder, fastJpeg, &m_options.fastJpeg, takes(Opt::JpegEncoder, {"best", "fast"})))
        return problem;
    if (isSet(Opt::Background))
        m_options.background = value(Opt::Background);
    if (parseColour(m_options.background).empty())
        return UsageError(QStringLiteral("--background takes a colour as #rrggbb"));
    return {};
}

// The cut's own options, and the height cap a cut and a merge share.
Problem Reader::readCut()
{
    m_options.smartCut = m_options.smartCut || isSet(Opt::Smart);
    int cap = 0;
    if (Problem problem = readNumber(Opt::MaxHeight, 1, kPositive, &cap))
        return problem;
    if (isSet(Opt::MaxHeight))
        (m_options.job == Job::Merge ? m_options.mergeMaxHeight : m_options.maxHeight) = cap;
    if (m_options.job != Job::Cut && m_options.smartCut)
        return UsageError(QStringLiteral("--smart is a cut option"));
    if (m_options.stitch && (!m_options.fixedHeight || m_options.count < 1))
        return UsageError(QStringLiteral("--job stitch needs --strip-height"));
    int border = 0;
    if (Problem problem = readNumber(Opt::CutBorder, 0, kFromZero, &border))
        return problem;
    if (isSet(Opt::CutBorder)) {
        if (m_options.job != Job::Cut || !m_options.smartCut)
            return UsageError(QStringLiteral("--cut-border goes with --smart"));
        m_options.cutBorder = border;
    }
    if (m_options.job == Job::Compress && m_options.maxHeight > 0)
        return UsageError(QStringLiteral("--max-height is a cut and merge option"));
    return {};
}

// A merge or a cut writes at the fixed quality: a choice per source does
// not apply to it, and is not ignored without a word.
Problem Reader::readPerSourceChoices()
{
    if (m_options.job != Job::Compress && (m_options.autoDistance > 0 || m_options.maxKb > 0 || m_options.noLarger))
        return UsageError(QStringLiteral("--quality auto, --max-kb and --no-larger are compress options"));
    return {};
}

Problem Reader::readMerge()
{
    // The preset's, or vertical.
    if (Problem problem = readWord(Opt::Direction, kDirections, &m_options.mergeDirection))
        return problem;
    if (isSet(Opt::Direction) && !isSet(Opt::Columns))
        m_options.mergeColumns = 0; // a direction replaces a preset's grid
    if (Problem problem = readNumber(Opt::Columns, 2, "needs a number of 2 or more", &m_options.mergeColumns))
        return problem;
    if (Problem problem = readNumber(Opt::Gap, 0, kFromZero, &m_options.mergeGap))
        return problem;
    if (isSet(Opt::MergeBackground)) {
        m_options.mergeBackground = value(Opt::MergeBackground);
        if (parseColour(m_options.mergeBackground).empty())
            return UsageError(QStringLiteral("--merge-background takes a colour as #rrggbb"));
    }
    if (m_options.job != Job::Merge
        && (isSet(Opt::Direction) || isSet(Opt::Columns) || isSet(Opt::Gap) || isSet(Opt::MergeBackground)))
        return UsageError(QStringLiteral("--direction, --columns, --gap and --merge-background are merge options"));
    const bool leftToRight = m_options.mergeDirection == 1 && m_options.mergeColumns < 2;
    // A preset's height cap does not apply to the row asked for here.
    if (m_options.mergeMaxHeight > 0 && leftToRight && !isSet(Opt::MaxHeight))
        m_options.mergeMaxHeight = 0;
    if (m_options.mergeMaxHeight > 0 && leftToRight)
        return UsageError(QStringLiteral("--max-height splits merges top to bottom or in a grid, not left to right"));
    return {};
}

Problem Reader::readWatermark()
{
    if (isSet(Opt::Watermark)) {
        m_options.watermark = true;
        m_options.waterIni = value(Opt::Watermark);
    }
    if (m_options.watermark && m_options.waterIni.isEmpty())
        m_options.waterIni = defaultWaterIni(m_programDir);
    return {};
}

// How the run goes and is told, and what it works on.
Problem Reader::readRun()
{
    if (Problem problem = readNumber(Opt::Jobs, 1, kPositive, &m_options.threads))
        return problem;
    if (Problem problem = readWord(Opt::Summary, kSummaries, &m_request.jsonSummary))
        return problem;
    m_request.recursive = isSet(Opt::Recursive);
    m_request.quiet = isSet(Opt::Quiet);
    m_request.verbose = isSet(Opt::Verbose);
    if (isSet(Opt::DryRun))
        m_request.action = CliRequest::DryRun;
    m_request.paths = m_parser.positionalArguments();
    return {};
}

// What no single option is wrong in, but their combination.
Problem Reader::checkCombinations()
{
    if (m_sizeChoices > 1)
        return UsageError(QStringLiteral("choose one of --keep-size, --width, --height, --ratio, --fit, --long-edge, --short-edge"));
    if (m_stripChoices > 1)
        return UsageError(QStringLiteral("choose one of --parts, --strip-height"));
    if (m_options.job != Job::Compress && (isSet(Opt::Name) || m_options.sizes.size() > 1 || !m_options.formats.isEmpty()))
        return UsageError(QStringLiteral("--name, several sizes and several formats are compress options"));
    if (m_options.sizes.size() > 1 && !m_options.namePattern.isEmpty() && !m_options.namePattern.contains(QStringLiteral("{width}"))
        && !m_options.namePattern.contains(QStringLiteral("{height}")))
        return UsageError(QStringLiteral("--name needs {width} or {height} when several sizes are asked"));
    if (m_request.paths.isEmpty())
        return UsageError(QStringLiteral("no PATH given"));
    return {};
}

} // namespace

std::variant<CliRequest, UsageError> parseOptions(const QStringList &args, const QString &programDir)
{
    CliRequest request;
    request.options.converterDir = programDir;
    request.options.namedSkipLines = true;
    QCommandLineParser parser;
    const std::vector<QCommandLineOption> options = declareOptions(&parser, request.options, programDir);
    if (!parser.parse(withWatermarkValues(args)))
        return UsageError(parser.errorText());
    return Reader(parser, options, programDir, std::move(request)).read();
}

} // namespace pixvane::cli
