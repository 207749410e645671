#pragma once

#include "imaging/jpegenc/jpegimage.h"
#include "imaging/savefault.h"
#include "util/fileid.h"
#include "util/result.h"

#include <vips/vips8>

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

namespace pixvane::imaging {

class PreparedWatermark;

// What a save did beyond writing the image as asked.
struct SaveReport {
    bool keptSource = false; // the source's own bytes were written (noLargerThan)
    bool largerThanSource = false; // nothing was written (skipLargerThan); bytes: what the file would have held
    int quality = -1;        // the quality written when maxBytes or autoDistance chose it
    qint64 bytes = 0;        // size of the file written
    // autoDistance: the butteraugli distance of the file written (-1: not
    // measured), whether the search met the target, the JPEG chroma chosen
    // (4:2:0 or 4:4:4), the trial encodings measured, and whether maxBytes
    // then lowered the quality below the one the search chose.
    double distance = -1;
    bool autoReached = false;
    bool chromaSubsampled = false;
    int autoTrials = 0;
    bool loweredForSize = false;
    // The path the file was given, when not the one asked: the file there
    // changed after the run decided to replace it (see SaveOptions::replacing).
    QString savedAs;
    // The source's metadata was damaged and left out (ImageInfo::metadataDropped).
    bool metadataDropped = false;
};

class CommitGroup;
class PendingFolders;

struct SaveOptions {
    // XMP packet written into the file (JPEG only); empty writes none. It
    // replaces any XMP the image keeps.
    QByteArray xmp;
    bool progressive = false;  // JPEG: progressive scans
    // JPEG: our encoder, or libjpeg-turbo's pipeline (see jpegimage.h).
    JpegEncoder jpegEncoder = JpegEncoder::Best;
    bool palette = false;      // PNG: at most 256 colours, quantised
    // Keep the image's EXIF (with the orientation it is written in), XMP
    // and text comments; otherwise the file carries none of them, and never
    // the source's IPTC. The GPS position leaves every one of those blocks
    // unless keepGps is set too (see MetadataRules in metadata.h).
    bool keepMetadata = false;
    bool keepGps = false;
    // A source in the format being written, at the size being written:
    // when the encoded file is not smaller than the source with its
    // metadata as the options above write it, those bytes are written
    // instead (see sourceAsWritten in metadata.h; a source whose metadata
    // cannot be cut out so is never written). Empty: no such rule.
    QString noLargerThan;
    // What noLargerThan's content sniffed as, when the caller knows it
    // (see SourceProbe); empty: it is sniffed.
    QString noLargerThanFormat;
    // >= 0: an encoding of more bytes than this (its source's size) is not
    // written: the temporary file goes, nothing at the path changes, and the
    // save succeeds with SaveReport::largerThanSource. Applies after
    // noLargerThan, to what that did not replace. Not with a group.
    qint64 skipLargerThan = -1;
    // > 0 for JPEG, WebP and AVIF: the highest quality, not above the one
    // asked, whose file takes at most this many bytes, found by bisection in
    // at most kMaxSizeEncodes encodings of one decoding kept in memory. The
    // save fails when even the lowest quality does not fit. Ignored by the
    // other formats (see maxBytesApplies).
    qint64 maxBytes = 0;
    // > 0 for JPEG and WebP: the quality (and JPEG chroma subsampling) is
    // the lowest whose decoded file stays within this butteraugli distance
    // of the image (see findAutoQuality in autoquality.h); the quality
    // argument is then only the fallback when the metric cannot be computed.
    // With maxBytes, the quality goes lower still when the file is above it.
    double autoDistance = 0;
    SaveReport *report = nullptr; // filled when the save succeeds
    // False: a file that appears at path while it is being written
    // (another program, a second run) is never replaced.
    bool mayReplace = true;
    // With mayReplace: the file at path as it was when the replace was
    // decided. A file that is no longer exactly that at the commit (edited,
    // swapped, removed and made anew) is not replaced. Invalid: whatever is
    // there is replaced.
    //
    // A file that must not be replaced is not a failure: the output takes
    // the first free name "name (n).ext" beside it and the report tells it.
    FileStamp replacing;
    // Set: the file is written, read back and flushed, but given its name
    // only with the rest of the group (CommitGroup::commit).
    CommitGroup *group = nullptr;
    // Resize by width or height: an image already within the size keeps it.
    bool noEnlarge = false;
    // What transparent areas become in formats without alpha (sRGB, 0..255).
    std::vector<double> background{255, 255, 255};
    // Drawn onto the image (each frame of a picture of several) after any
    // resizing, before encoding, at a size relative to the image; null: none.
    // An output with a watermark is never the source's own bytes
    // (noLargerThan does not apply).
    std::shared_ptr<const PreparedWatermark> watermark;
    // Set: once it holds true, the save stops at its next tile (or trial
    // encoding) and fails with SaveFault::Cancelled.
    const std::atomic<bool> *cancel = nullptr;
    // Set: the folder of the new name is listed here and flushed by the
    // run, instead of right after the rename (see PendingFolders).
    PendingFolders *pendingFolders = nullptr;
};

inline constexpr int kMaxSizeEncodes = 7;

// The files of one multi-file output (the pieces of a cut, the parts of a
// merge), saved under temporary names and then given their names together:
// all of them, or none. Files they replace go into the desktop trash first,
// come back when the group fails and leave the trash once every file is in
// place; so after a failure, or a kill at any point, every path holds what
// it held before (a killed run's replaced files wait in the trash).
// add() is safe from several threads; the rest belongs to one.
class CommitGroup {
public:
    CommitGroup() = default;
    CommitGroup(const CommitGroup &) = delete;
    CommitGroup &operator=(const CommitGroup &) = delete;
    ~CommitGroup(); // discards what was not committed

    struct File {
        QString temp;
        QString path;
        bool mayReplace = true;
        FileStamp replacing;
        QString savedAs; // after commit: where it went, when not path
    };
    void add(File file);
    // Gives every file its name, in the order added. On failure nothing of
    // the group stays and what it replaced is back.
    Result commit();
    // Removes the files not yet committed.
    void discard();
    // The files, with where they went once committed.
    std::vector<File> files() const;
    bool isEmpty() const;

private:
    mutable std::mutex m_mutex;
    std::vector<File> m_files;
};

// True when the format text names an encoder that maxBytes applies to.
bool maxBytesApplies(const QString &format);

// Encodes image as format (see encoderFor) at quality 0..100 into path.
//
// The file is written under a temporary name in the destination folder
// (".<name>.pixvane-<pid>-XXXXXX.part"), read back, flushed to disk, and only then
// renamed over path: a failed save leaves no partial file and never destroys
// an existing one, and path may be the file the image is being read from.
// Formats without alpha get transparent areas in black. CMYK images become
// 8-bit sRGB except in JPEG, which keeps them.
Result saveImage(const vips::VImage &image, const QString &path, const QString &format, int quality,
                 const SaveOptions &options = {}, SaveFault *fault = nullptr);

// Folders holding renames not yet flushed to disk. A save always flushes its
// file before the rename; it flushes the folder (which makes the new name
// itself survive a power cut) right after, unless its options collect the
// folders here (SaveOptions::pendingFolders): a batch flushes each folder
// once, before anything depends on the names (a source is deleted) and at its
// end, instead of after every file.
class PendingFolders {
public:
    // When set, a save that creates a new file leaves flushing its data to
    // flushAll() as well (one flush of each file system at the end of a run
    // costs less than a flush per file). Saves that replace a file still
    // flush before the rename; a removal that relies on new outputs flushes
    // them first (flushFiles).
    void setDeferFileData(bool defer) { m_deferData = defer; }
    bool defersFileData() const { return m_deferData; }

    void add(const QString &folder);
    // Flushes folder (whether it is listed or not: a save on another thread
    // may have renamed into it after it was listed); false when that fails.
    bool flush(const QString &folder);
    // When file data is deferred, flushes the files themselves (outputs a
    // removal is about to rely on); false when one fails.
    bool flushFiles(const QStringList &paths);
    // Flushes every listed folder, and when file data was deferred, every
    // file system holding one.
    void flushAll();
    bool isEmpty() const;

private:
    mutable std::mutex m_mutex;
    QSet<QString> m_folders;
    std::atomic<bool> m_deferData{false};
};

// Removes the temporary files of saves in progress in this process; for a
// program that is about to end on a signal. Safe to call from any thread;
// saves started afterwards wait forever, so call it last.
void removeTemporaryFilesAndBlock();

// Removes temporary files of ours left in folder by a run that was killed:
// those of a process that no longer runs (or ran before the system started),
// and unnamed older ones last changed before `before`. Temporary files of a
// run still going on are left alone. Returns how many were removed.
int removeStaleTemporaryFiles(const QString &folder, const QDateTime &before);

// True for the name of one of our temporary files.
bool isTemporaryFileName(const QString &fileName);

} // namespace pixvane::imaging
