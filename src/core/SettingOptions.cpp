/*
 * Maps each case of the four setting options to what the interface shows and uses: localized
 * titles, a font size and speech rates. Every switch covers all the declared cases, so the
 * trailing returns are reached only by a value outside them.
 */
#include "core/SettingOptions.h"

#include "resources/Localizable.h"

QString TextSizeOption::title() const {
    switch (value) {
    case Case::verySmall:
        return localized(Localizable::VerySmall());
    case Case::small:
        return localized(Localizable::Small());
    case Case::normal:
        return localized(Localizable::Normal());
    case Case::large:
        return localized(Localizable::Large());
    case Case::veryLarge:
        return localized(Localizable::VeryLarge());
    }
    return {};
}

double TextSizeOption::fontSize() const {
    switch (value) {
    case Case::verySmall:
        return 13;
    case Case::small:
        return 16;
    case Case::normal:
        return 18;
    case Case::large:
        return 22;
    case Case::veryLarge:
        return 26;
    }
    // Matches normal's 18 points, so a value outside the cases renders at the default size.
    return 18;
}

QString VoiceSpeedOption::title() const {
    switch (value) {
    case Case::half:
        return QStringLiteral("0.5x");
    case Case::threeQuarters:
        return QStringLiteral("0.75x");
    case Case::normal:
        return QStringLiteral("1x");
    case Case::oneAndHalf:
        return QStringLiteral("1.5x");
    }
    return {};
}

// Always carries a decimal point, "1.0" for normal, unlike title's "1x".
QString VoiceSpeedOption::serverRate() const {
    switch (value) {
    case Case::half:
        return QStringLiteral("0.5");
    case Case::threeQuarters:
        return QStringLiteral("0.75");
    case Case::normal:
        return QStringLiteral("1.0");
    case Case::oneAndHalf:
        return QStringLiteral("1.5");
    }
    return {};
}

// A fixed table rather than the multiplier scaled: normal gives 0.5f, but 1.5x gives only 0.55f.
float VoiceSpeedOption::utteranceRate() const {
    switch (value) {
    case Case::half:
        return 0.3f;
    case Case::threeQuarters:
        return 0.4f;
    case Case::normal:
        return 0.5f;
    case Case::oneAndHalf:
        return 0.55f;
    }
    // Falls back to normal's rate for a value outside the cases.
    return 0.5f;
}

QString FileSaveLocation::title() const {
    switch (value) {
    case Case::askEachTime:
        return localized(Localizable::Askeachtime());
    case Case::downloads:
        return localized(Localizable::Downloads());
    case Case::custom:
        return localized(Localizable::Otherlocation());
    }
    return {};
}

QString AfterShortcutAction::title() const {
    switch (value) {
    case Case::smallWindow:
        return localized(Localizable::Smallwindow());
    case Case::mainWindow:
        return localized(Localizable::Mainwindow());
    }
    return {};
}
