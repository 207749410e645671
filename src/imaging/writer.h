#pragma once

#include "util/result.h"

#include <vips/vips8>

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <atomic>
#include <mutex>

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

struct SaveOptions {
    // XMP packet written into the file (JPEG only); empty writes none.
    QByteArray xmp;
};

// Encodes image as format (see encoderFor) at quality 0..100 into path.
//
// The file is written under a temporary name in the destination folder
// (".<name>.pixvane-XXXXXX.part"), read back, flushed to disk, and only then
// renamed over path: a failed save leaves no partial file and never destroys
// an existing one, and path may be the file the image is being read from.
// Formats without alpha get transparent areas in black. CMYK images become
// 8-bit sRGB except in JPEG, which keeps them.
Result saveImage(const vips::VImage &image, const QString &path, const QString &format, int quality,
                 const SaveOptions &options = {}, SaveFault *fault = nullptr);

// The cancel flag saves on this thread watch: once it is set, a save in
// progress stops at its next tile and fails with SaveFault::Cancelled.
// nullptr (the default) watches nothing.
void setThreadCancelFlag(const std::atomic<bool> *flag);
bool threadCancelled();
const std::atomic<bool> *threadCancelFlag();

// Folders holding renames not yet flushed to disk. A save always flushes its
// file before the rename; it flushes the folder (which makes the new name
// itself survive a power cut) right after, unless its thread collects the
// folders here: a batch flushes each folder once, before anything depends on
// the names (a source is deleted) and at its end, instead of after every file.
class PendingFolders {
public:
    // When set, a save that creates a new file leaves flushing its data to
    // flushAll() as well (one flush of each file system at the end of a run
    // costs less than a flush per file). Saves that replace a file still
    // flush before the rename; set it only when no source is removed
    // during the run, since a removal relies on its output being on disk.
    void setDeferFileData(bool defer) { m_deferData = defer; }
    bool defersFileData() const { return m_deferData; }

    void add(const QString &folder);
    // Flushes folder (whether it is listed or not: a save on another thread
    // may have renamed into it after it was listed); false when that fails.
    bool flush(const QString &folder);
    // Flushes every listed folder, and when file data was deferred, every
    // file system holding one.
    void flushAll();
    bool isEmpty() const;

private:
    mutable std::mutex m_mutex;
    QSet<QString> m_folders;
    std::atomic<bool> m_deferData{false};
};

// Where saves on this thread list their folders instead of flushing them;
// nullptr (the default): each save flushes its folder.
void setThreadPendingFolders(PendingFolders *pending);
PendingFolders *threadPendingFolders();

// Removes the temporary files of saves in progress in this process; for a
// program that is about to end on a signal. Safe to call from any thread;
// saves started afterwards wait forever, so call it last.
void removeTemporaryFilesAndBlock();

// Removes temporary files of ours left in folder by a run that was killed:
// those last changed before `before`. Returns how many were removed.
int removeStaleTemporaryFiles(const QString &folder, const QDateTime &before);

// True for the name of one of our temporary files.
bool isTemporaryFileName(const QString &fileName);

} // namespace pixvane::imaging
