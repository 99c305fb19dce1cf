#pragma once

#include <QString>

namespace platform {

// Fatal-signal handlers (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) that write
// a report (signal, time, backtrace) into "<folder>/Crash Reports/" and then
// let the signal end the process as it would have.
namespace CrashReporter {

// Installs the handlers with the default set-up: reports go into the
// application's folder under Application Support. Only the first call acts.
void start();
// The same with an explicit folder (tests).
void startWithFolder(const QString& folder);
// The folder reports go to, empty before start().
QString reportFolder();

} // namespace CrashReporter
} // namespace platform
