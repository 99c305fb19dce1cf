#include "shell/TranslatorEventRelay.h"

#include "registry/AppFacade.h"
#include "services/image/ImageTranslatorService.h"
#include "services/text/TextTranslatorService.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// Runs `step` on the relay on a later turn of the main loop, unless the
// relay has gone by then.
template <typename Step> void later(const QPointer<TranslatorEventRelay>& self, Step step) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, step] {
            if (self)
                step(*self);
        },
        Qt::QueuedConnection);
}

} // namespace

TranslatorEventRelay::TranslatorEventRelay() = default;

void TranslatorEventRelay::subscribe() {
    if (m_subscribed)
        return;
    m_subscribed = true;
    const QPointer<TranslatorEventRelay> self(this);
    // A recognised image opens the text screen; failures are the image
    // screen's to show.
    if (const auto images = quorl::service::imageTranslatorService()) {
        m_imageEvents = Subscription(
            images,
            images->subscribeEvents([self](const ImageTranslatorEvent& event) {
                if (std::holds_alternative<ImageTranslatorEvent::ocrCompleted>(event.value))
                    later(self, [](TranslatorEventRelay& relay) { relay.takeRecognisedText(); });
            }),
            [](ImageTranslatorService& s, const SubscriptionToken& t) { s.unsubscribeEvents(t); });
    }
    // The text service's one event asks for the rating window.
    if (const auto text = quorl::service::textTranslatorService()) {
        m_textEvents = Subscription(
            text,
            text->subscribeEvents([self](TextTranslatorServiceEvent) {
                later(self, [](TranslatorEventRelay& relay) { Q_EMIT relay.ratingRequested(); });
            }),
            [](TextTranslatorService& s, const SubscriptionToken& t) { s.unsubscribeEvents(t); });
    }
}

// The text screen's model takes the text when it becomes active; the text
// service takes the image flow's pair first.
void TranslatorEventRelay::takeRecognisedText() {
    const auto images = quorl::service::imageTranslatorService();
    const std::optional<ImageOCRResult> result = images ? images->lastOCRResult() : std::nullopt;
    if (!result)
        return;
    if (const auto text = quorl::service::textTranslatorService())
        text->setLanguages(result->sourceLanguage, result->targetLanguage, false);
    Q_EMIT textRecognised();
}
