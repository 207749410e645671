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
// The Windows branch does not include unistd.h, so the two names the code below uses are supplied
// here; 2 is the descriptor of standard error.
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
    // Replaces each occurrence inside the line, since a path stands in the middle of other text
    // there. With no undecodable arguments the loop does nothing and the line passes unchanged.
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

// SIGINT, SIGTERM and SIGHUP end the program after the clean-up above. A
// closed pipe on standard output is told by the failed write, not by a
// signal that would end the program in the middle of a save.
void handleSignals()
{
#ifndef Q_OS_WIN
    handleTerminationSignals();
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// Arguments whose bytes do not decode: their text names another file.
// As decoded -> its bytes escaped.
QHash<QString, QString> undecodableArguments(int argc, char **argv)
{
    QHash<QString, QString> undecodable;
    for (int i = 1; i < argc; ++i)
        if (isUndecodable(QByteArray(argv[i])))
            undecodable.insert(QFile::decodeName(argv[i]), escapedName(QByteArray(argv[i])));
    return undecodable;
}

// A watermark's text needs fonts, which only a QGuiApplication has; its
// "offscreen" platform needs no display and touches none.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv)
{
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
    QCoreApplication::setApplicationName(QStringLiteral("pixvane-batch"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PIXVANE_VERSION));
    return application;
}

// Help, the version or the presets' names; a list of names that could not
// be written (scripts read it) fails.
int printText(const cli::CliRequest &request)
{
    QTextStream out(stdout);
    out << request.text << Qt::flush;
    return request.action != cli::CliRequest::ListPresets || out.status() == QTextStream::Ok ? 0 : 1;
}

// The paths play the role of the file list, each kept whole (a name may
// hold a line break); --recursive adds every sub-folder of a folder, as
// the folder picker does, except the folders the run writes into.
// Each folder named keeps its own sub-folders below --out. A name that
// does not decode is never opened: another file may decode the same.
class EntryList {
public:
    EntryList(const cli::CliRequest &request, const QHash<QString, QString> &undecodable, const QString &outdir)
    {
        for (const QString &path : request.paths) {
            if (undecodable.contains(path))
                add(path, QString(), true);
            else if (QFileInfo(path).isDir())
                addFolder(path, request.recursive, outdir);
            else
                add(path, QString(), false);
        }
    }

    void setInto(JobOptions *options) const
    {
        options->list = m_lines;
        options->lineBases = m_bases;
        options->lineUndecodable = m_refused;
    }

private:
    void add(const QString &line, const QString &base, bool refused)
    {
        m_lines.append(line);
        m_bases.append(base);
        m_refused.append(refused);
    }

    void addFolder(const QString &path, bool recurse, const QString &outdir)
    {
        QString folder = path;
        if (!folder.endsWith(u'/'))
            folder += u'/';
        QStringList folders{folder};
        // A sub-folder whose name does not decode is refused by name,
        // never passed over in silence.
        QList<qsizetype> unnamed;
        if (recurse)
            folders += runFolders(folder, outdir, nullptr, &unnamed);
        for (qsizetype i = 0; i < folders.size(); ++i)
            add(folders[i], folder, unnamed.contains(i - 1));
    }

    QStringList m_lines;
    QStringList m_bases;
    QList<bool> m_refused;
};

// -n: what the run would do with each entry.
int printPlan(const RunPlan &plan, const JobOptions &options, const QHash<QString, QString> &undecodable)
{
    QTextStream out(stdout);
    for (const QString &text : outcometext::describePlan(plan, options))
        out << escapedLine(text, undecodable) << "\n";
    out << Qt::flush;
    return out.status() == QTextStream::Ok && std::fflush(stdout) == 0 ? 0 : 1;
}

// The counts are of the list's entries; the merged file's record has its
// own status.
QJsonObject summaryRecord(const RunSummary &summary)
{
    QJsonObject totals{{"entries", summary.entries}, {"done", summary.done},
                       {"failed", summary.failed},   {"skipped", summary.skipped},
                       {"notStarted", summary.notStarted}, {"cancelled", summary.cancelled},
                       {"bytesBefore", summary.bytesBefore}, {"bytesAfter", summary.bytesAfter}};
    if (summary.merged)
        totals[QStringLiteral("merged")] = statusName(*summary.merged);
    return totals;
}

// A run and what it tells: the result lines on standard output as the
// entries finish, the totals on standard error, a progress line there on a
// terminal. Quiet: the failures from the entries' results, nothing else.
// Verbose: each entry's decisions after its lines, from the plan and the
// result. A reader that went away (a closed pipe, a full disk) stops the
// run: nothing new is started, and the status tells.
class ReportedRun {
public:
    ReportedRun(const cli::CliRequest &request, const JobOptions &options, const RunPlan &plan,
                const QHash<QString, QString> &undecodable)
        : m_request(request), m_options(options), m_plan(plan), m_undecodable(undecodable),
          m_out(stdout), m_err(stderr)
    {
        // The progress line only on a terminal: scripts see nothing of it.
        if (!request.quiet && isatty(STDERR_FILENO))
            m_progress.emplace(m_err, STDERR_FILENO);
    }

    // The exit status.
    int run()
    {
        connectRunner();
        const RunSummary summary = m_runner.run(m_options, m_plan);
        m_ticker.stop();
        if (m_progress)
            m_progress->clear();
        // Totals on standard error: standard output keeps the result lines only.
        m_err << outcometext::summary(summary) << "\n" << Qt::flush;
        if (m_request.jsonSummary)
            printJson(summary);
        if (!m_outputLost && std::fflush(stdout) != 0)
            m_outputLost = true;
        if (m_outputLost) {
            m_err << "pixvane-batch: " << QStringLiteral("standard output could not be written; the run was stopped")
                  << "\n" << Qt::flush;
            return 1;
        }
        return summary.failures() > 0 ? 1 : 0;
    }

private:
    void connectRunner()
    {
        if (!m_request.quiet)
            QObject::connect(&m_runner, &BatchRunner::line, [this](const QString &text) { print(text); });
        if (m_progress) {
            QObject::connect(&m_runner, &BatchRunner::progress, [this](int done, int total) { showProgress(done, total); });
            // The time left moves on while a long entry runs.
            QObject::connect(&m_ticker, &QTimer::timeout, [this] { m_progress->redraw(); });
            m_ticker.start(1000);
        }
        QObject::connect(&m_runner, &BatchRunner::entryFinished, [this](const EntryResult &r) { entryFinished(r); });
    }

    void showProgress(int done, int total)
    {
        // The merged file is the last step of a merge.
        if (m_options.job == Job::Merge && done == total - 1 && total > 1)
            m_progress->setFile(QFileInfo(m_options.mergeName).fileName());
        m_progress->update(done, total);
    }

    void entryFinished(const EntryResult &r)
    {
        if (m_progress && r.index >= 0)
            m_progress->setFile(QFileInfo(escapedLine(r.source, m_undecodable)).fileName());
        if (m_request.quiet && r.status == EntryResult::Failed)
            print(outcometext::failureText(r));
        if (m_request.verbose) {
            const PlannedEntry *planned = r.index >= 0 && size_t(r.index) < m_plan.entries.size()
                ? &m_plan.entries[size_t(r.index)] : nullptr;
            if (const QString details = outcometext::entryDetails(r, planned, m_plan, m_options); !details.isEmpty())
                print(details);
        }
        QJsonObject record = resultRecord(r);
        record[QStringLiteral("source")] = escapedLine(r.source, m_undecodable);
        m_results.append(record);
    }

    void print(const QString &text)
    {
        if (m_outputLost)
            return;
        if (m_progress)
            m_progress->clear();
        m_out << escapedLine(text, m_undecodable) << "\n" << Qt::flush;
        checkWritten();
    }

    void printJson(const RunSummary &summary)
    {
        if (!m_outputLost)
            m_out << QJsonDocument(QJsonObject{{"summary", summaryRecord(summary)}, {"entries", m_results}})
                         .toJson(QJsonDocument::Compact)
                  << "\n" << Qt::flush;
        checkWritten();
    }

    void checkWritten()
    {
        if (!m_outputLost && (m_out.status() != QTextStream::Ok || std::ferror(stdout))) {
            m_outputLost = true;
            m_runner.cancel();
        }
    }

    const cli::CliRequest &m_request;
    const JobOptions &m_options;
    const RunPlan &m_plan;
    const QHash<QString, QString> &m_undecodable;
    QTextStream m_out;
    QTextStream m_err;
    std::optional<cli::ProgressLine> m_progress;
    BatchRunner m_runner;
    QTimer m_ticker;
    QJsonArray m_results;
    bool m_outputLost = false;
};

} // namespace

int main(int argc, char **argv)
{
    handleSignals();
    const QHash<QString, QString> undecodable = undecodableArguments(argc, argv);
    const std::unique_ptr<QCoreApplication> application = makeApplication(argc, argv);
    const std::variant<cli::CliRequest, cli::UsageError> parsed =
        cli::parseOptions(QCoreApplication::arguments(), QCoreApplication::applicationDirPath());
    if (const auto *error = std::get_if<cli::UsageError>(&parsed))
        return usageError(error->message);
    const cli::CliRequest &request = std::get<cli::CliRequest>(parsed);
    if (request.action != cli::CliRequest::Run && request.action != cli::CliRequest::DryRun)
        return printText(request);
    installTranslation(request.language);
    JobOptions options = request.options;
    EntryList(request, undecodable, options.outdir).setInto(&options);
    if (const JobCheck check = checkJob(options); check.kind != JobCheck::Ok) {
        QTextStream(stderr) << "pixvane-batch: " << check.text << "\n";
        return 2;
    }
    // One plan: what -n shows, -v tells and the run carries out.
    const RunPlan plan = planRun(options);
    if (request.action == cli::CliRequest::DryRun)
        return printPlan(plan, options, undecodable);
    return ReportedRun(request, options, plan, undecodable).run();
}
