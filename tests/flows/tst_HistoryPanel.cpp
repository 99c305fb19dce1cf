/*
 * Tests the history panel controller against the registry's history store, with a temporary home
 * and a registry rebuilt around fake analytics for every test, so the store starts empty each
 * time. Helpers add records to the store, and the panel reflects them while attached and
 * subscribed; its cell, row and label accessors expose what it draws. Separate tests cover the
 * date formatter, deleting a record and its analytics event, and reopening a record. That last
 * test has a text translator model activated and an app-state listener recording the captured text
 * the panel publishes.
 */
#include "TextModelFakes.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "flows/panels/HistoryController.h"
#include "flows/translators/text/TextTranslatorModel.h"
#include "resources/Localizable.h"
#include "services/history/TranslationHistoryService.h"
#include "services/languages/LanguageStore.h"
#include "services/text/TextTranslatorService.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

namespace {

// Looked up on every call because init builds a fresh registry for each test.
std::shared_ptr<TranslationHistoryService> store() {
    return quorl::service::translationHistoryService();
}

LanguageItem historyLanguage(const QString& code) {
    return *quorl::service::languageStore()->language(code);
}

void addRecord(const QString& source, const QString& target = QStringLiteral("translated")) {
    // Every record made through this helper goes from German to English, so the tests tell records
    // apart by their source text alone.
    store()->add(historyLanguage("de"), historyLanguage("en"), source, target);
}

QStringList shownSources(const HistoryController& panel) {
    QStringList sources;
    // Skips rows that have no cell, so only the cells the panel has built are listed, newest
    // first.
    for (int row = 0; row < panel.numberOfRows(); ++row)
        if (HistoryRecordCell* cell = panel.cellForRow(row))
            sources << cell->sourceLabel()->text();
    return sources;
}

bool showsEmptyMessage(HistoryController& panel) {
    // The empty state needs both conditions, the message visible and the scroll view hidden, each
    // judged relative to the panel's view so no window has to be shown.
    return panel.emptyLabel()->isVisibleTo(panel.view()) &&
           !panel.scrollView()->isVisibleTo(panel.view());
}

} // namespace

class HistoryPanelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    std::shared_ptr<textfakes::FakeAnalytics> analytics;

private Q_SLOTS:
    // A new temporary home and registry for each test keep the history store empty at the start,
    // and the analytics fake lets tests read the captured events.
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        analytics = std::make_shared<textfakes::FakeAnalytics>();
        testsupport::buildLocalRegistry(analytics);
    }
    // Undoes init in reverse order: top-level windows first, then the registry, and the temporary
    // home last.
    void cleanup() {
        testsupport::deleteTopLevelWindows();
        quorl::registry::resetRegistry();
        home.reset();
    }

    // Same day shows the time alone. An earlier day of the same year adds month and day. Another
    // year adds the year too, even when it is only the day before.
    void datesByDistanceFromNow_data() {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("shown");
        const QDateTime now(QDate(2026, 3, 10), QTime(14, 30));
        QTest::newRow("midnight today")
            << QDateTime(QDate(2026, 3, 10), QTime(0, 0)) << now << "00:00";
        QTest::newRow("afternoon today")
            << QDateTime(QDate(2026, 3, 10), QTime(13, 5)) << now << "13:05";
        QTest::newRow("yesterday")
            << QDateTime(QDate(2026, 3, 9), QTime(23, 59)) << now << "Mar 9, 23:59";
        QTest::newRow("this year")
            << QDateTime(QDate(2026, 1, 2), QTime(7, 5)) << now << "Jan 2, 07:05";
        QTest::newRow("earlier year")
            << QDateTime(QDate(2024, 3, 10), QTime(14, 30)) << now << "Mar 10 2024, 14:30";
        QTest::newRow("yesterday, last year")
            << QDateTime(QDate(2025, 12, 31), QTime(22, 15))
            << QDateTime(QDate(2026, 1, 1), QTime(9, 0)) << "Dec 31 2025, 22:15";
    }
    void datesByDistanceFromNow() {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, now);
        QFETCH(QString, shown);
        // The locale is fixed to US English so that month names and their order match the expected
        // strings.
        const HistoryDateFormatter formatter(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(formatter.format(date, now), shown);
        // The same instant given in UTC reads in local time all the same.
        QCOMPARE(formatter.format(date.toUTC(), now), shown);
    }

    void listsRecordsNewestFirstWhileAttached() {
        HistoryController panel(testsupport::screenServices());
        panel.view()->resize(320, 600);
        // Attaching subscribes the panel, and with an empty store it shows the localized empty
        // message.
        panel.didAttach();
        QVERIFY(panel.isSubscribed());
        QVERIFY(showsEmptyMessage(panel));
        QCOMPARE(panel.emptyLabel()->text(), localized(Localizable::noHistoryYet()));

        addRecord(QStringLiteral("erste"));
        QVERIFY(!showsEmptyMessage(panel));
        // A line break in the source or target is drawn as a single space, as the next comparisons
        // show.
        addRecord(QStringLiteral("zweite\nZeile"), QStringLiteral("second\nline"));
        addRecord(QStringLiteral("<b>x</b>"));
        // Newest first: the last record added is at row 0.
        QCOMPARE(shownSources(panel), QStringList({"<b>x</b>", "zweite Zeile", "erste"}));

        HistoryRecordCell* cell = panel.cellForRow(1);
        QCOMPARE(cell->targetLabel()->text(), QStringLiteral("second line"));
        // The language label puts the source name first, then an arrow, then the target name.
        QCOMPARE(cell->languageLabel()->text(), historyLanguage("de").localizedName() +
                                                    QStringLiteral(" \u2192 ") +
                                                    historyLanguage("en").localizedName());
        // Made today: the time alone.
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d$").match(cell->dateLabel()->text()).hasMatch());
        // Markup from the user is shown as it stands.
        QCOMPARE(panel.cellForRow(0)->sourceLabel()->textFormat(), Qt::PlainText);

        // The stripe follows the row position.
        QVERIFY(panel.rowViewForRow(0)->backgroundFill().has_value());
        QVERIFY(!panel.rowViewForRow(1)->backgroundFill().has_value());
        QVERIFY(panel.rowViewForRow(2)->backgroundFill().has_value());

        // Detached, the panel stops following the store.
        panel.didDetach();
        // The record goes into the store, but no fourth cell is built; attaching again reloads and
        // puts it first.
        QVERIFY(!panel.isSubscribed());
        addRecord(QStringLiteral("vierte"));
        QVERIFY(!panel.cellForRow(3));
        panel.didAttach();
        QCOMPARE(shownSources(panel).first(), QStringLiteral("vierte"));
    }

    // After the panel is deleted, the next add must not reach it, and the store still takes the
    // record.
    void aDiscardedPanelIsNotCalled() {
        auto* panel = new HistoryController(testsupport::screenServices());
        panel->didAttach();
        delete panel;
        addRecord(QStringLiteral("nach dem Ende"));
        QCOMPARE(store()->records().size(), 1);
    }

    void deleteButtonRemovesThatRecord() {
        addRecord(QStringLiteral("alt"));
        addRecord(QStringLiteral("neu"));
        HistoryController panel(testsupport::screenServices());
        panel.view()->show();
        panel.didAttach();

        // Row 1 is alt, the older record, since rows are newest first.
        QTest::mouseClick(panel.cellForRow(1)->deleteButton(), Qt::LeftButton);
        QCOMPARE(store()->records().size(), 1);
        QCOMPARE(store()->records().first().sourceText(), QStringLiteral("neu"));
        QCOMPARE(shownSources(panel), QStringList({"neu"}));
        // Each deletion sends exactly one analytics event named Delete History Item, with no
        // properties.
        QCOMPARE(analytics->captured.size(), 1);
        QCOMPARE(analytics->captured.first().first, QStringLiteral("Delete History Item"));
        QVERIFY(analytics->captured.first().second.isEmpty());

        // A stale row number does nothing.
        panel.deleteButtonPressed(1);
        panel.deleteButtonPressed(-1);
        QCOMPARE(store()->records().size(), 1);

        QTest::mouseClick(panel.cellForRow(0)->deleteButton(), Qt::LeftButton);
        // Removing the last record brings back the empty message.
        QVERIFY(store()->records().isEmpty());
        QVERIFY(showsEmptyMessage(panel));
    }

    void choosingARowReopensItInTheTextScreen() {
        // This record is added first, so it lies at row 1, under danke.
        store()->add(historyLanguage("fr"), historyLanguage("de"), QStringLiteral("bonjour"),
                     QStringLiteral("hallo"));
        addRecord(QStringLiteral("danke"));
        QStringList reopened;
        const auto state = quorl::app::appStateReadable();
        // Each captured text the app state announces is recorded, in order.
        const SubscriptionToken token = state->subscribe([&](AppStateEvent event) {
            if (event == AppStateEvent::capturedTextChanged && state->capturedText())
                reopened << *state->capturedText();
        });
        // Made after the recorder, which so sees the text before the model
        // takes it.
        const auto model = TextTranslatorModelFactory::make(
            nullptr, testsupport::withRegistry(TextTranslatorModelFactory::Dependencies{}));
        // activate is reached through the PersistableModel interface and lets the model take up
        // captured text.
        dynamic_cast<PersistableModel&>(*model).activate();

        HistoryController panel(testsupport::screenServices());
        panel.didAttach();
        panel.selectRow(1);
        // Selecting row 1 publishes bonjour as captured text, sets the service's languages to the
        // record's pair and fills the model's source text.
        QCOMPARE(reopened, QStringList({"bonjour"}));
        const auto text = quorl::service::textTranslatorService();
        QCOMPARE(text->sourceLanguage().code(), QStringLiteral("fr"));
        QCOMPARE(text->targetLanguage().code(), QStringLiteral("de"));
        QCOMPARE(model->sourceText(), QStringLiteral("bonjour"));
        // The selection is held as a record id, not as a row number.
        QCOMPARE(panel.selectedRecordID(), store()->records().at(1).id());

        // The selected row again: nothing.
        panel.selectRow(1);
        QCOMPARE(reopened.size(), 1);

        // A new record on top: the same record stays selected one row lower
        // and is not reopened again.
        addRecord(QStringLiteral("neu"));
        // The row is derived from the stored id, so it moves from 1 to 2 with its record.
        QCOMPARE(panel.selectedRow(), 2);
        QCOMPARE(reopened.size(), 1);

        // Deleting another record keeps it; deleting it forgets it.
        panel.deleteButtonPressed(0);
        // Deleting row 0 moves the selected record up from row 2 to row 1 and keeps its id.
        QCOMPARE(panel.selectedRow(), 1);
        QVERIFY(panel.selectedRecordID());
        panel.deleteButtonPressed(1);
        // Deleting the selected record itself clears the id.
        QVERIFY(!panel.selectedRecordID());

        // After hiding and showing, choosing the same record reopens it.
        panel.selectRow(0);
        QCOMPARE(reopened.last(), QStringLiteral("danke"));
        panel.didDetach();
        // Detaching clears the selection, which is why the same record chosen after reattaching is
        // published a second time.
        QCOMPARE(panel.selectedRow(), -1);
        QVERIFY(!panel.selectedRecordID());
        panel.didAttach();
        panel.selectRow(0);
        QCOMPARE(reopened, QStringList({"bonjour", "danke", "danke"}));
        state->unsubscribe(token);
    }
};

QUORINDEL_TEST(HistoryPanelTest)
#include "tst_HistoryPanel.moc"
