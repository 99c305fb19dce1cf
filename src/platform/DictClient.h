#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QTcpSocket;
class QTimer;

namespace platform {

// One definition from a dictionary server.
struct DictDefinition {
    QString database;    // the database's short name, e.g. "wn"
    QString description; // its description as the server gives it
    QString text;        // the definition, plain text, lines joined by '\n'
};

struct DictLookupResult {
    enum class Status {
        found,   // at least one definition
        noMatch, // the server knows no definition of the word
        noServer // no dictionary server answered (or it has no dictionaries)
    };
    Status status = Status::noServer;
    QList<DictDefinition> definitions;
};

// Looks words up on a local dictionary server speaking the DICT protocol
// (RFC 2229), as dictd serves it, by default on 127.0.0.1:2628. The word is
// sent as one quoted argument with quotes, backslashes and control
// characters taken out, so it can never become a second command. Results
// arrive asynchronously on the client's thread (the main thread). One
// look-up at a time: starting another cancels the running one, whose
// completion is then never called.
class DictClient : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 2628;
    static constexpr int defaultTimeoutMs = 5000;

    using Completion = std::function<void(const DictLookupResult&)>;

    explicit DictClient(QObject* parent = nullptr);
    ~DictClient() override;

    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }
    void setHost(const QHostAddress& host) { m_host = host; }
    // Time allowed for the whole exchange, connecting included.
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    // Looks `word` up in every database ("DEFINE * word"). The completion
    // is called exactly once, never from inside this call.
    void define(const QString& word, Completion completion);
    // Drops a running look-up without calling its completion.
    void cancel();
    bool isBusy() const;

    // The word as it goes on the wire (without the surrounding quotes):
    // control characters, quotes and backslashes removed, white space runs
    // folded to one space, trimmed. Empty when nothing is left.
    static QString sanitizedWord(const QString& word);

private:
    enum class Stage { idle, banner, define };

    void onReadyRead();
    void handleLine(const QByteArray& line);
    // `sayGoodbye`: the server is still talking to us, so end politely.
    void finish(DictLookupResult::Status status, bool sayGoodbye = true);

    QHostAddress m_host{QHostAddress::LocalHost};
    quint16 m_port = defaultPort;
    int m_timeoutMs = defaultTimeoutMs;

    QPointer<QTcpSocket> m_socket;
    QTimer* m_timer = nullptr;
    Completion m_completion;
    QString m_word;
    Stage m_stage = Stage::idle;
    QByteArray m_buffer;
    // Inside a definition's text block (after a 151 reply, until ".").
    bool m_inText = false;
    DictDefinition m_current;
    QStringList m_currentLines;
    QList<DictDefinition> m_definitions;
    // Bumped by every define() and cancel(), so a deferred answer of an
    // earlier look-up is dropped.
    quint64 m_generation = 0;
    bool m_inDefine = false;
};

} // namespace platform
