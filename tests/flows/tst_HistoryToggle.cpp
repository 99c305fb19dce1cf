#include "app/AppConstants.h"
#include "app/AppFacade.h"
#include "app/AppState.h"
#include "flows/bars/HistoryToggleController.h"
#include "support/TestMain.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace {

// Records what the toggle asks of the root and keeps the panel flag as the
// root does.
class RecordingRoot : public QObject, public RootHost {
public:
    void showFlow(ActiveFlowType, bool, std::function<void()> completion) override {
        if (completion)
            completion();
    }
    void showSlidePanel(ControllerID id) override {
        calls << QStringLiteral("show %1").arg(int(id));
        quorl::app::appStateWritable()->setIsSidePanelShown(true);
    }
    void hideSlidePanel() override {
        calls << QStringLiteral("hide");
        quorl::app::appStateWritable()->setIsSidePanelShown(false);
    }
    QStringList calls;
};

} // namespace

class HistoryToggleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        quorl::app::appStateWritable()->setIsSidePanelShown(false);
        quorl::app::appStateWritable()->setIsHistoryToggleVisible(true);
    }

    void clicksSlideThePanelInAndOut() {
        RecordingRoot root;
        HistoryToggleController toggle;
        toggle.setRootHost(&root);
        QWidget* view = toggle.view();
        view->show();
        QVERIFY(view->isVisible());
        QVERIFY(!toggle.historyButton()->isChecked());
        const QColor rest = toggle.highlightColor();
        QVERIFY(rest != quorl::color::primaryColor());
        QCOMPARE(toggle.historyButtonTitle()->text(), QStringLiteral("Translation history"));

        toggle.historyButton()->click();
        QVERIFY(toggle.historyButton()->isChecked());
        QCOMPARE(toggle.highlightColor(), quorl::color::primaryColor());
        QCOMPARE(root.calls,
                 QStringList{QStringLiteral("show %1").arg(int(ControllerID::history))});

        toggle.historyButton()->click();
        QVERIFY(!toggle.historyButton()->isChecked());
        QCOMPARE(toggle.highlightColor(), rest);
        QCOMPARE(root.calls.last(), QStringLiteral("hide"));
    }

    void leavingTheTextFlowClosesThePanelAndHidesTheToggle() {
        RecordingRoot root;
        HistoryToggleController toggle;
        toggle.setRootHost(&root);
        toggle.view()->show();
        toggle.historyButton()->click();
        root.calls.clear();

        toggle.flowDidChange(ActiveFlowType::docTranslator);
        QCOMPARE(root.calls, QStringList{QStringLiteral("hide")});
        QVERIFY(!toggle.historyButton()->isChecked());
        QVERIFY(!toggle.view()->isVisible());
        QVERIFY(!quorl::app::appStateReadable()->isHistoryToggleVisible());

        // Between two other flows nothing more happens.
        toggle.flowDidChange(ActiveFlowType::siteTranslator);
        QCOMPARE(root.calls.size(), 1);

        // Back on the text flow the toggle shows, its panel still closed.
        toggle.flowDidChange(ActiveFlowType::textTranslator);
        QVERIFY(toggle.view()->isVisible());
        QVERIFY(!toggle.historyButton()->isChecked());
        QVERIFY(quorl::app::appStateReadable()->isHistoryToggleVisible());
        QCOMPARE(root.calls.size(), 1);
    }

    void startsFromTheStoredFlags() {
        quorl::app::appStateWritable()->setIsSidePanelShown(true);
        quorl::app::appStateWritable()->setIsHistoryToggleVisible(false);
        HistoryToggleController toggle;
        QWidget* view = toggle.view();
        QVERIFY(view->isHidden());
        QVERIFY(toggle.historyButton()->isChecked());
        QCOMPARE(toggle.highlightColor(), quorl::color::primaryColor());
        // Placing the bar in the window shows it; attaching hides it again.
        QWidget window;
        view->setParent(&window);
        view->show();
        toggle.didAttach();
        QVERIFY(view->isHidden());
        // With no root the click changes only the button and its colours.
        toggle.historyButton()->click();
        QVERIFY(!toggle.historyButton()->isChecked());
        QVERIFY(quorl::app::appStateReadable()->isSidePanelShown());
    }
};

QUORINDEL_TEST(HistoryToggleTest)
#include "tst_HistoryToggle.moc"
