/*
 * Runs a loopback SMTP server over implicit TLS for tests. The constructor makes a self-signed key
 * and certificate with the openssl tool, loads them into the server's TLS configuration and
 * listens on a free port; if any of this fails no server is kept, so isListening() is false and
 * port() is 0. Each accepted socket gets its own Session, kept alive by its readyRead handler.
 * That handler splits buffered input into command lines, answers with fixed codes and appends a
 * Received to messages each time a DATA block ends.
 */
#include "support/FakeSmtpsServer.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>

namespace testsupport {

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The state of one SMTP conversation.
struct Session {
    FakeSmtpsServer::Received received;
    QByteArray buffer;
    // inData switches parsing from command lines to message text until the closing dot line;
    // awaitingAuth makes the next line the AUTH PLAIN credentials.
    bool inData = false;
    bool awaitingAuth = false;
};

// AUTH PLAIN carries authorization identity, user and password separated by NUL bytes, so a
// decoded "\0bob\0pw" gives user "bob" and password "pw"; any other part count leaves received
// untouched.
void decodePlain(const QByteArray& base64, FakeSmtpsServer::Received& received) {
    const QList<QByteArray> parts = QByteArray::fromBase64(base64).split('\0');
    if (parts.size() == 3) {
        received.user = QString::fromUtf8(parts[1]);
        received.password = QString::fromUtf8(parts[2]);
    }
}

// Takes the text inside the first <...>, e.g. "MAIL FROM:<a@b>" gives "a@b"; an empty string when
// no such pair is found.
QString betweenBrackets(const QByteArray& line) {
    const qsizetype open = line.indexOf('<');
    const qsizetype close = line.indexOf('>', open);
    return open >= 0 && close > open ? QString::fromUtf8(line.mid(open + 1, close - open - 1))
                                     : QString();
}

} // namespace

FakeSmtpsServer::FakeSmtpsServer(const QString& directory, QObject* parent) : QObject(parent) {
    const QString keyPath = QDir(directory).filePath(QStringLiteral("smtps-key.pem"));
    m_certificatePath = QDir(directory).filePath(QStringLiteral("smtps-cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   keyPath, QStringLiteral("-out"), m_certificatePath, QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
    // Waits up to 60 seconds; on failure the constructor returns without a server.
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return;

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(readFile(m_certificatePath), QSsl::Pem));
    tls.setPrivateKey(QSslKey(readFile(keyPath), QSsl::Rsa, QSsl::Pem));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server = std::make_unique<QSslServer>();
    m_server->setSslConfiguration(tls);
    connect(m_server.get(), &QSslServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            serve(static_cast<QSslSocket*>(socket));
    });
    // A failed listen drops the server, so isListening() and port() report it.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        m_server.reset();
}

FakeSmtpsServer::~FakeSmtpsServer() = default;

bool FakeSmtpsServer::isListening() const {
    return m_server && m_server->isListening();
}

quint16 FakeSmtpsServer::port() const {
    return m_server ? m_server->serverPort() : 0;
}

void FakeSmtpsServer::serve(QSslSocket* socket) {
    auto session = std::make_shared<Session>();
    // Parenting to the server deletes any socket still open when the server goes.
    socket->setParent(this);
    // The server hands the socket over once its handshake is done.
    if (socket->isEncrypted())
        socket->write("220 localhost fake ESMTP\r\n");
    else
        connect(socket, &QSslSocket::encrypted, socket,
                [socket] { socket->write("220 localhost fake ESMTP\r\n"); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // The handler holds a share of the session and keeps going while a full line or a full message
    // is buffered, returning once input runs short.
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, session] {
        session->buffer += socket->readAll();
        for (;;) {
            if (session->inData) {
                const qsizetype end = session->buffer.indexOf("\r\n.\r\n");
                // A message with no lines arrives as ".\r\n" alone, which the CRLF-led search
                // above cannot find.
                const bool emptyBody = session->buffer.startsWith(".\r\n");
                if (end < 0 && !emptyBody)
                    return;
                QByteArray data = emptyBody ? QByteArray() : session->buffer.left(end);
                session->buffer.remove(0, emptyBody ? 3 : end + 5);
                // Undoes dot-stuffing: a line beginning with ".." loses its added dot, the first
                // line included, since it has no CRLF in front.
                data.replace("\r\n..", "\r\n.");
                if (data.startsWith(".."))
                    data.remove(0, 1);
                session->received.data = data;
                session->inData = false;
                // A copy is appended; the session's fields are not reset for a later message on
                // the same connection.
                messages.append(session->received);
                socket->write("250 accepted\r\n");
                continue;
            }
            const qsizetype lineEnd = session->buffer.indexOf("\r\n");
            if (lineEnd < 0)
                return;
            const QByteArray line = session->buffer.left(lineEnd);
            session->buffer.remove(0, lineEnd + 2);
            // Commands are matched by their first four characters in any case, so "ehlo x" counts
            // as EHLO.
            const QByteArray verb = line.left(4).toUpper();
            // Checked before the verb, since the credentials line is bare base64.
            if (session->awaitingAuth) {
                session->awaitingAuth = false;
                decodePlain(line, session->received);
                socket->write("235 welcome\r\n");
            } else if (verb == "EHLO" || verb == "HELO") {
                socket->write("250-localhost\r\n250 AUTH PLAIN\r\n");
            } else if (verb == "AUTH") {
                const QList<QByteArray> words = line.split(' ');
                // "AUTH PLAIN <base64>" carries the credentials at once; a bare "AUTH PLAIN" gets
                // an empty 334 challenge and the next line is taken as them.
                if (words.size() >= 3) {
                    decodePlain(words[2], session->received);
                    socket->write("235 welcome\r\n");
                } else {
                    session->awaitingAuth = true;
                    socket->write("334 \r\n");
                }
            } else if (verb == "MAIL") {
                session->received.mailFrom = betweenBrackets(line);
                socket->write("250 ok\r\n");
            } else if (verb == "RCPT") {
                session->received.recipients << betweenBrackets(line);
                // recipientReply goes out as the test set it, with CRLF added.
                socket->write(recipientReply + "\r\n");
            } else if (verb == "DATA") {
                session->inData = true;
                socket->write("354 go on\r\n");
            } else if (verb == "QUIT") {
                socket->write("221 bye\r\n");
                socket->disconnectFromHost();
                return;
            } else {
                socket->write("250 ok\r\n");
            }
        }
    });
}

} // namespace testsupport
