#pragma once

#include <QPlainTextEdit>

// A plain text view that never grows past a number of characters through
// the user's input: a paste or a drop that would go past it is refused
// whole (insertionRefused), typing at the limit inserts nothing. The owner
// may still set any text.
class BoundedTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit BoundedTextView(int maxLength, QWidget* parent = nullptr);

    int maxLength() const { return m_maxLength; }

Q_SIGNALS:
    // A paste or drop was refused: its text would not fit.
    void insertionRefused();

protected:
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // Whether `inserted` characters in place of the selection still fit.
    bool fits(qsizetype inserted) const;

    int m_maxLength;
};
