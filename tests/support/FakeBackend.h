#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QStringList>
#include <optional>
#include <functional>
#include <memory>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;
class QTcpServer;
class QTcpSocket;
class QWebSocket;

namespace testsupport {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// An in-process stand-in for the backend service, listening on 127.0.0.1:
// an HTTP server that records every request and answers scripted replies,
// and takes WebSocket upgrades on the same port for the document socket
// (ws:// on the HTTP origin, as the application derives it). Everything runs
// on the thread that owns it (the main thread in tests).
//
// Replies for a (method, path) pair are chosen in this order: the next queued
// reply, then the handler or fixed reply, then a 404 with a small JSON body.
// Paths match exactly, without the query.
//
// Note for tests of dropped connections: the network stack resends a request
// whose connection closed before any answer arrived, so one request met by a
// fixed `dropConnection` reply is usually recorded more than once.
class FakeBackend : public QObject {
    Q_OBJECT
public:
    struct RecordedRequest {
        QString method; // upper case: "GET", "POST", ...
        QString path;
        QUrlQuery query;
        HeaderList headers;
        QByteArray body;

        // The first header of that name (case-insensitive), or empty.
        QByteArray header(const QByteArray& name) const;
        // The body as JSON (null document when it is not JSON).
        QJsonDocument json() const;
    };

    struct Reply {
        int status = 200;
        QByteArray body{};
        QByteArray contentType = "application/json";
        HeaderList headers{};
        int delayMs = 0;
        // Close the connection without answering (a lost connection).
        bool dropConnection = false;

        static Reply json(const QJsonDocument& document, int status = 200);
    };

    using Handler = std::function<Reply(const RecordedRequest&)>;

    // One WebSocket connection and what it asked for.
    struct SocketConnection {
        QUrl url; // path and query of the request URL only, e.g. "/doc?id=1"
        HeaderList headers;
        QByteArray header(const QByteArray& name) const;
    };

    struct SocketMessage {
        int connection = 0; // index into socketConnections()
        bool binary = false;
        QString text;
        QByteArray data;
    };

    // Port 0 picks a free port. Check isListening() when a fixed port is asked.
    explicit FakeBackend(quint16 port = 0, QObject* parent = nullptr);
    ~FakeBackend() override;

    bool isListening() const;
    quint16 port() const { return m_port; }
    QUrl origin() const; // "http://127.0.0.1:<port>"

    // Stops accepting connections (clients get "connection refused") and
    // closes the open ones; the port stays reserved for acceptConnections().
    void refuseConnections();
    // Listens again on the same port. False if the port could not be taken.
    bool acceptConnections();

    // Scripted replies.
    void setReply(const QString& method, const QString& path, const Reply& reply);
    void queueReplies(const QString& method, const QString& path, const QList<Reply>& replies);
    void setHandler(const QString& method, const QString& path, Handler handler);

    // The remote configuration route ("POST /api/app/config"): answers
    // {"status": status, "config": config} until told otherwise.
    static QJsonObject sampleRemoteConfig();
    void serveRemoteConfig(const QJsonObject& config = sampleRemoteConfig(), int status = 200);
    static inline const QString remoteConfigPath = QStringLiteral("/api/app/config");

    // The account routes of the web site ("/v2/api/..."): sign-in and
    // registration answer {"data": {"bearerToken": token, "user": user}},
    // the profile {"data": user}; sign-out, password reset and the deletion
    // request answer 200 with {}.
    static QJsonObject sampleUser();
    static inline const QString sampleBearerToken = QStringLiteral("bearer-token-1");
    void serveAccount(const QJsonObject& user = sampleUser(),
                      const QString& bearerToken = sampleBearerToken);
    // "/v2/api/" followed by the endpoint, e.g. accountPath("auth/login").
    static QString accountPath(const QString& endpoint) {
        return QStringLiteral("/v2/api/") + endpoint;
    }

    // The language list ("GET /v2/api/v3/getLanguages"): answers
    // {"result": languages} in the backend's format until told otherwise.
    static QJsonArray sampleLanguages();
    void serveLanguages(const QJsonArray& languages = sampleLanguages(), int status = 200);
    static inline const QString languagesPath = QStringLiteral("/v2/api/v3/getLanguages");

    // The text translation route ("POST /v2/api/v3/translate"): answers
    // {"result": each line of the body's "data" through `line`, "from":
    // detected} until told otherwise. Replies queued on the route go first
    // (for errors in between).
    struct TranslateScript {
        std::function<QString(const QString&)> line = [](const QString& s) { return s.toUpper(); };
        // Left out of the reply when undefined.
        QJsonValue detected = QJsonValue::Undefined;
        int status = 200;
        int delayMs = 0;
    };
    void serveTranslate(const TranslateScript& script);
    void serveTranslate();
    static inline const QString translatePath = QStringLiteral("/v2/api/v3/translate");

    // The offline package list ("POST /v2/api/v3/languageModels"): answers
    // {"result": packages} until told otherwise. languageModel() makes one
    // element in the backend's form, its archive under "model".
    static QJsonObject languageModel(const QString& code, const QString& name,
                                     const QString& fullCode, const QString& version,
                                     const QString& url, qint64 sizeBytes);
    void serveLanguageModels(const QJsonArray& packages, int status = 200);
    static inline const QString languageModelsPath = QStringLiteral("/v2/api/v3/languageModels");
    // A package archive below the static files: "GET /v2/static/" + path.
    void servePackageArchive(const QString& path, const QByteArray& archive);
    static QString staticFilePath(const QString& path) {
        return QStringLiteral("/v2/static/") + path;
    }

    // Document translation (see FakeBackendDocuments.cpp). The document
    // socket answers each request message on "/translateDocument" by this
    // script; "parseImage" and the two static bases are plain routes.
    struct DocumentScript {
        int progressFrames = 3;
        // Sent as they are after the progress frames (malformed or unknown
        // messages, for instance).
        QStringList extraFrames;
        // Sent as binary messages after those, byte for byte (text that is
        // not UTF-8, for instance).
        QList<QByteArray> rawFrames;
        // Sent instead of the final response when set.
        std::optional<QString> err;
        // The "finalResponse" result; QJsonValue::Undefined leaves it out.
        QJsonValue result = QStringLiteral("tmp/docs/translated.docx");
        bool sendFinal = true;
        // Frames go as binary (UTF-8) messages.
        bool binaryFrames = false;
        // Waits this long after the request before the first frame.
        int delayMs = 0;
        // Closes the connection instead of answering.
        bool drop = false;
        // Reads only the start of the request and closes the connection
        // 100 ms after it opened, while the request is still coming in:
        // with a close frame of this code, or with 0 cut without one.
        std::optional<int> closeOnOpen;
        // Serves the sent document itself, decoded, at the result's path
        // below the document static base (with its name as the suggested one).
        bool echoDocument = false;
    };
    void serveDocumentSocket(const DocumentScript& script);
    void serveDocumentSocket();
    // A second document socket, on a port of its own, that reads each
    // request message as it streams in and throws it away (so messages of
    // any size cost it nothing), then answers "finalResponse" with a small
    // result served below the document static base. Returns its origin
    // ("ws://127.0.0.1:<port>"), empty when it cannot listen.
    QUrl startDocumentSink();
    static inline const QString documentSocketPath = QStringLiteral("/translateDocument");
    // "POST /v2/api/v3/parseImage": {"result": resultPath} until told
    // otherwise (the multipart body is recorded like any request).
    void serveParseImage(const QString& resultPath);
    static inline const QString parseImagePath = QStringLiteral("/v2/api/v3/parseImage");
    // A translated file below a static base, with its status and an
    // optional Content-Disposition.
    void serveDocumentResult(const QString& path, const QByteArray& body, int status = 200,
                             const QByteArray& contentDisposition = {});
    void serveImageResult(const QString& path, const QByteArray& body, int status = 200,
                          const QByteArray& contentDisposition = {});
    static QString documentStaticPath(const QString& path) {
        return QStringLiteral("/quorindelParseDocumentStatic/") + path;
    }
    // Speech to text (see FakeBackendSpeech.cpp): "POST
    // /v2/api/v3/speechToText" records the multipart body like any request
    // and answers by this script until told otherwise.
    struct SpeechScript {
        int status = 200;
        // The whole reply body; empty with status 200 gives
        // {"result": transcript}.
        QByteArray body{};
        QString transcript = QStringLiteral("hello from the server");
        int delayMs = 0;
        // Closes the connection instead of answering.
        bool drop = false;
        // Reads only the start of the request and closes the connection
        // 100 ms after it opened, while the request is still coming in:
        // with a close frame of this code, or with 0 cut without one.
        std::optional<int> closeOnOpen;
    };
    void serveSpeechToText(const SpeechScript& script);
    void serveSpeechToText();
    static inline const QString speechToTextPath = QStringLiteral("/v2/api/v3/speechToText");
    // The parts of a recorded multipart body by their field names, in order:
    // (name, filename or empty, Content-Type or empty, content).
    struct FormPart {
        QByteArray name;
        QByteArray fileName;
        QByteArray contentType;
        QByteArray content;
    };
    static QList<FormPart> multipartParts(const RecordedRequest& request);
    // Text to speech (see FakeBackendVoice.cpp): "GET
    // /v2/api/v3/textToSpeech" answers a short WAV tone until told
    // otherwise. Like a server behind a common proxy it refuses a text
    // whose encoded form is longer than `maxEncodedText` (414) and one
    // that is missing or empty (400).
    struct VoiceScript {
        int status = 200;
        // The whole reply body; empty with status 200 gives sampleSpeechWav().
        QByteArray body{};
        bool emptyBody = false;
        int delayMs = 0;
        bool drop = false;
        int maxEncodedText = 6000;
    };
    void serveTextToSpeech(const VoiceScript& script);
    void serveTextToSpeech();
    static inline const QString textToSpeechPath = QStringLiteral("/v2/api/v3/textToSpeech");
    // 0.3 s of a 440 Hz tone, 16-bit mono WAV at 16 kHz.
    static QByteArray sampleSpeechWav();
    // A query value as a form-decoding server reads it ("+" is a space).
    static QString formValue(const RecordedRequest& request, const QString& name);

    // Web pages (see FakeBackendPages.cpp): "POST /translateWebpageAPI/"
    // answers any address with {"result": origin + "/pages/translated?to=..&url=.."};
    // "GET /pages/first" and "/pages/second" are original pages linking to
    // each other (also through target="_blank"); "/pages/translated" is the
    // copy, half as long again. Every page is tall enough to scroll.
    void serveWebPages();
    static QString pagePath(const QString& name);
    static inline const QString webPageTranslatePath = QStringLiteral("/translateWebpageAPI/");
    // The request messages the document socket has received, parsed.
    QList<QJsonObject> documentMessages() const;

    // Recorded requests, oldest first.
    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requests(const QString& path) const;
    void clearRequests() { m_requests.clear(); }
    // Spins the event loop until at least `count` requests are recorded.
    bool waitForRequests(int count, int timeoutMs = 5000);

    // The WebSocket side, on the HTTP port: the origin follows origin() as
    // the application's document socket does.
    QUrl socketOrigin() const; // "ws://127.0.0.1:<port>"
    QList<SocketConnection> socketConnections() const { return m_socketConnections; }
    QList<SocketMessage> socketMessages() const { return m_socketMessages; }
    void clearSocketMessages() { m_socketMessages.clear(); }
    int openSocketCount() const;
    bool waitForSocketConnections(int count, int timeoutMs = 5000);
    bool waitForSocketMessages(int count, int timeoutMs = 5000);
    void sendToAllSockets(const QString& text);
    void closeAllSockets();

Q_SIGNALS:
    void requestReceived(const testsupport::FakeBackend::RecordedRequest& request);
    void socketConnected(const testsupport::FakeBackend::SocketConnection& connection);
    void socketMessageReceived(const testsupport::FakeBackend::SocketMessage& message);

private:
    struct Route {
        QList<Reply> queue;
        Handler handler;
    };

    void handle(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    Reply replyFor(const RecordedRequest& request);
    static void answer(QTcpSocket* socket, const Reply& reply, bool headRequest);
    static QString routeKey(const QString& method, const QString& path);
    void acceptSocket();
    void answerDocument(int connection, const QString& text);
    bool waitUntil(const std::function<bool()>& done, int timeoutMs);

    QHttpServer* m_http = nullptr;
    QTcpServer* m_tcp = nullptr;
    quint16 m_port = 0;
    QHash<QString, Route> m_routes;
    QList<RecordedRequest> m_requests;
    QList<QPointer<QTcpSocket>> m_httpSockets;

    QList<SocketConnection> m_socketConnections;
    QList<SocketMessage> m_socketMessages;
    QList<QPointer<QWebSocket>> m_sockets;
    std::optional<DocumentScript> m_documentScript;
    QTcpServer* m_documentSink = nullptr;
};

} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::FakeBackend::RecordedRequest)
Q_DECLARE_METATYPE(testsupport::FakeBackend::SocketConnection)
Q_DECLARE_METATYPE(testsupport::FakeBackend::SocketMessage)
