#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

Pasteboard& Pasteboard::general() {
    static Pasteboard* instance = new Pasteboard(QGuiApplication::clipboard(), qApp);
    return *instance;
}

Pasteboard::Pasteboard(QClipboard* clipboard, QObject* parent)
    : QObject(parent), m_clipboard(clipboard) {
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

QString Pasteboard::selectionString() const {
    if (!m_clipboard->supportsSelection())
        return {};
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Selection);
    return data && data->hasText() ? data->text() : QString();
}

QImage Pasteboard::image() const {
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasImage())
        return {};
    return qvariant_cast<QImage>(data->imageData());
}

void Pasteboard::clearContents() {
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
