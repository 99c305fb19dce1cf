#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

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
    // The image contents; null when the clipboard holds no image.
    QImage image() const;

    // Where readText() reads: the clipboard, or the text highlighted on the
    // desktop (the X primary selection).
    enum class Source { clipboard, highlighted };
    // How long readText() waits for another program to hand over its text.
    static constexpr int kReadTimeoutMs = 1000;
    // Reads the plain text of `source` without blocking: `done` runs once,
    // from the event loop, with the text, or with nullopt when there is
    // none, it is not text (an image) or its owner did not answer in time.
    void readText(Source source, std::function<void(std::optional<QString>)> done) const;

    // Empties the clipboard.
    void clearContents();
    // Replaces the contents with `text` as plain text only.
    void setString(const QString& text);
    // Makes `text` the desktop's highlighted text (the X primary
    // selection), as plain text; nothing where there is no such thing.
    void setSelectionString(const QString& text);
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
