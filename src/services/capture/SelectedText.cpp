/*
 * Copies the selection one character at a time, skipping control characters other than tab and
 * line breaks, and notes whether any kept character is visible.
 */
#include "services/capture/SelectedText.h"

std::optional<QString> translatableSelectedText(const std::optional<QString>& selected) {
    if (!selected)
        return std::nullopt;
    QString text;
    text.reserve(selected->size());
    bool readable = false;
    for (const QChar c : *selected) {
        const bool lineBreakOrTab = c == u'\t' || c == u'\n' || c == u'\r';
        if (c.category() == QChar::Other_Control && !lineBreakOrTab)
            continue;
        text.append(c);
        // Spaces and replacement characters are kept, but they do not count as readable.
        if (!c.isSpace() && c != QChar::ReplacementCharacter)
            readable = true;
    }
    if (!readable)
        return std::nullopt;
    return text;
}
