#pragma once

#include <QByteArray>
#include <QString>

namespace pixvane {

// The file version of an executable as four decimal numbers joined by "."
// (e.g. "24.5.20.1"). Read from the fixed file information of a Windows PE
// version resource, or from the version note that our build puts into ELF
// programs (see cmake/versionnote.cmake). Empty when the file is missing,
// unreadable, malformed or carries no version. Works on any platform.
QString getfileversion(const QString &path);
// The same for the whole content of such a file held in memory.
QString fileVersionFromBytes(const QByteArray &image);

} // namespace pixvane
