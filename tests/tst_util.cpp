#include "util/fileversion.h"
#include "util/helpers.h"
#include "util/inifile.h"
#include "util/regularfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pixvane;

// QtTest stores column values in a generic container, so the optional has to be a declared
// metatype before addColumn and QFETCH can carry it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<quint32>)

namespace {

// Creates the file or replaces its whole content. The data is on disk when the call returns,
// because the QFile closes as it goes out of scope. A failed check leaves only this helper: the
// calling test is marked failed but runs on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Same-size rewrite without truncating (much cheaper on some file systems
// when done thousands of times).
void overwriteBytes(const QString &path, const QByteArray &bytes)
{
    // ReadWrite keeps the old content and starts writing at offset 0. The file must therefore
    // already have exactly the new length, otherwise bytes of an earlier image would remain behind
    // the new ones; the size check enforces this.
    QFile f(path);
    QVERIFY2(f.open(QIODevice::ReadWrite), qPrintable(path));
    QCOMPARE(f.size(), bytes.size());
    QCOMPARE(f.write(bytes), bytes.size());
}

// Gives an empty array when the file cannot be opened, so a caller cannot tell that case from an
// empty file.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Little-endian writes into a growing buffer.
void put16(QByteArray &b, qsizetype at, quint16 v)
{
    // Grows with zero bytes up to the end of the value and never shrinks, so fields can be written
    // in any order and gaps read as zero.
    if (b.size() < at + 2)
        b.resize(at + 2, '\0');
    qToLittleEndian(v, b.data() + at);
}

void put32(QByteArray &b, qsizetype at, quint32 v)
{
    if (b.size() < at + 4)
        b.resize(at + 4, '\0');
    qToLittleEndian(v, b.data() + at);
}

// A minimal Windows PE image with one ".rsrc" section holding an RT_VERSION
// resource whose fixed file information carries the given file version.
QByteArray makePe(bool pe32plus, quint32 versionMs, quint32 versionLs, bool withResource = true)
{
    // The headers take one 0x200 byte block. With a section table entry of 40 bytes, they end at
    // 0x170 for PE32+ and at 0x160 for PE32, so the block never overflows.
    QByteArray pe(0x200, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    // The DOS header holds the offset of the PE signature at 0x3C. Here the signature follows at
    // 0x40, and the COFF header 4 bytes later.
    put32(pe, 0x3C, 0x40);
    // The length is given because the signature contains NUL bytes, at which a plain C string
    // would end.
    pe.replace(0x40, 4, QByteArray("PE\0\0", 4));
    const qsizetype coff = 0x44;
    // The size is the fixed part plus 16 data directories of 8 bytes: 112 + 128 = 240 for PE32+,
    // 96 + 128 = 224 for PE32. A reader finds the section table by adding this value, so it must
    // agree with the offsets below.
    const quint16 optionalSize = pe32plus ? 240 : 224;
    put16(pe, coff + 0, pe32plus ? 0x8664 : 0x14C);
    put16(pe, coff + 2, 1);
    put16(pe, coff + 16, optionalSize);
    put16(pe, coff + 18, 0x0102);
    const qsizetype optional = coff + 20;
    put16(pe, optional, pe32plus ? 0x20B : 0x10B);
    const qsizetype dirCount = optional + (pe32plus ? 108 : 92);
    const qsizetype dirs = optional + (pe32plus ? 112 : 96);
    put32(pe, dirCount, 16);

    // Resource section, at RVA 0x1000 and file offset 0x200.
    QByteArray rsrc;
    // The resource tree has three levels: type, name, language. Each directory is a 16-byte
    // header, with its count of id entries at offset 14, followed by entries of 8 bytes. The
    // directories therefore sit at 0x00, 0x18 and 0x30.
    put16(rsrc, 0x00 + 14, 1);                      // root: one id entry
    put32(rsrc, 0x10, 16);                          //   RT_VERSION
    // The high bit marks an offset, counted from the section start, that leads to another
    // directory. Without it, as in the language entry, the offset leads to a data entry.
    put32(rsrc, 0x14, 0x80000000u | 0x18);
    put16(rsrc, 0x18 + 14, 1);                      // names: one id entry
    put32(rsrc, 0x28, 1);
    put32(rsrc, 0x2C, 0x80000000u | 0x30);
    put16(rsrc, 0x30 + 14, 1);                      // languages: one entry
    put32(rsrc, 0x40, 0x0409);
    put32(rsrc, 0x44, 0x48);                        //   -> data entry
    QByteArray block;
    put16(block, 2, 52);                            // wValueLength
    put16(block, 4, 0);                             // wType
    // The key takes 15 characters and a NUL, 32 bytes in UTF-16. After the 6-byte header it ends
    // at 38, and the resize pads to 40 because the value must start on a 4-byte boundary. The raw
    // copy gives the right byte order on little-endian hosts.
    const char16_t key[] = u"VS_VERSION_INFO";
    block.append(reinterpret_cast<const char *>(key), sizeof key);
    block.resize(40, '\0');
    put32(block, 40, 0xFEEF04BD);
    put32(block, 44, 0x00010000);
    // File version at 48 and 52, then the product version at 56 and 60 with the same numbers. The
    // value is 52 bytes long in all, so the block ends at 92, the length stored at its start.
    put32(block, 48, versionMs);
    put32(block, 52, versionLs);
    put32(block, 56, versionMs);
    put32(block, 60, versionLs);
    block.resize(40 + 52, '\0');
    put16(block, 0, quint16(block.size()));
    // Unlike the directory offsets, this one is an RVA: the section's 0x1000 plus the 0x58 at
    // which the block is appended. A reader must map it back through the section table, here to
    // file offset 0x258.
    put32(rsrc, 0x48, 0x1000 + 0x58);               // data entry: RVA, size
    put32(rsrc, 0x4C, quint32(block.size()));
    rsrc.resize(0x58, '\0');
    rsrc.append(block);
    // Rounds up to a multiple of 0x200, the file alignment: 0x58 + 92 = 180 bytes become 512, so
    // the whole image is 1024 bytes.
    rsrc.resize((rsrc.size() + 0x1FF) & ~0x1FF, '\0');

    // Directory 2 is the resource directory. When it is left at zero the section is still present,
    // so a reader that follows the directory finds no resources.
    if (withResource) {
        put32(pe, dirs + 2 * 8, 0x1000);
        put32(pe, dirs + 2 * 8 + 4, quint32(rsrc.size()));
    }
    const qsizetype section = optional + optionalSize;
    pe.replace(section, 5, ".rsrc");
    put32(pe, section + 8, quint32(rsrc.size()));   // VirtualSize
    put32(pe, section + 12, 0x1000);                // VirtualAddress
    put32(pe, section + 16, quint32(rsrc.size()));  // SizeOfRawData
    put32(pe, section + 20, 0x200);                 // PointerToRawData
    pe.resize(0x200, '\0');
    pe.append(rsrc);
    return pe;
}

// Writes v as width bytes in the given byte order.
void putN(QByteArray &b, qsizetype at, quint64 v, int width, bool bigEndian)
{
    if (b.size() < at + width)
        b.resize(at + width, '\0');
    // Byte i counts from the least significant one. The value 2 in two bytes becomes 02 00 in
    // little-endian and 00 02 in big-endian order.
    for (int i = 0; i < width; ++i)
        b[at + (bigEndian ? width - 1 - i : i)] = char((v >> (8 * i)) & 0xFF);
}

// A minimal ELF file: the header, a null section and one note section
// holding one note (name, type, descriptor text with its NUL).
QByteArray makeElf(bool is64, bool bigEndian, const QByteArray &name, quint32 type, const QByteArray &desc)
{
    QByteArray elf(0x100, '\0');
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7F escape.
    elf.replace(0, 4, "\x7F" "ELF");
    elf[4] = char(is64 ? 2 : 1);
    elf[5] = char(bigEndian ? 2 : 1);
    elf[6] = 1;
    // All multi-byte fields go through this, so the whole file follows the byte order announced in
    // byte 5.
    const auto put = [&](qsizetype at, quint64 v, int width) { putN(elf, at, v, width, bigEndian); };
    put(16, 2, 2); // executable
    put(20, 1, 4);
    // Fixed place of the section header table. The note starts at 0x100 and must end by 0x200,
    // because the later resize to this offset would cut off anything longer.
    const quint64 shoff = 0x200;
    // The two classes have the same header fields at different offsets, as addresses and offsets
    // are 8 bytes wide in ELF64 and 4 in ELF32. Set here are the table offset, the header size,
    // the entry size and the entry count of 2.
    if (is64) {
        put(40, shoff, 8);
        put(52, 64, 2);
        put(58, 64, 2);
        put(60, 2, 2);
    } else {
        put(32, shoff, 4);
        put(40, 52, 2);
        put(46, 40, 2);
        put(48, 2, 2);
    }

    const auto pad4 = [](qsizetype n) { return (n + 3) & ~qsizetype(3); };
    const QByteArray nameZ = name + '\0';
    const QByteArray descZ = desc + '\0';
    const qsizetype note = 0x100;
    put(note, quint64(nameZ.size()), 4);
    put(note + 4, quint64(descZ.size()), 4);
    put(note + 8, type, 4);
    elf.resize(note + 12, '\0');
    elf.append(nameZ);
    elf.resize(note + 12 + pad4(nameZ.size()), '\0');
    elf.append(descZ);
    // Rounding the file size also aligns the descriptor, because the note itself starts on a
    // multiple of four.
    elf.resize(pad4(elf.size()), '\0');
    const quint64 noteSize = quint64(elf.size() - note);

    elf.resize(qsizetype(shoff), '\0');
    const qsizetype entry = is64 ? 64 : 40;
    elf.resize(qsizetype(shoff) + 2 * entry, '\0'); // section 0 stays null
    const qsizetype sh = qsizetype(shoff) + entry;
    put(sh + 4, 7, 4); // SHT_NOTE
    // File offset, size and alignment of the section, again at class-specific places.
    if (is64) {
        put(sh + 24, note, 8);
        put(sh + 32, noteSize, 8);
        put(sh + 48, 4, 8);
    } else {
        put(sh + 16, note, 4);
        put(sh + 20, noteSize, 4);
        put(sh + 32, 4, 4);
    }
    return elf;
}

} // namespace

class TestUtil : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void listfilenamesSkipsFolders();
    void listfilenamesMissingFolder();
    void replaceall_data();
    void replaceall();
    void splitstr_data();
    void splitstr();
    void naturalOrder_data();
    void naturalOrder();
    void isint_data();
    void isint();
    void ensuredirCreatesParents();
    void canwriteProbe();
    void writetextReadtext();
    void readtext_data();
    void readtext();
    void formatsize_data();
    void formatsize();
    void htmltocolor_data();
    void htmltocolor();
    void unixtime_data();
    void unixtime();

    void iniEditsInPlace_data();
    void iniEditsInPlace();
    void iniKeyOrderAsFirstWritten();
    void iniReadInteger_data();
    void iniReadInteger();
    void iniLegacyCodePage();
    void iniSaveFailures();
    void iniValueStaysOneLine();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();

    void fileversionPe_data();
    void fileversionPe();
    void fileversionElf_data();
    void fileversionElf();
    void fileversionOwnExecutable();
    void fileversionNoVersion_data();
    void fileversionNoVersion();
    void fileversionSurvivesDamage();
};

void TestUtil::initTestCase()
{
    // A failure here stops the run before any test tries to write into a folder that does not
    // exist.
    QVERIFY(m_dir.isValid());
}

void TestUtil::cleanup()
{
    // formatsize() changes the process-wide default locale; without this reset its last row would
    // affect later tests.
    QLocale::setDefault(QLocale::c());
}

void TestUtil::listfilenamesSkipsFolders()
{
    const QString folder = path(QStringLiteral("list/"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("sub")));
    writeBytes(folder + QStringLiteral("a.jpg"), "x");
    writeBytes(folder + QStringLiteral(".hidden.png"), "x");
    writeBytes(folder + QStringLiteral("图片.gif"), "x");
    writeBytes(folder + QStringLiteral("sub/inner.jpg"), "x");
    // A link to a folder must be left out just like the folder itself, whereas the hidden file is
    // expected in the list.
    QVERIFY(QFile::link(folder + QStringLiteral("sub"), folder + QStringLiteral("linked")));

    QStringList names = listfilenames(folder);
    // The test does not depend on the order in which names are returned.
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral(".hidden.png"), QStringLiteral("a.jpg"),
                                 QStringLiteral("图片.gif")}));
}

void TestUtil::listfilenamesMissingFolder()
{
    QVERIFY(listfilenames(path(QStringLiteral("nothing-here/"))).isEmpty());
    // An empty folder name must give an empty list, not the content of the current folder.
    QVERIFY(listfilenames(QString()).isEmpty());
}

void TestUtil::replaceall_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QString>("expected");

    // Stripping a folder prefix has to work when the letter case differs, as in Windows paths.
    QTest::newRow("relative path") << "D:\\Pics\\sub\\a.jpg" << "d:\\pics\\" << "" << "sub\\a.jpg";
    QTest::newRow("not found") << "abc" << "x" << "y" << "abc";
    QTest::newRow("ASCII case") << "xabcyABC" << "ABC" << "-" << "x-y-";
    // The scan goes on behind each match: two pairs become "bb" and the fifth letter remains.
    QTest::newRow("no overlap") << "aaaaa" << "aa" << "b" << "bba";
    QTest::newRow("empty old") << "abc" << "" << "-" << "abc";
    QTest::newRow("old longer than source") << "ab" << "abc" << "-" << "ab";
    QTest::newRow("Chinese exact") << "/图片/sub/图片.jpg" << "/图片/" << "" << "sub/图片.jpg";
    // Only ASCII letters are folded, so Ä and ä count as different and just the second word is
    // replaced.
    QTest::newRow("non-ASCII case kept") << "Äpfel äpfel" << "äpfel" << "x" << "Äpfel x";
    // Inserted text is not searched again; otherwise a replacement containing the old text would
    // never come to an end.
    QTest::newRow("new contains old") << "ab" << "a" << "aa" << "aab";
}

void TestUtil::replaceall()
{
    QFETCH(QString, source);
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(QString, expected);
    // The qualification is needed because the test slot has the same name and hides the function
    // inside the class. The same holds for the other qualified calls below.
    QCOMPARE(pixvane::replaceall(source, oldText, newText), expected);
}

void TestUtil::splitstr_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QStringList>("expected");

    // A delimiter at the end yields a final empty piece, so n delimiters give n + 1 pieces. By the
    // same rule an empty source gives one empty piece rather than an empty list.
    QTest::newRow("empty pieces") << "a,,b," << "," << QStringList{"a", "", "b", ""};
    QTest::newRow("empty source") << "" << "," << QStringList{""};
    QTest::newRow("empty delimiter") << "a,b" << "" << QStringList{"a,b"};
    QTest::newRow("long delimiter") << "1||2||3" << "||" << QStringList{"1", "2", "3"};
    QTest::newRow("case-sensitive") << "aXbxc" << "x" << QStringList{"aXb", "c"};
    QTest::newRow("no delimiter") << "abc" << ";" << QStringList{"abc"};
}

void TestUtil::splitstr()
{
    QFETCH(QString, source);
    QFETCH(QString, delimiter);
    QFETCH(QStringList, expected);
    QCOMPARE(pixvane::splitstr(source, delimiter), expected);
}

void TestUtil::naturalOrder_data()
{
    QTest::addColumn<QStringList>("names"); // in their order
    QTest::newRow("numbers by value") << QStringList{"p1.png", "p2.png", "p9.png", "p10.png", "p11.png", "p100.png"};
    QTest::newRow("letters without regard to case") << QStringList{"a.png", "B.png", "c.png", "D10.png", "d11.png"};
    QTest::newRow("case and leading zeros only break ties")
        << QStringList{"A1.png", "a1.png", "a01.png", "a001.png", "a2.png"};
    QTest::newRow("a shorter name first") << QStringList{"a", "a.png", "a1.png", "ab"};
    QTest::newRow("several numbers") << QStringList{"v1.2.png", "v1.10.png", "v2.1.png", "v10.0.png"};
    QTest::newRow("Chinese names with numbers") << QStringList{"图片 2.jpg", "图片 3.jpg", "图片 20.jpg", "图表.jpg"};
    QTest::newRow("full-width digits by value") << QStringList{"第９页.png", "第10页.png", "第１１页.png"};
    QTest::newRow("huge numbers") << QStringList{"99999999999999999999.png", "100000000000000000000.png"};
}

void TestUtil::naturalOrder()
{
    QFETCH(QStringList, names);
    for (qsizetype i = 0; i < names.size(); ++i)
        for (qsizetype j = 0; j < names.size(); ++j) {
            const int order = naturalCompare(names[i], names[j]);
            QVERIFY2(i == j ? order == 0 : (order < 0) == (i < j),
                     qPrintable(names[i] + QStringLiteral(" / ") + names[j] + QStringLiteral(": ") + QString::number(order)));
        }
    QStringList reversed(names.crbegin(), names.crend());
    QList<qsizetype> expected(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        expected[i] = names.size() - 1 - i;
    QCOMPARE(pixvane::naturalOrder(reversed), expected);
}

void TestUtil::isint_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");

    QTest::newRow("480") << "480" << true << 480;
    QTest::newRow("48a") << "48a" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("$1F") << "$1F" << true << 31;
    QTest::newRow("$ff lower case") << "$ff" << true << 255;
    QTest::newRow("signed") << "-12" << true << -12;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    QTest::newRow("above max") << "2147483648" << false << 0;
    // Written as a subtraction because 2147483648 does not fit an int, so the direct literal would
    // have a wider type.
    QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("hex max") << "$7FFFFFFF" << true << 2147483647;
    // Hex input must not wrap into negative numbers: anything above $7FFFFFFF is refused.
    QTest::newRow("hex above max") << "$80000000" << false << 0;
    QTest::newRow("bare dollar") << "$" << false << 0;
    QTest::newRow("bare sign") << "-" << false << 0;
    QTest::newRow("blank") << " 480" << false << 0;
    QTest::newRow("decimal point") << "4.5" << false << 0;
    QTest::newRow("hex without dollar") << "1F" << false << 0;
    QTest::newRow("full-width digits") << "４８０" << false << 0;
}

void TestUtil::isint()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    int got = 0;
    QCOMPARE(pixvane::isint(text, &got), ok);
    // The 0 in the rejected rows is only a filler; what the output holds after a failure is not
    // checked.
    if (ok)
        QCOMPARE(got, value);
    // The output pointer may be omitted when only the yes or no matters.
    QCOMPARE(pixvane::isint(text), ok);
}

void TestUtil::ensuredirCreatesParents()
{
    const QString deep = path(QStringLiteral("a/b/输出/"));
    QVERIFY(ensuredir(deep));
    QVERIFY(QFileInfo(deep).isDir());
    QVERIFY(ensuredir(deep)); // already there

    // A plain file in the way, as the target itself or as a parent, must be reported as failure.
    writeBytes(path(QStringLiteral("plain.txt")), "x");
    QVERIFY(!ensuredir(path(QStringLiteral("plain.txt"))));
    QVERIFY(!ensuredir(path(QStringLiteral("plain.txt/below/"))));
    QVERIFY(!ensuredir(QString()));
}

void TestUtil::canwriteProbe()
{
    const QString folder = path(QStringLiteral("probe/"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(canwrite(folder));
    // The probe file stays in the folder after the call, and its exact content is part of what is
    // expected.
    QCOMPARE(readBytes(folder + QStringLiteral("t1e2s3t4.txt")),
             (QStringLiteral("1and1-aMail") + textLineEnd()).toUtf8());
    QVERIFY(!canwrite(path(QStringLiteral("no-such-folder/"))));
}

void TestUtil::writetextReadtext()
{
    const QString file = path(QStringLiteral("text.txt"));
    QVERIFY(writetext(QStringLiteral("错误 404"), file));
    QCOMPARE(readBytes(file), (QStringLiteral("错误 404") + textLineEnd()).toUtf8());
    // Starting from the opposite state proves that readtext() sets the result itself. The same
    // trick is used for the two calls further down.
    Result r = Result::failure(QStringLiteral("unset"));
    QCOMPARE(pixvane::readtext(file, QStringLiteral("|"), &r), QStringLiteral("错误 404|"));
    QVERIFY(r);

    // Overwrites, never appends.
    QVERIFY(writetext(QStringLiteral("x"), file));
    QCOMPARE(pixvane::readtext(file, QString()), QStringLiteral("x"));

    const Result failed = writetext(QStringLiteral("x"), path(QStringLiteral("missing/text.txt")));
    QVERIFY(!failed);
    QVERIFY(!failed.message.isEmpty());

    r = Result::failure(QStringLiteral("unset"));
    // A missing file counts as success with empty text, unlike a path that exists but cannot be
    // read.
    QCOMPARE(pixvane::readtext(path(QStringLiteral("absent.txt")), QStringLiteral("|"), &r), QString());
    QVERIFY(r);

    // A folder where a file is expected cannot be read: reported.
    r = Result::success();
    QCOMPARE(pixvane::readtext(m_dir.path(), QStringLiteral("|"), &r), QString());
    QVERIFY(!r);
}

void TestUtil::readtext_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");

    QTest::newRow("CR LF") << QByteArray("x\r\ny\r\n") << "|" << "x|y|";
    // The separator follows each line, including a last one without a line end, so both forms of
    // the file read the same. An empty file has no lines and gets no separator.
    QTest::newRow("LF, no final line end") << QByteArray("x\ny") << "|" << "x|y|";
    QTest::newRow("empty separator") << QByteArray("x\r\ny\r\n") << "" << "xy";
    QTest::newRow("blank line kept") << QByteArray("x\n\ny\n") << "|" << "x||y|";
    QTest::newRow("empty file") << QByteArray() << "|" << "";
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF\xE5\x9B\xBE\r\n") << "|" << "图|";
    // These bytes are not valid UTF-8. The expected text is decoded with the system encoding at
    // run time, so the row holds on machines with different encodings.
    QTest::newRow("legacy bytes") << QByteArray("\xC7\xD0\xC6\xAC\r\n") << ""
                                  << QString(QStringDecoder(QStringConverter::System).decode(QByteArray("\xC7\xD0\xC6\xAC")));
}

void TestUtil::readtext()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, separator);
    QFETCH(QString, expected);
    const QString file = path(QStringLiteral("read.txt"));
    writeBytes(file, bytes);
    QCOMPARE(pixvane::readtext(file, separator), expected);
}

void TestUtil::formatsize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    QTest::newRow("0") << qint64(0) << "C" << "0 KiB";
    QTest::newRow("512 goes to 0") << qint64(512) << "C" << "0 KiB";
    QTest::newRow("513") << qint64(513) << "C" << "1 KiB";
    QTest::newRow("1536 goes to 2") << qint64(1536) << "C" << "2 KiB";
    QTest::newRow("2560 goes to 2") << qint64(2560) << "C" << "2 KiB";
    QTest::newRow("1000 KiB") << qint64(1024000) << "C" << "1000 KiB";
    QTest::newRow("1001 KiB in MiB") << qint64(1025024) << "C" << "0.98 MiB";
    QTest::newRow("1 MiB") << qint64(1048576) << "C" << "1.00 MiB";
    QTest::newRow("decimal comma") << qint64(1048576) << "de_DE" << "1,00 MiB";
    QTest::newRow("no group separator") << qint64(5) * 1024 * 1024 * 1024 << "en_US" << "5120.00 MiB";
}

void TestUtil::formatsize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale(locale));
    QCOMPARE(pixvane::formatsize(bytes), expected);
}

void TestUtil::htmltocolor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<quint32>>("expected");

    // Red ends up in the lowest byte and blue in the third, the reverse of the HTML order. For
    // #102030 the result is 0x302010 = 3153936.
    QTest::newRow("#FF0000") << "#FF0000" << std::optional<quint32>(255);
    QTest::newRow("0000FF") << "0000FF" << std::optional<quint32>(16711680);
    QTest::newRow("#102030") << "#102030" << std::optional<quint32>(3153936);
    QTest::newRow("lower case") << "#ffffff" << std::optional<quint32>(0xFFFFFF);
    QTest::newRow("extra ignored") << "#FF0000zz" << std::optional<quint32>(255);
    // The last pair may have a single digit, here blue 0x0F, but a pair that is absent altogether
    // gives no value.
    QTest::newRow("one-digit last pair") << "#FF00F" << std::optional<quint32>(255 + 15 * 65536);
    QTest::newRow("missing pair") << "#FF00" << std::optional<quint32>();
    QTest::newRow("not hex") << "#GG0000" << std::optional<quint32>();
    // Guards against a number parser that would take "-1" as a valid pair.
    QTest::newRow("sign") << "#-10000" << std::optional<quint32>();
    QTest::newRow("empty") << "" << std::optional<quint32>();
    QTest::newRow("hash only") << "#" << std::optional<quint32>();
}

void TestUtil::htmltocolor()
{
    QFETCH(QString, text);
    QFETCH(std::optional<quint32>, expected);
    QCOMPARE(pixvane::htmltocolor(text), expected);
}

void TestUtil::unixtime_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("millis");

    const QTimeZone beijing(8 * 3600);
    const QDate epoch(1970, 1, 1);
    QTest::newRow("epoch at UTC+8") << QDateTime(epoch, QTime(8, 0), beijing) << qint64(0) << "0";
    // Seconds round up, so a single millisecond past the epoch already counts as 1, while the
    // millisecond text stays exact.
    QTest::newRow("one ms rounds up") << QDateTime(epoch, QTime(8, 0, 0, 1), beijing) << qint64(1) << "1";
    QTest::newRow("UTC") << QDateTime(QDate(2024, 5, 20), QTime(0, 0), QTimeZone::utc())
                         << qint64(1716163200) << "1716163200000";
    // 14:00 at ten hours behind UTC is midnight UTC of the next day, the instant of the row above
    // plus 999 ms, which rounds up to the next second.
    QTest::newRow("same instant, other zone")
        << QDateTime(QDate(2024, 5, 19), QTime(14, 0, 0, 999), QTimeZone(-10 * 3600))
        << qint64(1716163201) << "1716163200999";
    // Rounding up also applies below zero: -1.5 s becomes -1, not -2.
    QTest::newRow("before 1970") << QDateTime(epoch, QTime(0, 0), QTimeZone::utc()).addMSecs(-1500)
                                 << qint64(-1) << "-1500";
}

void TestUtil::unixtime()
{
    QFETCH(QDateTime, time);
    QFETCH(qint64, seconds);
    QFETCH(QString, millis);
    QCOMPARE(unixseconds(time), seconds);
    QCOMPARE(unixmillis(time), millis);
}

// ---- IniFile ------------------------------------------------------------

void TestUtil::iniEditsInPlace_data()
{
    QTest::addColumn<QString>("eol");
    QTest::newRow("CR LF") << "\r\n";
    QTest::newRow("LF") << "\n";
}

void TestUtil::iniEditsInPlace()
{
    QFETCH(QString, eol);
    // The empty last item makes the joined text end with a line end.
    const QStringList before{
        "; settings of the main window",
        "[Conf]",
        "tid=1",
        "  Foreign = kept  ",
        "",
        "; another program's section",
        "[Other]",
        "tid=9",
        "",
    };
    const QString file = path(QStringLiteral("edit.ini"));
    writeBytes(file, before.join(eol).toUtf8());

    IniFile ini(file);
    // Section and key names match in any letter case, and blanks around key and value are not part
    // of them.
    QCOMPARE(ini.readString("conf", "FOREIGN", "x"), QStringLiteral("kept"));
    QCOMPARE(ini.readInteger("Other", "tid", -1), 9);
    QVERIFY(!ini.contains("Conf", "width"));
    // Changes the value only: the line keeps its place and its own spelling "tid", and the key of
    // the same name in [Other] is untouched.
    ini.writeInteger("CONF", "TID", 2);
    ini.writeString("Conf", "width", "480");
    ini.writeString("Water", "alpha", "50");
    QVERIFY(ini.save());

    // A new key goes behind the last filled line of its section, before the blank line, and a new
    // section goes to the end. Comments and the odd spacing of the foreign key survive byte for
    // byte, and added lines use the file's own line end.
    const QStringList after{
        "; settings of the main window",
        "[Conf]",
        "tid=2",
        "  Foreign = kept  ",
        "width=480",
        "",
        "; another program's section",
        "[Other]",
        "tid=9",
        "[Water]",
        "alpha=50",
        "",
    };
    QCOMPARE(QString::fromUtf8(readBytes(file)), after.join(eol));

    // Reads through a fresh object, so the values come from the saved file and not from memory.
    const IniFile again(file);
    QCOMPARE(again.readInteger("Conf", "tid", -1), 2);
    QCOMPARE(again.readString("Conf", "width", ""), QStringLiteral("480"));
    QCOMPARE(again.readInteger("Other", "tid", -1), 9);
    QCOMPARE(again.readString("water", "ALPHA", ""), QStringLiteral("50"));
    QCOMPARE(again.readString("Conf", "missing", "def"), QStringLiteral("def"));
}

void TestUtil::iniKeyOrderAsFirstWritten()
{
    const QString file = path(QStringLiteral("order.ini"));
    {
        // No file exists yet, so this also shows that save() creates one, with CR LF line ends and
        // keys in the order written.
        IniFile ini(file);
        ini.writeString("Conf", "b", "1");
        ini.writeString("Conf", "a", "切片");
        ini.writeString("Conf", "c", "3");
        QVERIFY(ini.save());
    }
    QCOMPARE(QString::fromUtf8(readBytes(file)),
             QStringLiteral("[Conf]\r\nb=1\r\na=切片\r\nc=3\r\n"));
    {
        // Written in another order on purpose: existing keys must keep their lines and take only
        // the new values.
        IniFile ini(file);
        ini.writeString("Conf", "c", "4");
        ini.writeString("Conf", "a", "x");
        ini.writeString("Conf", "b", "2");
        QVERIFY(ini.save());
    }
    QCOMPARE(QString::fromUtf8(readBytes(file)), QStringLiteral("[Conf]\r\nb=2\r\na=x\r\nc=4\r\n"));
}

void TestUtil::iniReadInteger_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("expected");

    QTest::newRow("number") << "n=85" << 85;
    QTest::newRow("negative") << "n=-3" << -3;
    // 42 is the default passed by the test, so it stands for a refused value. Trailing letters
    // spoil the whole number; it is not read as 12.
    QTest::newRow("trailing letters") << "n=12px" << 42;
    QTest::newRow("blanks") << "n =  7  " << 7;
    QTest::newRow("not a number") << "n=abc" << 42;
    QTest::newRow("hexadecimal") << "n=$1F" << 31;
    QTest::newRow("empty value") << "n=" << 42;
    QTest::newRow("missing") << "m=1" << 42;
    QTest::newRow("quoted") << "n=\"5\"" << 5;
}

void TestUtil::iniReadInteger()
{
    QFETCH(QString, line);
    QFETCH(int, expected);
    const QString file = path(QStringLiteral("int.ini"));
    writeBytes(file, ("[S]\r\n" + line + "\r\n").toUtf8());
    QCOMPARE(IniFile(file).readInteger("S", "n", 42), expected);
}

void TestUtil::iniLegacyCodePage()
{
    // 切片 in GBK: a file written through a Chinese ANSI code page.
    const QByteArray legacyValue("\xC7\xD0\xC6\xAC");
    const QString file = path(QStringLiteral("legacy.ini"));
    writeBytes(file, "[Conf]\r\ncutpre=" + legacyValue + "\r\ntid=1\r\n");
    // Decoded at run time with the system encoding, so the expectation fits the machine and need
    // not be the Chinese text.
    const QString decoded = QStringDecoder(QStringConverter::System).decode(legacyValue);

    IniFile ini(file);
    QCOMPARE(ini.readString("Conf", "cutpre", ""), decoded);
    QCOMPARE(ini.readInteger("Conf", "tid", 0), 1);
    // Changes a different key, so the legacy value has to survive a rewrite that did not touch it.
    ini.writeInteger("Conf", "tid", 2);
    QVERIFY(ini.save());

    // Saved as UTF-8, the value reads the same.
    QStringDecoder utf8(QStringConverter::Utf8);
    utf8.decode(readBytes(file));
    QVERIFY(!utf8.hasError());
    QCOMPARE(IniFile(file).readString("Conf", "cutpre", ""), decoded);
}

void TestUtil::iniSaveFailures()
{
    const QString missing = path(QStringLiteral("no-folder/config.ini"));
    IniFile ini(missing);
    ini.writeString("Conf", "tid", "0");
    const Result r = ini.save();
    QVERIFY(!r);
    QVERIFY(!r.message.isEmpty());
    // save() must report the missing folder and not create it.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("no-folder"))));

    // A file that exists but cannot be read is not replaced by a partial one.
    const QString unreadable = path(QStringLiteral("unreadable.ini"));
    // A folder under the file's name is a portable way to get a path that exists but cannot be
    // read as a file.
    QVERIFY(QDir().mkpath(unreadable));
    IniFile blocked(unreadable);
    blocked.writeString("Conf", "tid", "0");
    QVERIFY(!blocked.save());
    QVERIFY(QFileInfo(unreadable).isDir());
}

void TestUtil::iniValueStaysOneLine()
{
    const QString file = path(QStringLiteral("oneline.ini"));
    IniFile ini(file);
    // Written as it is, this value would add a section and a key to the file. Each line break, CR
    // LF counting as one, is expected to become a single blank.
    ini.writeString("Conf", "outdir", "a\r\n[Evil]\nx=1");
    QVERIFY(ini.save());
    const IniFile back(file);
    QCOMPARE(back.readString("Conf", "outdir", ""), QStringLiteral("a [Evil] x=1"));
    QVERIFY(!back.contains("Evil", "x"));
}

// A settings file, text file or list is read only when it is a regular file:
// whatever else stands at its path (a pipe with no writer above all) is
// refused at once with a reason, never waited on, and never saved over.
void TestUtil::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::newRow("regular file") << "file" << int(FileBytes::Read);
    QTest::newRow("link to a regular file") << "link" << int(FileBytes::Read);
    QTest::newRow("nothing there") << "missing" << int(FileBytes::Missing);
    QTest::newRow("link to nothing") << "dangling" << int(FileBytes::Missing);
    QTest::newRow("folder") << "folder" << int(FileBytes::NotRegular);
    QTest::newRow("pipe without a writer") << "fifo" << int(FileBytes::NotRegular);
    QTest::newRow("link to a pipe") << "fifo link" << int(FileBytes::NotRegular);
    QTest::newRow("socket") << "socket" << int(FileBytes::NotRegular);
    QTest::newRow("endless device") << "device" << int(FileBytes::NotRegular);
    QTest::newRow("larger than allowed") << "large" << int(FileBytes::TooLarge);
    QTest::newRow("no permission") << "unreadable" << int(FileBytes::Failed);
}

void TestUtil::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("配置 file.ini"));
    const QByteArray native = QFile::encodeName(target);
    const QByteArray content = "[Conf]\ntid=2\n";
    int socketFd = -1;
    if (kind == u"file" || kind == u"unreadable") {
        writeBytes(target, content);
    } else if (kind == u"link" || kind == u"fifo link") {
        const QString real = dir.filePath(QStringLiteral("real"));
        if (kind == u"link")
            writeBytes(real, content);
        else
            QVERIFY(::mkfifo(QFile::encodeName(real).constData(), 0600) == 0);
        QVERIFY(QFile::link(real, target));
    } else if (kind == u"dangling") {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), target));
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkpath(target));
    } else if (kind == u"fifo") {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else if (kind == u"socket") {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(socketFd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(native.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        QVERIFY(::bind(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
        QVERIFY(::listen(socketFd, 1) == 0);
    } else if (kind == u"device") {
        if (!QFileInfo::exists(QStringLiteral("/dev/zero")))
            QSKIP("no /dev/zero");
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), target));
    } else if (kind == u"large") {
        writeBytes(target, QByteArray(IniFile::kMaxBytes + 1, ' '));
    }
    if (kind == u"unreadable") {
        QFile::setPermissions(target, QFileDevice::WriteOwner);
        if (::geteuid() == 0)
            QSKIP("root reads files without permission");
    }

    const FileBytes read = readRegularFile(target, IniFile::kMaxBytes);
    if (socketFd >= 0)
        ::close(socketFd);
    QCOMPARE(int(read.status), status);
    QCOMPARE(read.ok(), status == FileBytes::Read);
    QCOMPARE(read.message.isEmpty(), status == FileBytes::Read);
    if (read.ok())
        QCOMPARE(read.bytes, content);
    else
        QVERIFY(read.bytes.isEmpty());
    if (status == FileBytes::NotRegular)
        QVERIFY2(read.message.contains(QStringLiteral("不是普通文件")) && read.message.contains(target),
                 qPrintable(read.message));

    // The settings file and the text reader take the same way.
    IniFile ini(target);
    QCOMPARE(ini.readInteger("Conf", "tid", 0), status == FileBytes::Read ? 2 : 0);
    QCOMPARE(bool(ini.loadResult()), status == FileBytes::Read || status == FileBytes::Missing);
    Result text = Result::success();
    pixvane::readtext(target, QString(), &text);
    QCOMPARE(bool(text), status == FileBytes::Read || status == FileBytes::Missing);
    // Whatever could not be read is left as it is.
    if (status != FileBytes::Read && status != FileBytes::Missing) {
        struct stat before {};
        QVERIFY(::lstat(native.constData(), &before) == 0);
        ini.writeInteger("Conf", "tid", 3);
        const Result saved = ini.save();
        QVERIFY(!saved);
        QVERIFY(!saved.message.isEmpty());
        struct stat after {};
        QVERIFY(::lstat(native.constData(), &after) == 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
    }
}

// ---- getfileversion -----------------------------------------------------

void TestUtil::fileversionPe_data()
{
    QTest::addColumn<bool>("pe32plus");
    QTest::addColumn<quint32>("ms");
    QTest::addColumn<quint32>("ls");
    QTest::addColumn<QString>("expected");

    // Each 32-bit half holds two 16-bit parts, high one first: 0x00010000 gives 1.0 and 0x0005000C
    // gives 5.12.
    QTest::newRow("PE32 1.0.5.12") << false << quint32(0x00010000) << quint32(0x0005000C) << "1.0.5.12";
    QTest::newRow("PE32+ 24.5.20.1") << true << quint32(0x00180005) << quint32(0x00140001) << "24.5.20.1";
    // The parts are unsigned, so 0xFFFF must print as 65535 and not as -1.
    QTest::newRow("largest parts") << false << quint32(0xFFFFFFFF) << quint32(0) << "65535.65535.0.0";
}

void TestUtil::fileversionPe()
{
    QFETCH(bool, pe32plus);
    QFETCH(quint32, ms);
    QFETCH(quint32, ls);
    QFETCH(QString, expected);
    const QString file = path(QStringLiteral("program.exe"));
    const QByteArray pe = makePe(pe32plus, ms, ls);
    writeBytes(file, pe);
    // The path and the in-memory variant must agree on the same image.
    QCOMPARE(getfileversion(file), expected);
    QCOMPARE(fileVersionFromBytes(pe), expected);
}

void TestUtil::fileversionElf_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    const QByteArray v("24.5.20.1");
    QTest::newRow("ELF64 LE") << makeElf(true, false, "pixvane", 1, v) << "24.5.20.1";
    QTest::newRow("ELF32 LE") << makeElf(false, false, "pixvane", 1, v) << "24.5.20.1";
    QTest::newRow("ELF64 BE") << makeElf(true, true, "pixvane", 1, v) << "24.5.20.1";
    QTest::newRow("ELF32 BE") << makeElf(false, true, "pixvane", 1, v) << "24.5.20.1";
    // A note counts only with the owner "pixvane" and type 1. Its text must also be a version of
    // at most four numeric parts, otherwise the result is empty.
    QTest::newRow("other owner") << makeElf(true, false, "GNU", 1, v) << "";
    QTest::newRow("other type") << makeElf(true, false, "pixvane", 2, v) << "";
    QTest::newRow("not a version") << makeElf(true, false, "pixvane", 1, "1.2.x.4") << "";
    QTest::newRow("too many parts") << makeElf(true, false, "pixvane", 1, "1.2.3.4.5") << "";
}

void TestUtil::fileversionElf()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const QString file = path(QStringLiteral("program"));
    writeBytes(file, bytes);
    QCOMPARE(getfileversion(file), expected);
    QCOMPARE(fileVersionFromBytes(bytes), expected);
}

void TestUtil::fileversionOwnExecutable()
{
#if defined(Q_OS_LINUX)
    // Reads the note in this running test program, so it checks a file made by the real linker
    // rather than by makeElf.
    QCOMPARE(getfileversion(QCoreApplication::applicationFilePath()), QStringLiteral(PIXVANE_VERSION));
#else
    QSKIP("the version note is an ELF feature");
#endif
}

void TestUtil::fileversionNoVersion_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("data file") << QByteArray("just some text, no executable\r\n");
    QTest::newRow("empty file") << QByteArray();
    // This image still has its .rsrc section; only the directory entry that leads to it is zero.
    QTest::newRow("PE without resources") << makePe(false, 0x10000, 0, false);
    QTest::newRow("MZ only") << QByteArray("MZ");
    QTest::newRow("ELF header only") << QByteArray("\x7F" "ELF\x02\x01\x01", 7);
}

void TestUtil::fileversionNoVersion()
{
    QFETCH(QByteArray, bytes);
    const QString file = path(QStringLiteral("noversion.bin"));
    writeBytes(file, bytes);
    QCOMPARE(getfileversion(file), QString());
    QCOMPARE(fileVersionFromBytes(bytes), QString());
    QCOMPARE(getfileversion(path(QStringLiteral("missing.exe"))), QString());
}

void TestUtil::fileversionSurvivesDamage()
{
    // Every truncation and every single damaged byte of small PE and ELF
    // images: no crash, and either no version or a well-formed one.
    const QRegularExpression wellFormed(QStringLiteral("^(\\d+(\\.\\d+){0,3})?$"));
    const QByteArray pe = makePe(false, 0x00010000, 0x0005000C);
    const QString file = path(QStringLiteral("damaged.exe"));
    // The cuts advance by 7 bytes, which keeps the number of files low while hitting odd and even
    // offsets alike.
    for (qsizetype n = 0; n < pe.size(); n += 7) {
        writeBytes(file, pe.left(n));
        QVERIFY(wellFormed.match(getfileversion(file)).hasMatch());
    }
    // Restores the full length after the last truncated write, as overwriteBytes requires a file
    // of equal size.
    writeBytes(file, pe);
    // Covers the headers and the first 0x100 bytes of the resource section. The version block ends
    // at 0x2B4, so what follows is padding.
    for (qsizetype i = 0; i < 0x200 + 0x100; ++i) {
        QByteArray bad = pe;
        // Inverting all bits guarantees that the byte differs. Each round starts from a fresh
        // copy, so exactly one byte is damaged at a time.
        bad[i] = char(0xFF ^ quint8(bad[i]));
        overwriteBytes(file, bad);
        // The message names the offset of the damaged byte, which is enough to repeat a failing
        // case.
        QVERIFY2(wellFormed.match(getfileversion(file)).hasMatch(), qPrintable(QString::number(i)));
    }

    for (bool is64 : {true, false}) {
        const QByteArray elf = makeElf(is64, false, "pixvane", 1, "24.5.20.1");
        for (qsizetype n = 0; n < elf.size(); n += 5) {
            writeBytes(file, elf.left(n));
            QVERIFY(wellFormed.match(getfileversion(file)).hasMatch());
        }
        writeBytes(file, elf);
        for (qsizetype i = 0; i < elf.size(); ++i) {
            QByteArray bad = elf;
            bad[i] = char(0xFF ^ quint8(bad[i]));
            overwriteBytes(file, bad);
            QVERIFY2(wellFormed.match(getfileversion(file)).hasMatch(), qPrintable(QString::number(i)));
        }
    }
}

// Provides main() with a QCoreApplication, which applicationFilePath() needs, and without a GUI.
// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestUtil)
#include "tst_util.moc"
