/*
 * Builds a multipart/form-data body as a list of segments, either in-memory text or an open file
 * descriptor, and serves it through QIODevice. Parts added before the first open become text, and
 * neighbouring text is merged. A file added by path keeps its descriptor and the size it had then.
 * Opening seals the body with the closing delimiter, and later additions are ignored. readData
 * maps the position across the segments and reads files with pread; close releases the
 * descriptors, after which open fails.
 */
#include "platform/MultipartBody.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

MultipartBody::MultipartBody(QByteArray boundary) : m_boundary(std::move(boundary)) {}

// Releases descriptors still held by a body that was never closed; close() has already set the
// released ones to -1.
MultipartBody::~MultipartBody() {
    for (Segment& segment : m_segments)
        if (segment.fd >= 0)
            ::close(segment.fd);
}

QByteArray MultipartBody::newBoundary() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

QByteArray MultipartBody::contentType() const {
    return "multipart/form-data; boundary=" + m_boundary;
}

QByteArray MultipartBody::fieldBytes(const QByteArray& boundary, const QByteArray& name,
                                     const QByteArray& value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
           value + "\r\n";
}

QByteArray MultipartBody::fileHead(const QByteArray& boundary, const QByteArray& name,
                                   const QString& fileName, const QByteArray& contentType) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
           "\"; filename=\"" + escapedFileName(fileName).toUtf8() + "\"\r\nContent-Type: " +
           contentType + "\r\n\r\n";
}

QByteArray MultipartBody::closing(const QByteArray& boundary) {
    return "--" + boundary + "--\r\n";
}

QString MultipartBody::escapedFileName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('"'))
            out += QStringLiteral("%22");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("%0D");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("%0A");
        else
            out += c;
    }
    return out;
}

void MultipartBody::append(QByteArray bytes) {
    // Neighbouring text is kept as one piece.
    if (!m_segments.empty() && !m_segments.back().isFile)
        m_segments.back().bytes += bytes;
    else
        m_segments.push_back({std::move(bytes)});
}

void MultipartBody::addField(const QByteArray& name, const QByteArray& value) {
    // Once sealed, a part is dropped silently, because the closing delimiter is already in place.
    if (m_sealed)
        return;
    append(fieldBytes(m_boundary, name, value));
}

void MultipartBody::addFile(const QByteArray& name, const QString& fileName,
                            const QByteArray& contentType, const QByteArray& bytes) {
    if (m_sealed)
        return;
    // The in-memory file part is plain text: header, bytes and trailing CR LF, merged with
    // neighbouring text.
    append(fileHead(m_boundary, name, fileName, contentType) + bytes + fileEnd());
}

bool MultipartBody::addFile(const QByteArray& name, const QString& fileName,
                            const QByteArray& contentType, const QString& path) {
    if (m_sealed)
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // Only regular files are accepted, because their st_size is the length that will be sent;
    // anything else is refused before a byte is appended.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    append(fileHead(m_boundary, name, fileName, contentType));
    Segment file;
    file.isFile = true;
    file.fd = fd;
    // Fixed now: bytes the file gains later are not sent, and a file that shrinks fails readData.
    file.length = qint64(info.st_size);
    m_segments.push_back(std::move(file));
    append(fileEnd());
    return true;
}

bool MultipartBody::open(OpenMode mode) {
    if ((mode & WriteOnly) || !(mode & ReadOnly))
        return false;
    // Sealing happens only once, so a reopen adds no second closing delimiter.
    if (!m_sealed) {
        append(closing(m_boundary));
        m_sealed = true;
    }
    for (const Segment& segment : m_segments)
        if (segment.isFile && segment.fd < 0)
            return false; // its files were let go by close()
    // Unbuffered, so that pos() is the place readData() reads from.
    return QIODevice::open(mode | Unbuffered);
}

void MultipartBody::close() {
    QIODevice::close();
    // The files are let go at once: a sent body is not read again.
    for (Segment& segment : m_segments)
        if (segment.fd >= 0) {
            ::close(segment.fd);
            segment.fd = -1;
        }
}

qint64 MultipartBody::size() const {
    qint64 total = 0;
    for (const Segment& segment : m_segments)
        total += segment.size();
    // Before sealing, the delimiter that open will add is counted, so the size is the same before
    // and after open.
    if (!m_sealed)
        total += closing(m_boundary).size();
    return total;
}

QByteArray MultipartBody::readWhole() {
    if (!isOpen() && !open(ReadOnly))
        return {};
    // Reads from the start, whatever was read before.
    seek(0);
    return readAll();
}

qint64 MultipartBody::readData(char* data, qint64 maxSize) {
    // pos() is an absolute offset, reduced by each skipped segment's size until it falls inside
    // one. Example: with segments of 100 and 50 bytes and pos 120, the first is skipped and
    // reading starts 20 bytes into the second.
    qint64 at = pos();
    qint64 done = 0;
    for (const Segment& segment : m_segments) {
        if (done >= maxSize)
            break;
        const qint64 length = segment.size();
        if (at >= length) {
            at -= length;
            continue;
        }
        const qint64 want = std::min(length - at, maxSize - done);
        if (segment.isFile && segment.fd < 0) {
            setErrorString(QStringLiteral("The body's file was closed"));
            return -1;
        }
        if (!segment.isFile) {
            std::memcpy(data + done, segment.bytes.constData() + at, size_t(want));
            done += want;
        } else {
            qint64 got = 0;
            // pread may return fewer bytes than asked, so the loop repeats; EINTR retries without
            // counting anything.
            while (got < want) {
                const ssize_t n = ::pread(segment.fd, data + done + got, size_t(want - got),
                                          off_t(at + got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    // The file shrank or cannot be read: the body would go
                    // out short, so it does not go out at all.
                    setErrorString(n == 0 ? QStringLiteral("The file changed while it was sent")
                                          : QString::fromLocal8Bit(std::strerror(errno)));
                    return -1;
                }
                got += n;
            }
            done += want;
        }
        // Every segment after the first one read starts at its beginning.
        at = 0;
    }
    return done;
}

qint64 MultipartBody::writeData(const char*, qint64) {
    return -1;
}

} // namespace platform
