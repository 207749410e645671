/*
 * Tells a whole program image from a damaged or truncated one by following its headers.
 * checkExecutableFile maps or reads a file and passes the bytes to checkExecutable, which picks
 * checkElf or checkPe by the leading magic. Both walk the header tables through a Reader, and a
 * range that runs past the end of the bytes becomes the failure built by cut(). Only positions and
 * sizes are examined, not the contents of segments or sections.
 */
#include "util/executable.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

#include <cstring>

namespace pixvane {

namespace {

// Reads integers of either byte order with every offset checked.
class Reader {
public:
    Reader(const QByteArray &bytes, bool bigEndian) : m_bytes(bytes), m_big(bigEndian) {}

    bool has(quint64 offset, quint64 length) const
    {
        const auto size = quint64(m_bytes.size());
        // The length is compared with the room left instead of adding it to offset, because 64-bit
        // values taken from a header could wrap around. With 100 bytes, offset 90 and length 20,
        // 20 exceeds the remaining 10 and the range is refused.
        return offset <= size && length <= size - offset;
    }

    template<typename T>
    bool read(quint64 offset, T *value) const
    {
        if (!has(offset, sizeof(T)))
            return false;
        T raw;
        // Copied byte by byte because offset need not be aligned for T.
        std::memcpy(&raw, m_bytes.constData() + offset, sizeof(T));
        *value = m_big ? qFromBigEndian(raw) : qFromLittleEndian(raw);
        return true;
    }

private:
    // Held by reference, so the byte array has to outlive the reader.
    const QByteArray &m_bytes;
    bool m_big;
};

constexpr quint16 nativeElfMachine()
{
#if defined(__x86_64__)
    return 62; // EM_X86_64
#elif defined(__aarch64__)
    return 183; // EM_AARCH64
#elif defined(__i386__)
    return 3; // EM_386
#elif defined(__arm__)
    return 40; // EM_ARM
#elif defined(__riscv)
    return 243; // EM_RISCV
#else
    return 0; // unknown: any machine
#endif
}

Result cut() { return Result::failure(QCoreApplication::translate("util", "文件不完整：不是完整的可执行程序")); }

Result checkElf(const QByteArray &bytes, bool nativeProgram)
{
    // The 16 identification bytes must exist before bytes 4 and 5 are indexed. Byte 4 is the class
    // (1 for 32-bit, 2 for 64-bit), byte 5 the byte order (1 little, 2 big), and the reader cannot
    // be set up without them.
    if (bytes.size() < 16)
        return cut();
    const int elfClass = bytes[4];
    const int data = bytes[5];
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2))
        return Result::failure(QCoreApplication::translate("util", "不是有效的可执行程序"));
    const bool is64 = elfClass == 2;
    const Reader r(bytes, data == 2);
    quint16 type = 0;
    quint16 machine = 0;
    quint64 phoff = 0;
    quint64 shoff = 0;
    quint16 phentsize = 0;
    quint16 phnum = 0;
    quint16 shentsize = 0;
    quint16 shnum = 0;
    // These two fields sit at the same place in both classes. The later ones move, because the
    // entry address and both table offsets grow from 4 to 8 bytes in a 64-bit file.
    bool ok = r.read(16, &type) && r.read(18, &machine);
    if (is64) {
        ok = ok && r.read(32, &phoff) && r.read(40, &shoff) && r.read(54, &phentsize) && r.read(56, &phnum)
            && r.read(58, &shentsize) && r.read(60, &shnum);
    } else {
        quint32 ph32 = 0;
        quint32 sh32 = 0;
        ok = ok && r.read(28, &ph32) && r.read(32, &sh32) && r.read(42, &phentsize) && r.read(44, &phnum)
            && r.read(46, &shentsize) && r.read(48, &shnum);
        phoff = ph32;
        shoff = sh32;
    }
    if (!ok)
        return cut();
    if (nativeProgram) {
        if (type != 2 && type != 3) // ET_EXEC, ET_DYN
            return Result::failure(QCoreApplication::translate("util", "不是可执行程序"));
        if (nativeElfMachine() != 0 && machine != nativeElfMachine())
            return Result::failure(QCoreApplication::translate("util", "不是本机可用的程序（机器类型 %1）").arg(machine));
        // A program needs at least one program header to be loaded. Without nativeProgram a count
        // of zero is accepted, and the segment loop simply does not run.
        if (phnum == 0)
            return Result::failure(QCoreApplication::translate("util", "不是可执行程序"));
    }
    // The tables, and every segment's data, inside the file.
    if (phnum > 0 && !r.has(phoff, quint64(phnum) * phentsize))
        return cut();
    // An offset of zero means that there is no section table, so the count is ignored here and
    // again in the loop over the sections.
    if (shnum > 0 && shoff != 0 && !r.has(shoff, quint64(shnum) * shentsize))
        return cut();
    for (quint16 i = 0; i < phnum; ++i) {
        // The table was found to lie inside the file, so this sum cannot wrap. The reads below are
        // still checked, since phentsize comes from the file and may be smaller than the fields
        // being read.
        const quint64 entry = phoff + quint64(i) * phentsize;
        quint64 offset = 0;
        quint64 fileSize = 0;
        if (is64) {
            ok = r.read(entry + 8, &offset) && r.read(entry + 32, &fileSize);
        } else {
            quint32 o32 = 0;
            quint32 s32 = 0;
            ok = r.read(entry + 4, &o32) && r.read(entry + 16, &s32);
            offset = o32;
            fileSize = s32;
        }
        if (!ok || !r.has(offset, fileSize))
            return cut();
    }
    for (quint16 i = 0; shoff != 0 && i < shnum; ++i) {
        const quint64 entry = shoff + quint64(i) * shentsize;
        quint32 sectionType = 0;
        quint64 offset = 0;
        quint64 size = 0;
        if (is64) {
            ok = r.read(entry + 4, &sectionType) && r.read(entry + 24, &offset) && r.read(entry + 32, &size);
        } else {
            quint32 o32 = 0;
            quint32 s32 = 0;
            ok = r.read(entry + 4, &sectionType) && r.read(entry + 16, &o32) && r.read(entry + 20, &s32);
            offset = o32;
            size = s32;
        }
        // SHT_NOBITS (8) occupies no room in the file.
        if (!ok || (sectionType != 8 && sectionType != 0 && !r.has(offset, size)))
            return cut();
    }
    return Result::success();
}

Result checkPe(const QByteArray &bytes)
{
    const Reader r(bytes, false);
    quint32 peOffset = 0;
    // The 24 bytes are the 4-byte signature and the 20-byte COFF header; having them all makes the
    // memcmp below stay in range.
    if (!r.read(0x3C, &peOffset) || !r.has(peOffset, 24))
        return cut();
    if (std::memcmp(bytes.constData() + peOffset, "PE\0\0", 4) != 0)
        return Result::failure(QCoreApplication::translate("util", "不是有效的可执行程序"));
    quint16 sections = 0;
    quint16 optionalSize = 0;
    if (!r.read(peOffset + 6, &sections) || !r.read(peOffset + 20, &optionalSize))
        return cut();
    // The section table follows the optional header, whose length is stored in the file. With
    // peOffset 128 and optionalSize 240 it starts at 128 + 24 + 240 = 392.
    const quint64 table = quint64(peOffset) + 24 + optionalSize;
    if (!r.has(table, quint64(sections) * 40))
        return cut();
    for (quint16 i = 0; i < sections; ++i) {
        quint32 rawSize = 0;
        quint32 rawOffset = 0;
        if (!r.read(table + quint64(i) * 40 + 16, &rawSize) || !r.read(table + quint64(i) * 40 + 20, &rawOffset))
            return cut();
        // A section without raw data, such as one for zeroed memory, takes no room in the file, so
        // its offset is not looked at.
        if (rawSize > 0 && !r.has(rawOffset, rawSize))
            return cut();
    }
    return Result::success();
}

} // namespace

bool looksLikeBinaryExecutable(const QByteArray &head)
{
    return head.startsWith("\x7f" "ELF") || head.startsWith("MZ");
}

Result checkExecutable(const QByteArray &bytes, bool nativeProgram)
{
    if (bytes.startsWith("\x7f" "ELF")) {
#ifdef Q_OS_WIN
        if (nativeProgram)
            return Result::failure(QCoreApplication::translate("util", "不是本机可用的程序"));
#endif
        return checkElf(bytes, nativeProgram);
    }
    if (bytes.startsWith("MZ")) {
#ifndef Q_OS_WIN
        if (nativeProgram)
            return Result::failure(QCoreApplication::translate("util", "不是本机可用的程序"));
#endif
        return checkPe(bytes);
    }
    return Result::failure(QCoreApplication::translate("util", "不是可执行程序"));
}

Result checkExecutableFile(const QString &path, bool nativeProgram)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result::failure(QCoreApplication::translate("util", "无法读取 %1：%2").arg(path, file.errorString()));
    // Programs are small enough to check whole; the mapping avoids a copy.
    const qint64 size = file.size();
    // An empty file is not mapped. It goes through readAll like a file whose mapping failed, and
    // then fails in checkExecutable because no magic matches.
    uchar *map = size > 0 ? file.map(0, size) : nullptr;
    if (!map)
        return checkExecutable(file.readAll(), nativeProgram);
    // fromRawData does not copy, so bytes points straight into the mapping. The check has to
    // finish before unmap, and nothing may read bytes afterwards.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(map), size);
    const Result r = checkExecutable(bytes, nativeProgram);
    file.unmap(map);
    return r;
}

} // namespace pixvane
