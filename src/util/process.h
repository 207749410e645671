#pragma once

#include "util/result.h"

#include <QString>
#include <QStringList>

namespace pixvane {

// The platform's suffix of executables: ".exe" on Windows, empty elsewhere.
QString exeSuffix();

// Runs program with arguments (no shell, no window, output discarded) and
// waits until it ends or timeoutMs passes; a program that runs too long is
// killed. Fails when the program cannot be started or times out. The exit code
// is not examined.
Result runwait(const QString &program, const QStringList &arguments, int timeoutMs);

} // namespace pixvane
