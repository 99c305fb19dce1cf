/*
 * Keeps typed entries in an in-memory JSON object, where each key maps to {"type", "value"}, and
 * mirrors them to one file. The constructor reads and checks the file through load(). Setters
 * replace an entry and call save(), which either arms a single-shot timer or, without a running
 * event loop on the application thread, flushes at once. startWrite() turns the entries into
 * indented JSON and hands them to a process-wide serial queue that replaces the file, and flush()
 * waits on that queue. Readers decode the stored value by its kind and coerce it to the asked
 * type, while m_canWrite keeps a file that could not be read or set aside from being overwritten.
 */
#include "UserDefaults.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

const char* const kTypeKey = "type";
const char* const kValueKey = "value";

// A function-local static, so the store is made on the first standard() call. As a static
// unique_ptr it is destroyed at exit, and the store's destructor then flushes pending changes.
std::unique_ptr<UserDefaults>& standardStore() {
    static std::unique_ptr<UserDefaults> store;
    return store;
}

// Set once the application is quitting: from then on every change is
// written before the call returns, as no event loop runs to write it later.
std::atomic<bool> quitting{false};

// The files are written on this queue, in the order they were handed over.
// Never destroyed: a write may still be queued while the process exits
// (flush() waits for it).
SerialQueue& writeQueue() {
    static auto* queue = new SerialQueue(QStringLiteral("UserDefaults"));
    return *queue;
}

// Writes the standard store at quit: on the application's last signal
// (SIGTERM, SIGINT and SIGHUP end the event loop the same way) and, should a change
// come later still, when the application object goes.
void flushStandardAtQuit() {
    // installed is set only once an application object exists. Called before one exists, this
    // returns without marking itself, so a later standard() call installs the handlers.
    static bool installed = false;
    if (installed)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    installed = true;
    // The direct connection runs the flush in the thread that emits aboutToQuit. Setting quitting
    // first makes any later save() write synchronously.
    QObject::connect(
        app, &QCoreApplication::aboutToQuit, app,
        [] {
            quitting = true;
            if (const auto& store = standardStore())
                store->flush();
        },
        Qt::DirectConnection);
    // Runs while the application object is destroyed, so changes made after aboutToQuit are still
    // written.
    qAddPostRoutine([] {
        quitting = true;
        if (const auto& store = standardStore())
            store->flush();
    });
}

// Runs on the write queue. A failed write is only logged; startWrite() has already cleared
// m_unsaved, so the entries reach the file again only with a later change.
void writeFile(const QString& path, const QByteArray& bytes) {
    const auto saved = AtomicFile::write(path, bytes);
    if (!saved.ok())
        qCWarning(lcStorage, "Could not save user defaults: %s", qPrintable(saved.message));
}

// These names are the "type" texts in the file. Renaming one makes existing entries of that kind
// fail isValidEntry and be set aside on the next load.
QString kindName(UserDefaults::Kind kind) {
    switch (kind) {
    case UserDefaults::Kind::Bool:
        return QStringLiteral("bool");
    case UserDefaults::Kind::Integer:
        return QStringLiteral("integer");
    case UserDefaults::Kind::Double:
        return QStringLiteral("double");
    case UserDefaults::Kind::String:
        return QStringLiteral("string");
    case UserDefaults::Kind::StringList:
        return QStringLiteral("stringList");
    case UserDefaults::Kind::Data:
        return QStringLiteral("data");
    }
    return {};
}

// Tries each of the six kinds in turn. A missing or unknown type name yields nullopt, which makes
// isValidEntry reject the entry.
std::optional<UserDefaults::Kind> kindFromName(const QString& name) {
    using Kind = UserDefaults::Kind;
    for (Kind kind :
         {Kind::Bool, Kind::Integer, Kind::Double, Kind::String, Kind::StringList, Kind::Data}) {
        if (kindName(kind) == name)
            return kind;
    }
    return std::nullopt;
}

// JSON has no NaN or infinity, so those doubles are kept as these texts.
QJsonValue encodeDouble(double value) {
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return value;
}

// Accepts a JSON number or one of the three texts made by encodeDouble. Any other string, even a
// numeric one such as "1.5", is rejected.
std::optional<double> decodeDouble(const QJsonValue& value) {
    if (value.isDouble())
        return value.toDouble();
    const QString text = value.toString();
    if (text == QLatin1String("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (text == QLatin1String("inf"))
        return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

std::optional<qint64> decodeInteger(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() answers the default for anything that is not a whole qint64.
    const qint64 a = value.toInteger(0);
    // Asking with two different defaults exposes the fallback: 7.0 gives 7 both times and is
    // accepted, while 2.5 gives 0 and then 1 and is rejected.
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

// The decoding is strict, so one bad character fails the whole value rather than being skipped.
// The entry is then set aside instead of being read as shortened data.
std::optional<QByteArray> decodeData(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// Checks the type name and that the value fits that kind, which is what the readers rely on. Other
// members of the entry object are not checked and stay in the entry.
bool isValidEntry(const QJsonValue& entry) {
    if (!entry.isObject())
        return false;
    const QJsonObject object = entry.toObject();
    const auto kind = kindFromName(object.value(kTypeKey).toString());
    if (!kind)
        return false;
    const QJsonValue value = object.value(kValueKey);
    switch (*kind) {
    case UserDefaults::Kind::Bool:
        return value.isBool();
    case UserDefaults::Kind::Integer:
        return decodeInteger(value).has_value();
    case UserDefaults::Kind::Double:
        return decodeDouble(value).has_value();
    case UserDefaults::Kind::String:
        return value.isString();
    case UserDefaults::Kind::StringList: {
        if (!value.isArray())
            return false;
        const QJsonArray array = value.toArray();
        // An empty array passes, so an empty string list is a valid entry.
        return std::all_of(array.begin(), array.end(),
                           [](const QJsonValue& v) { return v.isString(); });
    }
    case UserDefaults::Kind::Data:
        return decodeData(value).has_value();
    }
    return false;
}

// Used by integerValue for doubles and numeric strings, and truncates toward zero: -3.7 gives -3,
// 1e19 gives the qint64 maximum, and NaN gives 0. The limit 9223372036854775807.0 rounds to 2^63
// as a double, so >= catches every value that does not fit.
qint64 truncateToInteger(double value) {
    if (std::isnan(value))
        return 0;
    // Saturate instead of overflowing on out-of-range doubles.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    // -2^63 is itself a qint64, so mapping it to min keeps its value; anything lower saturates.
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

// Called only for StringList entries, which load() and setStringList make sure hold strings alone.
QStringList toStringList(const QJsonArray& array) {
    QStringList list;
    list.reserve(array.size());
    for (const QJsonValue& v : array)
        list.append(v.toString());
    return list;
}

} // namespace

// Each call re-runs flushStandardAtQuit, which does nothing once its handlers are in. A store made
// before the QCoreApplication therefore still gets them on a later call.
UserDefaults& UserDefaults::standard() {
    auto& store = standardStore();
    if (!store)
        store = std::make_unique<UserDefaults>(standardFilePath());
    // Also when the store was made before the application object.
    flushStandardAtQuit();
    return *store;
}

// Destroying the store flushes its pending changes through the destructor before the next
// standard() builds a fresh one.
void UserDefaults::resetStandard() {
    standardStore().reset();
}

QString UserDefaults::standardFilePath() {
    // Never write next to the working folder or into the file system's root:
    // with no usable config folder the standard store lives in memory only.
    const auto base = AppPaths::configDirectory();
    if (!base)
        return {};
    return *base + QStringLiteral("/Quorindel/defaults.json");
}

// The file is read synchronously here, so the first getter already sees its entries.
UserDefaults::UserDefaults(QString filePath) : m_path(std::move(filePath)) {
    load();
}

UserDefaults::~UserDefaults() {
    flush();
}

// Resets the entries and m_canWrite first, so reload() starts from the file alone and a store
// blocked earlier may write again.
void UserDefaults::load() {
    m_entries = {};
    m_canWrite = true;
    if (m_path.isEmpty())
        return;

    QString problem;
    QFile file;
    // The raw open gives errno, so the cases below can be told apart. On success the descriptor is
    // handed to QFile with AutoCloseHandle, and file.close() closes it.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Nothing there yet, or a link to a file not there yet (a dotfiles
        // link): the first save makes it, through the link.
        if (error == ENOENT || error == ENOTDIR)
            return;
        // A file its user does not let us read is theirs: it is neither set
        // aside nor written over.
        if (error == EACCES || error == EPERM) {
            m_canWrite = false;
            qCWarning(lcStorage, "User defaults at %s cannot be read (%s); changes stay in memory",
                      qPrintable(m_path), qPrintable(qt_error_string(error)));
            return;
        }
        problem = qt_error_string(error);
    } else if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        problem = file.errorString();
    } else {
        QJsonParseError error;
        // A syntax error, a top level that is not an object, or a failed open all reach the
        // set-aside path below with a text in problem.
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        file.close();
        if (error.error != QJsonParseError::NoError) {
            problem = error.errorString();
        } else if (!document.isObject()) {
            problem = QStringLiteral("not a JSON object");
        } else {
            // One entry that does not read well costs that entry alone.
            QJsonObject entries = document.object();
            QJsonObject malformed;
            // erase() returns the next iterator, which keeps the loop valid. Each rejected entry
            // moves into malformed with its raw value, so nothing is dropped.
            for (auto it = entries.begin(); it != entries.end();) {
                if (isValidEntry(it.value())) {
                    ++it;
                    continue;
                }
                malformed.insert(it.key(), it.value());
                it = entries.erase(it);
            }
            m_entries = entries;
            // setAsideEntries rewrites the store file without the rejected entries.
            if (!malformed.isEmpty())
                setAsideEntries(malformed);
            return;
        }
    }

    // Keep what we could not read next to the store, then start empty.
    if (const auto aside = AppPaths::setAside(m_path)) {
        // The unreadable file now sits under another name, so the next save writes a fresh file at
        // m_path.
        qCWarning(lcStorage, "User defaults at %s could not be read (%s); kept as %s",
                  qPrintable(m_path), qPrintable(problem), qPrintable(*aside));
    } else {
        // The unreadable file stays at m_path, and m_canWrite stops save() and startWrite() from
        // replacing it.
        m_canWrite = false;
        qCWarning(lcStorage,
                  "User defaults at %s could not be read (%s) nor set aside; changes stay in "
                  "memory",
                  qPrintable(m_path), qPrintable(problem));
    }
}

// The entries that could not be read go next to the store, as a file of
// their own that the next entry of this kind never overwrites; the store
// file itself is written again without them.
void UserDefaults::setAsideEntries(const QJsonObject& malformed) {
    QString aside = m_path + QStringLiteral(".corrupt");
    for (int n = 1; AppPaths::existsOnDisk(aside); ++n)
        aside = m_path + QStringLiteral(".corrupt.%1").arg(n);
    const bool kept =
        AtomicFile::write(aside, QJsonDocument(malformed).toJson(QJsonDocument::Indented)).ok();
    const QString keys = malformed.keys().join(QStringLiteral("\", \""));
    if (!kept) {
        // Rewriting the file would lose them: it stays as it is.
        m_canWrite = false;
        qCWarning(lcStorage,
                  "User defaults at %s: entries \"%s\" could not be read nor set aside; "
                  "changes stay in memory",
                  qPrintable(m_path), qPrintable(keys));
        return;
    }
    qCWarning(lcStorage, "User defaults at %s: entries \"%s\" could not be read; kept as %s",
              qPrintable(m_path), qPrintable(keys), qPrintable(aside));
    // Goes through save(), so inside the constructor this either arms the timer or, without an
    // event loop, writes the cleaned file at once.
    save();
}

void UserDefaults::save() {
    if (m_path.isEmpty() || !m_canWrite)
        return;
    m_unsaved = true;
    QCoreApplication* app = QCoreApplication::instance();
    // The timer could never fire without an event loop on this thread. So with no application, a
    // call from another thread, or a quitting application, the write happens synchronously.
    if (quitting || !app || QThread::currentThread() != app->thread()) {
        flush();
        return;
    }
    if (!m_saveTimer) {
        // Made lazily and owned by the store, so the timeout lambda capturing this cannot outlive
        // it.
        m_saveTimer = std::make_unique<QTimer>();
        m_saveTimer->setSingleShot(true);
        m_saveTimer->setInterval(kSaveDelayMs);
        QObject::connect(m_saveTimer.get(), &QTimer::timeout, [this] { startWrite(); });
    }
    // Started by the first unsaved change, not pushed back by later ones.
    if (!m_saveTimer->isActive())
        m_saveTimer->start();
}

// Stopping the timer lets flush() overtake a pending timeout, which then finds nothing unsaved.
void UserDefaults::startWrite() {
    if (m_saveTimer)
        m_saveTimer->stop();
    if (!m_unsaved)
        return;
    // Cleared before the path checks, so a store that cannot write does not keep its changes
    // marked unsaved.
    m_unsaved = false;
    if (m_path.isEmpty() || !m_canWrite)
        return;
    // The JSON is made now on the calling thread, and the task owns its copies of the path and
    // bytes, so later changes cannot race the write. Tasks run in hand-over order, so the newest
    // snapshot lands last.
    writeQueue().async([path = m_path,
                        bytes = QJsonDocument(m_entries).toJson(QJsonDocument::Indented)] {
        writeFile(path, bytes);
    });
}

void UserDefaults::flush() {
    startWrite();
    // The empty task runs only after every task queued before it, including the write just handed
    // over. When sync returns, that write has finished or its failure has been logged.
    writeQueue().sync([] {});
}

bool UserDefaults::contains(const QString& key) const {
    return m_entries.contains(key);
}

// Present keys always carry a valid type name, since load() checks them and set() writes kindName
// output. Here nullopt means the key is absent.
std::optional<UserDefaults::Kind> UserDefaults::kind(const QString& key) const {
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return std::nullopt;
    return kindFromName(it->toObject().value(kTypeKey).toString());
}

// Integer 5 reads true, Double NaN reads false, and String " Yes " reads true. The strings "0.0"
// and "abc" read false, and string lists and data are always false.
bool UserDefaults::boolValue(const QString& key) const {
    const auto k = kind(key);
    if (!k)
        return false;
    const QJsonValue value = m_entries.value(key).toObject().value(kValueKey);
    switch (*k) {
    case Kind::Bool:
        return value.toBool();
    case Kind::Integer:
        return decodeInteger(value).value_or(0) != 0;
    case Kind::Double: {
        const double d = decodeDouble(value).value_or(0);
        return d != 0 && !std::isnan(d);
    }
    case Kind::String: {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        bool ok = false;
        const double d = text.toDouble(&ok);
        return ok && d != 0 && !std::isnan(d);
    }
    case Kind::StringList:
    case Kind::Data:
        return false;
    }
    return false;
}

// String "42" reads 42, while "3.9" fails toLongLong and is then read as a double and truncated to
// 3. Unparsable text reads 0.
qint64 UserDefaults::integerValue(const QString& key) const {
    const auto k = kind(key);
    if (!k)
        return 0;
    const QJsonValue value = m_entries.value(key).toObject().value(kValueKey);
    switch (*k) {
    case Kind::Bool:
        return value.toBool() ? 1 : 0;
    case Kind::Integer:
        return decodeInteger(value).value_or(0);
    case Kind::Double:
        return truncateToInteger(decodeDouble(value).value_or(0));
    case Kind::String: {
        const QString text = value.toString().trimmed();
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (ok)
            return n;
        const double d = text.toDouble(&ok);
        return ok ? truncateToInteger(d) : 0;
    }
    case Kind::StringList:
    case Kind::Data:
        return 0;
    }
    return 0;
}

// Strings are trimmed and parsed as doubles; text that does not parse reads 0.
double UserDefaults::doubleValue(const QString& key) const {
    const auto k = kind(key);
    if (!k)
        return 0;
    const QJsonValue value = m_entries.value(key).toObject().value(kValueKey);
    switch (*k) {
    case Kind::Bool:
        return value.toBool() ? 1 : 0;
    case Kind::Integer:
        return static_cast<double>(decodeInteger(value).value_or(0));
    case Kind::Double:
        return decodeDouble(value).value_or(0);
    case Kind::String: {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        return ok ? d : 0;
    }
    case Kind::StringList:
    case Kind::Data:
        return 0;
    }
    return 0;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const {
    const auto k = kind(key);
    if (!k)
        return std::nullopt;
    const QJsonValue value = m_entries.value(key).toObject().value(kValueKey);
    switch (*k) {
    case Kind::String:
        return value.toString();
    // A Bool is a number to the platform's readers: it reads as "1" or "0".
    case Kind::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::Integer:
        return QString::number(decodeInteger(value).value_or(0));
    case Kind::Double:
        // The shortest text that reads back as the same double, so 0.1 gives "0.1".
        return QString::number(decodeDouble(value).value_or(0), 'g',
                               QLocale::FloatingPointShortest);
    case Kind::StringList:
    case Kind::Data:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringListValue(const QString& key) const {
    // Only a stored string list is returned; no other kind is coerced into one.
    if (kind(key) != Kind::StringList)
        return std::nullopt;
    return toStringList(m_entries.value(key).toObject().value(kValueKey).toArray());
}

std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const {
    if (kind(key) != Kind::Data)
        return std::nullopt;
    return decodeData(m_entries.value(key).toObject().value(kValueKey));
}

// Integers are wrapped with fromValue so the QVariant keeps the qint64 type.
QVariant UserDefaults::object(const QString& key) const {
    const auto k = kind(key);
    if (!k)
        return {};
    const QJsonValue value = m_entries.value(key).toObject().value(kValueKey);
    switch (*k) {
    case Kind::Bool:
        return value.toBool();
    case Kind::Integer:
        return QVariant::fromValue(decodeInteger(value).value_or(0));
    case Kind::Double:
        return decodeDouble(value).value_or(0);
    case Kind::String:
        return value.toString();
    case Kind::StringList:
        return toStringList(value.toArray());
    case Kind::Data:
        return decodeData(value).value_or(QByteArray());
    }
    return {};
}

// Replaces any entry under the key whatever its former kind. Every setter comes through here, so
// each change reaches save().
void UserDefaults::set(const QString& key, Kind kind, const QJsonValue& value) {
    QJsonObject entry;
    entry.insert(kTypeKey, kindName(kind));
    entry.insert(kValueKey, value);
    m_entries.insert(key, entry);
    save();
}

void UserDefaults::setBool(const QString& key, bool value) {
    set(key, Kind::Bool, value);
}

void UserDefaults::setInteger(const QString& key, qint64 value) {
    set(key, Kind::Integer, QJsonValue(value));
}

void UserDefaults::setDouble(const QString& key, double value) {
    set(key, Kind::Double, encodeDouble(value));
}

void UserDefaults::setString(const QString& key, const QString& value) {
    set(key, Kind::String, value);
}

void UserDefaults::setStringList(const QString& key, const QStringList& value) {
    set(key, Kind::StringList, QJsonArray::fromStringList(value));
}

// Base64 text is ASCII, so the Latin-1 conversion keeps it byte for byte for decodeData to
// reverse.
void UserDefaults::setData(const QString& key, const QByteArray& value) {
    set(key, Kind::Data, QString::fromLatin1(value.toBase64()));
}

// An absent key returns early, so no write is scheduled.
void UserDefaults::remove(const QString& key) {
    if (!m_entries.contains(key))
        return;
    m_entries.remove(key);
    save();
}

// Clearing m_unsaved and stopping the timer keeps the emptied map from being written back after
// the file is deleted.
void UserDefaults::removeAll() {
    m_entries = {};
    m_unsaved = false;
    if (m_saveTimer)
        m_saveTimer->stop();
    // A write still queued would bring the file back.
    writeQueue().sync([] {});
    if (m_path.isEmpty())
        return;
    // Also when there is no file: a save that failed is not tried again.
    const auto removed = AtomicFile::remove(m_path);
    // Once the file is gone, a store blocked by an unreadable file can write again.
    if (removed.ok())
        m_canWrite = true;
    else
        qCWarning(lcStorage, "Could not delete user defaults: %s", qPrintable(removed.message));
}

QStringList UserDefaults::keys() const {
    return m_entries.keys();
}

// Flushing first puts pending changes in the file; otherwise load() would discard them.
void UserDefaults::reload() {
    flush();
    load();
}

} // namespace platform
