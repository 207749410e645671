// pixvane-batch: the batch jobs from a terminal, for scripts and benchmarks.

#include "batch/folderscan.h"
#include "batch/jobplan.h"
#include "batch/outcometext.h"
#include "batch/presets.h"
#include "batch/resultrecord.h"
#include "batch/runner.h"
#include "batch/runplan.h"
#include "cli/options.h"
#include "cli/resultlanguage.h"
#include "cli/progressline.h"
#include "imaging/writer.h"
#include "util/apppaths.h"
#include "util/language.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#endif

using namespace pixvane;

namespace {

// A result line names a file whose name does not decode by its escaped bytes.
QString escapedLine(const QString &text, const QHash<QString, QString> &undecodable)
{
    QString line = text;
    for (auto it = undecodable.cbegin(); it != undecodable.cend(); ++it)
        line.replace(it.key(), it.value());
    return line;
}

int usageError(const QString &why)
{
    QTextStream(stderr) << "pixvane-batch: " << why << "\n"
                        << "Try 'pixvane-batch --help' for more information.\n";
    return 2;
}


#ifndef Q_OS_WIN
// Interrupted or terminated: nothing new is finished, the temporary files of
// the saves in progress are removed, and the program ends at once with the
// usual status (130 for SIGINT, 143 for SIGTERM). The signals are taken by a
// thread of their own, so the clean-up needs nothing async-signal-safe.
void handleTerminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // Blocked in every thread started from here on; the watcher waits for them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            return;
        imaging::removeTemporaryFilesAndBlock();
        // The progress line goes with the program.
        if (isatty(STDERR_FILENO)) {
            [[maybe_unused]] const ssize_t cleared = ::write(STDERR_FILENO, "\r\033[K", 4);
        }
        _exit(128 + signal);
    }).detach();
}
#endif

// Whether the preset named on the command line draws the watermark, which
// then needs the fonts of a QGuiApplication as --watermark does. Read before
// the application exists, from the arguments as they are.
bool presetWatermarks(int argc, char **argv)
{
    QString name;
    QString file;
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"--")
            break;
        for (auto [option, value] : {std::pair{QStringLiteral("--preset"), &name}, {QStringLiteral("--presets-file"), &file}}) {
            if (arg == option && i + 1 < argc)
                *value = QString::fromLocal8Bit(argv[++i]);
            else if (arg.startsWith(option + u'='))
                *value = arg.mid(option.size() + 1);
            else
                continue;
            named = named || value == &name;
            break;
        }
    }
    if (!named)
        return false;
    if (file.isEmpty()) {
#ifdef Q_OS_LINUX
        const QString programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
        file = presetsFile(AppPaths::forMainProgram(programFolder).configdir);
#else
        return true; // the program's folder is not known yet: the fonts, to be sure
#endif
    }
    const std::optional<JobOptions> preset = loadPreset(file, name);
    return preset && preset->watermark;
}

} // namespace

int main(int argc, char **argv)
{
#ifndef Q_OS_WIN
    handleTerminationSignals();
    // A closed pipe on standard output is told by the failed write, not by
    // a signal that would end the program in the middle of a save.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Arguments whose bytes do not decode: their text names another file.
    QHash<QString, QString> undecodable; // as decoded -> its bytes escaped
    for (int i = 1; i < argc; ++i)
        if (isUndecodable(QByteArray(argv[i])))
            undecodable.insert(QFile::decodeName(argv[i]), escapedName(QByteArray(argv[i])));
    // A watermark's text needs fonts, which only a QGuiApplication has; its
    // "offscreen" platform needs no display and touches none.
    const bool watermarking = std::any_of(argv + 1, argv + argc, [](const char *arg) {
        return std::strcmp(arg, "--watermark") == 0 || std::strncmp(arg, "--watermark=", 12) == 0;
    }) || presetWatermarks(argc, argv);
    std::unique_ptr<QCoreApplication> application;
    if (watermarking) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Its start-up warns of a session's runtime folder, which a batch
        // from cron or a root shell has none of and needs none of.
        QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false"));
        application = std::make_unique<QGuiApplication>(argc, argv);
        QLoggingCategory::setFilterRules(QString());
    } else {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication &app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("pixvane-batch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PIXVANE_VERSION));

    const std::variant<cli::CliRequest, cli::UsageError> parsed = cli::parseOptions(app.arguments(), QCoreApplication::applicationDirPath());
    if (const auto *error = std::get_if<cli::UsageError>(&parsed))
        return usageError(error->message);
    const cli::CliRequest &request = std::get<cli::CliRequest>(parsed);
    switch (request.action) {
    case cli::CliRequest::Help:
    case cli::CliRequest::Version:
        QTextStream(stdout) << request.text;
        return 0;
    case cli::CliRequest::ListPresets: {
        QTextStream out(stdout);
        out << request.text << Qt::flush;
        return out.status() == QTextStream::Ok ? 0 : 1;
    }
    case cli::CliRequest::Run:
    case cli::CliRequest::DryRun:
        break;
    }
    installTranslation(request.language);
    JobOptions options = request.options;
    const QStringList &paths = request.paths;
    const bool recurse = request.recursive;
    const bool jsonSummary = request.jsonSummary;

    // The paths play the role of the file list, each kept whole (a name may
    // hold a line break); --recursive adds every sub-folder of a folder, as
    // the folder picker does, except the folders the run writes into.
    // Each folder named keeps its own sub-folders below --out. A name that
    // does not decode is never opened: another file may decode the same.
    QStringList lines;
    QStringList bases;
    QList<bool> refused;
    for (const QString &path : paths) {
        if (undecodable.contains(path)) {
            lines.append(path);
            bases.append(QString());
            refused.resize(lines.size());
            refused.back() = true;
            continue;
        }
        if (QFileInfo(path).isDir()) {
            QString folder = path;
            if (!folder.endsWith(u'/'))
                folder += u'/';
            QStringList folders{folder};
            // A sub-folder whose name does not decode is refused by name,
            // never passed over in silence.
            QList<qsizetype> unnamed;
            if (recurse)
                folders += runFolders(folder, options.outdir, nullptr, &unnamed);
            for (qsizetype i = 0; i < folders.size(); ++i) {
                lines.append(folders[i]);
                bases.append(folder);
                if (unnamed.contains(i - 1)) {
                    refused.resize(lines.size());
                    refused.back() = true;
                }
            }
        } else {
            lines.append(path);
            bases.append(QString());
        }
    }
    options.list = lines;
    options.lineBases = bases;
    refused.resize(lines.size());
    options.lineUndecodable = refused;

    const JobCheck check = checkJob(options);
    if (check.kind != JobCheck::Ok) {
        QTextStream(stderr) << "pixvane-batch: " << check.text << "\n";
        return 2;
    }

    QTextStream out(stdout);
    QTextStream err(stderr);
    // One plan: what -n shows, -v tells and the run carries out.
    const RunPlan plan = planRun(options);
    if (request.action == cli::CliRequest::DryRun) {
        for (const QString &text : outcometext::describePlan(plan, options))
            out << escapedLine(text, undecodable) << "\n";
        out << Qt::flush;
        return out.status() == QTextStream::Ok && std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Quiet: the failures from the entries' results, nothing else. Verbose:
    // each entry's decisions after its lines, from the plan and the result.
    const bool quietly = request.quiet;
    const bool verbosely = request.verbose;
    // The progress line only on a terminal: scripts see nothing of it.
    std::optional<cli::ProgressLine> progress;
    if (!quietly && isatty(STDERR_FILENO))
        progress.emplace(err, STDERR_FILENO);
    BatchRunner runner;
    // A reader that went away (a closed pipe, a full disk) stops the run:
    // nothing new is started, and the status tells.
    bool outputLost = false;
    auto written = [&] {
        if (!outputLost && (out.status() != QTextStream::Ok || std::ferror(stdout))) {
            outputLost = true;
            runner.cancel();
        }
    };
    auto print = [&](const QString &text) {
        if (outputLost)
            return;
        if (progress)
            progress->clear();
        out << escapedLine(text, undecodable) << "\n" << Qt::flush;
        written();
    };
    if (!quietly)
        QObject::connect(&runner, &BatchRunner::line, print);
    QTimer ticker; // the time left moves on while a long entry runs
    if (progress) {
        QObject::connect(&runner, &BatchRunner::progress, [&](int done, int total) {
            // The merged file is the last step of a merge.
            if (options.job == Job::Merge && done == total - 1 && total > 1)
                progress->setFile(QFileInfo(options.mergeName).fileName());
            progress->update(done, total);
        });
        QObject::connect(&ticker, &QTimer::timeout, [&] { progress->redraw(); });
        ticker.start(1000);
    }
    QJsonArray results;
    QObject::connect(&runner, &BatchRunner::entryFinished, [&](const EntryResult &r) {
        if (progress && r.index >= 0)
            progress->setFile(QFileInfo(escapedLine(r.source, undecodable)).fileName());
        if (quietly && r.status == EntryResult::Failed)
            print(outcometext::failureText(r));
        if (verbosely) {
            const PlannedEntry *planned = r.index >= 0 && size_t(r.index) < plan.entries.size()
                ? &plan.entries[size_t(r.index)] : nullptr;
            if (const QString details = outcometext::entryDetails(r, planned, plan, options); !details.isEmpty())
                print(details);
        }
        QJsonObject record = resultRecord(r);
        record[QStringLiteral("source")] = escapedLine(r.source, undecodable);
        results.append(record);
    });
    const RunSummary summary = runner.run(options, plan);
    ticker.stop();
    if (progress)
        progress->clear();
    // Totals on standard error: standard output keeps the result lines only.
    err << outcometext::summary(summary) << "\n" << Qt::flush;
    if (jsonSummary) {
        // The counts are of the list's entries; the merged file's record
        // has its own status.
        QJsonObject totals{{"entries", summary.entries}, {"done", summary.done},
                           {"failed", summary.failed},   {"skipped", summary.skipped},
                           {"notStarted", summary.notStarted}, {"cancelled", summary.cancelled},
                           {"bytesBefore", summary.bytesBefore}, {"bytesAfter", summary.bytesAfter}};
        if (summary.merged)
            totals[QStringLiteral("merged")] = statusName(*summary.merged);
        if (!outputLost)
            out << QJsonDocument(QJsonObject{{"summary", totals}, {"entries", results}}).toJson(QJsonDocument::Compact)
                << "\n" << Qt::flush;
        written();
    }
    if (!outputLost && std::fflush(stdout) != 0)
        outputLost = true;
    if (outputLost) {
        err << "pixvane-batch: " << QStringLiteral("standard output could not be written; the run was stopped") << "\n" << Qt::flush;
        return 1;
    }
    return summary.failures() > 0 ? 1 : 0;
}
