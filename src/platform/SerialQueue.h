#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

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

// Runs a job on the application's shared pool of worker threads: for work
// that would stall the main thread (reading a large file, a blocking call).
void runOffMain(std::function<void()> job);

// Runs `work` on the worker pool, then `then` with its result on the main
// thread. Both must be copyable.
template <typename Work, typename Then>
void runOffMain(Work work, Then then) {
    runOffMain(std::function<void()>([work = std::move(work), then = std::move(then)]() mutable {
        auto result = std::make_shared<std::invoke_result_t<Work&>>(work());
        runOnMain([then = std::move(then), result]() mutable { then(std::move(*result)); });
    }));
}

} // namespace platform
