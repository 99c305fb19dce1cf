#pragma once

#include "flows/ScreenServices.h"
#include "commonui/views/ViewController.h"
#include "platform/Workspace.h"
#include "services/languages/LanguageItem.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class TextTranslatorService;

class LanguageCell;
class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;
class QToolButton;

// The content of the floating pop-up: a header with the application's icon,
// the pop-up's own target language (a drop-down list of languages) and a
// close button; the translation in a read-only text area that grows with
// the text between 40 and 400 pixels; and the copy, edit-in-main-window and
// replace actions. It translates the text captured in another application.
class PopupTranslationViewController : public ViewController {
    Q_OBJECT
public:
    struct Layout {
        static constexpr int width = 410;
        static constexpr int padding = 12;
        static constexpr int spacing = 8;
        static constexpr int cornerRadius = 12;
        static constexpr int logoSize = 24;
        static constexpr int closeButtonSize = 16;
        static constexpr int replaceButtonHeight = 28;
        static constexpr int minTextHeight = 40;
        static constexpr int maxTextHeight = 400;
    };

    explicit PopupTranslationViewController(ScreenServices services, QObject* parent = nullptr);
    ~PopupTranslationViewController() override;

    // Translates `text` into the pop-up's language; the text area is cleared
    // at once and shows the outcome (or a message in its place) later. A
    // newer call drops the outcome of an older one.
    void translate(const QString& text);
    // The pop-up's language becomes the text screen's target language.
    void refreshTargetLanguage();

    bool compactMode() const { return m_compactMode; }
    // Compact: the copy and edit buttons are hidden.
    void setCompactMode(bool compact);

    void closeDropdownIfOpen();
    // The open language list, null when closed.
    QWidget* currentDropdownPanel() const { return m_currentDropdownPanel; }

    // Replaces the text area's content (as is) and refits the height.
    void setTranslationText(const QString& text);
    void updateTextHeight();

    // Opens the captured text in the main window with this language.
    std::function<void(const QString& text, const LanguageItem& language)> onOpenInMainWindow;
    // Runs after the close button closed a compact pop-up.
    std::function<void()> onCompactClose;

    // Where replace pastes: the application that was in front when the
    // hosting panel was last shown (the panel sets it as it shows).
    void setPasteTarget(std::optional<platform::RunningApplication> target) {
        m_pasteTarget = std::move(target);
    }

    // For tests and the panel.
    const QString& sourceText() const { return m_sourceText; }
    const LanguageItem& selectedLanguage() const { return m_selectedLanguage; }
    QString translationText() const;
    int textAreaHeight() const;
    bool showsVerticalScroller() const;
    QPushButton* languageButton() const { return m_languageButton; }
    QToolButton* closeButton() const { return m_closeButton; }
    QPushButton* copyButton() const { return m_copyButton; }
    QPushButton* editButton() const { return m_editButton; }
    QPushButton* insertButton() const { return m_insertButton; }
    // The line that says the translation waits on the clipboard, shown when
    // replace could not type it; hidden otherwise.
    QLabel* clipboardNotice() const { return m_clipboardNotice; }
    QTextEdit* textView() const { return m_textView; }
    QList<LanguageCell*> languageCells() const { return m_cachedLanguageCells; }

    void languageButtonTapped();
    void closeButtonTapped();
    void copyButtonTapped();
    void editButtonTapped();
    void insertButtonTapped();
    void selectLanguage(const LanguageItem& language);

Q_SIGNALS:
    // The content's height changed; the hosting panel refits itself.
    void contentSizeChanged();
    // The pop-up is done with (its close button, or an action that leaves
    // it); the hosting panel closes.
    void closeRequested();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildViews();
    void applyAppearanceColors();
    void applyCompactMode();
    void openDropdown();
    void closeDropdown();
    QWidget* makeDropdownPanel();
    void closeHostingPanel();
    QString messagePrefix() const;
    void showOutcome(int generation, const QString& text);
    void setClipboardNoticeVisible(bool visible);

    QLabel* m_logoImageView = nullptr;
    QPushButton* m_languageButton = nullptr;
    QToolButton* m_closeButton = nullptr;
    QTextEdit* m_textView = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_editButton = nullptr;
    QPushButton* m_insertButton = nullptr;
    QLabel* m_clipboardNotice = nullptr;
    QFrame* m_textContainer = nullptr;
    int m_textHeight = Layout::minTextHeight;
    LanguageItem m_selectedLanguage;
    QPointer<QWidget> m_currentDropdownPanel;
    bool m_dropdownClickMonitor = false;
    QPointer<QWidget> m_cachedDropdownPanel;
    QList<LanguageCell*> m_cachedLanguageCells;
    bool m_compactMode = false;
    QString m_sourceText;
    std::optional<platform::RunningApplication> m_pasteTarget;
    // Each translate operation gets the next number; an outcome whose number
    // is not the latest belongs to a cancelled operation and is dropped.
    int m_translationGeneration = 0;

private:
    std::shared_ptr<TextTranslatorService> textService() const;
    ScreenServices m_services;
};
