#include "imaging/frames.h"

#include "imaging/apng.h"
#include "imaging/formats.h"
#include "imaging/loader.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace pixvane::imaging {

namespace {

// Frames an animated PNG declares in its acTL chunk (which comes before the
// first IDAT); 1 for a still PNG.
int pngFrames(QFile &file)
{
    if (!file.seek(8))
        return 1;
    // A chunk: length, type, data, CRC. A few hundred chunks before the
    // image data is already more than any encoder writes.
    for (int chunk = 0; chunk < 4096; ++chunk) {
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return 1;
        const quint32 length = qFromBigEndian<quint32>(head.constData());
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND" || length > 0x7fffffffu)
            return 1;
        if (type == "acTL" && length >= 8) {
            const QByteArray data = file.read(8);
            if (data.size() < 8)
                return 1;
            const quint32 frames = qFromBigEndian<quint32>(data.constData());
            return int(std::clamp<quint32>(frames, 1, 1u << 30));
        }
        if (!file.seek(file.pos() + qint64(length) + 4))
            return 1;
    }
    return 1;
}

// Image descriptors of a GIF, counted by walking its blocks.
int gifFrames(QFile &file)
{
    const QByteArray data = file.readAll();
    const auto at = [&](qsizetype i) { return i < data.size() ? quint8(data[i]) : 0; };
    if (data.size() < 13)
        return 1;
    qsizetype pos = 13;
    if (at(10) & 0x80)
        pos += 3 * (qsizetype(1) << ((at(10) & 7) + 1));
    // Sub-blocks: a length byte, that many bytes, until a zero length.
    const auto skipSubBlocks = [&](qsizetype p) {
        while (p < data.size() && at(p) != 0)
            p += at(p) + 1;
        return p + 1;
    };
    int frames = 0;
    while (pos < data.size()) {
        const quint8 block = at(pos);
        if (block == 0x3B)
            break;
        if (block == 0x21) {
            pos = skipSubBlocks(pos + 2);
        } else if (block == 0x2C) {
            ++frames;
            const quint8 flags = at(pos + 9);
            pos += 10;
            if (flags & 0x80)
                pos += 3 * (qsizetype(1) << ((flags & 7) + 1));
            pos = skipSubBlocks(pos + 1); // after the LZW code size
        } else {
            break; // damaged: what was counted stands
        }
    }
    return std::max(1, frames);
}

// An ISO-BMFF box: its type, and where its payload lies in `data`.
struct Box {
    QByteArray type;
    qsizetype start = 0; // payload
    qsizetype end = 0;
};

// The boxes directly inside data[from, to).
std::vector<Box> boxesIn(const QByteArray &data, qsizetype from, qsizetype to)
{
    std::vector<Box> boxes;
    qsizetype pos = from;
    while (pos + 8 <= to) {
        quint64 size = qFromBigEndian<quint32>(data.constData() + pos);
        qsizetype header = 8;
        if (size == 1 && pos + 16 <= to) {
            size = qFromBigEndian<quint64>(data.constData() + pos + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(to - pos);
        }
        if (size < quint64(header) || size > quint64(to - pos))
            break;
        boxes.push_back({data.mid(pos + 4, 4), pos + header, pos + qsizetype(size)});
        pos += qsizetype(size);
    }
    return boxes;
}

// Samples of the longest track of an image sequence, from the sample size
// boxes of its movie box; 0 when there is none.
int sequenceSamples(const QByteArray &moov)
{
    int best = 0;
    const auto walk = [&](auto &&self, qsizetype from, qsizetype to, int depth) -> void {
        if (depth > 8)
            return;
        for (const Box &box : boxesIn(moov, from, to)) {
            if (box.type == "trak" || box.type == "mdia" || box.type == "minf" || box.type == "stbl") {
                self(self, box.start, box.end, depth + 1);
            } else if ((box.type == "stsz" || box.type == "stz2") && box.end - box.start >= 12) {
                const quint32 count = qFromBigEndian<quint32>(moov.constData() + box.start + 8);
                best = std::max(best, int(std::min<quint32>(count, 1u << 30)));
            }
        }
    };
    walk(walk, 0, moov.size(), 0);
    return best;
}

// Frames of an AVIF or HEIF image sequence (a movie box beside the still
// image); 0 when the file holds none.
int isoSequenceFrames(QFile &file)
{
    const QByteArray ftyp = file.read(64);
    if (ftyp.size() < 16)
        return 0;
    const quint32 ftypSize = std::min<quint32>(qFromBigEndian<quint32>(ftyp.constData()), quint32(ftyp.size()));
    bool sequence = false;
    for (quint32 at = 8; at + 4 <= ftypSize; at += 4) {
        const QByteArray brand = ftyp.mid(at, 4);
        if (brand == "avis" || brand == "msf1" || brand == "hevc" || brand == "hevx")
            sequence = true;
    }
    if (!sequence)
        return 0;
    // The top-level boxes, read by their headers; the movie box whole.
    qint64 pos = 0;
    for (int n = 0; n < 1024; ++n) {
        if (!file.seek(pos))
            break;
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            break;
        quint64 size = qFromBigEndian<quint32>(head.constData());
        qint64 header = 8;
        if (size == 1 && head.size() >= 16) {
            size = qFromBigEndian<quint64>(head.constData() + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(file.size() - pos);
        }
        if (size < quint64(header))
            break;
        if (head.mid(4, 4) == "moov") {
            if (size > quint64(64) << 20 || !file.seek(pos + header))
                break;
            return std::max(2, sequenceSamples(file.read(qint64(size) - header)));
        }
        pos += qint64(size);
    }
    return 2; // a sequence whose movie box could not be read: more than one frame
}

} // namespace

SourceFrames sourceFrames(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    ImageInfo info;
    bool infoRead = false;
    return sourceFrames(file, path, sniffContent(file.peek(16)), &info, &infoRead);
}

SourceFrames sourceFrames(QFile &file, const QString &path, const QString &format, ImageInfo *info, bool *infoRead)
{
    SourceFrames counted;
    if (format == u"jpeg" || format == u"bmp" || format.isEmpty())
        return counted;
    if (format == u"png") {
        counted.frames = pngFrames(file);
        // An animation is read whole when its structure is (as the loader
        // decides); a stray acTL, or a damaged animation, leaves the
        // default image, one frame.
        ApngLayout layout;
        if (counted.frames > 1 && apngLayout(path, &layout) && layout.frames == counted.frames)
            counted.readable = counted.frames;
        return counted;
    }
    *infoRead = bool(imageInfo(path, info));
    if (*infoRead)
        counted.readable = counted.frames = std::max(1, info->pages);
    if (format == u"gif" && counted.readable >= 4097) {
        file.seek(0);
        counted.frames = std::max(counted.readable, gifFrames(file));
    } else if (format == u"avif" || format == u"heif") {
        file.seek(0);
        counted.frames = std::max(counted.readable, isoSequenceFrames(file));
    }
    return counted;
}

} // namespace pixvane::imaging
