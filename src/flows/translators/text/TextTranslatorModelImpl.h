#pragma once

#include "flows/translators/text/TextTranslatorModel.h"
#include "services/languages/LanguagePairState.h"
#include "core/events/Subscription.h"
#include "services/text/TextTranslatorService.h"

#include <QTimer>
#include <memory>
#include <optional>

// The two texts of the screen, also the content of "textTranslator.json".
struct TextTranslatorSnapshot {
    QString sourceText;
    QString targetText;
};

class TextTranslatorModelImpl final : public FlowModelBase<TextTranslatorModelEvent>,
                                      public TextTranslatorModel {
public:
    using Dependencies = TextTranslatorModelFactory::Dependencies;

    // Subscribes to the settings store for handed-over text for its life.
    TextTranslatorModelImpl(TextTranslatorSnapshot snapshot,
                            std::shared_ptr<TextCaptureService> textCapture,
                            Dependencies dependencies);
    ~TextTranslatorModelImpl() override;

    SourcePhase sourcePhase() const override;
    QString sourceText() const override { return m_snapshot.sourceText; }
    QString targetText() const override { return m_snapshot.targetText; }
    bool isTranslating() const override { return m_isTranslating; }
    int translatedCharCount() const override { return m_translatedCharCount; }

    bool isDictationAvailable() const override;
    DictationAvailability dictationAvailability() const override;
    std::optional<DictationUnavailableReason> dictationUnavailableReason() const override;

    void setSourceText(const QString& text) override;
    void setTargetText(const QString& text) override { m_snapshot.targetText = text; }
    void cancelTranslation() override;
    void retranslate() override;

    void startCapture() override;
    void startDictation() override;
    void stopDictation() override;
    std::optional<QString> dictationStartError() const override { return m_dictationStartError; }

    bool isInServerDictationSession() const override { return m_isInServerDictationSession; }
    std::optional<QString> serverRecordingStartError() const override {
        return m_serverStartError;
    }
    std::optional<ServerSTTError> lastServerSTTError() const override {
        return m_lastServerSTTError;
    }
    void startServerRecording() override;
    void stopServerRecording() override;
    void cancelServerRecording() override;

    void reset() override;

    void persist() override;
    void deactivate() override;
    void activate() override;

    // "<Application Support>/Quorindel Mac", created when missing; none when
    // the system names no such place.
    static std::optional<QString> storageDirectory();
    // The stored texts; none when the file is missing, unreadable or lacks
    // either text.
    static std::optional<TextTranslatorSnapshot> loadSnapshot();

private:
    void translateNow();
    void scheduleTranslation();
    void performTranslation();
    void finishTranslation(const QString& sentText, const TextTranslationResult& result);
    void dropRunningRequest();
    void applyCapturedText();
    void applyPendingOCRResult();
    void handleLanguagePairEvent(const LanguagePairEvent& event);
    void handleServerTranscription(const std::variant<QString, ServerSTTError>& result);
    // Replaces the source text and announces the phase; a text longer than
    // the source may be is refused (sourceTextTooLong) and false returned.
    bool takeSourceText(const QString& text);
    // Wraps `fn` so that it does nothing once this model is gone.
    template <typename Fn> auto guarded(Fn fn);

    std::shared_ptr<TextTranslatorService> textService() const;

    TextTranslatorSnapshot m_snapshot;
    bool m_isCapturing = false;
    bool m_isDictating = false;
    bool m_isTranslating = false;
    int m_translatedCharCount = 0;
    // The running request's number; 0 when none runs. A completion with
    // another number belongs to a superseded request and is dropped.
    quint64 m_runningRequest = 0;
    quint64 m_lastRequest = 0;
    QTimer m_debounceTimer;
    std::shared_ptr<TextCaptureService> m_textCapture;
    bool m_isServerRecording = false;
    bool m_isServerUploading = false;
    bool m_isInServerDictationSession = false;
    QString m_sessionAccumulatedText;
    std::optional<ServerSTTError> m_lastServerSTTError;
    std::optional<QString> m_serverStartError;
    std::optional<QString> m_dictationStartError;
    // Numbers of the current local dictation and server upload, so that a
    // late callback of an ended or cancelled one changes nothing.
    quint64 m_dictationNumber = 0;
    quint64 m_uploadNumber = 0;
    Dependencies m_dependencies;
    // Callbacks hold this weakly and turn into no-ops once the model is gone.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
    Subscription m_appStateSubscription;
    Subscription m_languageSubscription;
};
