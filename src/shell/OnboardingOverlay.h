#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <chrono>

class OnboardingController;
class QWidget;
class ViewController;

// The first-launch onboarding laid over the whole root view. While it
// covers the view, the root view's own views are hidden; when it starts to
// fade out they come back as they were, under it. The onboarding's
// controller is a child of the root view controller (`parent`) while it is
// shown.
class OnboardingOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFadeDuration{300};

    explicit OnboardingOverlay(ViewController& parent);
    ~OnboardingOverlay() override;

    // Covers the root view with the onboarding's first page.
    void show();
    // Brings the root view's own views back under the overlay, fades the
    // overlay out and then takes it away; ignored while it is not shown or
    // already fading.
    void fadeOut();

    bool isShown() const { return m_container; }
    bool isFading() const { return m_fading; }
    QWidget* container() const { return m_container; }
    OnboardingController* controller() const;

Q_SIGNALS:
    // The user finished or closed the onboarding.
    void completed();
    // The page about allowing the global shortcuts comes up for the first
    // time.
    void allowShortcutsShown();

private:
    void endFade();
    void restoreRootViews();

    ViewController& m_parent;
    QPointer<QWidget> m_container;
    bool m_fading = false;
    // The hidden flag each of the root view's own views had before the
    // onboarding covered them.
    QHash<QWidget*, bool> m_savedHiddenStates;
};
