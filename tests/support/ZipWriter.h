#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Writes zip archives for tests, including the unusual entries an unpacker
// must refuse (links, encrypted entries, headers that lie about their size).
class ZipWriter {
public:
    explicit ZipWriter(const QString& path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool isOpen() const { return m_zip != nullptr; }

    // A regular file (deflated, with the Unix permission bits `mode`). The
    // name is written as given.
    bool addFile(const QString& name, const QByteArray& data, unsigned mode = 0644);
    // A folder entry; `name` should end with "/".
    bool addFolder(const QString& name);
    // A symbolic link to `target`, marked as such in the Unix attributes.
    bool addSymlink(const QString& name, const QString& target);
    // A file encrypted with the traditional zip password scheme.
    bool addEncryptedFile(const QString& name, const QByteArray& data, const QByteArray& password);
    // A deflated file whose headers claim `declaredSize` bytes but the right
    // checksum of `data`.
    bool addFileWithDeclaredSize(const QString& name, const QByteArray& data, quint64 declaredSize);

    // Finishes the archive; also done by the destructor.
    bool close();

    // A whole archive of regular files (name, data), in the order given.
    static bool write(const QString& path, const QList<QPair<QString, QByteArray>>& files);

private:
    bool add(const QString& name, const QByteArray& data, unsigned long unixMode,
             const char* password);

    void* m_zip = nullptr;
};
