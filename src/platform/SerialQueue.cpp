/*
 * Runs one worker thread per SerialQueue that takes jobs one at a time from a mutex-guarded deque.
 * It also adds helpers that hand work to the main thread or to Qt's thread pool. async appends and
 * wakes the worker; sync wraps the job in one that signals a local condition variable and blocks
 * until it has run. The destructor sets the stop flag, and the worker leaves only once the deque
 * is empty.
 */
#include "SerialQueue.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <exception>
#include <pthread.h>

namespace platform {
namespace {

// Thread names are limited to 15 bytes; cut on a character boundary.
QByteArray threadName(const QString& name) {
    QByteArray bytes = name.toUtf8();
    if (bytes.size() <= 15)
        return bytes;
    qsizetype end = 15;
    // Bytes of the form 10xxxxxx continue a character; stepping back to its lead byte keeps it
    // whole, so a two-byte character at bytes 14 and 15 leaves 14 bytes.
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return bytes;
}

} // namespace

// m_thread is declared last, so the mutex, condition variable and deque exist before run() starts
// on the new thread.
SerialQueue::SerialQueue(QString name) : m_name(std::move(name)), m_thread([this] { run(); }) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_one();
    m_thread.join();
}

void SerialQueue::async(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_cv.notify_one();
}

void SerialQueue::sync(const std::function<void()>& job) {
    if (isCurrent()) {
        // Waiting for ourselves would never return: run it in place.
        qCWarning(lcApp, "SerialQueue \"%s\": sync() called from its own thread",
                  qPrintable(m_name));
        job();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneCv;
    // These locals stay alive because this call waits below until the job has set done.
    bool done = false;
    std::exception_ptr failure;
    async([&] {
        try {
            job();
        } catch (...) {
            // An exception from the job is carried back and rethrown on the caller's thread
            // instead of ending the worker.
            failure = std::current_exception();
        }
        // done is set under the lock, so the waiter cannot miss the notify.
        std::lock_guard lock(doneMutex);
        done = true;
        doneCv.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
    if (failure)
        std::rethrow_exception(failure);
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialQueue::run() {
    pthread_setname_np(pthread_self(), threadName(m_name).constData());
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // stopping, and everything submitted has run
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // An empty std::function is skipped rather than called.
        if (job)
            job();
    }
}

void runOnMain(std::function<void()> job) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qCWarning(lcApp, "runOnMain: no application object, job dropped");
        return;
    }
    // Queued on the application object, so the job runs in that object's thread's event loop.
    QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection);
}

void runOffMain(std::function<void()> job) {
    QThreadPool::globalInstance()->start(std::move(job));
}

bool isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    // False before the application object exists.
    return app && QThread::currentThread() == app->thread();
}

} // namespace platform
