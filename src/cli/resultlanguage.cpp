#include "cli/resultlanguage.h"

namespace pixvane::cli {

Language resultLanguage(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return Language::Chinese;
    return languageForLocale(locale);
}

} // namespace pixvane::cli
