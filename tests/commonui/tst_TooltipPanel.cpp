/*
 * Tests the single shared TooltipPanel and the per-view setup behind it. setCustomTooltip adds a
 * TooltipTracker child to a view. An enter event then starts a delayed show, while a leave, a
 * click, a wheel turn or deleting the view hides the panel. init sets the delay to 60 ms and
 * builds a window with two buttons. cleanup destroys that window, hides the shared panel and sets
 * the delay to 800 ms, because the panel outlives each test. The checks cover placement above the
 * view, staying inside the screen, the cut-out mask, wrapping and colours.
 */
#include "commonui/views/TooltipPanel.h"
#include "platform/Appearance.h"
#include "platform/Compositing.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using namespace std::chrono_literals;
using platform::Appearance;

namespace {

// The enter event is sent synchronously at (2,2) with its global point, so a tracker sees hover
// without any real cursor.
void sendEnterEvent(QWidget* widget) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(widget, &enter);
}

void sendLeaveEvent(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// Counts TooltipTracker objects below the view. This shows that setting a tooltip twice adds none
// and that clearing it removes the tracker.
int trackers(const QWidget* view) {
    return int(view->findChildren<TooltipTracker*>().size());
}

} // namespace

class TooltipPanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    QPushButton* m_first = nullptr;
    QPushButton* m_second = nullptr;
    // Every view is served by this one instance, which is why cleanup must hide it.
    TooltipPanel& panel() { return TooltipPanel::shared(); }

private Q_SLOTS:
    void init() {
        // 60 ms keeps the QTRY waits short. The 150 ms waits elsewhere exceed it, so they prove
        // that nothing appears.
        setCustomTooltipDelay(60ms);
        m_window = std::make_unique<QWidget>();
        m_window->setPalette(Appearance::lightPalette());
        auto* layout = new QVBoxLayout(m_window.get());
        m_first = new QPushButton("First");
        m_second = new QPushButton("Second");
        layout->addWidget(m_first);
        layout->addWidget(m_second);
        m_window->move(300, 300);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() {
        // The window and its trackers go first, then the shared panel is hidden so that no test
        // starts with it showing.
        m_window.reset();
        panel().hidePanel();
        setCustomTooltipDelay(800ms);
    }

    void showsAfterTheDelayCentredAboveTheView() {
        QCOMPARE(customTooltipDelay(), 60ms);
        setCustomTooltip(m_first, QString("Swap languages"));
        QCOMPARE(customTooltip(m_first), std::optional<QString>("Swap languages"));
        sendEnterEvent(m_first);
        // The panel is still hidden right after the enter event because showing waits out the
        // delay. The QTRY loop then gives it time.
        QVERIFY(!panel().isVisible());
        QTRY_VERIFY(panel().isVisible());
        QCOMPARE(panel().text(), QString("Swap languages"));
        QCOMPARE(panel().shownFor(), m_first);
        // The panel neither takes focus nor activates, so the window under the cursor keeps both.
        QVERIFY(panel().windowFlags() & Qt::WindowDoesNotAcceptFocus);
        QVERIFY(panel().testAttribute(Qt::WA_ShowWithoutActivating));

        const QRect anchor(m_first->mapToGlobal(QPoint(0, 0)), m_first->size());
        const QRect frame = panel().geometry();
        QVERIFY(qAbs(frame.center().x() - anchor.center().x()) <= 1);
        // bottom() + 1 is the first row below the frame, and that row sits 4 px above the view's
        // top.
        QCOMPARE(frame.bottom() + 1, anchor.top() - 4);
        // The arrow hangs centred under the bubble.
        QCOMPARE(panel().arrowView()->geometry().size(), QSize(14, 8));
        // The 14x8 arrow is centred on the panel to within 1 px.
        QVERIFY(qAbs(panel().arrowView()->geometry().center().x() - panel().width() / 2) <= 1);

        sendLeaveEvent(m_first);
        QVERIFY(!panel().isVisible());
    }

    // Near the screen's edges the bubble moves into the available area and
    // its arrow still points at the view.
    void staysInsideTheScreenNearItsEdges() {
        const QRect area = m_window->screen()->availableGeometry();
        // showText shows the panel at once. With the window at the area's top-left there is no
        // room above it, yet the panel stays inside the area and the arrow stays over the button's
        // centre.
        m_window->move(area.topLeft());
        panel().showText(QString("A tooltip text that is rather long"), m_first);
        QVERIFY(area.contains(panel().geometry()));
        const QRect arrow(panel().arrowView()->mapToGlobal(QPoint(0, 0)),
                          panel().arrowView()->size());
        QVERIFY(qAbs(arrow.center().x() - m_first->mapToGlobal(m_first->rect().center()).x()) <= 1);

        // Moving the window so only 60 px remain before the right edge forces a sideways shift.
        m_window->move(area.right() - 60, area.top());
        panel().showText(QString("A tooltip text that is rather long"), m_first);
        QVERIFY(area.contains(panel().geometry()));
    }

    // Without a compositing manager the transparent corners would show
    // black: the window is cut to the bubble and its arrow instead.
    void withoutCompositingTheShapeIsCutOut() {
        platform::setTranslucentWindowsForTesting(false);
        panel().showText(QString("Copy"), m_first);
        const QRegion shape = panel().mask();
        const int w = panel().width();
        const int h = panel().height();
        // The bubble ends 8 px above the panel's bottom, where the arrow's 8 px height begins.
        const int bubbleBottom = h - 8;
        QVERIFY(!shape.isEmpty());
        QVERIFY(shape.contains(QPoint(w / 2, bubbleBottom / 2)));
        QVERIFY(shape.contains(QPoint(w / 2, h - 3)));
        // The rounded corners and the sides of the arrow are cut.
        for (const QPoint outside :
             {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, bubbleBottom - 1),
              QPoint(w - 1, bubbleBottom - 1), QPoint(2, h - 2), QPoint(w - 3, h - 2)})
            QVERIFY2(!shape.contains(outside),
                     qPrintable(QString("%1,%2").arg(outside.x()).arg(outside.y())));

        // Where transparent pixels show as they are, no mask.
        platform::setTranslucentWindowsForTesting(true);
        panel().showText(QString("Copy"), m_second);
        QVERIFY(panel().mask().isEmpty());
        platform::setTranslucentWindowsForTesting(std::nullopt);
    }

    void leavingOrEmptyTextShowsNothing() {
        setCustomTooltip(m_first, QString("History"));
        sendEnterEvent(m_first);
        // Leaving after 20 ms, before the 60 ms delay is up, cancels the pending show, and the 150
        // ms wait confirms it.
        QTest::qWait(20);
        sendLeaveEvent(m_first);
        QTest::qWait(150);
        QVERIFY(!panel().isVisible());

        // An empty text still installs a tracker, but hovering shows nothing.
        setCustomTooltip(m_second, QString());
        QCOMPARE(trackers(m_second), 1);
        sendEnterEvent(m_second);
        QTest::qWait(150);
        QVERIFY(!panel().isVisible());
    }

    void onePanelServesEveryView() {
        setCustomTooltip(m_first, QString("First tip"));
        setCustomTooltip(m_second, QString("Second tip"));
        sendEnterEvent(m_first);
        QTRY_COMPARE(panel().shownFor(), m_first);
        sendLeaveEvent(m_first);
        sendEnterEvent(m_second);
        QTRY_COMPARE(panel().shownFor(), m_second);
        QCOMPARE(panel().text(), QString("Second tip"));
        int panels = 0;
        // Only one top-level TooltipPanel exists after serving both views.
        for (QWidget* widget : QApplication::topLevelWidgets())
            panels += qobject_cast<TooltipPanel*>(widget) ? 1 : 0;
        QCOMPARE(panels, 1);
    }

    void settingAndClearingTheText() {
        m_first->setToolTip("system tip");
        setCustomTooltip(m_first, QString("Copy"));
        // Setting the same text twice keeps a single tracker and clears the view's own toolTip.
        setCustomTooltip(m_first, QString("Copy"));
        QCOMPARE(trackers(m_first), 1);
        QVERIFY(m_first->toolTip().isEmpty());

        // Clearing a view that never had one installs nothing but hides the panel.
        sendEnterEvent(m_first);
        QTRY_VERIFY(panel().isVisible());
        m_second->setToolTip("system tip");
        // nullopt on a view that never had a custom tooltip hides the panel shown for the other
        // view, adds no tracker and clears the system tooltip.
        setCustomTooltip(m_second, std::nullopt);
        QVERIFY(!panel().isVisible());
        QCOMPARE(trackers(m_second), 0);
        QVERIFY(m_second->toolTip().isEmpty());
        QCOMPARE(customTooltip(m_second), std::nullopt);

        // Removing the tracker means a later enter never shows the panel.
        setCustomTooltip(m_first, std::nullopt);
        QCOMPARE(trackers(m_first), 0);
        sendEnterEvent(m_first);
        QTest::qWait(150);
        QVERIFY(!panel().isVisible());
    }

    void longTextWraps() {
        const QString text =
            QString("A rather long explanation of what this button does ").repeated(4);
        setCustomTooltip(m_first, text);
        sendEnterEvent(m_first);
        QTRY_VERIFY(panel().isVisible());
        // Long text wraps within a 256 px label inside a panel no wider than 280 px, and the label
        // ends up taller than two lines.
        QVERIFY(panel().label()->width() <= 256);
        QVERIFY(panel().width() <= 280);
        QVERIFY(panel().label()->height() > 2 * panel().label()->fontMetrics().height());
        QCOMPARE(panel().label()->textFormat(), Qt::PlainText);
    }

    void coloursFollowTheViewsAppearance_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("bubble");
        QTest::addColumn<QColor>("text");
        // Light windows get a 0.15 grey bubble with white text, and dark windows get a white
        // bubble with black text. The arrow uses the bubble's colour.
        QTest::newRow("light") << false << QColor::fromRgbF(0.15f, 0.15f, 0.15f)
                               << QColor(Qt::white);
        QTest::newRow("dark") << true << QColor(Qt::white) << QColor(Qt::black);
    }
    void coloursFollowTheViewsAppearance() {
        QFETCH(bool, dark);
        QFETCH(QColor, bubble);
        QFETCH(QColor, text);
        m_window->setPalette(dark ? Appearance::darkPalette() : Appearance::lightPalette());
        setCustomTooltip(m_first, QString("Settings"));
        sendEnterEvent(m_first);
        QTRY_VERIFY(panel().isVisible());
        QCOMPARE(panel().bubbleColor(), bubble);
        QCOMPARE(panel().arrowView()->fillColor(), bubble);
        QCOMPARE(panel().textColor(), text);
    }

    void aClickHidesItAndStillReachesItsTarget() {
        setCustomTooltip(m_first, QString("Translate"));
        QSignalSpy clicks(m_second, &QPushButton::clicked);
        sendEnterEvent(m_first);
        QTRY_VERIFY(panel().isVisible());
        // A click on another button hides the panel, and the spy shows the click still reaches
        // that button.
        QTest::mouseClick(m_second, Qt::LeftButton);
        QVERIFY(!panel().isVisible());
        QCOMPARE(clicks.count(), 1);

        // Shown again on the next rest; a wheel turn hides it too.
        sendLeaveEvent(m_first);
        sendEnterEvent(m_first);
        QTRY_VERIFY(panel().isVisible());
        // A vertical wheel step of 120 sent to the other button also hides the panel.
        QWheelEvent wheel(QPointF(5, 5), m_second->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_second, &wheel);
        QVERIFY(!panel().isVisible());

        // A click on the view before the tooltip came keeps it from coming.
        sendLeaveEvent(m_first);
        sendEnterEvent(m_first);
        // Clicking the view during the delay clears the tracker's pending show, so the panel never
        // comes.
        QTest::mouseClick(m_first, Qt::LeftButton);
        auto* tracker = m_first->findChild<TooltipTracker*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(tracker && !tracker->isShowPending());
        QVERIFY(!panel().isVisible());
    }

    void aViewThatGoesAwayTakesItsTooltip() {
        setCustomTooltip(m_first, QString("Gone soon"));
        sendEnterEvent(m_first);
        QTRY_VERIFY(panel().isVisible());
        // Deleting the view while its tooltip shows hides the panel and resets shownFor. Nulling
        // m_first keeps the fixture from holding a dangling pointer.
        delete m_first;
        m_first = nullptr;
        QVERIFY(!panel().isVisible());
        QCOMPARE(panel().shownFor(), nullptr);
    }
};

QUORINDEL_TEST(TooltipPanelTest)
#include "tst_TooltipPanel.moc"
