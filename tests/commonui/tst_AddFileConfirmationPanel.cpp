/*
 * Tests a confirmation card widget through its accessors. By default it shows the localized texts,
 * and configure fills in the file-name and language lines. configureNotice hides those lines
 * without shrinking the card. The OK and close buttons call only the handlers set with
 * setOnConfirm and setOnDismiss, and Return in the window confirms. Setting a palette recolours
 * the card at once, and present and dismiss animate its opacity and scale. Each test builds its
 * own card; cards that need a parent or a shown window are placed in a host widget.
 */
#include "commonui/controls/AddFileConfirmationPanel.h"
#include "resources/Localized.h"
#include "platform/Appearance.h"
#include "resources/Localizable.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

using platform::Appearance;

namespace {

// An opaque grey with equal channels from a 0 to 1 level; for example, grey(0.85) has a red of
// about 217.
QColor grey(qreal level) {
    return QColor::fromRgbF(float(level), float(level), float(level), 1.0f);
}

} // namespace

class AddFileConfirmationPanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aFreshCardAsksForConfirmation() {
        AddFileConfirmationPanel card;
        // Texts are compared with the localized strings, not with their keys.
        QCOMPARE(card.headingLabel()->text(), localized(Localizable::sendToTranslation()));
        QCOMPARE(card.hintLabel()->text(), localized(Localizable::changeLanguagesHint()));
        QCOMPARE(card.checkbox()->text(), localized(Localizable::dontShowAgain()));
        QCOMPARE(card.okButton()->text(), localized(Localizable::ok()));
        QVERIFY(card.fileNameLabel()->text().isEmpty());
        QVERIFY(card.languageLabel()->text().isEmpty());
        QVERIFY(!card.isCheckboxChecked());
        for (QWidget* view :
             {static_cast<QWidget*>(card.fileNameLabel()),
              static_cast<QWidget*>(card.languageLabel()), static_cast<QWidget*>(card.checkbox())})
            QVERIFY(!view->isHidden());
        QCOMPARE(card.closeButton()->accessibleName(), QString("Close"));
        QCOMPARE(card.alphaValue(), 1.0);
        card.adjustSize();
        // After adjustSize the card is exactly 420 wide, and its OK button is at least 78 wide.
        QCOMPARE(card.width(), 420);
        QVERIFY(card.okButton()->minimumWidth() >= 78);
    }

    void configureSetsTheFileAndLanguageLines() {
        AddFileConfirmationPanel card;
        const QString heading = card.headingLabel()->text();
        const QString hint = card.hintLabel()->text();
        // The file name carries markup, to prove that it is shown as plain text.
        card.configure("<b>report</b>.docx", "German", "English");
        QCOMPARE(card.fileNameLabel()->text(), QString("<b>report</b>.docx"));
        QCOMPARE(card.fileNameLabel()->textFormat(), Qt::PlainText);
        // Source and target languages are joined by a space, a right arrow and a space.
        QCOMPARE(card.languageLabel()->text(), QString("German \u2192 English"));
        QCOMPARE(card.headingLabel()->text(), heading);
        QCOMPARE(card.hintLabel()->text(), hint);
    }

    void noticeHidesTheConfirmationLines_data() {
        QTest::addColumn<bool>("showsCheckbox");
        QTest::newRow("without checkbox") << false;
        QTest::newRow("with checkbox") << true;
    }
    void noticeHidesTheConfirmationLines() {
        QFETCH(bool, showsCheckbox);
        QWidget host;
        // Made a child of host, so that host.show() shows it.
        auto* card = new AddFileConfirmationPanel(&host);
        card->configure("a.pdf", "French", "Spanish");
        card->adjustSize();
        // The height with every line showing, taken before the notice hides any.
        const int fullHeight = card->sizeHint().height();
        host.show();
        // Same texts as before, so only the hidden lines could change the height.
        const QString heading = card->headingLabel()->text() + "!";
        const QString hint = card->hintLabel()->text() + "!";
        card->configureNotice(heading, hint, showsCheckbox);
        QCOMPARE(card->headingLabel()->text(), heading);
        QCOMPARE(card->hintLabel()->text(), hint);
        QVERIFY(card->fileNameLabel()->isHidden());
        QVERIFY(card->languageLabel()->isHidden());
        QCOMPARE(card->checkbox()->isHidden(), !showsCheckbox);
        // The hidden lines keep their room.
        QCOMPARE(card->sizeHint().height(), fullHeight);
    }

    void buttonsCallTheHandlers() {
        AddFileConfirmationPanel card;
        card.show();
        // Without handlers nothing happens.
        card.okButton()->click();
        card.closeButton()->click();

        int confirms = 0, dismisses = 0;
        bool checkedOnConfirm = false;
        // Reads the checkbox inside the handler, proving that the checkbox click landed before OK
        // was pressed.
        card.setOnConfirm([&] {
            ++confirms;
            checkedOnConfirm = card.isCheckboxChecked();
        });
        card.setOnDismiss([&] { ++dismisses; });
        // Clicks 5 px in from the left at mid-height, on the box rather than the middle of its
        // label.
        QTest::mouseClick(card.checkbox(), Qt::LeftButton, {},
                          QPoint(5, card.checkbox()->height() / 2));
        QVERIFY(card.isCheckboxChecked());
        QTest::mouseClick(card.okButton(), Qt::LeftButton);
        QCOMPARE(confirms, 1);
        QVERIFY(checkedOnConfirm);
        QTest::mouseClick(card.closeButton(), Qt::LeftButton);
        QCOMPARE(dismisses, 1);
        // Closing does not also count as a confirm.
        QCOMPARE(confirms, 1);
        // Neither hides the card: that is the handler's task.
        QVERIFY(card.isVisible());
        QCOMPARE(card.alphaValue(), 1.0);
    }

    void returnPressesOk() {
        QWidget window;
        // The key goes to the window, not to the card or its button, so the card must take Return
        // from its window.
        auto* card = new AddFileConfirmationPanel(&window);
        int confirms = 0;
        card->setOnConfirm([&] { ++confirms; });
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(confirms, 1);
    }

    void recoloursWithTheAppearance() {
        AddFileConfirmationPanel card;
        // In the light appearance the card is dark: background grey 0.2, border 0.35, heading
        // 0.95, and its button on a dark palette.
        card.setPalette(Appearance::lightPalette());
        QVERIFY(!card.isDarkAppearance());
        QCOMPARE(card.cardBackgroundColor(), grey(0.2));
        QCOMPARE(card.cardBorderColor(), grey(0.35));
        QCOMPARE(card.headingLabel()->palette().color(QPalette::WindowText), grey(0.95));
        QVERIFY(Appearance::isDarkPalette(card.okButton()->palette()));

        // A light card in the dark appearance, at once.
        card.setPalette(Appearance::darkPalette());
        QCOMPARE(card.cardBackgroundColor(), grey(0.85));
        QCOMPARE(card.cardBorderColor(), grey(0.7));
        QCOMPARE(card.headingLabel()->palette().color(QPalette::WindowText), grey(0.1));
        QCOMPARE(card.hintLabel()->palette().color(QPalette::WindowText), grey(0.35));
        QVERIFY(!Appearance::isDarkPalette(card.okButton()->palette()));
        QVERIFY(!Appearance::isDarkPalette(card.checkbox()->palette()));
        card.resize(420, 300);
        // Samples the middle of a 420 by 300 grab; the red channel may differ from grey(0.85) by
        // up to 2 for rounding.
        const QColor centre = card.grab().toImage().pixelColor(210, 150);
        QVERIFY(qAbs(centre.red() - grey(0.85).red()) <= 2);
    }

    void presentFadesInAndDismissFadesOut() {
        QWidget host;
        // A QPointer, so that it turns null once the completion deletes the card.
        QPointer<AddFileConfirmationPanel> card = new AddFileConfirmationPanel(&host);
        host.show();
        card->present();
        // present sets the opacity to 0 at once; it reaches 1 only over the animation.
        QCOMPARE(card->alphaValue(), 0.0);
        QTRY_COMPARE(card->alphaValue(), 1.0);
        QCOMPARE(card->scale(), 1.0);

        int completions = 0;
        QElapsedTimer timer;
        timer.start();
        // dismiss returns with the card still alive and parented; removing it is left to the
        // completion.
        card->dismiss([&] {
            ++completions;
            delete card.data(); // callers remove the card in the completion
        });
        QVERIFY(card);
        QCOMPARE(card->parentWidget(), &host);
        QTRY_COMPARE(completions, 1);
        // At least 180 ms pass before the completion, so the fade is animated and not instant.
        QVERIFY(timer.elapsed() >= 180);
        QVERIFY(!card);
        // A further 50 ms proves that the completion runs only once.
        QTest::qWait(50);
        QCOMPARE(completions, 1);
    }

    void dismissEndsInvisibleAndSmall() {
        QWidget host;
        auto* card = new AddFileConfirmationPanel(&host);
        host.show();
        bool done = false;
        // Nothing deletes the card here, so its final state can be read: fully transparent, scaled
        // to 0.8 and still in host.
        card->dismiss([&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(card->alphaValue(), 0.0);
        QCOMPARE(card->scale(), 0.8);
        QCOMPARE(card->parentWidget(), &host);
    }
};

QUORINDEL_TEST(AddFileConfirmationPanelTest)
#include "tst_AddFileConfirmationPanel.moc"
