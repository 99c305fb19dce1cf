#include "RootFixture.h"
#include "X11Desktop.h"
#include "commonui/views/FocusRing.h"
#include "flows/bars/LanguageSwitchController.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "flows/panels/LanguageCell.h"
#include "flows/panels/LanguagePickerController.h"
#include "support/TestMain.h"
#include "shell/RootViewController.h"

#include <QApplication>
#include <QTest>

// On a real X server under a window manager a panel that opens is not
// given the keyboard by itself: the picker takes it, so the first keys
// typed reach its search; when it closes the window manager gives the
// keyboard back to the window, and the window to the language.
class PickerFocusX11Test : public QObject {
    Q_OBJECT
    std::unique_ptr<LocalRootHome> home;
    QProcess m_windowManager;

private Q_SLOTS:
    void initTestCase() { x11test::startWindowManager(m_windowManager); }
    void cleanupTestCase() { x11test::end(m_windowManager); }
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

    // A language picked from the keyboard leaves the ring around the whole
    // of its button, however the button's width changed meanwhile.
    void theRingFitsTheLanguageButtonAfterAPickFromTheKeyboard() {
        RootViewController root;
        QVERIFY(showActiveRoot(root));
        QWidget* window = root.view();
        auto* bar = qobject_cast<LanguageSwitchController*>(
            root.controllerInCache(ControllerID::languageSwitch));
        QVERIFY(bar);
        QAbstractButton* button = bar->languageButton(LanguageRole::target);
        QVERIFY2(tabTo(window, button), "Tab never reaches the language");
        FocusRing* ring = FocusRing::of(button);
        QVERIFY(ring);
        QTRY_VERIFY(ring->isVisible());

        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(root.languagePicker());
        QTRY_COMPARE(QApplication::focusWidget(), root.languagePicker()->searchField());
        QTest::keyClicks(QApplication::focusWidget(), "ger");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(bar->titleText(LanguageRole::target), QStringLiteral("German"));
        QTRY_VERIFY(button->hasFocus());
        QTRY_VERIFY(ring->isVisible());
        QTRY_COMPARE(ring->geometry(), button->rect());
        // Drawn along its right edge as along its left one.
        const QImage image = window->grab().toImage();
        const int middle = button->height() / 2;
        const QColor left = image.pixelColor(button->mapTo(window, QPoint(0, middle)));
        const QColor right =
            image.pixelColor(button->mapTo(window, QPoint(button->width() - 1, middle)));
        QCOMPARE(right.name(), left.name());
    }
};

QUORINDEL_TEST(PickerFocusX11Test)
#include "tst_PickerFocusX11.moc"
