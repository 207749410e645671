#pragma once

#include "imaging/imageinfo.h"

#include <QString>

class QFile;

namespace pixvane::imaging {

// From the file's header and structure only (no pixel is decoded); a file
// that cannot be read counts as one frame.
SourceFrames sourceFrames(const QString &path);
// The same for the file at path already open, whose first bytes sniffed as
// format. When the count reads the header, *info receives it and *infoRead
// is set.
SourceFrames sourceFrames(QFile &file, const QString &path, const QString &format, ImageInfo *info, bool *infoRead);

} // namespace pixvane::imaging
