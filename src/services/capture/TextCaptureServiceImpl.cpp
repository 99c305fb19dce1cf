#include "services/capture/TextCaptureServiceImpl.h"

std::shared_ptr<TextCaptureService> TextCaptureFactory::make() {
    return std::make_shared<TextCaptureServiceImpl>();
}

TextCaptureServiceImpl::TextCaptureServiceImpl() = default;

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

void TextCaptureServiceImpl::requestAccessibilityPermission() {}

bool TextCaptureServiceImpl::isScreenRecordingGranted() const {
    return true;
}

void TextCaptureServiceImpl::requestScreenRecordingPermission() {}

// --- Dictation ---

bool TextCaptureServiceImpl::isDictating() const {
    return false;
}

DictationAvailability TextCaptureServiceImpl::dictationAvailability(const QLocale&) const {
    return DictationAvailability::notAvailable;
}

void TextCaptureServiceImpl::startDictation(const QLocale&, PartialResult, FinishResult onFinish) {
    onFinish(std::nullopt);
}

void TextCaptureServiceImpl::stopDictation() {}

bool TextCaptureServiceImpl::isRecordingForServer() const {
    return false;
}

std::optional<QString> TextCaptureServiceImpl::startServerRecording() {
    return QStringLiteral("No audio input is available.");
}

void TextCaptureServiceImpl::stopServerRecording(const QString&, Transcription completion) {
    completion(ServerSTTError{ServerSTTError::networkError{}});
}

void TextCaptureServiceImpl::cancelServerRecording() {}
