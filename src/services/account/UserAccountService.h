#pragma once

#include "services/account/UserAccountInfo.h"
#include "core/events/SubscriptionToken.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class AccountTokenStorage;
class AnalyticsService;
class AppConfig;
namespace platform {
class HttpClient;
}

enum class UserAccountState { loggedOut, loggedIn };

enum class UserAccountEvent { changed, profileUpdated };

// A failed account operation. The account layer's own failures use the
// domain "UserAccount"; transport failures keep their platform domain and
// code.
struct UserAccountError {
    QString domain;
    int code = 0;
    QString message;

    friend bool operator==(const UserAccountError&, const UserAccountError&) = default;
};

// Success (nothing) or the failure.
using UserAccountCompletion = std::function<void(std::optional<UserAccountError> error)>;
using UserAccountProfileResult = std::variant<UserAccountInfo, UserAccountError>;
using UserAccountProfileCompletion = std::function<void(UserAccountProfileResult result)>;

// The user's sign-in at the account interface: the account record and the
// bearer token, the operations that change them, and their events. Lives
// on the main thread; every completion runs there exactly once.
class UserAccountService {
public:
    using Handler = std::function<void(UserAccountEvent)>;
    virtual ~UserAccountService() = default;

    // loggedIn exactly while a record is held; the token is not consulted.
    virtual UserAccountState state() const = 0;
    virtual std::optional<UserAccountInfo> accountInfo() const = 0;
    // Absent until the stored token has been read (shortly after creation).
    virtual std::optional<QString> bearerToken() const = 0;

    virtual void login(const QString& email, const QString& password,
                       UserAccountCompletion completion) = 0;
    virtual void registerAccount(const QString& email, const QString& username,
                                 const QString& password, UserAccountCompletion completion) = 0;
    // Signs out locally at once, then tells the backend with the old token.
    virtual void logout() = 0;
    virtual void requestPasswordReset(const QString& email, UserAccountCompletion completion) = 0;
    // Refreshes the record; without a completion a missing token is silent.
    virtual void fetchProfile(UserAccountProfileCompletion completion = {}) = 0;
    virtual void requestAccountDeletion(const QString& description,
                                        UserAccountCompletion completion) = 0;

    virtual SubscriptionToken subscribe(Handler handler) = 0;
    virtual void unsubscribe(const SubscriptionToken& token) = 0;

    // Forgets the account here and in storage without asking the backend:
    // stops the polling and sends `changed`. `tokenRemoved` runs once the
    // token storage (the keyring included) has answered or given up.
    virtual void clearStoredAccount(std::function<void()> tokenRemoved = {}) = 0;
};

namespace UserAccountFactory {

// What the service works with.
struct Options {
    // The account backend's address and the device's identity; required.
    std::shared_ptr<AppConfig> config;
    // Null: the process-wide client.
    platform::HttpClient* client = nullptr;
    // Empty: nothing is reported.
    std::shared_ptr<AnalyticsService> analytics;
    // Empty: the keyring with its file fallback.
    std::shared_ptr<AccountTokenStorage> tokenStorage;
    int profileRefreshIntervalMs = 60000;
};

std::shared_ptr<UserAccountService> make(Options options);

} // namespace UserAccountFactory
