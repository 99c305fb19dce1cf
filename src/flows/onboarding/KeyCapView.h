#pragma once

#include <QList>
#include <QString>
#include <QWidget>

// One key of a shortcut as the trial page draws it: its label as the
// keyboard prints it ("Ctrl", "Alt", "Shift", "Super", "F12", "A").
struct KeyInfo {
    QString name;
    bool operator==(const KeyInfo&) const = default;
};

// The keys of a stored shortcut text ("⌃⌃", "⌃⌥⌘2", "⌃⇧F12"): one cap per
// modifier character, in order, named as a Linux keyboard names it, and one
// cap for what remains after them, the key's name ("F12" is one key; a
// single letter is upper-cased).
QList<KeyInfo> parseShortcutKeys(const QString& shortcut);

// A square key cap, 61 pixels wide and high, with its label in the middle.
// It is a light key in a dark appearance and a dark key in a light one, and
// repaints when the appearance changes.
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
