#pragma once

#include "commonui/views/BusySpinner.h"

#include "commonui/views/Popover.h"
#include "commonui/views/ViewController.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <variant>

// The popover's content view. Qt widgets act on the first click even when
// their window is not the active one, so nothing is needed for that here.
class PopoverContentView : public QWidget {
    Q_OBJECT
public:
    explicit PopoverContentView(QWidget* parent = nullptr);
};

// The popover's two icon buttons (record or stop, and cancel).
class PopoverButton : public QToolButton {
    Q_OBJECT
public:
    explicit PopoverButton(QWidget* parent = nullptr);
};

// The small popover at the microphone button while the source is dictated
// through the server: it shows what the recording does (waiting, starting,
// listening with a countdown of the 30 s limit, being recognised, or a
// failure), and reports the record/stop and cancel presses and the end of
// the countdown through three callbacks. It records nothing itself; the
// screen tells it which phase to show.
class ServerDictationPopoverController : public ViewController {
    Q_OBJECT
public:
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    struct Recording {
        bool operator==(const Recording&) const = default;
    };
    struct Uploading {
        bool operator==(const Uploading&) const = default;
    };
    // Shown in red for 2 s, then the popover returns to ready by itself;
    // one that stays (a recording that could not start) is shown until the
    // user records again or closes the popover.
    struct Error {
        QString message;
        bool stays = false;
        bool operator==(const Error&) const = default;
    };
    using Phase = std::variant<Ready, Recording, Uploading, Error>;

    static constexpr int recordingLimitSeconds = 30;
    static constexpr int warmupMilliseconds = 500;
    static constexpr int countdownStepMilliseconds = 1000;
    static constexpr int errorDisplayMilliseconds = 2000;
    static constexpr QSize contentSize{210, 48};

    explicit ServerDictationPopoverController(QObject* parent = nullptr);
    // Stops the timers first.
    ~ServerDictationPopoverController() override;

    // Asked to start a recording; to stop it and have it recognised; to
    // abandon dictation. Each runs on the main thread; an empty one is
    // skipped.
    std::function<void()> onRecord;
    std::function<void()> onStop;
    std::function<void()> onCancel;

    // Shows a phase (builds the view first when needed). Applying recording
    // while recording changes nothing; any other phase applied over itself
    // starts again.
    void setPhase(const Phase& phase);
    const Phase& phase() const { return m_phase; }
    int remainingSeconds() const { return m_remainingSeconds; }

    // Stops and forgets the countdown, the warm-up and the error timer.
    void stopTimers();

    // Shows the popover beside `anchor` (its whole rectangle) on `edge`;
    // does nothing when it is shown already. The panel is made on first use.
    void show(QWidget* anchor, Popover::Edge edge = Popover::Edge::top);
    // Closes the panel; does nothing when it is not shown.
    void close();
    bool isShown() const;
    Popover* popover() const { return m_popover; }

    // The buttons' actions.
    void actionPressed();
    void cancelPressed();

    // The timers' steps, also reachable directly (tests).
    void warmupDidEnd();
    void countdownTick();
    void dismissError();

    PopoverButton* actionButton() const { return m_actionButton; }
    PopoverButton* cancelButton() const { return m_cancelButton; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QLabel* timerLabel() const { return m_timerLabel; }
    BusySpinner* uploadSpinner() const { return m_uploadSpinner; }
    // The running timers, if any (tests).
    QTimer* countdownTimer() const { return m_countdownTimer; }
    QTimer* warmupTimer() const { return m_warmupTimer; }
    QTimer* errorDismissTimer() const { return m_errorDismissTimer; }

protected:
    QWidget* loadView() override;

private:
    PopoverButton* makeButton(const QString& symbolName,
                              void (ServerDictationPopoverController::*action)(), int pointSize);
    void setActionSymbol(const QString& symbolName, const QString& description);
    void updateTimerLabel();
    QTimer* startTimer(int milliseconds, bool repeating,
                       void (ServerDictationPopoverController::*step)());
    static void forget(QPointer<QTimer>& timer);

    Phase m_phase = Ready{};
    int m_remainingSeconds = recordingLimitSeconds;
    QPointer<QTimer> m_countdownTimer;
    QPointer<QTimer> m_warmupTimer;
    QPointer<QTimer> m_errorDismissTimer;
    QPointer<PopoverButton> m_actionButton;
    QPointer<PopoverButton> m_cancelButton;
    QPointer<QLabel> m_statusLabel;
    QPointer<QLabel> m_timerLabel;
    QPointer<BusySpinner> m_uploadSpinner;
    QPointer<QWidget> m_timerBox;
    QPointer<Popover> m_popover;
};
