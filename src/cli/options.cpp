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

#include <optional>

namespace pixvane::cli {

namespace {

bool toInt(const QString &text, int *value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok;
}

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

} // namespace

std::variant<CliRequest, UsageError> parseOptions(const QStringList &args, const QString &programDir)
{
    CliRequest request;
    JobOptions &options = request.options;
    options.converterDir = programDir;
    options.namedSkipLines = true;

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    const QCommandLineOption help(QStringList{"h", "help"}, QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    const QCommandLineOption job(QStringLiteral("job"),
                                 QStringLiteral("The job: compress (re-encode, optionally resized), merge (put "
                                                "all images into one file: top to bottom, left to right or in a "
                                                "grid), cut (slice each image into strips) or stitch (stack the "
                                                "images of each folder top to bottom and cut that with --smart at "
                                                "--strip-height, writing only the strips). Default: compress."),
                                 QStringLiteral("JOB"), QStringLiteral("compress"));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("Output format: %1. Default: %2. compress: several, comma-separated "
                                                   "(webp,jpg), write each source in every one of them.")
                                        .arg(imaging::outputFormats().join(QStringLiteral(", ")), options.format),
                                    QStringLiteral("F"), options.format);
    const QCommandLineOption quality(QStringLiteral("quality"),
                                     QStringLiteral("Quality from 0 to 100 (JPEG, WebP, AVIF and JPEG XL). Default: %1. "
                                                    "auto[:DISTANCE] (compress): for JPEG, WebP, AVIF and JPEG XL, the lowest quality per image "
                                                    "whose result stays within DISTANCE (butteraugli, 0.3 to 5; "
                                                    "0.9 visually lossless, 1.2 high, the default, 1.6 balanced) "
                                                    "of the image, and for JPEG the chroma subsampling.").arg(options.quality),
                                     QStringLiteral("Q"), QString::number(options.quality));
    const QCommandLineOption keepSize(QStringLiteral("keep-size"), QStringLiteral("compress: keep each image's size."));
    const QCommandLineOption width(QStringLiteral("width"),
                                   QStringLiteral("compress: scale to N pixels wide (the default, N = %1). Several sizes, "
                                                  "comma-separated (480,960,1920), here and with --height, --ratio, "
                                                  "--fit, --long-edge and --short-edge, write each source at every "
                                                  "size (and in every --format); the default --name is then "
                                                  "{name}_{width}.").arg(options.size),
                                   QStringLiteral("N"));
    const QCommandLineOption height(QStringLiteral("height"), QStringLiteral("compress: scale to N pixels high."),
                                    QStringLiteral("N"));
    const QCommandLineOption ratio(QStringLiteral("ratio"), QStringLiteral("compress: divide both sides by N."),
                                   QStringLiteral("N"));
    const QCommandLineOption mergeName(QStringLiteral("merge-name"),
                                       QStringLiteral("merge: name of the merged file in the output folder; its "
                                                      "extension (one of the output formats) sets the format unless "
                                                      "--format is given. Default: %1 (the Chinese word for "
                                                      "\"merge\" + .jpg).").arg(options.mergeName),
                                       QStringLiteral("NAME"), options.mergeName);
    const QCommandLineOption unify(QStringLiteral("unify-width"),
                                   QStringLiteral("merge: scale wider images down to a common width (the same "
                                                  "as --unify: one size along the direction)."));
    const QCommandLineOption parts(QStringLiteral("parts"), QStringLiteral("cut: N strips of equal height."),
                                   QStringLiteral("N"));
    const QCommandLineOption stripHeight(QStringLiteral("strip-height"), QStringLiteral("cut: strips N pixels high."),
                                         QStringLiteral("N"));
    const QCommandLineOption outOption(QStringLiteral("out"),
                                 QStringLiteral("Output folder; the sources' sub-folders are kept below it. Default: "
                                                "a folder \"outdir\" beside each source."),
                                 QStringLiteral("DIR"));
    const QCommandLineOption deleteSources(QStringLiteral("delete-sources"),
                                           QStringLiteral("Move each source whose output is complete to the trash "
                                                          "(compress: only when the output's extension differs from "
                                                          "the source's, so jpg to jpeg deletes; with several sizes or "
                                                          "formats once all its outputs are written, and none is in its "
                                                          "format; merge: the files "
                                                          "named as PATHs, not those of a folder). A source that "
                                                          "cannot go to the trash stays, and its entry fails."));
    const QCommandLineOption existing(QStringLiteral("existing"),
                                      QStringLiteral("What to do when an output path already holds a file: auto "
                                                     "(replace only an earlier output of pixvane-batch from the same, "
                                                     "unchanged source; write any other under a free name such as "
                                                     "\"IMG_0001 (2).jpg\"), replace, keep (always a free name) or "
                                                     "skip. A source of the run is never replaced. Default: auto."),
                                      QStringLiteral("POLICY"), QStringLiteral("auto"));
    const QCommandLineOption noClobber(QStringLiteral("no-clobber"),
                                       QStringLiteral("Same as --existing skip."));
    const QCommandLineOption dryRun(QStringList{"n", "dry-run"},
                                    QStringLiteral("Print what the run would do with each entry (its output path, "
                                                   "the decision on an existing file, whether its source goes to "
                                                   "the trash) and write, delete or create nothing."));
    const QCommandLineOption recursive(QStringLiteral("recursive"),
                                       QStringLiteral("Process the sub-folders of folders too (not the run's own "
                                                      "output folders)."));
    const QCommandLineOption noLarger(QStringLiteral("no-larger"),
                                      QStringLiteral("compress: when an output in its source's format and size is "
                                                     "not smaller than the source, write the source's bytes instead; "
                                                     "an output in another format or size that is larger than its "
                                                     "source is not written (skipped, the source stays)."));
    const QCommandLineOption maxKb(QStringLiteral("max-kb"),
                                   QStringLiteral("compress: JPEG, WebP and AVIF outputs of at most N KiB (1024 bytes): "
                                                  "the highest quality up to --quality that fits, found in at most "
                                                  "%1 encodings; an image that does not fit even at quality 1 fails. "
                                                  "Refused with the other formats.")
                                       .arg(imaging::kMaxSizeEncodes),
                                   QStringLiteral("N"));
    const QCommandLineOption keepExif(QStringLiteral("keep-exif"),
                                      QStringLiteral("Keep the sources' EXIF and XMP (without the GPS position). "
                                                     "Default: outputs carry no EXIF, XMP or IPTC of the source."));
    const QCommandLineOption keepGps(QStringLiteral("keep-gps"),
                                     QStringLiteral("With --keep-exif: keep the GPS position too."));
    const QCommandLineOption progressive(QStringLiteral("progressive"), QStringLiteral("Write progressive JPEG."));
    const QCommandLineOption jpegEncoder(QStringLiteral("jpeg-encoder"),
                                         QStringLiteral("JPEG encoder: best (default: our own, the smallest files at "
                                                        "a given look, a few times slower) or fast (libjpeg-turbo "
                                                        "at its usual speed, with our quantisation tables)."),
                                         QStringLiteral("best|fast"), QStringLiteral("best"));
    const QCommandLineOption noEnlarge(QStringLiteral("no-enlarge"),
                                       QStringLiteral("compress with --width, --height, --fit, --long-edge or --short-edge: an image already within "
                                                      "the size keeps it (it is still re-encoded)."));
    const QCommandLineOption background(QStringLiteral("background"),
                                        QStringLiteral("Colour that transparent areas become in formats without "
                                                       "transparency (jpg, bmp), as #rrggbb. Default: #ffffff."),
                                        QStringLiteral("COLOUR"), QStringLiteral("#ffffff"));
    const QCommandLineOption pngPalette(QStringLiteral("png-palette"),
                                        QStringLiteral("Write PNG with a palette of at most 256 colours (smaller, "
                                                       "quantised)."));
    const QCommandLineOption jobs(QStringLiteral("jobs"),
                                  QStringLiteral("Entries processed side by side. Default: one per core."),
                                  QStringLiteral("N"));
    const QCommandLineOption summaryOption(QStringLiteral("summary"),
                                     QStringLiteral("With json: also print every entry's result and the totals as "
                                                    "one JSON object on standard output, after the result lines. "
                                                    "The stable interface for programs: its keys keep their "
                                                    "meaning from version to version."),
                                     QStringLiteral("json"));
    const QCommandLineOption langOption(QStringLiteral("lang"),
                                        QStringLiteral("Language of the result lines, the progress line and the "
                                                       "totals: zh or en. Default: the locale's (Chinese for a "
                                                       "Chinese locale and for the C locale, English for others). "
                                                       "zh keeps the lines scripts read as they have always been."),
                                        QStringLiteral("LANG"));
    const QCommandLineOption quiet(QStringList{"q", "quiet"},
                                   QStringLiteral("Print only the entries that failed, each on one failure line "
                                                  "(source, failure mark, reason), and the totals; no progress "
                                                  "line."));
    const QCommandLineOption verbose(QStringList{"v", "verbose"},
                                     QStringLiteral("After each entry's lines, one more line, indented, with what "
                                                    "the run decided for it: the output path, its size in pixels, "
                                                    "the existing-file decision and policy, the quality (asked or "
                                                    "chosen by --max-kb, or the source's own bytes kept by "
                                                    "--no-larger) and the metadata kept."));
    parser.addOptions({help, version, job, format, quality, keepSize, width, height, ratio, mergeName, unify, parts,
                       stripHeight, outOption, deleteSources, existing, noClobber, dryRun, noLarger, maxKb, keepExif, keepGps, progressive,
                       jpegEncoder, pngPalette, noEnlarge, background, recursive, jobs, summaryOption});
    const QCommandLineOption smartCut(QStringLiteral("smart"),
                                      QStringLiteral("cut: move each boundary to the nearest quiet row (a gap between "
                                                     "lines of text or pictures) within 15 % of the strip height of "
                                                     "where it would be; where there is none, cut there and say so."));
    const QCommandLineOption maxHeight(QStringLiteral("max-height"),
                                       QStringLiteral("cut: no strip higher than N pixels. merge (top to bottom "
                                                      "or a grid): no merged file higher than N pixels; the "
                                                      "images are packed in order into NAME-1.EXT, NAME-2.EXT, ... "
                                                      "(gaps included, never an image cut; a grid by whole rows); "
                                                      "an image higher than N makes a file of its own and its line "
                                                      "says so. When all fit, one file under NAME."),
                                       QStringLiteral("N"));
    const QCommandLineOption watermarkOption(
        QStringLiteral("watermark"),
        QStringLiteral("Draw the watermark designed in the watermark window onto every output, after resizing, at a "
                       "size relative to the output (the design's sizes hold for a picture whose shorter side is "
                       "that of the designer's sample water.jpg beside FILE). FILE is the designer's settings file, "
                       "given as --watermark=FILE or as --watermark FILE.ini; without it, %1.")
            .arg(QDir::toNativeSeparators(AppPaths::forMainProgram(programDir).configdir
                                          + QStringLiteral("water.ini"))),
        QStringLiteral("FILE"));
    const QCommandLineOption direction(QStringLiteral("direction"),
                                       QStringLiteral("merge: vertical (top to bottom, the default) or horizontal "
                                                      "(left to right)."),
                                       QStringLiteral("DIR"), QStringLiteral("vertical"));
    const QCommandLineOption columns(QStringLiteral("columns"),
                                     QStringLiteral("merge: a grid of N columns (2 or more), filled row by row."),
                                     QStringLiteral("N"));
    const QCommandLineOption gap(QStringLiteral("gap"), QStringLiteral("merge: N pixels between the images."),
                                 QStringLiteral("N"));
    const QCommandLineOption mergeBackground(QStringLiteral("merge-background"),
                                             QStringLiteral("merge: colour of the gaps and of what no image covers, as "
                                                            "#rrggbb. Default: transparent (--background in formats "
                                                            "without transparency)."),
                                             QStringLiteral("COLOUR"));
    const QCommandLineOption unifySize(QStringLiteral("unify"),
                                       QStringLiteral("merge: one size along the direction, larger images scaled "
                                                      "down: the narrowest width (vertical, grid) or the lowest "
                                                      "height (horizontal). --unify-width is the same."));
    parser.addOptions({smartCut, maxHeight, watermarkOption, direction, columns, gap, mergeBackground, unifySize});
    const QCommandLineOption cutBorder(QStringLiteral("cut-border"),
                                       QStringLiteral("cut with --smart: when looking for quiet rows, do not look at "
                                                      "the N pixels at the left and right edges of each row (a frame "
                                                      "or a scroll bar down the side)."),
                                       QStringLiteral("N"));
    parser.addOption(cutBorder);
    const QCommandLineOption fit(QStringLiteral("fit"),
                                 QStringLiteral("compress: the largest size that fits inside a box W pixels wide and "
                                                "H high, the aspect kept (portrait and landscape alike)."),
                                 QStringLiteral("WxH"));
    const QCommandLineOption longEdge(QStringLiteral("long-edge"),
                                      QStringLiteral("compress: scale so that the longer side is N pixels."), QStringLiteral("N"));
    const QCommandLineOption shortEdge(QStringLiteral("short-edge"),
                                       QStringLiteral("compress: scale so that the shorter side is N pixels."), QStringLiteral("N"));
    const QCommandLineOption keepDates(QStringLiteral("keep-dates"),
                                       QStringLiteral("Each output gets its source's modification time (with "
                                                      "--keep-exif the EXIF dates stay too)."));
    const QCommandLineOption nameOption(QStringLiteral("name"),
                                        QStringLiteral("compress: the base name of each output, from text and the placeholders "
                                                       "{name} (the source's base name), {ext} (its extension), {width} and "
                                                       "{height} (the output's size in pixels), {n} (the entry's number in the "
                                                       "list, from 1) and {date} (the source's EXIF DateTimeOriginal as "
                                                       "YYYY-MM-DD, else its modification time); e.g. {name}_{width} gives "
                                                       "photo_480.jpg. The extension is always the output format's. Default: "
                                                       "{name}, or {name}_{width} with several sizes."),
                                        QStringLiteral("PATTERN"));
    parser.addOptions({fit, longEdge, shortEdge, keepDates, nameOption});
    parser.addOption(langOption);
    parser.addOptions({quiet, verbose});
    const QString defaultPresets = presetsFile(AppPaths::forMainProgram(programDir).configdir);
    const QCommandLineOption presetOption(QStringLiteral("preset"),
                                          QStringLiteral("Start from the settings of the preset NAME saved in the "
                                                         "window (job, format, quality, size, output options, merge "
                                                         "and cut settings, output folder, existing-file policy); "
                                                         "the options given here replace its values."),
                                          QStringLiteral("NAME"));
    const QCommandLineOption listPresets(QStringLiteral("list-presets"),
                                         QStringLiteral("Print the names of the saved presets, one a line, and exit."));
    const QCommandLineOption presetsFileOption(QStringLiteral("presets-file"),
                                               QStringLiteral("The presets file. Default: %1.")
                                                   .arg(QDir::toNativeSeparators(defaultPresets)),
                                               QStringLiteral("FILE"));
    parser.addOptions({presetOption, listPresets, presetsFileOption});
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Files or folders to process."),
                                 QStringLiteral("PATH..."));
    // --watermark takes its file optionally: "--watermark=FILE", or the
    // next argument when that names a settings file (.ini).
    QStringList arguments = args;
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
    if (!parser.parse(arguments))
        return UsageError(parser.errorText());
    if (parser.isSet(help)) {
        request.action = CliRequest::Help;
        request.text = parser.helpText();
        return request;
    }
    if (parser.isSet(version)) {
        request.action = CliRequest::Version;
        request.text = QStringLiteral("pixvane-batch ") + QCoreApplication::applicationVersion() + u'\n';
        return request;
    }

    // The result lines follow the locale unless --lang chooses.
    const std::optional<Language> language = parser.isSet(langOption)
        ? languageFromText(parser.value(langOption))
        : std::optional<Language>(cli::resultLanguage(QLocale::system()));
    if (!language)
        return UsageError(QStringLiteral("--lang takes zh or en"));
    request.language = *language;
    if (parser.isSet(quiet) && parser.isSet(verbose))
        return UsageError(QStringLiteral("choose one of --quiet, --verbose"));

    // A preset first; only the options given replace its values.
    const QString presets = parser.isSet(presetsFileOption) ? parser.value(presetsFileOption) : defaultPresets;
    if (parser.isSet(listPresets)) {
        request.action = CliRequest::ListPresets;
        for (const QString &name : presetNames(presets))
            request.text += name + u'\n';
        return request;
    }
    if (parser.isSet(presetOption)) {
        const std::optional<JobOptions> preset = loadPreset(presets, parser.value(presetOption), options);
        if (!preset) {
            const QStringList known = presetNames(presets);
            return UsageError(QStringLiteral("--preset: no preset named \"%1\" (%2)")
                                  .arg(parser.value(presetOption),
                                       known.isEmpty() ? QStringLiteral("no presets in %1").arg(QDir::toNativeSeparators(presets))
                                                       : QStringLiteral("known: %1").arg(known.join(QStringLiteral(", ")))));
        }
        options = *preset;
    }

    int n = 0;
    const QString jobName = parser.value(job);
    if (!parser.isSet(job)) {
        // the preset's, or compress
    } else if (jobName == u"compress")
        options.job = Job::Compress;
    else if (jobName == u"merge")
        options.job = Job::Merge;
    else if (jobName == u"cut") {
        options.job = Job::Cut;
        options.stitch = false; // a preset's stitch
    } else if (jobName == u"stitch") {
        // A cut of each folder's images stacked: strips at quiet rows.
        options.job = Job::Cut;
        options.stitch = true;
        options.smartCut = true;
    } else
        return UsageError(QStringLiteral("unknown job: %1").arg(jobName));
    // What the preset's job does not use (the window keeps the other jobs'
    // settings too) is not held against the options of this one.
    if (parser.isSet(presetOption))
        dropOtherJobsOptions(&options);
    if (parser.isSet(format))
        options.format = parser.value(format).toLower();
    // Several formats: "webp,jpg", every one for each size.
    if (options.format.contains(u',')) {
        for (const QString &each : options.format.split(u','))
            if (const QString f = each.trimmed(); !f.isEmpty() && !options.formats.contains(f))
                options.formats.append(f);
        if (options.formats.isEmpty())
            return UsageError(QStringLiteral("--format needs a format"));
        options.format = options.formats.front();
    }
    if (parser.isSet(nameOption)) {
        options.namePattern = parser.value(nameOption);
        QString unknown;
        switch (namePatternProblem(options.namePattern, &unknown)) {
        case NamePatternProblem::None: break;
        case NamePatternProblem::Empty: return UsageError(QStringLiteral("--name needs a pattern that gives a name"));
        case NamePatternProblem::Separator:
            return UsageError(QStringLiteral("--name gives a base name, without a folder: %1").arg(options.namePattern));
        case NamePatternProblem::Unknown:
            return UsageError(QStringLiteral("--name: unknown placeholder %1 (known: {name} {ext} {width} {height} {n} {date})").arg(unknown));
        }
    }
    if (!parser.isSet(quality)) {
        // the preset's, or the default
    } else if (const QString q = parser.value(quality).trimmed().toLower(); q == u"auto" || q.startsWith(u"auto:")) {
        // The lowest quality per image within a butteraugli distance; the
        // fixed quality stays the fallback when the metric cannot be computed.
        bool ok = true;
        const double distance = q == u"auto" ? imaging::kAutoDistanceHigh : q.mid(5).toDouble(&ok);
        if (!ok || !(distance >= imaging::kAutoDistanceMin && distance <= imaging::kAutoDistanceMax))
            return UsageError(QStringLiteral("--quality auto:DISTANCE needs a distance from %1 to %2")
                                  .arg(imaging::kAutoDistanceMin).arg(imaging::kAutoDistanceMax));
        options.autoDistance = distance;
    } else {
        if (!toInt(parser.value(quality), &n) || n < 0 || n > 100)
            return UsageError(QStringLiteral("--quality needs a number from 0 to 100, or auto[:DISTANCE]"));
        options.quality = n;
        options.autoDistance = 0;
    }
    int sizeChoices = 0;
    if (parser.isSet(keepSize)) {
        options.keepSize = true;
        ++sizeChoices;
    }
    if (parser.isSet(fit)) {
        // "800x600": both sides whole numbers of 1 or more; several boxes
        // as "800x600,1600x1200".
        for (const QString &box : parser.value(fit).trimmed().toLower().split(u',')) {
            const QStringList sides = box.trimmed().split(u'x');
            int boxWidth = 0;
            if (sides.size() != 2 || !toInt(sides[0], &boxWidth) || !toInt(sides[1], &n) || boxWidth < 1 || n < 1)
                return UsageError(QStringLiteral("--fit needs a box as WxH, e.g. 800x600"));
            options.sizes.append(QSize(boxWidth, n));
        }
        options.keepSize = false;
        options.resizeMode = 3;
        options.size = options.sizes.front().width();
        options.boxHeight = options.sizes.front().height();
        ++sizeChoices;
    }
    for (const auto &[option, mode] : {std::pair{&width, 0}, {&height, 1}, {&ratio, 2}, {&longEdge, 4}, {&shortEdge, 5}}) {
        if (!parser.isSet(*option))
            continue;
        // Checked where it is read, and named: the window's own message
        // would not say which option is wrong.
        // Several sizes: "480,960,1920".
        for (const QString &value : parser.value(*option).split(u',')) {
            if (!toInt(value.trimmed(), &n) || n < 1)
                return UsageError(QStringLiteral("--%1 needs a whole number of 1 or more").arg(option->names().constFirst()));
            options.sizes.append(QSize(n, 0));
        }
        options.keepSize = false;
        options.resizeMode = mode;
        options.size = options.sizes.front().width();
        ++sizeChoices;
    }
    if (parser.isSet(mergeName))
        options.mergeName = parser.value(mergeName);
    // The merged file's extension is its format, as the help says.
    if (options.job == Job::Merge && !parser.isSet(format) && (parser.isSet(mergeName) || !parser.isSet(presetOption))) {
        const QString ext = QFileInfo(options.mergeName.trimmed()).suffix().toLower();
        if (imaging::outputFormats().contains(ext))
            options.format = ext;
    }
    options.unify = options.unify || parser.isSet(unify) || parser.isSet(unifySize);
    const int stripChoices = (parser.isSet(parts) ? 1 : 0) + (parser.isSet(stripHeight) ? 1 : 0);
    for (const QCommandLineOption *option : {&parts, &stripHeight})
        if (parser.isSet(*option)) {
            if (!toInt(parser.value(*option), &n) || n < 1)
                return UsageError(QStringLiteral("--%1 needs a whole number of 1 or more").arg(option->names().constFirst()));
            options.fixedHeight = option == &stripHeight;
            options.count = n;
        }
    if (parser.isSet(outOption))
        options.outdir = parser.value(outOption);
    options.deleteSources = options.deleteSources || parser.isSet(deleteSources);
    if (parser.isSet(existing) && parser.isSet(noClobber))
        return UsageError(QStringLiteral("choose one of --existing, --no-clobber"));
    if (!parser.isSet(existing)) {
        // the preset's, or auto
    } else if (const auto policy = existingPolicyFromText(parser.value(existing)))
        options.existing = *policy;
    else
        return UsageError(QStringLiteral("--existing takes auto, replace, keep or skip"));
    if (parser.isSet(noClobber))
        options.existing = ExistingPolicy::Skip;
    options.noLarger = options.noLarger || parser.isSet(noLarger);
    if (parser.isSet(maxKb)) {
        if (!toInt(parser.value(maxKb), &n) || n < 1)
            return UsageError(QStringLiteral("--max-kb needs a positive number"));
        options.maxKb = n;
    }
    options.keepExif = options.keepExif || parser.isSet(keepExif);
    options.keepGps = options.keepGps || parser.isSet(keepGps);
    if (options.keepGps && !options.keepExif)
        return UsageError(QStringLiteral("--keep-gps needs --keep-exif"));
    options.progressive = options.progressive || parser.isSet(progressive);
    if (imaging::JpegEncoder chosen; !parser.isSet(jpegEncoder)) {
        // the preset's, or best
    } else if (imaging::parseJpegEncoder(parser.value(jpegEncoder), &chosen))
        options.fastJpeg = chosen == imaging::JpegEncoder::Fast;
    else
        return UsageError(QStringLiteral("--jpeg-encoder takes best or fast"));
    options.pngPalette = options.pngPalette || parser.isSet(pngPalette);
    options.noEnlarge = options.noEnlarge || parser.isSet(noEnlarge);
    options.keepDates = options.keepDates || parser.isSet(keepDates);
    if (parser.isSet(background))
        options.background = parser.value(background);
    if (parseColour(options.background).empty())
        return UsageError(QStringLiteral("--background takes a colour as #rrggbb"));
    options.smartCut = options.smartCut || parser.isSet(smartCut);
    if (parser.isSet(maxHeight)) {
        if (!toInt(parser.value(maxHeight), &n) || n < 1)
            return UsageError(QStringLiteral("--max-height needs a positive number"));
        if (options.job == Job::Merge)
            options.mergeMaxHeight = n;
        else
            options.maxHeight = n;
    }
    if (options.job != Job::Cut && options.smartCut)
        return UsageError(QStringLiteral("--smart is a cut option"));
    if (options.stitch && (!options.fixedHeight || options.count < 1))
        return UsageError(QStringLiteral("--job stitch needs --strip-height"));
    if (parser.isSet(cutBorder)) {
        if (!toInt(parser.value(cutBorder), &n) || n < 0)
            return UsageError(QStringLiteral("--cut-border needs a number of 0 or more"));
        if (options.job != Job::Cut || !options.smartCut)
            return UsageError(QStringLiteral("--cut-border goes with --smart"));
        options.cutBorder = n;
    }
    if (options.job == Job::Compress && options.maxHeight > 0)
        return UsageError(QStringLiteral("--max-height is a cut and merge option"));
    // A merge or a cut writes at the fixed quality: a choice per source
    // does not apply to it, and is not ignored without a word.
    if (options.job != Job::Compress && (options.autoDistance > 0 || options.maxKb > 0 || options.noLarger))
        return UsageError(QStringLiteral("--quality auto, --max-kb and --no-larger are compress options"));
    if (!parser.isSet(direction)) {
        // the preset's, or vertical
    } else if (parser.value(direction) == u"horizontal")
        options.mergeDirection = 1;
    else if (parser.value(direction) == u"vertical")
        options.mergeDirection = 0;
    else
        return UsageError(QStringLiteral("--direction takes vertical or horizontal"));
    if (parser.isSet(direction) && !parser.isSet(columns))
        options.mergeColumns = 0; // a direction replaces a preset's grid
    if (parser.isSet(columns)) {
        if (!toInt(parser.value(columns), &n) || n < 2)
            return UsageError(QStringLiteral("--columns needs a number of 2 or more"));
        options.mergeColumns = n;
    }
    if (parser.isSet(gap)) {
        if (!toInt(parser.value(gap), &n) || n < 0)
            return UsageError(QStringLiteral("--gap needs a number of 0 or more"));
        options.mergeGap = n;
    }
    if (parser.isSet(mergeBackground)) {
        options.mergeBackground = parser.value(mergeBackground);
        if (parseColour(options.mergeBackground).empty())
            return UsageError(QStringLiteral("--merge-background takes a colour as #rrggbb"));
    }
    if (options.job != Job::Merge
        && (parser.isSet(direction) || parser.isSet(columns) || parser.isSet(gap) || parser.isSet(mergeBackground)))
        return UsageError(QStringLiteral("--direction, --columns, --gap and --merge-background are merge options"));
    // A preset's height cap does not apply to the row asked for here.
    if (options.mergeMaxHeight > 0 && options.mergeDirection == 1 && options.mergeColumns < 2 && !parser.isSet(maxHeight))
        options.mergeMaxHeight = 0;
    if (options.mergeMaxHeight > 0 && options.mergeDirection == 1 && options.mergeColumns < 2)
        return UsageError(QStringLiteral("--max-height splits merges top to bottom or in a grid, not left to right"));
    if (parser.isSet(watermarkOption)) {
        options.watermark = true;
        options.waterIni = parser.value(watermarkOption);
    }
    if (options.watermark && options.waterIni.isEmpty())
        options.waterIni = AppPaths::forMainProgram(programDir).configdir
                           + QStringLiteral("water.ini");
    if (parser.isSet(jobs)) {
        if (!toInt(parser.value(jobs), &n) || n < 1)
            return UsageError(QStringLiteral("--jobs needs a positive number"));
        options.threads = n;
    }
    if (parser.isSet(summaryOption) && parser.value(summaryOption) != u"json")
        return UsageError(QStringLiteral("--summary takes json"));
    request.jsonSummary = parser.isSet(summaryOption);
    request.recursive = parser.isSet(recursive);
    request.quiet = parser.isSet(quiet);
    request.verbose = parser.isSet(verbose);
    if (parser.isSet(dryRun))
        request.action = CliRequest::DryRun;
    const QStringList paths = parser.positionalArguments();
    request.paths = paths;

    if (sizeChoices > 1)
        return UsageError(QStringLiteral("choose one of --keep-size, --width, --height, --ratio, --fit, --long-edge, --short-edge"));
    if (stripChoices > 1)
        return UsageError(QStringLiteral("choose one of --parts, --strip-height"));
    if (options.job != Job::Compress && (parser.isSet(nameOption) || options.sizes.size() > 1 || !options.formats.isEmpty()))
        return UsageError(QStringLiteral("--name, several sizes and several formats are compress options"));
    if (options.sizes.size() > 1 && !options.namePattern.isEmpty() && !options.namePattern.contains(QStringLiteral("{width}"))
        && !options.namePattern.contains(QStringLiteral("{height}")))
        return UsageError(QStringLiteral("--name needs {width} or {height} when several sizes are asked"));
    if (paths.isEmpty())
        return UsageError(QStringLiteral("no PATH given"));
    return request;
}

} // namespace pixvane::cli
