#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The profile of the user signed in to the account interface. Kept as JSON
// in the user defaults so the sign-in survives a restart; the bearer token
// is not part of it.
struct UserAccountInfo {
    qint64 id = 0;
    QString username;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    QString email;
    std::optional<QString> phone;
    QString role;
    bool isVerify = false;
    bool isSubscribedToNews = false;
    std::optional<QString> locale;
    std::optional<double> createdAt;
    std::optional<double> updatedAt;
    std::optional<QString> country;
    std::optional<QString> state;
    std::optional<QString> town;
    std::optional<QString> address;
    std::optional<QString> zip;
    std::optional<QString> company;
    std::optional<QString> vat;

    // First and last name joined by a space, leaving out absent and empty
    // ones; the user name when neither is left. Nothing is trimmed.
    QString displayName() const;

    // The stored form: one object keyed by the field names, absent fields
    // left out. Nothing when a time is not a finite number (JSON has no
    // form for it).
    std::optional<QJsonObject> encode() const;
    // The stored form as compact UTF-8 JSON text.
    std::optional<QByteArray> encodeJson() const;

    // Reads the stored form strictly: the required keys with their JSON
    // types, optional ones missing, null or of their type; unknown keys are
    // ignored. Any violation fails the whole record.
    static std::optional<UserAccountInfo> decode(const QJsonObject& object);
    // The same over JSON text; text that is not a JSON object fails.
    static std::optional<UserAccountInfo> decode(const QByteArray& json);
};
