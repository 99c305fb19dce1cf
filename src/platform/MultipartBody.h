#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>
#include <vector>

namespace platform {

// A multipart/form-data request body, read as a device: text fields and
// file parts in the order they were added, closed by the final delimiter.
//
// A file part added by path is not read into memory: its file is opened
// when the part is added (so a file removed afterwards still reads) and its
// bytes are read as the body is read, as many as the file held then. A file
// that has shrunk since fails the read, so a body never goes out short.
//
// Every line ends in CR LF:
//   --B, Content-Disposition: form-data; name="N", empty line, the value
//   --B, Content-Disposition: form-data; name="N"; filename="F",
//     Content-Type: T, empty line, the bytes, then CR LF
//   --B--
// A file name's '"', CR and LF are percent-encoded so that no name can end
// its header; names, values and types are written as given.
class MultipartBody final : public QIODevice {
public:
    explicit MultipartBody(QByteArray boundary);
    ~MultipartBody() override;

    // A new boundary: a random UUID in upper case.
    static QByteArray newBoundary();

    const QByteArray& boundary() const { return m_boundary; }
    // "multipart/form-data; boundary=" and the boundary.
    QByteArray contentType() const;

    // Parts are added before the body is opened.
    void addField(const QByteArray& name, const QByteArray& value);
    void addFile(const QByteArray& name, const QString& fileName, const QByteArray& contentType,
                 const QByteArray& bytes);
    // False, and nothing added, when `path` is not a regular file that can
    // be opened for reading.
    bool addFile(const QByteArray& name, const QString& fileName, const QByteArray& contentType,
                 const QString& path);

    // Read-only; the final delimiter is added on the first open.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override;

    // The whole body in memory, for small bodies.
    QByteArray readWhole();

    // The pieces of a body, as the parts above write them.
    static QByteArray fieldBytes(const QByteArray& boundary, const QByteArray& name,
                                 const QByteArray& value);
    static QByteArray fileHead(const QByteArray& boundary, const QByteArray& name,
                               const QString& fileName, const QByteArray& contentType);
    static QByteArray fileEnd() { return QByteArrayLiteral("\r\n"); }
    static QByteArray closing(const QByteArray& boundary);
    static QString escapedFileName(const QString& name);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    struct Segment {
        QByteArray bytes;
        // A file part's bytes: its open descriptor (-1 once let go) and
        // the length it had when added.
        bool isFile = false;
        int fd = -1;
        qint64 length = 0;
        qint64 size() const { return isFile ? length : bytes.size(); }
    };
    void append(QByteArray bytes);

    QByteArray m_boundary;
    std::vector<Segment> m_segments;
    bool m_sealed = false;
};

} // namespace platform
