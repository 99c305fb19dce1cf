/*
 * Tests how screen transitions are chosen and run: which animation the flow matrix picks between
 * translator screens, the geometry and dimming plans TransitionAnimator computes for each
 * animation kind, and how animate() moves views, adds an overlay and reports completion.
 * Table-driven tests pair a _data slot with a slot that fetches its columns. Stage gives each
 * animator test a shown container with two full-size views. describe turns an animation variant
 * into text so matrix results can be compared as strings. Tests of running animations poll with
 * QTRY_COMPARE, which spins the event loop until the condition holds or times out.
 */
#include "flows/translators/audio/AudioTranscriberController.h"
#include "flows/translators/doc/DocTranslatorController.h"
#include "flows/translators/image/ImageTranslatorController.h"
#include "flows/translators/site/SiteTranslatorController.h"
#include "flows/translators/text/TextTranslatorController.h"
#include "support/TestMain.h"
#include "commonui/transition/TransitionAnimator.h"
#include "shell/TransitionMatrix.h"

#include <QPointer>
#include <QTest>
#include <QWidget>

namespace {

// Derives from the text controller only to show that the flow matrix matches exact types: the row
// with this class expects a crossfade, not the reveal used between translator screens.
class SpecialTextController : public TextTranslatorController {};

using Class = std::optional<std::type_index>;

// Prints each alternative with its fields in declaration order, enums as their integer value and
// unset Reveal options as -1, so "reveal 0 0.3 0.9 0.15 0.05" means all three options were set.
QString describe(const TransitionAnimation& animation) {
    struct Visitor {
        QString operator()(const transition::Crossfade& value) const {
            return QString("crossfade %1").arg(value.duration);
        }
        QString operator()(const transition::Slide& value) const {
            return QString("slide %1 %2").arg(int(value.direction)).arg(value.duration);
        }
        QString operator()(const transition::Reveal& value) const {
            return QString("reveal %1 %2 %3 %4 %5")
                .arg(int(value.direction))
                .arg(value.duration)
                .arg(value.scale.value_or(-1))
                .arg(value.dimmingAlpha.value_or(-1))
                .arg(value.drag.value_or(-1));
        }
        QString operator()(const transition::Cover&) const { return "cover"; }
        QString operator()(const transition::None&) const { return "none"; }
    };
    // std::visit needs an overload for every alternative of TransitionAnimation, or this fails to
    // compile.
    return std::visit(Visitor{}, animation);
}

// A container with two views in it, the incoming one on top.
struct Stage {
    // Declared before the two views so it exists when their initializers pass it as parent.
    QWidget container;
    // QPointer turns null if the widget is deleted, so the checks below never touch a dangling
    // pointer.
    QPointer<QWidget> from = new QWidget(&container);
    QPointer<QWidget> to = new QWidget(&container);
    Stage() {
        container.resize(400, 300);
        // Both views fill the 400 x 300 rect, so the slide offsets equal the container's width and
        // height.
        from->setGeometry(container.rect());
        to->setGeometry(container.rect());
        // Shown so that isVisible() on a child can report true later.
        container.show();
    }
    // The outgoing view leaves the container; its owner deletes it.
    ~Stage() { delete from.data(); }
    // The container's children apart from the two views (the overlay).
    int extraChildren() const {
        int count = 0;
        // Direct children only, so widgets nested inside the views or the overlay are not counted.
        for (QWidget* child : container.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child != from && child != to)
                ++count;
        return count;
    }
};

} // namespace

// Q_OBJECT in a .cpp file needs the generated tst_Transition.moc included at the end.
class TransitionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty Class means there is no previous screen; every row sets the target.
    void flowMatrix_data() {
        QTest::addColumn<Class>("from");
        QTest::addColumn<Class>("to");
        QTest::addColumn<QString>("expected");
        const Class text = typeid(TextTranslatorController), doc = typeid(DocTranslatorController),
                    image = typeid(ImageTranslatorController),
                    site = typeid(SiteTranslatorController),
                    audio = typeid(AudioTranscriberController), other = typeid(QObject),
                    special = typeid(SpecialTextController);
        const QString reveal = "reveal 0 0.3 0.9 0.15 0.05";
        // With no previous screen the matrix animates nothing.
        QTest::newRow("nothing to text") << Class() << text << "none";
        QTest::newRow("text to doc") << text << doc << reveal;
        QTest::newRow("doc to text") << doc << text << reveal;
        QTest::newRow("audio to text, still left") << audio << text << reveal;
        QTest::newRow("image to site") << image << site << reveal;
        // The same translator screen on both sides still gets the reveal.
        QTest::newRow("same screen") << doc << doc << reveal;
        QTest::newRow("audio to other") << audio << other << "crossfade 0.2";
        QTest::newRow("other to audio") << other << audio << "crossfade 0.2";
        QTest::newRow("subclass is not the text screen") << special << doc << "crossfade 0.2";
    }
    void flowMatrix() {
        QFETCH(Class, from);
        QFETCH(Class, to);
        QFETCH(QString, expected);
        // Queried through the base reference so the call goes through the TransitionMatrix
        // interface.
        const FlowTransitionMatrix flowMatrix;
        const TransitionMatrix& matrix = flowMatrix;
        // Dereferencing `to` relies on every row giving a target.
        QCOMPARE(describe(matrix.transition(from, *to)), expected);
        // The base matrix answers "none" for every pair in the table.
        QCOMPARE(describe(BaseTransitionMatrix().transition(from, *to)), QString("none"));
    }

    void slideGeometry_data() {
        QTest::addColumn<SlideDirection>("direction");
        QTest::addColumn<QPointF>("incomingStart");
        QTest::addColumn<QPointF>("outgoingEnd");
        // Widget coordinates: y grows downwards, so "up" comes from below.
        QTest::newRow("left") << SlideDirection::left << QPointF(400, 0) << QPointF(-400, 0);
        QTest::newRow("right") << SlideDirection::right << QPointF(-400, 0) << QPointF(400, 0);
        QTest::newRow("up") << SlideDirection::up << QPointF(0, 300) << QPointF(0, -300);
        QTest::newRow("down") << SlideDirection::down << QPointF(0, -300) << QPointF(0, 300);
    }
    void slideGeometry() {
        QFETCH(SlideDirection, direction);
        QFETCH(QPointF, incomingStart);
        QFETCH(QPointF, outgoingEnd);
        const TransitionPlan plan =
            TransitionAnimator::plan(transition::Slide{direction, 0.25}, 400, 300, true);
        // Mapping the origin reads off the translation of the start transform.
        QCOMPARE(plan.incomingFrom.map(QPointF(0, 0)), incomingStart);
        QVERIFY(plan.incomingTo.isIdentity());
        QVERIFY(plan.outgoingFrom.isIdentity());
        QCOMPARE(plan.outgoingTo.map(QPointF(0, 0)), outgoingEnd);
        // Halfway through, the offset is half the start: for left that is (200, 0).
        QCOMPARE(TransitionAnimator::fractionalOffset(direction, 400, 300, 0.5), incomingStart / 2);
    }

    void revealAndCoverPlans() {
        // Between two translator screens in a 1000 x 700 area: the incoming
        // view grows from 0.9 of its size, shifted by the centring and the
        // drag, and its dimming fades out; the outgoing view leaves on top.
        const TransitionPlan reveal = TransitionAnimator::plan(
            transition::Reveal{SlideDirection::left, 0.3, 0.9, 0.15, 0.05}, 1000, 700, true);
        // Scale 0.9 makes the view 900 x 630; centring adds (50, 35) and the drag 0.05 x 1000 =
        // 50, so the origin lands at (100, 35).
        QCOMPARE(reveal.incomingFrom.map(QPointF(0, 0)), QPointF(100, 35));
        // The far corner: 50 + 900 + 50 = 1000 and 35 + 630 = 665.
        QCOMPARE(reveal.incomingFrom.map(QPointF(1000, 700)), QPointF(1000, 665));
        QVERIFY(reveal.incomingTo.isIdentity());
        // Leaving to the left moves the outgoing view one full width.
        QCOMPARE(reveal.outgoingTo.map(QPointF(0, 0)), QPointF(-1000, 0));
        QCOMPARE(reveal.incomingDimming, (std::pair<qreal, qreal>(0.15, 0)));
        QVERIFY(reveal.outgoingOnTop);
        QCOMPARE(reveal.duration, 0.3);

        const TransitionPlan plainReveal = TransitionAnimator::plan(
            transition::Reveal{SlideDirection::up, 0.3, {}, {}, {}}, 1000, 700, true);
        // Without scale, dimming or drag the incoming view does not move; only the outgoing view
        // slides.
        QVERIFY(plainReveal.incomingFrom.isIdentity());
        QVERIFY(!plainReveal.incomingDimming);
        QCOMPARE(plainReveal.outgoingTo.map(QPointF(0, 0)), QPointF(0, -700));
        const TransitionPlan dragOnly = TransitionAnimator::plan(
            transition::Reveal{SlideDirection::right, 0.3, {}, {}, 0.1}, 1000, 700, true);
        // Sliding right flips the drag: 0.1 x 1000 = 100 to the left.
        QCOMPARE(dragOnly.incomingFrom, QTransform::fromTranslate(-100, 0));

        // Cover: the incoming view always slides in on top; the outgoing
        // one shrinks and is pushed along only when asked.
        const TransitionPlan cover = TransitionAnimator::plan(
            transition::Cover{SlideDirection::left, 0.3, 0.5, 0.4, 0.1}, 1000, 700, true);
        QCOMPARE(cover.incomingFrom.map(QPointF(0, 0)), QPointF(1000, 0));
        // Scale 0.5 gives 500 x 350 centred at (250, 175); the push of 0.1 x 1000 = 100 moves it
        // left.
        QCOMPARE(cover.outgoingTo.map(QPointF(0, 0)), QPointF(250 - 100, 175));
        // The outgoing view darkens from 0 to 0.4 while it is covered.
        QCOMPARE(cover.outgoingDimming, (std::pair<qreal, qreal>(0, 0.4)));
        QVERIFY(!cover.outgoingOnTop);
        const TransitionPlan plainCover = TransitionAnimator::plan(
            transition::Cover{SlideDirection::down, 0.3, {}, 0.4, {}}, 1000, 700, false);
        QCOMPARE(plainCover.incomingFrom.map(QPointF(0, 0)), QPointF(0, -700));
        QVERIFY(plainCover.outgoingTo.isIdentity());
        QVERIFY(!plainCover.outgoingDimming); // nothing to dim

        const TransitionPlan crossfade =
            TransitionAnimator::plan(transition::Crossfade{0.2}, 1000, 700, true);
        // A crossfade fades the incoming view in from 0 and the outgoing view out to 0.
        QCOMPARE(crossfade.incomingOpacityFrom, 0.0);
        QCOMPARE(crossfade.outgoingOpacityTo, 0.0);
    }

    // None completes synchronously: the callback has already run once with true when animate
    // returns.
    void noneFinishesAtOnce() {
        Stage stage;
        TransitionAnimator animator;
        QList<bool> results;
        animator.animate(&stage.container, stage.from, stage.to, transition::None{},
                         [&](bool finished) { results << finished; });
        QCOMPARE(results, QList<bool>{true});
        QVERIFY(!animator.isAnimating());
        // The outgoing view is detached from the container; Stage's destructor deletes it.
        QVERIFY(!stage.from->parentWidget());
        QCOMPARE(stage.to->parentWidget(), &stage.container);

        // Without an outgoing view nothing else changes.
        animator.animate(&stage.container, nullptr, stage.to, transition::None{},
                         [&](bool finished) { results << finished; });
        QCOMPARE(results, (QList<bool>{true, true}));
        // No overlay is left behind after either call.
        QCOMPARE(stage.extraChildren(), 0);
    }

    // One row per animated kind; None is left out because it never stays running.
    void aRunningTransitionRefusesTheNext_data() {
        QTest::addColumn<TransitionAnimation>("animation");
        QTest::newRow("crossfade") << TransitionAnimation(transition::Crossfade{0.2});
        QTest::newRow("slide") << TransitionAnimation(transition::Slide{SlideDirection::up, 0.2});
        QTest::newRow("reveal") << TransitionAnimation(
            transition::Reveal{SlideDirection::left, 0.3, 0.9, 0.15, 0.05});
        QTest::newRow("cover") << TransitionAnimation(
            transition::Cover{SlideDirection::right, 0.2, 0.9, 0.3, 0.1});
    }
    void aRunningTransitionRefusesTheNext() {
        QFETCH(TransitionAnimation, animation);
        Stage stage;
        TransitionAnimator animator;
        QList<bool> first, second;
        animator.animate(&stage.container, stage.from, stage.to, animation,
                         [&](bool finished) { first << finished; });
        QVERIFY(animator.isAnimating());
        // A running transition adds exactly one extra child, the overlay.
        QCOMPARE(stage.extraChildren(), 1); // the overlay

        // Declared after stage so it is destroyed first; otherwise the container would delete it
        // and its stack destructor would run on a freed object.
        QWidget later(&stage.container);
        animator.animate(&stage.container, stage.to, &later, transition::None{},
                         [&](bool finished) { second << finished; });
        // The refused call reports false at once and moves neither of its views.
        QCOMPARE(second, QList<bool>{false});
        QCOMPARE(stage.to->parentWidget(), &stage.container);
        QCOMPARE(later.parentWidget(), &stage.container);

        // While it runs both views are in the container, the outgoing one
        // included.
        QCOMPARE(stage.from->parentWidget(), &stage.container);
        // Polled, since the transition finishes only once the event loop has run long enough.
        QTRY_COMPARE(first, QList<bool>{true});
        QVERIFY(!animator.isAnimating());
        QVERIFY(!stage.from->parentWidget());
        QVERIFY(stage.from->isHidden());
        QCOMPARE(stage.to->parentWidget(), &stage.container);
        QVERIFY(stage.to->isVisible());
        // Polled again so the check passes even if the overlay goes away after the callback.
        QTRY_COMPARE(stage.extraChildren(), 1); // the overlay went; `later` stays
        // The refused callback is never called a second time.
        QCOMPARE(second, QList<bool>{false});
    }

    void crossfadeWithoutAnOutgoingView() {
        Stage stage;
        TransitionAnimator animator;
        QList<bool> results;
        animator.animate(&stage.container, nullptr, stage.to, transition::Crossfade{0.1},
                         [&](bool finished) { results << finished; });
        QTRY_COMPARE(results, QList<bool>{true});
        // With no outgoing view, `from` is left untouched in the container.
        QCOMPARE(stage.from->parentWidget(), &stage.container);
    }

    void theTransitionEndsWithoutItsAnimator() {
        Stage stage;
        auto* animator = new TransitionAnimator;
        QList<bool> results;
        animator->animate(&stage.container, stage.from, stage.to, transition::Crossfade{0.1},
                          [&](bool finished) { results << finished; });
        // Deleting the animator mid-run does not cancel the transition: it still finishes with
        // true and detaches the outgoing view.
        delete animator;
        QTRY_COMPARE(results, QList<bool>{true});
        QVERIFY(!stage.from->parentWidget());
    }
};

QUORINDEL_TEST(TransitionTest)
#include "tst_Transition.moc"
