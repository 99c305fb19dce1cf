/*
 * Tests the dictionary client against a fake DICT server that records each command it receives.
 * Covered cases are parsing of definitions from several databases, mapping of server replies and
 * connection failures to a status, removing characters from the word before it goes into the
 * DEFINE command, a time-out and cancellation. The lookUp helper drives one asynchronous define()
 * and returns a result only when the completion ran exactly once and not from inside define().
 * Each client is pointed at a port with setPort before its look-up.
 */
#include "platform/DictClient.h"

#include "support/FakeDictServer.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QTest>
#include <optional>

using platform::DictClient;
using platform::DictLookupResult;
using Status = platform::DictLookupResult::Status;

// The status type must be registered so it can be used as a QTest data column.
Q_DECLARE_METATYPE(platform::DictLookupResult::Status)

namespace {

// Runs one look-up and waits for its completion; checks it comes once and
// never from inside define().
std::optional<DictLookupResult> lookUp(DictClient& client, const QString& word, int waitMs = 5000) {
    // Counts completions. A call made during define() gives nullopt. The helper then waits up to
    // waitMs for a first call plus 20 ms more, so a late second call is still counted and also
    // gives nullopt.
    std::optional<DictLookupResult> result;
    int calls = 0;
    client.define(word, [&](const DictLookupResult& r) {
        ++calls;
        result = r;
    });
    if (calls != 0) {
        qWarning("completion ran inside define()");
        return std::nullopt;
    }
    (void)QTest::qWaitFor([&] { return calls > 0; }, waitMs);
    QTest::qWait(20);
    if (calls > 1)
        qWarning("completion ran %d times", calls);
    return calls == 1 ? result : std::nullopt;
}

} // namespace

class DictClientTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void definitionsFromEveryDatabase();
    void outcomes_data();
    void outcomes();
    void wordCannotInjectACommand_data();
    void wordCannotInjectACommand();
    void silentServerTimesOut();
    void cancelledLookupNeverCompletes();
};

void DictClientTest::definitionsFromEveryDatabase() {
    FakeDictServer server;
    // Two 151 blocks, each ended by a lone "." line. The expected text drops the CRLF endings and
    // one leading dot: "..leading dot kept once" becomes ".leading dot kept once" and "..."
    // becomes "..". Escaped quotes in the description are unescaped, and the blank line in the
    // second block is kept.
    server.defineReply = "150 2 definitions retrieved\r\n"
                         "151 \"lark\" wn \"WordNet (r) 3.0 (2006)\"\r\n"
                         "lark\r\n"
                         "    n 1: a songbird\r\n"
                         "..leading dot kept once\r\n"
                         "...\r\n"
                         ".\r\n"
                         "151 \"lark\" gcide \"The \\\"Collaborative\\\" Dictionary\"\r\n"
                         "Lark \\Lark\\, n.\r\n"
                         "\r\n"
                         "   A frolic.\r\n"
                         ".\r\n"
                         "250 ok [d/m/c = 2/0/20; 0.000r 0.000u 0.000s]\r\n";
    DictClient client;
    client.setPort(server.port());

    const auto result = lookUp(client, QStringLiteral("lark"));
    QVERIFY(result);
    QCOMPARE(result->status, Status::found);
    QCOMPARE(result->definitions.size(), 2);
    QCOMPARE(result->definitions[0].database, QStringLiteral("wn"));
    QCOMPARE(result->definitions[0].description, QStringLiteral("WordNet (r) 3.0 (2006)"));
    QCOMPARE(result->definitions[0].text,
             QStringLiteral("lark\n    n 1: a songbird\n.leading dot kept once\n.."));
    QCOMPARE(result->definitions[1].database, QStringLiteral("gcide"));
    QCOMPARE(result->definitions[1].description,
             QStringLiteral("The \"Collaborative\" Dictionary"));
    QCOMPARE(result->definitions[1].text, QStringLiteral("Lark \\Lark\\, n.\n\n   A frolic."));
    QCOMPARE(server.commands.value(0), QByteArray("DEFINE * \"lark\""));
    // QUIT can arrive after the completion has run, so this check retries until it appears.
    QTRY_COMPARE(server.commands.value(1), QByteArray("QUIT"));
}

void DictClientTest::outcomes_data() {
    QTest::addColumn<QByteArray>("banner");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("word");
    QTest::addColumn<Status>("expected");

    // Rows whose banner is not a 220 greeting leave the reply empty, since no DEFINE is expected
    // to be answered.
    const QByteArray greeting = "220 fake <x@y>\r\n";
    QTest::newRow("no match") << greeting << QByteArray("552 no match\r\n") << true
                              << QString("qwzx") << Status::noMatch;
    // A 250 reply with no definitions counts as no match, while 554 counts as no server.
    QTest::newRow("250 without definitions")
        << greeting << QByteArray("250 ok\r\n") << true << QString("qwzx") << Status::noMatch;
    QTest::newRow("no databases") << greeting << QByteArray("554 no databases present\r\n") << true
                                  << QString("lark") << Status::noServer;
    QTest::newRow("server busy") << QByteArray("420 server temporarily unavailable\r\n")
                                 << QByteArray() << true << QString("lark") << Status::noServer;
    QTest::newRow("access denied") << QByteArray("530 access denied\r\n") << QByteArray() << true
                                   << QString("lark") << Status::noServer;
    QTest::newRow("not a dict server") << QByteArray("HTTP/1.1 400 Bad Request\r\n") << QByteArray()
                                       << true << QString("lark") << Status::noServer;
    // The server closes the connection partway through the text, after a definition header has
    // arrived; the result must still be noServer with no definitions.
    QTest::newRow("closed while sending text")
        << greeting << QByteArray("150 1 definition\r\n151 \"lark\" wn \"WordNet\"\r\nhalf") << true
        << QString("lark") << Status::noServer;
    QTest::newRow("nothing listening")
        << QByteArray() << QByteArray() << false << QString("lark") << Status::noServer;
    // The word holds only spaces, a quote and a newline. It must produce noMatch without any
    // DEFINE being sent, which is checked below with defineCount.
    QTest::newRow("empty word") << greeting << QByteArray() << true << QString(" \"\n ")
                                << Status::noMatch;
}

void DictClientTest::outcomes() {
    QFETCH(QByteArray, banner);
    QFETCH(QByteArray, reply);
    QFETCH(bool, listening);
    QFETCH(QString, word);
    QFETCH(Status, expected);

    FakeDictServer server;
    server.banner = banner;
    server.defineReply = reply;
    DictClient client;
    client.setPort(listening ? server.port() : FakeDictServer::closedPort());
    // The 1000 ms client time-out is shorter than the 3000 ms wait in lookUp, so a time-out still
    // ends within the wait.
    client.setTimeout(1000);
    // The server closes the connection after DEFINE only for the row that cuts the text short.
    server.closeAfterDefine = QByteArray(QTest::currentDataTag()) == "closed while sending text";
    const auto result = lookUp(client, word, 3000);
    QVERIFY(result);
    QCOMPARE(result->status, expected);
    QVERIFY(result->definitions.isEmpty());
    if (QByteArray(QTest::currentDataTag()) == "empty word")
        QCOMPARE(server.defineCount(), 0);
}

void DictClientTest::wordCannotInjectACommand_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<QByteArray>("onTheWire");

    // Expected wire forms: CR LF becomes a single space; quotes, apostrophes and backslashes are
    // removed; other control characters become spaces, with a trailing one dropped; non-ASCII is
    // sent as UTF-8 unchanged.
    QTest::newRow("line break and command")
        << QString("lark\r\nSHOW DB") << QByteArray("lark SHOW DB");
    QTest::newRow("closing quote") << QString("lark\" \"x") << QByteArray("lark x");
    QTest::newRow("single quote and backslash") << QString("o'neil\\") << QByteArray("oneil");
    QTest::newRow("other control characters")
        << QString("la\x01rk\tsong\x7f") << QByteArray("la rk song");
    QTest::newRow("non-ASCII") << QStringLiteral("Straße") << QStringLiteral("Straße").toUtf8();
}

void DictClientTest::wordCannotInjectACommand() {
    QFETCH(QString, word);
    QFETCH(QByteArray, onTheWire);

    FakeDictServer server;
    DictClient client;
    client.setPort(server.port());
    const auto result = lookUp(client, word);
    QVERIFY(result);
    QCOMPARE(result->status, Status::noMatch);
    // Exactly DEFINE and then QUIT; the retry allows for QUIT arriving after the completion.
    QTRY_COMPARE(server.commands.size(), 2);
    QCOMPARE(server.commands.at(0), "DEFINE * \"" + onTheWire + "\"");
    QCOMPARE(server.commands.at(1), QByteArray("QUIT"));
}

void DictClientTest::silentServerTimesOut() {
    FakeDictServer server;
    // With no banner the server accepts the connection but never greets, so only the 300 ms
    // time-out can end the look-up. The elapsed time must be at least 250 ms and under 2 s.
    server.banner.clear();
    DictClient client;
    client.setPort(server.port());
    client.setTimeout(300);

    QElapsedTimer clock;
    clock.start();
    const auto result = lookUp(client, QStringLiteral("lark"), 3000);
    QVERIFY(result);
    QCOMPARE(result->status, Status::noServer);
    QVERIFY2(clock.elapsed() >= 250 && clock.elapsed() < 2000,
             qPrintable(QString::number(clock.elapsed())));
}

void DictClientTest::cancelledLookupNeverCompletes() {
    FakeDictServer server;
    server.defineReply = "150 1\r\n151 \"lark\" wn \"WordNet\"\r\nsongbird\r\n.\r\n250 ok\r\n";
    DictClient client;
    client.setPort(server.port());

    int firstCalls = 0;
    // This first look-up is not waited for. The second define() on the same client must replace
    // it, so its completion never runs, even though the server would answer it.
    client.define(QStringLiteral("lark"), [&](const DictLookupResult&) { ++firstCalls; });
    // A new look-up replaces the running one.
    const auto second = lookUp(client, QStringLiteral("wren"));
    QVERIFY(second);
    QCOMPARE(second->status, Status::found);
    QCOMPARE(firstCalls, 0);

    // Cancelled before the refusal of a closed port is reported.
    DictClient refused;
    refused.setPort(FakeDictServer::closedPort());
    int refusedCalls = 0;
    // cancel() follows define() straight away, before the event loop can report the refused
    // connection. After 100 ms the completion must not have run and the client must be idle.
    refused.define(QStringLiteral("lark"), [&](const DictLookupResult&) { ++refusedCalls; });
    refused.cancel();
    QTest::qWait(100);
    QCOMPARE(refusedCalls, 0);
    QVERIFY(!refused.isBusy());
}

QUORINDEL_TEST(DictClientTest)
#include "tst_DictClient.moc"
