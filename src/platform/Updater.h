#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

namespace platform {

// How the updater talks to the user; tests replace it.
class UpdaterUserDriver {
public:
    virtual ~UpdaterUserDriver() = default;
    virtual void showInformation(const QString& title, const QString& text) = 0;
    // `downloadPage` may be empty.
    virtual void showUpdateAvailable(const QString& version, const QUrl& downloadPage) = 0;
};

// The software-update controller. With a feed address it fetches the feed
// (JSON: {"version": "1.2.3", "url": "https://..."}) and compares the
// version with the running one; without a feed it tells the user that
// updates come from the system's package manager.
class Updater : public QObject {
    Q_OBJECT
public:
    Updater(QUrl feed, QString currentVersion, UpdaterUserDriver* driver,
            QObject* parent = nullptr);
    ~Updater() override;

    void startUpdater();
    bool isStarted() const { return m_started; }
    bool canCheckForUpdates() const { return m_started && !m_checking; }

public Q_SLOTS:
    void checkForUpdates();

Q_SIGNALS:
    void checkFinished();

private:
    QUrl m_feed;
    QString m_version;
    UpdaterUserDriver* m_driver;
    bool m_started = false;
    bool m_checking = false;
};

// Compares dotted version texts numerically ("1.10" > "1.9"); -1, 0 or 1.
int compareVersions(const QString& a, const QString& b);

} // namespace platform
