#pragma once

#include <QAbstractButton>

// An on/off switch: a pill whose knob sits on the right, over the accent
// colour, while it is on. A click or Space flips it (it is a checkable
// button).
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {32, 18}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The pill's colour now: the accent while on.
    QColor trackColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
