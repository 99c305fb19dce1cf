/*
 * Joins successive transcript pieces into one text, dropping the words at the start of each new
 * piece that repeat the end of the text already there. Words are compared after punctuation is
 * stripped from both ends, the text is lower-cased and it is canonically decomposed, so "There,"
 * and "there" match. The longest match of at most kMaxOverlapWords words wins.
 */
#include "services/audio/LocalAudioTranscriber.h"

#include <QChar>

namespace {

// Only the Unicode punctuation categories count, so symbols such as $ or + stay part of a word.
bool isPunctuation(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

// The words of a text: runs of characters other than U+0020.
QStringList words(const QString& text) {
    // Tabs and line breaks do not split words, and repeated spaces yield no empty words.
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

// Works on code points, so a character outside the BMP is never cut in half. For example,
// "«Hello!»" gives "hello", and a word made only of punctuation gives an empty string.
QString LocalAudioTranscriber::normalizeWord(const QString& word) {
    const QList<uint> ucs = word.toUcs4();
    const std::u32string points(ucs.begin(), ucs.end());
    qsizetype begin = 0;
    qsizetype end = points.size();
    while (begin < end && isPunctuation(points[begin]))
        ++begin;
    while (end > begin && isPunctuation(points[end - 1]))
        --end;
    return QString::fromUcs4(points.data() + begin, end - begin).toLower();
}

// Example, with kMaxOverlapWords of 2 or more: "hello there" and "There, friend" give n = 2. k = 2
// fails (hello against there), and k = 1 matches, so the result is "hello there friend". The kept
// words of next are rejoined with single spaces, and accumulated is never altered.
QString LocalAudioTranscriber::mergeTranscripts(const QString& accumulated, const QString& next) {
    if (accumulated.isEmpty())
        return next;
    if (next.isEmpty())
        return accumulated;
    const auto a = words(accumulated);
    const auto b = words(next);
    const qsizetype n = std::min({a.size(), b.size(), qsizetype(kMaxOverlapWords)});
    qsizetype overlap = 0;
    if (n >= 1) {
        // Canonically equivalent words are the same word.
        auto comparable = [](const QString& word) {
            return normalizeWord(word).normalized(QString::NormalizationForm_D);
        };
        QStringList tail;
        QStringList head;
        for (qsizetype i = a.size() - n; i < a.size(); ++i)
            tail << comparable(a[i]);
        for (qsizetype i = 0; i < n; ++i)
            head << comparable(b[i]);
        for (qsizetype k = n; k >= 1; --k) {
            bool match = true;
            for (qsizetype i = 0; i < k && match; ++i)
                match = tail[n - k + i] == head[i];
            if (match) {
                overlap = k;
                break;
            }
        }
    }
    const auto rest = b.mid(overlap);
    if (rest.isEmpty())
        return accumulated;
    return accumulated + QLatin1Char(' ') + rest.join(QLatin1Char(' '));
}
