#pragma once

namespace pixvane::imaging {

// Why a save failed, for callers that explain the failure further.
enum class SaveFault {
    None,
    Refused,   // checked before anything was written (size limits, folder)
    Cancelled, // the run was cancelled while the file was being written
    DiskFull,
    Pipeline,  // computing the pixels or encoding them failed: a damaged
               // source shows up here, since sources are decoded lazily
    Write,     // the file system refused the file
};

} // namespace pixvane::imaging
