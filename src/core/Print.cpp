/*
 * Routes one finished diagnostic line to a logging category chosen by its leading tag, falls back
 * to lcApp, and emits the line at debug level.
 */
#include "core/Print.h"

#include "platform/Log.h"

#include <QLatin1StringView>

#include <utility>

namespace quorl {

void printLine(const QString& line) {
    // Checked in order, and the first prefix that matches wins; no closing bracket is needed, so
    // "[OfflineX" matches too.
    static const std::pair<QLatin1StringView, const QLoggingCategory& (*)()> kTags[] = {
        {QLatin1StringView("[APICache"), lcCache},
        {QLatin1StringView("[Offline"), lcOffline},
        {QLatin1StringView("[Gatewright"), lcConfig},
        {QLatin1StringView("[TranslationHistory"), lcStorage},
        {QLatin1StringView("[Analytics"), lcAnalytics},
        {QLatin1StringView("[TextTranslator"), lcText},
    };
    const QLoggingCategory& (*category)() = lcApp;
    for (const auto& [tag, tagCategory] : kTags)
        if (line.startsWith(tag)) {
            category = tagCategory;
            break;
        }
    qCDebug(category, "%s", qPrintable(line));
}

} // namespace quorl
