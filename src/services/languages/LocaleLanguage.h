#pragma once

#include "services/languages/LanguageItem.h"

#include <QLocale>
#include <QString>
#include <optional>

class LanguageStore;

// The catalogue's language for a locale: the first language whose code
// names the same language, script and region ("pt_BR" finds "pt",
// "zh-Hans" finds "zh-Hans", "no" finds "no"), else the one whose code is
// the locale's language code ("de_AT" finds "de"). None for the C locale.
std::optional<LanguageItem> languageForLocale(const LanguageStore& store, const QLocale& locale);

// Whether the language carries the mode `name` with the value true.
bool languageSupports(const LanguageItem& language, const QString& modeName);
