#pragma once

#include "flows/ScreenServices.h"
#include "flows/rating/FeedbackMail.h"

#include "commonui/views/ViewController.h"

#include <QList>
#include <QPointer>

class LayerButton;
class QLabel;
class QPlainTextEdit;
class QToolButton;

// The rating and feedback form: one to five stars, an optional comment of
// at most 750 characters (as the reader counts them: an emoji sequence or
// a letter with its marks is one), Send, which mails both to the support
// address, and a close button that skips. Failures show in the error line.
class RatingViewController : public ViewController {
    Q_OBJECT
public:
    static constexpr int maxChars = 750;

    explicit RatingViewController(ScreenServices services, QObject* parent = nullptr);

    int selectedRating() const { return m_selectedRating; }
    bool isSending() const { return m_sending; }

    QList<QToolButton*> starButtons() const { return m_starButtons; }
    QPlainTextEdit* feedbackTextView() const { return m_feedbackTextView; }
    QLabel* charCountLabel() const { return m_charCountLabel; }
    QLabel* errorLabel() const { return m_errorLabel; }
    LayerButton* sendButton() const { return m_sendButton; }
    QToolButton* closeButton() const { return m_closeButton; }
    QLabel* titleLabel() const { return m_titleLabel; }

    // The button actions.
    void starTapped(int rating);
    void closeTapped();
    void sendTapped();

    // The five lines of application details sent with the mail.
    QString feedbackDetails() const;

Q_SIGNALS:
    // The form is done: skipped, or the feedback sent. Its window closes.
    void finished();

protected:
    QWidget* loadView() override;

private:
    void textDidChange();
    void updateStars();
    void updateSendButton();
    void setSending(bool sending);
    void submitFeedback(int rating, const QString& text);
    void finishSending(const FeedbackMail::SendResult& result);

    int m_selectedRating = 0;
    bool m_sending = false;
    bool m_limiting = false;
    // Send had the focus when sending began: it gets it back on a failure.
    bool m_sendKeepsFocus = false;
    QList<QToolButton*> m_starButtons;
    QPlainTextEdit* m_feedbackTextView = nullptr;
    QLabel* m_charCountLabel = nullptr;
    QLabel* m_errorLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    LayerButton* m_sendButton = nullptr;
    QToolButton* m_closeButton = nullptr;

private:
    ScreenServices m_services;
};
