#include "OfflineTranslator/OfflineQueue.h"

#include "platform/SerialQueue.h"

namespace OfflineTranslator {

platform::SerialQueue& offlineTranslatorQueue() {
    // Never destroyed: work may still be queued while the process exits.
    static auto* queue = new platform::SerialQueue(QStringLiteral("offlineTranslator"));
    return *queue;
}

CompletionQueue mainQueue() {
    return [](std::function<void()> job) { platform::runOnMain(std::move(job)); };
}

} // namespace OfflineTranslator
