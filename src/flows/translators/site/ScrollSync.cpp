/*
 * Builds the JavaScript that lets two pages report and follow each other's scroll position, and
 * parses the reports that come back. channelScript gives the page a postMessage that writes a
 * tagged console message, and script posts its ratios through it. The host reads console messages
 * with parseReport and answers with scrollScript, which formats the ratio with ratioText.
 * messageTag is the one string shared by the writer and the reader.
 */
#include "flows/translators/site/ScrollSync.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace ScrollSync {

const QString& script() {
    // Scroll events are coalesced: the pending flag drops events until the 50 ms timer fires.
    // Suppression is checked both on the event and when the timer fires, so a scroll just before
    // _suppressScrollSync still sends nothing. A page that cannot scroll (max at or below 0)
    // reports 0.
    static const QString text =
        QStringLiteral(
            "(function() {\n    var pending = false;\n    var suppressed = false;\n    var "
            "suppressTimer = null;\n\n    window._suppressScrollSync = function() {\n        "
            "suppressed = true;\n        if (suppressTimer) clearTimeout(suppressTimer);\n        "
            "suppressTimer = setTimeout(function() { suppressed = false; }, 200);\n    };\n\n    "
            "window.addEventListener('scroll', function() {\n        if (pending || suppressed) "
            "return;\n        pending = true;\n        setTimeout(function() {\n            "
            "pending = false;\n            if (suppressed) return;\n            var y = "
            "window.scrollY;\n            var max = document.documentElement.scrollHeight - "
            "window.innerHeight;\n            var ratio = max > 0 ? y / max : 0;\n            "
            "window.webkit.messageHandlers.") +
        handlerName +
        QStringLiteral(".postMessage(ratio);\n        }, 50);\n    }, { passive: true });\n})();");
    return text;
}

const QString& messageTag() {
    static const QString tag = QStringLiteral("\u0001") + handlerName + QLatin1Char(':');
    return tag;
}

// Wrapping the tag in a one-element JSON array and cutting off the brackets gives a quoted,
// escaped JavaScript string literal: ["T"] becomes "T".
const QString& channelScript() {
    // The console function is taken before any page script runs, so a page
    // that replaces it later does not cut the channel.
    static const QString text =
        QStringLiteral("(function() {\n"
                       "    var post = console.debug.bind(console);\n"
                       "    var tag = ") +
        QString::fromUtf8(QJsonDocument(QJsonArray{messageTag()}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1) +
        QStringLiteral(";\n"
                       "    window.webkit = window.webkit || {};\n"
                       "    window.webkit.messageHandlers = window.webkit.messageHandlers || {};\n"
                       "    window.webkit.messageHandlers.") +
        handlerName +
        QStringLiteral(" = { postMessage: function(body) {\n"
                       "        post(tag + JSON.stringify([body]));\n"
                       "    } };\n"
                       "})();");
    return text;
}

std::optional<std::optional<double>> parseReport(const QString& consoleMessage) {
    if (!consoleMessage.startsWith(messageTag()))
        return std::nullopt;
    const QJsonDocument document =
        QJsonDocument::fromJson(consoleMessage.mid(messageTag().size()).toUtf8());
    if (!document.isArray() || document.array().size() != 1 || !document.array().at(0).isDouble())
        return std::optional<double>();
    return std::optional<double>(document.array().at(0).toDouble());
}

std::optional<QString> ratioText(double ratio) {
    if (!std::isfinite(ratio))
        return std::nullopt;
    // Negatives become 0 and values over 1 become 1: -0.3 gives 0.0 and 1.7 gives 1.0.
    ratio = ratio > 0 ? std::min(ratio, 1.0) : 0.0; // no "-0"
    char buffer[64];
    // to_chars fails only when the 64-byte buffer is too small.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, ratio);
    if (error != std::errc())
        return std::nullopt;
    QString text = QString::fromLatin1(buffer, end - buffer);
    // A whole number comes out bare: 1.0 prints as 1 and becomes 1.0 here.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

std::optional<QString> scrollScript(double ratio) {
    const std::optional<QString> text = ratioText(ratio);
    if (!text)
        return std::nullopt;
    // Suppression runs before the scroll, so the target's own scroll event is not reported back
    // and bounced between the pages.
    return QStringLiteral("window._suppressScrollSync();\nwindow.scrollTo(0, "
                          "(document.documentElement.scrollHeight - window.innerHeight) * ") +
           *text + QStringLiteral(");");
}

} // namespace ScrollSync
