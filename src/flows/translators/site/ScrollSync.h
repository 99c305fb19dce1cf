#pragma once

#include <QString>
#include <optional>

// Keeping the page and its translation scrolled to the same relative
// position. Each page runs `script()`, which reports its scroll ratio
// (0 at the top, 1 at the bottom) under the message name "scrollSync" at
// most once per 50 ms; the screen scrolls the other page with
// `scrollScript()`, which first keeps that page from reporting back for
// 200 ms.
namespace ScrollSync {

inline const QString handlerName = QStringLiteral("scrollSync");

// The user script, run at document end in the main frame's own world.
const QString& script();
// Run before any page script: gives pages the message channel the user
// script posts to (window.webkit.messageHandlers.scrollSync.postMessage),
// which hands each message to the page's console under `messageTag()`.
const QString& channelScript();
// The prefix of a console message that carries a report: the tag, then the
// body as a one-element JSON array.
const QString& messageTag();

// The report's body when `consoleMessage` is a report (the body may be any
// JSON value, or none when unreadable); nothing for any other message.
std::optional<std::optional<double>> parseReport(const QString& consoleMessage);

// The ratio as script text: only a finite number, clamped to 0…1, in the
// shortest form that reads back the same, always with a fraction or an
// exponent ("0.0", "0.5", "1.0", "5e-05"), whatever the locale.
std::optional<QString> ratioText(double ratio);
// The script that scrolls a page to `ratio` without an echo; nothing for a
// ratio that is not a finite number.
std::optional<QString> scrollScript(double ratio);

} // namespace ScrollSync
