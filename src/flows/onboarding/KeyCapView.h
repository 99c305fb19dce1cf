#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

// One key of a shortcut as the trial page draws it: a modifier with its
// symbol and lower-case name, or an ordinary key with its label.
struct KeyInfo {
    std::optional<QString> symbol;
    QString name;
    bool operator==(const KeyInfo&) const = default;
};

// The keys of a stored shortcut text ("⌃⌃", "⌃⌥⌘2", "⌃⇧F12"): one cap per
// modifier character, in order, and one cap for what remains after them,
// the key's name ("F12" is one key; a single letter is upper-cased).
QList<KeyInfo> parseShortcutKeys(const QString& shortcut);

// A square key cap, 61 pixels wide and high: a modifier shows its symbol in
// the top right corner and its name along the bottom, an ordinary key its
// label in the middle. It is a light key in a dark appearance and a dark key
// in a light one, and repaints when the appearance changes.
class KeyCapView : public QWidget {
    Q_OBJECT
public:
    explicit KeyCapView(const KeyInfo& key, QWidget* parent = nullptr);
    const KeyInfo& key() const { return m_key; }

    struct Colors {
        QColor background;
        QColor border;
        QColor primary;
        QColor secondary;
    };
    static Colors colors(bool dark);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    KeyInfo m_key;
};

// A cap for `key`, not yet placed in any view.
KeyCapView* makeKeyCap(const KeyInfo& key);
