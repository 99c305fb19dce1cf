/*
 * Unpacks a zip archive into a new folder in two passes with minizip, reading through QFile so Qt
 * resource paths work like files. The first pass reads every entry header with readEntry. Before
 * anything touches the disk, it rejects unsafe names, links, encrypted entries, duplicates,
 * file/folder clashes and archives over the entry or size limits. The second pass creates the
 * destination, rewinds, and walks the same entries in order. It makes parent folders with
 * makeFolders and streams each file through writeEntry, which shares a Progress that enforces the
 * byte limit and the free-space reserve. The first error stops the work, and partial output is
 * left for the caller.
 */
#include "OfflineTranslator/SafeUnzip.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <variant>
#include <vector>

namespace OfflineTranslator {

// The errno value itself becomes the code, and the system's text for it follows the caller's
// message after ": ".
Error fileSystemError(int errnoValue, const QString& what) {
    return Error{kFileSystemErrorDomain, errnoValue,
                 what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errnoValue))};
}

namespace {

// The code is the UnzipError enumerator's integer value.
Error unzipError(UnzipError code, const QString& message) {
    return Error{kUnzipErrorDomain, int(code), message};
}

Error damagedArchive() {
    return unzipError(UnzipError::damagedArchive, QStringLiteral("The archive is damaged"));
}

Error tooLarge() {
    return unzipError(UnzipError::tooLarge,
                      QStringLiteral("The archive unpacks to more than its limit"));
}

Error notEnoughSpace() {
    // For the log: the service says it to the user in the words a download
    // short of room gets.
    return unzipError(UnzipError::notEnoughSpace,
                      QStringLiteral("the disk would keep less than its reserve free"));
}

// A failed write: lack of room (a full disk or quota, the largest file size
// this process may write) reads like the reserve running out.
Error writeFailure(int errnoValue, const QString& what) {
    // All three mean the write ran out of room rather than failed for another reason.
    if (errnoValue == ENOSPC || errnoValue == EDQUOT || errnoValue == EFBIG)
        return notEnoughSpace();
    return fileSystemError(errnoValue, what);
}

// The free space looked at again after this many bytes were written.
constexpr int64_t kSpaceCheckBytes = 4 * 1024 * 1024;

// What the second pass has written and has still to write.
struct Progress {
    int64_t total = 0;          // bytes written so far
    uint64_t declaredTotal = 0; // what the archive's headers add up to
    // Bytes written since the last hasRoom call; writeEntry asks again once this reaches
    // kSpaceCheckBytes.
    int64_t sinceSpaceCheck = 0;

    // Whether the rest of the package still fits beside the reserve.
    bool hasRoom(const QString& path, const UnzipLimits& limits) {
        // The counter resets whether or not room is found.
        sinceSpaceCheck = 0;
        // Written bytes can pass the declared total by up to one read before writeEntry stops,
        // hence the clamp. With 10 MiB declared and 4 MiB written, it asks for 6 MiB beyond
        // keepFreeBytes.
        const int64_t remaining = int64_t(declaredTotal) - total;
        return platform::hasRoomFor(path, remaining > 0 ? remaining : 0, limits.keepFreeBytes);
    }
};

// --- minizip reads through QFile, so Qt resources unpack like files ---------

voidpf ZCALLBACK qfileOpen(voidpf, const void* filename, int mode) {
    // Only reading is supported; an open for writing fails, and qfileWrite always reports 0 bytes.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    // The name is the QString pointer that safeUnzip passes to unzOpen2_64, not a char string.
    auto file = std::make_unique<QFile>(*static_cast<const QString*>(filename));
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    // minizip holds the QFile as its stream handle from here until qfileClose deletes it.
    return file.release();
}

uLong ZCALLBACK qfileRead(voidpf, voidpf stream, void* buf, uLong size) {
    const qint64 n = static_cast<QFile*>(stream)->read(static_cast<char*>(buf), qint64(size));
    // A read error comes back as 0 bytes; qfileError reports the QFile's error state separately.
    return n < 0 ? 0 : uLong(n);
}

uLong ZCALLBACK qfileWrite(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK qfileTell(voidpf, voidpf stream) {
    return ZPOS64_T(static_cast<QFile*>(stream)->pos());
}

// Returns 0 on success and -1 on a failed seek or unknown origin; with SEEK_CUR at position 100
// and offset 20, it seeks to 120.
long ZCALLBACK qfileSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<QFile*>(stream);
    qint64 base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = file->pos();
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = file->size();
        break;
    default:
        return -1;
    }
    return file->seek(base + qint64(offset)) ? 0 : -1;
}

int ZCALLBACK qfileClose(voidpf, voidpf stream) {
    delete static_cast<QFile*>(stream);
    return 0;
}

int ZCALLBACK qfileError(voidpf, voidpf stream) {
    return static_cast<QFile*>(stream)->error() == QFileDevice::NoError ? 0 : 1;
}

// Closes the unzFile on every return path of safeUnzip.
struct ArchiveCloser {
    void operator()(unzFile file) const { unzClose(file); }
};
using Archive = std::unique_ptr<std::remove_pointer_t<unzFile>, ArchiveCloser>;

// --- entries -----------------------------------------------------------------

struct Entry {
    QString path; // relative, "/"-separated, no trailing "/"
    bool isFolder = false;
    // Used both as the exact size writeEntry must produce and as this entry's share of the
    // declared total.
    uint64_t declaredSize = 0;
};

constexpr uLong kUnixHost = 3;
constexpr uLong kDarwinHost = 19;

// Reads the current entry's header and checks its name and kind.
std::variant<Entry, Error> readEntry(unzFile archive) {
    // The first call reads only the header to learn the name's length; the second fills a buffer
    // one byte longer.
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return damagedArchive();
    std::vector<char> nameBytes(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(archive, &info, nameBytes.data(), uLong(nameBytes.size()), nullptr,
                                0, nullptr, 0) != UNZ_OK)
        return damagedArchive();
    // Only size_filename bytes are kept, so an embedded NUL remains visible to the check below.
    const QByteArray raw(nameBytes.data(), qsizetype(info.size_filename));

    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString name = decoder(raw);
    const auto unsafe = [&name] {
        return unzipError(UnzipError::unsafeEntryPath,
                          QStringLiteral("The archive holds an unsafe path: ") + name);
    };
    // Refuses names that are not valid UTF-8, that hold a NUL or that are empty.
    if (decoder.hasError() || raw.contains('\0') || name.isEmpty())
        return unsafe();
    if (name.startsWith(u'/') || name.contains(u'\\'))
        return unsafe();

    Entry entry;
    QString path = name;
    // "a/b/" becomes path "a/b" with isFolder set.
    if (path.endsWith(u'/')) {
        entry.isFolder = true;
        path.chop(1);
    }
    const QStringList segments = path.split(u'/');
    for (const QString& segment : segments) {
        // Empty segments catch "a//b", and "." or ".." could step outside the destination.
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return unsafe();
    }
    entry.path = path;

    // The high byte of "version made by" names the host system. The upper 16 bits of the external
    // attributes are read as a Unix file mode only for the two hosts listed.
    const uLong host = info.version >> 8;
    if (host == kUnixHost || host == kDarwinHost) {
        const uLong mode = info.external_fa >> 16;
        if ((mode & S_IFMT) == S_IFLNK)
            return unzipError(UnzipError::linkEntry,
                              QStringLiteral("The archive holds a link: ") + name);
        if ((mode & S_IFMT) == S_IFDIR)
            entry.isFolder = true;
    }
    // Bit 0 of the entry's flags marks encryption; such entries are refused rather than read.
    if (info.flag & 1)
        return unzipError(UnzipError::encryptedEntry,
                          QStringLiteral("The archive holds an encrypted entry: ") + name);
    entry.declaredSize = info.uncompressed_size;
    return entry;
}

// --- writing -----------------------------------------------------------------

// Creates `path` as a folder unless it is one already (links do not count).
std::optional<Error> makeFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0)
        return std::nullopt;
    const int error = errno;
    struct stat st {};
    // lstat means a link to a folder does not count, and EEXIST on anything else is reported as a
    // failure.
    if (error == EEXIST && ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return std::nullopt;
    return writeFailure(error, QStringLiteral("Can't create the folder ") + path);
}

// Creates each prefix in turn: root "/d" and relative "a/b" make "/d/a", then "/d/a/b".
std::optional<Error> makeFolders(const QString& root, const QString& relative) {
    QString path = root;
    for (const QString& segment : relative.split(u'/')) {
        path += u'/' + segment;
        if (auto error = makeFolder(path))
            return error;
    }
    return std::nullopt;
}

// Writes the current entry to `path`, adding what it writes to `progress`.
std::optional<Error> writeEntry(unzFile archive, const Entry& entry, const QString& path,
                                Progress& progress, const UnzipLimits& limits) {
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        return unzipError(UnzipError::damagedArchive,
                          QStringLiteral("Can't read the archive entry ") + entry.path);
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL and O_NOFOLLOW make an existing name or a link fail instead of being overwritten or
    // followed.
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        // The entry opened above is closed on this path too before returning.
        unzCloseCurrentFile(archive);
        return writeFailure(error, QStringLiteral("Can't create the file ") + path);
    }
    std::optional<Error> result;
    uint64_t written = 0;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const int n = unzReadCurrentFile(archive, buffer.data(), unsigned(buffer.size()));
        // A return of 0 means the entry is fully read.
        if (n == 0)
            break;
        if (n < 0) {
            result = unzipError(UnzipError::damagedArchive,
                                QStringLiteral("Can't read the archive entry ") + entry.path);
            break;
        }
        written += uint64_t(n);
        progress.total += n;
        // Checked after each chunk, so at most one chunk past either limit is counted, and nothing
        // of that chunk is written.
        if (written > entry.declaredSize || progress.total > limits.maxTotalBytes) {
            result = tooLarge();
            break;
        }
        progress.sinceSpaceCheck += n;
        // With 256 KiB reads, this asks about free space after every 16 reads.
        if (progress.sinceSpaceCheck >= kSpaceCheckBytes && !progress.hasRoom(path, limits)) {
            result = notEnoughSpace();
            break;
        }
        qsizetype offset = 0;
        while (offset < n) {
            const ssize_t w = ::write(fd, buffer.data() + offset, size_t(n - offset));
            if (w < 0) {
                // Retries the same range, since nothing was written.
                if (errno == EINTR)
                    continue;
                result = writeFailure(errno, QStringLiteral("Can't write the file ") + path);
                break;
            }
            // A short write advances the offset, and the rest is written on the next turn.
            offset += w;
        }
        if (result)
            break;
    }
    // A close failure is reported only when nothing failed earlier.
    if (::close(fd) != 0 && !result)
        result = writeFailure(errno, QStringLiteral("Can't write the file ") + path);
    // Reports a checksum mismatch once the whole entry has been read.
    const int closed = unzCloseCurrentFile(archive);
    // A written size that differs from the header's, short or long, marks the entry as damaged.
    if (!result && (closed != UNZ_OK || written != entry.declaredSize))
        result = unzipError(UnzipError::damagedArchive,
                            QStringLiteral("The archive entry is damaged: ") + entry.path);
    return result;
}

bool isInside(const QString& root, const QString& path) {
    // cleanPath collapses "..", so an escaping path fails; the trailing "/" keeps "/d2/x" from
    // matching root "/d".
    return QDir::cleanPath(path).startsWith(root + u'/');
}

} // namespace

std::optional<Error> safeUnzip(const QString& archivePath, const QString& destination,
                               const UnzipLimits& limits) {
    zlib_filefunc64_def functions{qfileOpen, qfileRead,  qfileWrite, qfileTell,
                                  qfileSeek, qfileClose, qfileError, nullptr};
    // qfileOpen casts this QString pointer back; archivePath outlives archive because both live
    // for the whole call.
    const Archive archive(unzOpen2_64(&archivePath, &functions));
    if (!archive)
        return unzipError(UnzipError::cannotOpenArchive,
                          QStringLiteral("Can't open the archive ") + archivePath);

    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive.get(), &global) != UNZ_OK)
        return damagedArchive();
    const auto tooMany = [] {
        return unzipError(UnzipError::tooManyEntries,
                          QStringLiteral("The archive holds too many entries"));
    };
    // The header count is checked first; the loop below also stops archives that hold more entries
    // than they declare.
    if (global.number_entry > uint64_t(limits.maxEntries))
        return tooMany();

    // First pass: every entry is checked before anything is written.
    std::vector<Entry> entries;
    // Paths of file entries, used to catch duplicates and files standing where a folder is needed.
    QSet<QString> files;
    QSet<QString> folders;       // every folder some entry needs, named or implied
    QSet<QString> folderEntries; // folders the archive names itself
    // Sum of the declared sizes of file entries only.
    uint64_t declaredTotal = 0;
    int status = unzGoToFirstFile(archive.get());
    while (status == UNZ_OK) {
        if (int64_t(entries.size()) >= limits.maxEntries)
            return tooMany();
        auto read = readEntry(archive.get());
        if (auto* error = std::get_if<Error>(&read))
            return *error;
        Entry entry = std::get<Entry>(std::move(read));
        const auto duplicate = [&entry] {
            return unzipError(UnzipError::duplicateEntry,
                              QStringLiteral("The archive holds the path twice: ") + entry.path);
        };
        // A folder entry may come after the files inside it; only a folder
        // named twice is a duplicate.
        if (files.contains(entry.path) || (entry.isFolder && folderEntries.contains(entry.path)))
            return duplicate();
        // Every parent must be a folder, and a file must not sit where an
        // earlier entry needs a folder.
        const QStringList segments = entry.path.split(u'/');
        QString parent;
        // Walks each proper prefix: "a/b/c.txt" gives "a", then "a/b".
        for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
            parent += (i ? QStringLiteral("/") : QString()) + segments[i];
            if (files.contains(parent))
                return duplicate();
            folders.insert(parent);
        }
        if (entry.isFolder) {
            folders.insert(entry.path);
            folderEntries.insert(entry.path);
        } else {
            // An earlier entry needs this path as a folder.
            if (folders.contains(entry.path))
                return duplicate();
            files.insert(entry.path);
            declaredTotal += entry.declaredSize;
            // Stops as soon as the declared sizes add up past maxTotalBytes, before any byte is
            // written.
            if (declaredTotal > uint64_t(limits.maxTotalBytes))
                return tooLarge();
        }
        entries.push_back(std::move(entry));
        status = unzGoToNextFile(archive.get());
    }
    // Any other status means the entry list could not be walked to its end.
    if (status != UNZ_END_OF_LIST_OF_FILE)
        return damagedArchive();

    // Second pass: write. The destination is new, so nothing in it can be a
    // link, and every entry's path was checked above; the prefix test below
    // keeps that true should the checks ever change.
    const QString root = QDir::cleanPath(destination);
    // The call returns only a bool, so the error uses ENOENT.
    if (!platform::AppPaths::makePrivateFolder(QFileInfo(root).path()))
        return fileSystemError(ENOENT,
                               QStringLiteral("Can't create the folder ") + QFileInfo(root).path());
    Progress progress;
    progress.declaredTotal = declaredTotal;
    // The first check covers the whole declared total before the destination is made.
    if (!progress.hasRoom(QFileInfo(root).path(), limits))
        return notEnoughSpace();
    const QByteArray rootNative = QFile::encodeName(root);
    // There is no tolerance for EEXIST here: the destination must not exist yet.
    if (::mkdir(rootNative.constData(), 0700) != 0)
        return writeFailure(errno, QStringLiteral("Can't create the folder ") + root);

    // Rewinds, so the archive and the entries list advance in step and each entry matches the
    // archive's current one.
    status = unzGoToFirstFile(archive.get());
    for (const Entry& entry : entries) {
        // Refuses an archive that ends before the list checked in the first pass.
        if (status != UNZ_OK)
            return damagedArchive();
        const QString path = root + u'/' + entry.path;
        if (!isInside(root, path))
            return unzipError(UnzipError::unsafeEntryPath,
                              QStringLiteral("The archive holds an unsafe path: ") + entry.path);
        const qsizetype slash = entry.path.lastIndexOf(u'/');
        // Top-level entries need no parent folders; the index is never 0, since paths have no
        // empty segments.
        if (slash > 0) {
            if (auto error = makeFolders(root, entry.path.left(slash)))
                return error;
        }
        if (entry.isFolder) {
            if (auto error = makeFolder(path))
                return error;
        } else {
            // Checks before every file as well as every 4 MiB inside writeEntry, which also resets
            // the counter.
            if (!progress.hasRoom(root, limits))
                return notEnoughSpace();
            if (auto error = writeEntry(archive.get(), entry, path, progress, limits))
                return error;
        }
        status = unzGoToNextFile(archive.get());
    }
    return std::nullopt;
}

} // namespace OfflineTranslator
