#pragma once

#include <QToolButton>

// A borderless button that shows one system symbol drawn in a colour taken
// from its palette (the text colour, the muted text colour, the accent
// colour or the failure red), so it follows the light or dark appearance.
class TintedSymbolButton : public QToolButton {
    Q_OBJECT
public:
    enum class Tint { label, secondary, accent, red };

    explicit TintedSymbolButton(const QString& symbolName = QString(), int iconSize = 16,
                          QWidget* parent = nullptr);

    void setSymbol(const QString& symbolName);
    QString symbolName() const { return m_symbolName; }

    void setTint(Tint tint);
    Tint tint() const { return m_tint; }
    // The colour the symbol is drawn in now.
    QColor tintColor() const;

    QSize sizeHint() const override;

protected:
    // Only the symbol is drawn: no bezel in any state (the state shows in
    // the tint).
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();

    QString m_symbolName;
    Tint m_tint = Tint::label;
};
