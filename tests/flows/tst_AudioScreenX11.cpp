/*
 * Drives the audio transcriber screen inside a full RootViewController. For each test, init
 * creates a temporary home and a fake backend scripted to return one subtitle transcript after a
 * delay. It also creates a folder for audio files and builds a fresh registry, and cleanup undoes
 * these in reverse. The test drops files, waits for the backend jobs to finish, checks layout at
 * the window's smallest size, and copies and translates the transcript. It then resets the
 * registry and user defaults and builds a second root, to check that the records and the selection
 * come back from what was saved.
 */
#include "RootFixture.h"
#include "core/AppConfig.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "flows/translators/RecordTableView.h"
#include "flows/translators/audio/AudioRecordListModel.h"
#include "flows/translators/audio/AudioTranscriberController.h"
#include "flows/translators/doc/DropTargetView.h"
#include "flows/translators/text/TextTranslatorController.h"
#include "platform/UserDefaults.h"
#include "resources/Localizable.h"
#include "support/FakeBackend.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"
#include "support/TestMain.h"
#include "shell/MainWindow.h"
#include "shell/RootViewController.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QStyleOptionComboBox>
#include <QToolButton>

namespace {

// Looks up the localized text for a string key, so assertions compare against exactly the text the
// screen shows.
QString text(const char* key) {
    return localized(Localizable::resource(key));
}

} // namespace

// The audio screen in the whole window on a real X server, its online jobs
// answered by the fake backend: files dropped on it become jobs that run to
// their end, the transcript can be copied and translated, and the list
// comes back after a restart.
class AudioScreenX11Test : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    // Recreated in init for each test, so its request counts start from zero.
    std::unique_ptr<testsupport::FakeBackend> backend;
    std::unique_ptr<QTemporaryDir> audio;

    void buildRegistry() {
        auto factories = testsupport::localOnlyFactories();
        // This registry has no analytics and no API cache.
        factories.analytics = [] { return nullptr; };
        factories.apiCache = [] { return nullptr; };
        // The deployment is built once from the current test's backend and copied into the lambda
        // by value.
        const DeploymentSettings deployment = testsupport::loopbackDeployment(*backend);
        factories.appConfig = [deployment] {
            return AppConfigFactory::make(deployment, QStringLiteral("test"), {});
        };
        quorl::registry::resetRegistry(factories);
        quorl::buildServices();
        // Set on every build, including the rebuild that acts as a restart.
        quorl::app::appStateWritable()->setOnboardingCompleted(true);
    }

    QUrl audioFile(const QString& name) {
        // Written in the test's temporary folder with 64 × 1024 bytes of filler. The URL is
        // returned whether or not the file could be opened.
        QFile file(audio->filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(64 * 1024, 'a'));
        return QUrl::fromLocalFile(file.fileName());
    }

    static AudioTranscriberController* audioScreen(RootViewController& root) {
        // The flow is shown first. The controller is then looked up in the root's cache, and
        // qobject_cast gives null if it is missing or of another type.
        root.showFlow(ActiveFlowType::audioTranscriber, false);
        return qobject_cast<AudioTranscriberController*>(
            root.controllerInCache(ControllerID::audioTranscriber));
    }

    // Drops `urls` on the file list as the window system delivers a drop.
    static bool drop(DropTargetView* target, const QList<QUrl>& urls) {
        // The drag enter must be accepted before the drop is sent, as a window system would
        // deliver them; a refused enter returns false without dropping.
        QMimeData data;
        data.setUrls(urls);
        // The centre of the target, in the target's own coordinates.
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        // QDropEvent takes its position as a QPointF.
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    static QString cellText(AudioTranscriberController* screen, int row, int column) {
        return screen->listModel()->index(row, column).data().toString();
    }
    static QString status(AudioTranscriberController* screen, int row) {
        return cellText(screen, row, AudioRecordListModel::statusColumn);
    }
    static int selectedRow(AudioTranscriberController* screen) {
        const QModelIndexList rows = screen->tableView()->selectionModel()->selectedRows();
        // Returns -1 when nothing is selected, otherwise the first selected row.
        return rows.isEmpty() ? -1 : rows.first().row();
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        backend = std::make_unique<testsupport::FakeBackend>();
        testsupport::FakeBackend::SpeechScript script;
        // An SRT-style transcript with angle brackets. It is compared verbatim with the transcript
        // view, the clipboard and the text screen, so any markup handling would show.
        script.transcript = QStringLiteral("1\n00:00:00,000 --> 00:00:02,000\nHello <there>\n");
        // The delay keeps each job running long enough for an intermediate status to appear.
        script.delayMs = 600;
        backend->serveSpeechToText(script);
        audio = std::make_unique<QTemporaryDir>();
        buildRegistry();
    }
    void cleanup() {
        // Windows go before the registry, then the backend and the home in reverse of their
        // creation.
        testsupport::deleteTopLevelWindows();
        quorl::registry::resetRegistry();
        backend.reset();
        home.reset();
    }

    void droppedFilesRunToTheirEndAndTheirTranscriptGoesOn() {
        std::optional<QUuid> selected;
        {
            // Scoped, so this root and its windows are destroyed before the restart below.
            RootViewController root;
            QVERIFY(showActiveRoot(root));
            AudioTranscriberController* screen = audioScreen(root);
            QVERIFY(screen);
            QTRY_VERIFY(screen->emptyStateStack()->isVisible());

            // Two audio files and a text file: two rows, the newest selected.
            QVERIFY(drop(screen->dropOverlay(), {audioFile("first.mp3"), audioFile("second.WAV"),
                                                 audioFile("notes.txt")}));
            // Three files dropped but only two rows: the text file is expected to be left out.
            QCOMPARE(screen->listModel()->rowCount(), 2);
            QVERIFY(screen->tableContainer()->isVisible());
            // Row 0 is the last audio file dropped, so the newest record is expected at the top.
            QCOMPARE(cellText(screen, 0, AudioRecordListModel::sourceFileColumn),
                     QStringLiteral("second.WAV"));
            // While the server works on them they are transcribing, then done:
            // every status the first row showed is kept, as the transcribing
            // one may come and go between two looks.
            QStringList shown{status(screen, 0)};
            // Records row 0's status at every change that touches row 0, because the transcribing
            // status can come and go between two QTRY polls.
            connect(screen->listModel(), &QAbstractItemModel::dataChanged, this,
                    [&shown, screen](const QModelIndex& top, const QModelIndex& bottom) {
                        // Row 0 lies in the changed range only when top ≤ 0 ≤ bottom.
                        if (top.row() <= 0 && bottom.row() >= 0)
                            shown << status(screen, 0);
                    });
            QTRY_COMPARE(status(screen, 0), text("statusCompleted"));
            // Prefix match, since the transcribing status text may carry more after its start; on
            // failure the message lists every status seen.
            QVERIFY2(std::any_of(shown.cbegin(), shown.cend(),
                                 [](const QString& status) {
                                     return status.startsWith(
                                         text("statusTranscribingIndeterminate"));
                                 }),
                     qPrintable(shown.join(" | ")));
            QTRY_COMPARE(status(screen, 1), text("statusCompleted"));
            // One backend request per audio file, and none for the text file.
            QCOMPARE(backend->requests(testsupport::FakeBackend::speechToTextPath).size(), 2);

            // At the window's smallest size every date, size and status is
            // shown whole.
            const QSizeF smallest = MainWindow::minimumContentSize();
            // Rounded up, so the view is never smaller than the minimum content size.
            root.view()->resize(int(std::ceil(smallest.width())), int(std::ceil(smallest.height())));
            // Waits for layout before any cell is measured.
            QTRY_VERIFY(screen->tableView()->viewport()->width() > 0);
            for (int row = 0; row < 2; ++row)
                for (const int column :
                     {int(AudioRecordListModel::dateColumn), int(AudioRecordListModel::sizeColumn),
                      int(AudioRecordListModel::statusColumn)}) {
                    const QModelIndex index = screen->listModel()->index(row, column);
                    // Measured with the cell's own font role, not the view's font.
                    const QFontMetrics metrics(index.data(Qt::FontRole).value<QFont>());
                    // The cell's text keeps 4 points from either edge.
                    QVERIFY2(metrics.horizontalAdvance(index.data().toString()) <=
                                 screen->tableView()->visualRect(index).width() - 8,
                             qPrintable(index.data().toString()));
                }
            // And every popup shows each of its items whole ("English (United
            // States)" among them).
            const auto cutItem = [screen]() -> QString {
                for (QComboBox* popup : {screen->enginePopup(), screen->languagePopup(),
                                         screen->outputFormatPopup()}) {
                    // A hidden or empty popup counts as a cut item, so QTRY_COMPARE keeps waiting
                    // until all three popups show their items.
                    if (popup->count() == 0 || !popup->isVisible())
                        return QStringLiteral("(no items)");
                    QStyleOptionComboBox option;
                    option.initFrom(popup);
                    option.frame = popup->hasFrame();
                    // Items are checked against the edit-field rect rather than the whole combo,
                    // with 4 to spare; the first item that is too wide is returned.
                    const QRect field = popup->style()->subControlRect(
                        QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, popup);
                    for (int i = 0; i < popup->count(); ++i)
                        if (QFontMetrics(popup->font()).horizontalAdvance(popup->itemText(i)) >
                            field.width() - 4)
                            return popup->itemText(i);
                }
                return {};
            };
            // An empty string means every item of every popup fits.
            QTRY_COMPARE(cutItem(), QString());

            // The selected row's transcript, as plain text.
            const QString transcript = QStringLiteral("1\n00:00:00,000 --> 00:00:02,000\nHello <there>\n");
            // Clicks row 1, the first file dropped, to select it.
            QTest::mouseClick(screen->tableView()->viewport(), Qt::LeftButton, {},
                              screen->tableView()
                                  ->visualRect(screen->listModel()->index(1, 0))
                                  .center());
            QCOMPARE(screen->transcriptView()->toPlainText(), transcript);
            QVERIFY(screen->formatLabel()->isVisible());

            // Copy: exactly the transcript on the clipboard.
            QApplication::clipboard()->setText(QStringLiteral("something else"));
            QTest::mouseClick(screen->copyButton(), Qt::LeftButton);
            QTRY_COMPARE(QApplication::clipboard()->text(), transcript);

            // The device engine offers its installed language and text only.
            QComboBox* engine = screen->enginePopup();
            // Index 1 is the device engine; engineChanged is then called directly so the other
            // popups are refilled for it.
            engine->setCurrentIndex(1);
            screen->engineChanged();
            QCOMPARE(screen->languagePopup()->count(), 1);
            QCOMPARE(screen->languagePopup()->currentText(), QStringLiteral("English (United States)"));
            QCOMPARE(screen->outputFormatPopup()->count(), 1);
            QCOMPARE(screen->outputFormatPopup()->currentText(), QStringLiteral("TEXT"));
            QVERIFY(!screen->outputFormatPopup()->isEnabled());
            engine->setCurrentIndex(0);
            screen->engineChanged();
            // Back on engine 0, all four output formats return.
            QCOMPARE(screen->outputFormatPopup()->count(), 4);

            // Translate: the text screen with the transcript.
            selected = screen->model()->selectedRecordID();
            QVERIFY(selected);
            QTest::mouseClick(screen->translateButton(), Qt::LeftButton);
            auto* textScreen = qobject_cast<TextTranslatorController*>(
                root.controllerInCache(ControllerID::textTranslator));
            QVERIFY(textScreen);
            QTRY_COMPARE(root.currentFlowController(), textScreen);
            QTRY_COMPARE(textScreen->leftDocView()->toPlainText(), transcript);
            QCOMPARE(quorl::service::textTranslatorService()->sourceLanguage().code(),
                     QStringLiteral("en"));
            // Saves the root's state before the scope destroys it; the second root reads it back.
            root.saveState();
        }

        // After a restart: the same records, the same selection.
        testsupport::deleteTopLevelWindows();
        quorl::registry::resetRegistry();
        // Registry and user defaults are both reset and the registry rebuilt, to act as a restart
        // of the app.
        platform::UserDefaults::resetStandard();
        buildRegistry();
        RootViewController root;
        QVERIFY(showActiveRoot(root));
        AudioTranscriberController* screen = audioScreen(root);
        QVERIFY(screen);
        QTRY_COMPARE(screen->listModel()->rowCount(), 2);
        QCOMPARE(screen->model()->selectedRecordID(), selected);
        // Row 1 is the record that was clicked before the restart.
        QCOMPARE(selectedRow(screen), 1);
        QCOMPARE(status(screen, 0), text("statusCompleted"));
        QVERIFY(!screen->transcriptView()->toPlainText().isEmpty());
    }
};

// Provides the test's main through the project's test macro.
QUORINDEL_TEST(AudioScreenX11Test)
#include "tst_AudioScreenX11.moc"
