#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace pixvane {

// The language of the interface. The Chinese texts are the source texts of
// every tr() and QCoreApplication::translate() call; English comes from the
// catalogue pixvane_en.qm, built into the programs.
enum class Language { Chinese, English };

// "zh", "zh_CN", "zh-TW", "en", "en_GB" ... (any case); nothing for other texts.
std::optional<Language> languageFromText(const QString &text);
// Chinese when the locale's first interface language is Chinese, English
// for every other.
Language languageForLocale(const QLocale &locale);
// The --lang value wins over the setting "lang" of section "Conf", which
// wins over the locale. A value that names no language counts as missing.
Language chooseLanguage(const QString &option, const QString &setting, const QLocale &locale);
// The value of "lang" in section "Conf" of configini; empty when missing.
QString languageSetting(const QString &configini);
QString languageCode(Language language); // "zh" or "en"

// Installs the catalogue of language for every later translate() call,
// replacing the one installed before (Chinese needs none: its texts are the
// source texts). False when the catalogue could not be loaded.
bool installTranslation(Language language);
// The language last installed (Chinese before any).
Language installedLanguage();
// "--lang" and the code of the installed language: what one of our programs
// hands the other it starts, so that both speak alike.
QStringList languageArguments();

// What the programs take from their command line before anything else runs
// (no display is needed for --version and --help).
struct ProgramArguments {
    bool version = false;
    bool help = false;
    QString lang;  // the value of --lang, as given
    QString error; // an unknown --lang value, or --lang without one
    QStringList paths; // the other arguments that are no options: files and folders to open
};
// Looks for --version, --help (-h) and --lang VALUE / --lang=VALUE in
// arguments (the program name first); arguments that do not start with "-"
// (and all after "--") are paths. Scan QCoreApplication::arguments(), from
// which Qt has taken its own options, for the paths.
ProgramArguments scanProgramArguments(const QStringList &arguments);
QStringList argumentList(int argc, char **argv);

} // namespace pixvane
