#pragma once

#include "platform/HttpClient.h"
#include "services/account/AccountTokenStorage.h"
#include "services/account/UserAccountService.h"
#include "core/events/SubscriberList.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <memory>
#include <vector>

class QTimer;

// The errors of the domain "UserAccount".
namespace UserAccountErrors {
inline const QString domain = QStringLiteral("UserAccount");
UserAccountError make(int code, const QString& message);
UserAccountError invalidURL();          // -1
UserAccountError noData();              // -3
UserAccountError invalidJSON();         // -4
UserAccountError loginParseFailed();    // -6
UserAccountError signupParseFailed();   // -6
UserAccountError profileParseFailed();  // -6
UserAccountError profileNotLoggedIn();  // -7
UserAccountError deletionNotLoggedIn(); // -8
// A transport failure, passed on with its own domain, code and description.
UserAccountError fromTransport(const platform::HttpError& error);
inline const QString transportDomain = QStringLiteral("NSURLErrorDomain");
} // namespace UserAccountErrors

// The account service: the stored sign-in, the requests to the account
// interface and the profile polling. Main thread only.
class UserAccountServiceImpl final : public UserAccountService,
                                     public std::enable_shared_from_this<UserAccountServiceImpl> {
public:
    using RequestResult = std::variant<QJsonObject, UserAccountError>;
    using RequestCompletion = std::function<void(RequestResult)>;

    explicit UserAccountServiceImpl(UserAccountFactory::Options options);
    ~UserAccountServiceImpl() override;

    // Loads the stored record, starts reading the stored token and arms the
    // polling when signed in. Sends nothing. Called once, by the factory.
    void start();

    UserAccountState state() const override;
    std::optional<UserAccountInfo> accountInfo() const override { return m_accountInfo; }
    std::optional<QString> bearerToken() const override { return m_bearerToken; }

    void login(const QString& email, const QString& password,
               UserAccountCompletion completion) override;
    void registerAccount(const QString& email, const QString& username, const QString& password,
                         UserAccountCompletion completion) override;
    void logout() override;
    void requestPasswordReset(const QString& email, UserAccountCompletion completion) override;
    void fetchProfile(UserAccountProfileCompletion completion = {}) override;
    void requestAccountDeletion(const QString& description,
                                UserAccountCompletion completion) override;

    SubscriptionToken subscribe(Handler handler) override;
    void unsubscribe(const SubscriptionToken& token) override;
    void clearStoredAccount(std::function<void()> tokenRemoved = {}) override;

    // The backend's user object to a record; nothing without a usable
    // "id", "username" and "email".
    static std::optional<UserAccountInfo> parseUserInfo(const QJsonObject& user);
    // A backend failure code to a sentence for the user.
    static QString messageForErrorCode(const QString& code);
    // The reply check of the GET and POST requests.
    static void handleAccountResponse(const std::optional<QByteArray>& data,
                                      const std::optional<platform::HttpResponse>& response,
                                      const std::optional<platform::HttpError>& error,
                                      const RequestCompletion& completion);
    // The reply check of the deletion request: only the status decides.
    static void handleDeletionResponse(const std::optional<QByteArray>& data,
                                       const std::optional<platform::HttpResponse>& response,
                                       const std::optional<platform::HttpError>& error,
                                       const UserAccountCompletion& completion);

private:
    enum class SignInKind { login, registration };
    struct AuthReply {
        QString bearerToken;
        UserAccountInfo info;
    };
    static std::optional<AuthReply> parseAuthResponse(const QJsonObject& reply);

    // Request layer.
    void sendGetRequest(const QString& path, const QList<QPair<QString, QString>>& query,
                        const QString& authorization, RequestCompletion completion);
    void sendPostRequest(const QString& path, QJsonObject body, const QString& authorization,
                         RequestCompletion completion);
    void sendDeletionRequest(const QJsonObject& body, const QString& token,
                             UserAccountCompletion completion);
    void send(platform::HttpRequest request, platform::HttpCompletion check);

    // Operations.
    void signIn(SignInKind kind, const QString& path, const QJsonObject& body, const QString& email,
                UserAccountCompletion completion);
    void finishSignIn(SignInKind kind, const QString& email, const RequestResult& result,
                      const UserAccountCompletion& completion);
    void handleProfileReply(const QString& sentToken, const RequestResult& result,
                            const UserAccountProfileCompletion& completion);
    void sendLogoutRequest(const QString& token);

    // Stored state.
    void loadStoredAccountInfo();
    void storeAccountInfo(const UserAccountInfo& info);
    void clearAccountInfo();
    void storeBearerToken(const QString& token);
    void clearBearerToken(std::function<void()> removed = {});
    void storedTokenRead(const AccountTokenReadResult& result);
    // Runs `operation` once the stored token is known: now, or when the
    // read that started at creation has answered.
    bool deferUntilTokenKnown(std::function<void()> operation);

    // Polling.
    void scheduleProfileRefresh();
    void stopProfileRefresh();

    void notify(UserAccountEvent event);
    std::shared_ptr<AnalyticsService> analytics() const;

    UserAccountFactory::Options m_options;
    std::optional<UserAccountInfo> m_accountInfo;
    std::optional<QString> m_bearerToken;
    SubscriberList<UserAccountEvent> m_subscribers;
    std::unique_ptr<QTimer> m_pollingTimer;

    // The in-memory token is authoritative: the stored one has been read, or
    // a sign-in or sign-out has replaced it since.
    bool m_tokenKnown = false;
    // A sign-out came before the stored token was read: the backend is told
    // with that token once it arrives.
    bool m_logoutAwaitsStoredToken = false;
    std::vector<std::function<void()>> m_awaitingToken;
};
