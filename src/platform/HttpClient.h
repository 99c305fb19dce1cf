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

class QNetworkAccessManager;
class QNetworkReply;

namespace platform {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QUrl url;
    QByteArray method = "GET";
    HttpHeaders headers;
    QByteArray body;
    // Time allowed for the whole exchange; 0 means no limit.
    int timeoutMs = 60000;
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

// A transport failure, with the platform's URL error code.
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
        secureConnectionFailed = -1200,
    };
    int code = unknown;
    QString description;
};

// Maps a Qt network error that came without an HTTP response to our code.
int httpErrorCode(int qtNetworkError);

// The outcome of one exchange: data and response, or an error.
using HttpCompletion = std::function<void(std::optional<QByteArray> data,
                                          std::optional<HttpResponse> response,
                                          std::optional<HttpError> error)>;

// One request, created suspended: nothing is sent until resume(). The
// completion runs exactly once, on the main thread, always after the call
// that caused it has returned (cancel() included).
class HttpTask : public QObject {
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
    void finish(std::optional<QByteArray> data, std::optional<HttpResponse> response,
                std::optional<HttpError> error);

    QPointer<QNetworkAccessManager> m_manager;
    HttpRequest m_request;
    HttpCompletion m_completion;
    QPointer<QNetworkReply> m_reply;
    bool m_started = false;
    bool m_finished = false;
    bool m_timedOut = false;
    bool m_cancelled = false;
};

// HTTP on QNetworkAccessManager, for the main thread. TLS certificates are
// always verified.
class HttpClient {
public:
    static HttpClient& shared();

    HttpClient();
    ~HttpClient();

    // A task for the request; the caller starts it with resume().
    std::shared_ptr<HttpTask> dataTask(HttpRequest request, HttpCompletion completion);

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace platform
