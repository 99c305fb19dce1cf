#pragma once

#include "services/languages/LanguageItem.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// The pieces of a document job that need no network: wire codes, the
// request bodies, server paths and download addresses, and the names and
// places of saved files.
namespace DocTransfer {

// What the backend is told for a language: its full code, else its code.
QString wireCode(const LanguageItem& language);
// A new random UUID in upper case (boundaries, request ids, cache names).
QString upperUuid();

// The whole "parseImage" body: "from", "to", then the JPEG as "image.jpg".
QByteArray imageUploadBody(const QString& from, const QString& to, const QByteArray& jpeg,
                           const QString& boundary);

// The picture in a file, turned upright by its orientation tag; a null image
// when it cannot be read.
QImage loadUprightImage(const QString& path);
// Fits a w × h picture into 2048 × 1536 (never enlarged).
QSize uploadSize(QSize original);
// The picture at uploadSize(), transparency over white, as JPEG of quality
// 80; nothing when a step fails.
std::optional<QByteArray> scaledJPEGData(const QImage& image);

// The file's path on the server from a "finalResponse" result: trimmed, its
// first "/"-separated piece dropped, cut at the first line feed.
QString serverPathFromResult(const QString& result);
// The server path percent-encoded for a URL path (unreserved characters,
// sub-delimiters, ":", "@" and "/" stay) and resolved against `base`.
// Nothing unless the address keeps the base's scheme, host and port and
// lies under the base's path.
std::optional<QUrl> downloadURL(const QString& base, const QString& serverPath);

// The file name a download suggests: the Content-Disposition file name
// (filename*= or filename=), else the last component of the address. Only
// its last path component; empty when there is none.
QString suggestedFileName(const QByteArray& contentDisposition, const QUrl& url);

// "<source base>_translated_<first two letters of the target code>.<ext>",
// the extension taken from `suggestedName` when it is a known document or
// image format (letters and digits, at most 8), else the source's own.
QString outputFileName(const QString& sourceFileName, const QString& targetLanguageCode,
                       const QString& suggestedName = {});
// `fileName` in `folder`, or "<base> (2).<ext>", "(3)", ... when taken on
// disk or by `reserved`.
QString freeFilePath(const QString& folder, const QString& fileName,
                     const std::function<bool(const QString&)>& reserved = {});

// Puts `from` at `to`: a rename, or a copy into `to`'s folder and a rename
// when the two lie on different file systems. An existing file at `to` is
// replaced atomically (it stays until the new one is in place). `from` is
// gone afterwards on success. The file at `to` has the mode of a file the
// user makes, or 0600 from its creation on when `privateFile`. Blocking:
// call it off the main thread for large files.
bool placeFile(const QString& from, const QString& to, QString* error, bool keepSource = false,
               bool privateFile = false);

} // namespace DocTransfer
