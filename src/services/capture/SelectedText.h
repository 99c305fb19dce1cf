#pragma once

#include <QString>
#include <optional>

// The text another program handed over as its selection, made fit to be
// translated: NUL and the other control characters are dropped, tab and
// line breaks kept, nothing else changed (leading and trailing spaces
// stay). Nullopt, as for nothing selected, when nothing was handed over or
// nothing readable is left: only spaces, or only the replacement characters
// that stand for bytes that were not text.
std::optional<QString> translatableSelectedText(const std::optional<QString>& selected);
