#pragma once

#include <QByteArray>
#include <QString>

namespace pixvane {

// The bytes of a small file of ours or the user's (a list, a settings file,
// a logo), read without ever blocking: a pipe, device or socket at the path
// is refused instead of opened for reading, and a file larger than the
// caller allows is not read at all.
struct FileBytes {
    enum Status {
        Read,       // bytes holds the whole file
        Missing,    // nothing at the path (or a link to nothing)
        NotRegular, // a folder, pipe, device or socket
        TooLarge,   // more than the caller's limit
        Failed,     // exists but could not be read (permissions, I/O error)
    };
    Status status = Failed;
    QByteArray bytes;
    QString message; // why the file was not read, for the user; empty when it was

    bool ok() const { return status == Read; }
};

// Reads the regular file at path (links followed) when it holds at most
// maxBytes bytes. The file is opened non-blocking and checked to be a regular
// file on the open descriptor, so nothing that takes its place between a
// check and the open can hold the caller.
FileBytes readRegularFile(const QString &path, qint64 maxBytes);

} // namespace pixvane
