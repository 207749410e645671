// pixvane-batch: the batch jobs from a terminal, for scripts and benchmarks.

#include "batch/folderscan.h"
#include "batch/jobplan.h"
#include "batch/runner.h"
#include "imaging/loader.h"
#include "imaging/writer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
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

const char *const kUsage =
    "usage: pixvane-batch [--job compress|merge|cut] [--format F] [--quality Q]\n"
    "                     [--keep-size | --width N | --height N | --ratio N]\n"
    "                     [--merge-name NAME] [--unify-width] [--parts N | --strip-height N]\n"
    "                     [--out DIR] [--delete-sources] [--recursive] [--jobs N]\n"
    "                     [--summary json] PATH...\n";

int usageError(const QString &why)
{
    QTextStream(stderr) << "pixvane-batch: " << why << "\n" << kUsage;
    return 2;
}

bool toInt(const QString &text, int *value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok;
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
        _exit(128 + signal);
    }).detach();
}
#endif

} // namespace

int main(int argc, char **argv)
{
#ifndef Q_OS_WIN
    handleTerminationSignals();
#endif
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    JobOptions options;
    options.converterDir = QCoreApplication::applicationDirPath();
    bool recursive = false;
    bool jsonSummary = false;
    QStringList paths;
    int sizeChoices = 0;
    int stripChoices = 0;

    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        auto value = [&](QString *out) {
            if (i + 1 >= args.size())
                return false;
            *out = args[++i];
            return true;
        };
        QString v;
        int n = 0;
        if (arg == u"--help" || arg == u"-h") {
            QTextStream(stdout) << kUsage;
            return 0;
        } else if (arg == u"--job") {
            if (!value(&v))
                return usageError(QStringLiteral("--job needs a value"));
            if (v == u"compress")
                options.job = Job::Compress;
            else if (v == u"merge")
                options.job = Job::Merge;
            else if (v == u"cut")
                options.job = Job::Cut;
            else
                return usageError(QStringLiteral("unknown job: %1").arg(v));
        } else if (arg == u"--format") {
            if (!value(&v))
                return usageError(QStringLiteral("--format needs a value"));
            options.format = v.toLower();
        } else if (arg == u"--quality") {
            if (!value(&v) || !toInt(v, &n) || n < 0 || n > 100)
                return usageError(QStringLiteral("--quality needs a number from 0 to 100"));
            options.quality = n;
        } else if (arg == u"--keep-size") {
            options.keepSize = true;
            ++sizeChoices;
        } else if (arg == u"--width" || arg == u"--height" || arg == u"--ratio") {
            if (!value(&v))
                return usageError(QStringLiteral("%1 needs a value").arg(arg));
            options.resizeMode = arg == u"--width" ? 0 : arg == u"--height" ? 1 : 2;
            options.sizeText = v;
            ++sizeChoices;
        } else if (arg == u"--merge-name") {
            if (!value(&v))
                return usageError(QStringLiteral("--merge-name needs a value"));
            options.mergeName = v;
        } else if (arg == u"--unify-width") {
            options.unify = true;
        } else if (arg == u"--parts" || arg == u"--strip-height") {
            if (!value(&v))
                return usageError(QStringLiteral("%1 needs a value").arg(arg));
            options.fixedHeight = arg == u"--strip-height";
            options.countText = v;
            ++stripChoices;
        } else if (arg == u"--out") {
            if (!value(&v))
                return usageError(QStringLiteral("--out needs a value"));
            options.outdir = v;
        } else if (arg == u"--delete-sources") {
            options.deleteSources = true;
        } else if (arg == u"--summary") {
            if (!value(&v) || v != u"json")
                return usageError(QStringLiteral("--summary takes json"));
            jsonSummary = true;
        } else if (arg == u"--recursive") {
            recursive = true;
        } else if (arg == u"--jobs") {
            if (!value(&v) || !toInt(v, &n) || n < 1)
                return usageError(QStringLiteral("--jobs needs a positive number"));
            options.threads = n;
        } else if (arg.startsWith(u"--")) {
            return usageError(QStringLiteral("unknown option: %1").arg(arg));
        } else {
            paths.append(arg);
        }
    }
    if (sizeChoices > 1)
        return usageError(QStringLiteral("choose one of --keep-size, --width, --height, --ratio"));
    if (stripChoices > 1)
        return usageError(QStringLiteral("choose one of --parts, --strip-height"));
    if (paths.isEmpty())
        return usageError(QStringLiteral("no PATH given"));

    // The paths play the role of the file list, each kept whole (a name may
    // hold a line break); --recursive adds every sub-folder of a folder, as
    // the folder picker does, except the folders the run writes into.
    QStringList lines;
    for (const QString &path : paths) {
        if (recursive && QFileInfo(path).isDir()) {
            QString folder = QFileInfo(path).absoluteFilePath();
            if (!folder.endsWith(u'/'))
                folder += u'/';
            lines.append(folder);
            lines.append(ListFolders(folder, nullptr, [&](const QString &sub) {
                return isOutputFolder(options.outdir, sub);
            }));
        } else {
            lines.append(path);
        }
    }
    options.list = lines;

    const JobCheck check = checkJob(options);
    if (check.kind != JobCheck::Ok) {
        QTextStream(stderr) << "pixvane-batch: " << check.text << "\n";
        return 2;
    }

    QTextStream out(stdout);
    QTextStream err(stderr);
    const bool showProgress = isatty(STDERR_FILENO);
    BatchRunner runner;
    QObject::connect(&runner, &BatchRunner::line, [&](const QString &text) {
        if (showProgress)
            err << "\r\033[K" << Qt::flush;
        out << text << "\n" << Qt::flush;
    });
    if (showProgress)
        QObject::connect(&runner, &BatchRunner::progress, [&](int done, int total) {
            err << "\r" << done << "/" << total << Qt::flush;
        });
    QJsonArray results;
    QObject::connect(&runner, &BatchRunner::entryFinished, [&](const EntryResult &r) {
        static const char *const status[] = {"done", "skipped", "failed"};
        results.append(QJsonObject{{"source", r.source},
                                   {"merged", r.index == -1},
                                   {"status", QLatin1String(status[r.status])},
                                   {"reason", r.reason},
                                   {"outputs", QJsonArray::fromStringList(r.outputs)},
                                   {"bytesBefore", r.bytesBefore},
                                   {"bytesAfter", r.bytesAfter}});
    });
    const RunSummary summary = runner.run(options);
    if (showProgress)
        err << "\r\033[K" << Qt::flush;
    // Totals on standard error: standard output keeps the result lines only.
    err << summaryText(summary) << "\n" << Qt::flush;
    if (jsonSummary) {
        const QJsonObject totals{{"entries", summary.entries}, {"done", summary.done},
                                 {"failed", summary.failed},   {"skipped", summary.skipped},
                                 {"notStarted", summary.notStarted}, {"cancelled", summary.cancelled},
                                 {"bytesBefore", summary.bytesBefore}, {"bytesAfter", summary.bytesAfter}};
        out << QJsonDocument(QJsonObject{{"summary", totals}, {"entries", results}}).toJson(QJsonDocument::Compact)
            << "\n" << Qt::flush;
    }
    return summary.failed > 0 ? 1 : 0;
}
