/*
 * Splits text into at most a given number of wrapped lines, the last one elided, and provides a
 * QLabel subclass that sizes and paints itself from those lines instead of QLabel's own drawing.
 * elidedLines lays the text out with QTextLayout; shownLines, heightForWidth and paintEvent all
 * call it with the label's text, font and maxLines.
 */
#include "commonui/views/TruncatingLabel.h"

#include <QPainter>
#include <QTextLayout>

TruncatingLabel::TruncatingLabel(int maxLines, QWidget* parent)
    : QLabel(parent), m_maxLines(qMax(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(m_maxLines > 1);
    setMinimumWidth(0);
}

QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines) {
    // An empty text still gives one empty line, so elidedLine's constFirst always finds an
    // element.
    if (text.isEmpty())
        return {QString()};
    maxLines = qMax(1, maxLines);
    width = qMax(width, 1);
    const QFontMetrics metrics(font);
    QStringList result;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(maxLines > 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                    : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With maxLines 1 this holds on the first line and elides the whole text; with 3 it holds
        // once two lines are kept.
        if (result.size() == maxLines - 1) {
            // The last line takes the rest of the text, cut at the end.
            result << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        result << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return result;
}

QString elidedLine(const QString& text, const QFont& font, int width) {
    return elidedLines(text, font, width, 1).constFirst();
}

QStringList TruncatingLabel::shownLines(int width) const {
    return elidedLines(text(), font(), width, m_maxLines);
}

int TruncatingLabel::heightForWidth(int width) const {
    // Example: 2 lines at a line spacing of 16 need 32 pixels.
    return int(shownLines(width).size()) * QFontMetrics(font()).lineSpacing();
}

QSize TruncatingLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    // One line as wide as the text; narrower, it wraps or is cut.
    return {metrics.horizontalAdvance(text()) + 1, metrics.lineSpacing()};
}

QSize TruncatingLabel::minimumSizeHint() const {
    return {0, QFontMetrics(font()).lineSpacing()};
}

void TruncatingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetrics metrics(font());
    const QStringList lines = shownLines(width());
    const int blockHeight = int(lines.size()) * metrics.lineSpacing();
    // Vertically as the alignment asks; the text starts at the leading edge.
    int y = 0;
    if (alignment() & Qt::AlignVCenter)
        y = (height() - blockHeight) / 2;
    else if (alignment() & Qt::AlignBottom)
        y = height() - blockHeight;
    for (const QString& line : lines) {
        // Each line's baseline sits one ascent below its top.
        painter.drawText(QPoint(0, y + metrics.ascent()), line);
        y += metrics.lineSpacing();
    }
}
