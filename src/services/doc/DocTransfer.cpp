/*
 * Helpers for sending a document or image to the translation server and saving what comes back.
 * For upload, an image is read upright, scaled to fit 2048 by 1536, flattened onto white and
 * encoded as JPEG, then wrapped with the language codes in a multipart body. For download, the
 * server's reply yields a path that is resolved against a base URL and kept only if it stays under
 * that base. The file name comes from Content-Disposition or the URL, and a free local path is
 * chosen. placeFile then moves or copies the file into place with the chosen mode.
 */
#include "services/doc/DocTransfer.h"

#include "platform/Leftovers.h"
#include "platform/MultipartBody.h"
#include "services/doc/DocTranslatorService.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QUuid>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DocTransfer {

// Uses the full code when the language has one, otherwise its short code.
QString wireCode(const LanguageItem& language) {
    return language.fullCode().value_or(language.code());
}

QString upperUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QByteArray imageUploadBody(const QString& from, const QString& to, const QByteArray& jpeg,
                           const QString& boundary) {
    platform::MultipartBody body(boundary.toUtf8());
    body.addField("from", from.toUtf8());
    body.addField("to", to.toUtf8());
    body.addFile("file", QStringLiteral("image.jpg"), "image/jpeg", jpeg);
    return body.readWhole();
}

QImage loadUprightImage(const QString& path) {
    QImageReader reader(path);
    // A photo taken sideways is stored with a tag that says how to turn it.
    reader.setAutoTransform(true);
    return reader.read();
}

QSize uploadSize(QSize original) {
    const int w = original.width(), h = original.height();
    if (w <= 2048 && h <= 1536)
        return original;
    // The smaller ratio keeps the aspect: 4000x3000 gives 0.512 and 2048x1536, and 3000x1000 gives
    // min(0.683, 1.536) = 0.683 and 2048x683. The max with 1 stops a very thin image from rounding
    // to zero: 10000x1 gets height 1.
    const double s = std::min(2048.0 / w, 1536.0 / h);
    return QSize(std::max(1, int(std::lround(w * s))), std::max(1, int(std::lround(h * s))));
}

std::optional<QByteArray> scaledJPEGData(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    const QSize size = uploadSize(image.size());
    // JPEG has no transparency: what is see-through lies on white.
    QImage canvas(size, QImage::Format_RGB32);
    if (canvas.isNull())
        return std::nullopt;
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(QPoint(0, 0), size), image);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // JPEG quality is 80; an empty buffer after a reported success also counts as failure.
    if (!canvas.save(&buffer, "JPG", 80) || jpeg.isEmpty())
        return std::nullopt;
    return jpeg;
}

// Drops everything up to the first slash and keeps the first line: "x/files/a.pdf\nmore" becomes
// "files/a.pdf", while a reply with no slash becomes an empty string.
QString serverPathFromResult(const QString& result) {
    QStringList pieces = result.trimmed().split(u'/');
    pieces.removeFirst();
    return pieces.join(u'/').split(u'\n').first();
}

std::optional<QUrl> downloadURL(const QString& base, const QString& serverPath) {
    const QUrl baseURL(base, QUrl::StrictMode);
    if (!baseURL.isValid() || baseURL.isRelative() || baseURL.host().isEmpty())
        return std::nullopt;
    // '/' stays unescaped so the path keeps its segments; spaces, '?', '#' and '%' are
    // percent-encoded, so the path cannot add a query or fragment.
    QByteArray encoded = QUrl::toPercentEncoding(serverPath, "!$&'()*+,;=:@/");
    // A relative path whose first piece holds ":" would read as a scheme.
    if (!encoded.startsWith('/'))
        encoded.prepend("./");
    const QUrl relative = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!relative.isValid())
        return std::nullopt;
    const QUrl resolved = baseURL.resolved(relative);
    if (!resolved.isValid() || resolved.scheme() != baseURL.scheme() ||
        resolved.host() != baseURL.host() || resolved.port() != baseURL.port() ||
        !resolved.userInfo().isEmpty())
        return std::nullopt;
    QString basePath = baseURL.path(QUrl::FullyEncoded);
    if (!basePath.endsWith(u'/'))
        basePath += u'/';
    const QString path = resolved.path(QUrl::FullyEncoded);
    if (!path.startsWith(basePath))
        return std::nullopt;
    return resolved;
}

namespace {

// Keeps what follows the last slash or backslash, so "..\a\b.pdf" becomes "b.pdf"; "." and ".."
// give an empty string, which callers treat as no name.
QString lastComponent(QString name) {
    name.replace(u'\\', u'/');
    const qsizetype slash = name.lastIndexOf(u'/');
    if (slash >= 0)
        name = name.mid(slash + 1);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    return name;
}

// The value of `key` in a header's parameters, quotes removed.
std::optional<QByteArray> parameter(const QByteArray& header, const QByteArray& key) {
    for (const QByteArray& raw : header.split(';')) {
        const QByteArray part = raw.trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != key)
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

QString extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString baseNameOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot is not treated as an extension, so ".bashrc" keeps its whole name as the base.
    return dot <= 0 ? name : name.left(dot);
}

bool isKnownExtension(const QString& extension) {
    // Only one to eight ASCII letters or digits pass; the rest is compared in lower case against
    // document types and the service's image extensions.
    if (extension.isEmpty() || extension.size() > 8)
        return false;
    for (const QChar c : extension)
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    const QString lower = extension.toLower();
    // Built once on the first call; C++ initialises a function-local static thread-safely.
    static const QStringList known = [] {
        QStringList all;
        all << QStringList{"pdf", "docx", "doc", "rtf", "txt", "html", "odt", "pptx",
                           "xlsx", "xls", "csv", "xml"}
            << DocTranslatorService::imageExtensions();
        return all;
    }();
    return known.contains(lower);
}

} // namespace

QString suggestedFileName(const QByteArray& contentDisposition, const QUrl& url) {
    // filename* is tried before filename, and a value not of the form charset'language'text is
    // skipped. Example: UTF-8''r%C3%A9sum%C3%A9.pdf gives résumé.pdf, decoded as UTF-8 whatever
    // charset it names.
    if (const auto extended = parameter(contentDisposition, "filename*")) {
        // RFC 5987: charset'language'percent-encoded text.
        const QList<QByteArray> parts = extended->split('\'');
        if (parts.size() == 3) {
            const QString name = lastComponent(QUrl::fromPercentEncoding(parts[2]));
            if (!name.isEmpty())
                return name;
        }
    }
    if (const auto plain = parameter(contentDisposition, "filename")) {
        const QString name = lastComponent(QString::fromUtf8(*plain));
        if (!name.isEmpty())
            return name;
    }
    // Last resort: the final piece of the URL path, which may be empty.
    return lastComponent(url.path());
}

QString outputFileName(const QString& sourceFileName, const QString& targetLanguageCode,
                       const QString& suggestedName) {
    const QString source = lastComponent(sourceFileName);
    const QString suggestedExtension = extensionOf(lastComponent(suggestedName));
    // The suggested extension wins only if it is recognised; otherwise the source's extension is
    // kept. Example: "report.docx", target "de-DE", suggested "report.pdf" gives
    // "report_translated_de.pdf".
    const QString extension =
        isKnownExtension(suggestedExtension) ? suggestedExtension : extensionOf(source);
    return baseNameOf(source) + QStringLiteral("_translated_") + targetLanguageCode.left(2) +
           u'.' + extension;
}

QString freeFilePath(const QString& folder, const QString& fileName,
                     const std::function<bool(const QString&)>& reserved) {
    const QDir dir(folder);
    QString candidate = dir.filePath(fileName);
    const QString base = baseNameOf(fileName);
    const QString extension = extensionOf(fileName);
    const auto taken = [&](const QString& path) {
        return QFileInfo::exists(path) || QFileInfo(path).isSymLink() ||
               (reserved && reserved(path));
    };
    // Numbering starts at 2: if "a.pdf" is taken, the next tries are "a (2).pdf", then "a
    // (3).pdf". A symlink counts as taken even when it dangles, and reserved lets the caller hold
    // back names not yet on disk.
    for (int n = 2; taken(candidate); ++n) {
        const QString numbered = base + QStringLiteral(" (%1)").arg(n);
        // A name without a dot gets no dot; "a." keeps its dot and becomes "a (2).".
        candidate = dir.filePath(extension.isEmpty() && !fileName.contains(u'.')
                                     ? numbered
                                     : numbered + u'.' + extension);
    }
    return candidate;
}

namespace {

// The mode a file of the user's gets when it is made: 0666 less the
// process's umask (read without changing it, as other threads may be
// creating files meanwhile).
mode_t usualFileMode() {
    // Parsed as octal from the Umask line; if the file or the line is missing, 022 is assumed,
    // which gives 0644.
    static const mode_t mode = [] {
        mode_t mask = 022;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        mask = mode_t(value);
                }
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

// Copies `from` into the new file `to`, which is created with `mode`.
bool copyInto(const QString& from, const QString& to, mode_t mode, QString* error) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    // O_EXCL with O_CREAT fails if anything, even a symlink, already sits at the path, so the copy
    // never writes through an existing file.
    const int fd = ::open(QFile::encodeName(to).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    QFile target;
    // AutoCloseHandle gives fd to target, which closes it when it goes out of scope; the explicit
    // close covers only a failed open.
    if (!target.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = target.errorString();
        return false;
    }
    // Copies in 1 MiB chunks; a short write counts as failure.
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(buffer.data(), buffer.size());
        if (read < 0) {
            *error = source.errorString();
            return false;
        }
        if (read == 0)
            break;
        if (target.write(buffer.constData(), read) != read) {
            *error = target.errorString();
            return false;
        }
    }
    if (!target.flush()) {
        *error = target.errorString();
        return false;
    }
    return true;
}

} // namespace

bool placeFile(const QString& from, const QString& to, QString* error, bool keepSource,
               bool privateFile) {
    // A private file gets 0600 whatever the umask; any other file gets the umask-based mode, such
    // as 0644.
    const mode_t mode = privateFile ? mode_t(0600) : usualFileMode();
    const QFileInfo target(to);
    if (!QDir().mkpath(target.absolutePath())) {
        if (error)
            *error = QStringLiteral("Cannot create the folder %1").arg(target.absolutePath());
        return false;
    }
    const QByteArray toPath = QFile::encodeName(target.absoluteFilePath());
    // If the rename fails for any reason, or keepSource asks for a copy, the copy path below runs
    // instead.
    if (!keepSource && std::rename(QFile::encodeName(from).constData(), toPath.constData()) == 0) {
        // A download waits in a private file; in its place it has the mode
        // of any file the user makes.
        ::chmod(toPath.constData(), mode);
        return true;
    }
    // Another file system (or a copy wanted): copy beside the target first,
    // then rename over it, so an existing file is only replaced whole.
    const QString temporary =
        target.absolutePath() + u'/' +
        platform::Leftovers::newMarkedName(QString(u'.' + target.fileName() + u'.'), u".part");
    QString copyError;
    // The temporary file sits beside the target, named from a dot, the target's name and a .part
    // suffix, so the final rename stays on one file system; on failure it is removed.
    if (!copyInto(from, temporary, mode, &copyError)) {
        if (error)
            *error = copyError;
        QFile::remove(temporary);
        return false;
    }
    if (std::rename(QFile::encodeName(temporary).constData(), toPath.constData()) != 0) {
        if (error)
            *error = QStringLiteral("Cannot move the file to %1").arg(target.absoluteFilePath());
        QFile::remove(temporary);
        return false;
    }
    // The source is removed only after the target is in place, and a failed removal is not
    // reported.
    if (!keepSource)
        QFile::remove(from);
    return true;
}

} // namespace DocTransfer
