/*
 * Fakes for the services the flow bars depend on, plus a root host that records calls. Each fake
 * service keeps a SubscriberList, with send to push an event to current subscribers and
 * subscriberCount so a test can see that a bar subscribed and later unsubscribed.
 * FakeOfflineService logs each request as a string in calls; on delete it also resets the
 * package's status and announces the deletion. RecordingRoot logs what a bar asks of the root and
 * holds a flow switch's completion until finishSwitch is called.
 */
#pragma once

// Stand-ins for the services around the flow bars.

#include "services/account/UserAccountService.h"
#include "services/connectivity/NetworkStatusService.h"
#include "core/events/SubscriberList.h"
#include "services/offline/OfflineTextTranslatorService.h"
#include "commonui/flow/RootHost.h"

#include <QObject>
#include <QStringList>

namespace barfakes {

using StatusValue = decltype(OfflineLanguageStatus::value);

// Builds a package entry with derived fields: for code "de", fullCode is "de_XX" and downloadURL
// is "de.zip". Status defaults to available and size to 48 MB.
inline OfflineLanguageInfo package(const QString& code, const QString& name,
                                   StatusValue status = OfflineLanguageStatus::available{},
                                   double sizeMB = 48) {
    OfflineLanguageInfo info;
    info.code = code;
    info.name = name;
    info.fullCode = code + QStringLiteral("_XX");
    info.sizeMB = sizeMB;
    info.version = QStringLiteral("1.0.0");
    info.downloadURL = code + QStringLiteral(".zip");
    info.status.value = status;
    return info;
}

// A package list the test sets and events the test sends; every request is
// written down. Deleting a package makes it available and announces it, as
// the real service does once the package is gone.
class FakeOfflineService final : public OfflineTextTranslatorService {
public:
    QList<OfflineLanguageInfo> list;
    // Requests in call order, as "fetch", "download de", "cancel de" or "delete de".
    QStringList calls;

    void send(const OfflineLanguageEvent& event) { m_subscribers.notify(event); }
    size_t subscriberCount() const { return m_subscribers.size(); }
    // Updates every entry with that code; a code not in the list changes nothing.
    void setStatus(const QString& code, StatusValue status) {
        for (OfflineLanguageInfo& info : list)
            if (info.code == code)
                info.status.value = status;
    }

    QList<OfflineLanguageInfo> languages() const override { return list; }
    void fetchLanguages() override { calls << QStringLiteral("fetch"); }
    void download(const QString& code) override { calls << QStringLiteral("download ") + code; }
    void cancelDownload(const QString& code) override {
        calls << QStringLiteral("cancel ") + code;
    }
    void deletePackage(const QString& code) override {
        calls << QStringLiteral("delete ") + code;
        // The status is changed before the event goes out, so subscribers that read languages()
        // see the package as available.
        setStatus(code, OfflineLanguageStatus::available{});
        send({OfflineLanguageEvent::packageDeleted{code}});
    }
    // Never calls its completion.
    void translate(const QString&, const QString&, const QString&, Completion) override {}
    void removeAllPackages() override {}
    SubscriptionToken subscribe(Handler handler) override {
        return m_subscribers.subscribe(std::move(handler));
    }
    void unsubscribe(const SubscriptionToken& token) override { m_subscribers.unsubscribe(token); }

private:
    SubscriberList<OfflineLanguageEvent> m_subscribers;
};

// Connectivity events sent by the test.
class FakeNetworkStatus final : public NetworkStatusService {
public:
    void send(NetworkStatusEvent event) { m_subscribers.notify(event); }
    size_t subscriberCount() const { return m_subscribers.size(); }

    // Always reports the network as available; only events sent by the test signal a change.
    bool isNetworkAvailable() const override { return true; }
    void reportNetworkLost() override {}
    void reportNetworkRestored() override {}
    SubscriptionToken subscribe(Handler handler) override {
        return m_subscribers.subscribe([handler](const NetworkStatusEvent& event) {
            handler(event);
        });
    }
    void unsubscribe(const SubscriptionToken& token) override { m_subscribers.unsubscribe(token); }

private:
    SubscriberList<NetworkStatusEvent> m_subscribers;
};

// A signed-in flag the test flips, announced as the real service does.
class FakeAccounts final : public UserAccountService {
public:
    // Returned by state(); setting it announces nothing, so subscribers learn of a change only
    // through send.
    UserAccountState current = UserAccountState::loggedOut;

    void send(UserAccountEvent event) { m_subscribers.notify(event); }
    size_t subscriberCount() const { return m_subscribers.size(); }

    UserAccountState state() const override { return current; }
    std::optional<UserAccountInfo> accountInfo() const override { return std::nullopt; }
    std::optional<QString> bearerToken() const override { return std::nullopt; }
    void login(const QString&, const QString&, UserAccountCompletion) override {}
    void registerAccount(const QString&, const QString&, const QString&,
                         UserAccountCompletion) override {}
    void logout() override {}
    void requestPasswordReset(const QString&, UserAccountCompletion) override {}
    void fetchProfile(UserAccountProfileCompletion) override {}
    void requestAccountDeletion(const QString&, UserAccountCompletion) override {}
    SubscriptionToken subscribe(Handler handler) override {
        return m_subscribers.subscribe([handler](const UserAccountEvent& event) {
            handler(event);
        });
    }
    void unsubscribe(const SubscriptionToken& token) override { m_subscribers.unsubscribe(token); }
    void clearStoredAccount(std::function<void()>) override {}

private:
    SubscriberList<UserAccountEvent> m_subscribers;
};

// Writes down what a bar asks of the root; a flow switch completes only
// when the test says so.
class RecordingRoot : public QObject, public RootHost {
public:
    QStringList calls;
    std::function<void()> pendingCompletion;

    void showFlow(ActiveFlowType flow, bool animated, std::function<void()> completion) override {
        // Logs "show " followed by the flow's raw value, with " animated" appended when animated.
        // It then keeps the completion, replacing any that was still pending.
        calls << QStringLiteral("show %1%2").arg(rawValue(flow), animated ? " animated" : "");
        pendingCompletion = std::move(completion);
    }
    void finishSwitch() {
        // The completion is taken out before it runs, so calling this again, or with nothing
        // pending, does nothing. A completion that starts a new switch leaves that new one
        // pending.
        if (auto completion = std::exchange(pendingCompletion, {}))
            completion();
    }
    void toggleHelpWindow() override { calls << QStringLiteral("help"); }
    void toggleSettingsWindow() override { calls << QStringLiteral("settings"); }
    void openSettings(SettingsSection section) override {
        // The section is logged as its integer value.
        calls << QStringLiteral("open settings %1").arg(int(section));
    }
};

} // namespace barfakes
