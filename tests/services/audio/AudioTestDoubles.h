#pragma once

#include "platform/SpeechRecognition.h"
#include "services/audio/TranscribeAudioTypes.h"
#include "services/languages/LanguageStore.h"

#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <mutex>
#include <optional>
#include <variant>

namespace audiotest {

// The transcript of a finished job, or "<none>" when it has not finished
// with one.
template <typename Outcome> QString transcriptOf(const std::optional<Outcome>& result) {
    const auto* ok = result ? std::get_if<AudioTranscribeResult>(&*result) : nullptr;
    return ok ? ok->transcript : QStringLiteral("<none>");
}

// The error a job finished with, if it failed.
template <typename Outcome>
std::optional<AudioTranscribeError> errorOf(const std::optional<Outcome>& result) {
    const auto* e = result ? std::get_if<AudioTranscribeError>(&*result) : nullptr;
    return e ? std::optional(*e) : std::nullopt;
}

// A catalogue that holds the given languages.
class FakeLanguageStore final : public LanguageStore {
public:
    explicit FakeLanguageStore(QList<LanguageItem> items) : m_items(std::move(items)) {}
    QList<LanguageItem> languages() const override { return m_items; }
    std::optional<LanguageItem> language(const QString& code) const override {
        for (const auto& item : m_items)
            if (item.code() == code)
                return item;
        return std::nullopt;
    }
    QList<LanguageItem> languagesSupporting(const QString& modeName) const override {
        QList<LanguageItem> list;
        for (const auto& item : m_items)
            for (const auto& mode : item.modes().value_or(QList<LanguageMode>{}))
                if (mode.name == modeName && mode.value)
                    list << item;
        return list;
    }
    void refresh() override {}
    SubscriptionToken subscribe(Handler) override { return SubscriptionToken(); }
    void unsubscribe(const SubscriptionToken&) override {}

private:
    QList<LanguageItem> m_items;
};

// A recogniser that answers scripted texts per chunk file name and records
// what it was asked; a text "!reason" fails with that reason.
class FakeSpeech final : public platform::SpeechRecognition {
public:
    QStringList locales{QStringLiteral("en_US")};
    Authorization authorization = Authorization::authorized;
    QHash<QString, QString> answers; // file name → text
    // Blocks recognition of this file name until `release` is set.
    QString holdFile;
    std::atomic<bool> release{false};
    std::atomic<bool> holding{false};

    Authorization authorizationStatus() const override { return authorization; }
    void requestAuthorization(std::function<void(Authorization)> handler) override {
        handler(authorization);
    }
    QStringList supportedLocales() const override { return locales; }
    bool isAvailable(const QString& id) override { return locales.contains(id); }
    Result recognizeFile(const QString&, const QString& wavPath,
                         const std::atomic<bool>& cancelled) override {
        const QString name = QFileInfo(wavPath).fileName();
        {
            std::lock_guard lock(mutex);
            asked << name;
        }
        if (name == holdFile) {
            holding = true;
            while (!release && !cancelled)
                QThread::msleep(2);
            if (cancelled)
                return Failure{QStringLiteral("Recognition cancelled")};
        }
        const QString text = answers.value(name);
        if (text.startsWith(QLatin1Char('!')))
            return Failure{text.mid(1)};
        return text;
    }
    QStringList askedFiles() {
        std::lock_guard lock(mutex);
        return asked;
    }

private:
    std::mutex mutex;
    QStringList asked;
};

} // namespace audiotest
