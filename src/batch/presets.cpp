#include "batch/presets.h"

#include "batch/jobplan.h"
#include "batch/mainsettings.h"
#include "batch/runplan.h"
#include "imaging/autoquality.h"

#include "util/helpers.h"
#include "util/inifile.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace pixvane {

namespace {

// The texts of the choices, in the order of their enum or number.
const QStringList kJobs = {QStringLiteral("compress"), QStringLiteral("merge"), QStringLiteral("cut")};
const QStringList kSizeModes = {QStringLiteral("width"),     QStringLiteral("height"),    QStringLiteral("ratio"),
                                QStringLiteral("fit"),       QStringLiteral("long-edge"), QStringLiteral("short-edge")};
const QStringList kDirections = {QStringLiteral("vertical"), QStringLiteral("horizontal")};
const QStringList kCutModes = {QStringLiteral("parts"), QStringLiteral("strip-height")};
const QStringList kJpegEncoders = {QStringLiteral("best"), QStringLiteral("fast")};

// The on/off keys and their fields, in the order they are written.
struct FlagKey {
    const char *key;
    bool JobOptions::*field;
};
constexpr FlagKey kFlags[] = {
    {"keep-size", &JobOptions::keepSize},     {"no-enlarge", &JobOptions::noEnlarge},
    {"no-larger", &JobOptions::noLarger},     {"keep-exif", &JobOptions::keepExif},
    {"keep-gps", &JobOptions::keepGps},       {"progressive", &JobOptions::progressive},
    {"png-palette", &JobOptions::pngPalette}, {"keep-dates", &JobOptions::keepDates},
    {"watermark", &JobOptions::watermark},    {"unify", &JobOptions::unify},
    {"smart", &JobOptions::smartCut},         {"delete-sources", &JobOptions::deleteSources},
};

// The numbers of 0 or more and their fields.
struct NumberKey {
    const char *key;
    int JobOptions::*field;
};
constexpr NumberKey kNumbers[] = {
    {"size", &JobOptions::size},           {"box-height", &JobOptions::boxHeight},
    {"max-kb", &JobOptions::maxKb},        {"columns", &JobOptions::mergeColumns},
    {"gap", &JobOptions::mergeGap},        {"merge-max-height", &JobOptions::mergeMaxHeight},
    {"cut-count", &JobOptions::count},     {"max-height", &JobOptions::maxHeight},
    {"cut-border", &JobOptions::cutBorder},
};

QString flagText(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// The index of value in choices (case aside), or fallback.
int choice(const IniFile &ini, const QString &section, const char *key, const QStringList &choices, int fallback)
{
    const qsizetype found = choices.indexOf(ini.readString(section, QLatin1String(key), QString()).trimmed().toLower());
    return found >= 0 ? int(found) : fallback;
}

// The section of name as the file spells it, or a null string.
QString sectionOf(const IniFile &ini, const QString &name)
{
    const QString wanted = name.trimmed();
    for (const QString &section : ini.sections())
        if (section.compare(wanted, Qt::CaseInsensitive) == 0)
            return section;
    return {};
}

} // namespace

QString presetsFile(const QString &configdir) { return configdir + QStringLiteral("presets.ini"); }

QString presetNameProblem(const QString &name)
{
    if (name.trimmed().isEmpty())
        return QCoreApplication::translate("batch", "预设名称不能为空");
    for (const QChar c : name)
        if (c == u'[' || c == u']' || c == u'\r' || c == u'\n')
            return QCoreApplication::translate("batch", "预设名称不能包含“[”“]”或换行：%1").arg(name.simplified());
    return {};
}

QStringList presetNames(const QString &file)
{
    const IniFile ini(file);
    if (!ini.loadResult())
        return {};
    QStringList names;
    for (const QString &section : ini.sections())
        if (!section.isEmpty() && presetNameProblem(section).isEmpty())
            names.append(section);
    return names;
}

std::optional<JobOptions> loadPreset(const QString &file, const QString &name, const JobOptions &base)
{
    const IniFile ini(file);
    if (!ini.loadResult() || !presetNameProblem(name).isEmpty())
        return std::nullopt;
    const QString section = sectionOf(ini, name);
    if (section.isNull())
        return std::nullopt;

    JobOptions o = base;
    o.job = Job(choice(ini, section, "job", kJobs, int(o.job)));
    o.format = ini.readString(section, QStringLiteral("format"), o.format).trimmed().toLower();
    if (const int quality = ini.readInteger(section, QStringLiteral("quality"), o.quality); quality >= 0 && quality <= 100)
        o.quality = quality;
    bool ok = false;
    const double distance = ini.readString(section, QStringLiteral("auto-quality"), QString()).toDouble(&ok);
    if (ok && (distance == 0 || (distance >= imaging::kAutoDistanceMin && distance <= imaging::kAutoDistanceMax)))
        o.autoDistance = distance;
    o.resizeMode = choice(ini, section, "size-mode", kSizeModes, o.resizeMode);
    for (const NumberKey &n : kNumbers)
        if (const int value = ini.readInteger(section, QLatin1String(n.key), -1); value >= 0)
            o.*n.field = value;
    for (const FlagKey &f : kFlags)
        if (const int value = ini.readInteger(section, QLatin1String(f.key), -1); value == 0 || value == 1)
            o.*f.field = value == 1;
    // A stitch is a smart cut of each folder stacked, at a strip height.
    if (const int value = ini.readInteger(section, QStringLiteral("stitch"), -1); value == 0 || value == 1)
        o.stitch = value == 1 && o.job == Job::Cut;
    if (o.stitch) {
        o.smartCut = true;
        o.fixedHeight = true;
    }
    o.fastJpeg = choice(ini, section, "jpeg-encoder", kJpegEncoders, o.fastJpeg ? 1 : 0) == 1;
    if (const QString colour = ini.readString(section, QStringLiteral("background"), QString()); !parseColour(colour).empty())
        o.background = colour.toLower();
    if (const QString mergeName = ini.readString(section, QStringLiteral("merge-name"), QString()); !mergeName.isEmpty())
        o.mergeName = mergeName;
    o.mergeDirection = choice(ini, section, "direction", kDirections, o.mergeDirection);
    if (ini.contains(section, QStringLiteral("merge-background"))) {
        const QString colour = ini.readString(section, QStringLiteral("merge-background"), QString());
        if (colour.isEmpty() || !parseColour(colour).empty())
            o.mergeBackground = colour.toLower();
    }
    o.fixedHeight = choice(ini, section, "cut", kCutModes, o.fixedHeight ? 1 : 0) == 1;
    o.outdir = ini.readString(section, QStringLiteral("out"), o.outdir);
    if (const auto policy = existingPolicyFromText(ini.readString(section, QStringLiteral("existing"), QString())))
        o.existing = *policy;
    o.keepGps = o.keepGps && o.keepExif;
    return o;
}

Result savePreset(const QString &file, const QString &name, const JobOptions &o)
{
    if (const QString problem = presetNameProblem(name); !problem.isEmpty())
        return Result::failure(problem);
    IniFile ini(file);
    // A preset saved again keeps its place and the spelling it has.
    QString section = sectionOf(ini, name);
    if (section.isNull())
        section = name.trimmed();
    auto write = [&](const char *key, const QString &value) { ini.writeString(section, QLatin1String(key), value); };
    write("job", kJobs.value(int(o.job), kJobs.front()));
    write("format", o.format.trimmed().toLower());
    write("quality", QString::number(o.quality));
    write("auto-quality", QString::number(o.autoDistance));
    write("size-mode", kSizeModes.value(o.resizeMode, kSizeModes.front()));
    write("size", QString::number(o.size));
    write("box-height", QString::number(o.boxHeight));
    for (const FlagKey &f : kFlags)
        write(f.key, flagText(o.*f.field));
    write("max-kb", QString::number(o.maxKb));
    write("jpeg-encoder", kJpegEncoders.value(o.fastJpeg ? 1 : 0));
    write("background", o.background);
    write("merge-name", o.mergeName.trimmed());
    write("direction", kDirections.value(o.mergeDirection, kDirections.front()));
    write("columns", QString::number(o.mergeColumns));
    write("gap", QString::number(o.mergeGap));
    write("merge-background", o.mergeBackground);
    write("merge-max-height", QString::number(o.mergeMaxHeight));
    write("cut", kCutModes.value(o.fixedHeight ? 1 : 0));
    write("cut-count", QString::number(o.count));
    write("max-height", QString::number(o.maxHeight));
    if (o.cutBorder > 0)
        write("cut-border", QString::number(o.cutBorder));
    if (o.stitch || ini.contains(section, QStringLiteral("stitch")))
        write("stitch", flagText(o.stitch));
    write("out", o.outdir.trimmed());
    write("existing", existingPolicyText(o.existing));
    return ini.save();
}

Result removePreset(const QString &file, const QString &name)
{
    IniFile ini(file);
    const QString section = sectionOf(ini, name);
    if (section.isNull())
        return Result::success();
    ini.removeSection(section);
    return ini.save();
}

MainSettings settingsWithPreset(MainSettings s, const JobOptions &o)
{
    s.pagetid = int(o.job);
    s.tranext = o.format;
    s.position = o.quality;
    s.autoquality = int(std::lround(o.autoDistance * 10));
    s.istranjpg = o.keepSize ? 1 : 0;
    const QString size = QString::number(o.size);
    s.width = size;
    if (o.resizeMode >= 3) {
        s.tid = 0;
        s.sizemode = o.resizeMode;
    } else {
        s.tid = std::max(0, o.resizeMode);
        s.sizemode = 0;
        s.sizes[s.tid] = size;
    }
    s.boxheight = o.boxHeight;
    s.noenlarge = o.noEnlarge ? 1 : 0;
    s.nolarger = o.noLarger ? 1 : 0;
    s.maxkb = o.maxKb;
    s.keepexif = o.keepExif ? 1 : 0;
    s.keepgps = o.keepGps ? 1 : 0;
    s.progressive = o.progressive ? 1 : 0;
    s.jpegfast = o.fastJpeg ? 1 : 0;
    s.pngpalette = o.pngPalette ? 1 : 0;
    s.keepdates = o.keepDates ? 1 : 0;
    s.background = o.background;
    s.addwater = o.watermark ? 1 : 0;
    s.hbdst = o.mergeName;
    s.istyw = o.unify ? 1 : 0;
    s.mergedir = o.mergeDirection;
    s.mergecols = o.mergeColumns;
    s.mergegap = o.mergeGap;
    s.mergebg = o.mergeBackground;
    s.mergemaxheight = o.mergeMaxHeight;
    s.cuttid = o.fixedHeight ? 1 : 0;
    s.cutnums = o.count;
    s.smartcut = o.smartCut ? 1 : 0;
    s.maxheight = o.maxHeight;
    s.cutborder = o.cutBorder;
    // The window stitches from the merge tab.
    s.stitch = o.stitch ? 1 : 0;
    if (o.stitch) {
        s.pagetid = int(Job::Merge);
        s.stitchheight = o.count;
    }
    s.outdir = o.outdir;
    s.istrandel = o.deleteSources ? 1 : 0;
    s.existing = int(o.existing);
    return s;
}

void dropOtherJobsOptions(JobOptions *o)
{
    if (o->job != Job::Compress) {
        o->autoDistance = 0;
        o->maxKb = 0;
        o->noLarger = false;
    }
    if (o->job != Job::Cut) {
        o->smartCut = false;
        o->maxHeight = 0;
        o->cutBorder = 0;
        o->stitch = false;
    }
    if (o->job != Job::Merge)
        o->mergeMaxHeight = 0;
}

} // namespace pixvane
