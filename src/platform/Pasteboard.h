#pragma once

#include <QImage>
#include <QObject>
#include <QString>

class QClipboard;

namespace platform {

// The general pasteboard: the system clipboard (not the X primary
// selection). Its change count goes up by one each time the clipboard's
// contents change, whoever changed them, so a caller can tell whether
// something new arrived since it last looked. Main thread only.
class Pasteboard : public QObject {
    Q_OBJECT
public:
    // The application's general pasteboard (needs a QGuiApplication).
    static Pasteboard& general();

    explicit Pasteboard(QClipboard* clipboard, QObject* parent = nullptr);

    int changeCount() const { return m_changeCount; }

    // The plain-text contents; empty when the clipboard holds no text.
    QString string() const;
    bool hasString() const;
    // The plain text currently highlighted on the desktop (the X primary
    // selection); empty where the desktop has none or nothing is selected.
    QString selectionString() const;
    // The image contents; null when the clipboard holds no image.
    QImage image() const;

    // Empties the clipboard.
    void clearContents();
    // Replaces the contents with `text` as plain text only.
    void setString(const QString& text);
    // Replaces the contents with `image`.
    void setImage(const QImage& image);

Q_SIGNALS:
    // The contents changed (after the change count went up).
    void changed();

private:
    QClipboard* m_clipboard;
    int m_changeCount = 0;
};

} // namespace platform
