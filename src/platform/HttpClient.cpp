/*
 * Wraps Qt's network access manager in one-shot tasks. dataTask() builds an HttpTask on the shared
 * manager, and resume() sends the request and arms the overall and inactivity timers. The reply's
 * signals, the timers or cancel() each lead to finish(), which runs once, logs the outcome and
 * hands the body, response and error to the completion through runOnMain. The free functions turn
 * Qt's reply errors into HttpError codes and messages and decide which replies count as a complete
 * HTTP response.
 */
#include "platform/HttpClient.h"

#include "platform/Log.h"
#include "platform/SerialQueue.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace platform {
namespace {

HttpError makeError(int code, const QString& detail = {}) {
    // Only an unknown error swaps its generic message for the detail; a known code keeps its fixed
    // text and carries the detail alongside.
    QString description = httpErrorDescription(code);
    if (code == HttpError::unknown && !detail.isEmpty())
        description = detail;
    return {code, description, detail};
}

QNetworkReply* send(QNetworkAccessManager& manager, const QNetworkRequest& request,
                    const QByteArray& method, const QByteArray& body, QIODevice* bodyDevice) {
    // A body device always goes through the custom path with the method as given.
    if (bodyDevice)
        return manager.sendCustomRequest(request, method, bodyDevice);
    if (method == "GET")
        return manager.get(request);
    if (method == "HEAD")
        return manager.head(request);
    // A DELETE that has a body goes through the custom path below, so the body is sent.
    if (method == "DELETE" && body.isEmpty())
        return manager.deleteResource(request);
    // POST and PUT go through the custom path too: Qt's own post() would add
    // a form Content-Type to a request that names none.
    if (method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE")
        return manager.sendCustomRequest(request, method, body);
    // Any other method is sent without a body, whatever body holds.
    return manager.sendCustomRequest(request, method);
}

} // namespace

QByteArray HttpResponse::header(const QByteArray& name) const {
    // The first header whose name matches in any letter case wins. A missing header and an empty
    // one both give an empty array.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool isWholeStatusReply(int qtNetworkError) {
    const auto error = static_cast<QNetworkReply::NetworkError>(qtNetworkError);
    const int value = qtNetworkError;
    // Qt reports HTTP 4xx and 5xx statuses as reply errors. These checks cover them through the
    // enum's numeric ranges, so such a reply still counts as a whole response with its status and
    // body.
    return error == QNetworkReply::NoError ||
           (value >= QNetworkReply::ContentAccessDenied &&
            value <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (value >= QNetworkReply::InternalServerError &&
            value <= QNetworkReply::UnknownServerError);
}

bool isUnfollowedRedirect(int qtNetworkError) {
    const auto error = static_cast<QNetworkReply::NetworkError>(qtNetworkError);
    // Combined with a 3xx status in onFinished(), these errors mark a redirect that was not
    // followed, and that 3xx response is handed back itself.
    return error == QNetworkReply::ProtocolUnknownError ||
           error == QNetworkReply::InsecureRedirectError ||
           error == QNetworkReply::TooManyRedirectsError;
}

int httpErrorCode(int qtNetworkError) {
    switch (static_cast<QNetworkReply::NetworkError>(qtNetworkError)) {
    case QNetworkReply::ConnectionRefusedError:
        return HttpError::cannotConnectToHost;
    case QNetworkReply::HostNotFoundError:
        return HttpError::cannotFindHost;
    case QNetworkReply::RemoteHostClosedError:
        return HttpError::networkConnectionLost;
    case QNetworkReply::TimeoutError:
        return HttpError::timedOut;
    case QNetworkReply::OperationCanceledError:
        return HttpError::cancelled;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return HttpError::notConnectedToInternet;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpError::secureConnectionFailed;
    case QNetworkReply::ProtocolUnknownError:
        return HttpError::unsupportedURL;
    default:
        // Any error not listed maps to unknown.
        return HttpError::unknown;
    }
}

HttpResponse responseOf(const QNetworkReply& reply) {
    HttpResponse response;
    response.url = reply.url();
    response.statusCode = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& [name, value] : reply.rawHeaderPairs())
        response.headers.append({name, value});
    return response;
}

HttpError refusedRedirectError() {
    return {HttpError::badServerResponse,
            QStringLiteral("The server redirected the request to another address; "
                           "it was not sent there."),
            {}, HttpError::Refusal::redirect};
}

std::optional<QUrl> requestURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // Strict parsing plus the scheme and host checks turn a bare path or other relative text, such
    // as "/a/b", into nullopt.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString httpErrorDescription(int code) {
    switch (code) {
    case HttpError::cancelled:
        return QStringLiteral("cancelled");
    case HttpError::badURL:
        return QStringLiteral("bad URL");
    case HttpError::timedOut:
        return QStringLiteral("The request timed out.");
    case HttpError::unsupportedURL:
        return QStringLiteral("unsupported URL");
    case HttpError::cannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case HttpError::cannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case HttpError::networkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case HttpError::notConnectedToInternet:
        return QStringLiteral("The Internet connection appears to be offline.");
    case HttpError::badServerResponse:
        return QStringLiteral("The server's response was not valid.");
    case HttpError::dataLengthExceedsMaximum:
        return QStringLiteral("The download is larger than allowed.");
    case HttpError::secureConnectionFailed:
        return QStringLiteral(
            "An SSL error has occurred and a secure connection to the server cannot be made.");
    default:
        return QStringLiteral("An unknown error occurred.");
    }
}

HttpTask::HttpTask(QNetworkAccessManager* manager, HttpRequest request, HttpCompletion completion)
    : m_manager(manager), m_request(std::move(request)), m_completion(std::move(completion)) {}

HttpTask::~HttpTask() {
    releaseReply();
}

void HttpTask::resume() {
    // A task is sent at most once, and a task cancelled before resume() is never sent.
    if (m_started || m_finished)
        return;
    m_started = true;
    // m_self keeps the task alive while the request runs, even if the caller drops its pointer;
    // finish() releases it. shared_from_this() also means the task must already be owned by a
    // shared_ptr, as dataTask() makes it.
    m_self = shared_from_this();

    if (!m_request.url.isValid() || m_request.url.isEmpty()) {
        abortWith(HttpError::badURL);
        return;
    }
    if (!m_manager) {
        abortWith(HttpError::cancelled);
        return;
    }

    QNetworkRequest request(m_request.url);
    for (const auto& [name, value] : m_request.headers)
        request.setRawHeader(name, value);
    // What a request of ours carries stays with the origin it was meant for.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    const QByteArray method = m_request.method.isEmpty() ? QByteArray("GET") : m_request.method;

    QIODevice* bodyDevice = nullptr;
    if (!m_request.bodyFile.isEmpty())
        bodyDevice = new QFile(m_request.bodyFile, this);
    else if (m_request.bodyDevice)
        bodyDevice = m_request.bodyDevice.get();
    // A device the caller already opened is used as it is; only a closed one is opened, read-only.
    if (bodyDevice && !bodyDevice->isOpen() && !bodyDevice->open(QIODevice::ReadOnly)) {
        const QString reason = bodyDevice->errorString();
        finish(std::nullopt, std::nullopt,
               HttpError{HttpError::unknown,
                         QStringLiteral("The request body cannot be read: ") + reason, reason});
        return;
    }
    QNetworkReply* reply = send(*m_manager, request, method, m_request.body, bodyDevice);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, &HttpTask::onFinished);
    // Qt closes an upload with a (0, 0) report, which would take a progress
    // bar back to nothing: only reports with a size pass.
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        if (total > 0)
            Q_EMIT uploadProgress(sent, total);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        const qint64 bound = m_request.maxBodyBytes;
        // For example, with maxBodyBytes 1000, a declared total of 5000 refuses the body at the
        // first report. An unknown total of -1 is caught once more than 1000 bytes have been
        // received.
        if (bound > 0 && (received > bound || total > bound)) {
            refuseOversizedBody();
            return;
        }
        Q_EMIT downloadProgress(received, total);
    });
    // A reply taken away under us (its manager destroyed) still ends the task.
    connect(reply, &QObject::destroyed, this, [this] {
        // releaseReply() disconnects the reply from the task first, so this fires only for a reply
        // deleted from elsewhere.
        if (!m_finished)
            finish(std::nullopt, std::nullopt, makeError(HttpError::cancelled));
    });

    if (m_request.timeoutMs > 0) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] {
            m_timedOut = true;
            abortWith(HttpError::timedOut);
        });
        m_timer->start(m_request.timeoutMs);
    }
    if (m_request.inactivityTimeoutMs > 0) {
        m_idleTimer = new QTimer(this);
        m_idleTimer->setSingleShot(true);
        connect(m_idleTimer, &QTimer::timeout, this, [this] {
            m_timedOut = true;
            abortWith(HttpError::timedOut);
        });
        // Each upload or download report and each header change restarts the idle timer. The
        // connections use the timer as context, so they end with it.
        const auto restart = [this] {
            if (m_idleTimer)
                m_idleTimer->start(m_request.inactivityTimeoutMs);
        };
        connect(reply, &QNetworkReply::uploadProgress, m_idleTimer, restart);
        connect(reply, &QNetworkReply::downloadProgress, m_idleTimer, restart);
        connect(reply, &QNetworkReply::metaDataChanged, m_idleTimer, restart);
        m_idleTimer->start(m_request.inactivityTimeoutMs);
    }
}

void HttpTask::cancel() {
    if (m_finished)
        return;
    m_cancelled = true;
    abortWith(HttpError::cancelled);
}

void HttpTask::abortWith(int code) {
    if (m_finished)
        return;
    // Releasing first stops both timers and aborts the reply with its connections already cut, so
    // onFinished() cannot run for it.
    releaseReply();
    finish(std::nullopt, std::nullopt, makeError(code));
}

void HttpTask::onFinished() {
    if (m_finished || !m_reply)
        return;
    QNetworkReply* reply = m_reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();

    // Under the same-origin policy this is a redirect to another origin.
    if (error == QNetworkReply::InsecureRedirectError) {
        qCWarning(lcNetwork, "%s %s: redirect to another origin refused",
                  m_request.method.constData(), qPrintable(logAddress(m_request.url)));
        releaseReply();
        finish(std::nullopt, std::nullopt, refusedRedirectError());
        return;
    }
    // A reply with an HTTP status and either no error or a 4xx/5xx error is a response. Its
    // headers and body go to the completion, and the caller judges the status.
    if (status.isValid() && isWholeStatusReply(error)) {
        const HttpResponse response = responseOf(*reply);
        const QByteArray data = reply->readAll();
        releaseReply();
        finish(data, response, std::nullopt);
        return;
    }
    // A 3xx reply that Qt did not follow finishes as a response with an empty body rather than as
    // an error.
    if (status.isValid() && status.toInt() >= 300 && status.toInt() <= 399 &&
        isUnfollowedRedirect(error)) {
        const HttpResponse response = responseOf(*reply);
        releaseReply();
        finish(QByteArray(), response, std::nullopt);
        return;
    }

    // For example, a reply with no status and HostNotFoundError gives cannotFindHost, with Qt's
    // own message as the detail.
    const int code = error == QNetworkReply::NoError ? HttpError::unknown : httpErrorCode(error);
    // A reply that ended without an error of its own has no words for it.
    const QString detail = error == QNetworkReply::NoError ? QString() : reply->errorString();
    releaseReply();
    finish(std::nullopt, std::nullopt, makeError(code, detail));
}

void HttpTask::logOutcome(const std::optional<HttpResponse>& response,
                          const std::optional<QByteArray>& data,
                          const std::optional<HttpError>& error) const {
    const QByteArray method = m_request.method.isEmpty() ? QByteArray("GET") : m_request.method;
    const QString address = logAddress(m_request.url);
    if (error) {
        // Cancellations log only at debug level. Every other error, and any status outside 200 to
        // 299 including 0, logs as a warning.
        if (error->code == HttpError::cancelled)
            qCDebug(lcNetwork, "%s %s: cancelled", method.constData(), qPrintable(address));
        else
            qCWarning(lcNetwork, "%s %s failed: %s (%d)", method.constData(), qPrintable(address),
                      qPrintable(error->description), error->code);
        return;
    }
    const int status = response ? response->statusCode : 0;
    const long long size = data ? static_cast<long long>(data->size()) : 0;
    if (status >= 200 && status <= 299)
        qCDebug(lcNetwork, "%s %s: HTTP %d, %lld bytes", method.constData(), qPrintable(address),
                status, size);
    else
        qCWarning(lcNetwork, "%s %s: HTTP %d, %lld bytes", method.constData(), qPrintable(address),
                  status, size);
}

void HttpTask::refuseOversizedBody() {
    if (m_finished || !m_reply)
        return;
    QNetworkReply* reply = m_reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    std::optional<HttpResponse> response;
    if (status.isValid())
        response = responseOf(*reply);
    qCWarning(lcNetwork, "%s %s: reply body over %lld bytes, not read",
              m_request.method.constData(), qPrintable(logAddress(m_request.url)),
              static_cast<long long>(m_request.maxBodyBytes));
    releaseReply();
    // When headers had arrived, an oversized body ends as a response with an empty body, so the
    // caller still sees the status. Otherwise it ends as an unknown error.
    if (response)
        finish(QByteArray(), response, std::nullopt);
    else
        finish(std::nullopt, std::nullopt, makeError(HttpError::unknown));
}

void HttpTask::releaseReply() {
    if (m_timer)
        m_timer->stop();
    if (m_idleTimer)
        m_idleTimer->stop();
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    // The reply is disconnected before abort(), whose finished signal would otherwise reach
    // onFinished().
    disconnect(reply, nullptr, this, nullptr);
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

void HttpTask::finish(std::optional<QByteArray> data, std::optional<HttpResponse> response,
                      std::optional<HttpError> error) {
    if (m_finished)
        return;
    // This is set before anything else, so every later finish, abort, cancel or reply callback
    // returns early.
    m_finished = true;
    logOutcome(response, data, error);
    // The body's files are let go now, not when the last pointer goes.
    if (m_request.bodyDevice)
        m_request.bodyDevice->close();
    // The queued call holds the task until the completion has run; from then
    // on only the caller's pointers keep it.
    std::shared_ptr<HttpTask> self = shared_from_this();
    m_self.reset();
    runOnMain([self = std::move(self), completion = std::move(m_completion), data = std::move(data),
               response = std::move(response), error = std::move(error)]() mutable {
        if (completion)
            completion(std::move(data), std::move(response), std::move(error));
    });
    // m_completion was moved into the queued call, and clearing it leaves the member empty.
    m_completion = nullptr;
}

HttpClient& HttpClient::shared() {
    // Deliberately never destroyed: a network manager must not be torn down
    // after the application object at exit.
    static HttpClient* const instance = new HttpClient;
    return *instance;
}

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

QNetworkAccessManager* HttpClient::manager() {
    // The manager is made on first use, not when the client is made.
    if (!m_manager)
        m_manager = std::make_unique<QNetworkAccessManager>();
    return m_manager.get();
}

std::shared_ptr<HttpTask> HttpClient::dataTask(HttpRequest request, HttpCompletion completion) {
    // The task comes back unstarted, and nothing is sent until resume() is called.
    return std::shared_ptr<HttpTask>(
        new HttpTask(manager(), std::move(request), std::move(completion)));
}

} // namespace platform
