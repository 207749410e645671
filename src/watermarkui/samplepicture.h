#pragma once

#include <QImage>

namespace pixvane {

// Pictures that come with the program, drawn in code: the watermark
// designer previews on them when the vendor's sample picture and logo are
// not there (offline, or while they download).

// A landscape of 800 x 600 pixels: sky, sun, hills and a lake, light and
// dark areas for the watermark to show on. The same picture every time.
QImage builtInSamplePicture();

// A small logo of 120 x 120 pixels with a transparent surround.
QImage builtInLogo();

} // namespace pixvane
