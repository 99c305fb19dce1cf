/*
 * Coalesces writes of one file on a SerialQueue: submit keeps only the newest pending write and
 * schedules one run, which takes it under the mutex and runs it outside.
 */
#include "platform/OrderedFileWriter.h"

namespace platform {

OrderedFileWriter::OrderedFileWriter(const QString& name) : m_queue(name) {}

OrderedFileWriter::~OrderedFileWriter() {
    flush();
}

void OrderedFileWriter::submit(std::function<void()> write) {
    std::lock_guard lock(m_mutex);
    m_pending = std::move(write);
    // The run already queued will pick up this newer write.
    if (m_scheduled)
        return;
    m_scheduled = true;
    m_queue.async([this] { runPending(); });
}

void OrderedFileWriter::runPending() {
    std::function<void()> write;
    {
        std::lock_guard lock(m_mutex);
        write = std::exchange(m_pending, {});
        m_scheduled = false;
    }
    if (write)
        write();
}

void OrderedFileWriter::flush() {
    if (m_queue.isCurrent())
        return;
    m_queue.sync([] {});
}

} // namespace platform
