/*
 * Turns account records into JSON and back in two ways. encode and the strict decode round-trip a
 * record: decode needs every required field with its exact type, and any wrongly typed optional
 * field rejects the whole record. parseUserInfo reads a user object leniently: it needs only id,
 * username and email and gives every other field a fallback. All of them share the table of
 * optional text fields, and both decoders share the whole-number check for id.
 */
#include "services/account/UserAccountInfo.h"

#include "services/account/UserAccountServiceImpl.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaType>
#include <QStringList>
#include <QVariant>
#include <cmath>

namespace {

using OptionalString = std::optional<QString> UserAccountInfo::*;

// The optional text fields, each with its key.
struct TextField {
    const char* key;
    OptionalString member;
};
// A field added here is covered by encode, decode and parseUserInfo alike.
const TextField kOptionalTexts[] = {
    {"firstName", &UserAccountInfo::firstName},
    {"lastName", &UserAccountInfo::lastName},
    {"phone", &UserAccountInfo::phone},
    {"locale", &UserAccountInfo::locale},
    {"country", &UserAccountInfo::country},
    {"state", &UserAccountInfo::state},
    {"town", &UserAccountInfo::town},
    {"address", &UserAccountInfo::address},
    {"zip", &UserAccountInfo::zip},
    {"company", &UserAccountInfo::company},
    {"vat", &UserAccountInfo::vat},
};

// A missing key yields an undefined value, which fails every type test here.
QJsonValue member(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key));
}

// A JSON number with a whole value that fits a 64-bit signed integer.
// Integers the parser kept exact are taken as they are.
std::optional<qint64> accountWholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    // QJsonValue reports every number as a double; an integer kept as qint64 shows as LongLong in
    // its variant.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    // Otherwise the double must be finite and whole, within [-2^63, 2^63): 3.0 gives 3, while 3.5,
    // 1e19 and NaN give none. The upper bound is exclusive because 2^63 itself does not fit.
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(d);
}

bool absentOrNull(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

} // namespace

// Joins the non-empty first and last names with a space. E.g. first "Ann" and last "" give "Ann",
// and neither name gives the username.
QString UserAccountInfo::displayName() const {
    QStringList names;
    for (const auto& name : {firstName, lastName}) {
        if (name && !name->isEmpty())
            names << *name;
    }
    return names.isEmpty() ? username : names.join(QLatin1Char(' '));
}

std::optional<QJsonObject> UserAccountInfo::encode() const {
    QJsonObject object{
        {"id", id},     {"username", username}, {"email", email},
        {"role", role}, {"isVerify", isVerify}, {"isSubscribedToNews", isSubscribedToNews},
    };
    // Absent optional texts are left out rather than written as null.
    for (const TextField& field : kOptionalTexts) {
        if (const auto& text = this->*field.member)
            object.insert(QLatin1String(field.key), *text);
    }
    for (const auto& [key, time] : {std::pair{"createdAt", createdAt}, {"updatedAt", updatedAt}}) {
        if (!time)
            continue;
        // JSON has no NaN or infinity, so a non-finite time fails the whole encoding rather than
        // writing a wrong value.
        if (!std::isfinite(*time))
            return std::nullopt;
        object.insert(QLatin1String(key), *time);
    }
    return object;
}

std::optional<QByteArray> UserAccountInfo::encodeJson() const {
    const auto object = encode();
    if (!object)
        return std::nullopt;
    return QJsonDocument(*object).toJson(QJsonDocument::Compact);
}

std::optional<UserAccountInfo> UserAccountInfo::decode(const QJsonObject& object) {
    UserAccountInfo info;
    const auto id = accountWholeNumber(member(object, "id"));
    const QJsonValue username = member(object, "username");
    const QJsonValue email = member(object, "email");
    const QJsonValue role = member(object, "role");
    const QJsonValue isVerify = member(object, "isVerify");
    const QJsonValue isSubscribedToNews = member(object, "isSubscribedToNews");
    if (!id || !username.isString() || !email.isString() || !role.isString() ||
        !isVerify.isBool() || !isSubscribedToNews.isBool())
        return std::nullopt;
    info.id = *id;
    info.username = username.toString();
    info.email = email.toString();
    info.role = role.toString();
    info.isVerify = isVerify.toBool();
    info.isSubscribedToNews = isSubscribedToNews.toBool();

    for (const TextField& field : kOptionalTexts) {
        const QJsonValue value = member(object, field.key);
        // Null counts as absent, but any other non-string value rejects the record.
        if (absentOrNull(value))
            continue;
        if (!value.isString())
            return std::nullopt;
        info.*field.member = value.toString();
    }
    for (auto [key, time] : {std::pair{"createdAt", &UserAccountInfo::createdAt},
                             {"updatedAt", &UserAccountInfo::updatedAt}}) {
        const QJsonValue value = member(object, key);
        if (absentOrNull(value))
            continue;
        // Any number is taken, zero and negatives included, unlike parseUserInfo's positive-only
        // times.
        if (!value.isDouble())
            return std::nullopt;
        info.*time = value.toDouble();
    }
    return info;
}

std::optional<UserAccountInfo> UserAccountInfo::decode(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A parse error or a top-level array gives no record.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return decode(document.object());
}

std::optional<UserAccountInfo> UserAccountServiceImpl::parseUserInfo(const QJsonObject& user) {
    const auto id = accountWholeNumber(member(user, "id"));
    const QJsonValue username = member(user, "username");
    const QJsonValue email = member(user, "email");
    if (!id || !username.isString() || !email.isString())
        return std::nullopt;

    UserAccountInfo info;
    info.id = *id;
    info.username = username.toString();
    info.email = email.toString();
    // Every other field has a fallback, so an odd value never costs the record.
    for (const TextField& field : kOptionalTexts) {
        const QJsonValue value = member(user, field.key);
        if (value.isString())
            info.*field.member = value.toString();
    }
    const QJsonValue role = member(user, "role");
    // A missing or non-string role becomes empty text.
    info.role = role.isString() ? role.toString() : QString();

    auto flag = [&](const char* key) {
        const QJsonValue value = member(user, key);
        if (value.isBool())
            return value.toBool();
        // A number counts as true when it is nonzero, e.g. 1 gives true; a string such as "true"
        // gives false.
        if (value.isDouble())
            return value.toDouble() != 0;
        return false;
    };
    info.isVerify = flag("isVerify");
    info.isSubscribedToNews = flag("isSubscribedToNews");

    auto time = [&](const char* key) -> std::optional<double> {
        const QJsonValue value = member(user, key);
        // Only positive numbers count as times; 0, negatives and non-numbers leave the time unset.
        if (value.isDouble() && value.toDouble() > 0)
            return value.toDouble();
        return std::nullopt;
    };
    info.createdAt = time("createdAt");
    info.updatedAt = time("updatedAt");
    return info;
}
