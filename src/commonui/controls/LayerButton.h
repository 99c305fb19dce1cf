#pragma once

#include "core/AppConstants.h"

#include <QAbstractButton>
#include <QIcon>
#include <optional>

class QVariantAnimation;

// The application's push button: a rounded background, an optional border
// and a title painted by the button itself, in one of three colour types and
// three sizes. Its colours follow the button's own palette (light or dark),
// so an appearance change repaints it without any call by the screen. It can
// grow to fit its title above a minimum width, show a spinner in place of
// its title while work runs, and show an image before its title.
class LayerButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class ButtonType { Primary, Secondary, Clear };
    enum class ButtonSize { Full, Small, Tiny };
    // The diameter class of the loading spinner.
    enum class SpinnerSize { Regular, Small, Mini };

    struct Metrics {
        qreal height;
        qreal fontSize;
        qreal cornerRadius;
        bool operator==(const Metrics&) const = default;
    };
    static Metrics metrics(ButtonSize size);

    // The factories every screen uses: a configured button of that size.
    static LayerButton* make(ButtonType type, const QString& title, QWidget* parent = nullptr);
    static LayerButton* makeSmall(ButtonType type, const QString& title, QWidget* parent = nullptr);
    static LayerButton* makeTiny(ButtonType type, const QString& title, QWidget* parent = nullptr);

    // An unstyled button; configure() gives it a type and a size.
    explicit LayerButton(QWidget* parent = nullptr);
    // A primary button with custom colours and no size metrics (14-pixel
    // title, corner radius 8).
    LayerButton(const QString& title, const DynamicColor& backgroundColor,
                const DynamicColor& tintColor, QWidget* parent = nullptr);
    // A secondary button on a translucent grey background.
    explicit LayerButton(const QString& title, QWidget* parent = nullptr);

    // Applies the type's colours and the size's metrics (fixed height, corner
    // radius, font) and sets the title. Called once, right after construction.
    void configure(ButtonType type, ButtonSize size, const QString& title);

    ButtonType buttonType() const { return m_buttonType; }

    QString title() const { return text(); }
    // Sets a plain title (dropping an image set with the title) and resizes
    // the button when it has a minimum width.
    void setTitle(const QString& title);
    // The title with `image` before it, tinted in the title colour and twice
    // the font's size tall; a null image gives the plain title.
    void setTitle(const QString& title, const QIcon& image);
    QIcon titleImage() const { return m_titleImage; }

    // The background colour; none paints no background.
    void setBackgroundColor(const std::optional<DynamicColor>& color);
    // Repaints with the colours resolved for the button's current palette.
    void updateColors();

    // Colours and metrics as they are painted now (resolved for the button's
    // palette); no background gives an invalid colour.
    QColor backgroundColor() const;
    QColor borderColor() const;
    QColor titleColor() const;
    qreal borderWidth() const { return m_borderWidth; }
    qreal cornerRadius() const { return m_cornerRadius; }

    // A minimum width of 0 or less leaves the width to the title; otherwise
    // the width is fixed to the larger of it and the title's width plus the
    // padding on both sides, and follows every title change.
    void setSizing(qreal minWidth, qreal horizontalPadding = 16);
    void updateWidthConstraint();
    qreal minWidth() const { return m_minWidth; }
    qreal horizontalPadding() const { return m_horizontalPadding; }

    // Shows a spinner in place of the title and disables the button until
    // stopLoading(), which restores the title the button had before loading
    // began (a repeated start keeps it) and enables the button again.
    void startLoading(SpinnerSize size = SpinnerSize::Small);
    void stopLoading();
    bool isLoading() const { return m_savedTitle.has_value(); }
    // Made on the first start and kept; null before.
    QWidget* spinner() const { return m_spinner; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setupLayer();
    void placeSpinner();
    bool isDarkAppearance() const;

    std::optional<DynamicColor> m_backgroundColor;
    bool m_windowBackground = false; // the clear type paints the window colour
    std::optional<DynamicColor> m_borderColor;
    qreal m_borderWidth = 0;
    DynamicColor m_tintColor{Qt::white, Qt::white};
    qreal m_cornerRadius = 8;
    ButtonType m_buttonType = ButtonType::Primary;
    QWidget* m_spinner = nullptr;
    std::optional<QString> m_savedTitle;
    QIcon m_savedImage;
    QIcon m_titleImage;
    qreal m_minWidth = 0;
    qreal m_horizontalPadding = 16;
    std::optional<int> m_fixedHeight;
};
