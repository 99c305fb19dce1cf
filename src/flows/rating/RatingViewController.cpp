/*
 * Runs the rating form, laid out by hand in a fixed 440 by 460 view. It holds five star buttons, a
 * feedback box capped at maxChars user-perceived characters with a live counter, an error line and
 * a Send button. Picking a star enables Send. Send checks the network, builds the mail with
 * FeedbackMail and hands the blocking send to platform::runOffMain, with a spinner on the button
 * meanwhile. A successful send records an analytics event and emits finished; any other outcome
 * restores the button and shows a message chosen by the kind of failure. Closing records a skip
 * and also emits finished.
 */
#include "flows/rating/RatingViewController.h"

#include "core/AnalyticsService.h"
#include "commonui/views/TooltipPanel.h"
#include "core/AppConfig.h"
#include "core/AppConstants.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/views/FocusRing.h"
#include "commonui/views/LabelColors.h"
#include "resources/Localized.h"
#include "commonui/views/SystemFont.h"
#include "platform/SerialQueue.h"
#include "resources/ImageAssets.h"
#include "resources/Localizable.h"
#include "resources/SymbolNames.h"
#include "services/connectivity/NetworkStatusService.h"
#include "services/gatewright/GatewrightService.h"
#include "flows/rating/FeedbackMail.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <cmath>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBoundaryFinder>
#include <QToolButton>

namespace {

// The form's fixed size. kSide is the left and right margin shared by the prompt, text box,
// counter, error line and Send.
constexpr int kWidth = 440;
constexpr int kHeight = 460;
constexpr int kSide = 30;
constexpr qreal kRingRadius = 6;

// Number of user-perceived characters, and the length in UTF-16 units of
// the first `limit` of them.
struct GraphemeCount {
    qsizetype count = 0;
    qsizetype prefixLength = 0;
};

// Walks every grapheme boundary once. Example with limit 3: "abcde" counts 5, and prefixLength is
// set to 3 as the third boundary passes. "ab" counts 2, which is within the limit, so prefixLength
// is the whole length, 2.
GraphemeCount countGraphemes(const QString& text, qsizetype limit) {
    GraphemeCount result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1) {
        ++result.count;
        if (result.count == limit)
            result.prefixLength = finder.position();
    }
    // Text within the limit uses its whole length as the prefix. In the exact-limit case the loop
    // has already set that same value.
    if (result.count <= limit)
        result.prefixLength = text.size();
    return result;
}

// The form's fixed-size view; it places its children as the form's
// design lays them out.
class RatingFormView : public QWidget {
public:
    QToolButton* close = nullptr;
    QLabel* title = nullptr;
    QWidget* stars = nullptr;
    QLabel* prompt = nullptr;
    QWidget* textBox = nullptr;
    QLabel* counter = nullptr;
    QLabel* error = nullptr;
    QWidget* send = nullptr;

    // Lays the children out top to bottom from fixed offsets. Everything below the title depends
    // on the title's wrapped height, and the counter and error line change size, so this runs
    // again after such changes.
    void place() {
        const QSize closeSize = close->sizeHint();
        close->setGeometry(kWidth - 16 - closeSize.width(), 16, closeSize.width(),
                           closeSize.height());
        // The title is as wide as its text plus 12, up to 380. A longer title wraps, and
        // heightForWidth supplies its taller height.
        const int titleWidth = std::min(
            380, int(std::ceil(QFontMetricsF(title->font()).horizontalAdvance(title->text()))) + 12);
        const int titleHeight = title->heightForWidth(titleWidth);
        title->setGeometry((kWidth - titleWidth) / 2, 48, titleWidth, titleHeight);
        const QSize starsSize = stars->sizeHint();
        const int starsTop = 48 + titleHeight + 28;
        stars->setGeometry((kWidth - starsSize.width()) / 2, starsTop, starsSize.width(),
                           starsSize.height());
        const int promptTop = starsTop + starsSize.height() + 30;
        prompt->setGeometry(kSide, promptTop, kWidth - 2 * kSide, prompt->sizeHint().height());
        const int boxTop = promptTop + prompt->height() + 8;
        const QSize counterSize = counter->sizeHint();
        const QSize sendSize(140, send->sizeHint().height());
        // A title that wraps onto more lines takes its room from the box,
        // never from the counter or the Send button.
        const int boxHeight = std::clamp(
            kHeight - 24 - sendSize.height() - 8 - counterSize.height() - 4 - boxTop, 60, 180);
        // Example: with boxTop 200, a 32-pixel Send button and a 16-pixel counter, 460 − 24 − 32 −
        // 8 − 16 − 4 − 200 = 176. That is inside the 60 to 180 range, so the box is 176 pixels
        // high.
        textBox->setGeometry(kSide, boxTop, kWidth - 2 * kSide, boxHeight);
        counter->setGeometry(kWidth - kSide - counterSize.width(), boxTop + boxHeight + 4,
                             counterSize.width(), counterSize.height());
        const QRect sendRect(kWidth - kSide - sendSize.width(), kHeight - 24 - sendSize.height(),
                             sendSize.width(), sendSize.height());
        send->setGeometry(sendRect);
        // The error line sits left of Send and is centred on the button's middle. Its width is 270
        // − 12 − 30 = 228 pixels, and it keeps a height of at least 1 pixel even when empty.
        const int errorWidth = sendRect.left() - 12 - kSide;
        const int errorHeight = std::max(error->heightForWidth(errorWidth), 1);
        error->setGeometry(kSide, sendRect.center().y() - errorHeight / 2, errorWidth, errorHeight);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    void showEvent(QShowEvent*) override { place(); }
};

QLabel* makeLabel(const QString& text, qreal size, QFont::Weight weight, LabelColors::Level level,
                  QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text, so localized strings are never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(SystemFont::font(size, weight));
    LabelColors::apply(label, level);
    return label;
}

} // namespace

RatingViewController::RatingViewController(ScreenServices services, QObject* parent)
    : ViewController(parent), m_services(std::move(services)) {}

QWidget* RatingViewController::loadView() {
    // Fixed at the design size, because place() positions everything from kWidth and kHeight.
    auto* view = new RatingFormView;
    view->setObjectName(QStringLiteral("ratingForm"));
    view->setFixedSize(kWidth, kHeight);

    m_closeButton = new QToolButton(view);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setIcon(
        ImageAssets::symbol(SymbolName::xmark, LabelColors::color(LabelColors::Level::secondary)));
    m_closeButton->setIconSize(QSize(18, 18));
    m_closeButton->setAccessibleName(QStringLiteral("Close"));
    setCustomTooltip(m_closeButton, localized(Localizable::tooltipClose()));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    FocusRing::attach(m_closeButton, kRingRadius);
    connect(m_closeButton, &QToolButton::clicked, this, &RatingViewController::closeTapped);
    view->close = m_closeButton;

    m_titleLabel = makeLabel(localized(Localizable::howIsYourExperience()), 22, QFont::Bold,
                             LabelColors::Level::label, view);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setWordWrap(true);
    view->title = m_titleLabel;

    auto* stars = new QWidget(view);
    stars->setObjectName(QStringLiteral("starRow"));
    auto* starLayout = new QHBoxLayout(stars);
    starLayout->setContentsMargins(0, 0, 0, 0);
    starLayout->setSpacing(8);
    // Stars are numbered 1 to 5. Each click passes its number to starTapped, and the buttons are
    // kept in order for updateStars.
    for (int i = 1; i <= 5; ++i) {
        auto* star = new QToolButton(stars);
        star->setAutoRaise(true);
        star->setIconSize(QSize(28, 28));
        star->setIcon(ImageAssets::symbol(SymbolName::star, quorl::color::warningColor()));
        star->setAccessibleName(QStringLiteral("Star ") + QString::number(i));
        setCustomTooltip(star, localized(Localizable::tooltipRateStars(QString::number(i))));
        star->setProperty("rating", i);
        star->setCursor(Qt::PointingHandCursor);
        FocusRing::attach(star, kRingRadius);
        connect(star, &QToolButton::clicked, this, [this, i] { starTapped(i); });
        starLayout->addWidget(star);
        m_starButtons << star;
    }
    view->stars = stars;

    view->prompt = makeLabel(localized(Localizable::sendUsYourThoughts()), 14, QFont::DemiBold,
                             LabelColors::Level::label, view);

    m_feedbackTextView = new QPlainTextEdit(view);
    m_feedbackTextView->setObjectName(QStringLiteral("feedbackText"));
    m_feedbackTextView->setFont(SystemFont::font(13));
    m_feedbackTextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_feedbackTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_feedbackTextView->setFrameShape(QFrame::Box);
    m_feedbackTextView->document()->setDocumentMargin(8);
    // Tab moves focus on instead of inserting a tab character.
    m_feedbackTextView->setTabChangesFocus(true);
    // Square, as its frame is.
    FocusRing::attach(m_feedbackTextView, 0, FocusRing::Shown::always);
    connect(m_feedbackTextView, &QPlainTextEdit::textChanged, this,
            &RatingViewController::textDidChange);
    view->textBox = m_feedbackTextView;

    // Starts at zero; textDidChange rewrites it on every edit.
    m_charCountLabel = makeLabel(QStringLiteral("0 / %1").arg(maxChars), 11, QFont::Normal,
                                 LabelColors::Level::secondary, view);
    m_charCountLabel->setObjectName(QStringLiteral("charCount"));
    m_charCountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    view->counter = m_charCountLabel;

    m_errorLabel = makeLabel(QString(), 11, QFont::Normal, LabelColors::Level::systemRed, view);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_errorLabel->hide();
    view->error = m_errorLabel;

    m_sendButton = LayerButton::make(LayerButton::ButtonType::Primary, localized(Localizable::send()),
                                     view);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    // The success green, deepened until its white title reads at 4.5:1.
    const QColor success =
        LabelColors::readableOn(quorl::color::successColor(), Qt::white, 5.0);
    m_sendButton->setBackgroundColor(DynamicColor{success, success});
    m_sendButton->setFixedWidth(140);
    // Stays disabled until a star is picked; updateSendButton and setSending turn it on.
    m_sendButton->setEnabled(false);
    connect(m_sendButton, &LayerButton::clicked, this, &RatingViewController::sendTapped);
    view->send = m_sendButton;

    view->place();
    return view;
}

void RatingViewController::starTapped(int rating) {
    // Values outside 1 to 5 are ignored, and the selection stays as it was.
    if (rating < 1 || rating > 5)
        return;
    m_selectedRating = rating;
    updateStars();
    updateSendButton();
}

void RatingViewController::updateStars() {
    // Fills the stars at positions below the rating. Rating 3 fills the first three and leaves two
    // outlined; rating 0 leaves all five outlined.
    for (int position = 0; position < m_starButtons.size(); ++position) {
        QToolButton* star = m_starButtons[position];
        star->setIcon(ImageAssets::symbol(position < m_selectedRating ? SymbolName::starFill
                                                                      : SymbolName::star,
                                          quorl::color::warningColor()));
        star->setAccessibleName(QString());
    }
}

void RatingViewController::updateSendButton() {
    // Leaves the button alone during a send so the spinning button stays disabled; setSending
    // re-enables it when the send ends.
    if (m_sendButton && !m_sending)
        m_sendButton->setEnabled(m_selectedRating > 0);
}

void RatingViewController::closeTapped() {
    // Records the skip only when an analytics service is present; finished is emitted either way.
    if (const auto analytics = m_services.analytics())
        analytics->capture(QStringLiteral("Skipped Rate and Feedback"));
    Q_EMIT finished();
}

void RatingViewController::textDidChange() {
    // Guards against re-entry: setPlainText below raises textChanged again, which would otherwise
    // re-run the limit on its own output.
    if (m_limiting)
        return;
    const QString text = m_feedbackTextView->toPlainText();
    const GraphemeCount count = countGraphemes(text, maxChars);
    // Text over the limit is cut back to its first maxChars graphemes, so a paste that overshoots
    // keeps its start. The cursor then goes to the end.
    if (count.count > maxChars) {
        m_limiting = true;
        m_feedbackTextView->setPlainText(text.left(count.prefixLength));
        m_feedbackTextView->moveCursor(QTextCursor::End);
        m_limiting = false;
    }
    // count.count is taken before the cut, so min shows the limit instead of the pasted length.
    m_charCountLabel->setText(
        QStringLiteral("%1 / %2").arg(std::min<qsizetype>(count.count, maxChars)).arg(maxChars));
    // The counter's width changes with its digits, so the form is placed again. Nothing happens
    // before the view is loaded.
    if (auto* view = static_cast<RatingFormView*>(viewIfLoaded()))
        view->place();
}

void RatingViewController::sendTapped() {
    const int rating = m_selectedRating;
    // Surrounding whitespace is dropped, so a box holding only spaces adds no text paragraph,
    // since body() skips empty text.
    const QString text = m_feedbackTextView->toPlainText().trimmed();
    m_errorLabel->hide();
    const auto network = m_services.networkStatus();
    // Without a network service the check is skipped and the send is tried. Only a service that
    // reports no network stops it here, before the button starts spinning.
    if (network && !network->isNetworkAvailable()) {
        m_errorLabel->setText(localized(Localizable::feedbackSendFailed()));
        m_errorLabel->show();
        static_cast<RatingFormView*>(view())->place();
        return;
    }
    // The button enters its sending state first, because submitFeedback returns after handing the
    // send off. A failure later calls setSending(false) through finishSending.
    setSending(true);
    submitFeedback(rating, text);
}

void RatingViewController::setSending(bool sending) {
    if (!m_sendButton)
        return;
    QWidget* form = view();
    if (sending) {
        m_sending = true;
        // The button is disabled while it works. Its focus waits on the form
        // meanwhile rather than passing on to the close button, where a
        // second Enter meant as a retry would close the window.
        m_sendKeepsFocus = m_sendButton->hasFocus();
        if (m_sendKeepsFocus)
            form->setFocus(Qt::OtherFocusReason);
        m_sendButton->startLoading(LayerButton::SpinnerSize::Small);
    } else {
        m_sending = false;
        m_sendButton->stopLoading();
        m_sendButton->setTitle(localized(Localizable::send()));
        m_sendButton->setEnabled(m_selectedRating >= 1);
        // Back on Send for a retry, unless the user moved it meanwhile.
        if (m_sendKeepsFocus && form->window()->focusWidget() == form)
            m_sendButton->setFocus(Qt::OtherFocusReason);
        m_sendKeepsFocus = false;
    }
}

QString RatingViewController::feedbackDetails() const {
    // Without an app configuration the UUID line is left empty.
    QString uuid;
    if (const auto config = m_services.appConfig())
        uuid = config->deviceUUID();
    return FeedbackMail::details(QCoreApplication::applicationVersion(),
                                 FeedbackMail::kernelRelease(), uuid);
}

void RatingViewController::submitFeedback(int rating, const QString& text) {
    // Settings, recipient and message are all built here, before the hand-off, and captured by
    // value, so the blocking call reads none of the controller's state.
    const FeedbackMail::Settings settings = FeedbackMail::currentSettings();
    std::optional<RemoteConfig> config;
    if (const auto gatewright = m_services.gatewright())
        config = gatewright->config();
    const QStringList recipients{
        FeedbackMail::chooseRecipient(config, settings.defaultRecipient)};
    const QByteArray message =
        FeedbackMail::buildMessage(settings.sender, recipients, FeedbackMail::subject(rating),
                                   FeedbackMail::body(rating, text, feedbackDetails()));
    // The QPointer becomes null if the controller is destroyed during the send, so the result
    // callback then makes no call on it.
    const QPointer<RatingViewController> self(this);
    // The first lambda does the blocking send, and its SendResult goes to the second. The
    // analytics accessor is copied into the second lambda's capture, so recording a success does
    // not need the controller to still exist.
    platform::runOffMain(
        [settings, recipients, message] {
            return FeedbackMail::sendMail(settings, recipients, message);
        },
        [self, rating, analytics = m_services.analytics](const FeedbackMail::SendResult& result) {
            if (result.kind == FeedbackMail::SendResult::Kind::sent) {
                // Sent: recorded even when the window went away meanwhile
                // (and with it the form, so nothing is left to close).
                if (const auto service = analytics())
                    service->capture(QStringLiteral("Rate and Feedback"),
                                       {{QStringLiteral("Rating"), rating}});
                if (self)
                    Q_EMIT self->finished();
            } else if (self) {
                self->finishSending(result);
            }
        });
}

void RatingViewController::finishSending(const FeedbackMail::SendResult& result) {
    using Kind = FeedbackMail::SendResult::Kind;
    // Success is handled in submitFeedback's callback; this method only covers failures.
    if (result.kind == Kind::sent)
        return;
    setSending(false);
    // Only a connection that never came about is blamed on the connection.
    switch (result.kind) {
    case Kind::noConnection:
        m_errorLabel->setText(localized(Localizable::feedbackSendFailed()));
        break;
    case Kind::serverRefused:
        m_errorLabel->setText(
            localized(Localizable::feedbackServerRefused(QString::number(result.replyCode))));
        break;
    case Kind::sent:
    case Kind::failed:
        m_errorLabel->setText(localized(Localizable::feedbackNotSent()));
        break;
    }
    m_errorLabel->show();
    // The new error text changes the line's wrapped height, so the form is placed again.
    static_cast<RatingFormView*>(view())->place();
}
