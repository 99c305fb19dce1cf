/*
 * Checks the shared Appearance instance. Forcing a scheme sets the application palette and emits
 * changed once for each real change, and a palette set from outside is also reported. Both
 * built-in palettes must keep the main text-on-background pairs at a contrast of at least 4.5,
 * measured with the usual sRGB relative-luminance formula.
 */
#include "platform/Appearance.h"

#include <QApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

using platform::Appearance;
using Scheme = Appearance::Scheme;

namespace {

double luminance(const QColor& c) {
    const auto channel = [](double v) {
        // Small values are scaled linearly; larger ones are raised to the power 2.4.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights sum to 1, so white gives 1.0 and black gives 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // The ratio is at least 1 whatever the argument order; white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class AppearanceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void forceFlipsSchemeAndSignalsOnce();
    void desktopPaletteChangeIsSeen();
    void palettesAreReadable_data();
    void palettesAreReadable();
};

void AppearanceTest::forceFlipsSchemeAndSignalsOnce() {
    const QPalette original = QApplication::palette();
    // The palette is restored because the instance and the application palette outlive this test.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    Appearance& appearance = Appearance::instance();
    // Starting from Light before the spy exists makes the switch to Dark a real change and keeps
    // earlier emissions out of the count.
    appearance.force(Scheme::Light);
    QSignalSpy spy(&appearance, &Appearance::changed);

    appearance.force(Scheme::Dark);
    QVERIFY(appearance.isForced());
    QCOMPARE(appearance.current(), Scheme::Dark);
    QVERIFY(appearance.isDark());
    QVERIFY(Appearance::isDarkPalette(QApplication::palette()));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<Scheme>(), Scheme::Dark);

    // Forcing the scheme already in effect emits nothing.
    appearance.force(Scheme::Dark);
    QCOMPARE(spy.count(), 1);

    appearance.force(Scheme::Light);
    QCOMPARE(appearance.current(), Scheme::Light);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).value<Scheme>(), Scheme::Light);
}

void AppearanceTest::desktopPaletteChangeIsSeen() {
    const QPalette original = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    Appearance& appearance = Appearance::instance();
    // Light is set through QGuiApplication, not force, before spying, so the dark palette that
    // follows is a change from outside.
    QGuiApplication::setPalette(Appearance::lightPalette());
    QSignalSpy spy(&appearance, &Appearance::changed);

    // A palette set from outside, as a desktop theme change would.
    QGuiApplication::setPalette(Appearance::darkPalette());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<Scheme>(), Scheme::Dark);
}

void AppearanceTest::palettesAreReadable_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void AppearanceTest::palettesAreReadable() {
    QFETCH(bool, dark);
    const QPalette p = dark ? Appearance::darkPalette() : Appearance::lightPalette();
    QCOMPARE(Appearance::isDarkPalette(p), dark);

    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::Text, QPalette::Base},
        {QPalette::Text, QPalette::AlternateBase},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::ToolTipText, QPalette::ToolTipBase},
        {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::Link, QPalette::Base},
        {QPalette::PlaceholderText, QPalette::Base}};
    for (const auto& [fg, bg] : pairs) {
        // The Disabled group is left out here and checked on its own below, with a lower floor.
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            const double ratio = contrast(p.color(group, fg), p.color(group, bg));
            QVERIFY2(ratio >= 4.5,
                     qPrintable(QString("roles %1/%2: %3").arg(fg).arg(bg).arg(ratio)));
        }
    }
    // Disabled text is dimmer than active text but still visible.
    for (const auto& [fg, bg] : {std::pair{QPalette::Text, QPalette::Base},
                                 std::pair{QPalette::ButtonText, QPalette::Button}}) {
        const double active =
            contrast(p.color(QPalette::Active, fg), p.color(QPalette::Active, bg));
        const double disabled =
            contrast(p.color(QPalette::Disabled, fg), p.color(QPalette::Disabled, bg));
        QVERIFY(disabled < active);
        QVERIFY(disabled >= 1.8);
    }
}

#include "support/TestMain.h"
#include "tst_Appearance.moc"
QUORINDEL_TEST(AppearanceTest)
