#pragma once

#include <QLoggingCategory>
#include <QString>

class QUrl;

// The application's diagnostic categories. Their warnings show by default;
// debug and info lines are switched on with QT_LOGGING_RULES (for instance
// "quorindel.*=true"). A line never carries a token, a password or a text of
// the user's: requests are named by method and address without their query,
// texts by their length at most.
Q_DECLARE_LOGGING_CATEGORY(lcApp)       // "quorindel.app": start-up, signals, windows
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)   // "quorindel.network": every request's outcome
Q_DECLARE_LOGGING_CATEGORY(lcStorage)   // "quorindel.storage": settings and record files
Q_DECLARE_LOGGING_CATEGORY(lcCache)     // "quorindel.cache": the API cache
Q_DECLARE_LOGGING_CATEGORY(lcConfig)    // "quorindel.config": the remote configuration
Q_DECLARE_LOGGING_CATEGORY(lcAccount)   // "quorindel.account": the user account and its token
Q_DECLARE_LOGGING_CATEGORY(lcOffline)   // "quorindel.offline": offline packages and engine
Q_DECLARE_LOGGING_CATEGORY(lcText)      // "quorindel.text": text translation
Q_DECLARE_LOGGING_CATEGORY(lcAnalytics) // "quorindel.analytics": the analytics client
Q_DECLARE_LOGGING_CATEGORY(lcDocument)  // "quorindel.document": document, image and audio file jobs
Q_DECLARE_LOGGING_CATEGORY(lcCapture)   // "quorindel.capture": screen capture, dictation, hotkey
Q_DECLARE_LOGGING_CATEGORY(lcVoice)     // "quorindel.voice": reading aloud

namespace platform {

// `url` for a diagnostic line: scheme, host, port and path, without the
// query or fragment (which may carry a text or a key) or user information.
QString logAddress(const QUrl& url);

} // namespace platform
