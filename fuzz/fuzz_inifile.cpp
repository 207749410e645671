// The INI reader and writer on arbitrary file content: every key it finds
// reads consistently, a written key reads back as written, and no other key
// changes its value through the write and a save.
#include "fuzzcheck.h"
#include "util/inifile.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace pixvane;

namespace {

struct Name {
    QString section;
    QString key;
};

// Line breaks can never be part of a value, so this tells "missing" apart.
const QString kMissing = QStringLiteral("\n");

// The section and key names a reader of the text would see, at most a few.
QList<Name> namesIn(const QByteArray &bytes)
{
    QList<Name> names{{QStringLiteral("Conf"), QStringLiteral("tid")},
                      {QStringLiteral("Service"), QStringLiteral("service_base")}};
    QString section;
    const QString text = QString::fromUtf8(bytes);
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            section = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || line.startsWith(u';'))
            continue;
        names.append({section, line.left(eq).trimmed()});
        if (names.size() >= 12)
            break;
    }
    return names;
}

bool sameName(const Name &a, const Name &b)
{
    return a.section.compare(b.section, Qt::CaseInsensitive) == 0
        && a.key.compare(b.key, Qt::CaseInsensitive) == 0;
}

// What readString gives for a value written with writeString.
QString expectedRead(QString value)
{
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
        && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

void checkReads(const IniFile &ini, const QList<Name> &names)
{
    for (const Name &n : names) {
        const QString value = ini.readString(n.section, n.key, kMissing);
        const bool present = ini.contains(n.section, n.key);
        FUZZ_CHECK(present == (value != kMissing), n.section + u'/' + n.key);
        FUZZ_CHECK(!value.contains(u'\n') || !present, value);
        const int number = ini.readInteger(n.section, n.key, 1234567);
        if (!present)
            FUZZ_CHECK(number == 1234567, n.key);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir(scratchTemplate());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }

    const QList<Name> names = namesIn(bytes);
    IniFile ini(path);
    checkReads(ini, names);

    QList<QString> before;
    for (const Name &n : names)
        before.append(ini.readString(n.section, n.key, kMissing));

    // Write one of the names found (or a new one) with a value taken from the
    // input, line breaks, quotes and all.
    const Name target = size % 3 == 0 ? Name{QStringLiteral("Water"), QStringLiteral("alpha")}
                                      : names.at(qsizetype(size % size_t(names.size())));
    const QString value = QString::fromUtf8(bytes.left(48));
    ini.writeString(target.section, target.key, value);
    FUZZ_CHECK(ini.readString(target.section, target.key, kMissing) == expectedRead(value), value);
    FUZZ_CHECK(ini.save().ok, path);

    const IniFile again(path);
    checkReads(again, names);
    FUZZ_CHECK(again.readString(target.section, target.key, kMissing) == expectedRead(value), value);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (sameName(names.at(i), target))
            continue;
        FUZZ_CHECK(again.readString(names.at(i).section, names.at(i).key, kMissing) == before.at(i),
                   names.at(i).section + u'/' + names.at(i).key);
    }
    return 0;
}
