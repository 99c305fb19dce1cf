#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

class QTimer;

namespace platform {

// The application's typed key-value store: one JSON file in the user's config
// folder. Values keep their kind (Bool, integer, double, string, string
// list, data), so "absent", "false" and "0" stay three different things.
//
// Changes are kept in memory at once and written together: the file is
// replaced atomically, off the main thread, at most kSaveDelayMs after the
// first unsaved change, and always when the application quits, when the
// store is destroyed and on flush(). Without an event loop (or off the
// store's thread) each change is written at once.
//
// Each value is kept in the file as {"type": ..., "value": ...}; data is
// Base64. The store lives on the main thread.
class UserDefaults {
public:
    enum class Kind { Bool, Integer, Double, String, StringList, Data };

    // The process-wide store at the standard location
    // ($XDG_CONFIG_HOME/Quorindel/defaults.json).
    // With no usable config folder it lives in memory only.
    static UserDefaults& standard();
    // Drops the process-wide store, so that the next standard() resolves its
    // file again from the environment (a test's temporary home).
    static void resetStandard();
    // Empty when the config folder is unknown or not absolute.
    static QString standardFilePath();

    // How long changes may wait before they are written.
    static constexpr int kSaveDelayMs = 500;

    // A store backed by the given file; used by tests and by standard(). An
    // empty path keeps the store in memory only. A file that cannot be read
    // is kept aside as "<file>.corrupt" and the store starts empty; an entry
    // that cannot be read is kept aside alone (in a "<file>.corrupt" file of
    // its own, as a JSON object of such entries) and the others are kept.
    explicit UserDefaults(QString filePath);
    // Writes what is not written yet.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString filePath() const { return m_path; }

    bool contains(const QString& key) const;
    std::optional<Kind> kind(const QString& key) const;

    // Readers follow the platform's own coercions: an integer reads as Bool
    // (non-zero), a string "YES"/"true"/"1" reads as true, and so on. Absent
    // keys read as false / 0 / 0.0 / nullopt.
    bool boolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    // A number reads as its decimal text (a Bool, being a number to the
    // platform, as "1" or "0"); a string list or data as nullopt.
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QStringList> stringListValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    // The stored value as a QVariant of its kind, or an invalid QVariant.
    QVariant object(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    void setData(const QString& key, const QByteArray& value);
    void remove(const QString& key);

    // Removes every key and deletes the file.
    void removeAll();

    QStringList keys() const;

    // Re-reads the file (for a store shared with another process or test),
    // after writing what is not written yet.
    void reload();

    // Writes the unsaved changes now and waits until the file is replaced.
    void flush();

private:
    void load();
    void set(const QString& key, Kind kind, const QJsonValue& value);
    // Marks the entries unsaved and makes sure they are written soon.
    void save();
    // Hands the entries to the writing queue when they are unsaved.
    void startWrite();
    void setAsideEntries(const QJsonObject& malformed);

    QString m_path;
    QJsonObject m_entries;
    bool m_unsaved = false;
    std::unique_ptr<QTimer> m_saveTimer;
    // False while a file we could not read or set aside sits at m_path: it is
    // never overwritten.
    bool m_canWrite = true;
};

} // namespace platform
