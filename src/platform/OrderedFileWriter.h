#pragma once

#include "platform/SerialQueue.h"

#include <functional>
#include <mutex>

namespace platform {

// Writes one file off the main thread. Writes run one after another in the
// order they were asked for; a write that has not begun yet is replaced by
// a newer one, as only the newest content of the file matters. Destroying
// the writer finishes what was asked for, so nothing is lost at quit.
class OrderedFileWriter {
public:
    explicit OrderedFileWriter(const QString& name);
    ~OrderedFileWriter();
    OrderedFileWriter(const OrderedFileWriter&) = delete;
    OrderedFileWriter& operator=(const OrderedFileWriter&) = delete;

    // `write` runs on the writer's thread; it must hold everything it uses.
    void submit(std::function<void()> write);
    // Returns once every write asked for so far has ended.
    void flush();

private:
    void runPending();

    std::mutex m_mutex;
    std::function<void()> m_pending;
    bool m_scheduled = false;
    // Last, so that it finishes its jobs before the members above go.
    SerialQueue m_queue;
};

} // namespace platform
