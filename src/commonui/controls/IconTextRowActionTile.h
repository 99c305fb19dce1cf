#pragma once

#include "core/AppConstants.h"

#include <QIcon>
#include <QWidget>
#include <functional>

class QLabel;
class QGraphicsOpacityEffect;

// Colours and widths of every state of an IconTextRowActionTile. Colours
// are resolved for the tile's palette (light or dark) when they are used.
struct IconTextRowActionTileStyle {
    qreal cornerRadius = 10;
    qreal borderWidth = 1;
    qreal borderWidthSelected = 1.5;
    qreal hoverBorderExtra = 0; // added to borderWidth while hovered

    DynamicColor bgNormal;
    DynamicColor bgPressed;
    DynamicColor bgSelected;
    DynamicColor bgDisabled;
    DynamicColor borderNormal;
    DynamicColor borderPressed;
    DynamicColor borderSelected;
    DynamicColor borderHover;
    DynamicColor borderDisabled;
    DynamicColor titleNormal;
    DynamicColor titlePressed;
    DynamicColor titleSelected;
    DynamicColor titleDisabled;
    DynamicColor subtitleNormal;
    DynamicColor subtitlePressed;
    DynamicColor subtitleSelected;
    DynamicColor subtitleDisabled;

    // Built once per process; every tile starts with a copy.
    static const IconTextRowActionTileStyle& defaultStyle();
};

// A clickable row of an icon, a title and a subtitle on a rounded tile whose
// border, background and text colours follow its state: normal, hovered,
// pressed, selected and disabled (QWidget::setEnabled). A click is a press
// and a release inside the tile, or Space or Return while it has the focus;
// a disabled tile fades to 0.55 and ignores the mouse.
class IconTextRowActionTile : public QWidget {
    Q_OBJECT
public:
    using ClickHandler = std::function<void(IconTextRowActionTile*)>;

    explicit IconTextRowActionTile(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setIcon(const QIcon& icon);
    // Replaces the click handler.
    void onClick(ClickHandler handler);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    const IconTextRowActionTileStyle& tileStyle() const { return m_style; }
    void setTileStyle(const IconTextRowActionTileStyle& style);

    bool isHovering() const { return m_hovering; }
    bool isPressed() const { return m_pressed; }

    // The colours and width as painted now, and the tile's opacity.
    QColor backgroundColor() const;
    QColor borderColor() const;
    qreal borderWidth() const;
    QColor titleColor() const;
    QColor subtitleColor() const;
    qreal alphaValue() const;

    QWidget* contentView() const { return m_contentView; }
    QLabel* iconView() const { return m_iconView; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* subtitleLabel() const { return m_subtitleLabel; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Colors {
        QColor background, border, title, subtitle;
        qreal borderWidth;
    };
    Colors currentColors() const;
    void applyState();
    void setHovering(bool hovering);
    void setPressed(bool pressed);

    IconTextRowActionTileStyle m_style;
    bool m_selected = false;
    ClickHandler m_onClick;
    bool m_hovering = false;
    bool m_pressed = false;

    QWidget* m_contentView;
    QLabel* m_iconView;
    QLabel* m_titleLabel;
    QLabel* m_subtitleLabel;
    QGraphicsOpacityEffect* m_fade;
};
