#pragma once

#include "platform/DiskSpace.h"
#include "platform/HttpClient.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class QTimer;

namespace platform {

// The platform's codes for a download whose file could not be made or
// written (beside the transport codes of HttpError).
namespace DownloadErrorCode {
inline constexpr int cannotCreateFile = -3000;
inline constexpr int cannotWriteToFile = -3003;
} // namespace DownloadErrorCode

// What one download may take, beside the request's time-out.
struct DownloadLimits {
    // The most bytes the body may have, when the caller knows what the file
    // can legitimately be (its declared size, the service's own bound);
    // 0: none. A body that declares or reaches more ends the download with
    // `dataLengthExceedsMaximum`. These bounds hold for a successful (2xx)
    // body; of an error page only the first kErrorPageBytes are kept, and
    // the caller gets the response with its status.
    qint64 maxBytes = 0;
    // Free space left on the file's disk for everything else: a download
    // that would eat into it ends with `cannotWriteToFile`.
    qint64 keepFreeBytes = kKeptFreeDiskBytes;
    // A download that receives less than `minBytesPerSecond` on average over
    // a window of this length (counted from the reply's headers) ends as
    // timed out, so a trickle cannot hold its place for ever. 0: no check.
    int slowWindowMs = 60000;
    qint64 minBytesPerSecond = 512;
};

// Bytes received so far and bytes announced (-1 or 0 when the server did
// not say).
using DownloadProgressHandler = std::function<void(qint64 received, qint64 expected)>;
// The response (any status) and the number of bytes now in the file, or the
// error. After an error there is no file.
using DownloadCompletion = std::function<void(std::optional<HttpResponse> response,
                                              qint64 bytesWritten, std::optional<HttpError> error)>;

// One GET whose body goes straight into a file as it arrives, so that a
// large archive is never held in memory. Tasks go through the shared
// client's network manager and can each be cancelled alone.
//
// Created suspended: nothing is sent until resume(). The file is created (or
// truncated) by resume(), readable and writable by the user alone (0600). The progress handler runs on the main thread as
// data arrives; the completion runs exactly once, on the main thread, after
// the call that caused it has returned. A started task keeps itself alive
// until its completion has run.
//
// `request.timeoutMs` is the longest time allowed without any data arriving
// (0: no limit); the method is always GET. Redirects are followed over
// http(s) only and never from HTTPS to HTTP; a request that carries headers
// of its own (a credential) is never redirected to another origin.
class HttpDownloadTask : public QObject, public std::enable_shared_from_this<HttpDownloadTask> {
    Q_OBJECT
public:
    static std::shared_ptr<HttpDownloadTask> create(HttpRequest request, QString filePath,
                                                    DownloadProgressHandler progress,
                                                    DownloadCompletion completion,
                                                    DownloadLimits limits = {});
    ~HttpDownloadTask() override;

    void resume();
    // Ends the transfer and removes the partial file; the completion
    // reports `cancelled` unless the task had already finished.
    void cancel();
    bool isFinished() const { return m_finished; }
    const QString& filePath() const { return m_filePath; }

private:
    static constexpr qint64 kReadBufferBytes = 1024 * 1024;
    // The most of an error page (a status other than 2xx) kept in the file.
    static constexpr qint64 kErrorPageBytes = 64 * 1024;

    HttpDownloadTask(HttpRequest request, QString filePath, DownloadProgressHandler progress,
                     DownloadCompletion completion, DownloadLimits limits);
    void onReadyRead();
    void onMetaData();
    void checkRate();
    // Whether `more` bytes fit the limits; ends the download when not.
    bool admit(qint64 more);
    void onFinished();
    // Ends the transfer with the response and what is in the file.
    void complete();
    bool writeAvailable();
    void fail(int code, const QString& detail = {},
              HttpError::Refusal refusal = HttpError::Refusal::none);
    void failWith(const HttpError& error);
    void finish(std::optional<HttpResponse> response, std::optional<HttpError> error);
    void release();

    HttpRequest m_request;
    QString m_filePath;
    DownloadProgressHandler m_progress;
    DownloadCompletion m_completion;
    DownloadLimits m_limits;
    QPointer<QNetworkReply> m_reply;
    QTimer* m_idleTimer = nullptr;
    QTimer* m_rateTimer = nullptr;
    // Bytes received by the last rate check.
    qint64 m_receivedAtCheck = 0;
    qint64 m_received = 0;
    // Bytes written since the free space was last looked at.
    qint64 m_sinceSpaceCheck = 0;
    QFile m_file;
    QByteArray m_chunk;
    qint64 m_written = 0;
    std::shared_ptr<HttpDownloadTask> m_self;
    bool m_started = false;
    bool m_finished = false;
    bool m_fileCreated = false;
    // The reply's status is not a success: the body is an error page, kept
    // only in part and outside the download's bounds.
    bool m_errorPage = false;
};

} // namespace platform
