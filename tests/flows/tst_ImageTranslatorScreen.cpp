/*
 * Tests the image translator screen against a recognizer that records what it is given and holds
 * each completion until a test calls it, so each test decides when and how recognition ends. init
 * builds a service over that recognizer and a screen whose open panel answers from panelReplies,
 * and cleanup destroys the screen before the service. Files reach the screen through drop, which
 * sends a drag-enter and then a drop as real events, through the open panel, or through
 * handleImageURLs. The last test runs the whole main window with QuietRoot, whose text screen
 * shows no modal alerts, and follows a rendered image from the image screen into the text screen.
 */
#include "RootFixture.h"
#include "commonui/controls/AddFileConfirmationPanel.h"
#include "commonui/views/AlertPresenter.h"
#include "flows/translators/doc/DropTargetView.h"
#include "flows/translators/image/ImageTranslatorController.h"
#include "flows/ScreenServices.h"
#include "flows/translators/text/TextTranslatorController.h"
#include "platform/TextRecognizer.h"
#include "resources/Localizable.h"
#include "services/image/ImageTextRecognizer.h"
#include "services/image/ImageTranslatorService.h"
#include "services/text/TextTranslatorService.h"
#include "support/ImageFixtures.h"
#include "support/RecordingAnalytics.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QAbstractButton>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Remembers the files it was given and answers only when told.
class HeldRecognizer final : public ImageTextRecognizer {
public:
    // Each URL passed to performOCR, in call order; tests compare this with the files the screen
    // admitted.
    QList<QUrl> files;
    // Completions are never called here; a test takes them with takeFirst, oldest first, and calls
    // each with a result or a Failure.
    QList<Completion> pending;
    QStringList recognitionLanguages() const override { return {"en-US"}; }
    void performOCR(const QUrl& file, const QString&, Completion completion) override {
        files << file;
        pending << std::move(completion);
    }
};

// Turns bare names into file URLs under /pictures/, e.g. "scan.JPG" becomes the local file
// /pictures/scan.JPG; the files need not exist because the recognizer never reads them.
QList<QUrl> files(const QStringList& names) {
    QList<QUrl> urls;
    for (const QString& name : names)
        urls << QUrl::fromLocalFile(QStringLiteral("/pictures/") + name);
    return urls;
}

// Drops `urls` on the view the way the window system does.
bool drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    // The drag-enter is sent first; if the target does not accept it, no drop is sent and false is
    // returned.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropEvent);
    return dropEvent.isAccepted();
}

// Records the text screen's alerts instead of opening dialogs.
class SilentAlerts final : public AlertPresenter {
public:
    // Answers 0 at once and shows nothing, so no modal loop can block the test.
    int runModal(const AlertContent&, QWidget*) override { return 0; }
};

// The application's root view controller whose text screen shows no modal
// alert (its translation fails at once without a backend).
class QuietRoot final : public RootViewController {
protected:
    // Only the text translator is replaced; every other ID is built by the base class.
    ViewController* makeController(ControllerID id) override {
        if (id != ControllerID::textTranslator)
            return RootViewController::makeController(id);
        TextTranslatorController::Services services;
        // The silent presenter goes into the text screen's services, so its alerts are answered
        // without a dialog.
        services.alerts = std::make_shared<SilentAlerts>();
        return new TextTranslatorController(
            TextTranslatorModelFactory::make(quorl::service::textCaptureService(),
                                             testsupport::withRegistry(TextTranslatorModelFactory::Dependencies{})),
            testsupport::withRegistry(services));
    }
};

} // namespace

class ImageTranslatorScreenTest : public QObject {
    Q_OBJECT
    std::unique_ptr<LocalRootHome> home;
    std::shared_ptr<HeldRecognizer> recognizer;
    std::shared_ptr<ImageTranslatorService> service;
    std::unique_ptr<ImageTranslatorController> screen;
    QList<std::optional<QUrl>> panelReplies; // what the open panel answers, in turn

    void makeScreen() {
        ImageTranslatorController::Dependencies deps;
        // The getter reads the member each time it is called, so the screen sees whatever service
        // the fixture holds then.
        deps.service = [this] { return service; };
        // Each open-panel call consumes the first reply; with the list empty it answers nullopt.
        // Tests count the panel's openings by how many replies remain.
        deps.openPanel = [this](QWidget*, std::function<void(std::optional<QUrl>)> reply) {
            reply(panelReplies.isEmpty() ? std::nullopt : panelReplies.takeFirst());
        };
        screen = std::make_unique<ImageTranslatorController>(testsupport::withRegistry(deps));
        screen->view()->resize(900, 600);
        screen->view()->show();
        // Attached after it is shown; failuresShowWhileAttached relies on this attachment and ends
        // it with didDetach.
        screen->didAttach();
    }
    // Gives an empty string when no error panel is up, so comparisons fail instead of
    // dereferencing null.
    QString panelHint() const {
        return screen->errorPanel() ? screen->errorPanel()->hintLabel()->text() : QString();
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<LocalRootHome>();
        recognizer = std::make_shared<HeldRecognizer>();
        ImageTranslatorFactory::Dependencies deps = testsupport::registryImageDependencies();
        deps.recognizer = recognizer;
        deps.analytics = [] { return nullptr; };
        // Source is auto-detect and target English.
        service = ImageTranslatorFactory::make(LanguageItem::autoDetect(), LanguageItem::en(),
                                               nullptr, deps);
        // Cleared before the screen is built, so no earlier test's replies are left to answer.
        panelReplies.clear();
        makeScreen();
    }
    // The screen goes before the service its getter hands out, and the home last.
    void cleanup() {
        screen.reset();
        service.reset();
        testsupport::deleteTopLevelWindows();
        home.reset();
    }

    // A screen handed no getter for its service (nor a registry to fill it
    // from) builds and shows without it, as when the service is missing.
    void anUnsetServiceGetterAnswersNull() {
        // Default getters are empty, and calling one yields nullptr instead of failing, as the two
        // comparisons check.
        ScreenServices none;
        QVERIFY(!none.imageTranslator);
        QCOMPARE(none.imageTranslator(), nullptr);
        QCOMPARE(none.appState(), nullptr);
        // A getter made from an empty std::function also tests false.
        ServiceGetter<AnalyticsService> fromEmptyFunction{std::function<std::shared_ptr<AnalyticsService>()>()};
        QVERIFY(!fromEmptyFunction);

        // Built from empty dependencies: it still shows its content stack but has no format
        // badges.
        ImageTranslatorController bare{ImageTranslatorController::Dependencies{}};
        bare.view()->resize(900, 600);
        bare.view()->show();
        bare.didAttach();
        QVERIFY(bare.badgeFormats().isEmpty());
        QVERIFY(bare.contentStack()->isVisible());
        // Detached before it goes out of scope, undoing the didAttach above.
        bare.didDetach();
    }

    void showsTheFeaturedFormatsAndTheUploadButton() {
        // The badges come in this fixed order.
        QCOMPARE(screen->badgeFormats(), (QStringList{"jpg", "png", "tiff", "bmp", "heic"}));
        QCOMPARE(screen->uploadButton()->text(), localized(Localizable::uploadImage()));
        QVERIFY(screen->contentStack()->isVisible());
    }

    void admitsTheFirstSupportedFileOnly_data() {
        // names are what is dropped; sent is the file names expected to reach the recognizer.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sent");
        // "notes.pdf" is skipped and only "scan.JPG" is sent, so the extension matches in upper
        // case and "photo.png" is dropped as a later file.
        QTest::newRow("second and third supported")
            << QStringList{"notes.pdf", "scan.JPG", "photo.png"} << QStringList{"scan.JPG"};
        // An extension with no badge of its own can still be admitted.
        QTest::newRow("names without a badge") << QStringList{"a.heif"} << QStringList{"a.heif"};
        // A name with no extension sends nothing and brings the error panel.
        QTest::newRow("no extension") << QStringList{"README"} << QStringList{};
    }
    void admitsTheFirstSupportedFileOnly() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, sent);
        QVERIFY(drop(screen->dropOverlay(), files(names)));
        QStringList given;
        for (const QUrl& url : recognizer->files)
            given << url.fileName();
        QCOMPARE(given, sent);
        // The error panel is up exactly when nothing was sent.
        QCOMPARE(bool(screen->errorPanel()), sent.isEmpty());
    }

    void unsupportedFilesAreNamedInTheErrorPanel() {
        // Both files are unsupported: the hint names them joined by ", " in the order given, then
        // a newline and the supported-formats line.
        screen->handleImageURLs(files({"report.pdf", "cat.gif"}));
        QVERIFY(screen->errorPanel());
        QCOMPARE(screen->errorPanel()->headingLabel()->text(),
                 localized(Localizable::imageRecognitionError()));
        QCOMPARE(panelHint(),
                 localized(Localizable::Unsupportedformats("report.pdf, cat.gif")) + "\n" +
                     localized(Localizable::Supportedformat2()));
        QVERIFY(recognizer->files.isEmpty());
        // Its buttons take it away.
        screen->errorPanel()->onDismiss()();
        QVERIFY(!screen->errorPanel());
    }

    void theOpenPanelHandsOverOneFile() {
        // Three replies for three clicks: a file, a cancel and an unsupported file.
        panelReplies = {QUrl::fromLocalFile("/pictures/shot.png"), std::nullopt,
                        QUrl::fromLocalFile("/pictures/anim.gif")};
        screen->uploadButton()->click();
        QCOMPARE(recognizer->files, files({"shot.png"}));
        // A nullopt reply sends nothing and shows no error panel.
        screen->uploadButton()->click(); // cancelled
        QCOMPARE(recognizer->files.size(), 1);
        QVERIFY(!screen->errorPanel());
        screen->uploadButton()->click();
        // The gif is rejected and named in the hint.
        QVERIFY(panelHint().contains("anim.gif"));
    }

    // Return opens the panel through the upload button, but while the error
    // card is up it belongs to the card alone (both live fire neither).
    void returnGoesToTheCardWhileItIsShown() {
        QWidget* window = screen->view()->window();
        window->activateWindow();
        // Keys are sent only after the window is active.
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Two replies: the count dropping from 2 to 1 shows the panel opened once for Return.
        panelReplies = {std::nullopt, std::nullopt};
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(panelReplies.size(), 1);

        screen->handleImageURLs(files({"report.pdf"}));
        QVERIFY(screen->errorPanel());
        // With the card up, Return dismisses it and the count stays at 1, so the upload panel did
        // not open.
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(!screen->errorPanel());
        QCOMPARE(panelReplies.size(), 1);

        // Keypad Enter with the card gone opens the panel again, taking the count from 1 to 0.
        QTest::keyClick(window, Qt::Key_Enter);
        QCOMPARE(panelReplies.size(), 0);
    }

    // Failures show while the screen is attached; a newer one replaces the
    // panel; leaving the screen takes the panel and the subscription away.
    void failuresShowWhileAttached() {
        // Three calls queue three recognitions, one for each call's first file (a.png, b.png,
        // c.png), completed below in that order.
        screen->handleImageURLs(files({"a.png", "b.png", "c.png"}));
        screen->handleImageURLs(files({"b.png"}));
        screen->handleImageURLs(files({"c.png"}));
        // A Failure's message becomes the hint as given.
        recognizer->pending.takeFirst()(ImageTextRecognizer::Failure{"Cannot load image file"});
        QPointer<AddFileConfirmationPanel> first = screen->errorPanel();
        QVERIFY(first);
        QCOMPARE(panelHint(), QStringLiteral("Cannot load image file"));
        // An empty result shows "No text found in image." in a new panel that replaces the first.
        recognizer->pending.takeFirst()(QString());
        QCOMPARE(panelHint(), QStringLiteral("No text found in image."));
        QVERIFY(screen->errorPanel() != first);
        // QTRY is needed because the old panel is removed only after its animation.
        QTRY_VERIFY(!first); // the old one animates out and goes

        // After detaching, the screen is unsubscribed, so the third completion, though a Failure,
        // brings no panel.
        screen->didDetach();
        QVERIFY(!screen->isSubscribed());
        QVERIFY(!screen->errorPanel());
        recognizer->pending.takeFirst()(ImageTextRecognizer::Failure{"late"});
        QVERIFY(!screen->errorPanel());
    }

    // The whole way: a rendered image dropped on the image screen of the main
    // window is read on the device and lands in the text screen with the
    // image flow's pair.
    void aRecognisedImageLandsInTheTextScreen() {
        // Recognition here uses the device's Tesseract, so the test is skipped when the English
        // trained data is missing.
        if (!platform::TextRecognizer::installedLanguages().contains("eng"))
            QSKIP("English trained data for Tesseract is not installed");
        // The fixture's screen is dropped and the registry rebuilt with a recording analytics, so
        // the real services are used from here on.
        screen.reset();
        // The text screen translates what it takes (and fails at once, with no
        // backend), which it reports to the analytics.
        quorl::registry::resetRegistry();
        testsupport::buildLocalRegistry(std::make_shared<testsupport::RecordingAnalytics>());
        quorl::app::appStateWritable()->setOnboardingCompleted(true);
        QTemporaryDir dir;
        const QString path = dir.filePath("sign.png");
        // Renders three lines into a PNG in a temporary directory, removed when dir goes out of
        // scope.
        QVERIFY(testsupport::ImageFixtures::textLines({"HELLO", "BIG", "WORLD"}).save(path));
        const auto images = quorl::service::imageTranslatorService();
        // German is set on the image service; the text service's target is later checked for "de",
        // showing the pair was carried over.
        images->selectTarget(LanguageItem("de", "German"));

        QuietRoot root;
        QVERIFY(showActiveRoot(root));
        root.showFlow(ActiveFlowType::imageTranslator, false);
        auto* imageScreen = qobject_cast<ImageTranslatorController*>(
            root.controllerInCache(ControllerID::imageTranslator));
        QVERIFY(imageScreen);
        QVERIFY(drop(imageScreen->dropOverlay(), {QUrl::fromLocalFile(path)}));

        // Waits up to 60000 ms for recognition to finish and switch the window to the text screen.
        QTRY_COMPARE_WITH_TIMEOUT(root.layoutState()->activeFlowType, ActiveFlowType::textTranslator,
                                  60000);
        auto* textScreen = qobject_cast<TextTranslatorController*>(
            root.controllerInCache(ControllerID::textTranslator));
        QVERIFY(textScreen);
        // The three rendered lines arrive joined by "\n".
        QTRY_COMPARE(textScreen->model()->sourceText(), QStringLiteral("HELLO\nBIG\nWORLD"));
        const auto text = quorl::service::textTranslatorService();
        QCOMPARE(text->sourceLanguage(), LanguageItem::autoDetect());
        QCOMPARE(text->targetLanguage().code(), QStringLiteral("de"));
        // The image service's last result is gone once the text screen has taken it.
        QVERIFY(!images->lastOCRResult()); // taken by the text screen
        // Waits for the failing translation to end before the root is destroyed.
        QTRY_VERIFY(!textScreen->model()->isTranslating());
    }
};

QUORINDEL_TEST(ImageTranslatorScreenTest)

#include "tst_ImageTranslatorScreen.moc"
