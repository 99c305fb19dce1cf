#include "platform/HttpDownload.h"

#include "platform/DiskSpace.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

namespace platform {
namespace {

// The free space looked at again after this many bytes were written.
constexpr qint64 kSpaceCheckBytes = 4 * 1024 * 1024;

QString describe(int code, const QString& detail, HttpError::Refusal refusal) {
    if (refusal == HttpError::Refusal::diskSpace)
        return QStringLiteral("refused: the disk would keep less than its reserve free");
    switch (code) {
    case DownloadErrorCode::cannotCreateFile:
        return QStringLiteral("The file could not be created: ") + detail;
    case DownloadErrorCode::cannotWriteToFile:
        return QStringLiteral("The file could not be written: ") + detail;
    case HttpError::unknown:
        return detail.isEmpty() ? httpErrorDescription(code) : detail;
    default:
        return httpErrorDescription(code);
    }
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

} // namespace

std::shared_ptr<HttpDownloadTask> HttpDownloadTask::create(HttpRequest request, QString filePath,
                                                           DownloadProgressHandler progress,
                                                           DownloadCompletion completion,
                                                           DownloadLimits limits) {
    return std::shared_ptr<HttpDownloadTask>(
        new HttpDownloadTask(std::move(request), std::move(filePath), std::move(progress),
                             std::move(completion), limits));
}

HttpDownloadTask::HttpDownloadTask(HttpRequest request, QString filePath,
                                   DownloadProgressHandler progress, DownloadCompletion completion,
                                   DownloadLimits limits)
    : m_request(std::move(request)), m_filePath(std::move(filePath)),
      m_progress(std::move(progress)), m_completion(std::move(completion)), m_limits(limits) {}

HttpDownloadTask::~HttpDownloadTask() {
    release();
}

void HttpDownloadTask::resume() {
    if (m_started || m_finished)
        return;
    m_started = true;
    m_self = shared_from_this();

    if (!m_request.url.isValid() || m_request.url.isEmpty()) {
        fail(HttpError::badURL);
        return;
    }
    m_file.setFileName(m_filePath);
    // Readable by the user alone from the first byte: what is downloaded
    // may sit in a shared temporary folder for a while.
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (m_filePath.isEmpty() || !m_file.open(QIODevice::WriteOnly | QIODevice::Truncate, owner)) {
        fail(DownloadErrorCode::cannotCreateFile, m_file.errorString());
        return;
    }
    m_fileCreated = true;
    // A file that was there already keeps its mode on opening.
    if (!m_file.setPermissions(owner)) {
        fail(DownloadErrorCode::cannotCreateFile, m_file.errorString());
        return;
    }

    QNetworkRequest request(m_request.url);
    for (const auto& [name, value] : m_request.headers)
        request.setRawHeader(name, value);
    // Headers of the caller's own may hold a credential: they stay with the
    // origin they were meant for. A bare request goes wherever http(s) leads,
    // except from HTTPS to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         m_request.headers.isEmpty()
                             ? QNetworkRequest::NoLessSafeRedirectPolicy
                             : QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = HttpClient::shared().manager()->get(request);
    // The body comes over in slices that are written as they arrive, so a
    // large file never sits in memory nor stalls the main thread at once.
    reply->setReadBufferSize(kReadBufferBytes);
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, &HttpDownloadTask::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &HttpDownloadTask::onFinished);
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpDownloadTask::onMetaData);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        m_received = std::max(m_received, received);
        if (m_idleTimer)
            m_idleTimer->start();
        if (m_progress)
            m_progress(received, total);
    });
    connect(reply, &QObject::destroyed, this, [this] {
        if (!m_finished)
            fail(HttpError::cancelled);
    });

    if (m_request.timeoutMs > 0) {
        m_idleTimer = new QTimer(this);
        m_idleTimer->setSingleShot(true);
        m_idleTimer->setInterval(m_request.timeoutMs);
        connect(m_idleTimer, &QTimer::timeout, this, [this] { fail(HttpError::timedOut); });
        m_idleTimer->start();
    }
}

void HttpDownloadTask::onMetaData() {
    if (m_finished || !m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The headers of a redirect say nothing about the file.
    if (status >= 300 && status <= 399)
        return;
    // The status comes first: an error page is no file, and the caller is
    // told the server's answer, whatever the page's length.
    m_errorPage = !isSuccess(status);
    const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 length = declared.isValid() ? declared.toLongLong() : 0;
    // A declared length past the bound or the free space ends it at once.
    if (!m_errorPage && !admit(length))
        return;
    if (m_limits.slowWindowMs > 0 && m_limits.minBytesPerSecond > 0 && !m_rateTimer) {
        m_rateTimer = new QTimer(this);
        m_rateTimer->setInterval(m_limits.slowWindowMs);
        connect(m_rateTimer, &QTimer::timeout, this, &HttpDownloadTask::checkRate);
        m_receivedAtCheck = m_received;
        m_rateTimer->start();
    }
}

void HttpDownloadTask::checkRate() {
    if (m_finished)
        return;
    const qint64 wanted = m_limits.minBytesPerSecond * m_limits.slowWindowMs / 1000;
    if (m_received - m_receivedAtCheck < wanted) {
        fail(HttpError::timedOut);
        return;
    }
    m_receivedAtCheck = m_received;
}

bool HttpDownloadTask::admit(qint64 more) {
    if (m_limits.maxBytes > 0 && m_written + more > m_limits.maxBytes) {
        fail(HttpError::dataLengthExceedsMaximum);
        return false;
    }
    // The disk is looked at before the first byte and every few megabytes
    // after; a write that fails anyway is caught where it happens.
    const bool look = m_written == 0 || m_sinceSpaceCheck + more >= kSpaceCheckBytes;
    m_sinceSpaceCheck = look ? 0 : m_sinceSpaceCheck + more;
    if (!look)
        return true;
    if (!hasRoomFor(m_filePath, more, m_limits.keepFreeBytes)) {
        fail(DownloadErrorCode::cannotWriteToFile, {}, HttpError::Refusal::diskSpace);
        return false;
    }
    return true;
}

void HttpDownloadTask::cancel() {
    if (m_finished)
        return;
    fail(HttpError::cancelled);
}

bool HttpDownloadTask::writeAvailable() {
    if (!m_reply)
        return false;
    // One buffer for every slice: no allocation per read.
    if (m_chunk.size() < kReadBufferBytes)
        m_chunk.resize(kReadBufferBytes);
    for (;;) {
        const qint64 read = m_reply->read(m_chunk.data(), m_chunk.size());
        if (read <= 0)
            return true;
        if (m_errorPage) {
            // Only the start of an error page is kept; once it is there (or
            // cannot be written) the response is what the caller gets.
            const qint64 keep = std::min(read, kErrorPageBytes - m_written);
            const bool written = m_file.write(m_chunk.constData(), keep) == keep;
            if (written)
                m_written += keep;
            if (!written || m_written >= kErrorPageBytes) {
                complete();
                return false;
            }
            continue;
        }
        if (!admit(read))
            return false;
        if (m_file.write(m_chunk.constData(), read) != read) {
            fail(DownloadErrorCode::cannotWriteToFile, m_file.errorString());
            return false;
        }
        m_written += read;
    }
}

void HttpDownloadTask::onReadyRead() {
    if (m_finished)
        return;
    if (m_idleTimer)
        m_idleTimer->start();
    writeAvailable();
}

void HttpDownloadTask::onFinished() {
    if (m_finished || !m_reply)
        return;
    QNetworkReply* reply = m_reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();

    if (error == QNetworkReply::InsecureRedirectError && !m_request.headers.isEmpty()) {
        failWith(refusedRedirectError());
        return;
    }
    // A redirect that was not followed is the 3xx response itself.
    const bool unfollowed = status.isValid() && status.toInt() >= 300 && status.toInt() <= 399 &&
                            isUnfollowedRedirect(error);
    if (!status.isValid() || !(isWholeStatusReply(error) || unfollowed)) {
        const int code =
            error == QNetworkReply::NoError ? int(HttpError::unknown) : httpErrorCode(error);
        fail(code, error == QNetworkReply::NoError ? QString() : reply->errorString());
        return;
    }
    if (!writeAvailable())
        return;
    complete();
}

void HttpDownloadTask::complete() {
    if (m_finished || !m_reply)
        return;
    // A whole file must be on the disk; an error page is kept as far as it went.
    if (!m_file.flush() && !m_errorPage) {
        fail(DownloadErrorCode::cannotWriteToFile, m_file.errorString());
        return;
    }
    m_file.close();

    const HttpResponse response = responseOf(*m_reply);
    if (m_errorPage)
        qCWarning(lcNetwork, "GET %s: HTTP %d, %lld bytes of the page kept",
                  qPrintable(logAddress(m_request.url)), response.statusCode,
                  static_cast<long long>(m_written));
    else
        qCDebug(lcNetwork, "GET %s: HTTP %d, %lld bytes to a file",
                qPrintable(logAddress(m_request.url)), response.statusCode,
                static_cast<long long>(m_written));
    release();
    finish(response, std::nullopt);
}

void HttpDownloadTask::fail(int code, const QString& detail, HttpError::Refusal refusal) {
    failWith(HttpError{code, describe(code, detail, refusal), detail, refusal});
}

void HttpDownloadTask::failWith(const HttpError& error) {
    if (m_finished)
        return;
    qCWarning(lcNetwork, "GET %s failed: %s (%d)", qPrintable(logAddress(m_request.url)),
              qPrintable(error.description), error.code);
    release();
    // A failed transfer leaves no file behind, not even a partial one.
    if (m_file.isOpen())
        m_file.close();
    if (m_fileCreated)
        QFile::remove(m_filePath);
    m_written = 0;
    finish(std::nullopt, error);
}

void HttpDownloadTask::release() {
    if (m_idleTimer)
        m_idleTimer->stop();
    if (m_rateTimer)
        m_rateTimer->stop();
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
}

void HttpDownloadTask::finish(std::optional<HttpResponse> response,
                              std::optional<HttpError> error) {
    if (m_finished)
        return;
    m_finished = true;
    std::shared_ptr<HttpDownloadTask> self = shared_from_this();
    m_self.reset();
    runOnMain([self = std::move(self), completion = std::move(m_completion),
               response = std::move(response), written = m_written,
               error = std::move(error)]() mutable {
        if (completion)
            completion(std::move(response), written, std::move(error));
    });
    m_completion = nullptr;
    m_progress = nullptr;
}

} // namespace platform
