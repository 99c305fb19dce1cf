#include "TestMain.h"

#include "SmallDisk.h"
#include "TempHome.h"
#include "platform/EngineModule.h"
#include "platform/WebEngineSetup.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <cstdio>
#include <cstring>

namespace testsupport {
namespace {
struct Entry {
    const char* name;
    TestFactory factory;
    bool whenNamed;
};
std::vector<Entry>& entries() {
    static std::vector<Entry> list;
    return list;
}
} // namespace

int registerTest(const char* name, TestFactory factory, bool whenNamed) {
    entries().push_back({name, std::move(factory), whenNamed});
    return static_cast<int>(entries().size());
}

} // namespace testsupport

// Every test executable runs inside a temporary HOME and XDG folders, set
// before Qt starts, so nothing here can touch the real user's files. A test
// that needs a fresh home of its own makes another TempHome.
//
// `tst_x ClassName [qtest args]` runs one class only.
int main(int argc, char** argv) {
    // While this is the only thread: what the tests mount stays theirs.
    testsupport::enterPrivateMountNamespace();
    platform::EngineModule::prepareEnvironment();
    testsupport::TempHome processHome;
    // Whatever a test builds from the process's own deployment settings talks
    // to a closed port on loopback, never to a real host.
    qputenv("QUORINDEL_BACKEND_ORIGIN", "http://127.0.0.1:9");
    qputenv("QUORINDEL_SITE_ORIGIN", "http://127.0.0.1:9");
    qputenv("QUORINDEL_ANALYTICS_KEY", "");
    qputenv("QUORINDEL_UPDATE_FEED", "");
    qunsetenv("QUORINDEL_DEPLOYMENT_FILE");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen screen is a desktop's (its default is 800x600, smaller
    // than the main window's minimum).
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        const QString config = processHome.path() + QStringLiteral("/offscreen.json");
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1920,)"
                       R"( "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96}]})");
            file.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
        }
    }
    // Web pages of the tests come from loopback only.
    platform::confineWebEngineToLoopback();
    platform::prepareWebEngine();
    QApplication app(argc, argv);
    app.setApplicationName("Quorindel");
    app.setOrganizationName("Quorindel");

    const char* only = nullptr;
    std::vector<char*> args(argv, argv + argc);
    if (argc > 1 && argv[1][0] != '-') {
        only = argv[1];
        args.erase(args.begin() + 1);
    }

    int failures = 0;
    for (auto& entry : testsupport::entries()) {
        if (only ? std::strcmp(only, entry.name) != 0 : entry.whenNamed)
            continue;
        auto test = entry.factory();
        failures += QTest::qExec(test.get(), static_cast<int>(args.size()), args.data());
    }
    return failures == 0 ? 0 : 1;
}
