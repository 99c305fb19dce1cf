#pragma once

// Cuts a text into the pieces the model translates (sentences of one line,
// long sentences cut further) and remembers everything around them (white
// space, line breaks, tag placeholders, pieces without letters), so the text
// can be put back together around the translated pieces.

#include "OfflineTranslator/engine/q7l_api.h"

#include <memory>
#include <string>
#include <vector>

namespace q7l::internal {

struct RestoreInfo {
    // One stretch of the original text: either kept as it stands (`piece`
    // negative) or replaced by the translation of piece `piece`.
    struct Segment {
        std::string literal;
        int piece = -1;
    };
    std::vector<Segment> segments;
    // The source pieces, used where a translation is missing.
    std::vector<std::string> sources;
};

class SentenceSplitter {
public:
    // Throws std::runtime_error when the tag pattern or the language's
    // break rules cannot be set up.
    explicit SentenceSplitter(const SplitConfig& config);
    ~SentenceSplitter();
    SentenceSplitter(const SentenceSplitter&) = delete;
    SentenceSplitter& operator=(const SentenceSplitter&) = delete;

    SplitResult split(const std::string& text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The whole text: literals as they were, pieces replaced by their
// translations (trimmed of white space; the source piece when missing).
std::string restoreText(const std::vector<std::string>& translated, const RestoreInfo& info);

} // namespace q7l::internal
