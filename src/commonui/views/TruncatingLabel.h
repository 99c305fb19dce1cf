#pragma once

#include <QLabel>
#include <QStringList>

class QFont;

// The lines `text` takes in `font` at `width`: wrapped at word boundaries (a
// word too long for a line anywhere), at most `maxLines`, the last one taking
// the rest of the text and ending in "…" when it does not fit. Every label
// and delegate that cuts text to its room draws these.
QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines);
// The text on one line of `width`, ending in "…" when it does not fit.
QString elidedLine(const QString& text, const QFont& font, int width);

// A plain-text label of at most `maxLines` lines (wrapped at word
// boundaries) whose last line ends in an ellipsis when the text does not
// fit. text() keeps the whole text; markup is never interpreted.
class TruncatingLabel : public QLabel {
    Q_OBJECT
public:
    explicit TruncatingLabel(int maxLines = 1, QWidget* parent = nullptr);

    int maxLines() const { return m_maxLines; }
    // The lines drawn at `width`.
    QStringList shownLines(int width) const;

    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_maxLines;
};
