#pragma once

#include <functional>

namespace platform {
class SerialQueue;
}

namespace OfflineTranslator {

// The module's one serial queue "offlineTranslator", shared by install,
// uninstall, translator set-up and translation. Made on first use, lives
// until the process ends.
platform::SerialQueue& offlineTranslatorQueue();

// Where a completion runs. It must queue the job asynchronously, never run
// it inside the call.
using CompletionQueue = std::function<void(std::function<void()>)>;

// Queues jobs on the main thread's event loop.
CompletionQueue mainQueue();

} // namespace OfflineTranslator
