#include "platform/WebSocketConnection.h"
#include "support/FakeBackend.h"
#include "support/TestMain.h"

#include <QSignalSpy>
#include <QTest>

using platform::WebSocketConnection;
using platform::WebSocketPayloadSource;
using testsupport::FakeBackend;

namespace {

// A payload handed out in small uneven pieces, so that the mask runs on
// from any byte of its key; it can be told to fail after a while.
class PieceSource final : public WebSocketPayloadSource {
public:
    PieceSource(QByteArray text, qint64 failAfter = -1)
        : m_text(std::move(text)), m_failAfter(failAfter) {}
    qint64 size() const override { return m_text.size(); }
    bool read(QByteArray& out, qint64 maxBytes, QString* error) override {
        if (m_failAfter >= 0 && m_at >= m_failAfter) {
            *error = QStringLiteral("Cannot read file: gone");
            return false;
        }
        const qint64 piece = std::min<qint64>({maxBytes, 1001, m_text.size() - m_at});
        out.append(m_text.constData() + m_at, piece);
        m_at += piece;
        return true;
    }

private:
    QByteArray m_text;
    qint64 m_failAfter;
    qint64 m_at = 0;
};

QByteArray patternText(int size) {
    QByteArray text(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        text[i] = char('a' + (i * 7 + i / 13) % 26);
    return text;
}

} // namespace

class WebSocketConnectionTest : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeBackend> backend;

    QUrl socketURL() const { return QUrl(backend->socketOrigin().toString() + "/stream"); }

private Q_SLOTS:
    void init() { backend = std::make_unique<FakeBackend>(); }
    void cleanup() { backend.reset(); }

    // A text made while it is written arrives whole, in one message whose
    // length needs 8 bytes, and its end is reported.
    void streamedTextArrivesWhole() {
        WebSocketConnection connection;
        QSignalSpy finished(&connection, &WebSocketConnection::sendFinished);
        const QByteArray text = patternText(300001);
        connection.sendText(std::make_shared<PieceSource>(text));
        connection.open(socketURL(), {{"Authorization", "Bearer t"}}, 10000);
        QVERIFY(backend->waitForSocketMessages(1, 10000));
        const auto messages = backend->socketMessages();
        QCOMPARE(messages.size(), 1);
        QVERIFY(!messages.first().binary);
        QVERIFY(messages.first().text.toLatin1() == text);
        QTRY_COMPARE(finished.size(), 1);
    }

    // A payload that cannot be made fails the connection with its own
    // description, and the connection ends.
    void failingSourceFailsTheConnection() {
        WebSocketConnection connection;
        QSignalSpy failed(&connection, &WebSocketConnection::failed);
        connection.sendText(std::make_shared<PieceSource>(patternText(600000), 300000));
        connection.open(socketURL(), {}, 10000);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Cannot read file: gone"));
        QVERIFY(backend->socketMessages().isEmpty());
        QTRY_COMPARE(backend->openSocketCount(), 0);
    }
};

QUORINDEL_TEST(WebSocketConnectionTest)
#include "tst_WebSocketConnection.moc"
