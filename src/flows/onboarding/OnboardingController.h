#pragma once

#include "flows/ScreenServices.h"
#include "commonui/views/ViewController.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <vector>

class LayerButton;
class QToolButton;
class QWidget;

// The first-launch onboarding over the whole main window: five pages
// (welcome, the shortcut video, allowing the shortcuts, trying the
// shortcut, ready) shown one at a time with a 0.3 s cross-fade, back and
// next buttons, a row of dots and a close button. It reports its end once,
// completed or closed, and tells its host the first time the page about
// allowing the shortcuts comes up.
class OnboardingController : public ViewController {
    Q_OBJECT
public:
    static constexpr int kFadeMilliseconds = 300;

    explicit OnboardingController(ScreenServices services, QObject* parent = nullptr);

    // Called once when the user finishes or closes the onboarding.
    std::function<void()> onComplete;
    // Called once, the first time the page about allowing the global
    // shortcuts comes up (before it is on screen).
    std::function<void()> onAllowShortcutsShown;

    void backPressed();
    void nextPressed();
    void closePressed();
    void showPage(int index, bool animated);
    void goToNextPage();
    void skipToLastPage();

    int pageCount() const { return int(m_pageFactories.size()); }
    int currentIndex() const { return m_currentIndex; }
    ViewController* currentPage() const { return m_currentVC; }
    bool isTransitioning() const { return m_isTransitioning; }
    bool hasEnded() const { return m_ended; }

    LayerButton* backButton() const { return m_backButton; }
    LayerButton* nextButton() const { return m_nextButton; }
    QToolButton* closeButton() const { return m_closeButton; }
    QList<QWidget*> dots() const { return m_dots; }
    // Where the keyboard starts on the current page: the button that moves
    // on (Start, Next, Get started, the trial's own button), or the trial's
    // sample while its button is hidden; none while none of these shows.
    QWidget* mainControl() const;
    // The dot colour now: the accent for the current page.
    bool isDotCurrent(int index) const { return index == m_currentIndex; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildDots();
    void updateNavigationButtons();
    void updateDots();
    void capture(const QString& event, const QVariantMap& properties = {});
    // Whether the keyboard is the onboarding's: its window's focus is in it,
    // or nowhere to be seen.
    bool holdsKeyboard() const;
    void focusMainControl();
    // Puts back what the shortcut trial page changed and closes the pop-up
    // it brought up, when it is `page`: on leaving it forwards, back or
    // closed.
    static void restoreIfTrialPage(ViewController* page);
    void end();

    std::vector<std::function<ViewController*()>> m_pageFactories;
    QPointer<ViewController> m_currentVC;
    int m_currentIndex = 0;
    bool m_isTransitioning = false;
    bool m_didFireOnAllowShortcutsShown = false;
    bool m_ended = false;
    QWidget* m_containerView = nullptr;
    QToolButton* m_closeButton = nullptr;
    LayerButton* m_backButton = nullptr;
    LayerButton* m_nextButton = nullptr;
    QWidget* m_pageIndicator = nullptr;
    QList<QWidget*> m_dots;

private:
    ScreenServices m_services;
};
