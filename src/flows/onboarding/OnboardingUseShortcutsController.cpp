/*
 * A guided trial of the translate-selected-text shortcut on a sample text shown over a picture of
 * another application. `m_step` moves from initial to selected when text is selected, and to
 * translated when a 300 ms poll finds a visible pop-up. It moves to replaced when the sample text
 * then changes. Every step change rewrites the title, button and shortcut row and re-places the
 * body. `viewDidLoad` sets an in-memory after-shortcut action, and the first selection sets a demo
 * language pair after the user's pair has been saved. `restoreSettings` undoes both and clears the
 * pop-up position, captured text and clipboard. `closeTrialPopup` closes visible pop-ups but
 * leaves alone those already open when the page loaded.
 */
#include "flows/onboarding/OnboardingUseShortcutsController.h"

#include "core/AppState.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/SystemFont.h"
#include "flows/onboarding/KeyCapView.h"
#include "flows/onboarding/OnboardingPageView.h"
#include "flows/popuptranslator/PopupTranslationPanel.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "services/text/TextTranslatorService.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <cmath>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

constexpr int kMockWidth = 769;
constexpr int kMockHeight = 310;

// The page's content: the title, the mock application with the sample
// text, and below it the button, or the shortcut row with its hint.
class TrialBody : public QWidget {
public:
    QLabel* title = nullptr;
    QWidget* mock = nullptr;
    QWidget* sample = nullptr;
    QWidget* button = nullptr;
    QWidget* shortcut = nullptr;
    QLabel* hint = nullptr;

    // Example at 1000×700 with a 30-pixel title: the mock is at (115, 70), and the area below it
    // spans y = 380 to 699. `QRect::center` gives (499, 539), and the +1 makes it (500, 540). The
    // button is centred there, the shortcut row's middle is 12 pixels higher, and the hint sits 8
    // pixels under the row.
    void place() {
        const int titleWidth = std::min(
            int(width() * 0.85), int(std::ceil(QFontMetricsF(title->font())
                                                   .horizontalAdvance(title->text()))) + 4);
        const int titleHeight = title->heightForWidth(titleWidth);
        title->setGeometry((width() - titleWidth) / 2, 16, titleWidth, titleHeight);
        const int mockTop = 16 + titleHeight + 24;
        mock->setGeometry((width() - kMockWidth) / 2, mockTop, kMockWidth, kMockHeight);
        // Inside the mock's white page, with the same margin on both sides.
        sample->setGeometry(70, 120, kMockWidth - 70 - 70, 140);
        const QRect bottom(0, mockTop + kMockHeight, width(),
                           std::max(0, height() - mockTop - kMockHeight));
        // Never smaller than the button's minimum size, even if its hint is.
        const QSize buttonSize = button->sizeHint().expandedTo(button->minimumSize());
        button->setGeometry(bottom.center().x() + 1 - buttonSize.width() / 2,
                            bottom.center().y() + 1 - buttonSize.height() / 2, buttonSize.width(),
                            buttonSize.height());
        const QSize rowSize = shortcut->sizeHint();
        const int rowTop = bottom.center().y() + 1 - 12 - rowSize.height() / 2;
        shortcut->setGeometry(bottom.center().x() + 1 - rowSize.width() / 2, rowTop,
                              rowSize.width(), rowSize.height());
        // Clamped because `heightForWidth` can return −1.
        const int hintHeight = std::max(hint->heightForWidth(kMockWidth), 0);
        hint->setGeometry((width() - kMockWidth) / 2, rowTop + rowSize.height() + 8, kMockWidth,
                          hintHeight);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    // Catches size-hint changes of the children, such as the key caps added to the shortcut row
    // after loading.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(event);
    }
};

// The picture of another application, stretched to fill the area.
class MockArea : public QWidget {
public:
    explicit MockArea(QWidget* parent) : QWidget(parent) {
        m_image = ImageAssets::image(ImageAssets::ImageResource{QStringLiteral("copy-source-app-mock")});
    }

protected:
    // Clips to an 8-pixel rounded rectangle. The picture is stretched to the widget's size without
    // keeping its proportions.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        painter.setClipPath(clip);
        if (!m_image.isNull())
            painter.drawPixmap(rect(), m_image.pixmap(size(), devicePixelRatioF()));
    }

private:
    QIcon m_image;
};

} // namespace

QString OnboardingUseShortcutsController::demoText() {
    return QStringLiteral(
        "Example text in another application for selecting and translating into another language.");
}

OnboardingUseShortcutsController::OnboardingUseShortcutsController(ScreenServices services,
                                                                   QObject* parent)
    : ViewController(parent), m_services(std::move(services)) {}

// Disconnecting the page removes its `destroyed` handler, so it cannot call back into this
// controller once teardown has begun.
OnboardingUseShortcutsController::~OnboardingUseShortcutsController() {
    if (m_popupCheckTimer)
        m_popupCheckTimer->stop();
    if (QWidget* view = viewIfLoaded())
        QObject::disconnect(view, nullptr, this, nullptr);
}

QWidget* OnboardingUseShortcutsController::loadView() {
    auto* page = new OnboardingPageView;
    page->setObjectName(QStringLiteral("useShortcutsPage"));
    auto* body = new TrialBody;
    body->setParent(page->contentContainer());

    m_titleLabel = onboarding::makeWrappingLabel(localized(Localizable::tryTranslateSelectedText()),
                                                 24, QFont::Bold, int(LabelColors::Level::label),
                                                 body);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    body->title = m_titleLabel;

    auto* mock = new MockArea(body);
    mock->setObjectName(QStringLiteral("mockArea"));
    body->mock = mock;

    // A child of the mock, so `place` sets its position inside the picture.
    m_demoTextView = new QPlainTextEdit(mock);
    m_demoTextView->setObjectName(QStringLiteral("demoText"));
    m_demoTextView->setFrameShape(QFrame::NoFrame);
    m_demoTextView->setUndoRedoEnabled(false);
    // Tab moves on to the page's buttons instead of typing into the sample.
    m_demoTextView->setTabChangesFocus(true);
    m_demoTextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_demoTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_demoTextView->setFont(SystemFont::font(20));
    m_demoTextView->document()->setDocumentMargin(12);
    // Black on the picture in both appearances.
    m_demoTextView->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: transparent; color: black; "
        "selection-background-color: #B3D7FF; selection-color: black; }"));
    // With the viewport not filling itself and the style sheet's transparent background, the
    // picture shows through behind the text.
    m_demoTextView->viewport()->setAutoFillBackground(false);
    m_demoTextView->setPlainText(demoText());
    body->sample = m_demoTextView;

    m_actionButton = LayerButton::make(LayerButton::ButtonType::Primary,
                                       localized(Localizable::selectText()), body);
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    m_actionButton->setSizing(220, 16);
    connect(m_actionButton, &LayerButton::clicked, this,
            &OnboardingUseShortcutsController::actionButtonPressed);
    body->button = m_actionButton;

    m_shortcutStack = new QWidget(body);
    m_shortcutStack->setObjectName(QStringLiteral("shortcutRow"));
    auto* row = new QHBoxLayout(m_shortcutStack);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The row and hint stay hidden until a selection moves the trial to the selected step.
    m_shortcutStack->hide();
    body->shortcut = m_shortcutStack;

    m_hintLabel = onboarding::makeWrappingLabel(QString(), 12, QFont::Normal,
                                                int(LabelColors::Level::secondary), body);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    m_hintLabel->hide();
    body->hint = m_hintLabel;

    auto* fill = new QGridLayout(page->contentContainer());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(body, 0, 0);
    // Page Resize, Show, Move and LayoutRequest events move the pop-up's position with the sample,
    // through `eventFilter`.
    page->installEventFilter(this);
    // Without its views the page has nothing left to watch for.
    connect(page, &QObject::destroyed, this, [this] {
        stopPopupCheck();
        m_titleLabel = nullptr;
    });
    return page;
}

// Order matters: the selection and text signals are connected last, after the row is built and the
// first step is shown. The sample text was already set in `loadView` without triggering these
// handlers.
void OnboardingUseShortcutsController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The demonstration's own after-shortcut action, in memory only.
    m_services.appState()->setAfterShortcutActionOverride(AfterShortcutAction::smallWindow);
    // Tells `updatePopupPosition` it may act, and tells `restoreSettings` there is an override to
    // remove.
    m_overridesApplied = true;
    const auto service = m_services.textTranslator();
    QList<LanguageItem> available;
    if (service) {
        // Saved only when a translator exists. `restoreSettings` restores only the values that
        // were saved.
        m_savedSourceLanguage = service->sourceLanguage();
        m_savedTargetLanguage = service->targetLanguage();
        available = service->availableLanguages();
    }
    const QLocale::Language language = QLocale::system().language();
    // The C locale counts as English. A German system gives "de", for example.
    const QString code = language == QLocale::C ? QStringLiteral("en")
                                                : QLocale::languageToCode(language);
    m_demoTargetLanguage = chooseDemoTargetLanguage(available, code);
    // A pop-up open already is not the trial's: watched until it hides, or
    // until the shortcut shows it again from this page.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (isPopupWindow(window) && window->isVisible()) {
            m_popupsOpenBefore << window;
            window->installEventFilter(this);
            // Such a pop-up is forgotten once the panel reports it was presented again, because
            // that showing comes from the trial.
            if (auto* panel = qobject_cast<PopupTranslationPanel*>(window))
                connect(panel, &PopupTranslationPanel::presented, this,
                        [this, panel] { forgetPopupOpenBefore(panel); });
        }
    buildShortcutRow();
    updateForStep();
    connect(m_demoTextView, &QPlainTextEdit::selectionChanged, this,
            &OnboardingUseShortcutsController::selectionChanged);
    connect(m_demoTextView, &QPlainTextEdit::textChanged, this,
            &OnboardingUseShortcutsController::handleDemoTextChange);
}

// Examples: "fr" with French available gives French. "en", or a code missing from the list, gives
// the listed "de" item, or else a built-in German item. English is never returned.
LanguageItem OnboardingUseShortcutsController::chooseDemoTargetLanguage(
    const QList<LanguageItem>& available, const QString& systemLanguageCode) {
    const QString code = systemLanguageCode.isEmpty() ? QStringLiteral("en") : systemLanguageCode;
    if (code != QStringLiteral("en"))
        for (const LanguageItem& item : available)
            if (item.code() == code)
                return item;
    for (const LanguageItem& item : available)
        if (item.code() == QStringLiteral("de"))
            return item;
    return LanguageItem(QStringLiteral("de"), QStringLiteral("German"));
}

void OnboardingUseShortcutsController::buildShortcutRow() {
    // The cast holds because `loadView` gave `m_shortcutStack` a `QHBoxLayout`.
    auto* row = static_cast<QHBoxLayout*>(m_shortcutStack->layout());
    row->addWidget(onboarding::makeLabel(localized(Localizable::pressControlTwice()), 18,
                                         QFont::Medium, int(LabelColors::Level::secondary),
                                         m_shortcutStack),
                   0, Qt::AlignVCenter);
    const QString shortcut = m_services.appState()->translateSelectedTextShortcut();
    // One key cap per key of the stored shortcut, after the instruction label.
    for (const KeyInfo& key : parseShortcutKeys(shortcut)) {
        KeyCapView* cap = makeKeyCap(key);
        cap->setParent(m_shortcutStack);
        row->addWidget(cap, 0, Qt::AlignVCenter);
    }
}

void OnboardingUseShortcutsController::setStep(Step step) {
    m_step = step;
    updateForStep();
}

// Does nothing once the title label is gone. After the switch, the body is re-placed because the
// title text and the visibility of the children changed.
void OnboardingUseShortcutsController::updateForStep() {
    if (!m_titleLabel)
        return;
    switch (m_step) {
    case Step::initial:
        m_titleLabel->setText(localized(Localizable::tryTranslateSelectedText()));
        m_actionButton->setTitle(localized(Localizable::selectText()));
        m_actionButton->show();
        m_shortcutStack->hide();
        m_hintLabel->hide();
        break;
    case Step::selected:
        m_titleLabel->setText(localized(Localizable::pressShortcutToTranslate()));
        m_actionButton->hide();
        m_shortcutStack->show();
        m_hintLabel->setText(localized(Localizable::shortcutAccessibilityHint()));
        m_hintLabel->show();
        break;
    case Step::translated:
        m_titleLabel->setText(localized(Localizable::clickReplaceToInsert()));
        m_actionButton->hide();
        m_shortcutStack->hide();
        m_hintLabel->clear();
        m_hintLabel->hide();
        break;
    case Step::replaced:
        m_titleLabel->setText(localized(Localizable::translatedTextReplaced()));
        m_actionButton->setTitle(localized(Localizable::continueAction()));
        m_actionButton->show();
        m_shortcutStack->hide();
        m_hintLabel->hide();
        break;
    }
    // The label was created with the body as its parent, so the cast reaches the `TrialBody`.
    if (m_titleLabel->parentWidget())
        static_cast<TrialBody*>(m_titleLabel->parentWidget())->place();
}

// The row's visibility follows the selection in every step. A selection in the initial or replaced
// step applies the demo languages, moves to selected and starts polling. Losing it while in
// selected goes back to initial and stops polling. In translated, selection changes leave the step
// as it is.
void OnboardingUseShortcutsController::selectionChanged() {
    const bool hasSelection = m_demoTextView->textCursor().hasSelection();
    m_shortcutStack->setVisible(hasSelection);
    if (hasSelection && m_step != Step::selected && m_step != Step::translated) {
        applyDemoLanguages();
        setStep(Step::selected);
        startPopupCheck();
    } else if (!hasSelection && m_step == Step::selected) {
        stopPopupCheck();
        setStep(Step::initial);
    }
}

// Only an edit made while in translated counts as the replacement; edits in any other step are
// ignored.
void OnboardingUseShortcutsController::handleDemoTextChange() {
    if (m_step != Step::translated)
        return;
    stopPopupCheck();
    setStep(Step::replaced);
}

void OnboardingUseShortcutsController::applyDemoLanguages() {
    const auto service = m_services.textTranslator();
    if (!service)
        return;
    // Held in memory only: the stored pair stays the user's own.
    service->setPairPersistent(false);
    m_demoPairApplied = true;
    service->setSource(LanguageItem::autoDetect(), false);
    service->setTarget(m_demoTargetLanguage, false);
}

void OnboardingUseShortcutsController::startPopupCheck() {
    // Any earlier timer is removed first, so at most one poll runs at a time.
    stopPopupCheck();
    m_popupCheckTimer = new QTimer(this);
    m_popupCheckTimer->setInterval(300);
    connect(m_popupCheckTimer, &QTimer::timeout, this,
            &OnboardingUseShortcutsController::checkPopupVisible);
    m_popupCheckTimer->start();
}

void OnboardingUseShortcutsController::stopPopupCheck() {
    if (m_popupCheckTimer) {
        m_popupCheckTimer->stop();
        // The timer is deleted later and the pointer is cleared at once, so `isProbing` reports
        // false and the next start builds a new timer.
        m_popupCheckTimer->deleteLater();
        m_popupCheckTimer = nullptr;
    }
}

bool OnboardingUseShortcutsController::isProbing() const {
    return m_popupCheckTimer && m_popupCheckTimer->isActive();
}

namespace {
// Empty by default, which makes `isPopupWindow` fall back to the class-name check.
OnboardingUseShortcutsController::PopupRecognizer& popupRecognizer() {
    static OnboardingUseShortcutsController::PopupRecognizer recognizer;
    return recognizer;
}
} // namespace

void OnboardingUseShortcutsController::setPopupRecognizer(PopupRecognizer recognizer) {
    // An empty function brings back the default check.
    popupRecognizer() = std::move(recognizer);
}

bool OnboardingUseShortcutsController::isPopupWindow(const QWidget* window) {
    const PopupRecognizer& recognizer = popupRecognizer();
    return recognizer ? recognizer(window) : window->inherits("PopupTranslationPanel");
}

// The first visible pop-up ends the scan. It moves the step on only from selected, and the timer
// keeps running until it is stopped elsewhere.
void OnboardingUseShortcutsController::checkPopupVisible() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (isPopupWindow(window) && window->isVisible()) {
            if (m_step == Step::selected)
                setStep(Step::translated);
            return;
        }
    }
}

// In the initial step, the whole sample is selected, and `selectionChanged` then moves the trial
// to selected. Focus is given only when the window is visible. In the replaced step, the button is
// the continue action.
void OnboardingUseShortcutsController::actionButtonPressed() {
    if (m_step == Step::initial) {
        QTextCursor cursor = m_demoTextView->textCursor();
        cursor.select(QTextCursor::Document);
        m_demoTextView->setTextCursor(cursor);
        if (m_demoTextView->window()->isVisible())
            m_demoTextView->setFocus(Qt::OtherFocusReason);
    } else if (m_step == Step::replaced) {
        if (onRequestNext)
            onRequestNext();
    }
}

void OnboardingUseShortcutsController::forgetPopupOpenBefore(QObject* popup) {
    // `removeAll` returns how many entries it removed. Zero means the object was never recorded,
    // so nothing is undone.
    if (m_popupsOpenBefore.removeAll(popup) == 0)
        return;
    popup->removeEventFilter(this);
    // Drops every connection from the pop-up to this controller, including the `presented` one.
    disconnect(popup, nullptr, this, nullptr);
}

bool OnboardingUseShortcutsController::eventFilter(QObject* watched, QEvent* event) {
    // Any Hide goes through here. The page itself is never in the list, so for it the call does
    // nothing.
    if (event->type() == QEvent::Hide)
        forgetPopupOpenBefore(watched);
    if (watched == viewIfLoaded()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Resize || type == QEvent::Show || type == QEvent::Move ||
            type == QEvent::LayoutRequest) {
            const QPointer<OnboardingUseShortcutsController> self(this);
            // Deferred to the next turn of the event loop, so the position is read after the
            // page's geometry has settled.
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->updatePopupPosition();
            });
        }
    }
    return ViewController::eventFilter(watched, event);
}

// Example: a sample whose lower-left corner is at global (300, 640) sets the pop-up position to
// (300, 580).
void OnboardingUseShortcutsController::updatePopupPosition() {
    // Once put back, a late placement of the fading page leaves it alone.
    if (!m_overridesApplied || !m_demoTextView || !m_demoTextView->isVisible())
        return;
    // The sample's lower-left corner, 60 pixels higher: the pop-up opens
    // over the sample.
    const QPoint corner = m_demoTextView->mapToGlobal(QPoint(0, m_demoTextView->height()));
    m_services.appState()->setPopupPositionOverride(QPointF(corner - QPoint(0, 60)));
}

void OnboardingUseShortcutsController::restoreSettings() {
    const auto state = m_services.appState();
    if (m_overridesApplied)
        state->setAfterShortcutActionOverride(std::nullopt);
    m_overridesApplied = false;
    // The saved pair is put back without storing it, and storing is then turned back on.
    if (m_demoPairApplied) {
        if (const auto service = m_services.textTranslator()) {
            if (m_savedSourceLanguage)
                service->setSource(*m_savedSourceLanguage, false);
            if (m_savedTargetLanguage)
                service->setTarget(*m_savedTargetLanguage, false);
            service->setPairPersistent(true);
        }
    }
    // These are cleared whether or not the trial got that far.
    state->setPopupPositionOverride(std::nullopt);
    state->setCapturedText(std::nullopt);
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->clear();
}

void OnboardingUseShortcutsController::closeTrialPopup() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Pop-ups that were open before the page loaded are skipped.
        if (!isPopupWindow(window) || !window->isVisible() || m_popupsOpenBefore.contains(window))
            continue;
        // The panel's own close also closes its language list.
        if (auto* panel = qobject_cast<PopupTranslationPanel*>(window))
            panel->close();
        else
            window->close();
    }
}
