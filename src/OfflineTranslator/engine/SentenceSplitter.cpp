/*
 * Cuts a UTF-8 text into numbered pieces for translation and records every stretch between them as
 * a literal, so that restoreText can rebuild the text around the translations. split first
 * collects the tag matches, then walks the text a code point at a time, cutting at tags and line
 * breaks. Each line goes to splitLine, which cuts it with ICU's sentence iterator, and each
 * sentence goes to splitSentence, which cuts it further into parts of at most maxWords words.
 * Builder receives pieces and literals in text order, merging neighbouring literals into one
 * segment. All offsets are bytes; the iterators see only a range through Utf8View, and their
 * offsets are added back to the range's start.
 */
#include "OfflineTranslator/engine/SentenceSplitter.h"

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <stdexcept>

namespace q7l::internal {

namespace {

using Range = std::pair<size_t, size_t>; // byte offsets [first, second)

// Code point at `pos` and the offset after it; a malformed byte counts as
// one code point of its own.
UChar32 codePointAt(const std::string& text, size_t pos, size_t* next) {
    // U8_NEXT moves i past one code point and yields a negative value for a malformed byte, which
    // is why callers test c >= 0 before asking ICU about it.
    int32_t i = static_cast<int32_t>(pos);
    const auto length = static_cast<int32_t>(text.size());
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
    *next = static_cast<size_t>(i);
    return c;
}

// U8_PREV steps back to the start of the code point ending at pos, so pos must be above 0; trimmed
// only calls this while last > first.
UChar32 codePointBefore(const std::string& text, size_t pos) {
    auto i = static_cast<int32_t>(pos);
    UChar32 c = 0;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
    return c;
}

bool isLineBreak(UChar32 c) {
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

bool isSpace(UChar32 c) {
    // The c >= 0 test rejects the negative value from malformed bytes, and 0xFEFF counts as space
    // so that a byte order mark stays outside a piece.
    return c >= 0 && (u_isUWhiteSpace(c) || c == 0xFEFF);
}

// Where a long sentence is best cut: after a clause mark.
bool isClauseMark(UChar32 c) {
    switch (c) {
    case ',':
    case ';':
    case ':':
    case 0x2013: // en dash
    case 0x2014: // em dash
    case 0x3001: // ideographic comma
    case 0xFF0C: // fullwidth comma
    case 0xFF1A: // fullwidth colon
    case 0xFF1B: // fullwidth semicolon
        return true;
    default:
        return false;
    }
}

bool hasLetter(const std::string& text, Range range) {
    for (size_t pos = range.first; pos < range.second;) {
        if (const UChar32 c = codePointAt(text, pos, &pos); c >= 0 && u_isalpha(c))
            return true;
    }
    return false;
}

// Example: "  ab " over {0, 5} gives {2, 4}; a range of nothing but white space collapses to the
// empty range {last, last}.
Range trimmed(const std::string& text, Range range) {
    auto [first, last] = range;
    while (first < last) {
        size_t next = 0;
        if (!isSpace(codePointAt(text, first, &next)))
            break;
        first = next;
    }
    while (last > first) {
        if (!isSpace(codePointBefore(text, last)))
            break;
        auto i = static_cast<int32_t>(last);
        // U8_BACK_1 steps back over the same code point that codePointBefore just read.
        U8_BACK_1(reinterpret_cast<const uint8_t*>(text.data()), 0, i);
        last = static_cast<size_t>(i);
    }
    return {first, last};
}

// A UTF-8 view of part of a text for the break iterators; offsets are bytes
// from the start of that part.
struct Utf8View {
    Utf8View(const std::string& text, Range range) {
        UErrorCode status = U_ZERO_ERROR;
        // The view covers only the range, so the iterators' offsets count from range.first.
        ut = utext_openUTF8(nullptr, text.data() + range.first,
                            static_cast<int64_t>(range.second - range.first), &status);
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("cannot read the text: ") + u_errorName(status));
    }
    ~Utf8View() { utext_close(ut); }
    // Copying is deleted so that utext_close runs once for each open.
    Utf8View(const Utf8View&) = delete;
    Utf8View& operator=(const Utf8View&) = delete;
    UText* ut = nullptr;
};

std::unique_ptr<icu::BreakIterator> iteratorOver(const icu::BreakIterator& prototype,
                                                 const Utf8View& view) {
    // A clone holds the text, so the prototypes held by the const Impl never take a text and each
    // call gets its own iterator.
    std::unique_ptr<icu::BreakIterator> it(prototype.clone());
    UErrorCode status = U_ZERO_ERROR;
    it->setText(view.ut, status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("cannot segment the text: ") + u_errorName(status));
    return it;
}

// Collects the result: literals are merged, pieces numbered in order.
class Builder {
public:
    explicit Builder(const std::string& text) : m_text(text) {}

    void literal(Range range) {
        // Empty ranges add nothing; otherwise the text joins the last segment if that is a
        // literal, so a tag followed by a line break becomes one segment.
        if (range.first >= range.second)
            return;
        auto& segments = m_info->segments;
        if (segments.empty() || segments.back().piece >= 0)
            segments.push_back({});
        segments.back().literal.append(m_text, range.first, range.second - range.first);
    }

    // A piece with its surrounding white space; a piece without any letter
    // (numbers, marks, symbols) is kept as it stands.
    void piece(Range range) {
        // Example: " 42 " has no letter, so its space, core and trailing space all merge into one
        // literal.
        const Range core = trimmed(m_text, range);
        literal({range.first, core.first});
        if (core.first < core.second) {
            if (hasLetter(m_text, core)) {
                // The index is the piece's position in pieces, which restoreText uses for both the
                // translations and sources.
                const auto index = static_cast<int>(m_result.pieces.size());
                m_result.pieces.emplace_back(m_text, core.first, core.second - core.first);
                m_info->segments.push_back({{}, index});
            } else {
                literal(core);
            }
        }
        literal({core.second, range.second});
    }

    // m_info is moved out, so finish is called once, after the last piece or literal.
    SplitResult finish() {
        m_info->sources = m_result.pieces;
        m_result.restoreInfo = std::move(m_info);
        return std::move(m_result);
    }

private:
    const std::string& m_text;
    SplitResult m_result;
    std::shared_ptr<RestoreInfo> m_info = std::make_shared<RestoreInfo>();
};

} // namespace

struct SentenceSplitter::Impl {
    int maxWords = 0;
    std::unique_ptr<icu::RegexPattern> tagPattern;
    std::unique_ptr<icu::BreakIterator> sentences;
    std::unique_ptr<icu::BreakIterator> words;
    std::unique_ptr<icu::BreakIterator> lines;

    // Tag placeholders, in order, as byte ranges.
    std::vector<Range> findTags(const std::string& text) const;
    void splitLine(const std::string& text, Range line, Builder& out) const;
    void splitSentence(const std::string& text, Range sentence, Builder& out) const;
};

SentenceSplitter::SentenceSplitter(const SplitConfig& config) : m_impl(std::make_unique<Impl>()) {
    // A value of zero or below turns off the cutting of long sentences.
    m_impl->maxWords = config.maxSentenceLength;

    UErrorCode status = U_ZERO_ERROR;
    // Without a pattern findTags returns no tags.
    if (!config.tagPattern.empty()) {
        UParseError parseError{};
        m_impl->tagPattern.reset(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(config.tagPattern), parseError, status));
        if (U_FAILURE(status))
            throw std::runtime_error("invalid tag pattern \"" + config.tagPattern +
                                     "\": " + u_errorName(status));
    }

    // Sentence breaks with the language's abbreviations ("Mr.", "e.g.") kept
    // inside their sentence.
    const icu::Locale locale((config.language + "@ss=standard").c_str());
    // The three calls share one status; an ICU call returns at once when the status already holds
    // a failure, so one check covers all three.
    m_impl->sentences.reset(icu::BreakIterator::createSentenceInstance(locale, status));
    m_impl->words.reset(icu::BreakIterator::createWordInstance(locale, status));
    m_impl->lines.reset(icu::BreakIterator::createLineInstance(locale, status));
    if (U_FAILURE(status) || !m_impl->sentences || !m_impl->words || !m_impl->lines)
        throw std::runtime_error(std::string("cannot set up sentence breaking for \"") +
                                 config.language + "\": " + u_errorName(status));
}

SentenceSplitter::~SentenceSplitter() = default;

std::vector<Range> SentenceSplitter::Impl::findTags(const std::string& text) const {
    std::vector<Range> tags;
    if (!tagPattern)
        return tags;
    UErrorCode status = U_ZERO_ERROR;
    Utf8View view(text, {0, text.size()});
    // The matcher runs over a UTF-8 UText, whose native indices are byte offsets, so the matches
    // line up with the byte ranges used everywhere else.
    std::unique_ptr<icu::RegexMatcher> matcher(tagPattern->matcher(status));
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("cannot match tags: ") + u_errorName(status));
    matcher->reset(view.ut);
    while (matcher->find(status) && U_SUCCESS(status)) {
        const auto first = static_cast<size_t>(matcher->start64(status));
        const auto last = static_cast<size_t>(matcher->end64(status));
        if (U_FAILURE(status))
            break;
        // Empty matches are dropped, so each tag covers at least one byte.
        if (last > first)
            tags.emplace_back(first, last);
    }
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("cannot match tags: ") + u_errorName(status));
    return tags;
}

SplitResult SentenceSplitter::split(const std::string& text) const {
    Builder out(text);
    const auto tags = m_impl->findTags(text);
    auto nextTag = tags.begin();

    // Lines and tags cut the text first; both stay as they are.
    size_t lineStart = 0;
    for (size_t pos = 0; pos < text.size();) {
        // At a tag's first byte, the line so far is split, the tag goes out unchanged as a
        // literal, and the next line starts after the tag.
        if (nextTag != tags.end() && pos == nextTag->first) {
            m_impl->splitLine(text, {lineStart, pos}, out);
            out.literal(*nextTag);
            pos = lineStart = nextTag->second;
            ++nextTag;
            continue;
        }
        size_t next = 0;
        // For "\r\n", both code points become literals, which Builder merges; the empty range
        // between them adds nothing.
        if (isLineBreak(codePointAt(text, pos, &next))) {
            m_impl->splitLine(text, {lineStart, pos}, out);
            out.literal({pos, next});
            lineStart = next;
        }
        pos = next;
    }
    // The text after the last break or tag, possibly empty.
    m_impl->splitLine(text, {lineStart, text.size()}, out);
    return out.finish();
}

void SentenceSplitter::Impl::splitLine(const std::string& text, Range line, Builder& out) const {
    // Trimming keeps the surrounding white space out of the sentence iterator and in literals.
    const Range content = trimmed(text, line);
    out.literal({line.first, content.first});
    if (content.first < content.second) {
        Utf8View view(text, content);
        auto it = iteratorOver(*sentences, view);
        size_t start = content.first;
        // next() skips the first boundary at 0; each later boundary closes one sentence.
        for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
            const size_t stop = content.first + static_cast<size_t>(end);
            splitSentence(text, {start, stop}, out);
            start = stop;
        }
        if (start < content.second)
            splitSentence(text, {start, content.second}, out);
    }
    out.literal({content.second, line.second});
}

// A sentence of more than `maxWords` words is cut into parts of at most that
// many, preferably after a clause mark, else where a line may break, else
// right after the last word that fits.
void SentenceSplitter::Impl::splitSentence(const std::string& text, Range sentence,
                                           Builder& out) const {
    const Range core = trimmed(text, sentence);
    out.literal({sentence.first, core.first});
    // With cutting off, or nothing but white space, the whole trimmed sentence goes out as one
    // piece.
    if (maxWords <= 0 || core.first >= core.second) {
        out.piece(core);
        out.literal({core.second, sentence.second});
        return;
    }

    Utf8View view(text, core);
    std::vector<Range> wordRanges;
    {
        auto it = iteratorOver(*words, view);
        int32_t begin = it->first();
        for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
            // A status of UBRK_WORD_NONE marks spaces and punctuation; only the other spans count
            // as words.
            if (it->getRuleStatus() != UBRK_WORD_NONE)
                wordRanges.emplace_back(core.first + static_cast<size_t>(begin),
                                        core.first + static_cast<size_t>(end));
            begin = end;
        }
    }
    std::vector<size_t> lineBreaks;
    {
        auto it = iteratorOver(*lines, view);
        for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next())
            lineBreaks.push_back(core.first + static_cast<size_t>(end));
    }

    size_t start = core.first;
    auto firstWord = wordRanges.begin();
    // Example with maxWords 3 and "a, b c d": limit is the end of "c"; the break after "a, "
    // follows a comma, so it becomes the cut, and "a," goes out; three words remain, the loop
    // stops, and "b c d" goes out.
    while (static_cast<size_t>(wordRanges.end() - firstWord) > static_cast<size_t>(maxWords)) {
        const size_t limit = (firstWord + maxWords - 1)->second;
        size_t cut = 0;
        size_t lastBreak = 0;
        // Among the breaks after start whose trimmed part still ends by limit, lastBreak keeps the
        // latest and cut keeps the latest that follows a clause mark.
        for (size_t brk : lineBreaks) {
            if (brk <= start)
                continue;
            const Range before = trimmed(text, {start, brk});
            if (before.second > limit)
                break;
            lastBreak = brk;
            if (before.second > before.first && isClauseMark(codePointBefore(text, before.second)))
                cut = brk;
        }
        if (cut == 0)
            cut = lastBreak != 0 ? lastBreak : limit;
        // A break opportunity sits after the white space that follows it.
        const Range part = trimmed(text, {start, cut});
        out.piece(part);
        start = part.second;
        // Words that begin before the cut belong to the part just written and leave the count.
        while (firstWord != wordRanges.end() && firstWord->first < cut)
            ++firstWord;
        // The white space between two parts becomes a literal, so each part is trimmed on both
        // sides.
        const Range rest = trimmed(text, {start, core.second});
        out.literal({start, rest.first});
        start = rest.first;
    }
    out.piece({start, core.second});
    out.literal({core.second, sentence.second});
}

std::string restoreText(const std::vector<std::string>& translated, const RestoreInfo& info) {
    std::string text;
    for (const auto& segment : info.segments) {
        if (segment.piece < 0) {
            text += segment.literal;
            continue;
        }
        const auto index = static_cast<size_t>(segment.piece);
        // A missing translation falls back to the source piece, and to nothing if the index is
        // past both.
        const std::string& piece = index < translated.size()     ? translated[index]
                                   : index < info.sources.size() ? info.sources[index]
                                                                 : std::string();
        // Only the literals supply white space around a piece, so any the translation adds at its
        // ends is dropped.
        const Range core = trimmed(piece, {0, piece.size()});
        text.append(piece, core.first, core.second - core.first);
    }
    return text;
}

} // namespace q7l::internal
