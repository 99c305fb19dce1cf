#pragma once

// What the benchmarks that drive the whole window share: waiting in the main
// loop for a state, the main loop's longest gap, the process's processor
// time and a count of the window's repaints.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <sys/resource.h>

namespace bench {

// Runs the main loop until `done` holds or `timeoutMs` pass; whether it held.
// The state is looked at after every millisecond of the loop.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

// Runs the main loop for `millis`, doing nothing of its own meanwhile.
inline void spinFor(int millis) {
    QEventLoop loop;
    QTimer::singleShot(millis, &loop, &QEventLoop::quit);
    loop.exec();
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
    void reset() {
        m_paints = 0;
        m_byClass.clear();
    }
    int paints() const { return m_paints; }
    // The classes of the widgets painted since the last reset, the most
    // painted first ("QPlainTextEdit 20, ...").
    QString paintedClasses() const {
        QList<std::pair<int, QString>> counts;
        for (auto it = m_byClass.cbegin(); it != m_byClass.cend(); ++it)
            counts.append({it.value(), it.key()});
        std::sort(counts.begin(), counts.end(), std::greater<>());
        QStringList parts;
        for (const auto& [count, name] : counts.mid(0, 5))
            parts << QStringLiteral("%1 %2").arg(name).arg(count);
        return parts.join(QStringLiteral(", "));
    }

    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Paint || !object->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(object);
        if (m_root && (widget == m_root || m_root->isAncestorOf(widget))) {
            ++m_paints;
            ++m_byClass[QString::fromLatin1(widget->metaObject()->className())];
        }
        if (m_watched && (widget == m_watched || m_watched->isAncestorOf(widget)))
            m_watchedPainted = true;
        return false;
    }

private:
    QPointer<QWidget> m_root;
    QPointer<QWidget> m_watched;
    bool m_watchedPainted = false;
    int m_paints = 0;
    QHash<QString, int> m_byClass;
};

} // namespace bench
