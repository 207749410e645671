// Writes the seeds of fuzz_fileversion that are easier made in code than by
// hand: small PE images with a version resource and ELF files with our
// version note, in both widths and byte orders.
//   fuzz_seeds <folder>   (creates <folder>/fileversion/)
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Writes v as width bytes at at, growing b as needed.
void put(QByteArray &b, qsizetype at, quint64 v, int width, bool bigEndian = false)
{
    // Writes may land past the end: the gap is zero-filled, so callers can skip fields that stay
    // zero. Bytes already there are kept, and b never shrinks.
    if (b.size() < at + width)
        b.resize(at + width, '\0');
    // Takes v from its lowest byte up: 0x0102 at width 2 is stored as 02 01, or as 01 02 with
    // bigEndian.
    for (int i = 0; i < width; ++i)
        b[at + (bigEndian ? width - 1 - i : i)] = char((v >> (8 * i)) & 0xFF);
}

// One section ".rsrc" (RVA 0x1000, file offset 0x200) holding the resource
// tree RT_VERSION -> id 1 -> language 0x409 -> VS_VERSIONINFO.
QByteArray makePe(bool pe32plus, quint32 versionMs, quint32 versionLs)
{
    QByteArray pe(0x200, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    put(pe, 0x3C, 0x40, 4);
    pe.replace(0x40, 4, QByteArray("PE\0\0", 4));
    const qsizetype coff = 0x44;
    // The fixed part of the optional header, 96 or 112 bytes, plus 16 data directories of 8 bytes
    // each: 96 + 128 = 224, 112 + 128 = 240.
    const quint16 optionalSize = pe32plus ? 240 : 224;
    put(pe, coff, pe32plus ? 0x8664 : 0x14C, 2);
    put(pe, coff + 2, 1, 2);
    put(pe, coff + 16, optionalSize, 2);
    const qsizetype optional = coff + 20;
    put(pe, optional, pe32plus ? 0x20B : 0x10B, 2);
    put(pe, optional + (pe32plus ? 108 : 92), 16, 4);
    const qsizetype dirs = optional + (pe32plus ? 112 : 96);

    // Each directory is a 16-byte header, with its count of id entries at offset 14, followed by
    // one 8-byte entry. The high bit in an entry's offset marks a further directory; without it,
    // as at 0x44, the offset leads to the data entry. These offsets count from the start of rsrc.
    QByteArray rsrc;
    put(rsrc, 14, 1, 2);
    put(rsrc, 0x10, 16, 4);
    put(rsrc, 0x14, 0x80000000u | 0x18, 4);
    put(rsrc, 0x18 + 14, 1, 2);
    put(rsrc, 0x28, 1, 4);
    put(rsrc, 0x2C, 0x80000000u | 0x30, 4);
    put(rsrc, 0x30 + 14, 1, 2);
    put(rsrc, 0x40, 0x0409, 4);
    put(rsrc, 0x44, 0x48, 4);
    QByteArray block;
    put(block, 2, 52, 2); // wValueLength
    put(block, 4, 0, 2);  // wType
    const char16_t key[] = u"VS_VERSION_INFO";
    block.append(reinterpret_cast<const char *>(key), sizeof key);
    // The 6 header bytes and the 32 bytes of key with its terminator make 38; the fixed version
    // info must start on a 4-byte boundary, hence 40.
    block.resize(40, '\0');
    put(block, 40, 0xFEEF04BD, 4);
    put(block, 44, 0x00010000, 4);
    put(block, 48, versionMs, 4);
    put(block, 52, versionLs, 4);
    block.resize(40 + 52, '\0');
    // The block's length includes this field itself and is known only now: 40 + 52 = 92.
    put(block, 0, quint64(block.size()), 2);
    // Unlike the tree's offsets, the data entry holds an RVA: section base 0x1000 plus 0x58, where
    // the block is appended after the 16-byte data entry.
    put(rsrc, 0x48, 0x1000 + 0x58, 4);
    put(rsrc, 0x4C, quint64(block.size()), 4);
    rsrc.resize(0x58, '\0');
    rsrc.append(block);

    // Directory entry 2, the resource table, lies 2 * 8 bytes into the directories.
    put(pe, dirs + 16, 0x1000, 4);
    put(pe, dirs + 20, quint64(rsrc.size()), 4);
    const qsizetype section = optional + optionalSize;
    pe.replace(section, 5, ".rsrc");
    put(pe, section + 8, quint64(rsrc.size()), 4);
    put(pe, section + 12, 0x1000, 4);
    put(pe, section + 16, quint64(rsrc.size()), 4);
    put(pe, section + 20, 0x200, 4);
    // The section header promises its data at file offset 0x200, so the headers must be exactly
    // that long before rsrc is joined on.
    pe.resize(0x200, '\0');
    return pe + rsrc;
}

// Header, a null section and one SHT_NOTE section with the note
// "pixvane", type 1, descriptor version.
QByteArray makeElf(bool is64, bool bigEndian, const QByteArray &version)
{
    QByteArray elf(0x40, '\0');
    elf.replace(0, 4, "\x7F" "ELF");
    elf[4] = char(is64 ? 2 : 1);
    elf[5] = char(bigEndian ? 2 : 1);
    elf[6] = 1;
    const auto w = [&](qsizetype at, quint64 v, int width) { put(elf, at, v, width, bigEndian); };
    w(16, 2, 2);
    w(20, 1, 4);
    // The note starts at 0x40 in both widths; the 32-bit header needs only 52 bytes, and the rest
    // stays zero.
    const qsizetype note = 0x40;
    // The length 8 takes in the literal's terminating null, which a note's name size counts. It
    // also leaves the descriptor 4-byte aligned without padding.
    const QByteArray name("pixvane", 8);
    const QByteArray desc = version + '\0';
    w(note, quint64(name.size()), 4);
    w(note + 4, quint64(desc.size()), 4);
    w(note + 8, 1, 4);
    elf.append(name);
    elf.append(desc);
    elf.resize((elf.size() + 7) & ~qsizetype(7), '\0');
    const quint64 noteSize = quint64(elf.size() - note);
    const quint64 shoff = quint64(elf.size());
    const int entry = is64 ? 64 : 40;
    elf.resize(qsizetype(shoff) + 2 * entry, '\0');
    // Skips the null section's header, which stays all zero.
    const qsizetype sh = qsizetype(shoff) + entry;
    w(sh + 4, 7, 4);
    if (is64) {
        w(40, shoff, 8);
        w(52, 64, 2);
        w(58, 64, 2);
        w(60, 2, 2);
        w(sh + 24, note, 8);
        w(sh + 32, noteSize, 8);
        w(sh + 48, 4, 8);
    } else {
        w(32, shoff, 4);
        w(40, 52, 2);
        w(46, 40, 2);
        w(48, 2, 2);
        w(sh + 16, note, 4);
        w(sh + 20, noteSize, 4);
        w(sh + 32, 4, 4);
    }
    return elf;
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/fileversion"));
    if (!out.mkpath(QStringLiteral(".")))
        return 1;
    const bool ok = write(out.filePath(QStringLiteral("pe32.exe")), makePe(false, 0x00010000, 0x0005000C))
        && write(out.filePath(QStringLiteral("pe32plus.exe")), makePe(true, 0x00180005, 0x00140001))
        && write(out.filePath(QStringLiteral("elf64le")), makeElf(true, false, "24.5.20.1"))
        && write(out.filePath(QStringLiteral("elf32be")), makeElf(false, true, "1.2.3.4"));
    return ok ? 0 : 1;
}
