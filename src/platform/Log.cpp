#include "platform/Log.h"

#include <QUrl>

// Warnings and above show by default, as in other Qt programs; debug and
// info lines stay silent until a logging rule turns them on.
Q_LOGGING_CATEGORY(lcApp, "quorindel.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcNetwork, "quorindel.network", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStorage, "quorindel.storage", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCache, "quorindel.cache", QtWarningMsg)
Q_LOGGING_CATEGORY(lcConfig, "quorindel.config", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAccount, "quorindel.account", QtWarningMsg)
Q_LOGGING_CATEGORY(lcOffline, "quorindel.offline", QtWarningMsg)
Q_LOGGING_CATEGORY(lcText, "quorindel.text", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAnalytics, "quorindel.analytics", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDocument, "quorindel.document", QtWarningMsg)
Q_LOGGING_CATEGORY(lcCapture, "quorindel.capture", QtWarningMsg)
Q_LOGGING_CATEGORY(lcVoice, "quorindel.voice", QtWarningMsg)

namespace platform {

QString logAddress(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

} // namespace platform
