/*
 * Implements the account service over the account interface. start loads the stored record and
 * asks the token storage for the token. Each operation builds a request through sendGetRequest,
 * sendPostRequest or sendDeletionRequest, then send, and handleAccountResponse or
 * handleDeletionResponse checks the reply before the operation's completion sees it. The record
 * lives in the user defaults and m_accountInfo, and the token in the token storage and
 * m_bearerToken. m_tokenKnown decides whether the in-memory token outranks the pending read, and
 * operations that need the token before the read answers wait in m_awaitingToken until
 * storedTokenRead replays them.
 */
#include "services/account/UserAccountServiceImpl.h"

#include "services/connectivity/TransportErrorText.h"
#include "platform/BackendPlatform.h"
#include "platform/Log.h"

#include "core/AnalyticsService.h"
#include "core/AppConfig.h"
#include "platform/UserDefaults.h"
#include "services/account/AccountTokenStorage.h"
#include "services/connectivity/NetworkStatusService.h"

#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

// The one defaults key shared by loadStoredAccountInfo, storeAccountInfo and clearAccountInfo; it
// holds the compact JSON from UserAccountInfo::encodeJson.
const QString kAccountInfoKey = QStringLiteral("userAccount.info");
// accountRequest gives this time-out to every GET, POST and DELETE built in this file.
constexpr int kAccountRequestTimeoutMs = 15000;
// Sent as "platform" in the login, registration and logout bodies, the profile query and the
// deletion body.
const QString kPlatform = QString::fromLatin1(platform::kBackendPlatform);
// A fixed value sent with login and registration, whatever the device's own locale is.
const QString kLocale = QStringLiteral("en_US");

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

// A member that counts only as a non-empty text.
QString nonEmptyText(const QJsonObject& object, const char* key) {
    // A missing key, null or any non-string type yields an empty text, so callers treat all of
    // them like an empty string: they are absent.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// Fails both on malformed text and on valid JSON whose top level is an array or a scalar, so
// callers need only one check.
std::optional<QJsonObject> jsonObject(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Used when the status is outside 2xx and nothing better is known, e.g. 503 gives "Server error
// (503)".
QString serverError(int status) {
    return QStringLiteral("Server error (%1)").arg(status);
}

// The Authorization header is always set: callers pass either the config's basic header or "Bearer
// " plus the token.
platform::HttpRequest accountRequest(QUrl url, QByteArray method, QByteArray contentType,
                                     const QString& authorization, QByteArray body = {}) {
    platform::HttpRequest request;
    request.url = std::move(url);
    request.method = std::move(method);
    request.timeoutMs = kAccountRequestTimeoutMs;
    request.headers = {{"Content-Type", std::move(contentType)},
                       {"Authorization", authorization.toUtf8()}};
    request.body = std::move(body);
    return request;
}

} // namespace

namespace UserAccountErrors {
// Errors made here carry the "UserAccount" domain; the code is a negative local one or the HTTP
// status passed in by the reply checks.
UserAccountError make(int code, const QString& message) {
    return {domain, code, message};
}
UserAccountError invalidURL() {
    return make(-1, QStringLiteral("Invalid URL"));
}
UserAccountError noData() {
    return make(-3, QStringLiteral("No data"));
}
UserAccountError invalidJSON() {
    return make(-4, QStringLiteral("Invalid JSON"));
}
// All three parse failures share -6; only the message tells them apart, and the defaulted
// operator== sees that difference.
UserAccountError loginParseFailed() {
    return make(-6, QStringLiteral("Failed to parse login response"));
}
UserAccountError signupParseFailed() {
    return make(-6, QStringLiteral("Failed to parse signup response"));
}
UserAccountError profileParseFailed() {
    return make(-6, QStringLiteral("Failed to parse profile"));
}
// Same text as deletionNotLoggedIn but code -7 against -8, so the two cases can be told apart by
// code.
UserAccountError profileNotLoggedIn() {
    return make(-7, QStringLiteral("Not logged in"));
}
UserAccountError deletionNotLoggedIn() {
    return make(-8, QStringLiteral("Not logged in"));
}
// Keeps the transport's own code under transportDomain rather than the account domain, with text
// from transportErrorText.
UserAccountError fromTransport(const platform::HttpError& error) {
    return {transportDomain, error.code, transportErrorText(error)};
}
} // namespace UserAccountErrors

// Fills the empty collaborators with defaults. config gets none: every request dereferences it.
UserAccountServiceImpl::UserAccountServiceImpl(UserAccountFactory::Options options)
    : m_options(std::move(options)) {
    if (!m_options.client)
        m_options.client = &platform::HttpClient::shared();
    if (!m_options.analytics)
        m_options.analytics = std::make_shared<AnalyticsServiceStub>();
    if (!m_options.tokenStorage)
        m_options.tokenStorage = AccountTokenStorageFactory::make();
}

UserAccountServiceImpl::~UserAccountServiceImpl() = default;

// Must run once the object is owned by a shared_ptr. Before that, weak_from_this is empty and the
// read's answer would never reach storedTokenRead.
void UserAccountServiceImpl::start() {
    loadStoredAccountInfo();
    // The keyring answers later (or not at all, then the file is used after
    // a time-out); creation never waits for it.
    std::weak_ptr<UserAccountServiceImpl> weak = weak_from_this();
    m_options.tokenStorage->read([weak](AccountTokenReadResult result) {
        if (auto self = weak.lock())
            self->storedTokenRead(result);
    });
    // Polling is armed from the stored record alone, before the token is known. The first poll's
    // fetchProfile then waits in the queue until the read answers.
    if (m_accountInfo)
        scheduleProfileRefresh();
}

UserAccountState UserAccountServiceImpl::state() const {
    return m_accountInfo ? UserAccountState::loggedIn : UserAccountState::loggedOut;
}

SubscriptionToken UserAccountServiceImpl::subscribe(Handler handler) {
    return m_subscribers.subscribe(std::move(handler));
}

void UserAccountServiceImpl::unsubscribe(const SubscriptionToken& token) {
    m_subscribers.unsubscribe(token);
}

void UserAccountServiceImpl::notify(UserAccountEvent event) {
    m_subscribers.notify(event);
}

std::shared_ptr<AnalyticsService> UserAccountServiceImpl::analytics() const {
    return m_options.analytics;
}

// --- Stored state ---------------------------------------------------------

void UserAccountServiceImpl::loadStoredAccountInfo() {
    // A value that does not decode stays where it is; the user is signed out.
    if (const auto data = defaults().dataValue(kAccountInfoKey))
        m_accountInfo = UserAccountInfo::decode(*data);
}

// Writes the defaults before memory. An unencodable record changes neither, and the previous
// record stays held.
void UserAccountServiceImpl::storeAccountInfo(const UserAccountInfo& info) {
    const auto json = info.encodeJson();
    if (!json)
        return;
    defaults().setData(kAccountInfoKey, *json);
    m_accountInfo = info;
}

void UserAccountServiceImpl::clearAccountInfo() {
    defaults().remove(kAccountInfoKey);
    m_accountInfo.reset();
}

// The write is not awaited. Setting m_tokenKnown here keeps a stored-token read that answers later
// from overwriting this newer token.
void UserAccountServiceImpl::storeBearerToken(const QString& token) {
    m_options.tokenStorage->write(token);
    m_bearerToken = token;
    m_tokenKnown = true;
}

// Memory is cleared at once, while the storage removes the token later. `removed` runs from the
// storage's answer, whether or not the removal succeeded.
void UserAccountServiceImpl::clearBearerToken(std::function<void()> removed) {
    m_options.tokenStorage->remove([removed = std::move(removed)](bool ok) {
        if (!ok)
            qCWarning(lcAccount, "the stored token could not be removed everywhere");
        if (removed)
            removed();
    });
    m_bearerToken.reset();
    // Marks the absence itself as authoritative, so a pending read that still returns the old
    // token is not adopted.
    m_tokenKnown = true;
}

// Order matters: the token is adopted first, then a deferred logout is sent, then queued
// operations run, so the replayed ones see the final token. E.g. a logout before the read has
// already set m_tokenKnown, so the read's token is not adopted but still goes into the logout
// request.
void UserAccountServiceImpl::storedTokenRead(const AccountTokenReadResult& result) {
    // A sign-in or sign-out since creation has the newer word.
    if (!m_tokenKnown) {
        m_bearerToken = result.token;
        m_tokenKnown = true;
    }
    if (m_logoutAwaitsStoredToken) {
        m_logoutAwaitsStoredToken = false;
        if (result.token)
            sendLogoutRequest(*result.token);
    }
    // The queue is emptied before it runs, so an operation that touches m_awaitingToken cannot
    // disturb this loop.
    const auto waiting = std::exchange(m_awaitingToken, {});
    for (const auto& operation : waiting)
        operation();
}

// Returns true when the operation was queued, and the caller must then stop. False means the token
// is known and the caller goes on now; the operation is not run here.
bool UserAccountServiceImpl::deferUntilTokenKnown(std::function<void()> operation) {
    if (m_tokenKnown)
        return false;
    m_awaitingToken.push_back(std::move(operation));
    return true;
}

// Stops the timer first so no poll starts meanwhile, and notifies last so subscribers see the user
// signed out with no token. `tokenRemoved` may run after this returns.
void UserAccountServiceImpl::clearStoredAccount(std::function<void()> tokenRemoved) {
    stopProfileRefresh();
    clearBearerToken(std::move(tokenRemoved));
    clearAccountInfo();
    notify(UserAccountEvent::changed);
}

// --- Request layer --------------------------------------------------------

void UserAccountServiceImpl::send(platform::HttpRequest request, platform::HttpCompletion check) {
    // The task keeps itself alive until its completion, which runs on the
    // main thread after this call has returned.
    monitoredDataTask(*m_options.client, std::move(request), std::move(check))->resume();
}

// The path is appended to the base address as text, with no separator added (e.g. "user").
void UserAccountServiceImpl::sendGetRequest(const QString& path,
                                            const QList<QPair<QString, QString>>& query,
                                            const QString& authorization,
                                            RequestCompletion completion) {
    auto url = platform::requestURL(m_options.config->accountAPIBaseURL() + path);
    // An invalid address is reported before this call returns, unlike replies, which arrive later.
    if (!url)
        return completion(UserAccountErrors::invalidURL());
    if (!query.isEmpty()) {
        QUrlQuery items;
        items.setQueryItems(query);
        url->setQuery(items);
    }
    send(accountRequest(*url, "GET", "application/json", authorization),
         [completion = std::move(completion)](auto data, auto response, auto error) {
             handleAccountResponse(data, response, error, completion);
         });
}

void UserAccountServiceImpl::sendPostRequest(const QString& path, QJsonObject body,
                                             const QString& authorization,
                                             RequestCompletion completion) {
    const auto url = platform::requestURL(m_options.config->accountAPIBaseURL() + path);
    if (!url)
        return completion(UserAccountErrors::invalidURL());
    // Every POST body gets the device's uuid, which replaces any "uuid" the caller put in.
    body.insert(QStringLiteral("uuid"), m_options.config->deviceUUID());

    // Every body member is a text, so writing it cannot fail.
    send(accountRequest(*url, "POST", "application/json", authorization,
                        QJsonDocument(body).toJson(QJsonDocument::Compact)),
         [completion = std::move(completion)](auto data, auto response, auto error) {
             handleAccountResponse(data, response, error, completion);
         });
}

// Skips handleAccountResponse and always sends a bearer token; the body already carries its uuid
// because sendPostRequest is not used.
void UserAccountServiceImpl::sendDeletionRequest(const QJsonObject& body, const QString& token,
                                                 UserAccountCompletion completion) {
    const auto url = platform::requestURL(m_options.config->accountAPIBaseURL() +
                                          QStringLiteral("user/delete-request"));
    if (!url)
        return completion(UserAccountErrors::invalidURL());
    send(accountRequest(*url, "DELETE", "application/json; charset=UTF-8", "Bearer " + token,
                        QJsonDocument(body).toJson(QJsonDocument::Compact)),
         [completion = std::move(completion)](auto data, auto response, auto error) {
             handleDeletionResponse(data, response, error, completion);
         });
}

void UserAccountServiceImpl::handleAccountResponse(
    const std::optional<QByteArray>& data, const std::optional<platform::HttpResponse>& response,
    const std::optional<platform::HttpError>& error, const RequestCompletion& completion) {
    // A transport failure wins over whatever status or body came with it.
    if (error)
        return completion(UserAccountErrors::fromTransport(*error));
    // Without a response the status is 0, which does not count as an error status, so the body
    // alone decides. E.g. a 404 with {"err":"x"} gives code 404 "x"; a 404 with non-JSON text
    // gives "Server error (404)"; a 200 with non-JSON text gives invalidJSON.
    const int status = response ? response->statusCode : 0;
    const bool errorStatus = status != 0 && (status < 200 || status > 299);
    if (!data) {
        return completion(errorStatus ? UserAccountErrors::make(status, serverError(status))
                                      : UserAccountErrors::noData());
    }
    const auto object = jsonObject(*data);
    if (!object) {
        return completion(errorStatus ? UserAccountErrors::make(status, serverError(status))
                                      : UserAccountErrors::invalidJSON());
    }
    // A body that names its own failure wins over the status, even 200.
    if (const QString message = nonEmptyText(*object, "err"); !message.isEmpty())
        return completion(UserAccountErrors::make(status, message));
    // Checked only when "err" is empty or absent, so "err" wins when a body has both.
    if (const QString code = nonEmptyText(*object, "errorCode"); !code.isEmpty())
        return completion(UserAccountErrors::make(status, messageForErrorCode(code)));
    if (errorStatus)
        return completion(UserAccountErrors::make(status, serverError(status)));
    // Success needs no failure member and a status of 0 or 2xx. The whole object goes on, and
    // callers dig out "data" themselves.
    completion(*object);
}

void UserAccountServiceImpl::handleDeletionResponse(
    const std::optional<QByteArray>& data, const std::optional<platform::HttpResponse>& response,
    const std::optional<platform::HttpError>& error, const UserAccountCompletion& completion) {
    if (error)
        return completion(UserAccountErrors::fromTransport(*error));
    const int status = response ? response->statusCode : 0;
    // Any 2xx is success even when the body carries "err", unlike the account check.
    if (status >= 200 && status <= 299)
        return completion(std::nullopt);
    // Without a response the message reads "HTTP 0".
    QString message = QStringLiteral("HTTP %1").arg(status);
    if (const auto object = data ? jsonObject(*data) : std::nullopt) {
        if (const QString err = nonEmptyText(*object, "err"); !err.isEmpty())
            message = err;
        else if (const QString code = nonEmptyText(*object, "errorCode"); !code.isEmpty())
            message = messageForErrorCode(code);
    }
    completion(UserAccountErrors::make(status, message));
}

// E.g. "USER__NOT_VERIFIED" becomes "USER  NOT VERIFIED", then "USER NOT VERIFIED" after one pass,
// then "User not verified".
QString UserAccountServiceImpl::messageForErrorCode(const QString& code) {
    if (code == QLatin1String("DATABASE__NOT_FOUND"))
        return QStringLiteral("Account not found. Please check your email.");
    if (code == QLatin1String("BAD_UUID"))
        return QStringLiteral("Device registration error. Please restart the app.");
    QString text = code;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    // One left-to-right pass: three spaces in a row become two.
    text.replace(QLatin1String("  "), QLatin1String(" "));
    // Trims only spaces and tabs. An all-underscore code ends up empty and comes back empty.
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    text = text.mid(begin, end - begin);
    if (text.isEmpty())
        return text;
    // Everything after the first character is lowercased, acronyms included.
    return text.left(1).toUpper() + text.mid(1).toLower();
}

// --- Operations -----------------------------------------------------------

std::optional<UserAccountServiceImpl::AuthReply>
UserAccountServiceImpl::parseAuthResponse(const QJsonObject& reply) {
    // Needs a "data" object holding a string "bearerToken" and a "user" object. An empty token
    // passes here, and finishSignIn rejects it.
    const QJsonValue data = reply.value(QLatin1String("data"));
    if (!data.isObject())
        return std::nullopt;
    const QJsonValue token = data.toObject().value(QLatin1String("bearerToken"));
    const QJsonValue user = data.toObject().value(QLatin1String("user"));
    if (!token.isString() || !user.isObject())
        return std::nullopt;
    const auto info = parseUserInfo(user.toObject());
    if (!info)
        return std::nullopt;
    return AuthReply{token.toString(), *info};
}

void UserAccountServiceImpl::login(const QString& email, const QString& password,
                                   UserAccountCompletion completion) {
    const QJsonObject body{
        {"email", email}, {"password", password}, {"locale", kLocale}, {"platform", kPlatform}};
    signIn(SignInKind::login, QStringLiteral("auth/login"), body, email, std::move(completion));
}

void UserAccountServiceImpl::registerAccount(const QString& email, const QString& username,
                                             const QString& password,
                                             UserAccountCompletion completion) {
    const QJsonObject body{{"username", username}, {"password", password},
                           {"email", email},       {"role", "preCustomer"},
                           {"locale", kLocale},    {"platform", kPlatform}};
    signIn(SignInKind::registration, QStringLiteral("auth/registration"), body, email,
           std::move(completion));
}

// Uses the basic header because no token exists yet. A reply that arrives after the service is
// gone is dropped.
void UserAccountServiceImpl::signIn(SignInKind kind, const QString& path, const QJsonObject& body,
                                    const QString& email, UserAccountCompletion completion) {
    std::weak_ptr<UserAccountServiceImpl> weak = weak_from_this();
    sendPostRequest(path, body, m_options.config->basicAuthorizationHeader(),
                    [weak, kind, email, completion = std::move(completion)](RequestResult result) {
                        if (auto self = weak.lock())
                            self->finishSignIn(kind, email, result, completion);
                    });
}

void UserAccountServiceImpl::finishSignIn(SignInKind kind, const QString& email,
                                          const RequestResult& result,
                                          const UserAccountCompletion& completion) {
    const bool isLogin = kind == SignInKind::login;
    // Captures by reference and is used only within this call.
    auto complete = [&](std::optional<UserAccountError> error) {
        if (completion)
            completion(std::move(error));
    };
    // The caller hears of the failure before analytics records it.
    if (const auto* error = std::get_if<UserAccountError>(&result)) {
        complete(*error);
        analytics()->capture(QStringLiteral("Error"), {{"Type", isLogin ? QStringLiteral("Login")
                                                                        : QStringLiteral("Signup")},
                                                       {"Error description", error->message}});
        return;
    }
    // No token, or a record that cannot be kept, is no sign-in: nothing is
    // stored, so a restart never shows a user without a token.
    const auto reply = parseAuthResponse(std::get<QJsonObject>(result));
    // encodeJson is checked here so that storeAccountInfo cannot skip the record after the token
    // is stored, which would leave a token while state() says loggedOut.
    if (!reply || reply->bearerToken.isEmpty() || !reply->info.encodeJson()) {
        return complete(isLogin ? UserAccountErrors::loginParseFailed()
                                : UserAccountErrors::signupParseFailed());
    }

    // Token, then record, then polling, then `changed`, then the caller, so subscribers and the
    // caller already see the user signed in. fetchProfile then runs at once, since m_tokenKnown is
    // now true.
    storeBearerToken(reply->bearerToken);
    storeAccountInfo(reply->info);
    scheduleProfileRefresh();
    notify(UserAccountEvent::changed);
    complete(std::nullopt);
    fetchProfile();
    const auto bridge = analytics();
    bridge->capture(isLogin ? QStringLiteral("Login") : QStringLiteral("Sign Up"),
                    {{"Email", email}});
    bridge->identifyAccount(QString::number(reply->info.id));
}

void UserAccountServiceImpl::logout() {
    // Both are captured before clearStoredAccount resets the token and sets m_tokenKnown.
    const std::optional<QString> token = m_bearerToken;
    const bool tokenUnread = !m_tokenKnown;
    clearStoredAccount();
    const auto bridge = analytics();
    bridge->capture(QStringLiteral("Logout"));
    bridge->reset();
    // A known token is sent now, and an unread one is sent when the read answers. A token known to
    // be absent means no request.
    if (token)
        sendLogoutRequest(*token);
    else if (tokenUnread)
        m_logoutAwaitsStoredToken = true;
}

// sendPostRequest adds the uuid to this body.
void UserAccountServiceImpl::sendLogoutRequest(const QString& token) {
    // The reply, and any failure, changes nothing.
    sendPostRequest(QStringLiteral("auth/logout"), {{"platform", kPlatform}}, "Bearer " + token,
                    [](RequestResult) {});
}

// The reply object carries nothing needed: success is just the absence of an error.
void UserAccountServiceImpl::requestPasswordReset(const QString& email,
                                                  UserAccountCompletion completion) {
    sendPostRequest(QStringLiteral("auth/password/forgot"), {{"email", email}},
                    m_options.config->basicAuthorizationHeader(),
                    [completion = std::move(completion)](RequestResult result) {
                        if (!completion)
                            return;
                        if (const auto* error = std::get_if<UserAccountError>(&result))
                            return completion(*error);
                        completion(std::nullopt);
                    });
}

void UserAccountServiceImpl::fetchProfile(UserAccountProfileCompletion completion) {
    std::weak_ptr<UserAccountServiceImpl> weak = weak_from_this();
    // The queued call keeps the completion, so a caller still hears back once the read answers.
    if (deferUntilTokenKnown([weak, completion] {
            if (auto self = weak.lock())
                self->fetchProfile(completion);
        }))
        return;
    // Without a completion, e.g. from the poll timer, a missing token ends silently.
    if (!m_bearerToken) {
        if (completion)
            completion(UserAccountErrors::profileNotLoggedIn());
        return;
    }
    // Copied so that the reply can be matched against the token it was sent with.
    const QString token = *m_bearerToken;
    sendGetRequest(QStringLiteral("user"),
                   {{QStringLiteral("platform"), kPlatform},
                    {QStringLiteral("uuid"), m_options.config->deviceUUID()}},
                   "Bearer " + token,
                   [weak, token, completion = std::move(completion)](RequestResult result) {
                       if (auto self = weak.lock())
                           self->handleProfileReply(token, result, completion);
                   });
}

void UserAccountServiceImpl::handleProfileReply(const QString& sentToken,
                                                const RequestResult& result,
                                                const UserAccountProfileCompletion& completion) {
    auto complete = [&](UserAccountProfileResult outcome) {
        if (completion)
            completion(std::move(outcome));
    };
    if (const auto* error = std::get_if<UserAccountError>(&result))
        return complete(*error);
    // Signed out, or signed in anew, since the request left: the reply
    // belongs to a sign-in that is gone and changes nothing.
    if (m_bearerToken != sentToken)
        return complete(UserAccountErrors::profileNotLoggedIn());
    // The profile sits under "data"; anything else there fails as profileParseFailed.
    const QJsonValue data = std::get<QJsonObject>(result).value(QLatin1String("data"));
    const auto info = data.isObject() ? parseUserInfo(data.toObject()) : std::nullopt;
    if (!info)
        return complete(UserAccountErrors::profileParseFailed());
    // Sends `profileUpdated`, not `changed`: the user stays signed in.
    storeAccountInfo(*info);
    notify(UserAccountEvent::profileUpdated);
    complete(*info);
}

void UserAccountServiceImpl::requestAccountDeletion(const QString& description,
                                                    UserAccountCompletion completion) {
    std::weak_ptr<UserAccountServiceImpl> weak = weak_from_this();
    // Deferred like fetchProfile, keeping the description and the completion.
    if (deferUntilTokenKnown([weak, description, completion] {
            if (auto self = weak.lock())
                self->requestAccountDeletion(description, completion);
        }))
        return;
    if (!m_bearerToken) {
        if (completion)
            completion(UserAccountErrors::deletionNotLoggedIn());
        return;
    }
    // Without a held record the email goes out as an empty text. The uuid is set here because this
    // request does not pass through sendPostRequest.
    const QJsonObject body{{"deleteDescription", description},
                           {"deleteReason", "User Request"},
                           {"email", m_accountInfo ? m_accountInfo->email : QString()},
                           {"uuid", m_options.config->deviceUUID()},
                           {"platform", kPlatform}};
    // Success only reaches the completion; nothing is signed out here.
    sendDeletionRequest(body, *m_bearerToken,
                        [completion = std::move(completion)](std::optional<UserAccountError> e) {
                            if (completion)
                                completion(std::move(e));
                        });
}

// --- Polling ----------------------------------------------------------------

void UserAccountServiceImpl::scheduleProfileRefresh() {
    // Stopping first means a repeated call restarts the full interval. Without a record the timer
    // stays stopped.
    stopProfileRefresh();
    if (!m_accountInfo)
        return;
    if (!m_pollingTimer) {
        // Created once and reused. Being single-shot, each later run is armed through this method,
        // which checks m_accountInfo again.
        m_pollingTimer = std::make_unique<QTimer>();
        m_pollingTimer->setSingleShot(true);
        std::weak_ptr<UserAccountServiceImpl> weak = weak_from_this();
        QObject::connect(m_pollingTimer.get(), &QTimer::timeout, [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            // The next poll is armed at once, not after this reply.
            self->fetchProfile();
            // After a sign-out in between, this call finds no record and polling ends. E.g. with
            // the default 60000 ms, polls come a minute apart, however long each reply takes.
            self->scheduleProfileRefresh();
        });
    }
    // Restarting an active single-shot timer resets its countdown.
    m_pollingTimer->start(m_options.profileRefreshIntervalMs);
}

void UserAccountServiceImpl::stopProfileRefresh() {
    // The timer is kept for reuse rather than destroyed.
    if (m_pollingTimer)
        m_pollingTimer->stop();
}

// --- Factory ----------------------------------------------------------------

namespace UserAccountFactory {

std::shared_ptr<UserAccountService> make(Options options) {
    // start runs here, after make_shared, so weak_from_this is valid in the token read's callback.
    auto service = std::make_shared<UserAccountServiceImpl>(std::move(options));
    service->start();
    return service;
}

} // namespace UserAccountFactory
