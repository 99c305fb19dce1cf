#include "OfflineTranslator/OfflineQueue.h"

#include "platform/SerialQueue.h"

namespace OfflineTranslator {

platform::SerialQueue& offlineTranslatorQueue() {
    // Never destroyed: work may still be queued while the process exits.
    static auto* queue = new platform::SerialQueue(QStringLiteral("offlineTranslator"));
    return *queue;
}

platform::SerialQueue& offlineEngineQueue() {
    // Never destroyed, for the same reason.
    static auto* queue = new platform::SerialQueue(QStringLiteral("offlineEngine"));
    return *queue;
}

std::shared_mutex& packageFilesLock() {
    static std::shared_mutex lock;
    return lock;
}

CompletionQueue mainQueue() {
    return [](std::function<void()> job) { platform::runOnMain(std::move(job)); };
}

} // namespace OfflineTranslator
