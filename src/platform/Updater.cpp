/*
 * Checks a JSON feed for a newer version and reports the outcome through the user driver.
 * checkForUpdates first checks the feed address, then sends one GET through the shared HTTP
 * client's manager. When the reply finishes, a network error, an unreadable feed or the result of
 * the version comparison becomes exactly one call to the driver. m_checking blocks overlapping
 * checks, and each path that calls the driver then emits checkFinished.
 */
#include "platform/Updater.h"

#include "platform/HttpClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>

namespace platform {
namespace {

// Handed to setTransferTimeout, so a feed that stalls is aborted and reported as not answering in
// time.
constexpr int kFeedTimeoutMs = 15'000;

// The leading digits of one version component ("3-beta" reads as 3).
qlonglong componentValue(const QString& component) {
    // Counts leading digits only. For example, "12rc" gives 2 digits and so 12, while "rc1" gives
    // 0 digits, an empty string and so 0.
    qsizetype digits = 0;
    while (digits < component.size() && component.at(digits).isDigit())
        ++digits;
    return component.left(digits).toLongLong();
}

// A readable reason for a failed feed request, or empty when it succeeded.
QString failureReason(QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The HTTP status is checked before the network error, so a 404 reports its status code (404 /
    // 100 = 4, not 2) rather than the generic message.
    if (status.isValid() && status.toInt() / 100 != 2) {
        return QStringLiteral("The update server answered with an error (HTTP %1).")
            .arg(status.toInt());
    }
    switch (reply->error()) {
    case QNetworkReply::NoError:
        return {};
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return QStringLiteral("The update server did not answer in time.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("The update server could not be found.");
    default:
        return QStringLiteral("The update server could not be reached.");
    }
}

} // namespace

Updater::Updater(QUrl feed, QString currentVersion, UpdaterUserDriver* driver, QObject* parent)
    : QObject(parent), m_feed(std::move(feed)), m_version(std::move(currentVersion)),
      m_driver(driver) {}

Updater::~Updater() = default;

void Updater::startUpdater() {
    m_started = true;
}

void Updater::checkForUpdates() {
    // A check requested while one is under way is dropped, and no checkFinished is emitted for it.
    if (m_checking)
        return;

    // An empty feed is not an error. It still emits checkFinished so that anything waiting on the
    // check can go on.
    if (m_feed.isEmpty()) {
        m_driver->showInformation(
            QStringLiteral("Software Update"),
            QStringLiteral("Updates for Quorindel come from your system's package manager."));
        Q_EMIT checkFinished();
        return;
    }
    // A relative URL has no host to fetch from.
    if (!m_feed.isValid() || m_feed.isRelative()) {
        m_driver->showInformation(QStringLiteral("Update check failed"),
                                  QStringLiteral("The update feed address is not valid."));
        Q_EMIT checkFinished();
        return;
    }

    m_checking = true;
    QNetworkRequest request(m_feed);
    request.setTransferTimeout(kFeedTimeoutMs);
    QNetworkReply* reply = HttpClient::shared().manager()->get(request);
    // A check still under way ends with the updater.
    reply->setParent(this);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // deleteLater, because the reply is still emitting finished.
        reply->deleteLater();
        m_checking = false;

        QString reason = failureReason(reply);
        QString version;
        QUrl page;
        if (reason.isEmpty()) {
            const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
            const QJsonObject feed = document.object();
            version = feed.value(QStringLiteral("version")).toString().trimmed();
            // StrictMode turns a malformed address into an invalid QUrl, which is then passed on
            // as an empty QUrl.
            page = QUrl(feed.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
            // A non-object document yields an empty object and so an empty version. Requiring a
            // leading digit rejects values like "v2.1", which componentValue would read as 0.
            if (!document.isObject() || version.isEmpty() || !version.at(0).isDigit())
                reason = QStringLiteral("The update information could not be read.");
        }

        if (!reason.isEmpty()) {
            m_driver->showInformation(QStringLiteral("Update check failed"), reason);
        } else if (compareVersions(version, m_version) > 0) {
            m_driver->showUpdateAvailable(version,
                                          page.isValid() && !page.isRelative() ? page : QUrl());
        } else {
            m_driver->showInformation(
                QStringLiteral("You're up to date"),
                QStringLiteral("Quorindel %1 is the newest version available.").arg(m_version));
        }
        Q_EMIT checkFinished();
    });
}

// Missing components count as 0, and the comparison is numeric. For example, "1.10" against "1.9"
// gives 10 > 9, so 1, and "2.0" against "2" gives 0.
int compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.trimmed().split(QLatin1Char('.'));
    const QStringList right = b.trimmed().split(QLatin1Char('.'));
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const qlonglong x = i < left.size() ? componentValue(left.at(i)) : 0;
        const qlonglong y = i < right.size() ? componentValue(right.at(i)) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace platform
