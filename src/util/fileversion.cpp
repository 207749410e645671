/*
 * Extracts a version string from a program image on a seekable device. versionOf looks at the
 * first four bytes and hands a shared Reader to peVersion or elfVersion. The PE path goes from the
 * headers to the section table, descends the resource tree through PeImage and gives the block
 * found to versionFromBlock; the ELF path scans the section headers and gives note sections to
 * versionFromNotes. When nothing usable is found the result is an empty string, so a caller cannot
 * tell a damaged file from one without a version.
 */
#include "util/fileversion.h"

#include <QBuffer>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace pixvane {

namespace {

// Bounds-checked little/big-endian reads from a file that may be truncated or
// hostile: every read either fits in the file or fails.
class Reader {
public:
    // The size is taken once here and bounds the later reads. The device is kept by reference and
    // has to outlive the reader.
    explicit Reader(QIODevice &file)
        : m_file(file)
        , m_size(file.size())
    {
    }

    qint64 size() const { return m_size; }
    // The default suits PE, which is little-endian. elfVersion sets it from the identification
    // bytes before it reads its first multi-byte field.
    bool bigEndian = false;

    bool bytes(quint64 offset, quint64 length, QByteArray *out)
    {
        // The second test is reached only when offset is within the file, so the subtraction
        // cannot go below zero.
        if (offset > quint64(m_size) || length > quint64(m_size) - offset)
            return false;
        if (!m_file.seek(qint64(offset)))
            return false;
        *out = m_file.read(qint64(length));
        // A short read counts as a failure, though out may then already hold part of the data.
        return quint64(out->size()) == length;
    }

    bool u16(quint64 offset, quint32 *v) { return number(offset, 2, v); }
    bool u32(quint64 offset, quint32 *v) { return number(offset, 4, v); }
    bool u64(quint64 offset, quint64 *v)
    {
        QByteArray b;
        if (!bytes(offset, 8, &b))
            return false;
        *v = decode(b);
        return true;
    }

    // Takes the most significant byte first in either order. The little-endian bytes 34 12 are
    // visited from the end, giving 0x12 and then 0x1234.
    quint64 decode(const QByteArray &b) const
    {
        quint64 v = 0;
        for (qsizetype i = 0; i < b.size(); ++i) {
            const quint64 byte = quint8(b.at(bigEndian ? i : b.size() - 1 - i));
            v = (v << 8) | byte;
        }
        return v;
    }

private:
    bool number(quint64 offset, int width, quint32 *v)
    {
        QByteArray b;
        if (!bytes(offset, quint64(width), &b))
            return false;
        *v = quint32(decode(b));
        return true;
    }

    QIODevice &m_file;
    qint64 m_size;
};

// Has no bounds check of its own: the caller must know that four bytes exist from at. The quint8
// casts stop a byte such as 0xFF from being sign-extended over the higher bits where char is
// signed.
quint32 le32(const QByteArray &b, qsizetype at)
{
    return quint32(quint8(b.at(at))) | quint32(quint8(b.at(at + 1))) << 8
         | quint32(quint8(b.at(at + 2))) << 16 | quint32(quint8(b.at(at + 3))) << 24;
}

quint32 le16(const QByteArray &b, qsizetype at)
{
    return quint32(quint8(b.at(at))) | quint32(quint8(b.at(at + 1))) << 8;
}

// ---- PE version resource ------------------------------------------------

constexpr quint32 kRtVersion = 16;
constexpr quint32 kFixedSignature = 0xFEEF04BD;
// Limits the scan of one directory, since the two 16-bit counts in a damaged file could add up to
// 131070 entries, each costing two device reads.
constexpr int kMaxDirectoryEntries = 4096;

// Links a range of virtual addresses to its bytes in the file. The raw size is the one kept,
// because addresses beyond it have no data on disk.
struct Section {
    quint32 virtualAddress;
    quint32 rawSize;
    quint32 rawOffset;
};

// Finds things in the resource tree. Directory offsets count from the start of the resources and
// need resourceRva added, whereas toOffset expects a complete virtual address. The member order
// matters to the brace initialisation in peVersion.
struct PeImage {
    Reader &reader;
    QList<Section> sections;
    quint32 resourceRva = 0;
    quint32 resourceSize = 0;

    // File offset of rva when length bytes from it lie in one section's data.
    bool toOffset(quint32 rva, quint32 length, quint64 *offset) const
    {
        for (const Section &s : sections) {
            if (rva < s.virtualAddress)
                continue;
            // For a section at address 0x3000 with raw offset 0x1200, rva 0x3010 gives delta 0x10
            // and file offset 0x1210. The sum with length is done in 64 bits, so it cannot wrap.
            const quint64 delta = quint64(rva) - s.virtualAddress;
            if (delta + length > s.rawSize)
                continue;
            *offset = quint64(s.rawOffset) + delta;
            return true;
        }
        return false;
    }

    // The entry of the resource directory at dirOffset (relative to the
    // resource section) whose id is wanted, or the first entry when wanted is
    // negative. Returns the entry's OffsetToData field.
    bool entry(quint32 dirOffset, qint64 wanted, quint32 *data) const
    {
        if (quint64(dirOffset) + 16 > resourceSize)
            return false;
        quint64 base;
        if (!toOffset(resourceRva + dirOffset, 16, &base))
            return false;
        quint32 named, ids;
        if (!reader.u16(base + 12, &named) || !reader.u16(base + 14, &ids))
            return false;
        // Entries with names come first and those with numeric ids follow in the same array, so
        // both counts are added to cover it.
        const int count = std::min<int>(int(named + ids), kMaxDirectoryEntries);
        for (int i = 0; i < count; ++i) {
            // Entries of 8 bytes follow the 16-byte directory header: entry 2 of a directory at
            // 0x30 is at 0x30 + 16 + 16 = 0x50.
            const quint64 at = quint64(dirOffset) + 16 + quint64(i) * 8;
            quint64 off;
            if (at + 8 > resourceSize || !toOffset(quint32(resourceRva + at), 8, &off))
                return false;
            quint32 name, offsetToData;
            if (!reader.u32(off, &name) || !reader.u32(off + 4, &offsetToData))
                return false;
            // With the top bit set the field refers to a name string, so it must not be compared
            // with an id.
            const bool isNamed = name & 0x80000000u;
            if (wanted < 0 || (!isNamed && name == quint32(wanted))) {
                *data = offsetToData;
                return true;
            }
        }
        return false;
    }
};

QString versionFromBlock(const QByteArray &block)
{
    // VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO", padding
    // to 32 bits, then VS_FIXEDFILEINFO.
    static const char16_t key[] = u"VS_VERSION_INFO";
    const qsizetype keyBytes = qsizetype(sizeof key); // terminator included
    if (block.size() < 6 + keyBytes)
        return {};
    if (std::memcmp(block.constData() + 6, key, size_t(keyBytes)) != 0)
        return {};
    const quint32 valueLength = le16(block, 2);
    // The key takes 16 characters of 2 bytes, so the text ends at 6 + 32 = 38, and rounding up to
    // a multiple of 4 puts the fixed information at 40.
    const qsizetype fixed = (6 + keyBytes + 3) & ~qsizetype(3);
    // Once 52 bytes are known to follow, the le32 calls below stay inside the block.
    if (valueLength < 52 || block.size() < fixed + 52)
        return {};
    if (le32(block, fixed) != kFixedSignature)
        return {};
    // Each word packs two numbers, the higher one in the upper half. 0x00180005 and 0x00140001
    // give 24.5.20.1.
    const quint32 ms = le32(block, fixed + 8);
    const quint32 ls = le32(block, fixed + 12);
    return QStringLiteral("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
}

QString peVersion(Reader &reader)
{
    quint32 peOffset;
    if (!reader.u32(0x3C, &peOffset))
        return {};
    QByteArray sig;
    // The length is passed explicitly because the signature ends in two zero bytes, which a plain
    // C string comparison would lose.
    if (!reader.bytes(peOffset, 4, &sig) || sig != QByteArray("PE\0\0", 4))
        return {};
    const quint64 coff = quint64(peOffset) + 4;
    quint32 sectionCount, optionalSize, magic;
    if (!reader.u16(coff + 2, &sectionCount) || !reader.u16(coff + 16, &optionalSize))
        return {};
    const quint64 optional = coff + 20;
    if (!reader.u16(optional, &magic))
        return {};
    quint64 dirCountAt, dirsAt;
    if (magic == 0x10B) {        // PE32
        dirCountAt = 92;
        dirsAt = 96;
    } else if (magic == 0x20B) { // PE32+
        dirCountAt = 108;
        dirsAt = 112;
    } else {
        return {};
    }
    quint32 dirCount;
    // The resource directory is the third data directory, index 2, so at least three 8-byte
    // entries must exist and fit in the optional header. For PE32 that takes 96 + 24 = 120 bytes.
    if (!reader.u32(optional + dirCountAt, &dirCount) || dirCount < 3
        || dirsAt + 3 * 8 > optionalSize)
        return {};

    PeImage pe{reader, {}, 0, 0};
    if (!reader.u32(optional + dirsAt + 2 * 8, &pe.resourceRva)
        || !reader.u32(optional + dirsAt + 2 * 8 + 4, &pe.resourceSize))
        return {};
    if (pe.resourceRva == 0 || pe.resourceSize == 0)
        return {};

    const quint64 table = optional + optionalSize;
    for (quint32 i = 0; i < sectionCount; ++i) {
        QByteArray h;
        // Reading the whole 40-byte header at once guarantees that the le32 calls below have their
        // bytes.
        if (!reader.bytes(table + quint64(i) * 40, 40, &h))
            return {};
        pe.sections.append({le32(h, 12), le32(h, 16), le32(h, 20)});
    }

    // type RT_VERSION -> first name -> first language -> data entry
    quint32 level;
    // The top bit of the returned field marks a subdirectory. It must be set after the type and
    // name lookups and clear after the language lookup, where the value is the offset of the data
    // entry.
    if (!pe.entry(0, kRtVersion, &level) || !(level & 0x80000000u))
        return {};
    if (!pe.entry(level & 0x7FFFFFFFu, -1, &level) || !(level & 0x80000000u))
        return {};
    if (!pe.entry(level & 0x7FFFFFFFu, -1, &level) || (level & 0x80000000u))
        return {};
    if (quint64(level) + 16 > pe.resourceSize)
        return {};
    quint64 dataEntry;
    if (!pe.toOffset(pe.resourceRva + level, 16, &dataEntry))
        return {};
    quint32 dataRva, dataSize;
    if (!reader.u32(dataEntry, &dataRva) || !reader.u32(dataEntry + 4, &dataSize))
        return {};
    // The fixed information sits in the first hundred bytes; no need for more.
    const quint32 wanted = std::min<quint32>(dataSize, 256);
    quint64 dataOffset;
    // Unlike the offsets inside the tree, the address stored in a data entry is a full virtual
    // address, so resourceRva is not added.
    if (!pe.toOffset(dataRva, wanted, &dataOffset))
        return {};
    QByteArray block;
    if (!reader.bytes(dataOffset, wanted, &block))
        return {};
    return versionFromBlock(block);
}

// ---- ELF version note ---------------------------------------------------

constexpr quint32 kShtNote = 7;
constexpr quint32 kNoteTypeVersion = 1;
constexpr quint32 kMaxSections = 65536;
// Larger note sections are skipped, which bounds the memory that one section can take.
constexpr quint64 kMaxNoteSection = 1 << 20;

// "a.b.c.d": one to four numbers of at most five digits each.
bool plausibleVersion(const QByteArray &text)
{
    // Splitting an empty text yields one empty part, which the loop rejects. "1.2" passes, while
    // "1..2" and "123456" do not.
    const QList<QByteArray> parts = text.split('.');
    if (parts.isEmpty() || parts.size() > 4)
        return false;
    for (const QByteArray &p : parts) {
        if (p.isEmpty() || p.size() > 5)
            return false;
        for (char c : p) {
            if (c < '0' || c > '9')
                return false;
        }
    }
    return true;
}

quint32 word32(const QByteArray &b, qsizetype at, bool bigEndian)
{
    if (!bigEndian)
        return le32(b, at);
    return quint32(quint8(b.at(at))) << 24 | quint32(quint8(b.at(at + 1))) << 16
         | quint32(quint8(b.at(at + 2))) << 8 | quint32(quint8(b.at(at + 3)));
}

// Walks the notes of one note section (header words in the file's byte order)
// and returns the text of our version note.
QString versionFromNotes(const QByteArray &notes, quint64 align, bool bigEndian)
{
    // Rounds up to a multiple of align, which must be a power of two: pad(5) is 8 for an alignment
    // of 4. Working in 64 bits keeps large 32-bit sizes from wrapping.
    const auto pad = [align](quint64 n) { return (n + align - 1) & ~(align - 1); };
    quint64 at = 0;
    const quint64 size = quint64(notes.size());
    while (at + 12 <= size) {
        const quint32 nameSize = word32(notes, qsizetype(at), bigEndian);
        const quint32 descSize = word32(notes, qsizetype(at + 4), bigEndian);
        const quint32 type = word32(notes, qsizetype(at + 8), bigEndian);
        const quint64 name = at + 12;
        const quint64 desc = name + pad(nameSize);
        const quint64 next = desc + pad(descSize);
        // With alignment 4, a note at 0 with an 8-byte name and 10-byte description has desc at 20
        // and next at 32. Passing this test keeps the accesses below in range, and next is at
        // least 12 past at, so the loop always advances.
        if (pad(nameSize) > size || pad(descSize) > size || next > size || desc + descSize > size)
            return {};
        // The size 8 includes the terminating zero, which memcmp compares too.
        if (type == kNoteTypeVersion && nameSize == 8
            && std::memcmp(notes.constData() + name, "pixvane", 8) == 0) {
            QByteArray text = notes.mid(qsizetype(desc), qsizetype(descSize));
            const qsizetype nul = text.indexOf('\0');
            if (nul >= 0)
                text.truncate(nul);
            if (plausibleVersion(text))
                return QString::fromLatin1(text);
            // A matching note with unusable text ends the search in this section only; elfVersion
            // goes on to the next one.
            return {};
        }
        at = next;
    }
    return {};
}

QString elfVersion(Reader &reader)
{
    QByteArray ident;
    if (!reader.bytes(0, 16, &ident))
        return {};
    const int elfClass = ident.at(4);
    const int data = ident.at(5);
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2))
        return {};
    reader.bigEndian = data == 2;
    const bool is64 = elfClass == 2;

    quint64 shoff;
    quint32 shentsize, shnum;
    if (is64) {
        if (!reader.u64(0x28, &shoff) || !reader.u16(0x3A, &shentsize) || !reader.u16(0x3C, &shnum))
            return {};
    } else {
        quint32 off32;
        if (!reader.u32(0x20, &off32) || !reader.u16(0x2E, &shentsize) || !reader.u16(0x30, &shnum))
            return {};
        shoff = off32;
    }
    const quint32 minEntry = is64 ? 64 : 40;
    // Entries must be at least as large as a standard section header, so that the fields read
    // below belong to the entry itself.
    if (shoff == 0 || shentsize < minEntry)
        return {};
    if (shnum == 0) {
        // More sections than fit the header field: the count is in section 0.
        quint64 count;
        if (is64) {
            if (!reader.u64(shoff + 32, &count))
                return {};
        } else {
            quint32 c32;
            if (!reader.u32(shoff + 20, &c32))
                return {};
            count = c32;
        }
        shnum = quint32(std::min<quint64>(count, kMaxSections));
    }
    shnum = std::min(shnum, kMaxSections);

    for (quint32 i = 0; i < shnum; ++i) {
        const quint64 header = shoff + quint64(i) * shentsize;
        quint32 type;
        if (!reader.u32(header + 4, &type))
            return {};
        if (type != kShtNote)
            continue;
        quint64 offset, size, align;
        if (is64) {
            if (!reader.u64(header + 24, &offset) || !reader.u64(header + 32, &size)
                || !reader.u64(header + 48, &align))
                return {};
        } else {
            quint32 o, s, a;
            if (!reader.u32(header + 16, &o) || !reader.u32(header + 20, &s)
                || !reader.u32(header + 32, &a))
                return {};
            offset = o;
            size = s;
            align = a;
        }
        if (size == 0 || size > kMaxNoteSection)
            continue;
        QByteArray notes;
        // An unreadable note section is passed over, whereas an unreadable section header ends the
        // whole search.
        if (!reader.bytes(offset, size, &notes))
            continue;
        // Any alignment other than 8, including 0 and 1, is treated as 4, so pad gets a valid
        // power of two.
        const QString version = versionFromNotes(notes, align == 8 ? 8 : 4, reader.bigEndian);
        if (!version.isEmpty())
            return version;
    }
    return {};
}

// Works on files and memory buffers alike; the device must already be open for reading. Fewer than
// four bytes give an empty result.
QString versionOf(QIODevice &file)
{
    Reader reader(file);
    QByteArray magic;
    if (!reader.bytes(0, 4, &magic))
        return {};
    if (magic.startsWith("MZ"))
        return peVersion(reader);
    if (magic == QByteArray("\x7F" "ELF", 4))
        return elfVersion(reader);
    return {};
}

} // namespace

QString getfileversion(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return versionOf(file);
}

QString fileVersionFromBytes(const QByteArray &image)
{
    QBuffer buffer;
    // Has to come before open, as QBuffer does not accept new data while it is open.
    buffer.setData(image);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return versionOf(buffer);
}

} // namespace pixvane
