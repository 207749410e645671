#pragma once

#include "util/language.h"

#include <QLocale>

namespace pixvane::cli {

// The language of the result lines when --lang does not choose: the locale's
// interface language, as for the window; but the C (POSIX) locale, which
// names no language, keeps the source texts, as gettext does: Chinese, the
// lines scripts read (cron, services and containers run in it).
Language resultLanguage(const QLocale &locale);

} // namespace pixvane::cli
