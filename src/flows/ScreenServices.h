#pragma once

#include "flows/ServiceGetter.h"
#include <functional>
#include <memory>

class AnalyticsService;
class AppConfig;
class AppState;
class DocTranslatorService;
class GatewrightService;
class ImageTranslatorService;
class LanguageStore;
class NetworkStatusService;
class OfflineTextTranslatorService;
class SiteTranslatorService;
class TextCaptureService;
class TextTranslatorService;
class TranscribeAudioService;
class TranslationHistoryService;
class UserAccountService;
class VoiceService;

// What the shell hands a screen, bar or panel: a getter for each
// process-wide service it may use. The getters are asked at each use, as a
// service may be made after the screen, or swapped by a test; any of them
// may answer null where the application has no such service.
struct ScreenServices {
    template <typename T> using Getter = ServiceGetter<T>;

    Getter<AppConfig> appConfig;
    Getter<AppState> appState;
    Getter<LanguageStore> languageStore;
    Getter<TextTranslatorService> textTranslator;
    Getter<DocTranslatorService> docTranslator;
    Getter<SiteTranslatorService> siteTranslator;
    Getter<ImageTranslatorService> imageTranslator;
    Getter<TranscribeAudioService> transcribeAudio;
    Getter<TranslationHistoryService> translationHistory;
    Getter<OfflineTextTranslatorService> offlineTranslator;
    Getter<TextCaptureService> textCapture;
    Getter<VoiceService> voice;
    Getter<AnalyticsService> analytics;
    Getter<UserAccountService> userAccount;
    Getter<NetworkStatusService> networkStatus;
    Getter<GatewrightService> gatewright;

    // Sets `getter`, a screen's own getter, to `fallback` (one of these)
    // unless it was given one already: what a screen's fillFrom does for each
    // of its services.
    template <typename Own, typename Fallback>
    static void fillIfEmpty(Own& getter, const Fallback& fallback) {
        if (!getter)
            getter = fallback;
    }
};
