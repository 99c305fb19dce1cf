#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <memory>

class QSslServer;
class QSslSocket;

namespace testsupport {

// A mail server on loopback that speaks SMTP over TLS from the first byte
// with a self-signed certificate made for "localhost" and 127.0.0.1. It
// accepts one login (AUTH PLAIN), records what it is told and accepts
// every message, unless told to refuse the recipients.
class FakeSmtpsServer : public QObject {
    Q_OBJECT
public:
    struct Received {
        QString user;
        QString password;
        QString mailFrom;
        QStringList recipients;
        QByteArray data; // the message as sent, dot-stuffing undone
    };

    // Makes the key and certificate with the openssl tool in `directory`.
    explicit FakeSmtpsServer(const QString& directory, QObject* parent = nullptr);
    ~FakeSmtpsServer() override;

    bool isListening() const;
    quint16 port() const;
    // The certificate the client must trust (PEM file).
    QString certificatePath() const { return m_certificatePath; }

    QList<Received> messages;
    // What it answers to each recipient ("250 ok" accepts them).
    QByteArray recipientReply = "250 ok";

private:
    void serve(QSslSocket* socket);

    QString m_certificatePath;
    std::unique_ptr<QSslServer> m_server;
};

} // namespace testsupport
