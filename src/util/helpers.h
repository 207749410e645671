#pragma once

#include "util/result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Small stateless file, text and time helpers shared by both programs.
namespace pixvane {

// Names (without folder part) of the direct entries of folder that are not
// folders, hidden and system files included, in the order the file system
// lists them. A missing or unreadable folder gives an empty list.
QStringList listfilenames(const QString &folder);

// File names in the order file managers show them ("natural" order): runs
// of digits compare by their value ("p2" before "p10"), other characters
// one by one without regard to letter case. Names equal that way are told
// apart by their first difference of case or of leading zeros, so that the
// order is total and the same on every machine, whatever its language.
// Negative, zero or positive as a sorts before, with or after b.
int naturalCompare(QStringView a, QStringView b);
// The indexes of names in that order.
QList<qsizetype> naturalOrder(const QStringList &names);

// Every occurrence of oldText in s replaced by newText, scanning left to right
// without overlaps. Only the ASCII letters a-z/A-Z compare case-insensitively;
// every other character must match exactly. An empty oldText is never found.
QString replaceall(const QString &s, const QString &oldText, const QString &newText);

// The pieces of s between occurrences of delimiter (case-sensitive), empty
// pieces kept: always one piece more than there are delimiters. An empty
// delimiter gives s as the only piece.
QStringList splitstr(const QString &s, const QString &delimiter);

// True when text is a 32-bit signed integer: decimal digits with an optional
// sign, or hexadecimal digits after "$" (optionally signed). No blanks. The
// value is stored in *value when given.
bool isint(const QString &text, int *value = nullptr);

// Creates folder with every missing parent when it does not exist, ignoring
// errors, then reports whether it exists as a folder.
bool ensuredir(const QString &folder);

// Write probe: writes folder + "t1e2s3t4.txt" holding the line "1and1-aMail"
// and leaves it in place. False when the file cannot be written.
bool canwrite(const QString &folder);

// The platform's line end of the small text files: CR LF on Windows, LF
// elsewhere.
QString textLineEnd();

// Creates or replaces the file at path with text followed by a line end,
// encoded as UTF-8.
Result writetext(const QString &text, const QString &path);

// Every line of the file at path, each followed by separator (the last one
// too). Lines may end in LF or CR LF. UTF-8 (a leading BOM is dropped); a file
// that is not valid UTF-8 is decoded in the system's 8-bit code page. A missing
// file gives an empty text and success; a file that exists but cannot be read
// gives an empty text and a failure in *result.
QString readtext(const QString &path, const QString &separator, Result *result = nullptr);

// bytes in units of 1024, named as such: "512 B", "12.3 KiB", "4.56 MiB",
// "1.20 GiB" (the result view, the compare window).
QString binarySize(qint64 bytes);

// bytes / 1024 rounded half to even as "%d KiB" when at most 1000, otherwise
// that KiB count / 1024 as "%.2f MiB" with the locale's decimal separator
// (the updater's lists and the download window).
QString formatsize(qint64 bytes);

// "#RRGGBB" or "RRGGBB" (more characters are ignored) as the colour integer
// red + green * 256 + blue * 65536. nullopt when a pair is missing or not
// hexadecimal; a pair cut short at the end of the text is one digit.
std::optional<quint32> htmltocolor(const QString &text);

// Unix time of t: seconds since 1970-01-01T00:00:00Z rounded up, and
// milliseconds as decimal text.
qint64 unixseconds(const QDateTime &t);
QString unixmillis(const QDateTime &t);

} // namespace pixvane
