/*
 * Starts a helper program and waits for it within a time limit, and ends running processes picked
 * by executable name or path. The wait is cut into short slices so that a cancel flag set from
 * another thread is noticed soon. Ending processes has one branch for Windows and one for /proc;
 * both leave out the calling process and share one name test, so a name means the same on either
 * platform.
 */
#include "util/process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#ifdef Q_OS_WIN
#include <windows.h>
#include <tlhelp32.h>

#include <iterator>
#else
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace pixvane {

QString exeSuffix()
{
#ifdef Q_OS_WIN
    return QStringLiteral(".exe");
#else
    return {};
#endif
}

Result runwait(const QString &program, const QStringList &arguments, int timeoutMs,
               const std::atomic<bool> *cancel)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // With the null device on all three streams, the child reads end of file at once and can't
    // block on a full output pipe.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(timeoutMs))
        return Result::failure(QCoreApplication::translate("util", "无法启动 %1：%2").arg(program, process.errorString()));
    // The clock starts after the launch, so time spent starting is not taken from the run time.
    QElapsedTimer clock;
    clock.start();
    bool finished = false;
    while (!finished && clock.elapsed() < timeoutMs) {
        // Waits at most 100 ms at a time, and less at the end: a limit of 250 gives slices of
        // about 100, 100 and 50.
        finished = process.waitForFinished(int(std::min<qint64>(100, timeoutMs - clock.elapsed())));
        // Looked at only while the program still runs: one that ended within the slice counts as a
        // success even if cancel is set.
        if (!finished && cancel && cancel->load()) {
            process.kill();
            process.waitForFinished(5000);
            return Result::failure(QCoreApplication::translate("util", "已取消"));
        }
        // waitForFinished() also returns false when the process has already ended, so the state
        // decides whether this was a mere slice timeout.
        if (!finished && process.state() == QProcess::NotRunning)
            finished = true;
    }
    if (!finished) {
        // kill() only requests the end; the bounded wait lets QProcess collect the child before it
        // is destroyed.
        process.kill();
        process.waitForFinished(5000);
        return Result::failure(QCoreApplication::translate("util", "%1 运行超过 %2 秒，已终止").arg(program).arg(timeoutMs / 1000));
    }
    return Result::success();
}

namespace {

bool sameProgramName(const QString &exe, const QString &name, const QString &canonicalName)
{
    // An empty exe stands for a process whose path could not be read, and must match nothing.
    if (exe.isEmpty() || name.isEmpty())
        return false;
    // Any of three tests is enough: for "/opt/a/tool", the name "tool", that whole path, or a link
    // whose canonical path it is.
    const QString fileName = QFileInfo(exe).fileName();
    return fileName.compare(name, Qt::CaseInsensitive) == 0 || exe.compare(name, Qt::CaseInsensitive) == 0
        || (!canonicalName.isEmpty() && exe.compare(canonicalName, Qt::CaseInsensitive) == 0);
}

} // namespace

int EndProcess(const QString &name)
{
    int ended = 0;
    // A full path also matches the process's resolved executable path.
    const QString canonicalName = QFileInfo(name).isAbsolute()
        ? QDir::toNativeSeparators(QFileInfo(name).canonicalFilePath())
        : QString();
#ifdef Q_OS_WIN
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry;
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self)
            continue;
        const QString exeName = QString::fromWCharArray(entry.szExeFile);
        bool match = sameProgramName(exeName, name, canonicalName);
        HANDLE process = nullptr;
        // Comparing the bare name first means that only likely candidates are opened for the
        // costlier path query.
        if (!match && QFileInfo(name).isAbsolute()
            && exeName.compare(QFileInfo(name).fileName(), Qt::CaseInsensitive) == 0) {
            // The snapshot holds bare names: compare the process's full path.
            process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                  entry.th32ProcessID);
            if (process) {
                wchar_t path[4096];
                DWORD size = DWORD(std::size(path));
                if (QueryFullProcessImageNameW(process, 0, path, &size))
                    match = sameProgramName(QString::fromWCharArray(path, int(size)), name, canonicalName);
            }
        }
        // The handle may be open from the path query, so a mismatch has to close it before moving
        // on.
        if (!match) {
            if (process)
                CloseHandle(process);
            continue;
        }
        // A match on the bare name has opened nothing yet; a match on the path reuses its handle,
        // which already carries the terminate right.
        if (!process)
            process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        if (TerminateProcess(process, 0))
            ++ended;
        CloseHandle(process);
    }
    CloseHandle(snapshot);
#else
    const uid_t me = getuid();
    const pid_t self = getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        // /proc also holds folders that are not processes, such as "sys"; only numeric names are
        // process ids.
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric || pid <= 0 || pid == self)
            continue;
        const QByteArray dir = "/proc/" + entry.toLatin1();
        struct stat info;
        // The folder's owner tells whose process it is. A process that ended since the listing
        // fails stat() and is skipped.
        if (stat(dir.constData(), &info) != 0 || info.st_uid != me)
            continue;
        // The executable's path; a replaced executable reads "... (deleted)".
        QString exe = QFile::symLinkTarget(QString::fromLatin1(dir + "/exe"));
        // 10 is the length of " (deleted)", so "/opt/tool (deleted)" is compared as "/opt/tool".
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        if (!sameProgramName(exe, name, canonicalName))
            continue;
        // Success means the signal was sent; the process may still be running, or may handle
        // SIGTERM in its own way.
        if (kill(pid, SIGTERM) == 0)
            ++ended;
    }
#endif
    return ended;
}

} // namespace pixvane
