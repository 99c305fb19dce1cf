#pragma once

#include "platform/KeyboardTap.h"

#include <QString>
#include <functional>
#include <optional>

// A stored shortcut text read for detection: a double press of a modifier
// ("⌃⌃", or of several held together, "⌃⌥⌃⌥"), or modifiers with a key
// ("⌃⌥⌘2", "⇧⌘T", "⌃Space").
struct ShortcutPattern {
    enum class Kind { doubleModifier, modifierAndKey };

    Kind kind = Kind::modifierAndKey;
    // platform::ModifierFlag bits.
    unsigned flags = 0;
    // modifierAndKey: the key part as written (a key name or characters).
    QString key;

    static std::optional<ShortcutPattern> parse(const QString& text);

    // Whether a key-down event completes this key combination: exactly the
    // pattern's modifiers among Control, Alt, Shift and Super, and the key.
    // Named keys (Space, Return, the arrows, F1...) are matched by the key
    // itself (Return and the keypad's Enter both as "↩"); other keys by the
    // characters they produce, compared in upper case.
    bool matches(const platform::TapEvent& event) const;

    bool operator==(const ShortcutPattern&) const = default;
};

// The key symbol of a key name as stored in a shortcut text ("Space", "↩",
// "F5"); 0 for anything else.
quint32 namedKeySymbol(const QString& keyName);

// Decides, event by event, whether a tapped event completes the capture
// shortcut or the translate shortcut. The double-press state it keeps is
// that of the translate shortcut's modifier; nothing of the keys themselves
// is kept.
class ShortcutDetector {
public:
    enum class Action { none, captureScreen, translateSelection };

    // Seconds of a monotonic clock.
    explicit ShortcutDetector(std::function<double()> uptime = {});

    // The two shortcut texts are passed afresh with every event, so a new
    // shortcut takes effect with the next keystroke.
    Action dispatch(const platform::TapEvent& event, const QString& captureShortcut,
                    const QString& translateShortcut);

    // Forgets any press in progress (as after the shortcut changed).
    void reset();

    // The longest time, in seconds, between the release of the first press
    // and the second press of a double press.
    static constexpr double doublePressWindow = 0.4;

private:
    Action handleFlagsChanged(unsigned eventFlags, unsigned patternFlags);

    std::function<double()> m_uptime;
    double m_lastModifierUpTime = 0;
    bool m_wasModifierDown = false;
    bool m_modifierPressIsClean = true;
    QString m_lastSeenShortcut;
};
