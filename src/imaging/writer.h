#pragma once

#include "util/result.h"

#include <vips/vips8>

#include <QString>

namespace pixvane::imaging {

// Encodes image as format (see encoderFor) at quality 0..100 into path.
//
// The file is written under a temporary name in the destination folder, read
// back, and only then renamed over path: a failed save leaves no partial file
// and never destroys an existing one, and path may be the file the image is
// being read from. Formats without alpha get transparent areas in black.
Result saveImage(const vips::VImage &image, const QString &path, const QString &format, int quality);

} // namespace pixvane::imaging
