#pragma once

#include "services/languages/LanguageItem.h"

#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;

// One selectable language in a list: a checkmark at the left and the
// language's display name. Selected shows the mark and a light accent tint;
// disabled dims the cell to half opacity and ignores clicks; highlighted marks
// the keyboard's place. A click (a
// release inside the cell) reports the cell's language.
class LanguageCell : public QWidget {
    Q_OBJECT
public:
    LanguageCell(const LanguageItem& languageItem, const QFont& font, const QColor& textColor,
                 QWidget* parent = nullptr);
    // The name in the colour of `textRole` in the cell's palette of the
    // moment, so it follows a switch between light and dark.
    LanguageCell(const LanguageItem& languageItem, const QFont& font,
                 QPalette::ColorRole textRole, QWidget* parent = nullptr);

    const LanguageItem& languageItem() const { return m_languageItem; }

    std::function<void(const LanguageItem&)> onClick;

    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    bool isDisabled() const { return m_isDisabled; }
    void setDisabled(bool disabled);
    // The keyboard's place in the list: filled with the accent colour, the
    // name in the highlighted-text colour.
    bool isHighlighted() const { return m_isHighlighted; }
    void setHighlighted(bool highlighted);

    // What the cell shows (tests).
    QString text() const;
    bool isCheckmarkShown() const;
    QPixmap checkmarkPixmap() const;
    QColor currentTextColor() const;
    qreal opacity() const;
    bool isTinted() const { return m_isSelected && !m_isDisabled; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyState();
    QColor cellTextColor() const;

    LanguageItem m_languageItem;
    QColor m_cellTextColor;
    std::optional<QPalette::ColorRole> m_textRole;
    QLabel* m_checkmark;
    QLabel* m_label;
    QGraphicsOpacityEffect* m_opacity;
    bool m_isSelected = false;
    bool m_isDisabled = false;
    bool m_isHighlighted = false;
};
