#pragma once

// Whether an open panel's name filter, as "Description (*.a *.b ...)",
// offers a file name: its patterns are matched as the panel matches them,
// in any letter case.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace testsupport {

inline bool filterOffers(const QString& filter, const QString& name) {
    const QStringList patterns =
        filter.mid(filter.indexOf('(') + 1).chopped(1).split(' ', Qt::SkipEmptyParts);
    for (const QString& pattern : patterns)
        if (QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive).match(name).hasMatch())
            return true;
    return false;
}

} // namespace testsupport
