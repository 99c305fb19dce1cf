#include "services/capture/TextCaptureServiceImpl.h"

#include "core/AppState.h"
#include "platform/AppPaths.h"
#include "platform/KeySynth.h"
#include "platform/KeyboardTap.h"
#include "platform/Log.h"
#include "platform/Pasteboard.h"
#include "platform/ScreenRegionPicker.h"
#include "platform/SerialQueue.h"
#include "platform/TextRecognizer.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "resources/Localizable.h"
#include "services/capture/LocalDictation.h"
#include "services/capture/PermissionProvider.h"
#include "services/capture/SelectedText.h"
#include "services/capture/ServerRecording.h"
#include "services/languages/LanguageStore.h"
#include "services/languages/LocaleLanguage.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace {

const QString kAccessibilityPromptKey = QStringLiteral("textCapture.hasRequestedAccessibilityPrompt");
const QString kScreenRecordingPromptKey =
    QStringLiteral("textCapture.hasRequestedScreenRecordingPrompt");

} // namespace

std::shared_ptr<TextCaptureService> TextCaptureFactory::make(TextCaptureDependencies dependencies) {
    return std::make_shared<TextCaptureServiceImpl>(std::move(dependencies));
}

TextCaptureServiceImpl::TextCaptureServiceImpl(TextCaptureDependencies dependencies)
    : m_dictationDependencies(std::move(dependencies)) {
    m_permissions = m_dictationDependencies.permissions;
    if (!m_permissions)
        m_permissions = PermissionProviderFactory::make([this] { return isEventTapActive(); });
    if (!m_dictationDependencies.languageStore)
        m_dictationDependencies.languageStore = [] { return std::shared_ptr<LanguageStore>(); };
    m_localDictation = std::make_unique<LocalDictation>(m_dictationDependencies);
    m_serverRecording = std::make_unique<ServerRecording>(m_dictationDependencies);
    // Recordings that a crash left behind are removed at start.
    const auto folder = m_dictationDependencies.recordingsFolder
                            ? m_dictationDependencies.recordingsFolder()
                            : platform::AppPaths::appSupportFolder();
    if (folder)
        ServerRecording::removeStaleRecordings(*folder);
}

TextCaptureServiceImpl::~TextCaptureServiceImpl() {
    // A running dictation and a server recording end before the keyboard
    // listener goes.
    if (isDictating())
        stopDictation();
    if (isRecordingForServer())
        cancelServerRecording();
}

// --- Screen text, the selection and the global shortcuts ---

namespace {

// How long the application in front gets to put its selection on the
// clipboard after the copy chord.
constexpr int kHotkeyCopyWaitMs = 150;
constexpr int kSelectedTextWaitMs = 100;
// How often a listener whose thread ended is brought back.
constexpr int kTapWatchdogMs = 3000;
// The main window is out of the picture before the screen is frozen.
constexpr int kHideBeforeCaptureMs = 200;
// How long after the shortcuts come back events stamped before that may
// still be on their way through the tap.
constexpr qint64 kResumeStragglerMs = 10000;

// How the selected text of the application in front is taken.
enum class SelectionRoute {
    // The application owns the highlighted text: it is read directly, and
    // no key is sent.
    highlighted,
    // A terminal emulator with nothing highlighted: Control+C would
    // interrupt the program running in it, so nothing is sent and nothing
    // is selected.
    nothing,
    // Any other application: the copy keystroke, then the clipboard.
    copyKey,
};

SelectionRoute selectionRoute() {
    platform::Workspace& workspace = platform::Workspace::shared();
    const std::optional<platform::RunningApplication> front = workspace.focusedApplication();
    if (!front)
        return SelectionRoute::copyKey;
    if (workspace.ownsSelection(*front))
        return SelectionRoute::highlighted;
    if (platform::isTerminalEmulator(*front)) {
        qCDebug(lcCapture).noquote().nospace()
            << "[Hotkey] terminal in front with nothing highlighted";
        return SelectionRoute::nothing;
    }
    return SelectionRoute::copyKey;
}

// Reads the highlighted text or the clipboard without blocking and hands
// `done` what can be translated of it, or nullopt for nothing selected.
void readSelectedText(bool highlighted, std::function<void(std::optional<QString>)> done) {
    platform::Pasteboard::general().readText(
        highlighted ? platform::Pasteboard::Source::highlighted
                    : platform::Pasteboard::Source::clipboard,
        [done = std::move(done)](std::optional<QString> text) {
            done(translatableSelectedText(text));
        });
}

// The application's windows on screen, bottom first, the one that had the
// focus last: what the screen capture hides and brings back. Minimised
// windows are not in the picture and are left as they are.
QList<QPointer<QWindow>> visibleWindowsInStackingOrder() {
    QList<QWindow*> windows;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && !(window->windowStates() & Qt::WindowMinimized) &&
            window->type() != Qt::Desktop && window->type() != Qt::ToolTip &&
            window->type() != Qt::Popup)
            windows.append(window);
    QList<quint64> ids;
    for (QWindow* window : windows)
        ids.append(window->winId());
    const QList<quint64> order = platform::stackingOrder(ids);
    std::stable_sort(windows.begin(), windows.end(), [&order](QWindow* a, QWindow* b) {
        return order.indexOf(a->winId()) < order.indexOf(b->winId());
    });
    if (QWindow* focus = QGuiApplication::focusWindow(); focus && windows.removeOne(focus))
        windows.append(focus);
    QList<QPointer<QWindow>> result;
    for (QWindow* window : windows)
        result.append(window);
    return result;
}

// Shows the windows again in their order, each raised over the one before,
// and activates the topmost that takes the focus.
void restoreWindows(const QList<QPointer<QWindow>>& windows) {
    QWindow* active = nullptr;
    for (const QPointer<QWindow>& window : windows) {
        if (!window)
            continue;
        window->show();
        window->raise();
        if (!(window->flags() & Qt::WindowDoesNotAcceptFocus))
            active = window;
    }
    if (active)
        active->requestActivate();
}

// Recognised lines joined by line feeds; none without text.
std::optional<QString> recognizeText(const QImage& image) {
    const QStringList installed = platform::TextRecognizer::installedLanguages();
    if (installed.isEmpty() || image.isNull())
        return std::nullopt;
    const QString languages =
        installed.contains(QStringLiteral("eng")) ? QStringLiteral("eng") : installed.first();
    platform::TextRecognizer recognizer;
    const platform::TextRecognizer::Result result = recognizer.recognize(image, languages);
    const auto* lines = std::get_if<QStringList>(&result);
    if (!lines)
        return std::nullopt;
    QStringList kept;
    for (const QString& line : *lines)
        if (!line.trimmed().isEmpty())
            kept.append(line);
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QLatin1Char('\n'));
}

} // namespace

void TextCaptureServiceImpl::captureScreenText(CaptureCompletion completion) {
    const auto nothing = [](CaptureCompletion completion) {
        QTimer::singleShot(0, qApp,
                           [completion = std::move(completion)] { completion(std::nullopt); });
    };
    if (*m_screenCaptureRunning) {
        // The windows are hidden already: a second capture would find none
        // to bring back and picture an empty screen.
        qCDebug(lcCapture).noquote().nospace()
            << "[TextCapture] screen capture already running; request ignored";
        nothing(std::move(completion));
        return;
    }
    if (platform::globalCaptureSupport() == platform::GlobalCaptureSupport::unavailable) {
        qCWarning(lcCapture).noquote().nospace()
            << "[TextCapture] screen capture unavailable in this session";
        if (m_screenCaptureUnavailableHandler)
            m_screenCaptureUnavailableHandler(
                localized(Localizable::screenCaptureUnavailableReason()));
        nothing(std::move(completion));
        return;
    }
    // Our windows on screen leave the picture; exactly those come back, in
    // their order, whatever the capture's outcome.
    *m_screenCaptureRunning = true;
    const QList<QPointer<QWindow>> hidden = visibleWindowsInStackingOrder();
    for (const QPointer<QWindow>& window : hidden)
        window->hide();
    // The completion runs exactly once, also when the service is gone.
    QTimer::singleShot(kHideBeforeCaptureMs, qApp,
                       [running = m_screenCaptureRunning, hidden,
                        completion = std::move(completion)] {
        platform::ScreenRegionPicker::shared().pick([running, hidden, completion](QImage image) {
            restoreWindows(hidden);
            *running = false;
            if (image.isNull()) {
                completion(std::nullopt);
                return;
            }
            // Recognition takes a while: a worker thread, the result back on
            // the main thread.
            platform::runOffMain([image] { return recognizeText(image); },
                                 [completion](std::optional<QString> text) { completion(text); });
        });
    });
}

void TextCaptureServiceImpl::setScreenCaptureUnavailableHandler(
    ScreenCaptureUnavailableHandler handler) {
    m_screenCaptureUnavailableHandler = std::move(handler);
}

void TextCaptureServiceImpl::captureSelectedText(CaptureCompletion completion) {
    const SelectionRoute route = selectionRoute();
    if (route == SelectionRoute::nothing) {
        QTimer::singleShot(0, qApp,
                           [completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    if (route == SelectionRoute::highlighted) {
        readSelectedText(true, std::move(completion));
        return;
    }
    const int changeCount = platform::Pasteboard::general().changeCount();
    platform::KeySynth::shared().postCopy();
    QTimer::singleShot(kSelectedTextWaitMs, qApp,
                       [changeCount, completion = std::move(completion)] {
                           if (platform::Pasteboard::general().changeCount() == changeCount)
                               completion(std::nullopt);
                           else
                               readSelectedText(false, completion);
                       });
}

void TextCaptureServiceImpl::setHotkeyHandler(HotkeyHandler handler) {
    m_hotkeyHandler = std::move(handler);
    m_hotkeyMonitorActivated = true;
    retryEventTapInstall();
    observeAppActivation();
    startTapWatchdog();
}

void TextCaptureServiceImpl::setCaptureScreenHandler(CaptureScreenHandler handler) {
    m_captureScreenHandler = std::move(handler);
}

void TextCaptureServiceImpl::retryEventTapInstall() {
    installEventTap();
}

bool TextCaptureServiceImpl::isEventTapActive() const {
    return m_eventTap && m_eventTap->isActive();
}

bool TextCaptureServiceImpl::isHotkeySuspended() const {
    return m_isHotkeySuspended;
}

void TextCaptureServiceImpl::setHotkeySuspended(bool suspended) {
    if (m_isHotkeySuspended && !suspended) {
        // The tap reads its own copy of the events on another connection:
        // keys a recorder took may reach it only now. Those are older than
        // this moment on the server's clock and are passed over.
        m_resumedAt = m_eventTap ? m_eventTap->serverTime() : std::nullopt;
        m_sinceResume.start();
        m_detector.reset();
    } else if (suspended) {
        m_resumedAt.reset();
    }
    m_isHotkeySuspended = suspended;
}

bool TextCaptureServiceImpl::isFromBeforeResume(const platform::TapEvent& event) {
    if (!m_resumedAt)
        return false;
    // The tap hands events over in the server's order: once a later one
    // came, every earlier one has come too. A late straggler long after
    // the resume is no longer expected.
    if (m_sinceResume.elapsed() < kResumeStragglerMs &&
        qint32(event.time - *m_resumedAt) <= 0)
        return true;
    m_resumedAt.reset();
    return false;
}

void TextCaptureServiceImpl::setKeyboardTapFactory(
    std::function<std::unique_ptr<platform::KeyboardTap>()> factory) {
    m_makeTap = std::move(factory);
}

void TextCaptureServiceImpl::installEventTap() {
    if (!m_hotkeyMonitorActivated || isEventTapActive())
        return;
    std::unique_ptr<platform::KeyboardTap> tap =
        m_makeTap ? m_makeTap() : platform::makeKeyboardTap();
    if (!tap || !tap->start())
        return;
    QObject::connect(tap.get(), &platform::KeyboardTap::event, m_context.get(),
                     [this](const platform::TapEvent& event) { handleTapEvent(event); });
    m_eventTap = std::move(tap);
}

void TextCaptureServiceImpl::observeAppActivation() {
    if (m_observingActivation || !qGuiApp)
        return;
    m_observingActivation = true;
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_context.get(),
                     [this](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive && !isEventTapActive())
                             retryEventTapInstall();
                     });
}

void TextCaptureServiceImpl::startTapWatchdog() {
    if (m_watchdogStarted)
        return;
    m_watchdogStarted = true;
    auto* timer = new QTimer(m_context.get());
    timer->setInterval(kTapWatchdogMs);
    QObject::connect(timer, &QTimer::timeout, m_context.get(), [this] {
        // Brings back a listener whose thread died; never creates one.
        if (m_eventTap && m_eventTap->isActive() && !m_eventTap->isAlive())
            m_eventTap->restartIfDead();
    });
    timer->start();
}

void TextCaptureServiceImpl::handleTapEvent(const platform::TapEvent& event) {
    if (m_isHotkeySuspended || m_ignoringSyntheticKeys || isFromBeforeResume(event))
        return;
    const std::shared_ptr<AppStateReadable>& state = m_dictationDependencies.state;
    if (!state)
        return;
    const ShortcutDetector::Action action = m_detector.dispatch(
        event, state->captureTextOnScreenShortcut(), state->translateSelectedTextShortcut());
    // The work runs after the event has been handled, from the event loop.
    if (action == ShortcutDetector::Action::captureScreen) {
        QTimer::singleShot(0, m_context.get(), [this] {
            if (m_captureScreenHandler)
                m_captureScreenHandler();
        });
    } else if (action == ShortcutDetector::Action::translateSelection) {
        QTimer::singleShot(0, m_context.get(), [this] { hotkeyTriggeredWithCopy(); });
    }
}

void TextCaptureServiceImpl::hotkeyTriggeredWithCopy() {
    const QPoint point = QCursor::pos();
    const SelectionRoute route = selectionRoute();
    if (route != SelectionRoute::copyKey) {
        m_detector.reset();
        if (route == SelectionRoute::highlighted)
            deliverSelectedText(true, point);
        return;
    }
    const int changeCount = platform::Pasteboard::general().changeCount();
    m_ignoringSyntheticKeys = true;
    platform::KeySynth::shared().postCopy();
    QTimer::singleShot(kHotkeyCopyWaitMs, m_context.get(),
                       [this, changeCount, point] { deliverCopiedText(changeCount, point); });
}

void TextCaptureServiceImpl::deliverCopiedText(int changeCount, QPoint point) {
    // The copy chord has passed the tap by now; the user's own presses start
    // afresh.
    m_ignoringSyntheticKeys = false;
    m_detector.reset();
    const int now = platform::Pasteboard::general().changeCount();
    if (now == changeCount) {
        qCDebug(lcCapture).noquote().nospace() << "[Hotkey] no new clipboard text (changeCount: "
                                               << now << " vs saved: " << changeCount << ")";
        return;
    }
    deliverSelectedText(false, point);
}

void TextCaptureServiceImpl::deliverSelectedText(bool highlighted, QPoint point) {
    // Only the latest press counts: an older read still under way is dropped.
    const int read = ++m_selectionReads;
    QPointer<QObject> context(m_context.get());
    readSelectedText(highlighted, [this, context, read, point](std::optional<QString> text) {
        if (!context || read != m_selectionReads)
            return;
        if (!text) {
            qCDebug(lcCapture).noquote().nospace() << "[Hotkey] nothing selected";
            return;
        }
        if (m_hotkeyHandler)
            m_hotkeyHandler(*text, point);
    });
}

// --- Permissions ---

void TextCaptureServiceImpl::requestAccessibilityPermission() {
    if (isEventTapActive())
        return;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (defaults.boolValue(kAccessibilityPromptKey)) {
        m_permissions->openPrivacyPane(QStringLiteral("Privacy_Accessibility"));
        return;
    }
    m_hasUserAttemptedPermission = true;
    retryEventTapInstall();
    defaults.setBool(kAccessibilityPromptKey, true);
}

bool TextCaptureServiceImpl::isScreenRecordingGranted() const {
    return m_permissions->isScreenCaptureGranted();
}

void TextCaptureServiceImpl::requestScreenRecordingPermission() {
    if (m_permissions->isScreenCaptureGranted())
        return;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (defaults.boolValue(kScreenRecordingPromptKey)) {
        m_permissions->openPrivacyPane(QStringLiteral("Privacy_ScreenCapture"));
        return;
    }
    m_permissions->requestScreenCaptureAccess();
    defaults.setBool(kScreenRecordingPromptKey, true);
}

// --- Dictation ---

bool TextCaptureServiceImpl::isDictating() const {
    return m_localDictation && m_localDictation->isDictating();
}

DictationAvailability TextCaptureServiceImpl::dictationAvailability(const QLocale& locale) const {
    if (m_localDictation->isAvailable(locale))
        return DictationAvailability::local;
    const auto store = m_dictationDependencies.languageStore();
    const auto language = store ? languageForLocale(*store, locale) : std::nullopt;
    if (language && languageSupports(*language, QStringLiteral("Speech recognition")))
        return DictationAvailability::server;
    return DictationAvailability::notAvailable;
}

void TextCaptureServiceImpl::startDictation(const QLocale& locale, PartialResult onPartial,
                                            FinishResult onFinish) {
    m_localDictation->start(locale, std::move(onPartial), std::move(onFinish));
}

std::optional<QString> TextCaptureServiceImpl::dictationStartError() const {
    return m_localDictation->startError();
}

void TextCaptureServiceImpl::stopDictation() {
    m_localDictation->stop();
}

bool TextCaptureServiceImpl::isRecordingForServer() const {
    return m_serverRecording && m_serverRecording->isRecording();
}

std::optional<QString> TextCaptureServiceImpl::startServerRecording() {
    return m_serverRecording->start();
}

void TextCaptureServiceImpl::stopServerRecording(const QString& languageCode,
                                                 Transcription completion) {
    m_serverRecording->stop(languageCode, std::move(completion));
}

void TextCaptureServiceImpl::cancelServerRecording() {
    m_serverRecording->cancel();
}
