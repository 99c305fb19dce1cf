#include "Environment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>
#include <QtGlobal>

namespace testsupport {
namespace {

// Long enough for any engine's set-up on a loaded machine.
constexpr int kSettleLimitMs = 60'000;

void waitForWorkerPool() {
    // Before the application is made and after it is gone, no pool runs.
    if (!QCoreApplication::instance())
        return;
    QThreadPool* pool = QThreadPool::globalInstance();
    const QDeadlineTimer deadline(kSettleLimitMs);
    while (!pool->waitForDone(10)) {
        if (deadline.hasExpired()) {
            qWarning("The worker pool is still busy: the environment is changed all the same");
            return;
        }
        QCoreApplication::processEvents();
    }
}

} // namespace

void setEnvironment(const char* name, const std::optional<QByteArray>& value) {
    if (environmentValue(name) == value)
        return;
    waitForWorkerPool();
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

std::optional<QByteArray> environmentValue(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

} // namespace testsupport
