#include "services/history/TranslationHistoryServiceImpl.h"

#include "core/AnalyticsService.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/OrderedFileWriter.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QFile>

namespace {

// Canonically equivalent texts (composed versus decomposed accents) are the
// same text; case and white space still count.
bool sameText(const QString& a, const QString& b) {
    return a == b ||
           a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// The one writer of the file, shared by every store, so that a store made
// later reads what an earlier one wrote. The file and its folder are synced
// there, never on the main thread. Made with the first save, so that start-up
// neither starts its thread nor waits for it; never destroyed: a store may
// still wait for it while the process ends. Main thread only.
platform::OrderedFileWriter* madeHistoryWriter = nullptr;

platform::OrderedFileWriter& historyWriter() {
    if (!madeHistoryWriter)
        madeHistoryWriter = new platform::OrderedFileWriter(QStringLiteral("TranslationHistory"));
    return *madeHistoryWriter;
}

} // namespace

TranslationHistoryServiceImpl::TranslationHistoryServiceImpl(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {
    if (!m_deps.clock)
        m_deps.clock = [] {
            return TranslationHistoryRecord::referenceSeconds(QDateTime::currentDateTimeUtc());
        };
    loadRecords();
}

TranslationHistoryServiceImpl::~TranslationHistoryServiceImpl() {
    flush();
}

void TranslationHistoryServiceImpl::flush() {
    if (madeHistoryWriter)
        madeHistoryWriter->flush();
}

platform::UserDefaults& TranslationHistoryServiceImpl::defaults() const {
    return m_deps.defaults ? *m_deps.defaults : platform::UserDefaults::standard();
}

bool TranslationHistoryServiceImpl::isEnabled() const {
    const auto& store = defaults();
    return !store.contains(kEnabledKey) || store.boolValue(kEnabledKey);
}

void TranslationHistoryServiceImpl::loadRecords() {
    flush();
    const auto located = platform::AppPaths::appSupportFile(kFileName);
    if (!located)
        return;
    const QString path = *located;
    if (!platform::AppPaths::existsOnDisk(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_unreadableFileOnDisk = true;
        qCWarning(lcStorage).noquote().nospace()
            << "[TranslationHistory] cannot read " << path << ": " << file.errorString();
        return;
    }
    QString error;
    auto decoded = TranslationHistoryRecord::decodeList(file.readAll(), &error);
    if (!decoded) {
        // Left where it is for now; set aside before the first write.
        m_unreadableFileOnDisk = true;
        qCWarning(lcStorage).noquote().nospace()
            << "[TranslationHistory] cannot decode " << path << ": " << error;
        return;
    }
    m_records = std::move(*decoded);
}

bool TranslationHistoryServiceImpl::setAsideUnreadableFile(const QString& path) {
    if (!platform::AppPaths::setAside(path)) {
        qCWarning(lcStorage).noquote().nospace()
            << "[TranslationHistory] cannot move " << path << " aside";
        return false;
    }
    return true;
}

void TranslationHistoryServiceImpl::saveRecords() {
    const auto located = platform::AppPaths::appSupportFile(kFileName);
    if (!located)
        return;
    const QString path = *located;
    if (m_unreadableFileOnDisk) {
        // Never write over records we could not read: keep the change in
        // memory until the old file is out of the way.
        flush();
        if (platform::AppPaths::existsOnDisk(path) && !setAsideUnreadableFile(path))
            return;
        m_unreadableFileOnDisk = false;
    }
    // Encoded and written off the main thread: the list is shared, not copied.
    historyWriter().submit([path, records = m_records] {
        const auto saved =
            platform::AtomicFile::write(path, TranslationHistoryRecord::encodeList(records));
        if (!saved.ok())
            qCWarning(lcStorage).noquote().nospace() << "[TranslationHistory] " << saved.message;
    });
}

void TranslationHistoryServiceImpl::add(const LanguageItem& source, const LanguageItem& target,
                                        const QString& sourceText, const QString& targetText) {
    if (!isEnabled())
        return;
    for (const auto& record : std::as_const(m_records)) {
        if (sameText(record.sourceText(), sourceText) && record.sourceLanguage() == source &&
            record.targetLanguage() == target)
            return;
    }
    m_records.prepend(TranslationHistoryRecord(QUuid::createUuid(), m_deps.clock(), source, target,
                                               sourceText, targetText));
    if (m_records.size() > kMaxRecords)
        m_records.remove(kMaxRecords, m_records.size() - kMaxRecords);
    saveRecords();
    notify();
}

void TranslationHistoryServiceImpl::deleteRecord(const QUuid& id) {
    const auto it = std::find_if(m_records.cbegin(), m_records.cend(),
                                 [&](const TranslationHistoryRecord& r) { return r.id() == id; });
    if (it == m_records.cend())
        return;
    m_records.erase(it);
    saveRecords();
    notify();
}

void TranslationHistoryServiceImpl::clearAll() {
    m_records.clear();
    saveRecords();
    notify();
    if (const auto analytics = m_deps.analytics ? m_deps.analytics() : nullptr)
        analytics->capture(QStringLiteral("Delete All History"), {});
}

void TranslationHistoryServiceImpl::wipe() {
    // A write still waiting would bring the file back.
    flush();
    if (const auto path = platform::AppPaths::appSupportFile(kFileName)) {
        if (platform::AtomicFile::remove(*path).ok())
            m_unreadableFileOnDisk = false;
    }
    defaults().remove(kEnabledKey);
}

SubscriptionToken TranslationHistoryServiceImpl::subscribe(Handler handler) {
    return m_subscribers.subscribe(std::move(handler));
}

void TranslationHistoryServiceImpl::unsubscribe(const SubscriptionToken& token) {
    m_subscribers.unsubscribe(token);
}

void TranslationHistoryServiceImpl::notify() {
    m_subscribers.notify(TranslationHistoryEvent::changed);
}

namespace TranslationHistoryFactory {
std::shared_ptr<TranslationHistoryService>
make(std::function<std::shared_ptr<AnalyticsService>()> analytics) {
    TranslationHistoryServiceImpl::Dependencies dependencies;
    dependencies.analytics = std::move(analytics);
    return std::make_shared<TranslationHistoryServiceImpl>(std::move(dependencies));
}
} // namespace TranslationHistoryFactory
