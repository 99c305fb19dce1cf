#pragma once

// What the benchmarks that show real windows share: a private X server, a
// temporary home, and the application object set up as the program sets
// itself up (web engine settings, icons, fonts).

#include "X11Session.h"
#include "commonui/views/SystemFont.h"
#include "platform/AppPaths.h"
#include "platform/WebEngineSetup.h"
#include "resources/ImageAssets.h"
#include "support/TempHome.h"

#include <QApplication>
#include <cstdio>
#include <memory>

namespace bench {

class WindowBench {
public:
    WindowBench(int& argc, char** argv) {
        // Each figure shows as soon as it is known, also when piped.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        if (!m_session.ok()) {
            std::fprintf(stderr, "x11: %s\n", qPrintable(m_session.problem()));
            return;
        }
        m_session.useInThisProcess();
        m_home = std::make_unique<testsupport::TempHome>();
        platform::prepareWebEngine();
        m_app = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Quorindel"));
        ImageAssets::useInstalledIcons(platform::AppPaths::installedDataFolder());
        SystemFont::applyToApplication();
    }

    // False when the X server did not start (said on standard error).
    bool ok() const { return m_app != nullptr; }

private:
    X11Session m_session;
    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<QApplication> m_app;
};

} // namespace bench
