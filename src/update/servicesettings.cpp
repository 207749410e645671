/*
 * Reads the update service's addresses and network policy from config.ini and turns them into
 * request options and a mirror address. load() runs the three bases through withSlash(), so that
 * later code can append a relative path directly; caFile and allowHttp reach requests through
 * httpOptions().
 */
#include "update/servicesettings.h"

#include "util/inifile.h"

#include <QDir>
#include <QFileInfo>

namespace pixvane {

namespace {

// A missing, empty or blank value gives fallback unchanged, so fallback must itself end in '/'.
QString withSlash(QString base, const QString &fallback)
{
    base = base.trimmed();
    if (base.isEmpty())
        return fallback;
    if (!base.endsWith(u'/'))
        base += u'/';
    return base;
}

} // namespace

ServiceSettings ServiceSettings::load(const QString &configini)
{
    const IniFile ini(configini);
    const QString s = QString::fromLatin1(section);
    ServiceSettings settings;
    settings.serviceBase = withSlash(ini.readString(s, QStringLiteral("service_base"), {}), defaultServiceBase());
    settings.fileBase = withSlash(ini.readString(s, QStringLiteral("file_base"), {}), defaultFileBase());
    settings.remoMirror = withSlash(ini.readString(s, QStringLiteral("remo_mirror"), {}), defaultRemoMirror());
    settings.caFile = ini.readString(s, QStringLiteral("ca_file"), {}).trimmed();
    if (!settings.caFile.isEmpty() && QFileInfo(settings.caFile).isRelative())
        settings.caFile = QFileInfo(configini).absoluteDir().filePath(settings.caFile);
    settings.allowHttp = ini.readInteger(s, QStringLiteral("allow_http"), 0) == 1;
    return settings;
}

HttpOptions ServiceSettings::httpOptions(const QString &logdir) const
{
    HttpOptions options;
    options.policy = NetPolicy::make(caFile, allowHttp);
    options.logdir = logdir;
    return options;
}

QString ServiceSettings::remoUrl(int digit) const
{
    QString base = remoMirror;
    // Out-of-range digits are clamped (12 gives 9, -3 gives 0). A mirror without '#' yields the
    // same address for each digit.
    base.replace(u'#', QString::number(qBound(0, digit, 9)));
    return base + QStringLiteral("Public/remo.exe");
}

} // namespace pixvane
