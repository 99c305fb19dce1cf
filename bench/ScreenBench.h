#pragma once

// What the benchmarks that drive the whole window share: waiting in the main
// loop for a state, the main loop's longest gap, the process's processor
// time and a count of the window's repaints.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <sys/resource.h>

namespace bench {

// Runs the main loop until `done` holds or `timeoutMs` pass; whether it held.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Runs the main loop for `millis`.
inline void spinFor(int millis) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < millis)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// Processor time of the whole process (every thread), in milliseconds.
inline double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The longest gap between two turns of the main loop while it runs: a timer
// that should fire every 2 ms notes how late each turn came.
class StallWatch {
public:
    StallWatch() {
        m_ticker.setInterval(2);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_tick.nsecsElapsed() / 1e6);
            m_tick.restart();
        });
    }
    void start() {
        m_longest = 0;
        m_tick.start();
        m_ticker.start();
    }
    double stop() {
        m_ticker.stop();
        return m_longest;
    }

private:
    QTimer m_ticker;
    QElapsedTimer m_tick;
    double m_longest = 0;
};

// Counts paint events of `root` and every widget inside it, and notes when
// a widget inside `watched` (when set) was last painted.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* root) : m_root(root) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    void watch(QWidget* widget) {
        m_watched = widget;
        m_watchedPainted = false;
    }
    bool watchedPainted() const { return m_watchedPainted; }
    void reset() { m_paints = 0; }
    int paints() const { return m_paints; }

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Paint || !object->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(object);
        if (m_root && (widget == m_root || m_root->isAncestorOf(widget)))
            ++m_paints;
        if (m_watched && (widget == m_watched || m_watched->isAncestorOf(widget)))
            m_watchedPainted = true;
        return false;
    }

private:
    QPointer<QWidget> m_root;
    QPointer<QWidget> m_watched;
    bool m_watchedPainted = false;
    int m_paints = 0;
};

} // namespace bench
