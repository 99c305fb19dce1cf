/*
 * Tests the offline language panel: what an OfflineLanguageRow shows and which request its button
 * makes for each package status, its guards when unconfigured or missing a callback, and how
 * OfflineLanguagesController follows fake offline service events. Rows report requests through
 * their onDownload, onDelete and onCancel callbacks. The controller subscribes when its view is
 * first shown, reconfigures its rows in place on progress, rebuilds them on languagesLoaded and
 * unsubscribes when destroyed.
 */
#include "BarFakes.h"
#include "commonui/controls/TintedSymbolButton.h"
#include "commonui/views/BusySpinner.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/TooltipPanel.h"
#include "commonui/views/TruncatingLabel.h"
#include "flows/panels/OfflineLanguagesController.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QScrollArea>
#include <QTest>

using barfakes::FakeOfflineService;
using barfakes::package;
using barfakes::StatusValue;

namespace {
// Reads the WindowText palette colour, the role the tests compare with LabelColors.
QColor textColor(const QWidget* label) {
    return label->palette().color(QPalette::WindowText);
}
} // namespace

// Tests single rows on their own and the list controller driven by a fake offline service.
class OfflineLanguagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What a row shows for each state, and which request its button makes.
    void rowsFollowTheStatus_data() {
        // The installing row has no button: empty symbol and description, tint -1, empty tooltip
        // and no request. Downloading at 0.427 must show "42%", so the percentage is expected to
        // drop the fraction rather than round up to 43.
        QTest::addColumn<StatusValue>("status");
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<int>("sizeLevel");
        QTest::addColumn<int>("nameLevel");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("tint");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<QString>("request");
        using L = LabelColors::Level;
        using T = TintedSymbolButton::Tint;
        QTest::newRow("downloading")
            << StatusValue(OfflineLanguageStatus::downloading{0.427}) << "42%" << int(L::secondary)
            << int(L::label) << "stop.circle" << "Cancel" << int(T::secondary) << "Cancel download"
            << true << "cancel de";
        // The error's message contains markup, but the size label shows only "Download failed" in
        // red, with the name in secondary colour.
        QTest::newRow("error") << StatusValue(OfflineLanguageStatus::error{"HTTP 500 <b>x</b>"})
                               << "Download failed" << int(L::systemRed) << int(L::secondary)
                               << "arrow.clockwise" << "Retry" << int(T::red) << "Retry download"
                               << false << "download de";
        QTest::newRow("available")
            << StatusValue(OfflineLanguageStatus::available{}) << "48 MB" << int(L::secondary)
            << int(L::label) << "tray.and.arrow.down" << "Download" << int(T::accent)
            << "Download language pack" << false << "download de";
        QTest::newRow("installing")
            << StatusValue(OfflineLanguageStatus::installing{}) << "Installing…"
            << int(L::secondary) << int(L::label) << QString() << QString() << -1 << QString()
            << true << QString();
        QTest::newRow("ready") << StatusValue(OfflineLanguageStatus::ready{}) << "48 MB"
                               << int(L::secondary) << int(L::label) << "trash" << "Delete"
                               << int(T::secondary) << "Delete language pack" << false
                               << "delete de";
    }
    void rowsFollowTheStatus() {
        QFETCH(StatusValue, status);
        QFETCH(QString, sizeText);
        QFETCH(int, sizeLevel);
        QFETCH(int, nameLevel);
        QFETCH(QString, symbol);
        QFETCH(QString, description);
        QFETCH(int, tint);
        QFETCH(QString, tooltip);
        QFETCH(bool, spinning);
        QFETCH(QString, request);

        QStringList requests;
        // The callbacks record each request as "verb code", so a pressed button can be compared
        // with the row's request column.
        OfflineLanguageRow row;
        row.onDownload = [&](const QString& code) { requests << "download " + code; };
        row.onDelete = [&](const QString& code) { requests << "delete " + code; };
        row.onCancel = [&](const QString& code) { requests << "cancel " + code; };
        // A row first shown as failed and then reconfigured: nothing of the
        // failure's look stays behind.
        row.configure(package("de", "German", OfflineLanguageStatus::error{"earlier"}));
        // The status under test is applied on top of the earlier failed state.
        row.configure(package("de", "German", status));

        QCOMPARE(row.nameLabel()->text(), QStringLiteral("German"));
        QCOMPARE(row.sizeLabel()->text(), sizeText);
        QCOMPARE(textColor(row.sizeLabel()), LabelColors::color(LabelColors::Level(sizeLevel)));
        QCOMPARE(textColor(row.nameLabel()), LabelColors::color(LabelColors::Level(nameLevel)));
        QCOMPARE(row.spinner()->isAnimating(), spinning);
        // The action button is hidden exactly when the row expects no symbol.
        QCOMPARE(row.actionButton()->isHidden(), symbol.isEmpty());
        if (!symbol.isEmpty()) {
            QCOMPARE(row.actionButton()->symbolName(), symbol);
            QCOMPARE(row.actionButton()->accessibleName(), description);
            QCOMPARE(int(row.actionButton()->tint()), tint);
            // customTooltip returns an optional; the expected value is wrapped so the two compare
            // directly.
            QCOMPARE(customTooltip(row.actionButton()), std::optional(tooltip));
        }
        row.actionPressed();
        // Installing expects no request at all; every other status expects exactly one.
        QCOMPARE(requests, request.isEmpty() ? QStringList() : QStringList{request});
    }

    void aRowWithoutLanguageOrCallbackDoesNothing() {
        OfflineLanguageRow row;
        int calls = 0;
        row.onDownload = [&](const QString&) { ++calls; };
        row.actionPressed(); // never configured
        QCOMPARE(calls, 0);
        // A ready row's action is delete, so with only onDownload set the press still makes no
        // call.
        row.configure(package("de", "German", OfflineLanguageStatus::ready{}));
        row.actionPressed(); // no delete callback
        QCOMPARE(calls, 0);
    }

    void namesArePlainText() {
        OfflineLanguageRow row;
        // Markup in a name must not be interpreted: both labels use plain text and the name shows
        // verbatim.
        row.configure(package("xx", "<b>Bold</b> <img src=x>"));
        QCOMPARE(row.nameLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(row.sizeLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(row.nameLabel()->text(), QStringLiteral("<b>Bold</b> <img src=x>"));
    }

    void theListFollowsTheServiceEvents() {
        auto service = std::make_shared<FakeOfflineService>();
        service->list = {package("de", "German"), package("fr", "French")};
        QStringList requests;
        // The factory lambda captures the service, so the controller and the test share one fake.
        auto list = std::make_unique<OfflineLanguagesController>([service] { return service; });
        list->onDownloadRequested = [&](const QString& code) { requests << "download " + code; };
        list->onDeleteRequested = [&](const QString& code) { requests << "delete " + code; };
        list->onCancelRequested = [&](const QString& code) { requests << "cancel " + code; };
        QWidget* view = list->view();
        QCOMPARE(view->size(), QSize(320, 400));
        QCOMPARE(list->rows().size(), 2);
        // Building the view alone does not subscribe.
        QCOMPARE(service->subscriberCount(), 0u);

        // Showing subscribes once; a second showing does not again.
        view->show();
        QVERIFY(list->isSubscribed());
        view->hide();
        view->show();
        // Hiding and showing again keeps a single subscription.
        QCOMPARE(service->subscriberCount(), 1u);

        // Progress reconfigures the same rows in place.
        const QList<OfflineLanguageRow*> before = list->rows();
        service->setStatus("fr", OfflineLanguageStatus::downloading{0.5});
        service->send({OfflineLanguageEvent::progressUpdated{}});
        QCOMPARE(list->rows(), before);
        // A progress of 0.5 shows as "50%".
        QCOMPARE(list->rows().at(1)->sizeLabel()->text(), QStringLiteral("50%"));
        list->rows().at(1)->actionPressed();
        list->rows().at(0)->actionPressed();
        // French is downloading, so its button cancels; German's button requests a download.
        QCOMPARE(requests, (QStringList{"cancel fr", "download de"}));

        // A shorter list without a new load: the extra row keeps its look.
        service->list.removeLast();
        // A downloadFailed event with a shorter list does not rebuild, so two rows remain.
        service->send({OfflineLanguageEvent::downloadFailed{"fr"}});
        QCOMPARE(list->rows().size(), 2);
        QCOMPARE(list->rows().at(1)->sizeLabel()->text(), QStringLiteral("50%"));

        // A new list rebuilds: one row per entry, in the list's order.
        service->list = {package("es", "Spanish"), package("it", "Italian"),
                         package("ja", "Japanese")};
        // languagesLoaded rebuilds from the current list: three entries give three rows.
        service->send({OfflineLanguageEvent::languagesLoaded{}});
        QCOMPARE(list->rows().size(), 3);
        QCOMPARE(list->rows().at(2)->nameLabel()->text(), QStringLiteral("Japanese"));

        // An empty list leaves an empty stack in the same frame.
        service->list.clear();
        service->send({OfflineLanguageEvent::languagesLoaded{}});
        QVERIFY(list->rows().isEmpty());
        // The view keeps its 320 by 400 size with no rows.
        QCOMPARE(view->size(), QSize(320, 400));

        // Gone, it no longer listens; later events reach nobody.
        list.reset();
        QCOMPARE(service->subscriberCount(), 0u);
        // These sends have no checks; the test passes if they reach no listener without failure.
        service->send({OfflineLanguageEvent::downloadCompleted{"de"}});
        service->send({OfflineLanguageEvent::languagesLoaded{}});
    }
};

QUORINDEL_TEST(OfflineLanguagesTest)
#include "tst_OfflineLanguages.moc"
