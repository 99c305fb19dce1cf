/*
 * Builds a JSON text message around a file's Base64 content without holding the whole file. open()
 * records the file's size, writes the JSON before and after the Base64 into m_head and m_tail, and
 * sums the exact total length. read() then hands out bytes in order from the head, the encoded
 * file and the tail. Whenever read() has handed out the previous slice, encodeMore() refills
 * m_encoded from the file in kReadBytes slices. m_position, m_encodedAt and m_fileLeft together
 * track how far the message has gone, and appendBase64() encodes each slice.
 */
#include "services/doc/DocumentMessage.h"

#include "platform/BackendPlatform.h"
#include "platform/JsonWriter.h"

void appendBase64(QByteArray& out, const char* data, qint64 size) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const qsizetype start = out.size();
    // Grows by the padded Base64 length up front, so the loops below can write through a raw
    // pointer without further resizing. Each group of 3 input bytes, or any started group, gives 4
    // characters: 7 bytes give (7 + 2) / 3 * 4 = 12.
    out.resize(start + (size + 2) / 3 * 4);
    char* o = out.data() + start;
    const auto* in = reinterpret_cast<const quint8*>(data);
    qint64 i = 0;
    for (; i + 3 <= size; i += 3) {
        const quint32 v = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | in[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One or two bytes are left over: two give three characters and one '=', and one gives two
    // characters and '=='.
    if (i < size) {
        const quint32 v = (quint32(in[i]) << 16) | (i + 1 < size ? quint32(in[i + 1]) << 8 : 0);
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

std::unique_ptr<DocumentMessage> DocumentMessage::open(const QString& path, const Fields& fields,
                                                       QString* error) {
    std::unique_ptr<DocumentMessage> message(new DocumentMessage);
    message->m_file.setFileName(path);
    if (!message->m_file.open(QIODevice::ReadOnly)) {
        *error = message->m_file.errorString();
        return nullptr;
    }
    // m_size below is computed from this size, so the message's declared length is fixed now; a
    // file that shrinks later makes encodeMore fail instead of sending fewer bytes.
    message->m_fileSize = message->m_file.size();
    message->m_fileLeft = message->m_fileSize;

    // Keys in a fixed order; Base64 needs no escaping inside a JSON string.
    QByteArray& head = message->m_head;
    head += "{\"extension\":";
    platform::appendJsonString(head, fields.extension);
    head += ",\"fileName\":";
    platform::appendJsonString(head, fields.fileName);
    head += ",\"from\":";
    platform::appendJsonString(head, fields.from);
    head += ",\"image\":\"";
    QByteArray& tail = message->m_tail;
    tail += "\",\"platform\":\"";
    tail += platform::kBackendPlatform;
    tail += "\",\"reqId\":";
    platform::appendJsonString(tail, fields.reqId);
    tail += ",\"to\":";
    platform::appendJsonString(tail, fields.to);
    tail += '}';
    message->m_size =
        head.size() + (message->m_fileSize + 2) / 3 * 4 + tail.size();
    return message;
}

bool DocumentMessage::encodeMore(QString* error) {
    const qint64 want = std::min(m_fileLeft, kReadBytes);
    if (m_readBuffer.size() < want)
        m_readBuffer.resize(want);
    qint64 got = 0;
    // QFile::read may return fewer bytes than asked, so this loops until the slice is full; 0
    // means the file ended early, a negative value means an error.
    while (got < want) {
        const qint64 read = m_file.read(m_readBuffer.data() + got, want - got);
        if (read < 0) {
            *error = QStringLiteral("Cannot read file: ") + m_file.errorString();
            return false;
        }
        if (read == 0) {
            *error = QStringLiteral("Cannot read file: The file changed while it was sent.");
            return false;
        }
        got += read;
    }
    m_fileLeft -= got;
    // Reached only after the previous slice has been handed out completely, so its bytes can be
    // dropped.
    m_encoded.resize(0);
    m_encodedAt = 0;
    appendBase64(m_encoded, m_readBuffer.constData(), got);
    return true;
}

bool DocumentMessage::read(QByteArray& out, qint64 maxBytes, QString* error) {
    const qint64 start = out.size();
    const qint64 imageEnd = m_size - m_tail.size();
    // Each pass copies from one of the three parts, taking at most what is left of that part and
    // of maxBytes, so one call may span parts. It stops when maxBytes have been appended or the
    // whole message is out.
    while (out.size() - start < maxBytes && m_position < m_size) {
        const qint64 room = maxBytes - (out.size() - start);
        qint64 taken = 0;
        if (m_position < m_head.size()) {
            taken = std::min(room, m_head.size() - m_position);
            out.append(m_head.constData() + m_position, taken);
        } else if (m_position < imageEnd) {
            if (m_encodedAt >= m_encoded.size() && !encodeMore(error))
                return false;
            taken = std::min(room, qint64(m_encoded.size() - m_encodedAt));
            out.append(m_encoded.constData() + m_encodedAt, taken);
            m_encodedAt += taken;
        } else {
            // Offset within the tail: with a 10-byte head, a 100-byte image and position 112, at
            // is 2.
            const qint64 at = m_position - imageEnd;
            taken = std::min(room, m_tail.size() - at);
            out.append(m_tail.constData() + at, taken);
        }
        m_position += taken;
    }
    return true;
}
