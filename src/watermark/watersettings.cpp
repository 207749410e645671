#include "watermark/watersettings.h"

#include "util/helpers.h"
#include "util/inifile.h"

#include <QCoreApplication>
#include <array>

namespace pixvane {

namespace {

// A colour name with its value laid out as 0x00BBGGRR, red in the lowest byte: clRed is 0x0000FF
// and clBlue 0xFF0000.
struct NamedColour {
    const char *name;
    quint32 value;
};

// The named colours of the colour texts, in the order names are looked up
// when writing.
constexpr std::array<NamedColour, 20> kNamedColours{{
    {"clBlack", 0x000000},      {"clMaroon", 0x000080},   {"clGreen", 0x008000},
    {"clOlive", 0x008080},      {"clNavy", 0x800000},     {"clPurple", 0x800080},
    {"clTeal", 0x808000},       {"clGray", 0x808080},     {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},        {"clLime", 0x00FF00},     {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},       {"clFuchsia", 0xFF00FF},  {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},      {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},      {"clMedGray", 0xA4A0A0},
}};

// Names accepted when reading only.
constexpr std::array<NamedColour, 2> kColourAliases{{
    {"clLtGray", 0xC0C0C0},
    {"clDkGray", 0x808080},
}};

// An integer value the way the settings file has always been read: decimal,
// "$" hexadecimal or "0x" hexadecimal; anything else reads as def.
int readInt(const IniFile &ini, const QString &key, int def)
{
    QString text = ini.readString(kWaterSection, key, QString());
    // Both hexadecimal spellings reach isint in the "$" form: "0x1F" becomes "$1F".
    if (text.size() > 2 && text.at(0) == u'0' && (text.at(1) == u'x' || text.at(1) == u'X'))
        text = u'$' + text.mid(2);
    int value = 0;
    return isint(text, &value) ? value : def;
}

// Only the number 1 turns a flag on; 0, 2 or a text that is no integer reads as false.
bool readFlag(const IniFile &ini, const QString &key)
{
    return readInt(ini, key, 0) == 1;
}

// Leaves *colour untouched when the text is not recognised, so the caller must have put the
// default there first. def is that default as text: it stands in for a missing key and is named in
// the message, so it has to match the field's initial value (clBlack for color1, clWhite for
// color2).
void readColour(const IniFile &ini, const QString &key, const QString &def, quint32 *colour,
                QStringList *problems)
{
    const QString text = ini.readString(kWaterSection, key, def);
    if (const auto value = textToColor(text)) {
        *colour = *value;
        return;
    }
    problems->append(QCoreApplication::translate("watermark", "颜色设置 %1 的值 \"%2\" 无法识别，已使用默认颜色 %3")
                         .arg(key, text, def));
}

} // namespace

QStringList waterKeys()
{
    // Keep this order the same as the order of the write calls in saveWaterSettings.
    return {QStringLiteral("fontsize"),    QStringLiteral("distance"),  QStringLiteral("position"),
            QStringLiteral("picposition"), QStringLiteral("isbold"),    QStringLiteral("isxx"),
            QStringLiteral("isxhx"),       QStringLiteral("isscx"),     QStringLiteral("isfontwater"),
            QStringLiteral("ispicwater"),  QStringLiteral("alpha"),     QStringLiteral("picdistance"),
            QStringLiteral("fontalpha"),   QStringLiteral("logo"),      QStringLiteral("isfd"),
            QStringLiteral("fonttype"),    QStringLiteral("text"),      QStringLiteral("color1"),
            QStringLiteral("color2"),      QStringLiteral("yysize"),    QStringLiteral("pxx"),
            QStringLiteral("pxy"),         QStringLiteral("angle"),
            QStringLiteral("tile")};
}

// Returns the first name whose value matches, otherwise eight upper-case digits: 0x12AB34 gives
// "$0012AB34". The aliases are not searched, so a colour read as clLtGray is written back as
// clSilver.
QString colorToText(quint32 colour)
{
    for (const NamedColour &c : kNamedColours) {
        if (c.value == colour)
            return QString::fromLatin1(c.name);
    }
    return u'$' + QStringLiteral("%1").arg(colour, 8, 16, QChar(u'0')).toUpper();
}

// Tries the names, then the aliases, then a number, with one range check at the end for every
// number form. "$FF", "0xff" and "255" all give 255, pure red.
std::optional<quint32> textToColor(const QString &text)
{
    const QString t = text.trimmed();
    const auto byName = [&t](const auto &table) -> std::optional<quint32> {
        for (const NamedColour &c : table) {
            if (t.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
                return c.value;
        }
        return std::nullopt;
    };
    if (const auto named = byName(kNamedColours))
        return named;
    if (const auto alias = byName(kColourAliases))
        return alias;
    QString number = t;
    if (number.size() > 2 && number.at(0) == u'0' && (number.at(1) == u'x' || number.at(1) == u'X'))
        number = u'$' + number.mid(2);
    qint64 value = 0;
    bool ok = false;
    if (number.startsWith(u'$')) {
        const QStringView digits = QStringView(number).mid(1);
        // At most eight digits keep the value well within qint64, so the range check below sees
        // the true number and not an overflow.
        ok = !digits.isEmpty() && digits.size() <= 8;
        // Each character is tested because toLongLong would also accept a sign, as in "$-1".
        for (QChar c : digits)
            ok = ok && (c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f'));
        if (ok)
            value = digits.toLongLong(&ok, 16);
    } else {
        int decimal = 0;
        ok = isint(number, &decimal) && !number.startsWith(u'$');
        value = decimal;
    }
    // White, 0xFFFFFF (16777215), is the largest value accepted; a top byte that is not zero, as
    // in "$01000000", is refused.
    if (!ok || value < 0 || value > 0xFFFFFF)
        return std::nullopt;
    return static_cast<quint32>(value);
}

WaterLoad loadWaterSettings(const QString &iniPath)
{
    const IniFile ini(iniPath);
    WaterLoad load;
    load.file = ini.loadResult();
    if (!load.file)
        load.problems.append(load.file.message);
    WaterSettings &s = load.settings;
    const WaterSettings def;

    s.fonttype = ini.readString(kWaterSection, QStringLiteral("fonttype"), def.fonttype);
    s.fontsize = readInt(ini, QStringLiteral("fontsize"), def.fontsize);
    s.distance = readInt(ini, QStringLiteral("distance"), def.distance);
    s.text = ini.readString(kWaterSection, QStringLiteral("text"), def.text);
    s.isfontwater = readFlag(ini, QStringLiteral("isfontwater"));
    s.ispicwater = readFlag(ini, QStringLiteral("ispicwater"));
    s.isfd = readFlag(ini, QStringLiteral("isfd"));
    s.isbold = readFlag(ini, QStringLiteral("isbold"));
    s.isxx = readFlag(ini, QStringLiteral("isxx"));
    s.isxhx = readFlag(ini, QStringLiteral("isxhx"));
    s.isscx = readFlag(ini, QStringLiteral("isscx"));
    s.angle = readInt(ini, QStringLiteral("angle"), def.angle);
    s.tile = readFlag(ini, QStringLiteral("tile"));
    s.position = readInt(ini, QStringLiteral("position"), def.position);
    s.picposition = readInt(ini, QStringLiteral("picposition"), def.picposition);
    s.alpha = readInt(ini, QStringLiteral("alpha"), def.alpha);
    s.picdistance = readInt(ini, QStringLiteral("picdistance"), def.picdistance);
    s.fontalpha = readInt(ini, QStringLiteral("fontalpha"), def.fontalpha);
    s.pxx = readInt(ini, QStringLiteral("pxx"), def.pxx);
    s.pxy = readInt(ini, QStringLiteral("pxy"), def.pxy);
    s.yysize = readInt(ini, QStringLiteral("yysize"), def.yysize);
    readColour(ini, QStringLiteral("color1"), QStringLiteral("clBlack"), &s.color1, &load.problems);
    readColour(ini, QStringLiteral("color2"), QStringLiteral("clWhite"), &s.color2, &load.problems);
    s.logo = ini.readString(kWaterSection, QStringLiteral("logo"), def.logo);
    return load;
}

Result saveWaterSettings(const QString &iniPath, const WaterSettings &s)
{
    // The calls below only collect values in ini; the save() at the end is the one step whose
    // failure reaches the caller.
    IniFile ini(iniPath);
    const auto integer = [&ini](const char *key, int value) {
        ini.writeInteger(kWaterSection, QLatin1String(key), value);
    };
    const auto text = [&ini](const char *key, const QString &value) {
        ini.writeString(kWaterSection, QLatin1String(key), value);
    };
    integer("fontsize", s.fontsize);
    integer("distance", s.distance);
    integer("position", s.position);
    integer("picposition", s.picposition);
    // Flags are written as 1 or 0, since readFlag takes nothing but 1 as true.
    integer("isbold", s.isbold ? 1 : 0);
    integer("isxx", s.isxx ? 1 : 0);
    integer("isxhx", s.isxhx ? 1 : 0);
    integer("isscx", s.isscx ? 1 : 0);
    integer("isfontwater", s.isfontwater ? 1 : 0);
    integer("ispicwater", s.ispicwater ? 1 : 0);
    integer("alpha", s.alpha);
    integer("picdistance", s.picdistance);
    integer("fontalpha", s.fontalpha);
    text("logo", s.logo);
    integer("isfd", s.isfd ? 1 : 0);
    text("fonttype", s.fonttype);
    text("text", s.text);
    // For values up to 0xFFFFFF, textToColor reads this text back as the same colour, whether it
    // is a name or digits.
    text("color1", colorToText(s.color1));
    text("color2", colorToText(s.color2));
    integer("yysize", s.yysize);
    integer("pxx", s.pxx);
    integer("pxy", s.pxy);
    integer("angle", s.angle);
    integer("tile", s.tile ? 1 : 0);
    return ini.save();
}

} // namespace pixvane
