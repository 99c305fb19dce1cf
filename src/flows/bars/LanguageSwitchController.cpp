/*
 * Builds the language switch bar: a source side, a swap button and a target side. Each side is a
 * TitleBack holding a flat overlay button whose label shows a language name. On attach it
 * subscribes to every non-null pair it was given, and on any event, or on a flow change, it
 * redraws the titles from the active flow's pair. Pressing a side shows a prompt and a tint, asks
 * the RootHost for the picker, and restores the side when the picker closes or cannot open. The
 * swap button is enabled and fully opaque only while canSwap holds for the active pair.
 */
#include "flows/bars/LanguageSwitchController.h"

#include "commonui/views/FocusRing.h"
#include "resources/Localized.h"
#include "commonui/views/TooltipPanel.h"
#include "flows/bars/BarView.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>

namespace {

constexpr qreal kTitleCornerRadius = 4;
// The tint is the highlight colour at 12% opacity.
constexpr qreal kTintAlpha = 0.12;
// The swap icon's opacity while swapping is not allowed.
constexpr qreal kSwapDisabledOpacity = 0.3;

// The background behind a title; tinted with the accent colour while the
// picker of its side is open.
class TitleBack : public QWidget {
public:
    using QWidget::QWidget;

    void setTinted(bool tinted) {
        m_tinted = tinted;
        // Schedules a repaint so the tint appears or disappears at once.
        update();
    }
    bool isTinted() const { return m_tinted; }

protected:
    void paintEvent(QPaintEvent*) override {
        // Untinted, it paints nothing and the bar's own background shows through.
        if (!m_tinted)
            return;
        QColor tint = palette().color(QPalette::Active, QPalette::Highlight);
        tint.setAlphaF(kTintAlpha);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()), kTitleCornerRadius, kTitleCornerRadius);
    }

private:
    bool m_tinted = false;
};

// A flat button that shows `content` (which lets the clicks through).
QPushButton* overlayButton(QWidget* parent, QWidget* content) {
    // Unlike the info bar's version, the button gets its parent at once.
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    // With no text or icon, all the button shows is its content.
    button->setText(QString());
    button->setIcon(QIcon());
    button->setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard where it was (the source pane, usually).
    button->setFocusPolicy(Qt::TabFocus);
    FocusRing::attach(button, kTitleCornerRadius);
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->addWidget(content);
    // The content's preferred size plus the layout margins: 8 + 8 across and 2 + 2 down.
    button->setMinimumSize(content->sizeHint() + QSize(16, 4));
    return button;
}

// Shows `text` in a title and widens its button to the whole text, so a
// longer prompt is not cut at its start.
void setTitleText(QLabel* label, const QString& text) {
    label->setText(text);
    // Adding the label to the overlay button's layout made the button its parent. expandedTo keeps
    // the 160-pixel minimum from makeSide, so a short name with a preferred width of 60 still
    // gives a button 176 wide.
    if (QWidget* button = label->parentWidget())
        button->setMinimumSize(label->sizeHint().expandedTo(label->minimumSize()) + QSize(16, 4));
}

} // namespace

LanguageSwitchController::LanguageSwitchController(LanguagePairs languagePairs,
                                                   ActiveFlowType activeFlow, QObject* parent)
    : ViewController(parent), ActiveFlowFollower(activeFlow),
      m_languagePairs(std::move(languagePairs)) {}

LanguageSwitchController::~LanguageSwitchController() {
    // Ends the subscriptions, whose handlers call refreshTitles on this object.
    unsubscribeAll();
}

QWidget* LanguageSwitchController::loadView() {
    QWidget* bar = makeBarView(QStringLiteral("languageSwitch"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);

    // Builds one side and writes its back, label and button into the given members through
    // references. It returns the back for the row.
    const auto makeSide = [&](QPointer<QWidget>& back, QPointer<QLabel>& title,
                              QPointer<QAbstractButton>& button, Qt::Alignment alignment) {
        auto* backView = new TitleBack(bar);
        auto* label = new QLabel(backView);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(alignment | Qt::AlignVCenter);
        // Keeps each side wide enough for a language name even when the title is short.
        label->setMinimumWidth(160);
        auto* pressable = overlayButton(backView, label);
        auto* layout = new QHBoxLayout(backView);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pressable);
        back = backView;
        title = label;
        button = pressable;
        return backView;
    };
    row->addWidget(
        makeSide(m_sourceTitleBack, m_sourceLanguageTitle, m_sourceLanguageButton, Qt::AlignRight));

    auto* icon = new QLabel;
    const QIcon swapIcon = ImageAssets::image(ImageAssets::swapHorizontal());
    // A missing image leaves the label without a pixmap.
    if (!swapIcon.isNull())
        icon->setPixmap(swapIcon.pixmap(20, 20));
    // The icon owns the effect; refreshTitles and swapIconOpacity find it again through
    // graphicsEffect().
    icon->setGraphicsEffect(new QGraphicsOpacityEffect(icon));
    m_swapLanguagesIcon = icon;
    QPushButton* swap = overlayButton(bar, icon);
    swap->setObjectName(QStringLiteral("swapLanguagesButton"));
    setCustomTooltip(swap, localized(Localizable::tooltipSwapLanguages()));
    m_swapLanguagesButton = swap;
    row->addWidget(swap);

    row->addWidget(
        makeSide(m_targetTitleBack, m_targetLanguageTitle, m_targetLanguageButton, Qt::AlignLeft));
    return bar;
}

void LanguageSwitchController::viewDidLoad() {
    ViewController::viewDidLoad();
    m_sourceTitleBack->show();
    m_targetTitleBack->show();
    // Each side's click opens the picker for its own role.
    connect(m_swapLanguagesButton, &QAbstractButton::clicked, this,
            &LanguageSwitchController::swapPressed);
    connect(m_sourceLanguageButton, &QAbstractButton::clicked, this,
            [this] { openPicker(LanguageRole::source); });
    connect(m_targetLanguageButton, &QAbstractButton::clicked, this,
            [this] { openPicker(LanguageRole::target); });
}

std::shared_ptr<LanguagePairState> LanguageSwitchController::currentPair() const {
    const auto it = m_languagePairs.find(activeFlow());
    // A flow with no entry, or with a null entry, gives null.
    return it != m_languagePairs.end() ? it->second : nullptr;
}

void LanguageSwitchController::flowDidChange(ActiveFlowType flow) {
    // The base runs first so that activeFlow() already gives the new flow in refreshTitles.
    ActiveFlowFollower::flowDidChange(flow);
    refreshTitles();
}

void LanguageSwitchController::didAttach() {
    // Subscribing first and then refreshing shows the current state at once rather than waiting
    // for the next event.
    subscribeAll();
    refreshTitles();
}

void LanguageSwitchController::didDetach() {
    unsubscribeAll();
}

void LanguageSwitchController::subscribeAll() {
    // A second attach without a detach between must not double the handlers.
    unsubscribeAll();
    for (const auto& [flow, pair] : m_languagePairs) {
        // A null pair gets no subscription.
        if (!pair)
            continue;
        // Whatever the event and whichever pair sent it, show the active pair.
        m_subscriptions.emplace_back(
            pair, pair->subscribe([this](const LanguagePairEvent&) { refreshTitles(); }));
    }
}

void LanguageSwitchController::unsubscribeAll() {
    m_subscriptions.clear();
}

bool LanguageSwitchController::canSwap(const LanguagePairState& pair) {
    const QString source = pair.sourceLanguage().code();
    // An automatic source can never move to the target side.
    if (source == LanguageItem::autoDetect().code())
        return false;
    QSet<QString> targetCodes;
    for (const LanguageItem& item : pair.availableLanguagesForRole(LanguageRole::target))
        targetCodes.insert(item.code());
    QSet<QString> sourceCodes;
    for (const LanguageItem& item : pair.availableLanguagesForRole(LanguageRole::source))
        sourceCodes.insert(item.code());
    // Worked example: source "de" and target "fr" swap only if "de" is among the target languages
    // and "fr" among the source languages.
    return targetCodes.contains(source) && sourceCodes.contains(pair.targetLanguage().code());
}

void LanguageSwitchController::refreshTitles() {
    const auto pair = currentPair();
    // Before the view loads, nothing changes; the titles are filled by the next attach, event or
    // flow change after that.
    if (!pair || !isViewLoaded())
        return;
    setTitleText(m_sourceLanguageTitle, pair->sourceLanguage().localizedName());
    setTitleText(m_targetLanguageTitle, pair->targetLanguage().localizedName());
    const bool swappable = canSwap(*pair);
    // Enabled state and icon opacity are always set together.
    m_swapLanguagesButton->setEnabled(swappable);
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_swapLanguagesIcon->graphicsEffect()))
        effect->setOpacity(swappable ? 1.0 : kSwapDisabledOpacity);
}

void LanguageSwitchController::swapPressed() {
    const auto pair = currentPair();
    // canSwap is checked again, since the pair may have changed after the button was last enabled.
    if (!pair || !canSwap(*pair))
        return;
    // The pair's swapped event refreshes the bar.
    pair->swap();
}

void LanguageSwitchController::openPicker(LanguageRole role) {
    // The prompt stands in the title while the picker is open; setTitleText widens the button so
    // the whole prompt fits.
    setTitleText(title(role),
                 localized(role == LanguageRole::source ? Localizable::selectSourceLanguage()
                                                        : Localizable::selectTargetLanguage()));
    static_cast<TitleBack*>(titleBack(role))->setTinted(true);
    bool opened = false;
    if (RootHost* host = rootHost()) {
        const QPointer<LanguageSwitchController> self(this);
        // The close callback holds a QPointer, so a close after the controller is gone is ignored.
        opened = host->showLanguagePicker(languageButton(role), role, [self, role] {
            if (self)
                self->pickerClosed(role);
        });
    }
    // With no root host, or when the picker did not open, the tint and prompt are undone at once.
    if (!opened)
        pickerClosed(role);
}

void LanguageSwitchController::pickerClosed(LanguageRole role) {
    static_cast<TitleBack*>(titleBack(role))->setTinted(false);
    // Without a current pair the tint goes but the prompt text stays.
    if (const auto pair = currentPair())
        setTitleText(title(role), role == LanguageRole::source
                                      ? pair->sourceLanguage().localizedName()
                                      : pair->targetLanguage().localizedName());
}

QLabel* LanguageSwitchController::title(LanguageRole role) const {
    return role == LanguageRole::source ? m_sourceLanguageTitle : m_targetLanguageTitle;
}

QWidget* LanguageSwitchController::titleBack(LanguageRole role) const {
    return role == LanguageRole::source ? m_sourceTitleBack : m_targetTitleBack;
}

QAbstractButton* LanguageSwitchController::languageButton(LanguageRole role) const {
    return role == LanguageRole::source ? m_sourceLanguageButton : m_targetLanguageButton;
}

QString LanguageSwitchController::titleText(LanguageRole role) const {
    const QLabel* label = title(role);
    // Gives an empty string when the label does not exist.
    return label ? label->text() : QString();
}

bool LanguageSwitchController::isTitleTinted(LanguageRole role) const {
    const auto* back = static_cast<const TitleBack*>(titleBack(role));
    return back && back->isTinted();
}

qreal LanguageSwitchController::swapIconOpacity() const {
    // Before the view loads, or without the effect, the result is full opacity.
    if (!m_swapLanguagesIcon)
        return 1.0;
    const auto* effect =
        qobject_cast<const QGraphicsOpacityEffect*>(m_swapLanguagesIcon->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}
