#pragma once

#include "services/languages/LanguageItem.h"

#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>

class QGraphicsOpacityEffect;
class QLabel;

// One selectable language in a list: a checkmark at the left and the
// language's display name. Selected shows the mark and a light accent tint;
// disabled dims the cell to half opacity and ignores clicks. A click (a
// release inside the cell) reports the cell's language.
class LanguageCell : public QWidget {
    Q_OBJECT
public:
    LanguageCell(const LanguageItem& languageItem, const QFont& font, const QColor& textColor,
                 QWidget* parent = nullptr);

    const LanguageItem& languageItem() const { return m_languageItem; }

    std::function<void(const LanguageItem&)> onClick;

    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    bool isDisabled() const { return m_isDisabled; }
    void setDisabled(bool disabled);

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

private:
    void applyState();

    LanguageItem m_languageItem;
    QColor m_cellTextColor;
    QLabel* m_checkmark;
    QLabel* m_label;
    QGraphicsOpacityEffect* m_opacity;
    bool m_isSelected = false;
    bool m_isDisabled = false;
};
