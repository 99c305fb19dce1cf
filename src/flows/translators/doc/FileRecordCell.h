#pragma once

#include "flows/translators/doc/FileRecord.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QToolButton;
class Popover;

// One cell of the document screen's file list. The same cell serves all
// five columns and is configured per column; it keeps no reference to the
// record, only what the configuration copied in.
class FileRecordCell : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    // Where the buttons of the actions column report, with their row.
    struct ActionTarget {
        std::function<void(int row)> abortClicked;
        std::function<void(int row)> retryClicked;
        std::function<void(int row)> deleteClicked;
    };
    // The colour a text is drawn in; resolved against the current palette.
    enum class Tone { label, secondary, tertiary, link, blue, green, red, orange };

    explicit FileRecordCell(QWidget* parent = nullptr);
    ~FileRecordCell() override;

    void configureDate(const FileRecord& record);
    void configureSourceFile(const FileRecord& record, Action onClick);
    void configureTranslatedFile(const FileRecord& record, Action onClick);
    void configureStatus(const FileRecord& record);
    void configureActions(const FileRecord& record, int row, const ActionTarget& target);

    // The status's text as the status column shows it ("" while the bar runs).
    static QString statusText(const FileTranslationStatus& status);
    // The percentage of a progress between 0 and 1, truncated toward zero.
    static int percent(double progress);
    static QColor toneColor(Tone tone, const QPalette& palette);

    void showErrorPopover(const QString& message);

    // What the tests and the table look at.
    QLabel* primaryLabel() const { return m_primaryLabel; }
    QLabel* langLabel() const { return m_langLabel; }
    QWidget* secondaryRow() const { return m_secondaryRow; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QList<QToolButton*> actionButtons() const { return m_actionButtons; }
    bool isClickable() const { return bool(m_clickAction); }
    Tone primaryTone() const { return m_tone; }
    Popover* errorPopover() const { return m_popover; }
    // Runs the click action, as a click on the cell does.
    void click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void resetContent();
    void setTone(Tone tone);
    void applyTone();
    void setClickAction(Action action);
    QToolButton* makeActionButton(const QString& symbolName, int row,
                                  const std::function<void(int)>& handler);
    void removeActionButtons();

    QLabel* m_primaryLabel;
    QLabel* m_dateLabel;
    QLabel* m_langLabel;
    QWidget* m_secondaryRow;
    QWidget* m_stack;
    QProgressBar* m_progressBar = nullptr;
    QList<QToolButton*> m_actionButtons;
    Action m_clickAction;
    Tone m_tone = Tone::label;
    Popover* m_popover = nullptr;
    QPointer<QWidget> m_popoverContent;
};
