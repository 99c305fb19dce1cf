#pragma once

#include "flows/ServiceGetter.h"
#include "flows/ScreenServices.h"

#include "core/events/FlowModelBase.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class AnalyticsService;
class SiteTranslatorService;
namespace platform {
class UserDefaults;
}

// What the web-page model tells its screen: a request for the current
// address has started, its translated page is known, or it failed (the
// message is for the user).
struct SiteTranslatorEvent {
    struct translationStarted {};
    struct translationCompleted {
        QUrl originalURL;
        QUrl translatedURL;
    };
    struct translationFailed {
        QString message;
    };

    std::variant<translationStarted, translationCompleted, translationFailed> value;
};

// The web-page screen's model: the page being read and whether the two
// pages scroll together, both kept across launches ("siteTranslator.currentURL",
// "siteTranslator.syncScroll"). An address the user gives is normalised
// (https:// in front when it has no http or https scheme) and translated;
// a change of the flow's pair translates the page again.
class SiteTranslatorModel : public virtual EventSource<SiteTranslatorEvent> {
public:
    virtual std::optional<QString> currentURL() const = 0;
    virtual bool syncScroll() const = 0;
    // Stored at once.
    virtual void setSyncScroll(bool value) = 0;
    // The address as the user gave it; blank does nothing.
    virtual void translate(const QString& address) = 0;
    // Removes both settings; the model keeps its values.
    virtual void wipeStorage() = 0;

    // The address as the model stores it, or none when it is blank.
    static std::optional<QString> normalizedAddress(const QString& address);
    // Whether two addresses name the same page ("https://a.org" and
    // "https://a.org/" do; letter case of the host does not count).
    static bool isSameAddress(const QString& a, const QString& b);
};

namespace SiteTranslatorModelFactory {

struct Dependencies {
    ServiceGetter<SiteTranslatorService> service;
    ServiceGetter<AnalyticsService> analytics;
    platform::UserDefaults* defaults = nullptr;

    // Fills the empty service getters with those of `services`.
    void fillFrom(const ScreenServices& services);
};

// The model, subscribed to the flow's pair.
std::shared_ptr<SiteTranslatorModel> make(Dependencies dependencies);
} // namespace SiteTranslatorModelFactory
