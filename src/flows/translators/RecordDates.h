#pragma once

#include "platform/JsonWriter.h"

#include <QDateTime>

// The dates of the screens' job records: seconds since 2001-01-01 (UTC).
namespace RecordDates {

inline double now() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - platform::kReferenceDateOffset;
}

inline QDateTime toDateTime(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(
        qint64((seconds + platform::kReferenceDateOffset) * 1000.0));
}

// `days` calendar days before `now`, in local time; `now` itself when the
// calendar cannot count back that far.
inline double cutOff(double now, int days) {
    const QDateTime cut = toDateTime(now).addDays(-days);
    if (!cut.isValid())
        return now;
    return double(cut.toMSecsSinceEpoch()) / 1000.0 - platform::kReferenceDateOffset;
}

} // namespace RecordDates
