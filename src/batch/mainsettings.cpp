#include "batch/mainsettings.h"

#include "batch/jobplan.h"

#include "util/helpers.h"
#include "util/inifile.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

namespace pixvane {

namespace {
const QString kSection = QStringLiteral("Conf");

// The output options: key and field, in the order they are written.
struct OptionKey {
    const char *key;
    // A pointer to a member, applied with .* or ->*, so one row serves any MainSettings object. An
    // option in this table must have 0 as its default: load falls back to 0 and save takes 0 as
    // nothing to write.
    int MainSettings::*field;
};
constexpr OptionKey kOptionKeys[] = {
    {"nolarger", &MainSettings::nolarger},       {"maxkb", &MainSettings::maxkb},
    {"keepexif", &MainSettings::keepexif},       {"keepgps", &MainSettings::keepgps},
    {"progressive", &MainSettings::progressive}, {"pngpalette", &MainSettings::pngpalette},
    {"existing", &MainSettings::existing},       {"noenlarge", &MainSettings::noenlarge},
    {"addwater", &MainSettings::addwater},       {"smartcut", &MainSettings::smartcut},
    {"maxheight", &MainSettings::maxheight},     {"mergedir", &MainSettings::mergedir},
    {"mergecols", &MainSettings::mergecols},     {"mergegap", &MainSettings::mergegap},
    {"mergemaxheight", &MainSettings::mergemaxheight}, {"autoquality", &MainSettings::autoquality},
    {"sizemode", &MainSettings::sizemode},       {"boxheight", &MainSettings::boxheight},
    {"keepdates", &MainSettings::keepdates},     {"jpegfast", &MainSettings::jpegfast},
    {"cutborder", &MainSettings::cutborder},     {"stitch", &MainSettings::stitch},
    {"stitchheight", &MainSettings::stitchheight},
};
const QString kBackgroundKey = QStringLiteral("background");
const QString kMergeBackgroundKey = QStringLiteral("mergebg");
// The compress outputs' names, sizes and formats: key and field.
const std::pair<const char *, QString MainSettings::*> kListKeys[] = {
    {"namepattern", &MainSettings::namepattern},
    {"sizelist", &MainSettings::sizelist},
    {"formatlist", &MainSettings::formatlist},
};
const QString kSizeKeys[3] = {QStringLiteral("bywidth"), QStringLiteral("byheight"), QStringLiteral("bydivisor")};
} // namespace

QString MainSettings::defaultMergeName() { return QCoreApplication::translate("batch", "合并.jpg"); }

QString MainSettings::defaultCutPrefix() { return QCoreApplication::translate("batch", "切片"); }

MainSettings MainSettings::load(const QString &configini)
{
    const IniFile ini(configini);
    MainSettings s;
    // The default names in the interface's language ("merged.jpg" in English).
    s.hbdst = defaultMergeName();
    s.cutpre = defaultCutPrefix();
    s.width = ini.readString(kSection, QStringLiteral("width"), s.width);
    s.tid = ini.readInteger(kSection, QStringLiteral("tid"), s.tid) & 0xFF;
    s.position = ini.readInteger(kSection, QStringLiteral("position"), s.position);
    s.istrandel = ini.readInteger(kSection, QStringLiteral("istrandel"), s.istrandel);
    s.istranjpg = ini.readInteger(kSection, QStringLiteral("istranjpg"), s.istranjpg);
    s.tranext = ini.readString(kSection, QStringLiteral("tranext"), s.tranext);
    s.pagetid = ini.readInteger(kSection, QStringLiteral("pagetid"), s.pagetid);
    s.cuttid = ini.readInteger(kSection, QStringLiteral("cuttid"), s.cuttid);
    s.cutnums = ini.readInteger(kSection, QStringLiteral("cutnums"), s.cutnums);
    s.cutpre = ini.readString(kSection, QStringLiteral("cutpre"), s.cutpre);
    s.outdir = ini.readString(kSection, QStringLiteral("outdir"), s.outdir);
    if (!isint(s.width))
        s.width = QStringLiteral("480");
    for (const OptionKey &o : kOptionKeys)
        s.*o.field = std::max(0, ini.readInteger(kSection, QLatin1String(o.key), 0));
    if (const QString colour = ini.readString(kSection, kMergeBackgroundKey, QString()); !parseColour(colour).empty())
        s.mergebg = colour;
    if (const QString colour = ini.readString(kSection, kBackgroundKey, s.background); !parseColour(colour).empty())
        s.background = colour;
    for (int mode = 0; mode < 3; ++mode)
        if (const QString value = ini.readString(kSection, kSizeKeys[mode], s.sizes[mode]); isint(value))
            s.sizes[mode] = value;
    for (const auto &[key, field] : kListKeys)
        s.*field = ini.readString(kSection, QLatin1String(key), QString()).trimmed();

    // Limits: a value that is not a positive number keeps the default.
    bool ok = false;
    const qint64 pixels = ini.readString(kSection, QStringLiteral("maxpixels"), QString()).toLongLong(&ok);
    if (ok && pixels > 0)
        s.maxpixels = pixels;
    const int timeout = ini.readInteger(kSection, QStringLiteral("converter_timeout"), s.converter_timeout);
    if (timeout > 0)
        s.converter_timeout = timeout;
    return s;
}

Result MainSettings::save(const QString &configini) const
{
    IniFile ini(configini);
    ini.writeInteger(kSection, QStringLiteral("tid"), tid);
    ini.writeString(kSection, QStringLiteral("width"), width);
    ini.writeInteger(kSection, QStringLiteral("position"), position);
    ini.writeInteger(kSection, QStringLiteral("cuttid"), cuttid);
    ini.writeInteger(kSection, QStringLiteral("cutnums"), cutnums);
    ini.writeString(kSection, QStringLiteral("outdir"), outdir);
    ini.writeString(kSection, QStringLiteral("hbdst"), hbdst);
    ini.writeString(kSection, QStringLiteral("cutpre"), cutpre);
    ini.writeInteger(kSection, QStringLiteral("pagetid"), pagetid);
    ini.writeInteger(kSection, QStringLiteral("istranjpg"), istranjpg);
    ini.writeInteger(kSection, QStringLiteral("istrandel"), istrandel);
    ini.writeInteger(kSection, QStringLiteral("istyw"), istyw);
    ini.writeString(kSection, QStringLiteral("tranext"), tranext);
    for (const OptionKey &o : kOptionKeys)
        if (this->*o.field != 0 || ini.contains(kSection, QLatin1String(o.key)))
            ini.writeInteger(kSection, QLatin1String(o.key), this->*o.field);
    if (background.compare(MainSettings().background, Qt::CaseInsensitive) != 0 || ini.contains(kSection, kBackgroundKey))
        ini.writeString(kSection, kBackgroundKey, background);
    if (!mergebg.isEmpty() || ini.contains(kSection, kMergeBackgroundKey))
        ini.writeString(kSection, kMergeBackgroundKey, mergebg);
    const MainSettings defaults;
    for (int mode = 0; mode < 3; ++mode)
        if (sizes[mode] != defaults.sizes[mode] || ini.contains(kSection, kSizeKeys[mode]))
            ini.writeString(kSection, kSizeKeys[mode], sizes[mode]);
    for (const auto &[key, field] : kListKeys)
        if (!(this->*field).isEmpty() || ini.contains(kSection, QLatin1String(key)))
            ini.writeString(kSection, QLatin1String(key), this->*field);
    return ini.save();
}

} // namespace pixvane
