#pragma once

#include <functional>
#include <shared_mutex>

namespace platform {
class SerialQueue;
}

namespace OfflineTranslator {

// The module's serial queue "offlineTranslator" for the package store's
// file work: installs and removals, in the order they were asked for. Made
// on first use, lives until the process ends.
platform::SerialQueue& offlineTranslatorQueue();

// The serial queue "offlineEngine" for the translator's set-ups and
// translations. Kept apart from the package queue, so that installing or
// deleting a package never waits behind a long translation.
platform::SerialQueue& offlineEngineQueue();

// Guards the package folders while their files are read or replaced: the
// package store holds it exclusively while it moves or removes a package
// folder, the translator shared while it loads a direction's model files.
// Once loaded, a direction needs no more than the files it has open, which
// outlive their removal.
std::shared_mutex& packageFilesLock();

// Where a completion runs. It must queue the job asynchronously, never run
// it inside the call.
using CompletionQueue = std::function<void(std::function<void()>)>;

// Queues jobs on the main thread's event loop.
CompletionQueue mainQueue();

} // namespace OfflineTranslator
