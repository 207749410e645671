#include "imaging/probe.h"

#include "imaging/formats.h"
#include "imaging/frames.h"
#include "imaging/loader.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace pixvane::imaging {

namespace {

// The frame header of a JPEG: width, height and components, from the
// segments of its first bytes; nullopt when they do not reach one.
std::optional<std::array<int, 3>> jpegFrame(const QByteArray &head)
{
    qsizetype at = 2;
    while (at + 4 <= head.size()) {
        if (uchar(head[at]) != 0xFF)
            return std::nullopt;
        const uchar marker = uchar(head[at + 1]);
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return std::nullopt;
        const qsizetype length = (qsizetype(uchar(head[at + 2])) << 8) | uchar(head[at + 3]);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 8 && at + 10 <= head.size())
            return std::array<int, 3>{(int(uchar(head[at + 7])) << 8) | uchar(head[at + 8]),
                                      (int(uchar(head[at + 5])) << 8) | uchar(head[at + 6]), int(uchar(head[at + 9]))};
        if (length < 2)
            return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

// Width, height and samples per pixel of a PNG, from its IHDR chunk.
std::optional<std::array<int, 3>> pngHeader(const QByteArray &head)
{
    if (head.size() < 26 || head.mid(12, 4) != "IHDR")
        return std::nullopt;
    const quint32 width = qFromBigEndian<quint32>(head.constData() + 16);
    const quint32 height = qFromBigEndian<quint32>(head.constData() + 20);
    static const int samples[] = {1, 0, 3, 1, 2, 0, 4};
    const int type = uchar(head[25]);
    if (width > 0x7fffffffu || height > 0x7fffffffu || type > 6 || samples[type] == 0)
        return std::nullopt;
    return std::array<int, 3>{int(width), int(height), samples[type]};
}

} // namespace

SourceProbe probeSource(const QString &path)
{
    SourceProbe probe;
    FileStamp stamp;
    const int fd = openRegularFile(path, &stamp);
    if (fd < 0)
        return probe;
    QFile file;
#ifndef Q_OS_WIN
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return probe;
    }
#else
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return probe;
#endif
    probe.stamp = stamp;
    // Most headers lie in the first few kilobytes: one read serves the
    // type, the size and, for a JPEG, the walk of its segments.
    const QByteArray head = file.read(16 * 1024);
    probe.format = sniffContent(head.left(16));
    std::optional<std::array<int, 3>> size;
    if (probe.format == u"jpeg") {
        probe.jpegClean = jpegHeaderIsClean(file, path, head);
        size = jpegFrame(head);
    } else if (probe.format == u"png") {
        size = pngHeader(head);
    }
    if (size) {
        probe.width = (*size)[0];
        probe.height = (*size)[1];
        probe.bands = (*size)[2];
    }
    file.seek(0);
    probe.frames = sourceFrames(file, path, probe.format, &probe.info, &probe.infoRead);
    if (probe.infoRead && !size) {
        // Upright: the declared bytes do not depend on it.
        probe.width = probe.info.width;
        probe.height = probe.info.height;
    }
    return probe;
}

} // namespace pixvane::imaging
