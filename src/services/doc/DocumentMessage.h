#pragma once

#include "platform/WebSocketConnection.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>

// The one text message that carries a document to the backend: a JSON
// object with the whole file in Base64 ("image") and what the backend needs
// to know about it. Its length is known from the file's size, and its bytes
// are made from the file a slice at a time as the socket takes them, so a
// job holds a few slices of the file, never the file. Main thread.
class DocumentMessage final : public platform::WebSocketPayloadSource {
public:
    struct Fields {
        QString fileName;
        QString extension;
        QString from;
        QString to;
        QString reqId;
    };

    // Opens the file; nothing, with the system's description in `error`,
    // when it cannot be read.
    static std::unique_ptr<DocumentMessage> open(const QString& path, const Fields& fields,
                                                 QString* error);

    qint64 size() const override { return m_size; }
    qint64 fileSize() const { return m_fileSize; }
    // Fails with "Cannot read file: …" when the file cannot be read on, or
    // ends before the size it had when it was opened.
    bool read(QByteArray& out, qint64 maxBytes, QString* error) override;

    // File bytes read at a time (a multiple of 3, so Base64 needs no padding
    // inside the text).
    static constexpr qint64 kReadBytes = 3 * 64 * 1024;

private:
    DocumentMessage() = default;
    bool encodeMore(QString* error);

    QFile m_file;
    QByteArray m_head; // up to the opening quote of "image"
    QByteArray m_tail; // from its closing quote
    qint64 m_fileSize = 0;
    qint64 m_fileLeft = 0;
    qint64 m_size = 0;
    qint64 m_position = 0;
    // Base64 made from the file and not yet handed out.
    QByteArray m_encoded;
    qsizetype m_encodedAt = 0;
    QByteArray m_readBuffer;
};

// Standard Base64 of `size` bytes, with padding, appended to `out`.
void appendBase64(QByteArray& out, const char* data, qint64 size);
