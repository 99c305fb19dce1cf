#pragma once

#include "flows/translators/audio/BorderedPanel.h"

#include <optional>

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace audioscreen {

// The right half of the audio screen: the transcript of the selected job
// as plain text, with the output format and language above it, the
// Translate button at the top and the Copy button at the bottom; a
// placeholder while there is no transcript to show.
class TranscriptPane final : public BorderedPanel {
    Q_OBJECT
public:
    explicit TranscriptPane(QWidget* parent = nullptr);

    // Shows `transcript` (none or empty: the placeholder) with `formatText`
    // above it. The same transcript as shown last leaves the view alone, so
    // its scrolling and selection stay while other jobs report.
    void showTranscript(const std::optional<QString>& transcript, const QString& formatText);
    // The transcript as last given, unchanged by the view.
    const std::optional<QString>& shownTranscript() const { return m_shown; }
    void setTranscriptFont(const QFont& font);
    // Tints the buttons' symbols for the current palette.
    void tintIcons();

    QPlainTextEdit* transcriptView() const { return m_transcriptView; }
    QLabel* placeholderLabel() const { return m_placeholderLabel; }
    QLabel* formatLabel() const { return m_formatLabel; }
    QToolButton* translateButton() const { return m_translateButton; }
    QToolButton* copyButton() const { return m_copyButton; }

Q_SIGNALS:
    void copyPressed();
    void translatePressed();

private:
    QWidget* makeTopBar(QWidget* parent);
    QWidget* makeBottomBar(QWidget* parent);

    QPlainTextEdit* m_transcriptView = nullptr;
    QLabel* m_placeholderLabel = nullptr;
    QLabel* m_formatLabel = nullptr;
    QToolButton* m_translateButton = nullptr;
    QToolButton* m_copyButton = nullptr;
    std::optional<QString> m_shown;
};

} // namespace audioscreen
