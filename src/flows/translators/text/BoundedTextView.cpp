/*
 * Enforces the character limit before each paste or drop, key press and input-method commit. Each
 * check is whether the text, with the selection replaced by the new characters, stays within
 * m_maxLength. Input that would not fit is dropped whole, never cut to fit.
 */
#include "flows/translators/text/BoundedTextView.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

BoundedTextView::BoundedTextView(int maxLength, QWidget* parent)
    : QPlainTextEdit(parent), m_maxLength(maxLength) {}

bool BoundedTextView::fits(qsizetype inserted) const {
    // The document counts a closing paragraph separator of its own.
    const qsizetype length = document()->characterCount() - 1;
    const QTextCursor cursor = textCursor();
    const qsizetype selected = cursor.selectionEnd() - cursor.selectionStart();
    // Example with a limit of 10: 8 characters with 3 selected, pasting 5 gives 8 - 3 + 5 = 10 and
    // fits; pasting 6 does not.
    return length - selected + inserted <= m_maxLength;
}

void BoundedTextView::insertFromMimeData(const QMimeData* source) {
    if (source && source->hasText() && !fits(source->text().size())) {
        Q_EMIT insertionRefused();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void BoundedTextView::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool lineBreak = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only printable text, or Return or Enter counted as one character, is checked. Arrows,
    // Backspace and shortcuts pass straight through.
    const bool inserts = !isReadOnly() && (lineBreak || (!text.isEmpty() && text.at(0).isPrint()));
    if (inserts && !fits(lineBreak ? 1 : text.size())) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void BoundedTextView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() && !fits(event->commitString().size())) {
        // The composition goes on; only the text that would not fit is dropped.
        QInputMethodEvent kept(event->preeditString(), event->attributes());
        // The preedit and its attributes are kept, so the composition stays on screen.
        QPlainTextEdit::inputMethodEvent(&kept);
        event->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}
