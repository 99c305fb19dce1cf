#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "platform/KeyboardTap.h"
#include "platform/ScreenRegionPicker.h"
#include "services/capture/TextCaptureServiceImpl.h"
#include "support/LocalRegistry.h"
#include "support/Environment.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QScopeGuard>
#include <QWidget>
#include <QTest>

using platform::TapEvent;
namespace Flag = platform::ModifierFlag;

namespace {

// A tap the test drives: it reports what the test sends and can die.
class ScriptedTap final : public platform::KeyboardTap {
public:
    bool started = false;
    bool alive = true;
    int restarts = 0;

    bool start() override { return started = true; }
    bool isActive() const override { return started; }
    bool isAlive() const override { return alive; }
    bool restartIfDead() override {
        ++restarts;
        alive = true;
        return true;
    }
    void stop() override { started = false; }
    std::optional<quint32> serverTime() override { return clock; }
    void send(const TapEvent& event) { Q_EMIT KeyboardTap::event(event); }
    // The event source's clock as the test sets it.
    std::optional<quint32> clock;
};

// A picker that keeps the request until the test answers it, noting which
// of the test's windows were on screen when it was asked.
class HeldPicker final : public platform::ScreenRegionPicker {
public:
    QList<Completion> pending;
    QList<QWidget*> windows;
    QList<QList<bool>> shownAtPick;
    void pick(Completion completion) override {
        QList<bool> shown;
        for (QWidget* window : windows)
            shown << window->isVisible();
        shownAtPick << shown;
        pending << std::move(completion);
    }
};

TapEvent keyDown(unsigned flags, const QString& characters) {
    TapEvent e;
    e.type = TapEvent::Type::keyDown;
    e.flags = flags;
    e.characters = characters;
    return e;
}

} // namespace

class TextCaptureShortcutsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TextCaptureServiceImpl> m_service;
    QList<ScriptedTap*> m_taps;

private Q_SLOTS:
    void init() {
        testsupport::buildLocalRegistry();
        m_taps.clear();
        m_service =
            std::make_unique<TextCaptureServiceImpl>(testsupport::registryCaptureDependencies());
        m_service->setKeyboardTapFactory([this] {
            auto tap = std::make_unique<ScriptedTap>();
            m_taps.append(tap.get());
            return tap;
        });
    }
    void cleanup() { m_service.reset(); }

    void listensOnlyOnceAHandlerIsSet() {
        QVERIFY(!m_service->isEventTapActive());
        m_service->retryEventTapInstall();
        QVERIFY(m_taps.isEmpty());
        m_service->setHotkeyHandler([](const QString&, QPoint) {});
        QVERIFY(m_service->isEventTapActive());
        // A second handler or a retry makes no second listener.
        m_service->setHotkeyHandler([](const QString&, QPoint) {});
        m_service->retryEventTapInstall();
        QCOMPARE(m_taps.size(), 1);
    }

    void captureShortcutCallsTheLatestHandlerUnlessSuspended() {
        int first = 0;
        int second = 0;
        m_service->setCaptureScreenHandler([&] { ++first; });
        m_service->setCaptureScreenHandler([&] { ++second; });
        m_service->setHotkeyHandler([](const QString&, QPoint) {});
        QCOMPARE(m_taps.size(), 1);
        const unsigned flags = Flag::control | Flag::option | Flag::command;
        m_service->setHotkeySuspended(true);
        m_taps[0]->send(keyDown(flags, QStringLiteral("2")));
        QCoreApplication::processEvents();
        m_service->setHotkeySuspended(false);
        m_taps[0]->send(keyDown(flags, QStringLiteral("2")));
        QTRY_COMPARE(second, 1);
        QCOMPARE(first, 0);
        // With no capture handler the shortcut does nothing.
        m_service->setCaptureScreenHandler({});
        m_taps[0]->send(keyDown(flags, QStringLiteral("2")));
        QCoreApplication::processEvents();
        QCOMPARE(second, 1);
    }

    // The tap reads the events on a connection of its own and may hand
    // over the keys a recorder took after the recording lifted the
    // suspension: events stamped at or before the resume fire nothing. The
    // tap keeps the server's order, so the first later event ends that, also
    // across the wrap of the server's clock; a tap without a clock lets
    // everything through.
    void eventsStampedBeforeTheResumeFireNothing() {
        int captures = 0;
        m_service->setCaptureScreenHandler([&] { ++captures; });
        m_service->setHotkeyHandler([](const QString&, QPoint) {});
        QCOMPARE(m_taps.size(), 1);
        ScriptedTap* tap = m_taps[0];
        const auto pressAt = [tap](quint32 time) {
            TapEvent e = keyDown(Flag::control | Flag::option | Flag::command, QStringLiteral("2"));
            e.time = time;
            tap->send(e);
            QCoreApplication::processEvents();
        };
        const auto resumeAt = [this, tap](std::optional<quint32> time) {
            tap->clock = time;
            m_service->setHotkeySuspended(true);
            m_service->setHotkeySuspended(false);
        };

        resumeAt(5000);
        pressAt(4990);
        pressAt(5000);
        QCOMPARE(captures, 0);
        pressAt(5001);
        QTRY_COMPARE(captures, 1);
        pressAt(5001);
        QTRY_COMPARE(captures, 2);

        resumeAt(0xFFFFFFF0u);
        pressAt(0xFFFFFFF0u);
        QCOMPARE(captures, 2);
        pressAt(5);
        QTRY_COMPARE(captures, 3);

        resumeAt(std::nullopt);
        pressAt(1);
        QTRY_COMPARE(captures, 4);
    }

    // One screen capture at a time: a request while one runs completes with
    // nothing and hides nothing; the first brings back exactly the windows
    // it hid, and a minimised window is left minimised throughout.
    void oneScreenCaptureAtATime() {
        HeldPicker picker;
        platform::ScreenRegionPicker::setSharedForTesting(&picker);
        const auto restorePicker =
            qScopeGuard([] { platform::ScreenRegionPicker::setSharedForTesting(nullptr); });
        QWidget shown;
        shown.setWindowTitle(QStringLiteral("shown"));
        shown.show();
        QWidget minimised;
        minimised.setWindowTitle(QStringLiteral("minimised"));
        minimised.showMinimized();
        QWidget hidden;
        hidden.setWindowTitle(QStringLiteral("hidden"));
        picker.windows = {&shown, &minimised, &hidden};
        QVERIFY(QTest::qWaitForWindowExposed(&shown));

        std::optional<std::optional<QString>> first;
        std::optional<std::optional<QString>> second;
        m_service->captureScreenText([&](std::optional<QString> text) { first = text; });
        QVERIFY(!shown.isVisible());
        QVERIFY(minimised.isVisible() && minimised.isMinimized());
        m_service->captureScreenText([&](std::optional<QString> text) { second = text; });
        QTRY_VERIFY(second.has_value());
        QCOMPARE(*second, std::nullopt);
        QTRY_COMPARE(picker.pending.size(), 1);
        QCOMPARE(picker.shownAtPick, (QList<QList<bool>>{{false, true, false}}));
        // Still one: the second request never reaches the picker.
        QTest::qWait(300);
        QCOMPARE(picker.pending.size(), 1);
        QVERIFY(!first);

        picker.pending.takeFirst()(QImage());
        QTRY_VERIFY(first.has_value());
        QCOMPARE(*first, std::nullopt);
        QVERIFY(shown.isVisible());
        QVERIFY(minimised.isMinimized());
        QVERIFY(!hidden.isVisible());

        // Once it is over, the next capture runs.
        m_service->captureScreenText([](std::optional<QString>) {});
        QTRY_COMPARE(picker.pending.size(), 1);
        picker.pending.takeFirst()(QImage());
        QTRY_VERIFY(shown.isVisible());
    }

    // Without X11 in a Wayland session screen capture cannot work: asking
    // for it tells the handler why, shows no window itself, and completes
    // with nothing.
    void screenCaptureSaysWhyItIsUnavailable() {
        const QList<QWidget*> windowsBefore = QApplication::topLevelWidgets();
        QStringList reasons;
        m_service->setScreenCaptureUnavailableHandler(
            [&](const QString& reason) { reasons << reason; });
        std::optional<std::optional<QString>> result;
        {
            const testsupport::WaylandWithoutX11 wayland;
            m_service->captureScreenText([&](std::optional<QString> text) { result = text; });
        }
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, std::nullopt);
        QCOMPARE(reasons.size(), 1);
        QVERIFY(reasons.first().startsWith(QStringLiteral("Screen capture is not available")));
        QCOMPARE(QApplication::topLevelWidgets(), windowsBefore);
    }

    void watchdogBringsBackADeadListener() {
        m_service->setHotkeyHandler([](const QString&, QPoint) {});
        QCOMPARE(m_taps.size(), 1);
        m_taps[0]->alive = false;
        QTRY_COMPARE_WITH_TIMEOUT(m_taps[0]->restarts, 1, 5000);
        QCOMPARE(m_taps.size(), 1);
    }
};

QUORINDEL_TEST(TextCaptureShortcutsTest)
#include "tst_TextCaptureShortcuts.moc"
