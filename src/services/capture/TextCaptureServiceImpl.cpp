#include "services/capture/TextCaptureServiceImpl.h"

#include "app/AppFacade.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "services/capture/LocalDictation.h"
#include "services/capture/PermissionProvider.h"
#include "services/capture/ServerRecording.h"
#include "services/languages/LanguageStore.h"
#include "services/languages/LocaleLanguage.h"

namespace {

const QString kAccessibilityPromptKey = QStringLiteral("textCapture.hasRequestedAccessibilityPrompt");
const QString kScreenRecordingPromptKey =
    QStringLiteral("textCapture.hasRequestedScreenRecordingPrompt");

} // namespace

std::shared_ptr<TextCaptureService> TextCaptureFactory::make() {
    return std::make_shared<TextCaptureServiceImpl>();
}

std::shared_ptr<TextCaptureService> TextCaptureFactory::make(TextCaptureDependencies dependencies) {
    return std::make_shared<TextCaptureServiceImpl>(std::move(dependencies));
}

TextCaptureServiceImpl::TextCaptureServiceImpl(TextCaptureDependencies dependencies)
    : m_dictationDependencies(std::move(dependencies)) {
    m_permissions = m_dictationDependencies.permissions;
    if (!m_permissions)
        m_permissions = PermissionProviderFactory::make([this] { return isEventTapActive(); });
    if (!m_dictationDependencies.languageStore)
        m_dictationDependencies.languageStore = [] { return quorl::service::languageStore(); };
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

void TextCaptureServiceImpl::captureScreenText(CaptureCompletion completion) {
    completion(std::nullopt);
}

void TextCaptureServiceImpl::captureSelectedText(CaptureCompletion completion) {
    completion(std::nullopt);
}

void TextCaptureServiceImpl::setHotkeyHandler(HotkeyHandler handler) {
    m_hotkeyHandler = std::move(handler);
    m_hotkeyMonitorActivated = true;
}

void TextCaptureServiceImpl::setCaptureScreenHandler(CaptureScreenHandler handler) {
    m_captureScreenHandler = std::move(handler);
}

void TextCaptureServiceImpl::retryEventTapInstall() {}

bool TextCaptureServiceImpl::isEventTapActive() const {
    return false;
}

bool TextCaptureServiceImpl::isHotkeySuspended() const {
    return m_isHotkeySuspended;
}

void TextCaptureServiceImpl::setHotkeySuspended(bool suspended) {
    m_isHotkeySuspended = suspended;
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
