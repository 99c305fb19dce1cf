#include "RootFixture.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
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
        openLanguagePicker(root, LanguageRole::source);
        if (QTest::currentTestFailed())
            return;
        LanguagePickerController* picker = root.languagePicker();
        QTest::keyClicks(QApplication::focusWidget(), "ger");
        QCOMPARE(picker->searchResultCells().size(), 1);
        QCOMPARE(picker->searchResultCells().first()->text(), QStringLiteral("German"));
    }
};

QUORINDEL_TEST(PickerFocusX11Test)
#include "tst_PickerFocusX11.moc"
