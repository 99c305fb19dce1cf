#include "RootFixture.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "commonui/views/Popover.h"
#include "flows/bars/LanguageSwitchController.h"
#include "flows/panels/LanguageCell.h"
#include "flows/panels/LanguagePickerController.h"
#include "support/TestMain.h"
#include "shell/RootViewController.h"

#include <QApplication>
#include <QTest>

// On a real X server a panel that opens is not given the keyboard by
// itself: the picker takes it, so the first keys typed reach its search.
class PickerFocusX11Test : public QObject {
    Q_OBJECT
    std::unique_ptr<LocalRootHome> home;

private Q_SLOTS:
    void init() { home = std::make_unique<LocalRootHome>(); }
    void cleanup() { home.reset(); }

    void theFirstKeysGoToTheSearch() {
        RootViewController root;
        QVERIFY(showActiveRoot(root));
        auto* bar = qobject_cast<LanguageSwitchController*>(
            root.controllerInCache(ControllerID::languageSwitch));
        QVERIFY(bar);
        QTest::mouseClick(bar->languageButton(LanguageRole::source), Qt::LeftButton);
        QVERIFY(root.languagePickerPopover() && root.languagePickerPopover()->isShown());
        LanguagePickerController* picker = root.languagePicker();
        QTRY_COMPARE(QApplication::focusWidget(), picker->searchField());
        QTest::keyClicks(QApplication::focusWidget(), "ger");
        QCOMPARE(picker->searchResultCells().size(), 1);
        QCOMPARE(picker->searchResultCells().first()->text(), QStringLiteral("German"));
    }
};

QUORINDEL_TEST(PickerFocusX11Test)
#include "tst_PickerFocusX11.moc"
