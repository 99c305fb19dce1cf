#pragma once

#include "OfflineTranslator/OfflineError.h"
#include "platform/DiskSpace.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace OfflineTranslator {

// Failures of the file system while installing or removing packages: the
// code is the errno value.
inline const QString kFileSystemErrorDomain = QStringLiteral("FileSystemErrorDomain");
Error fileSystemError(int errnoValue, const QString& what);

// Failures of unpacking an archive.
inline const QString kUnzipErrorDomain = QStringLiteral("UnzipErrorDomain");
enum class UnzipError {
    cannotOpenArchive = 1,
    damagedArchive,
    unsafeEntryPath,
    linkEntry,
    encryptedEntry,
    duplicateEntry,
    tooManyEntries,
    tooLarge,
    // The disk would keep less than its reserve, or turned a write down as
    // full. The description is for the log: the user is told in the words a
    // download short of room gets.
    notEnoughSpace,
};

struct UnzipLimits {
    int64_t maxEntries = 10'000;
    int64_t maxTotalBytes = int64_t(4) << 30; // 4 GiB unpacked
    // Free space left on the destination's disk for everything else.
    int64_t keepFreeBytes = platform::kKeptFreeDiskBytes;
};

// Unpacks the zip archive `archivePath` (a file or a Qt resource) into the
// folder `destination`, which must not exist yet; it is created together
// with any missing parents, all of them private.
//
// The archive is checked as a whole before anything is written: an entry
// with an absolute path, a "." or ".." or empty segment, a backslash, a link,
// encryption, or a path that another entry already uses rejects it, and so do
// more entries or more unpacked bytes than the limits allow (the bytes are
// counted again while writing, so a header that lies does not help). Files
// are written 0600 and folders 0700 (the packages are the user's alone from
// the first byte), never over anything that exists.
//
// The disk keeps `keepFreeBytes` free: the unpacked sizes the archive
// declares must fit beside that reserve before the destination is made, and
// what is still to come is weighed against the free space again before each
// entry and every few megabytes while writing.
//
// On failure whatever was already written stays in `destination`; the
// caller removes it.
std::optional<Error> safeUnzip(const QString& archivePath, const QString& destination,
                               const UnzipLimits& limits = {});

} // namespace OfflineTranslator
