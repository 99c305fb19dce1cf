#include "platform/Log.h"

#include <QUrl>

// Critical is the lowest level enabled by default, and nothing logs at it:
// every category stays silent until a logging rule turns it on.
Q_LOGGING_CATEGORY(lcApp, "quorindel.app", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcNetwork, "quorindel.network", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcStorage, "quorindel.storage", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcCache, "quorindel.cache", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcConfig, "quorindel.config", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcAccount, "quorindel.account", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcOffline, "quorindel.offline", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcText, "quorindel.text", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcAnalytics, "quorindel.analytics", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcDocument, "quorindel.document", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcCapture, "quorindel.capture", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcVoice, "quorindel.voice", QtCriticalMsg)

namespace platform {

QString logAddress(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

} // namespace platform
