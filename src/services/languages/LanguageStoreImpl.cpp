/*
 * Implements the language store. The factory loads the shipped list, and refresh fetches the
 * backend's list once; both go through parseLanguages, which turns a {"result": [...]} document
 * into items sorted by English name. A list replaces the current one only when it parses. Only a
 * replacement from refresh notifies subscribers. The request callback holds only a weak pointer,
 * so a store released before the response arrives is left untouched.
 */
#include "services/languages/LanguageStoreImpl.h"

#include "core/AppConfig.h"
#include "platform/BackendPlatform.h"
#include "platform/HttpClient.h"
#include "services/connectivity/NetworkStatusService.h"

#include <QCollator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <algorithm>

namespace {

// The time limit for the single list request, in milliseconds (60 seconds).
constexpr int kLanguagesRequestTimeoutMs = 60000;
const QString kDefaultListPath = QStringLiteral(":/DefaultLanguages.js");

// A missing key, or a value that is not a string (null or a number, for example), comes back as
// absent.
std::optional<QString> stringMember(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A mode's "value": a Boolean, or the numbers 1 and 0; anything else is false.
bool modeValue(const QJsonValue& value) {
    if (value.isBool())
        return value.toBool();
    // Example: 1 and true give true, while 0, 2, "1" and null give false.
    return value.isDouble() && value.toDouble() == 1.0;
}

// Absent unless "modes" is an array made only of objects; objects without
// a string "name" are dropped.
std::optional<QList<LanguageMode>> modesMember(const QJsonObject& object) {
    const QJsonValue value = object.value(QLatin1String("modes"));
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QList<LanguageMode> modes;
    for (const QJsonValue& element : array) {
        // One non-object element drops every mode of that language, but a nameless object drops
        // only itself. So [{"name": "x"}, 3] gives no modes, and [{"name": "x"}, {}] gives one
        // mode, "x" with value false.
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject mode = element.toObject();
        if (const auto name = stringMember(mode, "name"))
            modes.append(LanguageMode{*name, modeValue(mode.value(QLatin1String("value")))});
    }
    return modes;
}

} // namespace

LanguageStoreImpl::LanguageStoreImpl(LanguageStoreFactory::Options options)
    : m_options(std::move(options)) {}

std::optional<LanguageItem> LanguageStoreImpl::language(const QString& code) const {
    // A linear scan, so with duplicate codes the earlier item in sorted order wins.
    for (const LanguageItem& item : m_languages)
        if (item.code() == code)
            return item;
    return std::nullopt;
}

QList<LanguageItem> LanguageStoreImpl::languagesSupporting(const QString& modeName) const {
    QList<LanguageItem> supporting;
    for (const LanguageItem& item : m_languages) {
        // An item with no modes list never matches, just like an item whose list lacks the name.
        if (!item.modes())
            continue;
        const auto& modes = *item.modes();
        if (std::any_of(modes.begin(), modes.end(), [&](const LanguageMode& mode) {
                return mode.name == modeName && mode.value;
            }))
            supporting.append(item);
    }
    return supporting;
}

SubscriptionToken LanguageStoreImpl::subscribe(Handler handler) {
    // Adapts the no-argument handler to the subscriber list's std::monostate event.
    return m_subscribers.subscribe(
        [handler = std::move(handler)](const std::monostate&) { handler(); });
}

void LanguageStoreImpl::unsubscribe(const SubscriptionToken& token) {
    m_subscribers.unsubscribe(token);
}

// Any failure, whether the file cannot be opened, the read fails or the content does not parse,
// leaves the list as it was. No subscriber is told in any case.
void LanguageStoreImpl::loadBundledLanguages() {
    const QString path =
        m_options.bundledListPath.isEmpty() ? kDefaultListPath : m_options.bundledListPath;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    if (auto languages = parseLanguages(data))
        m_languages = std::move(*languages);
}

void LanguageStoreImpl::refresh() {
    const std::shared_ptr<AppConfig>& config = m_options.config;
    // Without a config there is no base address, so nothing is fetched.
    if (!config)
        return;
    // The base address ends with a slash; the endpoint and its query follow
    // directly. The platform value is the one the backend expects.
    const auto url =
        platform::requestURL(config->apiBaseURL() + QStringLiteral("getLanguages?platform=") +
                             QLatin1String(platform::kBackendPlatform));
    // An address that requestURL rejects ends the refresh silently, consistent with the store's
    // rule that every failure is silent.
    if (!url)
        return;

    platform::HttpRequest request;
    request.url = *url;
    request.method = "GET";
    request.timeoutMs = kLanguagesRequestTimeoutMs;
    request.headers = {{"Authorization", config->authorizationHeader().toUtf8()}};

    platform::HttpClient& client =
        m_options.client ? *m_options.client : platform::HttpClient::shared();
    // weak_from_this gives a usable pointer only when the store is owned by a shared_ptr, which
    // make() ensures by using make_shared.
    std::weak_ptr<LanguageStoreImpl> weak = weak_from_this();
    auto task = monitoredDataTask(
        client, std::move(request),
        [weak](std::optional<QByteArray> data, std::optional<platform::HttpResponse>,
               std::optional<platform::HttpError> error) {
            const auto self = weak.lock();
            // Transport errors and replies without a body change nothing and tell no one.
            if (!self || error || !data)
                return;
            // Any HTTP status: only the body decides.
            if (auto languages = parseLanguages(*data))
                self->replaceLanguages(std::move(*languages));
        },
        m_options.networkStatus);
    // Starts the request; refresh returns without waiting for the reply.
    task->resume();
}

void LanguageStoreImpl::replaceLanguages(QList<LanguageItem> languages) {
    // The list is swapped before observers run, so languages() called inside a handler already
    // returns the new list.
    m_languages = std::move(languages);
    notifySubscribers();
}

void LanguageStoreImpl::notifySubscribers() const {
    m_subscribers.notify(std::monostate{});
}

std::optional<QList<LanguageItem>> LanguageStoreImpl::parseLanguages(const QByteArray& data) {
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue result = document.object().value(QLatin1String("result"));
    if (!result.isArray())
        return std::nullopt;
    const QJsonArray entries = result.toArray();
    // A single non-object entry rejects the whole document and keeps the current list. Object
    // entries that lack a code or an English name are only skipped.
    if (!std::all_of(entries.begin(), entries.end(),
                     [](const QJsonValue& entry) { return entry.isObject(); }))
        return std::nullopt;

    QList<LanguageItem> languages;
    languages.reserve(entries.size());
    for (const QJsonValue& entry : entries) {
        const QJsonObject object = entry.toObject();
        auto code = stringMember(object, "code_alpha_1");
        auto name = stringMember(object, "englishName");
        if (!code || !name)
            continue;
        // Present on every catalogue item: true only for the string "true".
        const bool rtl = object.value(QLatin1String("rtl")).toString() == QLatin1String("true");
        languages.append(LanguageItem(
            std::move(*code), std::move(*name), stringMember(object, "full_code"),
            stringMember(object, "codeName"), rtl, stringMember(object, "testWordForSyntezis"),
            stringMember(object, "flagPath"), modesMember(object)));
    }

    // Ordered by the current locale's collation, ignoring case, so the order depends on the locale
    // at parse time. The stable sort keeps items with equal names in the order the list gave them.
    QCollator collator; // the user's current locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(languages.begin(), languages.end(),
                     [&](const LanguageItem& a, const LanguageItem& b) {
                         return collator.compare(a.name(), b.name()) < 0;
                     });
    return languages;
}

namespace LanguageStoreFactory {

std::shared_ptr<LanguageStore> make() {
    return make(Options{});
}

std::shared_ptr<LanguageStore> make(Options options) {
    // The shipped list is loaded before the store is handed out, so no one can have subscribed
    // yet; this is why loading it notifies no one.
    auto store = std::make_shared<LanguageStoreImpl>(std::move(options));
    store->loadBundledLanguages();
    return store;
}

} // namespace LanguageStoreFactory
