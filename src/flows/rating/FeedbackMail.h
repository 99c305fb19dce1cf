#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

struct RemoteConfig;

// The feedback message and its submission: a short plain-text mail with the
// rating, the user's words and a block of application details, handed to
// the curl tool, which submits it over SMTPS. Composing is pure; sending
// blocks and belongs on a worker thread.
namespace FeedbackMail {

// Where and as whom the mail is sent. Nothing here has a built-in value:
// it comes from the deployment settings (tests put their own in place).
struct Settings {
    QString toolPath = QStringLiteral("/usr/bin/curl");
    // "host" or "host:port" (port 465 when none is given).
    QString server;
    QString sender;
    QString password;
    // Used while the remote configuration names no usable recipient.
    QString defaultRecipient;

    bool isConfigured() const { return !server.isEmpty() && !sender.isEmpty(); }
    // "smtps://host:port".
    QString serverUrl() const;
};

// The settings in force: the test override when one is set, else the
// deployment's.
Settings currentSettings();
void setSettingsOverride(std::optional<Settings> settings);

// The display name on the From line.
inline const QString kSenderName = QStringLiteral("Quorindel macOS");

// "Quorindel macOS Feedback — N star(s)".
QString subject(int rating);
// "Rating: N/5", the text (when not empty) and the details, as paragraphs.
QString body(int rating, const QString& trimmedText, const QString& details);
// The five lines of application details: the version (or "?"), the
// platform with its kernel version, the device identifier.
QString details(const QString& appVersion, const QString& kernelRelease,
                const QString& deviceUUID);
// This machine's kernel release as the system reports it ("6.1.0-18-amd64").
QString kernelRelease();
// "major.minor.patch" of a kernel release, missing parts as 0.
QString kernelVersion(const QString& release);

// The configuration's support address when it is one plain address, else
// the default recipient.
QString chooseRecipient(const std::optional<RemoteConfig>& config, const QString& defaultRecipient);

// The message file's content: five headers, an empty line and the body in
// Base64 (lines of 76), every line ending in CR LF but the last. The
// subject is an RFC 2047 encoded word; line breaks of any kind in the body
// become CR LF before encoding.
QByteArray buildMessage(const QString& sender, const QStringList& recipients,
                        const QString& subject, const QString& body);

// The tool's arguments for one recipient. The login goes on the tool's
// standard input (toolConfig), never on its command line.
QStringList toolArguments(const Settings& settings, const QStringList& recipients,
                          const QString& messagePath);
// The tool's configuration read from its standard input: the login.
QByteArray toolConfig(const Settings& settings);

// How a submission ended.
struct SendResult {
    enum class Kind {
        sent,
        // The server was never reached, or the connection broke off.
        noConnection,
        // The server answered with an error (replyCode: its reply code).
        serverRefused,
        // Anything else: no mail server set, no tool, a failed TLS check.
        failed,
    };
    Kind kind = Kind::failed;
    int replyCode = 0;
    bool operator==(const SendResult&) const = default;
};

// The outcome from the tool's exit status and the last reply code the
// server gave (0 when it gave none).
SendResult sendResultOf(int toolExitCode, int replyCode);

// Writes the message to a new "<UUID>.eml" (mode 0600) in the temporary
// folder, runs the tool on it and removes it. Blocks until the tool ends.
// Fails at once, without a file, when the settings name no server or
// sender.
SendResult sendMail(const Settings& settings, const QStringList& recipients,
                    const QByteArray& message);

} // namespace FeedbackMail
