#pragma once

#include <vips/vips8>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

// Test images made in code: solid colours, a band of transparency, a given
// resolution, written by libvips directly (not by the code under test).
namespace pixvane {
struct EntryResult;
struct JobOptions;
struct RunSummary;
} // namespace pixvane

namespace fixtures {

// Runs a batch to its end; returns its result lines, in order.
QStringList runLines(const pixvane::JobOptions &options, pixvane::RunSummary *summary = nullptr);
// The same; the results of its entries, as they finished.
QList<pixvane::EntryResult> runResults(const pixvane::JobOptions &options, pixvane::RunSummary *summary = nullptr);

// A program run in folder to its end (two minutes at most): its exit status
// (-1: it did not end normally) and what it printed.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};
CliRun runProgram(const QString &program, const QString &folder, const QStringList &args);

// Little-endian TIFF pieces appended to a growing buffer, for EXIF blocks
// made by hand: a 16-bit and a 32-bit value, and one directory entry.
void put16(QByteArray &d, int v);
void put32(QByteArray &d, quint32 v);
void tiffEntry(QByteArray &d, int tag, int type, quint32 count, quint32 value);

// For PNG chunks made by hand: the CRC-32 of bytes, and a value as its 4
// big-endian bytes. Written here, not taken from the code under test.
quint32 crc32Of(const QByteArray &bytes);
QByteArray bigEndian32(quint32 value);

// The child object of w by its object name; ends the test program when
// there is none (a window built without its control is a broken test).
template <typename T>
T *child(QObject *w, const char *name)
{
    T *found = w->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

struct ImageOptions {
    int width = 64;
    int height = 48;
    std::vector<double> colour{200, 100, 50};
    bool alphaLeftHalf = false; // left half fully transparent (alpha band added)
    double dpi = 72;
    int orientation = 0;        // EXIF orientation to store (JPEG only)
};

// Writes such an image to path; the format follows the extension
// (jpg, jpeg, png, gif, tiff, webp, bmp).
void write(const QString &path, const ImageOptions &options = {});

// A vertical gradient: row y has grey level y % 256. Handy for strips.
// PNG, or JPEG when the name ends in .jpg or .jpeg.
void writeGradient(const QString &path, int width, int height);

void writeBytes(const QString &path, const QByteArray &bytes); // makes its folder
QByteArray readBytes(const QString &path);
// The file's bytes, or "<missing>" where there is no file to read.
QByteArray contentsOrMissing(const QString &path);

// The image at path, loaded by libvips.
vips::VImage load(const QString &path);
std::vector<double> pixel(const QString &path, int x, int y);

// Files in folder whose names start with "." (temporary files left behind).
QStringList hiddenFiles(const QString &folder);

} // namespace fixtures
