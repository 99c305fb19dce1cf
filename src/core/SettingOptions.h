#pragma once

#include <QHash>
#include <QString>
#include <array>
#include <optional>

// The choices behind four settings. Each is stored in the user defaults as
// its raw value, the case's position in declaration order, so the order of
// the cases is stored data and must not change.

template <typename Derived, typename Case, size_t Count> struct SettingOption {
    Case value;

    constexpr SettingOption(Case c) : value(c) {}

    constexpr qint64 rawValue() const { return static_cast<qint64>(value); }

    static constexpr std::optional<Derived> fromRawValue(qint64 raw) {
        if (raw < 0 || raw >= static_cast<qint64>(Count))
            return std::nullopt;
        return Derived(static_cast<Case>(raw));
    }

    static constexpr std::array<Derived, Count> allCases() {
        std::array<Derived, Count> cases{};
        for (size_t i = 0; i < Count; ++i)
            cases[i] = Derived(static_cast<Case>(i));
        return cases;
    }

    friend constexpr bool operator==(const Derived& a, const Derived& b) {
        return a.value == b.value;
    }
    friend size_t qHash(const Derived& option, size_t seed = 0) {
        return ::qHash(option.rawValue(), seed);
    }
};

enum class TextSizeCase : qint64 { verySmall, small, normal, large, veryLarge };

// The size of the text in the translation text views.
struct TextSizeOption : SettingOption<TextSizeOption, TextSizeCase, 5> {
    using Case = TextSizeCase;
    static constexpr Case verySmall = Case::verySmall;
    static constexpr Case small = Case::small;
    static constexpr Case normal = Case::normal;
    static constexpr Case large = Case::large;
    static constexpr Case veryLarge = Case::veryLarge;

    constexpr TextSizeOption(Case c = Case::normal) : SettingOption(c) {}
    QString title() const;
    // Point size of the text views' font.
    double fontSize() const;
};

enum class VoiceSpeedCase : qint64 { half, threeQuarters, normal, oneAndHalf };

// The speed at which translations are read aloud.
struct VoiceSpeedOption : SettingOption<VoiceSpeedOption, VoiceSpeedCase, 4> {
    using Case = VoiceSpeedCase;
    static constexpr Case half = Case::half;
    static constexpr Case threeQuarters = Case::threeQuarters;
    static constexpr Case normal = Case::normal;
    static constexpr Case oneAndHalf = Case::oneAndHalf;

    constexpr VoiceSpeedOption(Case c = Case::normal) : SettingOption(c) {}
    // A fixed text, not localized ("1x").
    QString title() const;
    // The rate sent with a server speech request ("1.0" for normal).
    QString serverRate() const;
    // The rate handed to the local speech synthesiser.
    float utteranceRate() const;
};

enum class FileSaveLocationCase : qint64 { askEachTime, downloads, custom };

// Where a translated document is saved.
struct FileSaveLocation : SettingOption<FileSaveLocation, FileSaveLocationCase, 3> {
    using Case = FileSaveLocationCase;
    static constexpr Case askEachTime = Case::askEachTime;
    static constexpr Case downloads = Case::downloads;
    static constexpr Case custom = Case::custom;

    constexpr FileSaveLocation(Case c = Case::askEachTime) : SettingOption(c) {}
    QString title() const;
};

enum class AfterShortcutActionCase : qint64 { smallWindow, mainWindow };

// What the selected-text shortcut opens.
struct AfterShortcutAction : SettingOption<AfterShortcutAction, AfterShortcutActionCase, 2> {
    using Case = AfterShortcutActionCase;
    static constexpr Case smallWindow = Case::smallWindow;
    static constexpr Case mainWindow = Case::mainWindow;

    constexpr AfterShortcutAction(Case c = Case::smallWindow) : SettingOption(c) {}
    QString title() const;
};
