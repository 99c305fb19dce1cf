#include "commonui/views/FocusRing.h"

#include "commonui/views/LabelColors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QSet>

// Whether the keyboard is in use, for the whole application: a key press
// turns it on, a click turns it off and hides the rings that show only for
// the keyboard. One watcher for every ring, on the application.
class FocusRingKeyboardUse final : public QObject {
public:
    static FocusRingKeyboardUse& instance() {
        static FocusRingKeyboardUse* watcher = [] {
            auto* created = new FocusRingKeyboardUse(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(created);
            return created;
        }();
        return *watcher;
    }

    bool inUse = false;
    QSet<FocusRing*> rings;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt &&
                key != Qt::Key_Meta && key != Qt::Key_Super_L && key != Qt::Key_Super_R)
                inUse = true;
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            inUse = false;
            for (FocusRing* ring : std::as_const(rings))
                ring->pointerUsed();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;
};

FocusRing::FocusRing(QWidget* control, qreal radius, Shown shown)
    : QWidget(control), m_control(control), m_radius(radius), m_shown(shown) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    control->installEventFilter(this);
    if (QCoreApplication::instance())
        FocusRingKeyboardUse::instance().rings.insert(this);
}

FocusRing::~FocusRing() {
    if (QCoreApplication::instance())
        FocusRingKeyboardUse::instance().rings.remove(this);
}

FocusRing* FocusRing::attach(QWidget* control, qreal radius, Shown shown) {
    if (!control)
        return nullptr;
    if (FocusRing* ring = of(control)) {
        ring->m_radius = radius;
        ring->m_shown = shown;
        ring->update();
        return ring;
    }
    return new FocusRing(control, radius, shown);
}

FocusRing* FocusRing::of(const QWidget* control) {
    return control ? control->findChild<FocusRing*>(QString(), Qt::FindDirectChildrenOnly)
                   : nullptr;
}

QColor FocusRing::color(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    QColor ring = palette.color(QPalette::Active, QPalette::Highlight);
    const bool darkWindow = LabelColors::luminance(window) < 0.18;
    // A little above 3:1, for the bars and panels a shade off the window.
    for (int i = 0; i < 12 && LabelColors::contrast(ring, window) < 3.4; ++i)
        ring = darkWindow ? ring.lighter(115) : ring.darker(115);
    return QColor::fromRgb(ring.rgb());
}

QColor FocusRing::color(const QPalette& palette, const QColor& fill) {
    const QColor ring = color(palette);
    if (!fill.isValid() || fill.alpha() == 0)
        return ring;
    // A see-through fill shows the window through it.
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const double a = fill.alphaF();
    const QColor under = QColor::fromRgbF(float(fill.redF() * a + window.redF() * (1 - a)),
                                          float(fill.greenF() * a + window.greenF() * (1 - a)),
                                          float(fill.blueF() * a + window.blueF() * (1 - a)));
    if (LabelColors::contrast(ring, under) >= 3.4)
        return ring;
    // White or black, whichever stands out more from both the fill and the
    // window round the control: white on a dark window, black on a light one.
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    const auto weaker = [&](const QColor& ring) {
        return qMin(LabelColors::contrast(ring, under), LabelColors::contrast(ring, window));
    };
    const QColor plain = weaker(white) >= weaker(black) ? white : black;
    if (weaker(plain) >= 3.0)
        return plain;
    // Neither stands out from both (a dark fill on a light window, or the
    // reverse): the accent's shade that stands out most from both.
    QColor best = plain;
    float hue = 0, saturation = 0, lightness = 0;
    ring.getHslF(&hue, &saturation, &lightness);
    for (int step = 0; step <= 100; ++step) {
        const QColor shade = QColor::fromHslF(hue, saturation, float(step) / 100);
        if (weaker(shade) > weaker(best))
            best = shade;
    }
    return QColor::fromRgb(best.rgb());
}

void FocusRing::setFill(std::function<QColor()> fill) {
    m_fill = std::move(fill);
    update();
}

void FocusRing::setInsets(const QMargins& insets) {
    m_insets = insets;
    place();
}

QColor FocusRing::ringColor() const {
    return m_fill ? color(palette(), m_fill()) : color(palette());
}

void FocusRing::pointerUsed() {
    m_keptShown = false;
    if (m_shown == Shown::byKeyboard && isVisible())
        hide();
}

namespace {

// Enter or Return with no modifier (the keypad's Enter carries its own).
bool isEnter(const QKeyEvent* key) {
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           modifiers == Qt::NoModifier;
}

} // namespace

void FocusRing::place() {
    setGeometry(m_control->rect().marginsRemoved(m_insets));
    raise();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_control) {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // The focused button or tile answers Enter itself.
            if (m_shown == Shown::byKeyboard && isEnter(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            auto* button = qobject_cast<QAbstractButton*>(m_control);
            if (m_shown == Shown::byKeyboard && button && isEnter(key)) {
                if (!key->isAutoRepeat() && button->isEnabled())
                    button->click();
                key->accept();
                return true;
            }
            break;
        }
        case QEvent::FocusIn: {
            // Tab, Shift+Tab and shortcuts show the ring; a click does not.
            // Focus given back with the window or after a menu shows it only
            // if it showed when the focus left; focus moved by the program
            // shows it while the keyboard is in use. (Hiding the focused
            // control after a click passes the focus on as if by Tab: no
            // ring then either.)
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            bool visible = false;
            switch (reason) {
            case Qt::ActiveWindowFocusReason:
            case Qt::PopupFocusReason:
                visible = m_keptShown;
                break;
            case Qt::MouseFocusReason:
                break;
            default:
                visible = FocusRingKeyboardUse::instance().inUse;
                break;
            }
            if (m_shown == Shown::always || visible) {
                place();
                show();
            }
            m_keptShown = false;
            break;
        }
        case QEvent::FocusOut: {
            // Kept for the focus's return when it leaves with its window,
            // for a menu, or for a control in another window (a panel that
            // takes the keyboard).
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const QWidget* next = QApplication::focusWidget();
            m_keptShown = isVisible() && (reason == Qt::ActiveWindowFocusReason ||
                                          reason == Qt::PopupFocusReason ||
                                          (next && next->window() != m_control->window()));
            hide();
            break;
        }
        case QEvent::Resize:
            // Followed whether the ring shows or not: showing it lays out
            // the widgets above it first, and a control resized then (a
            // title changed while the focus was away) is resized before the
            // ring counts as visible.
            place();
            break;
        case QEvent::ChildAdded:
            // Stays above what the control adds later.
            if (isVisible())
                raise();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ringColor());
    pen.setWidthF(kWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal half = kWidth / 2.0;
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    const qreal radius = qMax<qreal>(0, m_radius - half);
    painter.drawRoundedRect(box, radius, radius);
}
