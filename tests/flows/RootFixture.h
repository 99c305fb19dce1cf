#pragma once

#include "registry/AppFacade.h"
#include "commonui/views/Popover.h"
#include "core/AppState.h"
#include "flows/bars/LanguageSwitchController.h"
#include "flows/panels/LanguagePickerController.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "shell/RootViewController.h"

#include <QApplication>
#include <QTest>

// A temporary home with the local registry built and the onboarding done,
// so a root window opens straight on its screens; torn down in reverse.
// `text`, when given, is the text screen's translator (else translations
// fail at once).
class LocalRootHome {
public:
    explicit LocalRootHome(std::shared_ptr<TextTranslatorService> text = nullptr) {
        if (text) {
            auto factories = testsupport::localOnlyFactories();
            factories.analytics = [] { return nullptr; };
            factories.apiCache = [] { return nullptr; };
            factories.textTranslator = [text] { return text; };
            quorl::registry::resetRegistry(factories);
            quorl::buildServices();
        } else {
            testsupport::buildLocalRegistry();
        }
        quorl::app::appStateWritable()->setOnboardingCompleted(true);
    }
    ~LocalRootHome() { quorl::registry::resetRegistry(); }
    LocalRootHome(const LocalRootHome&) = delete;
    LocalRootHome& operator=(const LocalRootHome&) = delete;

private:
    testsupport::TempHome m_home;
};

// Shows `root`'s window at its usual size and waits until it is active.
[[nodiscard]] inline bool showActiveRoot(RootViewController& root) {
    root.view()->resize(1080, 740);
    root.view()->show();
    root.view()->activateWindow();
    return QTest::qWaitForWindowActive(root.view());
}

// Clicks the title of `role` in the language bar of `root`'s window, shown,
// and waits until the picker that opens has the keyboard in its search
// field. Check QTest::currentTestFailed() after.
inline void openLanguagePicker(RootViewController& root, LanguageRole role) {
    auto* bar = qobject_cast<LanguageSwitchController*>(
        root.controllerInCache(ControllerID::languageSwitch));
    QVERIFY(bar);
    QTest::mouseClick(bar->languageButton(role), Qt::LeftButton);
    QVERIFY(root.languagePickerPopover() && root.languagePickerPopover()->isShown());
    QVERIFY(root.languagePicker());
    QTRY_COMPARE(QApplication::focusWidget(), root.languagePicker()->searchField());
}

// Presses Tab in the focused widget (in `window` while nothing has the
// focus) until `target` has the focus; false when a round of the window's
// controls never reaches it.
inline bool tabTo(QWidget* window, const QWidget* target) {
    for (int i = 0; i < 80 && QApplication::focusWidget() != target; ++i) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
    }
    return QApplication::focusWidget() == target;
}
