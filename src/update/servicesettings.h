#pragma once

#include "util/http.h"

#include <QString>

namespace pixvane {

// Where the update service, the file server and the download mirrors of the
// remote-assistance tool are, from section "Service" of config.ini:
//
//   [Service]
//   service_base=https://www.talmorevarnelo.com/      ; index.php and help/ below it
//   file_base=https://static.talmorevarnelo.com/      ; static/pixvane/... below it
//   remo_mirror=https://dl#.talmorevarnelo.com/       ; '#' becomes a digit 0-9
//   ca_file=                                          ; extra CA certificates (PEM) for a private server
//   allow_http=0                                      ; 1 lets plain http addresses through
//
// Missing keys read as these defaults. Bases get a trailing '/' when they
// lack one; a relative ca_file is taken from the folder of config.ini.
struct ServiceSettings {
    static constexpr const char *section = "Service";
    static QString defaultServiceBase() { return QStringLiteral("https://www.talmorevarnelo.com/"); }
    static QString defaultFileBase() { return QStringLiteral("https://static.talmorevarnelo.com/"); }
    static QString defaultRemoMirror() { return QStringLiteral("https://dl#.talmorevarnelo.com/"); }

    QString serviceBase = defaultServiceBase();
    QString fileBase = defaultFileBase();
    QString remoMirror = defaultRemoMirror();
    QString caFile;
    bool allowHttp = false;

    static ServiceSettings load(const QString &configini);

    // The policy of these settings and the error log folder (empty: no log).
    HttpOptions httpOptions(const QString &logdir = {}) const;

    // The mirror address with digit (0-9) put in place of '#', followed by
    // "Public/remo.exe".
    QString remoUrl(int digit) const;

    // The help page below the service.
    QString helpUrl() const { return serviceBase + QStringLiteral("help/"); }
};

} // namespace pixvane
