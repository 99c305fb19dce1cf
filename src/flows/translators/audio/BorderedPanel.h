#pragma once

#include <QColor>
#include <QWidget>

namespace audioscreen {

// A panel with rounded corners and a thin border in the colour the screen
// gives it.
class BorderedPanel : public QWidget {
public:
    static constexpr qreal kCornerRadius = 8;
    using QWidget::QWidget;

    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_borderColor;
};

} // namespace audioscreen
