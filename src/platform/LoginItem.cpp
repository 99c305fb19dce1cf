/*
 * Adds and removes an XDG autostart desktop entry that starts the running program at login.
 * LoginItem::mainApp hands out one static MainAppLoginItem, which builds a fresh
 * AutostartLoginItem on each call from the configuration folder and the program's path, and
 * forwards to it. Registering writes the entry atomically, then removes the entry left under the
 * earlier file name. Unregistering removes the current entry first, and the earlier one only if
 * that worked. Failures come back as readable messages.
 */
#include "LoginItem.h"
#include "platform/AtomicFile.h"

#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {
namespace {

// The Exec value for one program path: quoted as a command-line argument,
// then escaped as a desktop-entry string (so a literal backslash becomes
// four), with "%" doubled so it is not read as a field code.
QString execValue(const QString& program) {
    // First pass, shell-style quoting. Example: the program "/opt/my app/run$" becomes "/opt/my
    // app/run\$" in double quotes; the second pass then doubles that backslash, giving "/opt/my
    // app/run\\$" in the file.
    QString quoted = QStringLiteral("\"");
    for (const QChar ch : program) {
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\')
            quoted += u'\\';
        quoted += ch;
    }
    quoted += u'"';

    QString value;
    // Second pass, desktop-entry escaping: newline, tab and carriage return become
    // backslash-letter escapes, so the value stays on the single Exec line.
    for (const QChar ch : quoted) {
        switch (ch.unicode()) {
        case '\\':
            value += QLatin1String("\\\\");
            break;
        case '\n':
            value += QLatin1String("\\n");
            break;
        case '\t':
            value += QLatin1String("\\t");
            break;
        case '\r':
            value += QLatin1String("\\r");
            break;
        case '%':
            value += QLatin1String("%%");
            break;
        default:
            value += ch;
        }
    }
    return value;
}

// The running program's login item; the entry path is resolved on every
// call so that a changed environment (a test's home) is followed.
class MainAppLoginItem final : public LoginItem {
public:
    std::optional<QString> registerItem() override { return current().registerItem(); }
    std::optional<QString> unregisterItem() override { return current().unregisterItem(); }
    bool isRegistered() const override { return current().isRegistered(); }

private:
    static AutostartLoginItem current() {
        return AutostartLoginItem(AutostartLoginItem::defaultEntryPath(),
                                  QCoreApplication::applicationFilePath(),
                                  AutostartLoginItem::previousDefaultEntryPath());
    }
};

} // namespace

// Built on the first call and shared by every caller; it holds no state, so each call still
// resolves the paths afresh.
LoginItem& LoginItem::mainApp() {
    static MainAppLoginItem item;
    return item;
}

AutostartLoginItem::AutostartLoginItem(QString entryPath, QString executable,
                                       QString previousEntryPath)
    : m_entryPath(std::move(entryPath)), m_executable(std::move(executable)),
      m_previousEntryPath(std::move(previousEntryPath)) {}

namespace {

// Empty when the configuration folder is unknown. registerItem then fails with a message, and
// removeEntry treats the path as no entry.
QString autostartEntryPath(const QString& fileName) {
    const auto config = AppPaths::configDirectory();
    if (!config)
        return {};
    return *config + QStringLiteral("/autostart/") + fileName;
}

} // namespace

QString AutostartLoginItem::defaultEntryPath() {
    return autostartEntryPath(QLatin1String(kApplicationId) + QLatin1String(".desktop"));
}

QString AutostartLoginItem::previousDefaultEntryPath() {
    return autostartEntryPath(QStringLiteral("quorindel.desktop"));
}

std::optional<QString> AutostartLoginItem::registerItem() {
    if (m_entryPath.isEmpty() || QDir::isRelativePath(m_entryPath))
        return QStringLiteral("The login item cannot be added: the configuration folder is not "
                              "known.");
    if (m_executable.isEmpty())
        return QStringLiteral("The login item cannot be added: the program's location is not "
                              "known.");

    const QString folder = QFileInfo(m_entryPath).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("The login item cannot be added: the folder %1 cannot be created.")
            .arg(folder);

    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Quorindel\n"
                                         "Exec=%1\n"
                                         "Icon=%2\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(execValue(m_executable), QLatin1String(kApplicationId));
    const auto saved =
        AtomicFile::write(m_entryPath, entry.toUtf8(), AtomicFile::Access::usual);
    if (!saved.ok())
        return QStringLiteral("The login item cannot be written to %1: %2")
            .arg(m_entryPath, qt_error_string(saved.error));
    // The earlier entry goes only after the new one is saved, so a failed write leaves the old
    // entry in place; this removal's outcome is the method's result.
    return removeEntry(m_previousEntryPath);
}

std::optional<QString> AutostartLoginItem::unregisterItem() {
    // When the current entry cannot be removed, the earlier one is left untouched and that failure
    // is returned.
    if (auto failure = removeEntry(m_entryPath))
        return failure;
    return removeEntry(m_previousEntryPath);
}

bool AutostartLoginItem::isRegistered() const {
    // Either file counts, so an entry written under the earlier name reports registered.
    return (!m_entryPath.isEmpty() && QFileInfo::exists(m_entryPath)) ||
           (!m_previousEntryPath.isEmpty() && QFileInfo::exists(m_previousEntryPath));
}

std::optional<QString> AutostartLoginItem::removeEntry(const QString& path) {
    // A relative path is never saved (see registerItem).
    if (path.isEmpty() || QDir::isRelativePath(path))
        return std::nullopt;
    // Also when there is no entry: a save of it that failed is not tried again.
    const auto removed = AtomicFile::remove(path);
    if (!removed.ok())
        return QStringLiteral("The login item %1 cannot be removed: %2")
            .arg(path, qt_error_string(removed.error));
    return std::nullopt;
}

} // namespace platform
