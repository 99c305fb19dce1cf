// The engines read the environment on the main thread, before any other
// thread starts: a worker that reads it while a test (or a library) changes
// it can crash. Every getenv() of this program passes through here, so the
// test sees which names are read on other threads.
#include "platform/SpeechSynthesizer.h"
#include "support/TestMain.h"

#include <QThreadPool>
#include <QTest>
#include <atomic>
#include <dlfcn.h>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

const std::thread::id mainThread = std::this_thread::get_id();
std::atomic<bool> recording = false;
std::mutex readMutex;
std::set<std::string> readOffMain;

} // namespace

extern "C" char* getenv(const char* name) noexcept {
    using Getenv = char* (*)(const char*);
    static const auto real = reinterpret_cast<Getenv>(::dlsym(RTLD_NEXT, "getenv"));
    if (recording.load() && std::this_thread::get_id() != mainThread) {
        const std::lock_guard lock(readMutex);
        readOffMain.insert(name);
    }
    return real(name);
}

class EngineEnvironmentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The synthesiser sets itself up on a worker thread; where its data is
    // was read when the program started.
    void theSynthesiserLooksForItsDataWithoutTheEnvironment() {
        recording = true;
        std::shared_ptr<platform::SpeechSynthesizer> synthesizer;
        bool speaksEnglish = false;
        std::thread([&] {
            synthesizer = platform::makeSpeechSynthesizer();
            speaksEnglish = synthesizer->hasVoice(QStringLiteral("en"));
        }).join();
        QThreadPool::globalInstance()->waitForDone();
        recording = false;
        QVERIFY2(speaksEnglish, "the engine did not find its voices");
        const std::lock_guard lock(readMutex);
        QVERIFY(!readOffMain.empty()); // the recording saw the worker at all
        // The engine's own look-up; the sound system it opens reads its
        // settings there too, which no thread changes in the program.
        QVERIFY(!readOffMain.count("ESPEAK_DATA_PATH"));
    }
};

QUORINDEL_TEST(EngineEnvironmentTest)
#include "tst_EngineEnvironment.moc"
