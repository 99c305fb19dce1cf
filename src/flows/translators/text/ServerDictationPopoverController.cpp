/*
 * Drives the server dictation popover through the Ready, Recording, Uploading and Error phases.
 * setPhase resets the status text, its colour, the action symbol, the spinner and the timers for
 * each phase. In Recording, a one-shot warm-up is followed by a repeating countdown from
 * recordingLimitSeconds that calls onStop at zero. An Error that does not stay schedules a return
 * to Ready. The view is built lazily, because setPhase and show both call view(), and is placed in
 * a Popover created on the first show. Button presses leave only through onRecord, onStop and
 * onCancel; the controller does not change its own phase on a press.
 */
#include "flows/translators/text/ServerDictationPopoverController.h"

#include "commonui/views/LabelColors.h"
#include "commonui/views/TruncatingLabel.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace {

using LabelColors::Level;

// Sizes are in pixels, like the fixed geometry around them.
QFont systemFont(int pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

void applySymbol(PopoverButton* button, const QString& symbolName, const QColor& tint) {
    // The tint is baked into the icon, so a colour change means applying the symbol again.
    button->setIcon(ImageAssets::symbol(symbolName, tint));
}

} // namespace

PopoverContentView::PopoverContentView(QWidget* parent) : QWidget(parent) {}

PopoverButton::PopoverButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The buttons take no keyboard focus and show the arrow cursor.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

// --- ServerDictationPopoverController ---

ServerDictationPopoverController::ServerDictationPopoverController(QObject* parent)
    : ViewController(parent) {}

ServerDictationPopoverController::~ServerDictationPopoverController() {
    // Timers are stopped before the popover goes, so no step runs on a controller being torn down.
    stopTimers();
    delete m_popover.data();
}

QWidget* ServerDictationPopoverController::loadView() {
    auto* content = new PopoverContentView;
    content->setFixedSize(contentSize);

    // A long message (the server's own) takes two lines, cut at the end.
    auto* statusLabel = new TruncatingLabel(2);
    statusLabel->setFont(systemFont(12, QFont::Medium));
    LabelColors::apply(statusLabel, Level::secondary);
    statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Maximum keeps the label no wider than its text, so the countdown box follows right after the
    // text.
    statusLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    m_statusLabel = statusLabel;

    // The countdown and the spinner share a 36 × 20 box, shown while
    // recording and uploading.
    auto* box = new QWidget;
    box->setFixedSize(36, 20);
    box->hide();
    m_timerBox = box;

    auto* timerLabel = new QLabel(box);
    timerLabel->setTextFormat(Qt::PlainText);
    // Digits of equal width, so the countdown does not jitter.
    QFont timerFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    timerFont.setPixelSize(12);
    timerLabel->setFont(timerFont);
    LabelColors::apply(timerLabel, Level::tertiary);
    timerLabel->setAlignment(Qt::AlignCenter);
    // The label fills the box and the spinner is centred over it. During the warm-up and upload
    // the label is empty and the spinner turns; after the warm-up the spinner stops and the
    // countdown shows.
    timerLabel->setGeometry(box->rect());
    m_timerLabel = timerLabel;

    auto* spinner = new BusySpinner(box, 16);
    spinner->move((box->width() - spinner->width()) / 2, (box->height() - spinner->height()) / 2);
    m_uploadSpinner = spinner;

    m_actionButton =
        makeButton(SymbolName::micFill, &ServerDictationPopoverController::actionPressed, 14);
    m_actionButton->setFixedSize(24, 24);
    // Hidden while uploading without moving the others.
    QSizePolicy keepPlace = m_actionButton->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_actionButton->setSizePolicy(keepPlace);
    m_cancelButton =
        makeButton(SymbolName::xmark, &ServerDictationPopoverController::cancelPressed, 11);
    // makeButton tinted cancel secondary; here it is tinted again to the tertiary colour.
    applySymbol(m_cancelButton, SymbolName::xmark, LabelColors::color(Level::tertiary));
    m_cancelButton->setFixedSize(22, 22);

    // Status text 12 pt from the leading edge with the countdown box right
    // after it, so no status text runs under the box whatever the font;
    // the action button and, 10 pt from the trailing edge, cancel at the
    // end. All centred vertically.
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(12, 0, 10, 0);
    row->setSpacing(4);
    row->addWidget(statusLabel);
    row->addWidget(box, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_actionButton, 0, Qt::AlignVCenter);
    row->addWidget(m_cancelButton, 0, Qt::AlignVCenter);

    return content;
}

PopoverButton* ServerDictationPopoverController::makeButton(
    const QString& symbolName, void (ServerDictationPopoverController::*action)(), int pointSize) {
    auto* button = new PopoverButton;
    button->setIconSize(QSize(pointSize + 2, pointSize + 2));
    applySymbol(button, symbolName, LabelColors::color(Level::secondary));
    QPointer<ServerDictationPopoverController> self(this);
    // The member pointer picks the handler: actionPressed for the action button, cancelPressed for
    // cancel.
    connect(button, &QToolButton::clicked, this, [self, action] {
        if (self)
            ((*self).*action)();
    });
    return button;
}

void ServerDictationPopoverController::setActionSymbol(const QString& symbolName,
                                                       const QString& description) {
    applySymbol(m_actionButton, symbolName, LabelColors::color(Level::secondary));
    m_actionButton->setAccessibleName(description);
}

void ServerDictationPopoverController::forget(QPointer<QTimer>& timer) {
    // deleteLater rather than delete, because forget runs inside the timer's own timeout (warm-up
    // end, last countdown tick, error dismissal). Clearing the pointer makes a second call do
    // nothing.
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    timer = nullptr;
}

void ServerDictationPopoverController::stopTimers() {
    forget(m_countdownTimer);
    forget(m_warmupTimer);
    forget(m_errorDismissTimer);
}

QTimer*
ServerDictationPopoverController::startTimer(int milliseconds, bool repeating,
                                             void (ServerDictationPopoverController::*step)()) {
    // Parented to the controller, so a timer that is never forgotten is deleted with it.
    auto* timer = new QTimer(this);
    timer->setSingleShot(!repeating);
    timer->setInterval(milliseconds);
    // The step holds the controller weakly: a controller torn down while
    // its timer is queued is not touched.
    QPointer<ServerDictationPopoverController> self(this);
    QPointer<QTimer> weakTimer(timer);
    connect(timer, &QTimer::timeout, this, [self, weakTimer, step] {
        if (!self || !weakTimer)
            return;
        ((*self).*step)();
    });
    timer->start();
    return timer;
}

void ServerDictationPopoverController::setPhase(const Phase& phase) {
    // Builds the view if needed, so the labels and buttons exist even when setPhase comes before
    // show.
    view();
    // A running recording goes on: its warm-up or countdown is not reset.
    if (std::holds_alternative<Recording>(phase) && std::holds_alternative<Recording>(m_phase))
        return;
    m_phase = phase;
    // Every phase change drops all three timers, so no timer from the old phase fires into the new
    // one.
    forget(m_countdownTimer);
    forget(m_warmupTimer);
    forget(m_errorDismissTimer);

    // Clearing the label hides the previous countdown during the warm-up and the upload.
    m_timerLabel->clear();
    m_timerBox->setVisible(std::holds_alternative<Recording>(phase) ||
                           std::holds_alternative<Uploading>(phase));
    LabelColors::apply(m_statusLabel, Level::secondary);
    if (std::holds_alternative<Ready>(phase)) {
        m_statusLabel->setText(localized(Localizable::awaiting()));
        setActionSymbol(SymbolName::recordCircle, QStringLiteral("Record"));
        m_actionButton->show();
        m_uploadSpinner->stopAnimation();
    } else if (std::holds_alternative<Recording>(phase)) {
        // The countdown restarts from the full limit but is shown only when the warm-up ends.
        m_remainingSeconds = recordingLimitSeconds;
        m_statusLabel->setText(localized(Localizable::starting()));
        setActionSymbol(SymbolName::pauseFill, QStringLiteral("Pause"));
        m_actionButton->show();
        m_uploadSpinner->startAnimation();
        m_warmupTimer =
            startTimer(warmupMilliseconds, false, &ServerDictationPopoverController::warmupDidEnd);
    } else if (std::holds_alternative<Uploading>(phase)) {
        m_statusLabel->setText(localized(Localizable::generating()));
        m_actionButton->hide();
        m_uploadSpinner->startAnimation();
    } else if (const auto* error = std::get_if<Error>(&phase)) {
        m_statusLabel->setText(error->message);
        LabelColors::apply(m_statusLabel, Level::systemRed);
        setActionSymbol(SymbolName::recordCircle, QStringLiteral("Record"));
        m_actionButton->show();
        m_uploadSpinner->stopAnimation();
        // An error that stays remains until the next setPhase.
        if (!error->stays)
            m_errorDismissTimer = startTimer(errorDisplayMilliseconds, false,
                                             &ServerDictationPopoverController::dismissError);
    }
}

void ServerDictationPopoverController::warmupDidEnd() {
    // A warm-up that ends after the phase has left Recording changes nothing.
    if (!std::holds_alternative<Recording>(m_phase))
        return;
    forget(m_warmupTimer);
    m_uploadSpinner->stopAnimation();
    m_statusLabel->setText(localized(Localizable::listening()));
    updateTimerLabel();
    // Any earlier countdown is dropped first, so only one ticks at a time.
    forget(m_countdownTimer);
    m_countdownTimer = startTimer(countdownStepMilliseconds, true,
                                  &ServerDictationPopoverController::countdownTick);
}

void ServerDictationPopoverController::countdownTick() {
    // With a limit of 60, the first tick shows "0:59". At zero it shows "0:00", stops and calls
    // onStop; the phase stays Recording until the owner sets another.
    --m_remainingSeconds;
    updateTimerLabel();
    if (m_remainingSeconds <= 0) {
        forget(m_countdownTimer);
        if (onStop)
            onStop();
    }
}

void ServerDictationPopoverController::updateTimerLabel() {
    if (!m_timerLabel)
        return;
    const int seconds = m_remainingSeconds;
    // 75 seconds reads "1:15" and 5 reads "0:05".
    m_timerLabel->setText(QString::asprintf("%d:%02d", seconds / 60, seconds % 60));
}

void ServerDictationPopoverController::dismissError() {
    forget(m_errorDismissTimer);
    // Goes back through setPhase, which resets the label, colour and buttons for Ready.
    setPhase(Ready{});
}

void ServerDictationPopoverController::actionPressed() {
    // While uploading, the button is hidden and a press does nothing.
    if (std::holds_alternative<Ready>(m_phase) || std::holds_alternative<Error>(m_phase)) {
        if (onRecord)
            onRecord();
    } else if (std::holds_alternative<Recording>(m_phase)) {
        if (onStop)
            onStop();
    }
}

void ServerDictationPopoverController::cancelPressed() {
    // Only the timers stop, so no countdown calls onStop after a cancel. The phase is left for the
    // owner to change.
    stopTimers();
    if (onCancel)
        onCancel();
}

void ServerDictationPopoverController::show(QWidget* anchor, Popover::Edge edge) {
    if (!anchor)
        return;
    // The popover is created once with the controller as parent and reused by later shows, which
    // may use another anchor.
    if (!m_popover) {
        m_popover = new Popover(this);
        m_popover->setContentSize(contentSize);
        m_popover->setContentWidget(view());
    }
    // The popover points at the whole anchor rectangle, on the requested edge.
    m_popover->show(anchor, anchor->rect(), edge);
}

void ServerDictationPopoverController::close() {
    if (m_popover)
        m_popover->close();
}

bool ServerDictationPopoverController::isShown() const {
    // False before the first show.
    return m_popover && m_popover->isShown();
}
