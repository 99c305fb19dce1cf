#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QStringView>

namespace platform {

// Stored dates are seconds since 2001-01-01 00:00:00 UTC; this is that
// moment in Unix time.
inline constexpr double kReferenceDateOffset = 978307200.0;

// Compact JSON with the byte form our records and digests rely on: no white
// space, object members in ascending key order, "/" written as "\/", control
// characters as \b \f \n \r \t or \u00xx (lower-case hex), everything else as
// raw UTF-8. Whole numbers within ±2^53 have no fraction; other numbers are
// written in their shortest exact form; non-finite numbers as null.
QByteArray writeJson(const QJsonValue& value);
QByteArray writeJson(const QJsonObject& object);
QByteArray writeJson(const QJsonArray& array);

// Building blocks for writers that stream a large document straight into a
// buffer, in the same form as writeJson.
void appendJson(QByteArray& out, const QJsonValue& value);
// The text in quotes, escaped.
void appendJsonString(QByteArray& out, QStringView text);
void appendJsonString(QByteArray& out, QLatin1StringView text);
void appendJsonNumber(QByteArray& out, double value);

} // namespace platform
