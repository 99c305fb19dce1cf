/*
 * Maps a locale to a catalogue language, and tells whether a language carries a mode.
 * languageForLocale compares each catalogue code, read as a QLocale, on language, script and
 * territory. Failing that, it looks the store up by the locale's bare language code.
 */
#include "services/languages/LocaleLanguage.h"

#include "services/languages/LanguageStore.h"

namespace {

bool sameLocale(const QLocale& a, const QLocale& b) {
    return a.language() == b.language() && a.script() == b.script() &&
           a.territory() == b.territory();
}

} // namespace

std::optional<LanguageItem> languageForLocale(const LanguageStore& store, const QLocale& locale) {
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return std::nullopt;
    const QList<LanguageItem> languages = store.languages();
    for (const LanguageItem& item : languages) {
        const QLocale candidate(item.code());
        // A code QLocale cannot read becomes the C language, and such a code is never a match.
        if (candidate.language() != QLocale::C && sameLocale(candidate, locale))
            return item;
    }
    return store.language(QLocale::languageToCode(locale.language()));
}

bool languageSupports(const LanguageItem& language, const QString& modeName) {
    if (!language.modes())
        return false;
    for (const LanguageMode& mode : *language.modes())
        if (mode.name == modeName && mode.value)
            return true;
    return false;
}
