#pragma once

#include <QString>

#include <vips/vips8>

namespace pixvane::imaging {

// Starts libvips once per process (safe to call from any thread). The
// operation cache is off: a batch overwrites files that a cache would keep
// serving from memory.
void ensureEngine();

// Text of the current libvips error, cleared afterwards.
QString vipsError(const vips::VError &e);

} // namespace pixvane::imaging
