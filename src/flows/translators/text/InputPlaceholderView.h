#pragma once

#include "flows/ServiceGetter.h"
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AppStateReadable;
class QHBoxLayout;
class QLabel;

// The hint that fills the empty source pane: "type or paste text", then a
// second line naming the global translate shortcut in a small bordered
// badge. It is a passive overlay: every mouse event over it goes to the
// view underneath.
class InputPlaceholderView : public QWidget {
    Q_OBJECT
public:
    // `appState` answers the settings that hold the text size and the
    // shortcut shown.
    explicit InputPlaceholderView(ServiceGetter<AppStateReadable> appState,
                                  QWidget* parent = nullptr);

    // Reads the translate shortcut from the settings and rewrites the badge
    // and the hint after it.
    void refreshShortcut();
    // The first line's font: the light system font of that size.
    void setTitleFontSize(double size);

    // "(press Ctrl twice)" for a shortcut made of one modifier pressed
    // twice; nothing for any other shortcut.
    static std::optional<QString> doublePressHint(const QString& shortcut);
    // The text shown in the badge for a stored shortcut.
    static QString badgeText(const QString& shortcut);

    QLabel* titleLabel() const { return m_titleLabel; }
    QWidget* subtitleStack() const { return m_subtitleStack; }
    QLabel* badgeLabel() const { return m_badgeLabel; }
    QLabel* suffixLabel() const { return m_suffixLabel; }

private:
    void setUp();
    // The badge's bordered container and the label inside it.
    static std::pair<QWidget*, QLabel*> makeBadge(const QString& text);

    ServiceGetter<AppStateReadable> m_appState;
    QLabel* m_titleLabel = nullptr;
    QWidget* m_subtitleStack = nullptr;
    QLabel* m_badgeLabel = nullptr;
    QLabel* m_suffixLabel = nullptr;
};
