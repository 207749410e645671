#include "imaging/apng.h"

#include "imaging/engine.h"
#include "imaging/imageinfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

using vips::VImage;

namespace pixvane::imaging {

namespace {

const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);

quint32 crc32(const char *data, qsizetype length, quint32 crc = 0)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (qsizetype i = 0; i < length; ++i)
        crc = table[(crc ^ uchar(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

quint32 be32(const char *p) { return qFromBigEndian<quint32>(p); }
quint16 be16(const char *p) { return qFromBigEndian<quint16>(p); }

void put32(QByteArray &out, quint32 value)
{
    char b[4];
    qToBigEndian(value, b);
    out.append(b, 4);
}

void put16(QByteArray &out, quint16 value)
{
    char b[2];
    qToBigEndian(value, b);
    out.append(b, 2);
}

void appendChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    put32(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    put32(out, crc32(out.constData() + start, out.size() - start));
}

QString damagedText()
{
    return QCoreApplication::translate("imaging", "动画 PNG 已损坏");
}

QString truncatedText(int frame)
{
    return QCoreApplication::translate("imaging", "动画 PNG 不完整：文件在第 %1 帧之前结束").arg(frame);
}

// A stretch of the file: the compressed data of a frame, chunk by chunk.
struct Span {
    qsizetype at = 0;
    qsizetype length = 0;
};

struct FrameControl {
    quint32 width = 0, height = 0, x = 0, y = 0;
    quint16 delayNum = 0, delayDen = 0;
    quint8 dispose = 0, blend = 0;
    std::vector<Span> data;
};

struct Parsed {
    QByteArray ihdr; // its 13 bytes
    int width = 0, height = 0;
    std::vector<Span> extra; // PLTE and tRNS chunks, whole
    Span profile;            // the iCCP chunk, whole
    double xres = 0, yres = 0; // pixels per millimetre, from pHYs
    quint32 declared = 0;
    quint32 plays = 0;
    std::vector<FrameControl> frames;
};

// Walks every chunk of the file in memory, checking as apngLayout says.
// The chunks of an animated PNG, read in order into a Parsed: each kind
// checked where it is read.
class ChunkReader {
public:
    explicit ChunkReader(Parsed *parsed) : p(parsed) {}

    // Reads one chunk (name, its data of length bytes, at offset at).
    Result read(const QByteArray &name, const char *data, quint32 length, qsizetype at)
    {
        if (name == "IHDR")
            return header(data, length);
        if (name == "PLTE" || name == "tRNS") {
            if (!seenIdat)
                p->extra.push_back({at, qsizetype(length) + 12});
        } else if (name == "iCCP") {
            if (!seenIdat)
                p->profile = {at, qsizetype(length) + 12};
        } else if (name == "pHYs") {
            if (length == 9 && data[8] == 1) { // pixels per metre
                p->xres = be32(data) / 1000.0;
                p->yres = be32(data + 4) / 1000.0;
            }
        } else if (name == "acTL") {
            return animationControl(data, length);
        } else if (name == "fcTL") {
            return frameControl(data, length);
        } else if (name == "IDAT") {
            if (p->ihdr.isEmpty())
                return Result::failure(damagedText());
            seenIdat = true;
            if (idatIsFrame && p->frames.size() == 1)
                p->frames.back().data.push_back({at + 8, qsizetype(length)});
        } else if (name == "fdAT") {
            if (length < 4 || !seenIdat || p->frames.empty() || (idatIsFrame && p->frames.size() == 1)
                || be32(data) != sequence++)
                return Result::failure(damagedText());
            p->frames.back().data.push_back({at + 12, qsizetype(length) - 4});
        }
        return Result::success();
    }

    // After the last chunk read: every declared frame came with its data
    // (ended: the file's end chunk was read).
    Result finish(bool ended) const
    {
        if (p->ihdr.isEmpty() || !p->declared)
            return Result::failure(ended ? damagedText() : truncatedText(1));
        const bool lastEmpty = !p->frames.empty() && p->frames.back().data.empty();
        if (p->frames.size() != p->declared || lastEmpty) {
            if (!ended)
                return Result::failure(truncatedText(int(p->frames.size()) + (lastEmpty ? 0 : 1)));
            return Result::failure(damagedText());
        }
        return Result::success();
    }

private:
    Result header(const char *data, quint32 length)
    {
        if (length != 13 || !p->ihdr.isEmpty())
            return Result::failure(damagedText());
        p->ihdr = QByteArray(data, 13);
        const quint32 w = be32(data), h = be32(data + 4);
        if (w > 0x7fffffffu || h > 0x7fffffffu)
            return Result::failure(damagedText());
        if (Result r = checkPixels(w, h); !r)
            return r;
        p->width = int(w);
        p->height = int(h);
        return Result::success();
    }

    Result animationControl(const char *data, quint32 length)
    {
        if (length != 8 || seenIdat || p->declared)
            return Result::failure(damagedText());
        p->declared = be32(data);
        p->plays = be32(data + 4);
        if (p->declared == 0)
            return Result::failure(damagedText());
        const qint64 frames = p->declared;
        if (frames > pixelLimit() || qint64(p->width) * p->height * frames > pixelLimit())
            return Result::failure(QCoreApplication::translate("imaging", "图片过大（%1 帧，共 %2 x %3 像素，上限 %4 像素）")
                                       .arg(frames).arg(p->width).arg(qint64(p->height) * frames).arg(pixelLimit()));
        return Result::success();
    }

    Result frameControl(const char *data, quint32 length)
    {
        if (length != 26 || !p->declared || be32(data) != sequence++ || p->frames.size() >= p->declared)
            return Result::failure(damagedText());
        FrameControl f;
        f.width = be32(data + 4);
        f.height = be32(data + 8);
        f.x = be32(data + 12);
        f.y = be32(data + 16);
        f.delayNum = be16(data + 20);
        f.delayDen = be16(data + 22);
        f.dispose = quint8(data[24]);
        f.blend = quint8(data[25]);
        const int number = int(p->frames.size()) + 1;
        if (f.width == 0 || f.height == 0 || qint64(f.x) + f.width > p->width || qint64(f.y) + f.height > p->height)
            return Result::failure(QCoreApplication::translate("imaging", "动画 PNG 的第 %1 帧超出画布").arg(number));
        if (f.dispose > 2 || f.blend > 1 || (!p->frames.empty() && p->frames.back().data.empty()))
            return Result::failure(damagedText());
        if (!seenIdat) {
            // The default image is the first frame: the whole canvas.
            if (f.x != 0 || f.y != 0 || int(f.width) != p->width || int(f.height) != p->height)
                return Result::failure(damagedText());
            idatIsFrame = true;
        }
        p->frames.push_back(std::move(f));
        return Result::success();
    }

    Parsed *p;
    quint32 sequence = 0;
    bool seenIdat = false;
    bool idatIsFrame = false;
};

Result parse(const char *d, qsizetype n, Parsed *p)
{
    if (n < 8 || QByteArray::fromRawData(d, 8) != kSignature)
        return Result::failure(damagedText());
    ChunkReader reader(p);
    qsizetype at = 8;
    bool ended = false;
    while (!ended && at + 12 <= n) {
        const quint32 length = be32(d + at);
        if (length > 0x7fffffffu || qint64(length) > qint64(n - at - 12))
            break; // cut in this chunk
        const char *type = d + at + 4;
        const char *data = d + at + 8;
        if (crc32(type, qsizetype(length) + 4) != be32(data + length))
            return Result::failure(damagedText());
        const QByteArray name = QByteArray::fromRawData(type, 4);
        if (at == 8 && name != "IHDR")
            return Result::failure(damagedText());
        if (Result r = reader.read(name, data, length, at); !r)
            return r;
        ended = name == "IEND";
        at += qsizetype(length) + 12;
    }
    return reader.finish(ended);
}

// The file, mapped for as long as it is read.
class MappedFile {
public:
    Result open(const QString &path)
    {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly))
            return Result::failure(QCoreApplication::translate("imaging", "无法读取文件：%1").arg(m_file.errorString()));
        m_size = m_file.size();
        if (m_size < 8)
            return Result::failure(damagedText());
        m_data = reinterpret_cast<const char *>(m_file.map(0, m_size));
        if (!m_data) {
            // A file that cannot be mapped is read instead.
            m_copy = m_file.readAll();
            if (m_copy.size() != m_size)
                return Result::failure(QCoreApplication::translate("imaging", "无法读取文件：%1").arg(m_file.errorString()));
            m_data = m_copy.constData();
        }
        return Result::success();
    }
    const char *data() const { return m_data; }
    qsizetype size() const { return qsizetype(m_size); }

private:
    QFile m_file;
    QByteArray m_copy;
    const char *m_data = nullptr;
    qint64 m_size = 0;
};

// One frame's data as a PNG of its own, decoded to 8-bit RGBA rows; with
// profile, the colour profile of the file (which the first frame carries).
Result decodeFrame(const char *file, const Parsed &p, const FrameControl &f, std::vector<uchar> *rgba,
                   QByteArray *profile = nullptr)
{
    QByteArray png = kSignature;
    QByteArray ihdr = p.ihdr;
    qToBigEndian(f.width, ihdr.data());
    qToBigEndian(f.height, ihdr.data() + 4);
    appendChunk(png, "IHDR", ihdr);
    for (const Span &s : p.extra)
        png.append(file + s.at, s.length);
    if (profile && p.profile.length > 0)
        png.append(file + p.profile.at, p.profile.length);
    QByteArray idat;
    for (const Span &s : f.data)
        idat.append(file + s.at, s.length);
    appendChunk(png, "IDAT", idat);
    idat.clear();
    appendChunk(png, "IEND", {});
    try {
        VipsBlob *blob = vips_blob_new(nullptr, png.constData(), size_t(png.size()));
        VImage image;
        try {
            image = VImage::pngload_buffer(blob, VImage::option()->set("fail_on", VIPS_FAIL_ON_ERROR)
                                                     ->set("access", VIPS_ACCESS_SEQUENTIAL));
        } catch (...) {
            vips_area_unref(VIPS_AREA(blob));
            throw;
        }
        vips_area_unref(VIPS_AREA(blob));
        if (image.width() != int(f.width) || image.height() != int(f.height))
            return Result::failure(damagedText());
        if (profile && image.get_typeof(VIPS_META_ICC_NAME)) {
            size_t length = 0;
            const void *icc = image.get_blob(VIPS_META_ICC_NAME, &length);
            *profile = QByteArray(static_cast<const char *>(icc), qsizetype(length));
        }
        if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
            image = image.colourspace(VIPS_INTERPRETATION_sRGB);
        if (image.bands() == 3)
            image = image.bandjoin_const({255});
        image = image.cast(VIPS_FORMAT_UCHAR);
        if (image.bands() != 4)
            return Result::failure(damagedText());
        size_t size = 0;
        void *pixels = image.write_to_memory(&size);
        if (size != size_t(f.width) * f.height * 4) {
            g_free(pixels);
            return Result::failure(damagedText());
        }
        rgba->assign(static_cast<uchar *>(pixels), static_cast<uchar *>(pixels) + size);
        g_free(pixels);
    } catch (const vips::VError &) {
        vips_error_clear();
        return Result::failure(damagedText());
    }
    return Result::success();
}

// Source over destination, both straight (not premultiplied) 8-bit RGBA.
void over(const uchar *src, uchar *dst)
{
    const int sa = src[3];
    if (sa == 255) {
        std::memcpy(dst, src, 4);
        return;
    }
    if (sa == 0)
        return;
    const int da = dst[3];
    const int outA = sa * 255 + da * (255 - sa); // alpha, times 255
    for (int c = 0; c < 3; ++c)
        dst[c] = uchar((src[c] * sa * 255 + dst[c] * da * (255 - sa) + outA / 2) / outA);
    dst[3] = uchar((outA + 127) / 255);
}

// Maps the file at path and reads its chunks.
Result readFile(const QString &path, MappedFile *file, Parsed *p)
{
    if (Result r = file->open(path); !r)
        return r;
    return parse(file->data(), file->size(), p);
}

void freeBuffer(VipsImage *, void *buffer) { g_free(buffer); }

} // namespace

Result apngLayout(const QString &path, ApngLayout *layout)
{
    MappedFile file;
    Parsed p;
    if (Result r = readFile(path, &file, &p); !r)
        return r;
    layout->width = p.width;
    layout->height = p.height;
    layout->frames = int(p.frames.size());
    layout->declared = int(p.declared);
    return Result::success();
}

int apngFrames(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(8) != kSignature)
        return 1;
    quint32 declared = 0;
    // Chunk headers only; an encoder writes far fewer chunks than this.
    for (int chunk = 0; chunk < (1 << 20); ++chunk) {
        const QByteArray head = file.read(8);
        if (head.size() < 8)
            return 1;
        const quint32 length = be32(head.constData());
        const QByteArray type = head.mid(4, 4);
        if (length > 0x7fffffffu || type == "IEND")
            return 1;
        if (type == "acTL" && length >= 8) {
            const QByteArray data = file.read(8);
            if (data.size() < 8)
                return 1;
            declared = be32(data.constData());
            if (declared < 2)
                return 1;
            if (!file.seek(file.pos() + qint64(length) - 8 + 4))
                return 1;
            continue;
        }
        if (type == "fcTL")
            return declared >= 2 ? int(std::min<quint32>(declared, 1u << 30)) : 1;
        if (type == "IDAT" && !declared)
            return 1; // acTL comes before the image data, or not at all
        if (!file.seek(file.pos() + qint64(length) + 4))
            return 1;
    }
    return 1;
}

Result loadApng(const QString &path, VImage *out)
{
    ensureEngine();
    MappedFile file;
    Parsed p;
    if (Result r = readFile(path, &file, &p); !r)
        return r;
    const size_t W = size_t(p.width), H = size_t(p.height);
    const size_t page = W * H * 4;
    const size_t frames = p.frames.size();
    // Checked against the pixel limit by parse(), before anything is allocated.
    auto *all = static_cast<uchar *>(g_try_malloc(page * frames));
    if (!all)
        return Result::failure(QCoreApplication::translate("imaging", "内存不足"));
    std::vector<uchar> canvas(page, 0);
    std::vector<uchar> saved;
    std::vector<uchar> rgba;
    std::vector<int> delays;
    QByteArray profile;
    for (size_t i = 0; i < frames; ++i) {
        const FrameControl &f = p.frames[i];
        if (Result r = decodeFrame(file.data(), p, f, &rgba, i == 0 ? &profile : nullptr); !r) {
            g_free(all);
            return r;
        }
        // The first frame's "previous" is the cleared canvas.
        const int dispose = i == 0 && f.dispose == 2 ? 1 : f.dispose;
        const size_t rowBytes = size_t(f.width) * 4;
        if (dispose == 2) {
            saved.resize(rowBytes * f.height);
            for (quint32 y = 0; y < f.height; ++y)
                std::memcpy(saved.data() + y * rowBytes, canvas.data() + ((f.y + y) * W + f.x) * 4, rowBytes);
        }
        for (quint32 y = 0; y < f.height; ++y) {
            uchar *dst = canvas.data() + ((f.y + y) * W + f.x) * 4;
            const uchar *src = rgba.data() + y * rowBytes;
            if (f.blend == 0) {
                std::memcpy(dst, src, rowBytes);
            } else {
                for (quint32 x = 0; x < f.width; ++x)
                    over(src + x * 4, dst + x * 4);
            }
        }
        std::memcpy(all + i * page, canvas.data(), page);
        const int den = f.delayDen == 0 ? 100 : f.delayDen;
        delays.push_back(int((qint64(f.delayNum) * 1000 + den / 2) / den));
        if (dispose == 1) {
            for (quint32 y = 0; y < f.height; ++y)
                std::memset(canvas.data() + ((f.y + y) * W + f.x) * 4, 0, rowBytes);
        } else if (dispose == 2) {
            for (quint32 y = 0; y < f.height; ++y)
                std::memcpy(canvas.data() + ((f.y + y) * W + f.x) * 4, saved.data() + y * rowBytes, rowBytes);
        }
    }
    VipsImage *raw = vips_image_new_from_memory(all, page * frames, p.width, int(H * frames), 4, VIPS_FORMAT_UCHAR);
    if (!raw) {
        g_free(all);
        vips_error_clear();
        return Result::failure(damagedText());
    }
    g_signal_connect(raw, "postclose", G_CALLBACK(freeBuffer), all);
    try {
        vips::VOption *fields = VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB);
        if (p.xres > 0 && p.yres > 0)
            fields->set("xres", p.xres)->set("yres", p.yres);
        VImage image = VImage(raw).copy(fields);
        if (!profile.isEmpty())
            vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, profile.constData(), size_t(profile.size()));
        image.set(VIPS_META_PAGE_HEIGHT, p.height);
        image.set(VIPS_META_N_PAGES, int(frames));
        image.set("delay", delays);
        image.set("loop", int(std::min<quint32>(p.plays, 0x7fffffffu)));
        *out = image;
    } catch (const vips::VError &) {
        vips_error_clear();
        return Result::failure(damagedText());
    }
    return Result::success();
}

Result saveApngToBuffer(const VImage &frames, QByteArray *png, int compression)
{
    const int width = frames.width();
    const int pageHeight = frames.get_typeof(VIPS_META_PAGE_HEIGHT) == G_TYPE_INT ? frames.get_int(VIPS_META_PAGE_HEIGHT) : 0;
    if (pageHeight < 1 || frames.height() % pageHeight != 0)
        return Result::failure(QCoreApplication::translate("imaging", "动画 PNG 的帧无法共用一个文件头"));
    const int count = frames.height() / pageHeight;
    std::vector<int> delays;
    if (frames.get_typeof("delay") == VIPS_TYPE_ARRAY_INT)
        delays = frames.get_array_int("delay");
    const int loop = frames.get_typeof("loop") == G_TYPE_INT ? frames.get_int("loop") : 0;

    QByteArray out = kSignature;
    QByteArray ihdr;
    quint32 sequence = 0;
    for (int i = 0; i < count; ++i) {
        const VImage frame = frames.crop(0, i * pageHeight, width, pageHeight);
        VipsBlob *blob = frame.pngsave_buffer(
            VImage::option()->set("compression", std::clamp(compression, 0, 9))->set("strip", i > 0));
        size_t length = 0;
        const char *d = static_cast<const char *>(vips_blob_get(blob, &length));
        const QByteArray encoded(d, qsizetype(length));
        vips_area_unref(VIPS_AREA(blob));
        // The frame's own chunks: its header and data; the first frame's
        // other chunks (resolution, profile, metadata) stand for the file.
        QByteArray head;
        QByteArray data;
        std::vector<QByteArray> idats;
        qsizetype at = 8;
        const qsizetype n = encoded.size();
        while (at + 12 <= n) {
            const quint32 len = be32(encoded.constData() + at);
            if (qint64(len) > qint64(n - at - 12))
                break;
            const QByteArray type = encoded.mid(at + 4, 4);
            const QByteArray chunk = encoded.mid(at, qsizetype(len) + 12);
            if (type == "IHDR")
                data = encoded.mid(at + 8, len);
            else if (type == "IDAT")
                idats.push_back(encoded.mid(at + 8, len));
            else if (type == "PLTE" || type == "tRNS")
                return Result::failure(QCoreApplication::translate("imaging", "动画 PNG 的帧无法共用一个文件头"));
            else if (type != "IEND" && idats.empty())
                head += chunk;
            at += qsizetype(len) + 12;
        }
        if (data.size() != 13 || idats.empty())
            return Result::failure(QCoreApplication::translate("imaging", "动画 PNG 的帧无法共用一个文件头"));
        if (i == 0) {
            ihdr = data;
            appendChunk(out, "IHDR", ihdr);
            QByteArray actl;
            put32(actl, quint32(count));
            put32(actl, quint32(std::max(0, loop)));
            appendChunk(out, "acTL", actl);
            out += head;
        } else if (data.mid(8) != ihdr.mid(8)) {
            return Result::failure(QCoreApplication::translate("imaging", "动画 PNG 的帧无法共用一个文件头"));
        }
        QByteArray fctl;
        put32(fctl, sequence++);
        put32(fctl, quint32(width));
        put32(fctl, quint32(pageHeight));
        put32(fctl, 0);
        put32(fctl, 0);
        const int ms = i < int(delays.size()) ? delays[size_t(i)] : 100;
        put16(fctl, quint16(std::clamp(ms, 0, 65535)));
        put16(fctl, 1000);
        fctl.append(char(0)); // dispose: none
        fctl.append(char(0)); // blend: source (each frame is whole)
        appendChunk(out, "fcTL", fctl);
        for (const QByteArray &idat : idats) {
            if (i == 0) {
                appendChunk(out, "IDAT", idat);
            } else {
                QByteArray fdat;
                put32(fdat, sequence++);
                fdat += idat;
                appendChunk(out, "fdAT", fdat);
            }
        }
    }
    appendChunk(out, "IEND", {});
    *png = std::move(out);
    return Result::success();
}

Result saveApng(const VImage &frames, const QString &path, int compression)
{
    QByteArray png;
    if (Result r = saveApngToBuffer(frames, &png, compression); !r)
        return r;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(png) != png.size() || !f.flush())
        return Result::failure(QCoreApplication::translate("imaging", "无法写入文件：%1").arg(f.errorString()));
    return Result::success();
}

} // namespace pixvane::imaging
