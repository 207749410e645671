#pragma once

#include "util/result.h"

#include <QString>
#include <QStringList>

#include <atomic>

namespace pixvane {

// The platform's suffix of executables: ".exe" on Windows, empty elsewhere.
QString exeSuffix();

// Runs program with arguments (no shell, no window, output discarded) and
// waits until it ends or timeoutMs passes; a program that runs too long is
// killed. Fails when the program cannot be started or times out. The exit code
// is not examined. Setting `cancel` kills the program and fails the call.
Result runwait(const QString &program, const QStringList &arguments, int timeoutMs,
               const std::atomic<bool> *cancel = nullptr);

// Ends every running process of the current user whose executable file name
// equals name, or whose whole executable path equals it (ASCII letters
// compared without case), except the calling process. Linux: walks /proc and
// sends SIGTERM; Windows: process snapshot and TerminateProcess. Processes
// that cannot be ended are skipped. Does not wait. Returns how many processes
// were asked to end.
int EndProcess(const QString &name);

} // namespace pixvane
