#pragma once

#include "core/SettingOptions.h"
#include "core/events/SubscriptionToken.h"

#include <QLocale>
#include <QString>
#include <functional>

// Where a text in a language can be read aloud: by a voice on this machine,
// through the backend, or not at all.
enum class VoiceAvailability { notAvailable, local, server };

// Told to the subscribers when speech starts and when it ends (finished,
// stopped or failed).
enum class VoiceEvent { started, finished };

// Reading texts aloud. Main thread only; handlers are called synchronously
// on the main thread.
class VoiceService {
public:
    using Handler = std::function<void(VoiceEvent)>;

    virtual ~VoiceService() = default;

    // No side effect.
    virtual VoiceAvailability availability(const QLocale& locale) const = 0;
    // Stops any current speech first; does nothing more when the locale has
    // no voice at all.
    virtual void speak(const QString& text, const QLocale& locale, VoiceSpeedOption speed) = 0;
    virtual bool isSpeaking() const = 0;
    // The subscribers then hear `finished`.
    virtual void stop() = 0;

    virtual SubscriptionToken subscribe(Handler handler) = 0;
    virtual void unsubscribe(const SubscriptionToken& token) = 0;
};
