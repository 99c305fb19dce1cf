#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AnalyticsService;
class AppConfig;
class AppStateReadable;
class LanguageStore;
class NetworkStatusService;
class PermissionProvider;
namespace platform {
class HttpClient;
class LiveSpeechRecognizer;
class Microphone;
} // namespace platform

// What the capture service works with. An empty getter, or one answering
// null, means there is none; the other empty members take the platform's own.
struct TextCaptureDependencies {
    // Null: the desktop's provider, told whether the keyboard tap runs.
    std::shared_ptr<PermissionProvider> permissions{};
    // The stored shortcuts; none: no shortcut is recognised.
    std::shared_ptr<AppStateReadable> state{};
    // The catalogue (which languages the backend transcribes).
    std::function<std::shared_ptr<LanguageStore>()> languageStore{};
    std::function<std::shared_ptr<AnalyticsService>()> analytics{};
    // The backend's address; none: server dictation fails.
    std::function<std::shared_ptr<AppConfig>()> config{};
    std::shared_ptr<platform::LiveSpeechRecognizer> recognizer{};
    std::function<std::unique_ptr<platform::Microphone>()> microphone{};
    // The sound that marks the start and the end of a dictation.
    std::function<void()> playDictationSound{};
    platform::HttpClient* client = nullptr;
    // Null: the request wrappers' process-wide connectivity monitor.
    std::shared_ptr<NetworkStatusService> networkStatus{};
    // Where recordings are written, made when missing; nullopt when it
    // cannot be made. Empty: the application's folder.
    std::function<std::optional<QString>()> recordingsFolder{};
    // How long a stopped dictation waits for its final text.
    int stopGraceMs = 1000;
};
