/*
 * Checks how PasteboardHelper remembers the application the user left and pastes text into it,
 * using a fake workspace and a counting key synthesizer installed as the shared instances. Each
 * test starts from a reset helper, a fresh key synthesizer and a known clipboard string, so any
 * write by the helper shows up as a changed string or change count. The tests raise deactivation
 * signals by hand, then call the paste functions and check the pasteboard, the activations and the
 * number and timing of keystrokes. When the application shows a window the keystroke is expected
 * after a short wait of at least 90 ms; when it does not, only after a second look about half a
 * second later.
 */
#include "flows/popuptranslator/PasteboardHelper.h"

#include "platform/KeySynth.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "support/TestMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using platform::RunningApplication;

namespace {

// A desktop the test drives: which applications are running and which of
// them show a window; it records activations.
class FakeWorkspace final : public platform::Workspace {
public:
    // Pids that isTerminated treats as alive; any pid not listed counts as quit, so the default
    // empty list makes every application look terminated.
    QList<qint64> running;
    QList<qint64> withWindow;
    // Every application passed to activate, in call order, including activations that fail.
    QList<RunningApplication> activated;
    // What frontmostApplication returns; empty unless a test sets it.
    std::optional<RunningApplication> front;

    bool isAvailable() const override { return true; }
    std::optional<RunningApplication> frontmostApplication() const override { return front; }
    bool isTerminated(const RunningApplication& app) const override {
        return !running.contains(app.pid);
    }
    bool hasOnScreenWindow(const RunningApplication& app) const override {
        return withWindow.contains(app.pid);
    }
    // Records the call even when it fails, and reports success only for an application with an
    // on-screen window, so a windowless one is left unactivated.
    bool activate(const RunningApplication& app) override {
        activated.append(app);
        return withWindow.contains(app.pid);
    }
    // Emits the workspace signal the helper listens to once startTrackingPreviousApp has run;
    // tests call it to stand for the user leaving an application.
    void deactivate(const RunningApplication& app) { Q_EMIT didDeactivateApplication(app); }
};

// Counts ordinary and terminal paste keystrokes separately and reports success for every
// keystroke.
class CountingKeySynth final : public platform::KeySynth {
public:
    int pastes = 0;
    QElapsedTimer sinceStart;
    // Milliseconds from sinceStart to the latest paste, or -1 while sinceStart was never started.
    qint64 lastPasteAt = -1;
    bool isAvailable() const override { return true; }
    bool postPaste() override {
        ++pastes;
        lastPasteAt = sinceStart.isValid() ? sinceStart.elapsed() : -1;
        return true;
    }
    bool postCopy() override { return true; }
    int terminalPastes = 0;
    bool postTerminalPaste() override {
        ++terminalPastes;
        return true;
    }
};

// Two fixed applications with distinct pids; the fake workspace's lists hold these pids.
const RunningApplication kEditor{0x1400007, 4242, QStringLiteral("Editor"), {}};
const RunningApplication kTerminal{0x1600003, 4343, QStringLiteral("Terminal"), {}};

} // namespace

class PasteboardHelperTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void nothingRememberedWithoutX11();
    void remembersTheLastOtherApplication();
    void quitApplicationLeavesClipboardAlone();
    void pastesIntoApplicationWithWindow();
    void windowlessApplicationGetsKeystrokeOnlyOnceAWindowShows_data();
    void windowlessApplicationGetsKeystrokeOnlyOnceAWindowShows();
    void frontPasteGoesOnlyToTheExpectedApplication();
    void terminalsGetTheirOwnPasteKeys_data();
    void terminalsGetTheirOwnPasteKeys();

private:
    // The shared platform pointers point into these objects, so cleanup clears the shared pointers
    // before releasing them.
    std::unique_ptr<FakeWorkspace> m_workspace;
    std::unique_ptr<CountingKeySynth> m_keys;
};

// The workspace is not installed here: nothingRememberedWithoutX11 relies on the platform's own
// default one.
void PasteboardHelperTest::init() {
    PasteboardHelper::resetForTesting();
    m_keys = std::make_unique<CountingKeySynth>();
    platform::KeySynth::setSharedForTesting(m_keys.get());
    platform::Pasteboard::general().setString(QStringLiteral("the user's clipboard"));
}

// Shared pointers are cleared before the fakes are destroyed, so no shared instance is left
// pointing at freed memory.
void PasteboardHelperTest::cleanup() {
    PasteboardHelper::resetForTesting();
    platform::Workspace::setSharedForTesting(nullptr);
    platform::KeySynth::setSharedForTesting(nullptr);
    m_workspace.reset();
    m_keys.reset();
}

// With no fake workspace installed, the default offscreen one is unavailable; the helper must then
// remember nothing and not touch the clipboard, change count included.
void PasteboardHelperTest::nothingRememberedWithoutX11() {
    // The offscreen platform has no window manager to ask.
    QVERIFY(!platform::Workspace::shared().isAvailable());
    QVERIFY(!platform::makeKeySynth()->isAvailable());
    PasteboardHelper::startTrackingPreviousApp();
    const int before = platform::Pasteboard::general().changeCount();

    PasteboardHelper::pasteIntoPreviousApp(QStringLiteral("translation"));
    // Outlasts the half-second second look, so a delayed keystroke would already have been
    // counted.
    QTest::qWait(600);

    QVERIFY(!PasteboardHelper::previousApp());
    QCOMPARE(platform::Pasteboard::general().string(), QStringLiteral("the user's clipboard"));
    QCOMPARE(platform::Pasteboard::general().changeCount(), before);
    QCOMPARE(m_keys->pastes, 0);
}

// The remembered application is the last one deactivated that is not this process.
void PasteboardHelperTest::remembersTheLastOtherApplication() {
    m_workspace = std::make_unique<FakeWorkspace>();
    platform::Workspace::setSharedForTesting(m_workspace.get());
    PasteboardHelper::startTrackingPreviousApp();
    // Only the pid matters here: it is this test's own process.
    const RunningApplication self{0x3000001, QCoreApplication::applicationPid(), {}, {}};

    m_workspace->deactivate(kTerminal);
    m_workspace->deactivate(kEditor); // the user came to us from the editor
    QCOMPARE(PasteboardHelper::previousApp(), kEditor);
    m_workspace->deactivate(self); // and went back to it
    QCOMPARE(PasteboardHelper::previousApp(), kEditor);
}

// The editor is remembered, but the empty running list makes it look terminated: the helper must
// neither write the clipboard nor activate anything.
void PasteboardHelperTest::quitApplicationLeavesClipboardAlone() {
    m_workspace = std::make_unique<FakeWorkspace>();
    platform::Workspace::setSharedForTesting(m_workspace.get());
    PasteboardHelper::startTrackingPreviousApp();
    m_workspace->deactivate(kEditor); // remembered, but no longer running
    const int before = platform::Pasteboard::general().changeCount();

    PasteboardHelper::pasteIntoPreviousApp(QStringLiteral("translation"));
    QTest::qWait(600);

    QCOMPARE(platform::Pasteboard::general().string(), QStringLiteral("the user's clipboard"));
    QCOMPARE(platform::Pasteboard::general().changeCount(), before);
    QVERIFY(m_workspace->activated.isEmpty());
    QCOMPARE(m_keys->pastes, 0);
}

void PasteboardHelperTest::pastesIntoApplicationWithWindow() {
    m_workspace = std::make_unique<FakeWorkspace>();
    m_workspace->running = {kEditor.pid};
    m_workspace->withWindow = {kEditor.pid};
    platform::Workspace::setSharedForTesting(m_workspace.get());
    PasteboardHelper::startTrackingPreviousApp();
    m_workspace->deactivate(kEditor);

    m_keys->sinceStart.start();
    // A non-ASCII text, which must arrive on the pasteboard unchanged.
    PasteboardHelper::pasteIntoPreviousApp(QStringLiteral("Übersetzung"));
    // The keystroke takes the short wait: it comes before a timer of the
    // long wait's length, started now, fires (timers fire in the order they
    // fall due, however late the event loop runs).
    std::optional<int> pastesAtLongWait;
    QObject context;
    // Scheduled after the paste call, so if the count is already 1 when this fires, the keystroke
    // came from the short wait and not the long one.
    QTimer::singleShot(500, &context, [&] { pastesAtLongWait = m_keys->pastes; });

    QCOMPARE(platform::Pasteboard::general().string(), QStringLiteral("Übersetzung"));
    QCOMPARE(m_workspace->activated, QList<RunningApplication>{kEditor});
    // The clipboard write and activation happen inside the call; only the keystroke is deferred.
    QCOMPARE(m_keys->pastes, 0); // not before the application is in front
    QTRY_VERIFY(pastesAtLongWait.has_value());
    QCOMPARE(*pastesAtLongWait, 1);
    // The short wait lasts at least 90 ms, measured from just before the paste call.
    QVERIFY2(m_keys->lastPasteAt >= 90, qPrintable(QString::number(m_keys->lastPasteAt)));
}

void PasteboardHelperTest::windowlessApplicationGetsKeystrokeOnlyOnceAWindowShows_data() {
    QTest::addColumn<bool>("windowAppears");
    QTest::newRow("window appears") << true;
    QTest::newRow("still no window") << false;
}

// The editor runs but has no window, so activate fails in the fake.
void PasteboardHelperTest::windowlessApplicationGetsKeystrokeOnlyOnceAWindowShows() {
    QFETCH(bool, windowAppears);
    m_workspace = std::make_unique<FakeWorkspace>();
    m_workspace->running = {kEditor.pid};
    platform::Workspace::setSharedForTesting(m_workspace.get());
    PasteboardHelper::startTrackingPreviousApp();
    m_workspace->deactivate(kEditor);

    m_keys->sinceStart.start();
    PasteboardHelper::pasteIntoPreviousApp(QStringLiteral("translation"));
    QCOMPARE(m_workspace->activated.size(), 1);
    // Past the short wait, which must send nothing while no window is on screen.
    QTest::qWait(250);
    QCOMPARE(m_keys->pastes, 0); // no 0.1 s keystroke without a window
    if (windowAppears) {
        // The window shows only after the first look, so only the second look, about half a second
        // in, may send the key.
        m_workspace->withWindow = {kEditor.pid};
        QTRY_COMPARE_WITH_TIMEOUT(m_keys->pastes, 1, 5000);
        QVERIFY2(m_keys->lastPasteAt >= 450, qPrintable(QString::number(m_keys->lastPasteAt)));
    } else {
        QTest::qWait(600); // past the half second the second look waits
        QCOMPARE(m_keys->pastes, 0);
    }
    // The text stays on the pasteboard either way.
    QCOMPARE(platform::Pasteboard::general().string(), QStringLiteral("translation"));
}

// pasteIntoFrontApp takes the application the paste is meant for; three cases vary the front
// application and whether the expected one still runs.
void PasteboardHelperTest::frontPasteGoesOnlyToTheExpectedApplication() {
    m_workspace = std::make_unique<FakeWorkspace>();
    platform::Workspace::setSharedForTesting(m_workspace.get());
    m_workspace->running = {kEditor.pid, kTerminal.pid};
    // Another application came to the front meanwhile: no keystroke, the
    // text waits on the clipboard.
    m_workspace->front = kTerminal;
    PasteboardHelper::pasteIntoFrontApp(QStringLiteral("translation"), kEditor);
    // Polled, since the clipboard write may happen after the call returns.
    QTRY_COMPARE(platform::Pasteboard::general().string(), QStringLiteral("translation"));
    QTest::qWait(300);
    QCOMPARE(m_keys->pastes, 0);
    // The expected application quit.
    m_workspace->front = kEditor;
    m_workspace->running = {kTerminal.pid};
    PasteboardHelper::pasteIntoFrontApp(QStringLiteral("translation"), kEditor);
    QTest::qWait(300);
    QCOMPARE(m_keys->pastes, 0);
    // Still in front and running.
    m_workspace->running = {kEditor.pid};
    // The fake lists no window for the editor, yet a keystroke is expected once it is in front and
    // running.
    PasteboardHelper::pasteIntoFrontApp(QStringLiteral("translation"), kEditor);
    QTRY_COMPARE(m_keys->pastes, 1);
}

// Terminals are recognised by instance or class name; the st row checks a match on the instance
// name.
void PasteboardHelperTest::terminalsGetTheirOwnPasteKeys_data() {
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QString>("windowClass");
    QTest::addColumn<bool>("terminal");
    QTest::newRow("editor") << "kate" << "kate" << false;
    QTest::newRow("GNOME terminal") << "gnome-terminal-server" << "Gnome-terminal" << true;
    QTest::newRow("kitty") << "kitty" << "kitty" << true;
    QTest::newRow("st by its instance") << "st-256color" << "st-256color" << true;
    QTest::newRow("xterm") << "xterm" << "XTerm" << true;
    QTest::newRow("urxvt") << "urxvt" << "URxvt" << true;
}

// Control+V is a literal next character in a terminal: a terminal gets
// Shift+Insert instead. Both ways of pasting follow the same rule.
void PasteboardHelperTest::terminalsGetTheirOwnPasteKeys() {
    QFETCH(QString, instance);
    QFETCH(QString, windowClass);
    QFETCH(bool, terminal);
    m_workspace = std::make_unique<FakeWorkspace>();
    platform::Workspace::setSharedForTesting(m_workspace.get());
    // windowClass fills the third field and the instance name is set on its own, so both names
    // reach the helper.
    RunningApplication app{0x1800004, 4545, windowClass, {}};
    app.instanceName = instance;
    m_workspace->running = {app.pid};
    m_workspace->withWindow = {app.pid};
    m_workspace->front = app;

    PasteboardHelper::pasteIntoFrontApp(QStringLiteral("translation"), app);
    QTRY_COMPARE(m_keys->pastes + m_keys->terminalPastes, 1);
    // Tracking starts after the front paste so the deactivation below makes the same application
    // the previous one.
    PasteboardHelper::startTrackingPreviousApp();
    m_workspace->deactivate(app);
    PasteboardHelper::pasteIntoPreviousApp(QStringLiteral("translation"));
    QTRY_COMPARE(m_keys->pastes + m_keys->terminalPastes, 2);
    // Both paths must agree: two terminal pastes or two ordinary ones.
    QCOMPARE(m_keys->terminalPastes, terminal ? 2 : 0);
    QCOMPARE(platform::Pasteboard::general().string(), QStringLiteral("translation"));
}

QUORINDEL_TEST(PasteboardHelperTest)
#include "tst_PasteboardHelper.moc"
