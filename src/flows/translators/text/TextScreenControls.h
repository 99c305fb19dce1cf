#pragma once

#include "commonui/views/BusySpinner.h"

#include <QColor>
#include <QIcon>
#include <QString>
#include <QToolButton>
#include <QWidget>

class QTimer;

// A frameless button of the text screen's bars: a system symbol drawn in a
// tint colour, with an optional title beside it. A symbol name that has no
// image leaves the button without one; size, title and action stay.
class SymbolButton : public QToolButton {
    Q_OBJECT
public:
    explicit SymbolButton(QWidget* parent = nullptr);

    void setSymbol(const QString& systemName, int pointSize);
    void setSymbol(const QString& systemName) { setSymbol(systemName, m_pointSize); }
    QString symbolName() const { return m_symbolName; }

    // The colour the symbol is drawn in.
    void setTint(const QColor& tint);
    QColor tint() const { return m_tint; }
    // True while the button follows the palette's text colour.
    bool hasLabelTint() const { return !m_tint.isValid(); }
    void setLabelTint() { setTint(QColor()); }

    // Leaves the symbol out of the button's own painting while something
    // else draws it (the microphone's breathing overlay).
    void setSymbolHidden(bool hidden);
    bool isSymbolHidden() const { return m_symbolHidden; }

    // The icon as the button would draw it now.
    QIcon symbolIcon() const;

protected:
    // Drawn by the style, without the style's own mark of the focus: the
    // focus ring shows it.
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();

    QString m_symbolName;
    int m_pointSize = 22;
    QColor m_tint;
    bool m_symbolHidden = false;
};

// One of the two rounded panes: it paints its background and a border
// whose colour and width show whether its text has the keyboard focus.
class PaneContainer : public QWidget {
    Q_OBJECT
public:
    explicit PaneContainer(QWidget* parent = nullptr);

    void setBorder(const QColor& color, qreal width);
    QColor borderColor() const { return m_borderColor; }
    qreal borderWidth() const { return m_borderWidth; }

    static constexpr qreal cornerRadius = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_borderColor;
    qreal m_borderWidth = 1.0;
};

// Draws a button's symbol scaled about the button's centre, above the
// panes, so that a symbol grown past the button's bounds is not cut off.
// It lets every mouse event through to the views beneath.
class BreathingOverlay : public QWidget {
    Q_OBJECT
public:
    explicit BreathingOverlay(QWidget* parent = nullptr);

    // Follows `button` (its centre, twice its size), drawing its symbol at
    // `scale` in `tint`.
    void present(SymbolButton* button, qreal scale, const QColor& tint);
    qreal scale() const { return m_scale; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_icon;
    QSize m_iconSize;
    qreal m_scale = 1.0;
};
