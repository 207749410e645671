#pragma once

#include "util/result.h"

#include <QByteArray>
#include <QString>

namespace pixvane {

// Whether bytes are a whole executable: an ELF or PE image whose headers,
// program or section tables and the data they point to all lie inside the
// bytes. A download cut short fails here even when nothing else tells.
// nativeProgram also asks for this platform's kind (ELF of this machine on
// Linux, PE on Windows).
Result checkExecutable(const QByteArray &bytes, bool nativeProgram);

// Same for a file.
Result checkExecutableFile(const QString &path, bool nativeProgram);

// True when bytes begin like an ELF or PE image.
bool looksLikeBinaryExecutable(const QByteArray &head);

} // namespace pixvane
