/*
 * Tests a definition popover against a fake dictionary server on a local port. When shown for a
 * word, the popover first displays the looking-up text, then emits definitionShown with the title
 * and body filled in. A reply is shown as the database's description followed by the definition
 * lines, with any markup left as text. An unmatched word and an unreachable server give different
 * localized messages, and closing during a lookup cancels it without a signal.
 */
#include "commonui/views/DefinitionPopover.h"

#include "resources/Localizable.h"
#include "support/FakeDictServer.h"
#include "support/TestMain.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <memory>

class DefinitionPopoverTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

private Q_SLOTS:
    void init() {
        // A real, exposed window for the popover to open in; each test gets a fresh one.
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    void showsDefinitionsAsPlainText() {
        FakeDictServer server;
        // A complete reply: one definition found, a header naming the word, the database and its
        // description, the text, a lone "." ending the text, then the final status.
        server.defineReply = "150 1 definitions retrieved\r\n"
                             "151 \"<b>lark</b>\" wn \"WordNet\"\r\n"
                             "<i>a songbird</i> &amp; more\r\n"
                             ".\r\n"
                             "250 ok\r\n";
        DefinitionPopover popover;
        // The port is set before show, so the lookup goes to the fake server.
        popover.client().setPort(server.port());
        QSignalSpy shown(&popover, &DefinitionPopover::definitionShown);

        popover.show(m_window.get(), QPoint(40, 60), QStringLiteral("<b>lark</b>"));
        QVERIFY(popover.isShown());
        // Checked straight after show, while the lookup is still running.
        QCOMPARE(popover.bodyText(), localized(Localizable::lookingUpDefinition()));
        QVERIFY(shown.wait(5000));

        QCOMPARE(popover.titleText(), QStringLiteral("<b>lark</b>"));
        // The body is the database's description, then the definition line, with "&amp;" left
        // undecoded.
        QCOMPARE(popover.bodyText(), QStringLiteral("WordNet\n<i>a songbird</i> &amp; more"));
        // Shown as written, never interpreted as markup.
        auto* content = m_window->findChild<QWidget*>(QStringLiteral("definitionPopover"));
        QVERIFY(content);
        // The first QLabel in the popover's content is taken as its title.
        auto* title = content->findChild<QLabel*>();
        QVERIFY(title);
        QCOMPARE(title->textFormat(), Qt::PlainText);
    }

    void tellsWhenNothingIsFound_data() {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("message");
        QTest::newRow("no match") << true << localized(Localizable::noDefinitionFound());
        QTest::newRow("no server") << false << localized(Localizable::noDictionaryInstalled());
    }

    void tellsWhenNothingIsFound() {
        QFETCH(bool, listening);
        QFETCH(QString, message);
        FakeDictServer server;
        DefinitionPopover popover;
        // closedPort gives a port nothing listens on, so the connection fails.
        popover.client().setPort(listening ? server.port() : FakeDictServer::closedPort());
        QSignalSpy shown(&popover, &DefinitionPopover::definitionShown);

        popover.show(m_window.get(), QPoint(10, 10), QStringLiteral("qwzx"));
        QVERIFY(shown.wait(5000));
        QCOMPARE(popover.bodyText(), message);
        QVERIFY(!message.startsWith(QStringLiteral("noD"))); // a text, not the key
    }

    void closingDropsTheRunningLookup() {
        FakeDictServer server;
        // With no banner the server never greets, so the client stays busy.
        server.banner.clear(); // never answers
        DefinitionPopover popover;
        popover.client().setPort(server.port());
        QSignalSpy shown(&popover, &DefinitionPopover::definitionShown);

        popover.show(m_window.get(), QPoint(10, 10), QStringLiteral("lark"));
        QVERIFY(popover.client().isBusy());
        popover.close();
        QVERIFY(!popover.isShown());
        QVERIFY(!popover.client().isBusy());
        // No definitionShown may arrive within 300 ms of the close.
        QVERIFY(!shown.wait(300));
    }
};

QUORINDEL_TEST(DefinitionPopoverTest)
#include "tst_DefinitionPopover.moc"
