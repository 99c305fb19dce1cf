/*
 * Writes zip archives for tests through minizip, whose handle is kept as an opaque pointer and
 * cast back by zip(). Each entry stores a Unix mode and type in its external attributes and UTF-8
 * names. The add* methods all go through add(), except addFileWithDeclaredSize(), which deflates
 * the data itself so that the header can claim a different size. close() finishes the archive
 * once; the destructor calls it again harmlessly.
 */
#include "support/ZipWriter.h"

#include <QFile>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

namespace {

// By the zip standard, the high byte names the host system (3, Unix) and the low byte the spec
// version; this lets readers take the top 16 bits of the external attributes as a Unix mode.
constexpr unsigned long kMadeByUnix = (3u << 8) | 20u;

zipFile zip(void* handle) {
    return static_cast<zipFile>(handle);
}

// Raw deflate (no zlib header), as stored inside a zip entry.
QByteArray rawDeflate(const QByteArray& data) {
    z_stream stream{};
    // Negative window bits select raw deflate; memory level 8 is zlib's default.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound sizes the buffer so that a single Z_FINISH call can complete; anything else
    // yields an empty result.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

} // namespace

ZipWriter::ZipWriter(const QString& path) {
    // Creates or overwrites the archive. On failure m_zip stays null, every add fails, and close()
    // reports success.
    m_zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
}

ZipWriter::~ZipWriter() {
    close();
}

bool ZipWriter::add(const QString& name, const QByteArray& data, unsigned long unixMode,
                    const char* password) {
    if (!m_zip)
        return false;
    zip_fileinfo info{};
    // The upper 16 bits of the external attributes carry the Unix mode including its file type.
    info.external_fa = unixMode << 16;
    const QByteArray utf8 = name.toUtf8();
    // Passed as minizip's crcForCrypting, which encrypted entries need in their header;
    // unencrypted entries ignore it.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
    if (zipOpenNewFileInZip4_64(zip(m_zip), utf8.constData(), &info, nullptr, 0, nullptr, 0,
                                nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, password, crc, kMadeByUnix,
                                1u << 11 /* names are UTF-8 */, 0) != ZIP_OK)
        return false;
    // Empty data skips the write. The entry is closed whatever the write did, so the archive stays
    // usable.
    const bool written = data.isEmpty() || zipWriteInFileInZip(zip(m_zip), data.constData(),
                                                               unsigned(data.size())) == ZIP_OK;
    return zipCloseFileInZip(zip(m_zip)) == ZIP_OK && written;
}

bool ZipWriter::addFile(const QString& name, const QByteArray& data, unsigned mode) {
    // Only permission and special bits are taken from `mode`; the type is always a regular file.
    return add(name, data, S_IFREG | (mode & 07777), nullptr);
}

bool ZipWriter::addFolder(const QString& name) {
    return add(name, QByteArray(), S_IFDIR | 0755, nullptr);
}

bool ZipWriter::addSymlink(const QString& name, const QString& target) {
    // A symlink entry stores its target path as the entry's contents.
    return add(name, QFile::encodeName(target), S_IFLNK | 0777, nullptr);
}

bool ZipWriter::addEncryptedFile(const QString& name, const QByteArray& data,
                                 const QByteArray& password) {
    return add(name, data, S_IFREG | 0644, password.constData());
}

bool ZipWriter::addFileWithDeclaredSize(const QString& name, const QByteArray& data,
                                        quint64 declaredSize) {
    if (!m_zip)
        return false;
    zip_fileinfo info{};
    info.external_fa = (S_IFREG | 0644) << 16;
    const QByteArray utf8 = name.toUtf8();
    const QByteArray deflated = rawDeflate(data);
    // Raw mode (1) makes minizip store the bytes as given, so the data is deflated beforehand.
    if (zipOpenNewFileInZip4_64(zip(m_zip), utf8.constData(), &info, nullptr, 0, nullptr, 0,
                                nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1 /* raw */, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix,
                                1u << 11, 0) != ZIP_OK)
        return false;
    const bool written =
        zipWriteInFileInZip(zip(m_zip), deflated.constData(), unsigned(deflated.size())) == ZIP_OK;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
    // The CRC covers the real data, but `declaredSize` becomes the recorded uncompressed size, so
    // readers see a size that need not match the contents.
    return zipCloseFileInZipRaw64(zip(m_zip), declaredSize, crc) == ZIP_OK && written;
}

bool ZipWriter::close() {
    if (!m_zip)
        return true;
    const bool ok = zipClose(zip(m_zip), nullptr) == ZIP_OK;
    // Cleared so the destructor's call does nothing after an explicit close.
    m_zip = nullptr;
    return ok;
}

bool ZipWriter::write(const QString& path, const QList<QPair<QString, QByteArray>>& files) {
    ZipWriter writer(path);
    for (const auto& [name, data] : files) {
        // An early return leaves the destructor to close the partial archive.
        if (!writer.addFile(name, data))
            return false;
    }
    return writer.close();
}
