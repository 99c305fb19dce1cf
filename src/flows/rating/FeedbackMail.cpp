/*
 * Composes the feedback mail and submits it through an external command-line tool. Settings come
 * from the deployment unless a test override is set. subject, body and details build the text, and
 * buildMessage turns it into a MIME message with an encoded subject and a Base64 body. sendMail
 * writes that message to a private temporary file, runs the tool with toolArguments and feeds it
 * toolConfig on standard input. The tool's exit code and the reply code it prints become a
 * SendResult through sendResultOf.
 */
#include "flows/rating/FeedbackMail.h"

#include "core/DeploymentSettings.h"
#include "platform/Leftovers.h"
#include "services/gatewright/RemoteConfig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace FeedbackMail {

namespace {

// One process-wide slot, created on first use. It stays empty until setSettingsOverride puts
// settings in, and passing std::nullopt empties it again.
std::optional<Settings>& settingsOverride() {
    static std::optional<Settings> value;
    return value;
}

QByteArray crlf() {
    return QByteArrayLiteral("\r\n");
}

// Every CR LF, lone CR and lone LF becomes LF.
QString unifiedLineEnds(QString text) {
    // CR LF must be replaced first: replacing lone CR first would turn each CR LF into two LFs and
    // double every line break.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// The UTF-8 of `text` cut into pieces of at most `maxBytes`, never inside a
// character.
QList<QByteArray> utf8Pieces(const QString& text, qsizetype maxBytes) {
    // Cuts only at grapheme boundaries, so a combining sequence stays in one piece. A piece is
    // closed only when it already holds something, so a single grapheme longer than maxBytes goes
    // whole into a piece of its own. Example with maxBytes 4 and "aéb" (precomposed é): units of
    // 1, 2 and 1 bytes add up to exactly 4, which is not over the limit, so they form one piece.
    QList<QByteArray> pieces;
    QByteArray current;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const QByteArray unit = text.mid(start, finder.position() - start).toUtf8();
        start = finder.position();
        if (!current.isEmpty() && current.size() + unit.size() > maxBytes) {
            pieces << current;
            current.clear();
        }
        current += unit;
    }
    if (!current.isEmpty())
        pieces << current;
    return pieces;
}

// An RFC 2047 header value: plain ASCII as it is, anything else as Base64
// encoded words of at most 75 characters, folded onto continuation lines.
QByteArray encodedHeaderValue(const QString& value) {
    // DEL and control characters count as non-ASCII too, so a subject holding a tab or a newline
    // is encoded rather than written raw into the header.
    bool ascii = true;
    for (const QChar c : value)
        if (c.unicode() >= 0x7f || c.unicode() < 0x20)
            ascii = false;
    if (ascii)
        return value.toLatin1();
    QByteArrayList words;
    // 45 bytes make 60 Base64 characters; with "=?UTF-8?B?" and "?=" 72.
    for (const QByteArray& piece : utf8Pieces(value, 45))
        words << QByteArrayLiteral("=?UTF-8?B?") + piece.toBase64() + QByteArrayLiteral("?=");
    // Every word after the first starts a continuation line, CR LF then a space, so each encoded
    // word sits on its own line.
    return words.join(crlf() + ' ');
}

// Wraps text in double quotes for the tool's config syntax and puts a backslash before each
// backslash and each double quote. Example: a"b becomes "a\"b".
QString configQuoted(const QString& text) {
    QString quoted;
    for (const QChar c : text) {
        if (c == u'\\' || c == u'"')
            quoted += u'\\';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

} // namespace

QString Settings::serverUrl() const {
    const bool hasPort = server.contains(u':');
    return QStringLiteral("smtps://") + server + (hasPort ? QString() : QStringLiteral(":465"));
}

Settings currentSettings() {
    if (settingsOverride())
        return *settingsOverride();
    const DeploymentSettings& deployment = DeploymentSettings::current();
    Settings settings;
    settings.server = deployment.mailServer;
    settings.sender = deployment.mailSender;
    settings.password = deployment.mailPassword;
    settings.defaultRecipient = deployment.feedbackRecipient();
    return settings;
}

void setSettingsOverride(std::optional<Settings> settings) {
    settingsOverride() = std::move(settings);
}

// The plural suffix goes on every rating but 1: 1 gives "1 star", while 4 gives "4 stars", as does
// any other value including 0.
QString subject(int rating) {
    return QStringLiteral("Quorindel macOS Feedback \u2014 %1 star%2")
        .arg(rating)
        .arg(rating == 1 ? QString() : QStringLiteral("s"));
}

QString body(int rating, const QString& trimmedText, const QString& details) {
    // Example: rating 4 with empty text gives "Rating: 4/5", a blank line, then the details. With
    // text, the text sits between them as its own paragraph.
    QString text = QStringLiteral("Rating: %1/5").arg(rating);
    if (!trimmedText.isEmpty())
        text += QStringLiteral("\n\n") + trimmedText;
    return text + QStringLiteral("\n\n") + details;
}

QString details(const QString& appVersion, const QString& kernelRelease,
                const QString& deviceUUID) {
    const QString rule = QStringLiteral("-------");
    // An empty version shows as "?", and an empty UUID leaves "UUID: " with nothing after it.
    return QStringList{rule,
                       QStringLiteral("App version: ") +
                           (appVersion.isEmpty() ? QStringLiteral("?") : appVersion),
                       QStringLiteral("Platform: Linux ") + kernelVersion(kernelRelease),
                       QStringLiteral("UUID: ") + deviceUUID, rule}
        .join(u'\n');
}

QString kernelRelease() {
    struct utsname name {};
    // A failed uname yields an empty release, which kernelVersion renders as "0.0.0".
    if (::uname(&name) != 0)
        return {};
    return QString::fromLocal8Bit(name.release);
}

QString kernelVersion(const QString& release) {
    // Only leading dot-separated digit groups count, and matching stops at the first other
    // character. Examples: "6.1.0-18-amd64" gives "6.1.0", "5.15" gives "5.15.0", and "abc" gives
    // "0.0.0".
    static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = leading.match(release);
    QStringList parts;
    for (int i = 1; i <= 3; ++i) {
        const QString part = match.hasMatch() ? match.captured(i) : QString();
        // Going through toULongLong drops leading zeros, so a part "06" is written as "6".
        parts << (part.isEmpty() ? QStringLiteral("0") : QString::number(part.toULongLong()));
    }
    return parts.join(u'.');
}

QString chooseRecipient(const std::optional<RemoteConfig>& config,
                        const QString& defaultRecipient) {
    // Falls back to the default when there is no configuration at all, or when its address is one
    // that isPlainMailAddress rejects.
    if (config && DeploymentSettings::isPlainMailAddress(config->supportEmail))
        return config->supportEmail;
    return defaultRecipient;
}

QByteArray buildMessage(const QString& sender, const QStringList& recipients,
                        const QString& subject, const QString& body) {
    QByteArrayList lines;
    lines << QByteArrayLiteral("From: ") + kSenderName.toUtf8() + " <" + sender.toUtf8() + '>';
    lines << QByteArrayLiteral("To: ") + recipients.join(QStringLiteral(", ")).toUtf8();
    lines << QByteArrayLiteral("Subject: ") + encodedHeaderValue(subject);
    lines << QByteArrayLiteral("Content-Type: text/plain; charset=UTF-8");
    lines << QByteArrayLiteral("Content-Transfer-Encoding: base64");
    lines << QByteArrayLiteral("MIME-Version: 1.0");
    lines << QByteArray();
    QString text = unifiedLineEnds(body);
    // Body line breaks become CR LF before the Base64 step, so the decoded text carries
    // mail-standard line ends.
    text.replace(u'\n', QStringLiteral("\r\n"));
    const QByteArray encoded = text.toUtf8().toBase64();
    // Example: a 100-byte body encodes to 136 Base64 characters, which are split into a line of 76
    // and a line of 60.
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        lines << encoded.mid(at, 76);
    return lines.join(crlf());
}

QStringList toolArguments(const Settings& settings, const QStringList& recipients,
                          const QString& messagePath) {
    // "--config -" makes the tool read more options from standard input, where sendMail writes
    // toolConfig. --ssl-reqd refuses to go on without TLS. The two timeouts cap connecting at 10
    // seconds and the whole run at 20.
    QStringList arguments{QStringLiteral("--silent"),
                          QStringLiteral("--show-error"),
                          QStringLiteral("--connect-timeout"),
                          QStringLiteral("10"),
                          QStringLiteral("--max-time"),
                          QStringLiteral("20"),
                          QStringLiteral("--url"),
                          settings.serverUrl(),
                          QStringLiteral("--config"),
                          QStringLiteral("-"),
                          QStringLiteral("--ssl-reqd"),
                          QStringLiteral("--mail-from"),
                          settings.sender};
    for (const QString& recipient : recipients)
        arguments << QStringLiteral("--mail-rcpt") << recipient;
    // The server's last reply code on the standard output: it tells a
    // refusal from a connection that never came about.
    arguments << QStringLiteral("--write-out") << QStringLiteral("%{response_code}");
    arguments << QStringLiteral("--upload-file") << messagePath;
    return arguments;
}

SendResult sendResultOf(int toolExitCode, int replyCode) {
    // A zero exit counts as sent, whatever reply code was printed.
    if (toolExitCode == 0)
        return {SendResult::Kind::sent, 0};
    // The reply code is checked before the exit code's meaning. Exit 28 with reply 421 gives
    // serverRefused 421, while exit 28 with reply 0 gives noConnection.
    if (replyCode >= 400)
        return {SendResult::Kind::serverRefused, replyCode};
    // The tool's codes for a server that cannot be resolved or reached,
    // that took too long, or a connection that broke off or stayed silent.
    switch (toolExitCode) {
    case 5:  // proxy not resolved
    case 6:  // host not resolved
    case 7:  // no connection
    case 28: // timed out
    case 52: // nothing received
    case 55: // sending failed
    case 56: // receiving failed
        return {SendResult::Kind::noConnection, 0};
    default:
        return {SendResult::Kind::failed, 0};
    }
}

QByteArray toolConfig(const Settings& settings) {
    // A single line, "user = " followed by sender:password quoted by configQuoted, so quotes and
    // backslashes in the password stay inside the value.
    return (QStringLiteral("user = ") + configQuoted(settings.sender + u':' + settings.password) +
            u'\n')
        .toUtf8();
}

SendResult sendMail(const Settings& settings, const QStringList& recipients,
                    const QByteArray& message) {
    // A default-constructed result (kind failed, reply code 0), returned for every local failure.
    const SendResult failed;
    if (!settings.isConfigured())
        return failed;
    const QString path =
        QDir(QDir::tempPath()).filePath(platform::Leftovers::newMarkedName({}, u".eml"));
    // encodeName gives the file-system encoding that the POSIX calls below take.
    const QByteArray nativePath = QFile::encodeName(path);
    // A new file only the user can read; never one that already exists.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed;
    qsizetype written = 0;
    bool writeFailed = false;
    // Loops because write may store fewer bytes than asked. An interrupted call is retried, while
    // an error or a zero-byte write ends the loop as a failure instead of spinning.
    while (written < message.size()) {
        const ssize_t n = ::write(fd, message.constData() + written, size_t(message.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            writeFailed = true;
            break;
        }
        written += n;
    }
    // A failing close also fails the send, and the partial file is removed below.
    if (::close(fd) != 0)
        writeFailed = true;
    if (writeFailed) {
        ::unlink(nativePath.constData());
        return failed;
    }

    QProcess tool;
    tool.setProgram(settings.toolPath);
    tool.setArguments(toolArguments(settings, recipients, path));
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    tool.start();
    // If the tool cannot be started, for example because toolPath does not exist, the file is
    // removed and the send fails.
    if (!tool.waitForStarted()) {
        ::unlink(nativePath.constData());
        return failed;
    }
    // The tool reads its config until the end of its input, so the login is written and the
    // channel closed before waiting.
    tool.write(toolConfig(settings));
    tool.closeWriteChannel();
    // The tool gives up after 20 seconds by itself; this only guards
    // against one that hangs.
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished();
    }
    // Only the reply code is read; what the tool says on its error output
    // is neither shown nor kept.
    const int replyCode = QString::fromLatin1(tool.readAllStandardOutput()).trimmed().toInt();
    tool.readAllStandardError();
    ::unlink(nativePath.constData());
    // A tool that was killed or crashed ends here as failed, whatever it printed.
    if (tool.exitStatus() != QProcess::NormalExit)
        return failed;
    return sendResultOf(tool.exitCode(), replyCode);
}

} // namespace FeedbackMail
