#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// A named serial queue: one worker thread running submitted jobs in FIFO
// order. The thread carries the queue's name. Destroying the queue runs the
// jobs already submitted, then joins the thread.
class SerialQueue {
public:
    explicit SerialQueue(QString name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& name() const { return m_name; }

    void async(std::function<void()> job);
    // Runs the job on the queue and waits for it. Must not be called from
    // the queue's own thread.
    void sync(const std::function<void()>& job);

    bool isCurrent() const;

private:
    void run();

    QString m_name;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

// Hands a job to the main thread's event loop. Safe from any thread.
void runOnMain(std::function<void()> job);
bool isMainThread();

} // namespace platform
