#include "platform/HttpDownload.h"

#include "platform/Log.h"
#include "platform/SerialQueue.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace platform {
namespace {

QString describe(int code, const QString& detail) {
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

} // namespace

std::shared_ptr<HttpDownloadTask> HttpDownloadTask::create(HttpRequest request, QString filePath,
                                                           DownloadProgressHandler progress,
                                                           DownloadCompletion completion) {
    return std::shared_ptr<HttpDownloadTask>(new HttpDownloadTask(
        std::move(request), std::move(filePath), std::move(progress), std::move(completion)));
}

HttpDownloadTask::HttpDownloadTask(HttpRequest request, QString filePath,
                                   DownloadProgressHandler progress, DownloadCompletion completion)
    : m_request(std::move(request)), m_filePath(std::move(filePath)),
      m_progress(std::move(progress)), m_completion(std::move(completion)) {}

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
    QNetworkReply* reply = HttpClient::shared().manager()->get(request);
    // The body comes over in slices that are written as they arrive, so a
    // large file never sits in memory nor stalls the main thread at once.
    reply->setReadBufferSize(kReadBufferBytes);
    m_reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, &HttpDownloadTask::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &HttpDownloadTask::onFinished);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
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

    // A redirect that was not followed is the 3xx response itself.
    const bool unfollowed = status.isValid() && status.toInt() >= 300 && status.toInt() <= 399 &&
                            isUnfollowedRedirect(error);
    if (!status.isValid() || !(isWholeStatusReply(error) || unfollowed)) {
        const int code =
            error == QNetworkReply::NoError ? int(HttpError::unknown) : httpErrorCode(error);
        fail(code, reply->errorString());
        return;
    }
    if (!writeAvailable())
        return;
    if (!m_file.flush()) {
        fail(DownloadErrorCode::cannotWriteToFile, m_file.errorString());
        return;
    }
    m_file.close();

    const HttpResponse response = responseOf(*reply);
    qCDebug(lcNetwork, "GET %s: HTTP %d, %lld bytes to a file",
            qPrintable(logAddress(m_request.url)), response.statusCode,
            static_cast<long long>(m_written));
    release();
    finish(response, std::nullopt);
}

void HttpDownloadTask::fail(int code, const QString& detail) {
    if (m_finished)
        return;
    qCWarning(lcNetwork, "GET %s failed: %s (%d)", qPrintable(logAddress(m_request.url)),
              qPrintable(describe(code, detail)), code);
    release();
    // A failed transfer leaves no file behind, not even a partial one.
    if (m_file.isOpen())
        m_file.close();
    if (m_fileCreated)
        QFile::remove(m_filePath);
    m_written = 0;
    finish(std::nullopt, HttpError{code, describe(code, detail)});
}

void HttpDownloadTask::release() {
    if (m_idleTimer)
        m_idleTimer->stop();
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
