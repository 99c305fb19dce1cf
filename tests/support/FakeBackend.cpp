#include "FakeBackend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

namespace testsupport {
namespace {

// Header names compare case-insensitively. The first match wins, and an empty array means the
// header is absent.
QByteArray findHeader(const HeaderList& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Methods outside this list are recorded as UNKNOWN, so routes cannot be keyed for them.
QString methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return QStringLiteral("GET");
    case QHttpServerRequest::Method::Put:
        return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete:
        return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Post:
        return QStringLiteral("POST");
    case QHttpServerRequest::Method::Head:
        return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options:
        return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch:
        return QStringLiteral("PATCH");
    case QHttpServerRequest::Method::Connect:
        return QStringLiteral("CONNECT");
    case QHttpServerRequest::Method::Trace:
        return QStringLiteral("TRACE");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

// Any status not listed still gets a valid status line, with the generic phrase "Status".
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

QByteArray FakeBackend::RecordedRequest::header(const QByteArray& name) const {
    return findHeader(headers, name);
}

QJsonDocument FakeBackend::RecordedRequest::json() const {
    return QJsonDocument::fromJson(body);
}

QByteArray FakeBackend::SocketConnection::header(const QByteArray& name) const {
    return findHeader(headers, name);
}

FakeBackend::Reply FakeBackend::Reply::json(const QJsonDocument& document, int status) {
    Reply reply;
    reply.status = status;
    reply.body = document.toJson(QJsonDocument::Compact);
    return reply;
}

// A scripted local HTTP and WebSocket server that records every request, answers by route, and
// lets tests wait on the event loop until traffic arrives. Routes are keyed by method and path.
// Each route holds a queue of one-shot replies and an optional handler; the queue wins, and
// unknown routes get a JSON 404. Answers are written as raw HTTP on the socket and may be delayed
// or replaced by a dropped connection. WebSocket connections and messages are recorded in arrival
// order, and a connection's index identifies it in its messages.
FakeBackend::FakeBackend(quint16 port, QObject* parent) : QObject(parent) {
    m_http = new QHttpServer(this);
    m_http->setMissingHandler(
        [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            handle(request, std::move(responder));
        });
    // Port 0 lets the system choose a free port. m_port records the actual one, so it stays 0 only
    // when listening failed.
    m_tcp = new QTcpServer(m_http);
    if (m_tcp->listen(QHostAddress::LocalHost, port)) {
        m_port = m_tcp->serverPort();
        m_http->bind(m_tcp);
    } else {
        qWarning("FakeBackend: cannot listen on 127.0.0.1:%u: %s", unsigned(port),
                 qPrintable(m_tcp->errorString()));
    }

    // WebSocket upgrades arrive on the HTTP port. The server upgrades a
    // request only when a route takes it and someone listens for the new
    // socket, so one route takes every path: it leaves upgrades alone and
    // answers the rest as scripted.
    m_http->route(QStringLiteral("/<arg>"), [this](const QUrl&, const QHttpServerRequest& request,
                                                   QHttpServerResponder&& responder) {
        // Requests asking for a websocket upgrade are left unanswered here, so the server can
        // complete the upgrade and emit newWebSocketConnection.
        if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) != 0)
            handle(request, std::move(responder));
    });
    connect(m_http, &QAbstractHttpServer::newWebSocketConnection, this, &FakeBackend::acceptSocket);
}

FakeBackend::~FakeBackend() = default;

bool FakeBackend::isListening() const {
    return m_port != 0;
}

QUrl FakeBackend::origin() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl FakeBackend::socketOrigin() const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_port));
}

// Closing the listener alone would not stop requests, which is why live HTTP sockets are aborted
// too.
void FakeBackend::refuseConnections() {
    m_tcp->close();
    // Kept-alive connections would otherwise still carry requests.
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_httpSockets)) {
        if (socket)
            socket->abort();
    }
    m_httpSockets.clear();
}

// Re-listens on the same port so existing URLs stay valid. It fails if another process took the
// port meanwhile.
bool FakeBackend::acceptConnections() {
    if (m_tcp->isListening())
        return true;
    if (m_port == 0 || !m_tcp->listen(QHostAddress::LocalHost, m_port)) {
        qWarning("FakeBackend: cannot listen again on port %u", unsigned(m_port));
        return false;
    }
    return true;
}

// Only the method is uppercased, so "post" and "/a" give "POST /a". The path stays case-sensitive
// and carries no query.
QString FakeBackend::routeKey(const QString& method, const QString& path) {
    return method.toUpper() + QLatin1Char(' ') + path;
}

// Replaces any handler but leaves queued replies in place, and those are still served first.
void FakeBackend::setReply(const QString& method, const QString& path, const Reply& reply) {
    m_routes[routeKey(method, path)].handler = [reply](const RecordedRequest&) { return reply; };
}

void FakeBackend::queueReplies(const QString& method, const QString& path,
                               const QList<Reply>& replies) {
    // Each queued reply answers exactly one request, in order, before the route falls back to its
    // handler.
    m_routes[routeKey(method, path)].queue.append(replies);
}

void FakeBackend::setHandler(const QString& method, const QString& path, Handler handler) {
    m_routes[routeKey(method, path)].handler = std::move(handler);
}

// Matches the path exactly. Queries are stored apart, so a query string never affects the match.
QList<FakeBackend::RecordedRequest> FakeBackend::requests(const QString& path) const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

bool FakeBackend::waitForRequests(int count, int timeoutMs) {
    return waitUntil([&] { return m_requests.size() >= count; }, timeoutMs);
}

bool FakeBackend::waitForSocketConnections(int count, int timeoutMs) {
    return waitUntil([&] { return m_socketConnections.size() >= count; }, timeoutMs);
}

bool FakeBackend::waitForSocketMessages(int count, int timeoutMs) {
    return waitUntil([&] { return m_socketMessages.size() >= count; }, timeoutMs);
}

// Runs the event loop in 10 ms slices, so sockets and timers make progress while waiting. The
// condition is checked before the deadline, so an already-true condition returns true even with a
// zero timeout.
bool FakeBackend::waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Order of precedence: the next queued reply, then the handler, then a JSON 404 naming the method
// and path.
FakeBackend::Reply FakeBackend::replyFor(const RecordedRequest& request) {
    const auto route = m_routes.find(routeKey(request.method, request.path));
    if (route != m_routes.end()) {
        if (!route->queue.isEmpty())
            return route->queue.takeFirst();
        if (route->handler)
            return route->handler(request);
    }
    QJsonObject error{{QStringLiteral("error"), QStringLiteral("not found")},
                      {QStringLiteral("method"), request.method},
                      {QStringLiteral("path"), request.path}};
    return Reply::json(QJsonDocument(error), 404);
}

void FakeBackend::handle(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    RecordedRequest recorded;
    recorded.method = methodName(request.method());
    recorded.path = request.url().path();
    recorded.query = request.query();
    recorded.headers = request.headers();
    recorded.body = request.body();

    QTcpSocket* socket = responder.socket();
    // Destroyed sockets become null in their QPointers. They are pruned here so the list does not
    // grow over a long test.
    m_httpSockets.removeAll(nullptr);
    if (!m_httpSockets.contains(socket))
        m_httpSockets.append(socket);

    // The signal fires before the reply is chosen, so a directly connected slot can still change
    // the route for this request.
    m_requests.append(recorded);
    Q_EMIT requestReceived(recorded);

    const Reply reply = replyFor(recorded);
    const bool head = recorded.method == QLatin1String("HEAD");
    if (reply.delayMs <= 0 && !reply.dropConnection) {
        answer(socket, reply, head);
        return;
    }
    // Answered later from the event loop, so other connections go on meanwhile;
    // a drop is deferred too, so the server is done with the request first.
    QPointer<QTcpSocket> guarded(socket);
    // The responder is kept alive in the timer's closure until the deferred answer runs. The
    // answer itself is written straight on the socket.
    auto kept = std::make_shared<QHttpServerResponder>(std::move(responder));
    // The timer's context is the backend, so a pending answer is dropped if the backend is
    // destroyed first. A socket closed meanwhile is skipped through the QPointer.
    QTimer::singleShot(std::max(reply.delayMs, 0), this, [guarded, kept, reply, head] {
        if (guarded)
            answer(guarded, reply, head);
    });
}

// Builds the whole response by hand. A scripted Content-Length is ignored and recomputed from the
// body, and an explicit Content-Type header suppresses reply.contentType. For HEAD, the length of
// the body is still sent but the body is not. A 404 with a 20-byte body gives "HTTP/1.1 404 Not
// Found" and "Content-Length: 20".
void FakeBackend::answer(QTcpSocket* socket, const Reply& reply, bool headRequest) {
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (reply.dropConnection) {
        socket->abort();
        return;
    }
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool hasContentType = false;
    for (const auto& [name, value] : reply.headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            continue;
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            hasContentType = true;
        out += name + ": " + value + "\r\n";
    }
    if (!hasContentType && !reply.contentType.isEmpty())
        out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    if (!headRequest)
        out += reply.body;
    socket->write(out);
}

int FakeBackend::openSocketCount() const {
    int open = 0;
    for (const QPointer<QWebSocket>& socket : m_sockets) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

void FakeBackend::acceptSocket() {
    while (m_http->hasPendingWebSocketConnections()) {
        // release() hands ownership to this code, and the backend becomes the parent.
        QWebSocket* socket = m_http->nextPendingWebSocketConnection().release();
        socket->setParent(this);
        // The index is this connection's position in m_socketConnections. Entries are never
        // removed there, so indices stay stable after sockets close.
        const int index = static_cast<int>(m_socketConnections.size());

        SocketConnection connection;
        const QUrl requested = socket->requestUrl();
        // Only the path and the encoded query are kept. The recorded URL carries no scheme, host
        // or port.
        connection.url.setPath(requested.path());
        if (requested.hasQuery())
            connection.url.setQuery(requested.query(QUrl::FullyEncoded), QUrl::StrictMode);
        const QNetworkRequest request = socket->request();
        for (const QByteArray& name : request.rawHeaderList())
            connection.headers.append({name, request.rawHeader(name)});

        m_sockets.append(socket);
        m_socketConnections.append(connection);

        connect(socket, &QWebSocket::textMessageReceived, this, [this, index](const QString& text) {
            SocketMessage message;
            message.connection = index;
            message.text = text;
            m_socketMessages.append(message);
            Q_EMIT socketMessageReceived(message);
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, index](const QByteArray& data) {
                    SocketMessage message;
                    message.connection = index;
                    message.binary = true;
                    message.data = data;
                    m_socketMessages.append(message);
                    Q_EMIT socketMessageReceived(message);
                });
        // A disconnected socket deletes itself, and its QPointer in m_sockets turns null. That is
        // why the loops below check it first.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        Q_EMIT socketConnected(connection);
    }
}

void FakeBackend::sendToAllSockets(const QString& text) {
    for (const QPointer<QWebSocket>& socket : std::as_const(m_sockets)) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            socket->sendTextMessage(text);
    }
}

void FakeBackend::closeAllSockets() {
    for (const QPointer<QWebSocket>& socket : std::as_const(m_sockets)) {
        if (socket)
            socket->close();
    }
}

} // namespace testsupport

namespace testsupport {

// Every URL-valued key points at the loopback host with the key's own name as its path. The
// remaining keys get fixed values.
QJsonObject FakeBackend::sampleRemoteConfig() {
    QJsonObject config;
    for (const char* key :
         {"SupportPageUrl",    "SiteURL",          "PrivacyURL",    "TermsAndConditionsURL",
          "TextManualLink",    "VideoManualLink",  "AppInfoURL",    "AppStoreLink",
          "OurSiteUpdateLink", "BusinessOfferURL", "MoreAppsURL",   "DeleteAppURL",
          "UpdateFeedURL",     "FacebookURL",      "InstagramURL",  "LinkedInURL",
          "TwitterURL",        "TelegramURL",      "ThirdPartyURL", "InstallThankPageFirstOpen"})
        config.insert(QLatin1String(key),
                      QString(QStringLiteral("http://127.0.0.1/") + QLatin1String(key)));
    config.insert("SupportEmail", "support@quorindel.test");
    config.insert("PiwikAnalyticsId", "0");
    config.insert("RatingTranslationEventCount", 5);
    config.insert("ShowRegisterOfferInterval", 3);
    config.insert("ShowBusinessOfferInterval", 7);
    config.insert("CrossPromoPopupEventCount", 10);
    config.insert("CrossPromoRepeat", 2);
    config.insert("UpdateVersion", 1);
    config.insert("EnableIntroScreen", true);
    config.insert("UseRatingMessage", true);
    return config;
}

// The given status goes inside the JSON body, not into the HTTP status line.
void FakeBackend::serveRemoteConfig(const QJsonObject& config, int status) {
    setReply("POST", remoteConfigPath,
             Reply::json(QJsonDocument(QJsonObject{{"status", status}, {"config", config}})));
}

} // namespace testsupport

namespace testsupport {

QJsonObject FakeBackend::sampleUser() {
    return QJsonObject{
        {"id", 4711},
        {"username", "ann.lee"},
        {"firstName", "Ann"},
        {"lastName", "Lee"},
        {"email", "ann@quorindel.test"},
        {"role", "preCustomer"},
        {"isVerify", true},
        {"isSubscribedToNews", false},
        {"locale", "en_US"},
        {"createdAt", 1700000000},
        {"updatedAt", 1700000100.5},
    };
}

// Login and registration answer identically with the token and user. Logout, password reset and
// delete requests each answer an empty JSON object.
void FakeBackend::serveAccount(const QJsonObject& user, const QString& bearerToken) {
    const Reply signIn = Reply::json(QJsonDocument(
        QJsonObject{{"data", QJsonObject{{"bearerToken", bearerToken}, {"user", user}}}}));
    const Reply empty = Reply::json(QJsonDocument(QJsonObject{}));
    setReply("POST", accountPath("auth/login"), signIn);
    setReply("POST", accountPath("auth/registration"), signIn);
    setReply("GET", accountPath("user"), Reply::json(QJsonDocument(QJsonObject{{"data", user}})));
    setReply("POST", accountPath("auth/logout"), empty);
    setReply("POST", accountPath("auth/password/forgot"), empty);
    setReply("DELETE", accountPath("user/delete-request"), empty);
}

} // namespace testsupport

namespace testsupport {

// Three languages, with rtl given as strings. The right-to-left entry has synthesis off and no
// test word.
QJsonArray FakeBackend::sampleLanguages() {
    const auto modes = [](bool recognition, bool synthesis) {
        return QJsonArray{QJsonObject{{"name", "Speech recognition"}, {"value", recognition}},
                          QJsonObject{{"name", "Speech synthesis"}, {"value", synthesis}}};
    };
    return QJsonArray{
        QJsonObject{{"code_alpha_1", "de"},
                    {"englishName", "German"},
                    {"full_code", "de_DE"},
                    {"rtl", "false"},
                    {"testWordForSyntezis", "Hallo"},
                    {"modes", modes(true, true)}},
        QJsonObject{{"code_alpha_1", "ar"},
                    {"englishName", "Arabic"},
                    {"full_code", "ar_SA"},
                    {"rtl", "true"},
                    {"modes", modes(true, false)}},
        QJsonObject{{"code_alpha_1", "en"},
                    {"englishName", "English"},
                    {"full_code", "en_US"},
                    {"rtl", "false"},
                    {"modes", modes(true, true)}},
    };
}

// Unlike the remote config, here the status is the HTTP status of the reply.
void FakeBackend::serveLanguages(const QJsonArray& languages, int status) {
    setReply("GET", languagesPath,
             Reply::json(QJsonDocument(QJsonObject{{"result", languages}}), status));
}

void FakeBackend::serveTranslate() {
    serveTranslate(TranslateScript{});
}

// The script is copied into the handler, so later changes to the caller's script have no effect.
// Each string in the request's "data" array maps through script.line in order, so ["a","b"] gives
// [line("a"), line("b")]. A body that is not JSON yields an empty result. "from" is added only
// when script.detected is defined.
void FakeBackend::serveTranslate(const TranslateScript& script) {
    setHandler("POST", translatePath, [script](const RecordedRequest& request) {
        QJsonArray result;
        for (const QJsonValue& line : request.json().object().value("data").toArray())
            result.append(script.line(line.toString()));
        QJsonObject body{{"result", result}};
        if (!script.detected.isUndefined())
            body.insert("from", script.detected);
        Reply reply = Reply::json(QJsonDocument(body), script.status);
        reply.delayMs = script.delayMs;
        return reply;
    });
}

} // namespace testsupport

namespace testsupport {

// Builds one package entry, with the download URL and byte size nested under "model".
QJsonObject FakeBackend::languageModel(const QString& code, const QString& name,
                                       const QString& fullCode, const QString& version,
                                       const QString& url, qint64 sizeBytes) {
    return QJsonObject{{"lang", code},
                       {"local_lang", name},
                       {"full_code", fullCode},
                       {"version", version},
                       {"model", QJsonObject{{"url", url}, {"size", sizeBytes}}}};
}

void FakeBackend::serveLanguageModels(const QJsonArray& packages, int status) {
    setReply("POST", languageModelsPath,
             Reply::json(QJsonDocument(QJsonObject{{"result", packages}}), status));
}

// The archive is served as a GET at staticFilePath(path), with the reply's default status and a
// zip content type.
void FakeBackend::servePackageArchive(const QString& path, const QByteArray& archive) {
    Reply reply;
    reply.body = archive;
    reply.contentType = "application/zip";
    setReply("GET", staticFilePath(path), reply);
}

} // namespace testsupport
