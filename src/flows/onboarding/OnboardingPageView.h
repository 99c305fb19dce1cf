#pragma once

#include "commonui/views/ViewController.h"

#include <QIcon>
#include <QWidget>

class QLabel;

// The root view of every onboarding page: `contentContainer` fills it and
// takes the page's own content.
class OnboardingPageView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingPageView(QWidget* parent = nullptr);
    QWidget* contentContainer() const { return m_contentContainer; }

private:
    QWidget* m_contentContainer;
};

// The smallest page: one centred title, kept 32 pixels clear of the sides.
class OnboardingPageStub : public ViewController {
    Q_OBJECT
public:
    explicit OnboardingPageStub(const QString& titleText, QObject* parent = nullptr);
    QString titleText() const { return m_titleText; }

protected:
    QWidget* loadView() override;

private:
    QString m_titleText;
};

namespace onboarding {

// A label of the pages: plain text, `size` pixels, in a palette colour.
QLabel* makeLabel(const QString& text, qreal size, int weight, int level, QWidget* parent);
// The same, wrapping at word boundaries.
QLabel* makeWrappingLabel(const QString& text, qreal size, int weight, int level,
                          QWidget* parent);

// An image drawn whole and centred, scaled up or down with its proportions
// kept; empty without an image.
class AspectImageView : public QWidget {
public:
    explicit AspectImageView(const QIcon& image, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QIcon m_image;
};

// The two-column page body of the welcome and permission pages: the text
// column 48 pixels from the left, 42 % of the width wide and vertically
// centred; the illustration on a tinted rounded panel filling the rest, 48
// pixels from the top, right and bottom, the picture 24 pixels inside it.
class TwoColumnBody : public QWidget {
public:
    TwoColumnBody(QWidget* column, const QIcon& illustration, QWidget* parent);
    QWidget* column() const { return m_column; }
    QWidget* panel() const { return m_panel; }

protected:
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* event) override;

private:
    void place();
    QWidget* m_column;
    QWidget* m_panel;
    AspectImageView* m_image;
};

} // namespace onboarding
