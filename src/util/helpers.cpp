#include "util/helpers.h"

#include "util/regularfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace pixvane {

QStringList listfilenames(const QString &folder)
{
    QStringList names;
    if (folder.isEmpty())
        return names;
    // Files only (symbolic links to folders count as folders), hidden and
    // system entries included, in directory order.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        names.append(it.fileName());
    }
    return names;
}

namespace {

// Folds only A to Z, so other letters have to match exactly in replaceall.
char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// The caller must ensure that needle fits into s from pos; replaceall does so by stopping at last.
bool matchesAt(const QString &s, qsizetype pos, const QString &needle)
{
    for (qsizetype i = 0; i < needle.size(); ++i) {
        if (asciiLower(s.at(pos + i).unicode()) != asciiLower(needle.at(i).unicode()))
            return false;
    }
    return true;
}

} // namespace

int naturalCompare(QStringView a, QStringView b)
{
    // Names that compare equal but for letter case or leading zeros are
    // told apart by their first such difference.
    int tie = 0;
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            qsizetype endB = j;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            qsizetype startA = i;
            while (startA + 1 < endA && a[startA].digitValue() == 0)
                ++startA;
            qsizetype startB = j;
            while (startB + 1 < endB && b[startB].digitValue() == 0)
                ++startB;
            // More digits without leading zeros: the larger number.
            if (endA - startA != endB - startB)
                return endA - startA < endB - startB ? -1 : 1;
            for (qsizetype k = 0; k < endA - startA; ++k) {
                const int da = a[startA + k].digitValue();
                const int db = b[startB + k].digitValue();
                if (da != db)
                    return da < db ? -1 : 1;
                if (!tie && a[startA + k] != b[startB + k])
                    tie = a[startA + k] < b[startB + k] ? -1 : 1;
            }
            if (!tie && startA - i != startB - j)
                tie = startA - i < startB - j ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        const QChar foldedA = a[i].toCaseFolded();
        const QChar foldedB = b[j].toCaseFolded();
        if (foldedA != foldedB)
            return foldedA < foldedB ? -1 : 1;
        if (!tie && a[i] != b[j])
            tie = a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return tie;
}

QList<qsizetype> naturalOrder(const QStringList &names)
{
    QList<qsizetype> order(names.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int natural = naturalCompare(names[a], names[b]);
        return natural != 0 ? natural < 0 : names[a] < names[b];
    });
    return order;
}

// Replaces matches from left to right without regard to ASCII case, and does not search the
// inserted text again. Replacing "aa" by "x" in "aAa" matches at 0, continues at 2 and copies the
// remaining "a", giving "xa".
QString replaceall(const QString &s, const QString &oldText, const QString &newText)
{
    // An empty pattern would match without moving pos forward, and the loop would not end.
    if (oldText.isEmpty() || oldText.size() > s.size())
        return s;
    QString out;
    out.reserve(s.size());
    qsizetype scan = 0;
    qsizetype pos = 0;
    const qsizetype last = s.size() - oldText.size();
    while (pos <= last) {
        if (matchesAt(s, pos, oldText)) {
            out += QStringView(s).mid(scan, pos - scan);
            out += newText;
            pos += oldText.size();
            scan = pos;
        } else {
            ++pos;
        }
    }
    out += QStringView(s).mid(scan);
    return out;
}

QStringList splitstr(const QString &s, const QString &delimiter)
{
    // Qt would otherwise split between all characters when the separator is empty.
    if (delimiter.isEmpty())
        return {s};
    return s.split(delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

// Accepts an optional sign, then an optional $ for hexadecimal, then digits up to the end: "-$10"
// gives -16. A sign or $ alone fails, as do spaces. value may be null and is left untouched on
// failure.
bool isint(const QString &text, int *value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool negative = false;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text.at(i) == u'$') {
        base = 16;
        ++i;
    }
    if (i >= n)
        return false;
    // Magnitude up to 2^31 (the most negative value) without overflow.
    const qint64 limit = negative ? qint64(std::numeric_limits<int>::max()) + 1
                                  : qint64(std::numeric_limits<int>::max());
    qint64 magnitude = 0;
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        magnitude = magnitude * base + digit;
        // Checked after each digit, so the product above starts from at most 2^31 and stays far
        // inside 64 bits.
        if (magnitude > limit)
            return false;
    }
    if (value)
        *value = int(negative ? -magnitude : magnitude);
    return true;
}

bool ensuredir(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    // The folder's presence decides, not the result of mkpath, so one created meanwhile by another
    // process also counts.
    return QFileInfo(folder).isDir();
}

QString textLineEnd()
{
#ifdef Q_OS_WIN
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

bool canwrite(const QString &folder)
{
    // The name is appended directly, so folder has to end with a separator.
    QFile probe(folder + QStringLiteral("t1e2s3t4.txt"));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray line = (QStringLiteral("1and1-aMail") + textLineEnd()).toUtf8();
    const bool written = probe.write(line) == line.size();
    probe.close();
    // Buffered bytes may reach the disk only on closing, so the error state is read after close.
    return written && probe.error() == QFileDevice::NoError;
}

Result writetext(const QString &text, const QString &path)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // write leaves the old content in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Result::failure(QCoreApplication::translate("util", "无法写入 %1：%2").arg(path, file.errorString()));
    const QByteArray bytes = (text + textLineEnd()).toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Result::failure(QCoreApplication::translate("util", "无法写入 %1：%2").arg(path, file.errorString()));
    return Result::success();
}

namespace {

// UTF-8 text, or the system's 8-bit code page when the bytes are not valid
// UTF-8 (files written by older versions).
QString decodeText(QByteArray bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder does its work on conversion to QString, so the result must be stored as one
    // before hasError is asked.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder local(QStringConverter::System);
    return local.decode(bytes);
}

} // namespace

QString readtext(const QString &path, const QString &separator, Result *result)
{
    if (result)
        *result = Result::success();
    // Small text files only; a pipe or device at the path is never opened
    // for reading (it would wait for a writer).
    const FileBytes file = readRegularFile(path, 16 * 1024 * 1024);
    if (file.status == FileBytes::Missing)
        return {};
    if (!file.ok()) {
        if (result)
            *result = Result::failure(file.message);
        return {};
    }
    const QByteArray &bytes = file.bytes;
    const QString text = decodeText(bytes);
    QString out;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        if (end < 0)
            end = text.size();
        qsizetype lineEnd = end;
        if (lineEnd > start && text.at(lineEnd - 1) == u'\r')
            --lineEnd;
        out += QStringView(text).mid(start, lineEnd - start);
        out += separator;
        start = next;
    }
    return out;
}

QString binarySize(qint64 bytes)
{
    const double b = double(bytes);
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KiB").arg(b / 1024.0, 0, 'f', 1);
    if (bytes < qint64(1024) * 1024 * 1024)
        return QStringLiteral("%1 MiB").arg(b / (1024.0 * 1024.0), 0, 'f', 2);
    return QStringLiteral("%1 GiB").arg(b / (1024.0 * 1024.0 * 1024.0), 0, 'f', 2);
}

QString formatsize(qint64 bytes)
{
    // bytes / 1024 to the nearest integer, halves to the even neighbour;
    // floor division keeps negative counts right.
    qint64 q = bytes / 1024;
    qint64 r = bytes % 1024;
    if (r < 0) {
        r += 1024;
        --q;
    }
    if (r > 512 || (r == 512 && (q & 1)))
        ++q;
    if (q <= 1000)
        return QStringLiteral("%1 KiB").arg(q);
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(double(q) / 1024.0, 'f', 2) + QStringLiteral(" MiB");
}

// The first pair lands in the lowest byte: "#FF8000" becomes 0x0080FF. The third pair may be a
// single digit, anything after it is ignored, and a missing pair gives no colour.
std::optional<quint32> htmltocolor(const QString &text)
{
    const QStringView t = text.startsWith(u'#') ? QStringView(text).mid(1) : QStringView(text);
    quint32 colour = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const QStringView pair = t.mid(channel * 2, 2);
        if (pair.isEmpty())
            return std::nullopt;
        quint32 v = 0;
        for (const QChar ch : pair) {
            const char16_t c = ch.unicode();
            int digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                return std::nullopt;
            v = v * 16 + quint32(digit);
        }
        colour |= v << (8 * channel);
    }
    return colour;
}

qint64 unixseconds(const QDateTime &t)
{
    const qint64 ms = t.toMSecsSinceEpoch();
    // Rounded up: ceiling division that also holds for times before 1970.
    qint64 s = ms / 1000;
    // Division truncates towards zero, which already rounds negative times up: 1500 ms becomes 2,
    // -1500 ms becomes -1.
    if (ms % 1000 > 0)
        ++s;
    return s;
}

QString unixmillis(const QDateTime &t)
{
    return QString::number(t.toMSecsSinceEpoch());
}

} // namespace pixvane
