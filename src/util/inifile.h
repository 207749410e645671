#pragma once

#include "util/result.h"

#include <QString>
#include <QStringList>

namespace pixvane {

// An INI file edited in place, the way the Windows private-profile functions
// do it: a missing key reads its default; writing a key replaces its line, or
// appends the key at the end of its section (the section is added at the end
// of the file when missing); every other line - keys, sections, comments,
// blank lines - stays as it was. Section and key names compare without regard
// to case; a value is read trimmed, and one pair of matching quotes around it
// is dropped.
//
// The file is UTF-8; a file that is not valid UTF-8 (written by an older
// version) is read in the system's 8-bit code page and saved as UTF-8. Saving
// keeps the file's line ends (CR LF for a new file).
class IniFile {
public:
    // Reads the file when it exists.
    explicit IniFile(const QString &path);

    const QString &path() const { return m_path; }
    // Why the file could not be read (then every key reads its default and
    // save() fails); success when it was read or does not exist.
    const Result &loadResult() const { return m_loadResult; }

    // The largest file read: settings are a few kilobytes.
    static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;

    QString readString(const QString &section, const QString &key, const QString &def) const;
    // The leading decimal number of the value (optional sign); the default when
    // the key is missing or its value is empty, 0 when no digit follows.
    int readInteger(const QString &section, const QString &key, int def) const;
    bool contains(const QString &section, const QString &key) const;
    // The names of the sections in file order, each once (the first spelling
    // of a name that comes again in another case).
    QStringList sections() const;

    // Line breaks in value become spaces: a value is one line.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    // Removes the first section of that name: its header and every line up
    // to the next section.
    void removeSection(const QString &section);

    // Writes the whole file atomically (temporary file + rename). Fails when
    // the folder does not exist or cannot be written, and when the file
    // existed but could not be read (saving would lose its content).
    Result save();

private:
    struct Location {
        qsizetype sectionLine = -1; // line of "[section]", -1 when missing
        qsizetype keyLine = -1;     // line of "key=value", -1 when missing
        qsizetype lastLine = -1;    // last key line of the section, else its header
    };
    Location locate(const QString &section, const QString &key) const;

    QString m_path;
    QStringList m_lines;
    QString m_lineEnd = QStringLiteral("\r\n");
    bool m_finalLineEnd = true;
    bool m_bom = false;
    Result m_loadResult;
};

} // namespace pixvane
