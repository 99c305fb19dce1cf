#pragma once

#include "platform/Workspace.h"

#include <QString>
#include <optional>

// Puts a translation into another application: onto the general
// pasteboard, followed by a synthesised paste keystroke (Control+V; a
// terminal emulator gets Shift+Insert, with the text also made the
// highlighted text, since some terminals paste that). Either
// into the application still in front (the pop-up never activates this one)
// or into the application the user worked in before switching to this one,
// which is remembered from launch on. Main thread only.
namespace PasteboardHelper {

// Starts remembering which other application was last deactivated. Called
// once at launch; further calls do nothing.
void startTrackingPreviousApp();

// Clears the pasteboard, writes `text` as plain text and, 0.1 s later,
// sends the paste keystroke to the application in front then. With
// `expected`, only when that is still the application in front and it has
// not quit; otherwise the text just stays on the pasteboard.
void pasteIntoFrontApp(const QString& text,
                       const std::optional<platform::RunningApplication>& expected = std::nullopt);

// When an application that was active before this one is remembered and
// has not quit: clears the pasteboard, writes `text` as plain text,
// activates that application and sends it the paste keystroke after 0.1 s
// when it has a window on screen, else after 0.5 s provided a window has
// appeared by then. Otherwise does nothing at all, leaving the pasteboard
// untouched.
void pasteIntoPreviousApp(const QString& text);

// Whether a paste keystroke can be sent at all on this desktop; where it
// cannot, a paste only leaves the text on the pasteboard.
bool canSendPasteKeystroke();

// The remembered application, if any.
std::optional<platform::RunningApplication> previousApp();

// Internal steps, reachable for tests.
void rememberDeactivatedApp(const platform::RunningApplication& app);
// The paste keystroke that suits `target` (the application in front when
// none is given).
void postPasteKeystroke(const std::optional<platform::RunningApplication>& target = std::nullopt);
void finishPaste(bool hadWindow, const platform::RunningApplication& app);
// Forgets the remembered application and stops tracking (tests).
void resetForTesting();

} // namespace PasteboardHelper
