#include "util/inifile.h"

#include "util/helpers.h"
#include "util/regularfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

namespace pixvane {

namespace {

// The section name of a "[name]" line, or a null string for other lines.
QString sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return {};
    const qsizetype close = t.indexOf(u']');
    const QString name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
    // Null means "no section line", so "[]" must give an empty but non-null name; otherwise its
    // keys would count towards the section above.
    return name.isNull() ? QStringLiteral("") : name;
}

bool isComment(const QString &line)
{
    return line.trimmed().startsWith(u';');
}

// Splits a "key=value" line; false for lines without '=' and comments.
bool splitKeyLine(const QString &line, QString *key, QString *value)
{
    if (isComment(line))
        return false;
    // The first '=' splits, so "a=b=c" gives key a and value b=c.
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return false;
    if (key)
        *key = line.left(eq).trimmed();
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString oneLine(QString value)
{
    // The pair goes first so that it becomes one blank, not two. A line break left in a value
    // would turn into a separate line of the saved file.
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

} // namespace

IniFile::IniFile(const QString &path)
    : m_path(path)
{
    // A settings file is small; anything else at its path (a pipe above
    // all, which would hold the program at start) is not read, and the file
    // is then never saved over.
    FileBytes file = readRegularFile(path, kMaxBytes);
    if (file.status == FileBytes::Missing)
        return;
    if (!file.ok()) {
        m_loadResult = Result::failure(file.message);
        return;
    }
    QByteArray bytes = std::move(file.bytes);
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        m_bom = true;
        bytes.remove(0, 3);
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        QStringDecoder local(QStringConverter::System);
        text = local.decode(bytes);
    }
    if (text.isEmpty())
        return;

    const qsizetype firstLf = text.indexOf(u'\n');
    if (firstLf >= 0)
        m_lineEnd = (firstLf > 0 && text.at(firstLf - 1) == u'\r') ? QStringLiteral("\r\n")
                                                                   : QStringLiteral("\n");
    m_finalLineEnd = text.endsWith(u'\n');
    if (m_finalLineEnd)
        text.chop(1);
    m_lines = text.split(u'\n');
    for (QString &line : m_lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
}

// For the lines [a], x=1, a blank and [b], looking for y in a gives sectionLine 0, lastLine 1 and
// a negative keyLine.
IniFile::Location IniFile::locate(const QString &section, const QString &key) const
{
    Location loc;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString name = sectionName(m_lines.at(i));
        if (name.isNull() || !sameName(name, section))
            continue;
        // The first section of that name counts, as with the profile functions.
        loc.sectionLine = i;
        loc.lastLine = i;
        for (qsizetype j = i + 1; j < m_lines.size(); ++j) {
            const QString &line = m_lines.at(j);
            if (!sectionName(line).isNull())
                break;
            QString k;
            if (!splitKeyLine(line, &k, nullptr))
                continue;
            // The scan goes on after a match because lastLine must reach the section's last key;
            // writeString inserts new keys right after it, ahead of trailing blanks and comments.
            // Of duplicate keys the first counts.
            loc.lastLine = j;
            if (loc.keyLine < 0 && sameName(k, key))
                loc.keyLine = j;
        }
        break;
    }
    return loc;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const Location loc = locate(section, key);
    if (loc.keyLine < 0)
        return def;
    QString value;
    splitKeyLine(m_lines.at(loc.keyLine), nullptr, &value);
    // Only a matching pair is removed: 'a b' in quotes loses them, while a lone quote stays.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
        && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    // A value that is no integer reads as the default, like a missing key.
    int value = def;
    // The empty default is no integer, so a missing key also ends in def. "$1F" reads as 31.
    if (!isint(readString(section, key, QString()).trimmed(), &value))
        return def;
    return value;
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    return locate(section, key).keyLine >= 0;
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const QString &line : m_lines) {
        const QString name = sectionName(line);
        if (name.isNull())
            continue;
        if (!std::any_of(names.cbegin(), names.cend(), [&](const QString &known) { return sameName(known, name); }))
            names.append(name);
    }
    return names;
}

void IniFile::removeSection(const QString &section)
{
    const Location loc = locate(section, QString());
    if (loc.sectionLine < 0)
        return;
    qsizetype end = loc.sectionLine + 1;
    while (end < m_lines.size() && sectionName(m_lines.at(end)).isNull())
        ++end;
    m_lines.remove(loc.sectionLine, end - loc.sectionLine);
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const Location loc = locate(section, key);
    if (loc.keyLine >= 0) {
        QString existingKey;
        // The key keeps the spelling it has in the file, whatever case the caller used.
        splitKeyLine(m_lines.at(loc.keyLine), &existingKey, nullptr);
        m_lines[loc.keyLine] = existingKey + u'=' + oneLine(value);
        return;
    }
    const QString line = key + u'=' + oneLine(value);
    if (loc.sectionLine >= 0) {
        m_lines.insert(loc.lastLine + 1, line);
        // The list has already grown, so size - 1 is the new line's index when it went to the end;
        // it then gets a line end too.
        if (loc.lastLine + 1 == m_lines.size() - 1)
            m_finalLineEnd = true;
        return;
    }
    m_lines.append(u'[' + section + u']');
    m_lines.append(line);
    m_finalLineEnd = true;
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

Result IniFile::save()
{
    if (!m_loadResult)
        return m_loadResult;
    const QFileInfo info(m_path);
    if (!info.absoluteDir().exists())
        return Result::failure(QCoreApplication::translate("util", "无法保存 %1：文件夹不存在").arg(m_path));

    QString text = m_lines.join(m_lineEnd);
    if (m_finalLineEnd && !m_lines.isEmpty())
        text += m_lineEnd;
    QByteArray bytes = text.toUtf8();
    if (m_bom)
        bytes.prepend("\xEF\xBB\xBF");

    // Writes to a temporary file that commit puts in place of the old one, so a failed write
    // leaves the old settings whole.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return Result::failure(QCoreApplication::translate("util", "无法保存 %1：%2").arg(m_path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Result::failure(QCoreApplication::translate("util", "无法保存 %1：%2").arg(m_path, file.errorString()));
    return Result::success();
}

} // namespace pixvane
