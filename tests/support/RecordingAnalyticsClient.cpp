/*
 * Records every call a client receives instead of sending anything: setups, identified ids, resets
 * and captured events each go into their own list or counter, oldest first. The query methods only
 * read those records, and clear() empties all of them together.
 */
#include "RecordingAnalyticsClient.h"

namespace testsupport {

void RecordingAnalyticsClient::setup(const Configuration& configuration) {
    m_setups.append(configuration);
}

void RecordingAnalyticsClient::identify(const QString& distinctId) {
    m_identified.append(distinctId);
}

void RecordingAnalyticsClient::reset() {
    ++m_resets;
}

void RecordingAnalyticsClient::capture(const QString& event, const QVariantMap& properties) {
    m_captures.append({event, properties});
}

// Only the latest setup counts; nullopt until setup has been called once.
std::optional<platform::AnalyticsClient::Configuration>
RecordingAnalyticsClient::configuration() const {
    if (m_setups.isEmpty())
        return std::nullopt;
    return m_setups.last();
}

QStringList RecordingAnalyticsClient::capturedEvents() const {
    QStringList events;
    for (const Capture& capture : m_captures)
        events.append(capture.event);
    return events;
}

// Matches the name exactly and keeps capture order; empty when the event was never captured.
QList<RecordingAnalyticsClient::Capture>
RecordingAnalyticsClient::captures(const QString& event) const {
    QList<Capture> matching;
    for (const Capture& capture : m_captures) {
        if (capture.event == event)
            matching.append(capture);
    }
    return matching;
}

// Every record goes back to empty, so a test can drop what startup captured before its own steps.
void RecordingAnalyticsClient::clear() {
    m_setups.clear();
    m_identified.clear();
    m_resets = 0;
    m_captures.clear();
}

} // namespace testsupport
