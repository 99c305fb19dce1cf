/*
 * Looks a word up on a DICT server over one TCP connection at a time. define() resets the state,
 * opens the socket and starts one timer for the whole exchange. onReadyRead() splits the incoming
 * bytes into lines, and handleLine() moves from the 220 banner to a single DEFINE command, then
 * collects each 151 text block until a final status arrives. Every way out goes through finish():
 * a reply, a socket error, the timeout or an unusable word. finish() is guarded by the stage, so
 * the completion runs at most once, and cancel() with a generation counter silences answers of a
 * replaced look-up.
 */
#include "platform/DictClient.h"

#include <QScopedValueRollback>
#include <QTcpSocket>
#include <QTimer>

namespace platform {

namespace {

// A command line may hold at most 1024 octets, CRLF included.
constexpr int kMaxWordBytes = 1000;

// The three-digit status of a reply line, or -1.
int statusOf(const QByteArray& line) {
    if (line.size() < 3)
        return -1;
    for (int i = 0; i < 3; ++i)
        if (line.at(i) < '0' || line.at(i) > '9')
            return -1;
    // So "250 ok" gives 250 and a bare "220" gives 220, but "2500 x" or "25x ok" give -1;
    // handleLine receives -1 for any line that is not a status line.
    if (line.size() > 3 && line.at(3) != ' ')
        return -1;
    return line.left(3).toInt();
}

// The words of a reply line: atoms separated by spaces, or strings in
// double or single quotes where a backslash takes the next character as is.
QStringList tokens(const QString& line) {
    QStringList result;
    int i = 0;
    const int n = line.size();
    while (i < n) {
        while (i < n && line.at(i).isSpace())
            ++i;
        if (i >= n)
            break;
        QString token;
        const QChar first = line.at(i);
        // For example, 151 "ice cream" db "Big \"red\" book" gives the tokens 151, ice cream, db
        // and Big "red" book. If a closing quote is missing, the token ends at the end of the
        // line, and the loop's i < n test stops there.
        if (first == u'"' || first == u'\'') {
            ++i;
            while (i < n && line.at(i) != first) {
                if (line.at(i) == u'\\' && i + 1 < n)
                    ++i;
                token.append(line.at(i++));
            }
            ++i; // the closing quote
        } else {
            while (i < n && !line.at(i).isSpace())
                token.append(line.at(i++));
        }
        result.append(token);
    }
    return result;
}

} // namespace

DictClient::DictClient(QObject* parent) : QObject(parent) {
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // The timeout skips the goodbye and still reports found when definitions had arrived, so a
    // server that never sends its final 250 yields the partial list.
    connect(m_timer, &QTimer::timeout, this, [this] {
        finish(m_definitions.isEmpty() ? DictLookupResult::Status::noServer
                                       : DictLookupResult::Status::found,
               false);
    });
}

DictClient::~DictClient() {
    cancel();
}

QString DictClient::sanitizedWord(const QString& word) {
    QString cleaned;
    cleaned.reserve(word.size());
    for (const QChar c : word) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            cleaned.append(u' ');
        else if (c != u'"' && c != u'\'' && c != u'\\')
            cleaned.append(c);
    }
    return cleaned.simplified();
}

bool DictClient::isBusy() const {
    return m_stage != Stage::idle;
}

void DictClient::cancel() {
    // A deferred answer queued by finish() for an earlier look-up compares its copied generation
    // with this one, finds a mismatch and stays silent.
    ++m_generation;
    m_timer->stop();
    m_completion = nullptr;
    m_stage = Stage::idle;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_socket = nullptr;
}

void DictClient::define(const QString& word, Completion completion) {
    // cancel() comes first, so a running look-up ends without its completion. The stage is set to
    // banner before any check because finish() does nothing while idle.
    cancel();
    m_completion = std::move(completion);
    m_word = sanitizedWord(word);
    m_buffer.clear();
    m_inText = false;
    m_definitions.clear();
    m_currentLines.clear();
    m_stage = Stage::banner;

    // While m_inDefine is true, finish() defers the completion to the event loop. This keeps it
    // from being called inside define(), for example for an empty word or a connection refused at
    // once.
    const QScopedValueRollback<bool> inDefine(m_inDefine, true);
    if (m_word.isEmpty() || m_word.toUtf8().size() > kMaxWordBytes) {
        // Nothing that could be looked up.
        finish(DictLookupResult::Status::noMatch);
        return;
    }

    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &DictClient::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        finish(m_definitions.isEmpty() ? DictLookupResult::Status::noServer
                                       : DictLookupResult::Status::found,
               false);
    });
    m_timer->start(m_timeoutMs);
    m_socket->connectToHost(m_host, m_port);
}

void DictClient::onReadyRead() {
    if (!m_socket)
        return;
    m_buffer.append(m_socket->readAll());
    qsizetype end;
    // The stage is re-checked for each line, so once finish() has run, the lines still buffered
    // are left unread. A partial line without '\n' stays in m_buffer until the next read.
    while (m_stage != Stage::idle && (end = m_buffer.indexOf('\n')) >= 0) {
        QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        handleLine(line);
    }
}

void DictClient::handleLine(const QByteArray& line) {
    // Text lines are handled before any status parsing, so a definition line that starts like "250
    // " is kept as text. Only a lone "." ends the block and stores the definition.
    if (m_inText) {
        if (line == ".") {
            m_inText = false;
            m_current.text = m_currentLines.join(u'\n');
            m_definitions.append(m_current);
            m_currentLines.clear();
            return;
        }
        // A leading dot of a text line was doubled by the server.
        const QByteArray text = line.startsWith("..") ? line.mid(1) : line;
        m_currentLines.append(QString::fromUtf8(text));
        return;
    }

    const int status = statusOf(line);
    if (m_stage == Stage::banner) {
        if (status != 220) {
            finish(DictLookupResult::Status::noServer);
            return;
        }
        m_stage = Stage::define;
        m_socket->write("DEFINE * \"" + m_word.toUtf8() + "\"\r\n");
        return;
    }

    switch (status) {
    case 150: // n definitions follow
        return;
    case 151: { // one definition: "151 word database description"
        const QStringList parts = tokens(QString::fromUtf8(line));
        m_current = DictDefinition{parts.value(2), parts.mid(3).join(u' '), {}};
        m_inText = true;
        return;
    }
    case 250:
        finish(m_definitions.isEmpty() ? DictLookupResult::Status::noMatch
                                       : DictLookupResult::Status::found);
        return;
    case 552: // no match
        finish(DictLookupResult::Status::noMatch);
        return;
    case 550: // invalid database
    case 554: // no databases present
        finish(DictLookupResult::Status::noServer);
        return;
    default:
        // Other 1xx lines are skipped. Any other status below 500, including -1 for an unparsable
        // line and 2xx or 3xx codes other than 250, gives noServer; 500 and above gives noMatch.
        if (status >= 100 && status < 200)
            return; // other informational replies
        // A server that cannot take the request (4xx) or rejects it (5xx).
        finish(status >= 500 ? DictLookupResult::Status::noMatch
                             : DictLookupResult::Status::noServer);
        return;
    }
}

void DictClient::finish(DictLookupResult::Status status, bool sayGoodbye) {
    // The idle check lets finish() act once per look-up even when a reply, an error and the
    // timeout all arrive.
    if (m_stage == Stage::idle)
        return;
    DictLookupResult result;
    result.status = status;
    if (status == DictLookupResult::Status::found)
        result.definitions = m_definitions;
    // The completion is taken out and every member reset before it runs. The completion may
    // therefore start a new define(), and nothing after it here undoes that look-up.
    Completion completion = std::move(m_completion);
    m_completion = nullptr;
    m_timer->stop();
    m_stage = Stage::idle;
    if (QTcpSocket* socket = m_socket) {
        m_socket = nullptr;
        socket->disconnect(this);
        if (sayGoodbye && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write("QUIT\r\n");
            socket->flush();
            socket->disconnectFromHost();
        } else {
            socket->abort();
        }
        socket->deleteLater();
    }
    if (!completion)
        return;
    if (!m_inDefine) {
        completion(result);
        return;
    }
    // Failed before define() returned (a refused connection can be seen at
    // once): answer from the event loop unless cancelled meanwhile.
    QTimer::singleShot(0, this, [this, generation = m_generation, completion, result] {
        if (generation == m_generation)
            completion(result);
    });
}

} // namespace platform
