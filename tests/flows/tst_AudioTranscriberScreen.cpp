/*
 * Qt Test suite that drives the audio transcriber screen the way a user would and checks what the
 * screen shows. init builds fresh fixtures for each test: a temporary home, a temporary folder of
 * fake audio files, a local registry, a scripted transcription service, a language store and a
 * recording root host. makeScreen then wires the model and the controller to those fixtures
 * through lambdas. Tests add files by a drop, by the open-panel reply or with model->addFiles.
 * They move jobs on with service->report and service->finish, then read the outcome from
 * list-model cells, widget state, the fakes and app state. cleanup takes everything down again,
 * with the screen going before the model and the registry reset before the home.
 */
#include "AudioFakes.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "commonui/controls/LayerButton.h"
#include "commonui/views/LabelColors.h"
#include "commonui/views/SystemFont.h"
#include "commonui/views/TooltipPanel.h"
#include "flows/translators/RecordDates.h"
#include "flows/translators/RecordTableView.h"
#include "flows/translators/audio/AudioRecordListModel.h"
#include "flows/translators/audio/AudioTranscriberController.h"
#include "flows/translators/doc/DropTargetView.h"
#include "platform/Appearance.h"
#include "platform/Pasteboard.h"
#include "resources/Localizable.h"
#include "services/text/TextTranslatorService.h"
#include "support/FileFilter.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "support/DrawnContrast.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using audiofakes::NotifyingLanguageStore;
using audiofakes::ScriptedAudioService;
namespace S = AudioTranscriptionStatus;

namespace {

// Resolves a key through the app's localisation, so expected texts follow the current language
// rather than fixed wording.
QString text(const char* key) {
    return localized(Localizable::resource(key));
}

// A root host that records the flows it is asked to show.
class RecordingHost final : public QObject, public RootHost {
public:
    // Each showFlow call is appended in call order as a pair of the flow and its animated flag.
    QList<std::pair<ActiveFlowType, bool>> shown;
    // Runs the completion at once, so a caller waiting on it carries on synchronously inside the
    // same call.
    void showFlow(ActiveFlowType flow, bool animated, std::function<void()> completion) override {
        shown << std::make_pair(flow, animated);
        if (completion)
            completion();
    }
};

// Returns the popup's item texts in index order; an empty popup gives an empty list.
QStringList items(const QComboBox* popup) {
    QStringList list;
    for (int i = 0; i < popup->count(); ++i)
        list << popup->itemText(i);
    return list;
}

} // namespace

class AudioTranscriberScreenTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    // Holds the fake audio files; audioFile creates them here, and aFileThatHasGoneIsShown deletes
    // one from it.
    std::unique_ptr<QTemporaryDir> audio;
    // The same service object is returned to both the model and the controller, so a test can
    // script it and read back what either of them wrote to it.
    std::shared_ptr<ScriptedAudioService> service;
    std::shared_ptr<NotifyingLanguageStore> languages;
    std::shared_ptr<AudioTranscriberModel> model;
    // Destroyed in cleanup before the model it was built on.
    std::unique_ptr<AudioTranscriberController> screen;
    std::unique_ptr<RecordingHost> host;
    // The filter list of each open-panel request; panelReply keeps the latest reply callback so a
    // test can answer the panel later, or cancel it with an empty list.
    QList<QStringList> panelRequests;
    std::function<void(const QList<QUrl>&)> panelReply;

    // Needs host, service and languages to exist already, since the controller gets host at once;
    // init creates them before calling this. didAttach comes last, after the view is shown and
    // sized.
    void makeScreen() {
        AudioTranscriberModelFactory::Dependencies modelDeps;
        // The lambda reads the member at call time, so it returns whatever service the test
        // currently holds.
        modelDeps.service = [this] { return service; };
        modelDeps.analytics = [] { return nullptr; };
        model = AudioTranscriberModelFactory::make(testsupport::withRegistry(modelDeps));
        AudioTranscriberController::Dependencies deps;
        deps.service = [this] { return service; };
        deps.languageStore = [this] { return languages; };
        // No dialog opens: the request is recorded and the reply is stored, so a test decides when
        // and with what the panel answers.
        deps.openPanel = [this](QWidget*, const QStringList& filters, auto reply) {
            panelRequests << filters;
            panelReply = std::move(reply);
        };
        screen = std::make_unique<AudioTranscriberController>(model, testsupport::withRegistry(deps));
        screen->setRootHost(host.get());
        // The layout checks in emptyStateAndLayout are worked out from this width of 1000.
        screen->view()->resize(1000, 640);
        screen->view()->show();
        screen->didAttach();
    }

    // Creates a file of the given length without writing content. The default of 1,500,000 bytes
    // is what the size column shows as "1.5 MB". The URL is still returned if the open fails.
    QUrl audioFile(const QString& name, int bytes = 1500000) {
        QFile file(audio->filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.resize(bytes);
        return QUrl::fromLocalFile(file.fileName());
    }

    // Adds `names` as the user does, through a drop on the list.
    void drop(const QStringList& names) {
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << audioFile(name);
        // The controller decides which of these it keeps; dropKeepsAudioFilesAndSelectsTheNewest
        // shows that non-audio names are left out.
        screen->handleDroppedFiles(urls);
    }

    // Gives the index in model->records(), which the tests use as the row, or -1 when the name is
    // absent; with duplicate names the first match wins.
    int rowOf(const QString& fileName) const {
        const auto records = model->records();
        for (int row = 0; row < records.size(); ++row)
            if (records[row].fileName == fileName)
                return row;
        return -1;
    }
    QModelIndex cell(int row, int column) const {
        return screen->listModel()->index(row, column);
    }
    QString cellText(int row, int column) const {
        const QModelIndex index = cell(row, column);
        // An invalid index yields a marker text, so a missing row fails a comparison visibly
        // instead of matching an empty string.
        return index.isValid() ? index.data().toString() : QStringLiteral("<no cell>");
    }
    LabelColors::Level level(int row, int column) const {
        // The role carries the level as an int, which is cast back to the enum here.
        return LabelColors::Level(cell(row, column).data(AudioRecordListModel::ColorLevelRole).toInt());
    }
    // The tests expect "xmark.circle" while a job is open and "trash" once it has finished or been
    // aborted.
    QString symbol(int row) const {
        return cell(row, AudioRecordListModel::actionsColumn)
            .data(AudioRecordListModel::SymbolRole)
            .toString();
    }
    QString status(const QString& fileName) const {
        // An unknown file gives row -1, and so the "<no cell>" marker.
        return cellText(rowOf(fileName), AudioRecordListModel::statusColumn);
    }
    // Clicks into the row, as the user does.
    void select(int row) {
        // Clicks the centre of the row's first cell, in viewport coordinates, as mouseClick on the
        // viewport expects.
        QTest::mouseClick(screen->tableView()->viewport(), Qt::LeftButton, {},
                          screen->tableView()->visualRect(cell(row, 0)).center());
    }
    // Clicks the row's button, as the user does.
    void clickButton(int row) {
        // actionButtonRect is used here as a rectangle in the viewport's coordinates.
        QTest::mouseClick(screen->tableView()->viewport(), Qt::LeftButton, {},
                          screen->actionButtonRect(row).center());
    }
    int selectedRow() const {
        const QModelIndexList rows = screen->tableView()->selectionModel()->selectedRows();
        // The first selected row, or -1 when nothing is selected.
        return rows.isEmpty() ? -1 : rows.first().row();
    }

private Q_SLOTS:
    // Qt Test calls this before every test function, so each test starts from a new home,
    // registry, service and screen.
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        audio = std::make_unique<QTemporaryDir>();
        testsupport::buildLocalRegistry();
        service = std::make_shared<ScriptedAudioService>();
        languages = std::make_shared<NotifyingLanguageStore>();
        host = std::make_unique<RecordingHost>();
        panelRequests.clear();
        // Cleared so that a reply left over from an earlier test cannot be called.
        panelReply = nullptr;
        makeScreen();
    }
    // The screen goes before the model it uses, and windows are deleted before the registry reset;
    // the home goes last.
    void cleanup() {
        screen.reset();
        model.reset();
        testsupport::deleteTopLevelWindows();
        quorl::registry::resetRegistry();
        home.reset();
    }

    // ---- Construction

    void emptyStateAndLayout() {
        // With no records, the empty state is visible and the table is hidden.
        QVERIFY(screen->emptyStateStack()->isVisible());
        QVERIFY(screen->emptyStatePanel()->isVisible());
        QVERIFY(!screen->tableContainer()->isVisible());
        QStringList tiles;
        for (QWidget* tile : screen->tiles())
            tiles << tile->findChild<QLabel*>("tileLabel")->text();
        QCOMPARE(tiles, (QStringList{"MP3", "WAV", "M4A"}));
        // Neighbouring tiles overlap by 8.
        QCOMPARE(screen->tiles()[1]->x() - screen->tiles()[0]->x(), 84 - 8);
        QCOMPARE(screen->emptyStateHintLabel()->text(),
                 text("andAlso") + ": aac, flac, ogg, aiff, caf");

        // Two halves of half the width less 4, 8 apart.
        QCOMPARE(screen->leftSideContainer()->width(), 1000 / 2 - 4);
        QCOMPARE(screen->rightSideContainer()->width(), 1000 / 2 - 4);
        QCOMPARE(screen->rightSideContainer()->x(), 1000 / 2 + 4);
        // QRect::bottom() is y + height - 1, hence the extra -1 to get the true gap.
        QCOMPARE(screen->lowerSubcontainer()->y() - screen->upperSubcontainer()->geometry().bottom() - 1,
                 8);
        // Only the file-name column follows the width, never below 120.
        const QHeaderView* header = screen->tableView()->horizontalHeader();
        // Column 1 is the one that stretches; columns 2 and 4 are fixed at 80 and 44.
        QCOMPARE(header->sectionResizeMode(1), QHeaderView::Stretch);
        QCOMPARE(header->sectionSize(2), 80);
        QCOMPARE(header->sectionSize(4), 44);
        // The date and status columns keep their least widths, or take what
        // their longest texts need.
        QVERIFY(header->sectionSize(0) >= 95);
        QVERIFY(header->sectionSize(3) >= 120);
        // The status reads in the ordinary font, as the other columns do.
        QCOMPARE(AudioTranscriberController::statusFont().family(), SystemFont::font(12).family());
        QVERIFY(!QFontInfo(AudioTranscriberController::statusFont()).fixedPitch());
        // The widest expected status text: the transcribing word at 100% followed by a spinner
        // frame.
        const QString longest = text("statusTranscribing") + " 100%\\";
        // The text must fit in the column with 8 pixels to spare.
        QVERIFY(QFontMetrics(AudioTranscriberController::statusFont()).horizontalAdvance(longest) <=
                header->sectionSize(3) - 8);
        QCOMPARE(screen->tableView()->verticalHeader()->defaultSectionSize(), 44);
        // The table is at least as wide as the sum of the columns' least widths: 95 + 120 + 80 +
        // 120 + 44 = 459.
        QVERIFY(screen->tableView()->minimumWidth() >= 95 + 120 + 80 + 120 + 44);

        // Drops reach the list through its empty state, and only the list.
        QVERIFY(screen->dropOverlay()->acceptDrops());
        for (QWidget* child : screen->emptyStateStack()->findChildren<QWidget*>())
            QVERIFY(!child->acceptDrops());
        QVERIFY(!screen->rightSideContainer()->acceptDrops());
        QVERIFY(!screen->lowerSubcontainer()->acceptDrops());
    }

    // Each row pairs a TextSizeCase value with the pixel size the transcript pane must use for it.
    void transcriptFontFollowsTheTextSize_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<int>("pixels");
        QTest::newRow("very small") << int(TextSizeCase::verySmall) << 13;
        QTest::newRow("small") << int(TextSizeCase::small) << 16;
        QTest::newRow("normal") << int(TextSizeCase::normal) << 18;
        QTest::newRow("large") << int(TextSizeCase::large) << 22;
        QTest::newRow("very large") << int(TextSizeCase::veryLarge) << 26;
    }
    void transcriptFontFollowsTheTextSize() {
        QFETCH(int, option);
        QFETCH(int, pixels);
        // The pane reacts to the app-state change while the screen is attached.
        quorl::app::appStateWritable()->setTranslationTextSize(TextSizeCase(option));
        QCOMPARE(screen->transcriptView()->font().pixelSize(), pixels);
        // Only while attached.
        screen->didDetach();
        quorl::app::appStateWritable()->setTranslationTextSize(
            option == 0 ? TextSizeCase::veryLarge : TextSizeCase::verySmall);
        QCOMPARE(screen->transcriptView()->font().pixelSize(), pixels);
    }

    // ---- The controls bar

    void popupsFollowTheEngine() {
        // Two engines in this order, with online chosen at the start.
        QCOMPARE(items(screen->enginePopup()), (QStringList{text("engineOnline"), text("engineLocal")}));
        QCOMPARE(screen->chosenEngine(), TranscribeEngine::online);
        // Four output formats, with the stored SRT shown.
        QCOMPARE(items(screen->outputFormatPopup()), (QStringList{"TEXT", "SRT", "VTT", "TMP"}));
        QCOMPARE(screen->outputFormatPopup()->currentText(), QStringLiteral("SRT"));
        // Three languages, taken from the scripted service's online list.
        QCOMPARE(screen->languagePopup()->count(), 3);

        // The device engine: its one language and plain text only; the stored
        // format stays.
        screen->enginePopup()->setCurrentIndex(1);
        screen->engineChanged();
        QCOMPARE(service->engine, TranscribeEngine::local);
        QCOMPARE(items(screen->languagePopup()), QStringList{"English (United States)"});
        QCOMPARE(items(screen->outputFormatPopup()), QStringList{"TEXT"});
        QVERIFY(!screen->outputFormatPopup()->isEnabled());
        // The stored format stays SRT while the controller reports TEXT as the chosen format for
        // the local engine.
        QCOMPARE(service->format, TranscriptionOutputFormat::srt);
        QCOMPARE(screen->chosenOutputFormat(), TranscriptionOutputFormat::text);

        // Returning to online enables the format popup again and restores SRT from the stored
        // format.
        screen->enginePopup()->setCurrentIndex(0);
        screen->engineChanged();
        QVERIFY(screen->outputFormatPopup()->isEnabled());
        QCOMPARE(screen->outputFormatPopup()->currentText(), QStringLiteral("SRT"));

        // Choices are stored.
        screen->languagePopup()->setCurrentIndex(1);
        screen->languageChanged();
        QCOMPARE(service->languageOnline.code, QStringLiteral("de_DE"));
        // Index 2 of TEXT, SRT, VTT, TMP is VTT.
        screen->outputFormatPopup()->setCurrentIndex(2);
        screen->outputFormatChanged();
        QCOMPARE(service->format, TranscriptionOutputFormat::vtt);

        // No engine chosen reads as online.
        screen->enginePopup()->setCurrentIndex(-1);
        QCOMPARE(screen->chosenEngine(), TranscribeEngine::online);
    }

    void aLanguageNoLongerOfferedIsReplaced() {
        // The write counter is reset so that only the replacement write is counted below.
        service->languageWrites = 0;
        service->languageOnline = {"xx_XX", "Gone"};
        // The stored language is no longer in the list, so on notify the screen picks the first
        // entry and writes en_US back exactly once.
        languages->notify();
        QCOMPARE(screen->languagePopup()->currentIndex(), 0);
        QCOMPARE(service->languageOnline.code, QStringLiteral("en_US"));
        QCOMPARE(service->languageWrites, 1);

        // An empty list: an empty popup and nothing written.
        service->online.clear();
        languages->notify();
        QCOMPARE(screen->languagePopup()->count(), 0);
        QCOMPARE(service->languageWrites, 1);
        QCOMPARE(screen->chosenLanguageCode(), QStringLiteral("en_US"));

        // Detached, the screen no longer listens.
        screen->didDetach();
        QVERIFY(languages->subscribers.isEmpty());
        QVERIFY(!screen->isSubscribed());
    }

    // ---- Rows

    void dropKeepsAudioFilesAndSelectsTheNewest() {
        // A lone text file adds no record.
        screen->handleDroppedFiles({audioFile("notes.txt")});
        QVERIFY(model->records().isEmpty());
        // a.wav and B.MP3 are kept whatever their letter case, c.txt is not, and so there are two
        // jobs.
        drop({"a.wav", "B.MP3", "c.txt"});
        QCOMPARE(service->jobs.size(), 2);
        QCOMPARE(screen->listModel()->rowCount(), 2);
        QVERIFY(screen->tableContainer()->isVisible());
        QVERIFY(!screen->emptyStateStack()->isVisible());
        // B.MP3 came after a.wav in the drop and sits in row 0: the newest file is listed first.
        QCOMPARE(cellText(0, AudioRecordListModel::sourceFileColumn), QStringLiteral("B.MP3"));
        QVERIFY(screen->tableView()->horizontalHeader()->sectionSize(1) >= 120);
        QCOMPARE(model->selectedRecordID(), std::optional<QUuid>(model->records()[0].id));
        QCOMPARE(selectedRow(), 0);
        // The popups' choices go with the files.
        QCOMPARE(service->jobs[0].format, TranscriptionOutputFormat::srt);
        QCOMPARE(service->jobs[0].langCode, QStringLiteral("en_US"));
    }

    void rowsShowTheirStatus() {
        drop({"a.mp3"});
        auto* job = service->jobFor("a.mp3");
        // A fresh job reads as queued, with the abort symbol, and 1,500,000 bytes shown as 1.5 MB.
        QCOMPARE(status("a.mp3"), text("statusQueued"));
        QCOMPARE(symbol(0), QStringLiteral("xmark.circle"));
        QCOMPARE(cellText(0, AudioRecordListModel::sizeColumn), QStringLiteral("1.5 MB"));

        // Upload progress 0.42 reads as 42%, and the spinner does not run during uploads.
        service->report(job, AudioTranscribePhase::uploading{0.42});
        QCOMPARE(status("a.mp3"), text("statusUploading") + " 42%");
        QVERIFY(!screen->isSpinnerRunning());
        // The longest status is shown whole.
        service->report(job, AudioTranscribePhase::transcribing{1.0});
        const int statusWidth = screen->tableView()->columnWidth(AudioRecordListModel::statusColumn);
        QVERIFY(QFontMetrics(AudioTranscriberController::statusFont())
                    .horizontalAdvance(status("a.mp3")) <= statusWidth - 8);
        // 0.999 shows as 99%, not 100%, so the percentage is cut off rather than rounded; the
        // first spinner frame is "|".
        service->report(job, AudioTranscribePhase::transcribing{0.999});
        QCOMPARE(status("a.mp3"), text("statusTranscribing") + " 99%|");
        QVERIFY(screen->isSpinnerRunning());
        // One tick moves the frame from "|" to "/"; the indeterminate phase keeps the current
        // frame.
        screen->spinnerTick();
        QCOMPARE(status("a.mp3"), text("statusTranscribing") + " 99%/");
        service->report(job, AudioTranscribePhase::transcribingIndeterminate{});
        QCOMPARE(status("a.mp3"), text("statusTranscribingIndeterminate") + "/");
        // The timer itself moves the frame on.
        const int frame = screen->spinnerFrameIndex();
        // QTRY_VERIFY polls with the event loop running, so the spinner's own timer has to advance
        // the frame.
        QTRY_VERIFY(screen->spinnerFrameIndex() != frame);

        // A result completes the row, stops the spinner and turns the button into delete.
        service->finish(job, AudioTranscribeResult{{}, "hello"});
        QCOMPARE(status("a.mp3"), text("statusCompleted"));
        QVERIFY(!screen->isSpinnerRunning());
        QCOMPARE(symbol(0), QStringLiteral("trash"));

        // A failure: the word in red, the server's text as a plain tooltip.
        model->retry(model->records()[0].id);
        service->finish(service->jobFor("a.mp3"),
                        AudioTranscribeError::transcribeFailed("<b>Bad</b> audio"));
        const int statusColumn = AudioRecordListModel::statusColumn;
        QCOMPARE(cellText(0, statusColumn), text("statusError"));
        QCOMPARE(level(0, statusColumn), LabelColors::Level::systemRed);
        QCOMPARE(cell(0, statusColumn).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("<b>Bad</b> audio"));
        // After a retry the cell is plain again.
        model->retry(model->records()[0].id);
        QCOMPARE(status("a.mp3"), text("statusQueued"));
        QVERIFY(!cell(0, statusColumn).data(Qt::ToolTipRole).isValid());
        QCOMPARE(level(0, statusColumn), LabelColors::Level::label);

        model->abort(model->records()[0].id);
        QCOMPARE(status("a.mp3"), text("statusAborted"));
    }

    void rowButtonsAbortAndDelete() {
        drop({"a.mp3", "b.mp3", "c.mp3"});
        // Row 1 is selected first, so the checks below can show that aborting or deleting another
        // row does not move the selection.
        select(1);
        const QUuid selected = model->records()[1].id;
        // The third row's abort button aborts the third record.
        clickButton(2);
        QVERIFY(std::holds_alternative<S::aborted>(model->records()[2].status));
        QCOMPARE(model->selectedRecordID(), std::optional<QUuid>(selected));
        QCOMPARE(selectedRow(), 1);
        QVERIFY(std::holds_alternative<S::queued>(model->records()[0].status));
        // Its button is now the delete button.
        QCOMPARE(symbol(2), QStringLiteral("trash"));
        // The second click deletes; two records remain, and the selected record is still at row 1.
        clickButton(2);
        QCOMPARE(model->records().size(), 2);
        QCOMPARE(model->selectedRecordID(), std::optional<QUuid>(selected));
        QCOMPARE(selectedRow(), 1);
        // A row the model does not have does nothing.
        screen->deleteClicked(2);
        screen->abortClicked(-1);
        QCOMPARE(model->records().size(), 2);
        // Deleting the selected record leaves nothing selected.
        clickButton(1);
        clickButton(1);
        QCOMPARE(model->records().size(), 1);
        QCOMPARE(model->selectedRecordID(), std::nullopt);
        QCOMPARE(selectedRow(), -1);
    }

    void dateAndSizeTexts() {
        // A missing size shows as an em dash.
        QCOMPARE(AudioTranscriberController::sizeText(std::nullopt), QString(QChar(0x2014)));
        // Sizes use units of 1000: 1,500,000 gives 1.5 MB, 2,500 gives 3 KB as a whole number, and
        // 3,210,000,000 gives 3.21 GB.
        QCOMPARE(AudioTranscriberController::sizeText(1500000), QStringLiteral("1.5 MB"));
        QCOMPARE(AudioTranscriberController::sizeText(2500), QStringLiteral("3 KB"));
        QCOMPARE(AudioTranscriberController::sizeText(3210000000), QStringLiteral("3.21 GB"));
        const double now = RecordDates::now();
        const QString today = AudioTranscriberController::dateText(now);
        QVERIFY(!today.isEmpty());
        // Today: the time only; an older date also names the day.
        QVERIFY(today.size() <= 8);
        // 3 × 86400 seconds is three days before now.
        const QString older = AudioTranscriberController::dateText(now - 3 * 86400);
        QVERIFY(older.size() > today.size());
    }

    // ---- Selection and the transcript pane

    void selectionShowsTheTranscript() {
        // The SRT text includes an <i> tag, which the pane must show as it is, not rendered.
        drop({"a.mp3", "b.mp3"});
        service->finish(service->jobFor("a.mp3"),
                        AudioTranscribeResult{{}, "1\n00:00:00,000 --> 00:00:01,000\n<i>Hi</i>\n"});
        select(rowOf("a.mp3"));
        // a.mp3 was dropped first, so it sits at index 1, behind b.mp3.
        QCOMPARE(model->selectedRecordID(), std::optional<QUuid>(model->records()[1].id));
        QCOMPARE(screen->transcriptView()->toPlainText(),
                 QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\n<i>Hi</i>\n"));
        QVERIFY(screen->placeholderLabel()->isHidden());
        QVERIFY(!screen->copyButton()->isHidden());
        QVERIFY(!screen->translateButton()->isHidden());
        // The label joins the output format and the language's display name.
        QCOMPARE(screen->formatLabel()->text(), QStringLiteral("SRT, English (United States)"));

        // A running job: the placeholder.
        select(rowOf("b.mp3"));
        QVERIFY(screen->transcriptView()->toPlainText().isEmpty());
        QVERIFY(!screen->placeholderLabel()->isHidden());
        QVERIFY(screen->copyButton()->isHidden());
        QVERIFY(screen->translateButton()->isHidden());
        QVERIFY(screen->formatLabel()->isHidden());

        // A click below the rows selects nothing.
        QTest::mouseClick(screen->tableView()->viewport(), Qt::LeftButton, {},
                          QPoint(20, screen->tableView()->viewport()->height() - 5));
        QCOMPARE(model->selectedRecordID(), std::nullopt);
        QVERIFY(!screen->placeholderLabel()->isHidden());

        // The model's selection selects its row; a language its engine no
        // longer offers shows as its code.
        service->online.removeFirst();
        model->setSelectedRecordID(model->records()[1].id);
        screen->renderPhase();
        QCOMPARE(selectedRow(), 1);
        QCOMPARE(screen->formatLabel()->text(), QStringLiteral("SRT, en_US"));
    }

    void copyPutsExactlyTheTranscriptOnTheClipboard() {
        auto& pasteboard = platform::Pasteboard::general();
        pasteboard.setString("before");
        // With nothing selected, copying leaves the clipboard untouched.
        screen->copyTranscriptPressed();
        QCOMPARE(pasteboard.string(), QStringLiteral("before"));
        drop({"a.mp3"});
        service->finish(service->jobFor("a.mp3"), AudioTranscribeResult{{}, "  two\nlines  "});
        // The finished file was the newest and so is selected; its leading and trailing spaces are
        // copied unchanged.
        screen->copyButton()->click();
        QCOMPARE(pasteboard.string(), QStringLiteral("  two\nlines  "));
        // Line ends and non-breaking spaces as the server sent them, though
        // the pane shows its own forms.
        const QString srt = QStringLiteral("1\r\n00:00:00,000 --> 00:00:01,000\r\nA\u00a0b\r\n");
        drop({"b.mp3"});
        service->finish(service->jobFor("b.mp3"), AudioTranscribeResult{{}, srt});
        select(rowOf("b.mp3"));
        // The pane's plain text differs from the raw string, yet both copy and translate hand over
        // the raw string.
        QVERIFY(screen->transcriptView()->toPlainText() != srt);
        screen->copyButton()->click();
        QCOMPARE(pasteboard.string(), srt);
        screen->translateButton()->click();
        QCOMPARE(quorl::app::appStateReadable()->capturedText(), std::optional<QString>(srt));
    }

    // Reports of other jobs leave the shown transcript alone: where it is
    // scrolled to and what the user selected in it.
    void theTranscriptStaysWhileOtherJobsReport() {
        drop({"long.mp3", "other.mp3"});
        QString transcript;
        // 200 lines with non-breaking spaces and CRLF endings, enough to need scrolling.
        for (int line = 0; line < 200; ++line)
            transcript += QStringLiteral("Line\u00a0%1\r\n").arg(line);
        service->finish(service->jobFor("long.mp3"), AudioTranscribeResult{{}, transcript});
        select(rowOf("long.mp3"));
        QPlainTextEdit* pane = screen->transcriptView();
        // Waits until layout has given the pane a scroll range.
        QTRY_VERIFY(pane->verticalScrollBar()->maximum() > 0);
        // Scrolls halfway down and selects characters 10 to 25, both of which must survive the
        // reports below.
        pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum() / 2);
        QTextCursor cursor = pane->textCursor();
        cursor.setPosition(10);
        cursor.setPosition(25, QTextCursor::KeepAnchor);
        pane->setTextCursor(cursor);
        const int scrolled = pane->verticalScrollBar()->value();

        // Reports and a spinner tick for the other job must leave the pane's scroll position and
        // selection as they were.
        service->report(service->jobFor("other.mp3"), AudioTranscribePhase::uploading{0.3});
        service->report(service->jobFor("other.mp3"), AudioTranscribePhase::transcribing{0.5});
        screen->spinnerTick();
        QCOMPARE(pane->verticalScrollBar()->value(), scrolled);
        QCOMPARE(pane->textCursor().selectionStart(), 10);
        QCOMPARE(pane->textCursor().selectionEnd(), 25);
    }

    // A report redraws the one row it concerns; the list and its selection
    // stay as they are.
    void aReportUpdatesOnlyItsRow() {
        drop({"a.mp3", "b.mp3", "c.mp3"});
        select(2);
        // The spies count row updates, resets and insertions on the list model from here on.
        QSignalSpy changed(screen->listModel(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(screen->listModel(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(screen->listModel(), &QAbstractItemModel::rowsInserted);
        const int row = rowOf("b.mp3");
        // Three reports on b.mp3 must give three dataChanged signals whose top-left and
        // bottom-right both lie on b's row.
        for (double progress : {0.1, 0.2, 0.3})
            service->report(service->jobFor("b.mp3"), AudioTranscribePhase::uploading{progress});
        QCOMPARE(changed.size(), 3);
        for (const auto& signal : changed) {
            QCOMPARE(signal[0].toModelIndex().row(), row);
            QCOMPARE(signal[1].toModelIndex().row(), row);
        }
        QCOMPARE(reset.size(), 0);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(selectedRow(), 2);
        // The last report, 0.3, reads as 30%.
        QCOMPARE(status("b.mp3"), text("statusUploading") + " 30%");

        // A new file comes in as a new row: the selection stays on its record.
        const QUuid selected = model->records()[2].id;
        // The drop inserts one row without a reset, and the model selects the new record.
        drop({"d.mp3"});
        QCOMPARE(reset.size(), 0);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(model->selectedRecordID(), std::optional<QUuid>(model->records()[0].id));
        // The record that was at row 2 has moved down to row 3, since the new row was added on
        // top.
        model->setSelectedRecordID(selected);
        screen->renderPhase();
        QCOMPARE(selectedRow(), 3);
    }

    // The pane offers no caret while it has nothing to show.
    void theEmptyPaneHasNoCaret() {
        QPlainTextEdit* pane = screen->transcriptView();
        // While the pane is empty it takes neither keyboard selection nor editing.
        QVERIFY(!(pane->textInteractionFlags() & Qt::TextSelectableByKeyboard));
        QVERIFY(!(pane->textInteractionFlags() & Qt::TextEditable));
        drop({"a.mp3"});
        // The finished file is the newest and selected, so the pane shows its text and becomes
        // selectable by keyboard and by mouse.
        service->finish(service->jobFor("a.mp3"), AudioTranscribeResult{{}, "words"});
        QVERIFY(pane->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        QVERIFY(pane->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Deleting the record empties the pane and takes keyboard selection away again.
        model->deleteRecord(model->records()[0].id);
        QVERIFY(pane->toPlainText().isEmpty());
        QVERIFY(!(pane->textInteractionFlags() & Qt::TextSelectableByKeyboard));
    }

    // The window may take the screen's views down before the screen itself
    // (at quit): nothing of the screen reaches into them afterwards.
    void viewsGoneBeforeTheScreen() {
        drop({"a.mp3"});
        service->report(service->jobFor("a.mp3"), AudioTranscribePhase::transcribing{0.5});
        QVERIFY(screen->isSpinnerRunning());
        // After the view is deleted, tableView() returns null. The tick, the report, the detach
        // and the reset below must all run without touching the deleted widgets.
        delete screen->view();
        QVERIFY(!screen->tableView());
        screen->spinnerTick();
        service->report(service->jobFor("a.mp3"), AudioTranscribePhase::transcribing{0.6});
        screen->didDetach();
        screen.reset();
    }

    void translateHandsTheTranscriptToTheTextScreen_data() {
        QTest::addColumn<QString>("langCode");
        QTest::addColumn<QString>("source");
        // The part before the underscore is used; a code without one is used whole; an unknown
        // code leaves the German source in place.
        QTest::newRow("region cut off") << "en_US" << "en";
        QTest::newRow("no underscore: whole code") << "pt-BR" << "pt-BR";
        QTest::newRow("unknown: source kept") << "xx_YY" << "<kept>";
    }
    void translateHandsTheTranscriptToTheTextScreen() {
        QFETCH(QString, langCode);
        QFETCH(QString, source);
        const auto textService = quorl::service::textTranslatorService();
        const LanguageItem german("de", "German", "de_DE");
        // The source is set to German first, so a source that is kept unchanged can be told apart
        // from one that was replaced.
        textService->setSource(german, true);
        quorl::app::appStateWritable()->setCapturedText(std::nullopt);

        // Nothing to translate: nothing changes.
        screen->translatePressed();
        QVERIFY(host->shown.isEmpty());
        QVERIFY(!quorl::app::appStateReadable()->capturedText());

        // The code is added to the offered languages before a record is added directly with it.
        service->online << TranscriptionLanguage{langCode, langCode};
        model->addFiles({audioFile("a.mp3")}, langCode, TranscriptionOutputFormat::text,
                        TranscribeEngine::online);
        service->finish(service->jobFor("a.mp3"), AudioTranscribeResult{{}, "Olá"});
        select(0);
        screen->translateButton()->click();
        QCOMPARE(textService->sourceLanguage().code(), source == "<kept>" ? QString("de") : source);
        QCOMPARE(quorl::app::appStateReadable()->capturedText(), std::optional<QString>("Olá"));
        // Exactly one flow is shown, the text translator, and it is animated.
        QCOMPARE(host->shown.size(), 1);
        QCOMPARE(host->shown[0].first, ActiveFlowType::textTranslator);
        QVERIFY(host->shown[0].second);
    }

    void openPanelOffersEveryLocalFormat() {
        screen->uploadButton()->click();
        QCOMPARE(panelRequests.size(), 1);
        // Each format as a user writes it, matched by the panel in any
        // letter case.
        const QString filter = panelRequests[0].join(' ');
        // The patterns have to be plain extension globs, starting with mp3 and wav, with no
        // bracketed letter classes.
        QVERIFY2(filter.contains("(*.mp3 *.wav ") && !filter.contains('['), qPrintable(filter));
        const auto offered = [&filter](const QString& name) {
            return testsupport::filterOffers(filter, name);
        };
        // Each format is tried in lower case, in upper case and capitalised.
        for (const QString format : {"mp3", "wav", "m4a", "aac", "flac", "ogg", "aiff", "caf"})
            for (const QString& name :
                 QStringList{"talk." + format, "TALK." + format.toUpper(),
                             "talk." + format.left(1).toUpper() + format.mid(1)})
                QVERIFY2(offered(name), qPrintable(name));
        QVERIFY(!offered("talk.txt"));
        // A double extension ending in .txt is refused.
        QVERIFY(!offered("talk.mp3.txt"));
        // One panel at a time.
        screen->uploadClicked();
        QCOMPARE(panelRequests.size(), 1);
        // Three chosen files: the last one, c.mp3, is listed first and selected.
        panelReply({audioFile("a.mp3"), audioFile("b.mp3"), audioFile("c.mp3")});
        QCOMPARE(model->records().size(), 3);
        QCOMPARE(model->records()[0].fileName, QStringLiteral("c.mp3"));
        QCOMPARE(model->selectedRecordID(), std::optional<QUuid>(model->records()[0].id));
        // A cancelled panel adds nothing.
        screen->uploadClicked();
        // An empty reply, as for a cancel, adds nothing.
        panelReply({});
        QCOMPARE(model->records().size(), 3);
    }

    void aFileThatHasGoneIsShown() {
        const int name = AudioRecordListModel::sourceFileColumn;
        drop({"a.mp3"});
        QVERIFY(!cell(0, name).data(Qt::ToolTipRole).isValid());
        // The file is removed before the job fails; after that update, the name cell has a tooltip
        // naming the file and the tertiary level.
        QVERIFY(QFile::remove(audio->filePath("a.mp3")));
        service->finish(service->jobFor("a.mp3"), AudioTranscribeError::uploadFailed("x"));
        QVERIFY(cell(0, name).data(Qt::ToolTipRole).toString().contains("a.mp3"));
        QCOMPARE(level(0, name), LabelColors::Level::tertiary);
        // Its tooltip shows in the application's bubble over the row.
        setCustomTooltipDelay(std::chrono::milliseconds(10));
        QTest::mouseMove(screen->tableView()->viewport(),
                         screen->tableView()->visualRect(cell(0, name)).center());
        // The bubble must be shown for the table's tooltip anchor, then hidden once the pointer
        // moves to the date column.
        QTRY_VERIFY(TooltipPanel::shared().shownFor() == screen->tableView()->tooltipAnchor());
        QVERIFY(TooltipPanel::shared().text().contains("a.mp3"));
        QTest::mouseMove(screen->tableView()->viewport(),
                         screen->tableView()->visualRect(cell(0, 0)).center());
        QTRY_VERIFY(!TooltipPanel::shared().shownFor());
        setCustomTooltipDelay(std::chrono::milliseconds(800));
    }

    void detachStopsTheSpinnerAndAttachRestartsIt() {
        // One job transcribes, so the spinner runs. Detaching stops it and unsubscribes; attaching
        // again resumes both.
        drop({"a.wav", "b.wav"});
        service->report(service->jobFor("a.wav"), AudioTranscribePhase::transcribing{0.5});
        QVERIFY(screen->isSpinnerRunning());
        screen->didDetach();
        QVERIFY(!screen->isSpinnerRunning());
        QVERIFY(!screen->isSubscribed());
        screen->didAttach();
        QVERIFY(screen->isSpinnerRunning());
        QVERIFY(screen->isSubscribed());
    }

    void bordersFollowTheAppearance() {
        auto& appearance = platform::Appearance::instance();
        // The colour of the first tile's format label.
        const auto tileColour = [this] {
            return screen->tiles()[0]->findChild<QLabel*>("tileLabel")->palette().color(
                QPalette::WindowText);
        };
        // The expected border is the scheme's WindowText colour at 15% opacity.
        const auto expected = [](bool dark) {
            QColor border = (dark ? platform::Appearance::darkPalette()
                                  : platform::Appearance::lightPalette())
                                .color(QPalette::WindowText);
            border.setAlphaF(0.15f);
            return border;
        };
        const bool wasDark = appearance.isDark();
        // The opposite scheme is forced first and the original one last, so the appearance ends up
        // as it was found.
        for (const bool dark : {!wasDark, wasDark}) {
            appearance.force(dark ? platform::Appearance::Scheme::Dark
                                  : platform::Appearance::Scheme::Light);
            const QColor border = expected(dark);
            // The format names read on the window of the moment, at 4.5:1.
            const QColor window = (dark ? platform::Appearance::darkPalette()
                                        : platform::Appearance::lightPalette())
                                      .color(QPalette::Window);
            // QTRY waits for the update; the label's colour must reach at least 4.5:1 against that
            // scheme's window colour.
            QTRY_VERIFY2(testsupport::contrastRatio(tileColour(), window) >= 4.5,
                         qPrintable(tileColour().name()));
            // Both panel borders have to match the expected colour.
            QTRY_COMPARE(screen->panelBorderColors(), (QList<QColor>{border, border}));
        }
    }
};

QUORINDEL_TEST(AudioTranscriberScreenTest)
#include "tst_AudioTranscriberScreen.moc"
