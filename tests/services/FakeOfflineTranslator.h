/*
 * Stands in for the offline translation service. Codes in readyCodes count as installed, and "ja"
 * is also listed as available but not installed. Every translate call is logged in calls. A call
 * whose source or target is neither "en" nor ready fails with packageNotInstalled. Any other call
 * completes at once with "from>to: text". The download, package and subscription methods do
 * nothing.
 */
#pragma once

#include "services/offline/OfflineTextTranslatorService.h"

#include <QStringList>

namespace testsupport {

// Translates ready pairs at once with a recognisable result, and refuses
// others the way the real service does.
class FakeOfflineTranslator final : public OfflineTextTranslatorService {
public:
    QStringList readyCodes;
    // Each entry holds three strings in call order: the text, then the source code, then the
    // target code.
    QList<QStringList> calls; // text, from, to

    QList<OfflineLanguageInfo> languages() const override {
        const auto entry = [](const QString& code, OfflineLanguageStatus status) {
            OfflineLanguageInfo info;
            info.code = info.name = code;
            info.status = status;
            return info;
        };
        QList<OfflineLanguageInfo> list;
        for (const QString& code : readyCodes)
            list << entry(code, {OfflineLanguageStatus::ready{}});
        // "ja" is appended after the ready codes, so it can be offered yet refused by translate
        // unless it is also in readyCodes.
        list << entry("ja", {OfflineLanguageStatus::available{}});
        return list;
    }
    void translate(const QString& text, const QString& from, const QString& to,
                   Completion completion) override {
        calls << QStringList{text, from, to};
        // "en" never needs a package. The source is checked before the target, so when both are
        // missing the error names the source.
        for (const QString& code : {from, to})
            if (code != "en" && !readyCodes.contains(code))
                return completion(OfflineTranslateError::packageNotInstalled(code));
        completion(QStringLiteral("%1>%2: %3").arg(from, to, text));
    }
    void fetchLanguages() override {}
    void download(const QString&) override {}
    void cancelDownload(const QString&) override {}
    void deletePackage(const QString&) override {}
    void removeAllPackages() override {}
    SubscriptionToken subscribe(Handler) override { return {}; }
    void unsubscribe(const SubscriptionToken&) override {}
};

} // namespace testsupport
