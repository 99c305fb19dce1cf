#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace platform {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    // Sent as given; a name given twice keeps its last value. No Content-Type
    // is added when none is given.
    HttpHeaders headers;
    // Sent with POST, PUT, PATCH and DELETE.
    QByteArray body;
    // When set, the body is streamed from this file instead of `body`; a file
    // that cannot be opened ends the exchange with an error.
    QString bodyFile;
    // When set, the body is read from this device instead (random access,
    // with its size known, opened by the task if it is not open). The task
    // closes it when the exchange ends.
    std::shared_ptr<QIODevice> bodyDevice;
    // Ends the exchange when no byte went either way for this long; 0 means
    // no such limit.
    int inactivityTimeoutMs = 0;
    // Time allowed for the whole exchange; 0 means no limit.
    int timeoutMs = 60000;
    // The most bytes of reply body held in memory; a longer body is not read
    // on and the reply arrives with its status and an empty body, which no
    // reader takes for a good reply. 0 means no limit.
    qint64 maxBodyBytes = kDefaultMaxBodyBytes;

    // Far above any reply of ours (a reply is JSON of a few kilobytes to a
    // few megabytes); files are downloaded to disk, not through this.
    static constexpr qint64 kDefaultMaxBodyBytes = 32 * 1024 * 1024;
};

// A reply from the server, whatever its status: 4xx and 5xx are responses,
// not errors.
struct HttpResponse {
    QUrl url;
    int statusCode = 0;
    HttpHeaders headers;
    // The first header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray& name) const;
};

// A transport failure, with the platform's URL error code. `description` is
// the platform's own sentence for the logs; what a user reads is worded above
// the platform, from the code, `refusal` and `detail`.
struct HttpError {
    enum Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
    };
    // Where the platform itself refused to go on, which the code alone does
    // not tell.
    enum class Refusal {
        none,
        // A redirect to another origin (badServerResponse).
        redirect,
        // Less free disk space than a download must leave (cannotWriteToFile).
        diskSpace,
    };
    int code = unknown;
    QString description;
    // The system's or the network library's own words for the failure, when
    // it gave any (the reason a file could not be written, for instance).
    QString detail{};
    Refusal refusal = Refusal::none;
};

// Whether a reply that carries an HTTP status arrived whole: Qt raises its
// 4xx/5xx errors for such replies, and those are responses. Any other error
// that comes with a status broke off mid-reply, and the partial body must
// not pass for the whole.
bool isWholeStatusReply(int qtNetworkError);
// Whether Qt refused to follow a redirect (no usable Location, a step down
// from HTTPS, too many steps): the 3xx reply is then the response, with no
// body of its own.
bool isUnfollowedRedirect(int qtNetworkError);
// Maps a Qt network error that came without an HTTP response to our code.
int httpErrorCode(int qtNetworkError);
// A short sentence for one of our codes, for the logs.
QString httpErrorDescription(int code);
// The address, status and headers of a reply that carries an HTTP status.
HttpResponse responseOf(const QNetworkReply& reply);
// The error that ends an exchange whose server redirected it to another
// origin: what a request carries (a credential, the user's text) stays with
// the server it was meant for.
HttpError refusedRedirectError();
// `text` as an address a request can go to (strictly parsed, with a scheme
// and a host), or nothing.
std::optional<QUrl> requestURL(const QString& text);

// The outcome of one exchange: data and response, or an error.
using HttpCompletion =
    std::function<void(std::optional<QByteArray> data, std::optional<HttpResponse> response,
                       std::optional<HttpError> error)>;

// One request, created suspended: nothing is sent until resume(). The
// completion runs exactly once, on the main thread, always after the call
// that caused it has returned (cancel() included).
//
// Lifetime: a started task holds a reference to itself until its completion
// has run, so a caller may drop its pointer and the exchange still ends
// with exactly one completion; so does a task cancelled before it started.
// A task neither started nor cancelled is freed with its last pointer,
// without a completion. Tasks are owned by shared_ptr only: never
// give one a QObject parent.
class HttpTask : public QObject, public std::enable_shared_from_this<HttpTask> {
    Q_OBJECT
public:
    ~HttpTask() override;

    void resume();
    // Ends the exchange; the completion reports `cancelled` unless the task
    // had already finished.
    void cancel();
    bool isFinished() const { return m_finished; }
    const HttpRequest& request() const { return m_request; }

Q_SIGNALS:
    // Bytes sent and to send of the request body (uploads).
    void uploadProgress(qint64 sent, qint64 total);
    // Bytes received and expected of the reply body (-1 when unknown).
    void downloadProgress(qint64 received, qint64 total);

private:
    friend class HttpClient;
    HttpTask(QNetworkAccessManager* manager, HttpRequest request, HttpCompletion completion);
    void onFinished();
    // Ends a running or unstarted exchange with an error of ours.
    void abortWith(int code);
    // Ends an exchange whose body grew past the request's bound.
    void refuseOversizedBody();
    void finish(std::optional<QByteArray> data, std::optional<HttpResponse> response,
                std::optional<HttpError> error);
    void releaseReply();
    void logOutcome(const std::optional<HttpResponse>& response,
                    const std::optional<QByteArray>& data,
                    const std::optional<HttpError>& error) const;

    QPointer<QNetworkAccessManager> m_manager;
    HttpRequest m_request;
    HttpCompletion m_completion;
    QPointer<QNetworkReply> m_reply;
    QTimer* m_timer = nullptr;
    QTimer* m_idleTimer = nullptr;
    // Keeps a started task alive until it finishes.
    std::shared_ptr<HttpTask> m_self;
    bool m_started = false;
    bool m_finished = false;
    bool m_timedOut = false;
    bool m_cancelled = false;
};

// HTTP on QNetworkAccessManager, for the main thread. TLS certificates are
// always verified. Redirects are followed within the request's origin only:
// every request of ours carries a credential, an application key or the
// user's content, so a redirect to another scheme, host or port ends it with
// refusedRedirectError().
class HttpClient {
public:
    // The process-wide client. It is never destroyed, and its network
    // manager is made on the first request, not before.
    static HttpClient& shared();

    HttpClient();
    ~HttpClient();

    // A task for the request; the caller starts it with resume().
    std::shared_ptr<HttpTask> dataTask(HttpRequest request, HttpCompletion completion);

    // The client's network manager, shared by its requests and by the
    // downloads made on its thread (one pool of connections, one TLS setup).
    QNetworkAccessManager* manager();

private:

    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace platform
