/*
 * Wraps a QClipboard so callers can read and write plain text and images, count changes and read
 * the clipboard or primary selection without blocking. The constructor hooks the clipboard's
 * dataChanged signal, which bumps the change count before emitting changed(). readText answers
 * through a callback. On X11, for the application's own clipboard, an x11 selection read bounded
 * by kReadTimeoutMs answers it. Elsewhere Qt's data is read at once and the callback is queued on
 * the event loop.
 */
#include "platform/Pasteboard.h"

#include "platform/X11Connection.h"
#include "platform/X11SelectionReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

namespace platform {

Pasteboard& Pasteboard::general() {
    // Created on the first call and parented to qApp, so the application object deletes it; the
    // QGuiApplication must already exist.
    static Pasteboard* instance = new Pasteboard(QGuiApplication::clipboard(), qApp);
    return *instance;
}

Pasteboard::Pasteboard(QClipboard* clipboard, QObject* parent)
    : QObject(parent), m_clipboard(clipboard) {
    // QClipboard::dataChanged covers the Clipboard mode only, so changes to the primary selection
    // leave the count alone.
    connect(m_clipboard, &QClipboard::dataChanged, this, [this] {
        ++m_changeCount;
        Q_EMIT changed();
    });
}

QString Pasteboard::string() const {
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    return data && data->hasText() ? data->text() : QString();
}

bool Pasteboard::hasString() const {
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    return data && data->hasText();
}

QImage Pasteboard::image() const {
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasImage())
        return {};
    return qvariant_cast<QImage>(data->imageData());
}

void Pasteboard::readText(Source source,
                          std::function<void(std::optional<QString>)> done) const {
    // On X11 the owner is asked through our own connection, never through
    // the toolkit, whose clipboard waits seconds for an owner that hangs.
    x11::Connection* x = x11::Connection::shared();
    // Only a pasteboard around the application's own clipboard takes this path; one built on
    // another QClipboard reads through Qt below.
    if (x && m_clipboard == QGuiApplication::clipboard()) {
        x11::readSelectionText(x,
                               source == Source::clipboard ? x->atom("CLIPBOARD")
                                                           : xcb_atom_t(XCB_ATOM_PRIMARY),
                               kReadTimeoutMs, std::move(done));
        return;
    }
    const QClipboard::Mode mode =
        source == Source::clipboard ? QClipboard::Clipboard : QClipboard::Selection;
    std::optional<QString> text;
    // Where the clipboard has no selection mode, a highlighted read yields nullopt.
    if (mode == QClipboard::Clipboard || m_clipboard->supportsSelection()) {
        const QMimeData* data = m_clipboard->mimeData(mode);
        if (data && data->hasText())
            text = data->text();
    }
    // Queued rather than called here, so done always runs later from the event loop, as on the X11
    // path; it is tied to this, so it is dropped if the pasteboard is destroyed first.
    QTimer::singleShot(0, this, [text, done = std::move(done)] { done(text); });
}

void Pasteboard::setSelectionString(const QString& text) {
    if (!m_clipboard->supportsSelection())
        return;
    // setMimeData hands ownership of data to the clipboard.
    auto* data = new QMimeData;
    data->setText(text);
    m_clipboard->setMimeData(data, QClipboard::Selection);
}

void Pasteboard::clearContents() {
    // Clears only the clipboard, never the primary selection.
    m_clipboard->clear(QClipboard::Clipboard);
}

void Pasteboard::setString(const QString& text) {
    // Plain text only: no HTML or other flavours that a receiver might prefer.
    auto* data = new QMimeData;
    data->setText(text);
    m_clipboard->setMimeData(data, QClipboard::Clipboard);
}

void Pasteboard::setImage(const QImage& image) {
    m_clipboard->setImage(image, QClipboard::Clipboard);
}

} // namespace platform
