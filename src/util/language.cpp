/*
 * Settles which of two interface languages a program speaks and reads its command line. A --lang
 * text, an ini setting and a locale are tried in that order, the first two through the same text
 * matcher. The installed translator and the language on record change together in
 * installTranslation(), and the arguments built from that record are in the form
 * scanProgramArguments() reads back in a started program.
 */
#include "util/language.h"

#include "util/inifile.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

namespace pixvane {

std::optional<Language> languageFromText(const QString &text)
{
    const QString code = text.trimmed().toLower();
    // The code must stand alone or be followed by "_" or "-": "zh_CN" and "zh-tw" match "zh",
    // while "zhx" does not.
    const auto is = [&code](const QString &language) {
        return code == language || code.startsWith(language + u'_') || code.startsWith(language + u'-');
    };
    if (is(QStringLiteral("zh")))
        return Language::Chinese;
    if (is(QStringLiteral("en")))
        return Language::English;
    return std::nullopt;
}

Language languageForLocale(const QLocale &locale)
{
    // The first language of the interface the user asks for (on Linux
    // LANGUAGE, LC_MESSAGES, then LANG), which may differ from the locale
    // of numbers and dates.
    const QStringList wanted = locale.uiLanguages();
    // Only the first entry counts: with "fr" before "zh" the result is English, since an unmatched
    // text gives nullopt, which never equals Chinese.
    if (!wanted.isEmpty())
        return languageFromText(wanted.first()) == Language::Chinese ? Language::Chinese : Language::English;
    return locale.language() == QLocale::Chinese ? Language::Chinese : Language::English;
}

Language chooseLanguage(const QString &option, const QString &setting, const QLocale &locale)
{
    if (const auto chosen = languageFromText(option))
        return *chosen;
    if (const auto chosen = languageFromText(setting))
        return *chosen;
    return languageForLocale(locale);
}

QString languageSetting(const QString &configini)
{
    return IniFile(configini).readString(QStringLiteral("Conf"), QStringLiteral("lang"), QString());
}

QString languageCode(Language language)
{
    return language == Language::Chinese ? QStringLiteral("zh") : QStringLiteral("en");
}

namespace {
Language g_installed = Language::Chinese;
}

Language installedLanguage() { return g_installed; }

QStringList languageArguments() { return {QStringLiteral("--lang"), languageCode(g_installed)}; }

bool installTranslation(Language language)
{
    // The translator is a child of the application object; QPointer turns null if that parent
    // deletes it first, so it is not deleted twice.
    static QPointer<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    // Set before loading, so that a failed load leaves the record at Chinese, matching the source
    // texts shown once the old translator is gone.
    g_installed = Language::Chinese;
    if (language == Language::Chinese)
        return true;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral(":/i18n/pixvane_en.qm"))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    g_installed = language;
    return true;
}

ProgramArguments scanProgramArguments(const QStringList &arguments)
{
    ProgramArguments out;
    bool onlyPaths = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // An empty argument counts as a path only after "--"; an unrecognised option, or a lone
        // "-", falls through every branch and is ignored.
        if (onlyPaths || (!a.startsWith(u'-') && !a.isEmpty())) {
            out.paths.append(a);
        } else if (a == u"--") {
            onlyPaths = true;
        } else if (a == u"--version") {
            out.version = true;
        } else if (a == u"--help" || a == u"-h") {
            out.help = true;
        } else if (a == u"--lang" || a.startsWith(QStringLiteral("--lang="))) {
            QString value;
            if (a == u"--lang") {
                if (i + 1 >= arguments.size()) {
                    out.error = QStringLiteral("--lang needs a value: zh or en");
                    continue;
                }
                // The next argument is consumed whatever it looks like: "--lang --help" reports an
                // unknown language and leaves help unset.
                value = arguments.at(++i);
            } else {
                // 7 is the length of "--lang=".
                value = a.mid(7);
            }
            // The last valid value wins, but an error from an earlier one stays set.
            if (!languageFromText(value))
                out.error = QStringLiteral("unknown language: %1 (zh or en)").arg(value);
            else
                out.lang = value;
        }
    }
    return out;
}

QStringList argumentList(int argc, char **argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

} // namespace pixvane
