#pragma once

#include "core/events/Subscription.h"

#include <QObject>

// Listens to the translator services' events that concern the whole main
// window and reports each on a later turn of the main loop, while this
// relay still exists: an image's recognised text (the text service has
// taken the image flow's pair by then) and the text service's request for
// the rating window. Unsubscribes when it goes.
class TranslatorEventRelay : public QObject {
    Q_OBJECT
public:
    TranslatorEventRelay();

    // Subscribes to the services the registry has built; once.
    void subscribe();

Q_SIGNALS:
    // An image's text was recognised and is waiting for the text screen.
    void textRecognised();
    // The text service asks for the rating window.
    void ratingRequested();

private:
    void takeRecognisedText();

    bool m_subscribed = false;
    Subscription m_imageEvents;
    Subscription m_textEvents;
};
