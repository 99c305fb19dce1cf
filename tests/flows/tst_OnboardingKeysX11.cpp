// A first start's onboarding from the keyboard alone, on a private X server
// under a window manager, with real key presses (XTEST, through xdotool):
// the keyboard starts on the page's own button, Enter moves on rather than
// ending the onboarding, Tab still reaches the close button, and once the
// onboarding is over the first letters typed land in the text box.
#include "X11Desktop.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/views/FocusRing.h"
#include "core/AppState.h"
#include "flows/onboarding/OnboardingController.h"
#include "flows/onboarding/OnboardingReadyController.h"
#include "flows/onboarding/OnboardingWelcomeController.h"
#include "flows/translators/text/TextTranslatorController.h"
#include "registry/AppFacade.h"
#include "shell/MainWindow.h"
#include "shell/RootViewController.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

using x11test::xdotool;

namespace {

void press(const QString& key) {
    xdotool({QStringLiteral("key"), key});
}

// How the onboarding is ended before the typing.
enum class End { closeWithSpace, getStartedWithEnter, getStartedClicked };

} // namespace

Q_DECLARE_METATYPE(End)

class OnboardingKeysX11Test : public QObject {
    Q_OBJECT
    QProcess m_windowManager;
    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<MainWindow> m_window;

    RootViewController* root() const { return m_window->contentViewController(); }
    OnboardingController* onboarding() const { return root()->onboardingController(); }

    // The first start's window in front, its onboarding on the welcome
    // page. Check QTest::currentTestFailed() after.
    void firstStart() {
        QVERIFY(!quorl::app::appStateReadable()->onboardingCompleted());
        m_window.reset(MainWindow::makeMainWindow());
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), 20000));
        x11test::bringToFront(quint32(m_window->winId()));
        QTRY_VERIFY(m_window->isActiveWindow());
        QVERIFY(root()->isOnboardingShown());
        QVERIFY(onboarding());
        QCOMPARE(onboarding()->currentIndex(), 0);
    }

    // Waits until `button` has the focus and shows its ring.
    static void checkFocusedWithRing(QWidget* button) {
        QTRY_COMPARE(QApplication::focusWidget(), button);
        FocusRing* ring = FocusRing::of(button);
        QVERIFY(ring);
        QTRY_VERIFY(ring->isVisible());
    }

private Q_SLOTS:
    void initTestCase() { x11test::startWindowManager(m_windowManager); }
    void cleanupTestCase() { x11test::end(m_windowManager); }

    void init() {
        m_home = std::make_unique<testsupport::TempHome>();
        testsupport::buildLocalRegistry();
    }

    void cleanup() {
        x11test::releaseHeldKeys();
        m_window.reset();
        testsupport::deleteTopLevelWindows();
        quorl::registry::resetRegistry();
        m_home.reset();
    }

    // The welcome page opens with the keyboard on Start: Enter moves on to
    // the next page, and Tab goes between Start and the close button.
    void enterOnTheWelcomePageMovesOn() {
        firstStart();
        if (QTest::currentTestFailed())
            return;
        auto* welcome = qobject_cast<OnboardingWelcomeController*>(onboarding()->currentPage());
        QVERIFY(welcome);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(welcome->startButton()));

        press(QStringLiteral("Tab"));
        checkFocusedWithRing(onboarding()->closeButton());
        press(QStringLiteral("Tab"));
        checkFocusedWithRing(welcome->startButton());
        press(QStringLiteral("shift+Tab"));
        checkFocusedWithRing(onboarding()->closeButton());
        press(QStringLiteral("shift+Tab"));
        checkFocusedWithRing(welcome->startButton());

        press(QStringLiteral("Return"));
        QTRY_COMPARE(onboarding()->currentIndex(), 1);
        QVERIFY(root()->isOnboardingShown());
        QVERIFY(!quorl::app::appStateReadable()->onboardingCompleted());
        // The next page's own button takes the keyboard, with its ring.
        checkFocusedWithRing(onboarding()->nextButton());
        QTRY_VERIFY(!onboarding()->isTransitioning());
        press(QStringLiteral("Return"));
        QTRY_COMPARE(onboarding()->currentIndex(), 2);
        QVERIFY(!quorl::app::appStateReadable()->onboardingCompleted());
    }

    // However the onboarding ends, the letters typed right after it go
    // into the text box, also while the onboarding fades out.
    void typingAfterTheEndGoesToTheTextBox_data() {
        QTest::addColumn<End>("end");
        QTest::newRow("closed with Space on the close button") << End::closeWithSpace;
        QTest::newRow("Get started with Enter") << End::getStartedWithEnter;
        QTest::newRow("Get started clicked") << End::getStartedClicked;
    }
    void typingAfterTheEndGoesToTheTextBox() {
        QFETCH(End, end);
        firstStart();
        if (QTest::currentTestFailed())
            return;
        switch (end) {
        case End::closeWithSpace:
            press(QStringLiteral("Tab"));
            checkFocusedWithRing(onboarding()->closeButton());
            press(QStringLiteral("space"));
            break;
        case End::getStartedWithEnter:
        case End::getStartedClicked: {
            onboarding()->showPage(onboarding()->pageCount() - 1, false);
            auto* ready = qobject_cast<OnboardingReadyController*>(onboarding()->currentPage());
            QVERIFY(ready);
            QWidget* button = ready->getStartedButton();
            if (end == End::getStartedWithEnter) {
                QTRY_COMPARE(QApplication::focusWidget(), button);
                press(QStringLiteral("Return"));
            } else {
                const QPoint centre = button->mapToGlobal(button->rect().center());
                xdotool({QStringLiteral("mousemove"), QString::number(centre.x()),
                         QString::number(centre.y()), QStringLiteral("click"),
                         QStringLiteral("1")});
            }
            break;
        }
        }
        // Typed at once, while the onboarding still fades.
        xdotool({QStringLiteral("type"), QStringLiteral("hello")});
        auto* text = qobject_cast<TextTranslatorController*>(root()->currentFlowController());
        QVERIFY(text);
        QTRY_COMPARE(text->leftDocView()->toPlainText(), QStringLiteral("hello"));
        QVERIFY(quorl::app::appStateReadable()->onboardingCompleted());
        QTRY_VERIFY(!root()->isOnboardingShown());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(text->leftDocView()));
    }
};

QUORINDEL_TEST(OnboardingKeysX11Test)
#include "tst_OnboardingKeysX11.moc"
