#include "platform/Leftovers.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform::Leftovers {
namespace {

// Taken while the program loads, before it can have written anything.
const std::chrono::system_clock::time_point runStart = std::chrono::system_clock::now();

bool changedBeforeThisRun(const struct stat& info) {
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) +
            std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return changed < runStart;
}

bool isLeftoverEntry(int folderFd, const QByteArray& name, Kind kind) {
    struct stat info {};
    if (::fstatat(folderFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const bool rightKind = kind == Kind::file ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode);
    return rightKind && info.st_uid == ::getuid() && changedBeforeThisRun(info);
}

// The folder opened without following a link at its last step.
int openFolder(const QString& folder) {
    return ::open(QFile::encodeName(folder).constData(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

int remove(const QString& folder, Kind kind,
           const std::function<bool(const QString&)>& isLeftover) {
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return 0;
    const int fd = openFolder(folder);
    if (fd < 0)
        return 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != ".." && isLeftover(QFile::decodeName(name)) &&
            isLeftoverEntry(::dirfd(dir), name, kind))
            names.append(name);
    }
    int removed = 0;
    for (const QByteArray& name : std::as_const(names)) {
        bool gone = false;
        if (kind == Kind::file) {
            gone = ::unlinkat(::dirfd(dir), name.constData(), 0) == 0;
        } else {
            // remove_all takes links inside the folder away without
            // following them.
            std::error_code error;
            const std::filesystem::path path =
                std::filesystem::path(QFile::encodeName(folder).toStdString()) / name.toStdString();
            gone = std::filesystem::remove_all(path, error) > 0 && !error;
        }
        if (gone) {
            ++removed;
            qCInfo(lcStorage, "removed %s left by an earlier run in %s", name.constData(),
                   qPrintable(folder));
        }
    }
    ::closedir(dir);
    return removed;
}

QString newMarkedName(QStringView prefix, QStringView suffix) {
    QString name = prefix.toString();
    name += QLatin1String(kMark);
    name += QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    name += suffix;
    return name;
}

bool isMarkedName(QStringView name, QStringView prefix, QStringView suffix) {
    const QLatin1String mark(kMark);
    constexpr qsizetype kUuidLength = 36;
    if (name.size() != prefix.size() + mark.size() + kUuidLength + suffix.size() ||
        !name.startsWith(prefix) || !name.endsWith(suffix) ||
        name.mid(prefix.size(), mark.size()) != mark)
        return false;
    const QStringView uuid = name.mid(prefix.size() + mark.size(), kUuidLength);
    for (qsizetype i = 0; i < kUuidLength; ++i) {
        const QChar c = uuid[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

QByteArray saveTemporaryName(const QByteArray& kept) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = kept + '.' + kMark;
    for (int i = 0; i < 6; ++i)
        name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
    return name;
}

bool isSaveLeftoverName(const QString& name) {
    // The kept file's name, then what the atomic save adds to it, up to the
    // very end of the name ("$" would also pass a line end after it).
    static const QRegularExpression pattern(QStringLiteral("\\A.+\\.") +
                                            QRegularExpression::escape(QLatin1String(kMark)) +
                                            QStringLiteral("[A-Za-z0-9]{6}\\z"));
    return pattern.match(name).hasMatch();
}

void removeSaveLeftoversLater() {
    QStringList folders;
    const QString settings = UserDefaults::standardFilePath();
    if (!settings.isEmpty())
        folders << QFileInfo(settings).absolutePath();
    if (const auto support = AppPaths::appSupportFolder())
        folders << *support;
    runOffMain([folders] {
        for (const QString& folder : folders)
            remove(folder, Kind::file, isSaveLeftoverName);
    });
}

} // namespace platform::Leftovers
