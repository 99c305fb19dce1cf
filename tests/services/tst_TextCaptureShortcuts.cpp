#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "platform/KeyboardTap.h"
#include "services/capture/TextCaptureServiceImpl.h"
#include "support/LocalRegistry.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QMessageBox>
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
    void send(const TapEvent& event) { Q_EMIT KeyboardTap::event(event); }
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

    // Without X11 in a Wayland session screen capture cannot work: asking
    // for it says why, and completes with nothing.
    void screenCaptureSaysWhyItIsUnavailable() {
        const QByteArray savedType = qgetenv("XDG_SESSION_TYPE");
        const QByteArray savedDisplay = qgetenv("DISPLAY");
        const bool hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
        qputenv("XDG_SESSION_TYPE", "wayland");
        qunsetenv("DISPLAY");
        std::optional<std::optional<QString>> result;
        m_service->captureScreenText([&](std::optional<QString> text) { result = text; });
        qputenv("XDG_SESSION_TYPE", savedType);
        if (hadDisplay)
            qputenv("DISPLAY", savedDisplay);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, std::nullopt);
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("screenCaptureUnavailable"))
                box = qobject_cast<QMessageBox*>(widget);
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QVERIFY(box->text().contains(QStringLiteral("Screen capture is not available")));
        box->close();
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
