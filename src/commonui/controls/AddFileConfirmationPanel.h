#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVariantAnimation;
class CardEffect;

// A card that a screen lays over its content to ask one question (send
// these files to translation with this language pair?) or to tell one
// thing, with an OK button (also the Return key) and a close button. It
// contrasts with its surroundings: a light card in the dark appearance, a
// dark card in the light one. It fades and scales in and out; what OK and
// close do is the caller's, and the caller removes the card from its parent
// once dismiss() has finished.
class AddFileConfirmationPanel : public QWidget {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    static constexpr int kWidth = 420;

    explicit AddFileConfirmationPanel(QWidget* parent = nullptr);

    // The confirmation: the file name line and "source → target".
    void configure(const QString& fileName, const QString& sourceLanguageName,
                   const QString& targetLanguageName);
    // A notice: own heading and hint, no file or language line; the checkbox
    // only when asked for. Hidden lines keep their room.
    void configureNotice(const QString& heading, const QString& hint, bool showsCheckbox);

    bool isCheckboxChecked() const;

    Handler onConfirm() const { return m_onConfirm; }
    void setOnConfirm(Handler handler) { m_onConfirm = std::move(handler); }
    Handler onDismiss() const { return m_onDismiss; }
    void setOnDismiss(Handler handler) { m_onDismiss = std::move(handler); }

    // Appears at once invisible, then fades in from 0 and scales up from
    // 0.8 over 0.2 s, starting on the next turn of the event loop.
    void present();
    // Fades out and scales down to 0.8 over 0.2 s, then calls `completion`
    // once. The card stays where it is, invisible, until the caller removes it.
    void dismiss(Handler completion);

    qreal alphaValue() const;
    qreal scale() const;
    bool isDarkAppearance() const;
    QColor cardBackgroundColor() const { return m_background; }
    QColor cardBorderColor() const { return m_border; }

    QLabel* headingLabel() const { return m_headingLabel; }
    QLabel* fileNameLabel() const { return m_fileNameLabel; }
    QLabel* languageLabel() const { return m_languageLabel; }
    QLabel* hintLabel() const { return m_hintLabel; }
    QCheckBox* checkbox() const { return m_checkbox; }
    QPushButton* okButton() const { return m_okButton; }
    QToolButton* closeButton() const { return m_closeButton; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setupViews();
    void applyAppearance();
    void animateIn();
    void setReturnShortcutsEnabled(bool enabled);
    void okTapped();
    void closeTapped();
    void animate(qreal fromAlpha, qreal toAlpha, qreal fromScale, qreal toScale, bool easeIn,
                 Handler completion);

    Handler m_onConfirm;
    Handler m_onDismiss;
    QLabel* m_headingLabel;
    QLabel* m_fileNameLabel;
    QLabel* m_languageLabel;
    QLabel* m_hintLabel;
    QCheckBox* m_checkbox;
    QPushButton* m_okButton;
    QToolButton* m_closeButton;

    CardEffect* m_effect;
    QPointer<QVariantAnimation> m_animation;
    // Set by dismiss(): an appearance still waiting to start must not bring
    // a leaving card back.
    bool m_leaving = false;
    QColor m_background;
    QColor m_border;
};
