#pragma once

#include "imaging/sourceprobe.h"

#include <QString>

namespace pixvane::imaging {

// Probes the regular file at path (links followed); an invalid probe for
// anything else, which is never opened for reading (a pipe, a device).
SourceProbe probeSource(const QString &path);

} // namespace pixvane::imaging
