/*
 * Drives the document translator screen through Qt Test. Each test gets a fresh registry, a
 * temporary home, and a ScreenDocService whose jobs keep their progress and completion handlers.
 * It also gets a DocTranslatorModel and a DocTranslatorController wired to that service, a file
 * panel that only records requests, and a file opener that only records requests. Tests push files
 * in through handleDrop, the add button or the panel reply. They then fire the stored handlers by
 * hand to move rows through sending, progress, errors and aborts, and check the list model's
 * roles, the blocking panels and the popovers. init and cleanup pair up: cleanup drops the screen
 * and model before the registry and home they were built from.
 */
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "commonui/controls/AddFileConfirmationPanel.h"
#include "commonui/views/Popover.h"
#include "flows/translators/doc/DocTranslatorController.h"
#include "flows/translators/doc/DropTargetView.h"
#include "flows/translators/RecordTableView.h"
#include "flows/translators/doc/FileRecordCell.h"
#include "flows/translators/doc/FileRecordListModel.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "resources/Localizable.h"
#include "services/doc/DocTranslatorService.h"
#include "support/Environment.h"
#include "support/FileFilter.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QPushButton>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QHelpEvent>
#include <QImage>
#include <QLocale>
#include <QTest>
#include <QToolTip>
#include <QToolButton>

namespace {

// A document service whose jobs the test drives by hand.
class ScreenDocService final : public DocTranslatorService {
public:
    // One request the screen made. A test ends a job by taking its completion out with
    // std::exchange, so a completion that is still set marks the job as running; cancel and
    // activeTaskCount both rely on this.
    struct Job {
        QUuid id;
        QUrl file;
        ProgressHandler progress;
        CompletionHandler completion;
        // Set only by redownload, so a test can tell a retry fetch from a fresh translation;
        // downloadPath then holds the server path that was passed in.
        bool redownload = false;
        QString downloadPath;
    };
    // Every job ever started, in call order. Tests index it to reach a file's handlers, so jobs[0]
    // is the first file handed to translate or redownload.
    QList<Job> jobs;
    // Added to the count activeTaskCount reports, which lets fileLimit fill the ten-file limit
    // without creating any rows.
    int heldJobs = 0; // jobs of other screens counted as running
    // Public so tests can switch the pair directly; assigning these fields skips notify, so
    // subscribers are not told, unlike setSource and setTarget.
    LanguageItem source = LanguageItem::en();
    LanguageItem target = LanguageItem("de", "German", "de_DE");
    // Handlers registered through subscribe, each kept with its token so unsubscribe can remove
    // it; detachContinuesAdmission expects this list to be empty after the screen detaches.
    QList<std::pair<SubscriptionToken, Handler>> subscribers;

    LanguageItem sourceLanguage() const override { return source; }
    LanguageItem targetLanguage() const override { return target; }
    bool isSourceAutoDetected() const override { return false; }
    // The flag argument is ignored. Each setter stores the item and calls notify, so a subscribed
    // screen refreshes the pair it shows, as unsupportedThenConfirmation checks on an open
    // confirmation.
    void setSource(const LanguageItem& item, bool) override {
        source = item;
        notify();
    }
    void setTarget(const LanguageItem& item, bool) override {
        target = item;
        notify();
    }
    // Does nothing; no test here calls swap.
    void swap() override {}
    bool supportsAutoDetection() const override { return false; }
    QList<LanguageItem> availableLanguages() const override {
        return testsupport::registryCatalogue();
    }
    // Stores the handler together with a newly made token and returns that token, which
    // unsubscribe later matches.
    SubscriptionToken subscribe(Handler handler) override {
        SubscriptionToken token;
        subscribers << std::make_pair(token, std::move(handler));
        return token;
    }
    void unsubscribe(const SubscriptionToken& token) override {
        subscribers.removeIf([&](const auto& entry) { return entry.first == token; });
    }
    // Loops over a copy, so a handler that subscribes or unsubscribes while being called cannot
    // disturb the loop. Every event sent is the swapped kind, whatever changed.
    void notify() {
        const auto copy = subscribers;
        for (const auto& entry : copy)
            entry.second(LanguagePairEvent{LanguagePairEvent::swapped{}});
    }

    // Records the job and returns its id without doing any work. Progress and completion fire only
    // when a test calls the stored handlers, and the language and destination arguments are
    // ignored.
    QUuid translate(const QUrl& file, const LanguageItem&, const LanguageItem&, const QUrl&,
                    ProgressHandler onProgress, CompletionHandler onCompletion) override {
        jobs << Job{QUuid::createUuid(), file, std::move(onProgress), std::move(onCompletion), false,
                    QString()};
        return jobs.last().id;
    }
    // Finishes each job with this id that is still running: std::exchange empties its completion,
    // and the old handler is called once with a cancelled error. Finished jobs and unknown ids are
    // left alone.
    void cancel(const QUuid& id) override {
        for (Job& job : jobs)
            if (job.id == id && job.completion)
                std::exchange(job.completion, {})({DocTranslationError{DocTranslationError::cancelled{}}});
    }
    // Counts heldJobs plus every job whose completion has not been taken; for example, heldJobs 8
    // with two unfinished jobs gives 10.
    int activeTaskCount() const override {
        int running = heldJobs;
        for (const Job& job : jobs)
            running += job.completion ? 1 : 0;
        return running;
    }
    // These return an empty resolver or do nothing; no test here depends on them.
    DestinationResolver resolveDestination() const override { return {}; }
    void setResolveDestination(DestinationResolver) override {}
    void clearStoredLanguages() override {}
    void syncLanguagesWithOfflineMode() override {}
    // Records a retry job with redownload set and the given server path. It has no progress
    // handler, so only its completion can be fired.
    QUuid redownload(const QString& path, const QUrl& file, const QString&, const QUrl&,
                     CompletionHandler onCompletion) override {
        jobs << Job{QUuid::createUuid(), file, {}, std::move(onCompletion), true, path};
        return jobs.last().id;
    }
};

// Builds a local-file URL under /docs. The file is never created, which is enough for tests that
// only add records by name.
QUrl file(const QString& name) {
    return QUrl::fromLocalFile("/docs/" + name);
}

} // namespace

// Holds what makeScreen wires into the screen, so each test can inspect it or answer it.
class DocTranslatorScreenTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    // Returned by the factory lambdas on each call, so a test that changes a field on it (target,
    // heldJobs) changes what the screen reads.
    std::shared_ptr<ScreenDocService> service;
    std::shared_ptr<DocTranslatorModel> model;
    std::unique_ptr<DocTranslatorController> screen;
    QList<QStringList> panelRequests; // the name filters of every open panel
    // The latest reply handler the screen passed to openPanel. Tests take it out with
    // std::exchange and call it to answer the panel; an empty list is a cancel.
    std::function<void(const QList<QUrl>&)> panelReply;
    // URLs the screen asked to open, each answered as a success; it stays empty when desktopOpener
    // is set, because no openFile is installed then.
    QList<QUrl> opened;
    bool desktopOpener = false; // the screen opens files as the program does
    // The model's clock, in seconds. It is fixed, so added dates and failure times in tests are
    // predictable.
    double now = 1000000.0;

    // Builds the model and then the controller from the current fields, so service must already be
    // set. It runs again when a test rewrites the stored records or changes the opener choice, and
    // ends with didAttach, the counterpart of the didDetach calls tests make.
    void makeScreen() {
        DocTranslatorModelFactory::Dependencies modelDeps;
        modelDeps.service = [this] { return service; };
        modelDeps.analytics = [] { return nullptr; };
        modelDeps.clock = [this] { return now; };
        model = DocTranslatorModelFactory::make(testsupport::withRegistry(modelDeps));
        DocTranslatorController::Dependencies deps;
        deps.service = [this] { return service; };
        // Records the filters and keeps the reply instead of showing a dialog; nothing answers
        // until a test calls panelReply.
        deps.openPanel = [this](QWidget*, const QStringList& filters, auto reply) {
            panelRequests << filters;
            panelReply = std::move(reply);
        };
        // With openFile left unset, the controller uses its own opener, which
        // theLauncherTellsWhetherTheFileOpened runs through launchers found on PATH.
        if (!desktopOpener)
            deps.openFile = [this](const QUrl& url, QObject*, auto done) {
                opened << url;
                done(true);
            };
        screen = std::make_unique<DocTranslatorController>(model, testsupport::withRegistry(deps));
        // Shown at a fixed size so the table has real geometry for visualRect, mouse clicks, grabs
        // and text elision.
        screen->view()->resize(900, 600);
        screen->view()->show();
        screen->didAttach();
    }

    using L = FileRecordListModel;
    // Index into the controller's list model; row 0 is the most recently added file.
    QModelIndex cell(int row, int column) const { return screen->listModel()->index(row, column); }
    QString cellText(int row, int column) const { return cell(row, column).data().toString(); }
    // The tone role comes back as an int and is cast to the cell's enum so it can be compared.
    FileRecordCell::Tone tone(int row, int column) const {
        return FileRecordCell::Tone(cell(row, column).data(L::ToneRole).toInt());
    }
    // The icon name of the row's action button: xmark while sending, trash once the row can be
    // removed, arrow.clockwise for a retry.
    QString symbol(int row) const {
        return cell(row, L::actionsColumn).data(L::SymbolRole).toString();
    }
    int rows() const { return screen->listModel()->rowCount(); }
    // Clicks the row's button, as the user does.
    void clickButton(int row) {
        // Clicks the centre of the rect the controller reports for the button, so the click goes
        // through the view's hit testing instead of calling abortClicked or deleteClicked
        // directly.
        QTest::mouseClick(screen->tableView()->viewport(), Qt::LeftButton, {},
                          screen->actionButtonRect(row).center());
    }
    // Clicks the centre of a cell through the viewport; this is how tests open an error popover or
    // a file.
    void clickCell(int row, int column) {
        QTest::mouseClick(screen->tableView()->viewport(), Qt::LeftButton, {},
                          screen->tableView()->visualRect(cell(row, column)).center());
    }

    // Changes global app state rather than the service, which is why offlineLanguagePairs turns it
    // off again at its end.
    static void setOffline(bool on) {
        quorl::app::appStateWritable()->setOfflineTextTranslationMode(on);
    }

    // The card a test expects to be open, with its hint.
    static QString hint(AddFileConfirmationPanel* panel) {
        // Returns a marker when there is no panel, so a QCOMPARE against a missing panel fails
        // with readable text instead of dereferencing null.
        return panel ? panel->hintLabel()->text() : QStringLiteral("<no panel>");
    }

    void addRunning(int count) {
        QList<QUrl> urls;
        for (int i = 0; i < count; ++i)
            urls << file(QStringLiteral("running%1.pdf").arg(i));
        model->addFiles(urls, service->source, service->target);
    }

private Q_SLOTS:
    // Runs before each test: a fresh home and registry, a new service, and cleared recordings, so
    // no panel reply or opened URL carries over from the last test.
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        testsupport::buildLocalRegistry();
        service = std::make_shared<ScreenDocService>();
        panelRequests.clear();
        panelReply = nullptr;
        opened.clear();
        desktopOpener = false;
        makeScreen();
    }
    // Order matters: the screen goes before the model it was given, and both go before the
    // registry and home they were built from.
    void cleanup() {
        screen.reset();
        model.reset();
        testsupport::deleteTopLevelWindows();
        quorl::registry::resetRegistry();
        home.reset();
    }

    // The empty state, then the list once files are in, then empty again.
    void phases() {
        // Before any file arrives, the empty state shows its tiles and an enabled upload button,
        // and the table and add button stay hidden.
        QVERIFY(screen->emptyStateStack() && screen->emptyStateStack()->isVisible());
        QCOMPARE(screen->tileFormats(), QStringList({"pdf", "docx", "pptx"}));
        QVERIFY(screen->uploadButton()->isEnabled());
        QVERIFY(!screen->tableContainer()->isVisible());
        QVERIFY(!screen->addFileButton()->isVisible());

        // With confirmation skipped, handleDrop adds files at once, so rows appear without the
        // panel.
        model->setSkipAddFileConfirmation(true);
        screen->handleDrop({file("a.pdf"), file("b.docx")});
        QCOMPARE(rows(), 2);
        QVERIFY(screen->tableContainer()->isVisible());
        QVERIFY(!screen->emptyStateStack()->isVisible());
        QVERIFY(screen->addFileButton()->isVisible());
        // The file added last is the first row.
        QCOMPARE(cellText(0, L::sourceFileColumn), QString("b.docx"));
        QCOMPARE(cell(0, L::sourceFileColumn).data(L::SecondaryTextRole).toString(),
                 LanguageItem::en().localizedName());
        // An em dash stands for a translated file that does not exist yet; the cell is grey and
        // cannot be clicked.
        QCOMPARE(cellText(0, L::translatedFileColumn), QString("\u2014"));
        QCOMPARE(tone(0, L::translatedFileColumn), FileRecordCell::Tone::tertiary);
        QVERIFY(!cell(0, L::translatedFileColumn).data(L::ClickableRole).toBool());

        // Aborting both rows turns their buttons into delete. Deleting row 0 twice then empties
        // the list, because the second row moves up into row 0.
        screen->abortClicked(0);
        screen->abortClicked(1);
        screen->deleteClicked(0);
        QCOMPARE(rows(), 1);
        screen->deleteClicked(0);
        QVERIFY(!screen->tableContainer()->isVisible());
        QVERIFY(screen->emptyStateStack()->isVisible());
        // A row that no longer exists does nothing.
        screen->deleteClicked(0);
        screen->abortClicked(-1);
    }

    // Each status as its row shows it.
    void rowFollowsTheJob() {
        model->setSkipAddFileConfirmation(true);
        screen->handleDrop({file("report.pdf")});
        // The drop starts a job at once, and the row shows sending with an abort button.
        QCOMPARE(service->jobs.size(), 1);
        QCOMPARE(cellText(0, L::statusColumn), localized(Localizable::resource("sending")));
        QCOMPARE(symbol(0), QString("xmark"));

        // Progress shows as a whole percentage rounded down, so 0.95 gives 95% and 0.999 gives
        // 99%, never 100% while the job is still translating.
        for (const auto& [progress, text] :
             {std::pair{0.0, "0%"}, std::pair{0.95, "95%"}, std::pair{0.999, "99%"}}) {
            service->jobs[0].progress({DocTranslationPhase::translating{progress}});
            QCOMPARE(cellText(0, L::statusColumn), QString(text));
            QCOMPARE(tone(0, L::statusColumn), FileRecordCell::Tone::blue);
        }
        // A report without a fraction turns the status cell into a busy bar with no text.
        service->jobs[0].progress({DocTranslationPhase::translatingIndeterminate{}});
        QVERIFY(cell(0, L::statusColumn).data(L::BusyRole).toBool());
        QVERIFY(cellText(0, L::statusColumn).isEmpty());
        // The bar runs while it is shown.
        QVERIFY(screen->isBusyBarRunning());
        // The phase role moves over time, so reading it once and waiting for a different value
        // proves the animation ticks.
        const double phase = cell(0, L::statusColumn).data(L::BusyPhaseRole).toDouble();
        QTRY_VERIFY(cell(0, L::statusColumn).data(L::BusyPhaseRole).toDouble() != phase);
        // It is drawn: its track across the cell, its running part in blue.
        const QRect statusCell = screen->tableView()->visualRect(cell(0, L::statusColumn));
        const QColor blue = FileRecordCell::toneColor(FileRecordCell::Tone::blue,
                                                      screen->tableView()->palette());
        // Scans a band of pixel rows around the vertical middle of the grabbed cell for an exact
        // match with the blue tone. QTRY retries, because painting happens only once the event
        // loop runs.
        const auto barIsDrawn = [&] {
            const QImage drawn = screen->tableView()->viewport()->grab(statusCell).toImage();
            for (int x = 0; x < drawn.width(); ++x)
                for (int y = drawn.height() / 2 - 2; y <= drawn.height() / 2 + 3; ++y)
                    if (drawn.pixelColor(x, y).rgb() == blue.rgb())
                        return true;
            return false;
        };
        QTRY_VERIFY(barIsDrawn());

        // Server text is shown as plain text, in the cell and in the popover.
        const QString message = QStringLiteral("<b>Bad</b> <img src=x>");
        // Taking the completion out ends the job for activeTaskCount and makes a second call
        // impossible.
        std::exchange(service->jobs[0].completion, {})(
            {DocTranslationError{DocTranslationError::uploadFailed{message}}});
        QVERIFY(!cell(0, L::statusColumn).data(L::BusyRole).toBool());
        QVERIFY(!screen->isBusyBarRunning());
        QCOMPARE(cellText(0, L::statusColumn), localized(Localizable::resource("uploadError")));
        QCOMPARE(tone(0, L::statusColumn), FileRecordCell::Tone::red);
        QCOMPARE(symbol(0), QString("trash"));
        QVERIFY(cell(0, L::statusColumn).data(L::ClickableRole).toBool());
        // A clickable error cell opens the popover, whose label holds the raw server message;
        // PlainText keeps the markup from rendering.
        clickCell(0, L::statusColumn);
        Popover* popover = screen->cellDelegate()->errorPopover();
        QVERIFY(popover && popover->isShown());
        auto* label = popover->contentWidget()->findChild<QLabel*>();
        QVERIFY(label);
        QCOMPARE(label->text(), message);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        popover->close();

        // A file name is plain text too.
        screen->handleDrop({file("<b>x&amp;.pdf")});
        QCOMPARE(cellText(0, L::sourceFileColumn), QString("<b>x&amp;.pdf"));
        // A name too long for its column ends in "…"; its tooltip shows it
        // whole, escaped.
        const QString longName = QString("<b>%1<b>.pdf").arg(QString(200, QChar('n')));
        screen->handleDrop({file(longName)});
        QStyleOptionViewItem option;
        option.rect = screen->tableView()->visualRect(cell(0, L::sourceFileColumn));
        QVERIFY(FileRecordCell::shownPrimaryText(option, cell(0, L::sourceFileColumn))
                    .endsWith(QChar(0x2026)));
        // The help event goes straight to the delegate, which returns true when it handles it. The
        // tooltip wraps the full name, HTML-escaped, in qt tags, so tags inside the name stay
        // text.
        QHelpEvent help(QEvent::ToolTip, option.rect.center(),
                        screen->tableView()->viewport()->mapToGlobal(option.rect.center()));
        QVERIFY(screen->cellDelegate()->helpEvent(&help, screen->tableView(), option,
                                                  cell(0, L::sourceFileColumn)));
        QTRY_COMPARE(QToolTip::text(), "<qt>" + longName.toHtmlEscaped() + "</qt>");
        QToolTip::hideText();
    }

    // Only the row of the job that reports is drawn again.
    void aReportUpdatesOnlyItsRow() {
        model->setSkipAddFileConfirmation(true);
        screen->handleDrop({file("a.pdf"), file("b.pdf"), file("c.pdf")});
        // The spies start after the drop, so they count only the signals caused by the job's
        // reports.
        QSignalSpy changed(screen->listModel(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(screen->listModel(), &QAbstractItemModel::modelReset);
        // records()[1] is the middle of the three files, b.pdf; it maps to row 1, which is also
        // the row of jobs[1].
        const int row = screen->listModel()->rowOf(model->records()[1].id);
        QCOMPARE(row, 1);
        service->jobs[1].progress({DocTranslationPhase::translating{0.5}});
        std::exchange(service->jobs[1].completion, {})(
            {DocTranslationError{DocTranslationError::translationFailed{"x"}}});
        // One progress report and one completion give exactly two dataChanged signals, each
        // spanning only that row, and no reset.
        QCOMPARE(changed.size(), 2);
        for (const auto& signal : changed) {
            QCOMPARE(signal[0].toModelIndex().row(), row);
            QCOMPARE(signal[1].toModelIndex().row(), row);
        }
        QCOMPARE(reset.size(), 0);
        QCOMPARE(cellText(1, L::statusColumn), localized(Localizable::resource("translateError")));
    }

    // The date: the medium date and the short time of the locale.
    void dateText() {
        // The default locale is global, so it is saved here and restored before the compare; a
        // failing compare then cannot leave US English set for later tests.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QDateTime when(QDate(2026, 12, 14), QTime(7, 30));
        const double seconds = double(when.toMSecsSinceEpoch()) / 1000.0 - 978307200.0;
        QString shown = FileRecordListModel::dateText(seconds);
        // The locale data may set a narrow space before "AM".
        shown.replace(QChar(0x202F), ' ').replace(QChar(0x00A0), ' ');
        QLocale::setDefault(before);
        QCOMPARE(shown, QStringLiteral("Dec 14, 2026, 7:30 AM"));
    }

    // Abort stops the job and the row stays aborted whatever comes late.
    void abortRetryDelete() {
        model->setSkipAddFileConfirmation(true);
        screen->handleDrop({file("a.pdf")});
        // A copy of the progress handler is kept so a report can arrive after the abort.
        const auto lateProgress = service->jobs[0].progress;
        // Clicking the button while the row is sending aborts it.
        clickButton(0);
        QCOMPARE(cellText(0, L::statusColumn), localized(Localizable::resource("aborted")));
        // The late report must not bring the row back to a percentage.
        lateProgress({DocTranslationPhase::translating{0.5}});
        QCOMPARE(cellText(0, L::statusColumn), localized(Localizable::resource("aborted")));
        QCOMPARE(symbol(0), QString("trash"));

        // A failed download (kept from an earlier run) gets the retry button,
        // which fetches it again.
        FileRecord failed;
        failed.id = QUuid::createUuid();
        failed.addedDate = now;
        failed.fileName = "b.pdf";
        failed.sourceURL = file("b.pdf");
        failed.status = {FileTranslationStatus::downloadFailed{"HTTP 500", now}};
        failed.firstDownloadFailedAt = now;
        failed.downloadPath = "files/b_translated_de.pdf";
        // The failed record goes first in the list written to disk, so it becomes row 0 after the
        // reload.
        QList<FileRecord> records = model->records();
        records.prepend(failed);
        // The screen and model are dropped so the rebuilt model reads the written file. Jobs are
        // cleared so the retry becomes jobs[0].
        screen.reset();
        model.reset();
        // The folder is created first, since opening the file for writing inside a missing folder
        // would fail.
        QDir().mkpath(*platform::AppPaths::appSupportFolder());
        QFile stored(QDir(*platform::AppPaths::appSupportFolder())
                         .filePath("DocTranslatorRecords.json"));
        QVERIFY(stored.open(QIODevice::WriteOnly));
        stored.write(FileRecord::encodeList(records));
        stored.close();
        service->jobs.clear();
        makeScreen();
        QCOMPARE(rows(), 2);
        QCOMPARE(symbol(0), QString("arrow.clockwise"));
        // Retry calls redownload rather than translate, and the row shows downloading.
        clickButton(0);
        QCOMPARE(service->jobs.size(), 1);
        QVERIFY(service->jobs[0].redownload);
        QCOMPARE(cellText(0, L::statusColumn), localized(Localizable::resource("downloading")));

        // A download that fails in this run keeps the server path for its retry.
        screen->handleDrop({file("c.pdf")});
        std::exchange(service->jobs[1].completion, {})(
            {DocTranslationError{DocTranslationError::downloadFailed{"HTTP 404", "files/c.pdf"}}});
        // Retrying row 0 makes jobs[2], a redownload with the path taken from the failure.
        clickButton(0);
        QCOMPARE(service->jobs.size(), 3);
        QVERIFY(service->jobs[2].redownload);
        QCOMPARE(service->jobs[2].downloadPath, QString("files/c.pdf"));
        // Aborting and deleting c.pdf leaves b.pdf at row 0 and the aborted a.pdf at row 1.
        screen->abortClicked(0);
        screen->deleteClicked(0);

        clickButton(1); // delete the aborted row
        QCOMPARE(rows(), 1);
        QCOMPARE(cellText(0, L::sourceFileColumn), QString("b.pdf"));
    }

    // Unsupported files are named, the others go on to the confirmation.
    void unsupportedThenConfirmation() {
        // A real directory whose name has no extension; it is listed as skipped along with the
        // other rejected items.
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("Reports");
        const QUrl folder = QUrl::fromLocalFile(dir.filePath("Reports"));
        // Extensions match in any letter case, so report.PDF passes and png is supported. The
        // pages file, the folder and the remote URL are skipped.
        screen->handleDrop({file("report.PDF"), file("photo.png"), file("notes.pages"), folder,
                            QUrl("https://example.com/a.pdf")});
        auto* notice = screen->unsupportedFormatPanel();
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        // Inside the screen, over the list's area.
        QVERIFY(screen->view()->rect().contains(
            QRect(notice->mapTo(screen->view(), QPoint(0, 0)), notice->size())));
        // The skipped list gives each item's last path part, in drop order, followed by the full
        // list of supported formats.
        QCOMPARE(hint(notice), QString("Skipped: notes.pages, Reports, a.pdf\nSupported formats: "
                                       "pdf, docx, doc, rtf, txt, html, odt, pptx, xlsx, xls, csv, "
                                       "xml, jpg, jpeg, png"));
        QCOMPARE(notice->hintLabel()->textFormat(), Qt::PlainText);
        // While a panel is open nothing else comes in.
        QVERIFY(screen->inputBlocked());
        QVERIFY(!screen->addFileButton()->isEnabled());
        QVERIFY(!screen->dropOverlay()->dropEnabled());
        // A drop made while input is blocked is ignored entirely, not queued.
        screen->handleDrop({file("other.pdf")});
        QVERIFY(!screen->confirmationPanel());

        // Dismissing the notice moves the two remaining files on to the confirmation panel.
        notice->okButton()->click();
        QVERIFY(!screen->unsupportedFormatPanel());
        auto* confirmation = screen->confirmationPanel();
        QVERIFY(confirmation);
        QCOMPARE(confirmation->fileNameLabel()->text(), QString("report.PDF\nphoto.png"));
        QVERIFY(confirmation->languageLabel()->text().contains(
            service->target.localizedName()));
        // A language change while it is open shows the new pair.
        service->setTarget(LanguageItem("fr", "French", "fr_FR"), false);
        QVERIFY(confirmation->languageLabel()->text().contains(
            LanguageItem("fr", "French", "fr_FR").localizedName()));

        // Confirming with the box checked stores the skip flag in user defaults, so later drops go
        // straight in.
        confirmation->checkbox()->setChecked(true);
        confirmation->okButton()->click();
        QVERIFY(!screen->confirmationPanel());
        QVERIFY(!screen->inputBlocked());
        QVERIFY(screen->dropOverlay()->dropEnabled());
        // Two records, report.PDF and photo.png, both with the French target.
        QCOMPARE(model->records().size(), 2);
        QCOMPARE(model->records()[0].targetLanguage.code(), QString("fr"));
        QVERIFY(platform::UserDefaults::standard()
                    .boolValue("docTranslator.skipAddFileConfirmation"));

        // From now on files go in without asking.
        screen->handleDrop({file("c.docx")});
        QVERIFY(!screen->confirmationPanel());
        QCOMPARE(model->records().size(), 3);
    }

    // Closing the confirmation drops the files and keeps asking.
    void confirmationClosed() {
        screen->handleDrop({file("a.pdf")});
        auto* confirmation = screen->confirmationPanel();
        QVERIFY(confirmation);
        // Checking the box and then closing must not save the skip choice; only OK stores it.
        confirmation->checkbox()->setChecked(true);
        confirmation->closeButton()->click();
        QVERIFY(!screen->confirmationPanel());
        QVERIFY(model->records().isEmpty());
        QVERIFY(!model->skipAddFileConfirmation());
        QVERIFY(!screen->inputBlocked());
    }

    // Up to two names are listed in full; beyond that the rest become a count, so twelve files
    // show f0 and f1 and then 10 more.
    void pendingFilesText_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one") << 1 << "f0.pdf";
        QTest::newRow("two") << 2 << "f0.pdf\nf1.pdf";
        QTest::newRow("three") << 3 << "f0.pdf\nf1.pdf\n... and 1 more files";
        QTest::newRow("twelve") << 12 << "f0.pdf\nf1.pdf\n... and 10 more files";
    }
    void pendingFilesText() {
        QFETCH(int, count);
        QFETCH(QString, expected);
        QList<QUrl> urls;
        for (int i = 0; i < count; ++i)
            urls << file(QStringLiteral("f%1.pdf").arg(i));
        // A static function, so no screen state is involved.
        QCOMPARE(DocTranslatorController::pendingFilesText(urls), expected);
    }

    // The limit is ten running files. 8 running plus 2 fits exactly; 8 plus 3 is refused with 10 −
    // 8 = 2 left; 10 running leaves none, so the wait message shows; 11 alone is refused with 10
    // left.
    void fileLimit_data() {
        QTest::addColumn<int>("running");
        QTest::addColumn<int>("adding");
        QTest::addColumn<QString>("notice"); // empty: admitted
        QTest::newRow("8+2 admitted") << 8 << 2 << "";
        QTest::newRow("8+3 refused") << 8 << 3
                                     << "You can translate up to 10 files at a time. Currently "
                                        "you can add 2 more.";
        QTest::newRow("10+1 wait") << 10 << 1
                                   << "You can translate up to 10 files at a time. Please wait "
                                      "for active translations to complete before adding new "
                                      "files.";
        QTest::newRow("0+11 refused") << 0 << 11
                                      << "You can translate up to 10 files at a time. Currently "
                                         "you can add 10 more.";
    }
    void fileLimit() {
        QFETCH(int, running);
        QFETCH(int, adding);
        QFETCH(QString, notice);
        // heldJobs fills the running count without any rows, so the limit can be reached while the
        // list is empty.
        service->heldJobs = running;
        QList<QUrl> urls;
        for (int i = 0; i < adding; ++i)
            urls << file(QStringLiteral("n%1.pdf").arg(i));
        screen->handleDrop(urls);
        // An admitted drop goes on to the confirmation, because the skip flag is not set here.
        if (notice.isEmpty()) {
            QVERIFY(!screen->limitPanel());
            QVERIFY(screen->confirmationPanel());
            return;
        }
        QCOMPARE(hint(screen->limitPanel()), notice);
        QVERIFY(!screen->confirmationPanel());
        // OK on the notice drops the whole drop: no file from it is added, even when some would
        // have fitted.
        screen->limitPanel()->okButton()->click();
        QVERIFY(!screen->limitPanel());
        QVERIFY(!screen->inputBlocked());
        QVERIFY(model->records().isEmpty());
    }

    // Offline mode allows five language pairs in progress; drops are refused.
    void offlineLanguagePairs() {
        // Five files with distinct targets from English fill five pairs. They go in through the
        // model, so no panel opens.
        const QStringList codes = {"de", "fr", "es", "it", "pt"};
        for (const QString& code : codes)
            model->addFiles({file(code + ".docx")}, LanguageItem::en(), LanguageItem(code, code));
        // Offline mode narrows the tiles to docx and odt, hides the add button and disables
        // dropping. handleDrop still runs its checks when called directly.
        setOffline(true);
        QVERIFY(!screen->dropOverlay()->dropEnabled());
        QCOMPARE(screen->tileFormats(), QStringList({"docx", "odt"}));
        QVERIFY(!screen->addFileButton()->isVisible());

        // Japanese would be a sixth pair, so the limit notice shows.
        service->target = LanguageItem("ja", "Japanese");
        screen->handleDrop({file("x.docx")});
        QCOMPARE(hint(screen->limitPanel()),
                 QString("You can translate up to 5 different language pairs at a time. Please "
                         "wait for active translations to complete or choose a language pair "
                         "that is already in progress."));
        screen->limitPanel()->closeButton()->click();
        // Closing the notice leaves drops refused while offline.
        QVERIFY(!screen->inputBlocked());
        QVERIFY(!screen->dropOverlay()->dropEnabled());

        // French matches a pair already in progress, so it is admitted to the confirmation.
        service->target = LanguageItem("fr", "fr");
        screen->handleDrop({file("y.docx")});
        QVERIFY(!screen->limitPanel());
        QVERIFY(screen->confirmationPanel());
        screen->confirmationPanel()->closeButton()->click();

        // Finished jobs do not count.
        screen->abortClicked(0);
        service->target = LanguageItem("ja", "Japanese");
        screen->handleDrop({file("z.docx")});
        QVERIFY(!screen->limitPanel());
        QVERIFY(screen->confirmationPanel());
        screen->confirmationPanel()->closeButton()->click();

        // Drops are enabled again once offline mode ends.
        setOffline(false);
        QVERIFY(screen->dropOverlay()->dropEnabled());
    }

    // The drop target takes local files only, and only while enabled.
    void dropTarget() {
        DropTargetView view;
        QList<QUrl> dropped;
        view.onDrop = [&](const QList<QUrl>& urls) { dropped = urls; };
        // Sends a drag enter and then a drop with the same data. It returns whether the enter was
        // accepted, while onDrop records what the drop passed on.
        const auto enter = [&](const QList<QUrl>& urls, const QString& text = {}) {
            QMimeData data;
            if (!urls.isEmpty())
                data.setUrls(urls);
            if (!text.isEmpty())
                data.setText(text);
            QDragEnterEvent event(QPoint(1, 1), Qt::CopyAction | Qt::MoveAction, &data,
                                  Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&view, &event);
            QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&view, &drop);
            return event.isAccepted();
        };
        // Remote URLs are filtered out of a mixed drop, and the drag is still accepted for its
        // local files.
        QVERIFY(enter({file("a.pdf"), QUrl("https://example.com/b.pdf"), file("c.txt")}));
        QCOMPARE(dropped, QList<QUrl>({file("a.pdf"), file("c.txt")}));
        dropped.clear();
        // A drag with nothing local, or with plain text and no URLs, is refused, and nothing is
        // dropped.
        QVERIFY(!enter({QUrl("https://example.com/b.pdf")}));
        QVERIFY(!enter({}, "some text"));
        QVERIFY(dropped.isEmpty());
        view.setDropEnabled(false);
        QVERIFY(!enter({file("a.pdf")}));
        QVERIFY(dropped.isEmpty());
    }

    // The open panel offers the accepted formats; cancelling does nothing.
    void openPanel() {
        screen->addFileClicked();
        QCOMPARE(panelRequests.size(), 1);
        const QString filter = panelRequests[0].value(0);
        // Each format as a user writes it, matched by the panel in any
        // letter case.
        QVERIFY2(filter.contains("*.pdf") && !filter.contains('['), qPrintable(filter));
        const auto offered = [&filter](const QString& name) {
            return testsupport::filterOffers(filter, name);
        };
        for (const char* name : {"a.pdf", "a.xml", "a.jpg", "a.png", "a.PDF", "a.Pdf"})
            QVERIFY2(offered(name), qPrintable(filter + " / " + name));
        QVERIFY(!offered("a.pages"));
        // A second click while a panel waits for its reply opens no new panel.
        screen->addFileClicked(); // one panel at a time
        QCOMPARE(panelRequests.size(), 1);
        // An empty reply is a cancel, so no confirmation opens.
        std::exchange(panelReply, {})({});
        QVERIFY(!screen->confirmationPanel());

        screen->addFileClicked();
        QCOMPARE(panelRequests.size(), 2);
        // The chosen files go to the confirmation as pending, in the order the panel gave them.
        std::exchange(panelReply, {})({file("a.pdf"), file("b.png")});
        QVERIFY(screen->confirmationPanel());
        QCOMPARE(screen->pendingURLs(), QList<QUrl>({file("a.pdf"), file("b.png")}));
    }

    // Leaving the screen with the skipped-files notice continues the admission.
    void detachContinuesAdmission() {
        // b.pages is skipped, so the notice opens first with a.pdf waiting behind it.
        screen->handleDrop({file("a.pdf"), file("b.pages")});
        QVERIFY(screen->unsupportedFormatPanel());
        // Detaching closes the notice as if it were dismissed and moves on to the confirmation.
        // Attaching keeps that confirmation; a second detach drops it and its pending files, and
        // leaves no subscriber on the service.
        screen->didDetach();
        QVERIFY(!screen->unsupportedFormatPanel());
        QVERIFY(screen->confirmationPanel());
        screen->didAttach();
        QVERIFY(screen->confirmationPanel());
        screen->didDetach();
        QVERIFY(!screen->confirmationPanel());
        QVERIFY(screen->pendingURLs().isEmpty());
        QVERIFY(service->subscribers.isEmpty());
    }

    // A result opens only from the folder it was saved to, with an accepted
    // extension; a source opens through its bookmark.
    void openingFiles_data() {
        QTest::addColumn<QString>("savedAs");   // the record's file, in the saved folder
        QTest::addColumn<QString>("bookmark");  // "" none; "@x" x in the folder; else a path
        QTest::addColumn<QString>("create");    // what exists: "file", "link-out", "none"
        QTest::addColumn<bool>("opens");
        // Only a .pdf that exists in the saved folder opens, with a bookmark to it or with none.
        // Other extensions, a bookmark outside the folder, a link whose target is outside, and a
        // missing file all open nothing.
        QTest::newRow("saved file") << "r_translated_de.pdf" << "@r_translated_de.pdf" << "file"
                                    << true;
        QTest::newRow("no bookmark, address") << "r_translated_de.pdf" << "" << "file" << true;
        QTest::newRow("launcher extension") << "r_translated_de.desktop"
                                            << "@r_translated_de.desktop" << "file" << false;
        QTest::newRow("script") << "r.sh" << "" << "file" << false;
        QTest::newRow("bookmark outside") << "r_translated_de.pdf" << "/etc/passwd.pdf"
                                          << "file" << false;
        QTest::newRow("link to outside") << "r_translated_de.pdf" << "" << "link-out" << false;
        QTest::newRow("missing") << "r_translated_de.pdf" << "" << "none" << false;
    }
    void openingFiles() {
        QFETCH(QString, savedAs);
        QFETCH(QString, bookmark);
        QFETCH(QString, create);
        QFETCH(bool, opens);
        // saved holds the result; elsewhere is a separate folder that a link can point out to.
        QTemporaryDir saved, elsewhere;
        const QString path = saved.filePath(savedAs);
        if (create == "file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (create == "link-out") {
            const QString target = elsewhere.filePath("secret.pdf");
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // path becomes a symbolic link in the saved folder that points at a file in elsewhere,
            // so a check on the name alone would pass.
            QVERIFY(QFile::link(target, path));
        }
        FileRecord record;
        record.fileName = "r.pdf";
        record.status = {FileTranslationStatus::completed{}};
        record.translatedURL = QUrl::fromLocalFile(path);
        record.translatedFileName = savedAs;
        // A value starting with @ names a file inside the saved folder; any other non-empty value
        // is used as the raw bookmark bytes.
        if (bookmark.startsWith('@'))
            record.translatedBookmark = saved.filePath(bookmark.mid(1)).toUtf8();
        else if (!bookmark.isEmpty())
            record.translatedBookmark = bookmark.toUtf8();
        screen->openTranslatedFile(record);
        // The recording opener counts each open; when one happens, the opened file must carry the
        // saved name.
        QCOMPARE(opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(QFileInfo(opened[0].toLocalFile()).fileName(), savedAs);
    }

    void openingSource() {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.docx");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        FileRecord record;
        record.fileName = "a.docx";
        record.sourceURL = QUrl::fromLocalFile(path);
        screen->openSourceFile(record); // no bookmark: nothing
        QVERIFY(opened.isEmpty());
        record.sourceBookmark = path.toUtf8();
        screen->openSourceFile(record);
        QCOMPARE(opened, QList<QUrl>({QUrl::fromLocalFile(path)}));
        // A bookmark to a file that does not exist opens nothing, so the count stays at one.
        record.sourceBookmark = dir.filePath("gone.docx").toUtf8();
        screen->openSourceFile(record);
        QCOMPARE(opened.size(), 1);
    }

    // Clicking a file's name opens it through the desktop's launcher, a
    // process of its own given the path as one argument, found on PATH
    // (xdg-open, else "gio open"). When the launcher ends with a failure (no
    // program for the type), the window says so under the name; the click
    // never waits for it, and it is reaped. With neither launcher, Qt's own
    // opener answers, and it finds none either.
    void theLauncherTellsWhetherTheFileOpened_data() {
        QTest::addColumn<QString>("launcher"); // the stand-in on PATH; "" none
        QTest::addColumn<int>("exitStatus");
        // saysSo is whether the no-application message must appear; each nonzero exit listed
        // counts as a failure, as does having no launcher at all.
        QTest::addColumn<bool>("saysSo");
        QTest::newRow("xdg-open opens it") << "xdg-open" << 0 << false;
        QTest::newRow("xdg-open: no program") << "xdg-open" << 3 << true;
        QTest::newRow("xdg-open: program failed") << "xdg-open" << 4 << true;
        QTest::newRow("gio opens it") << "gio" << 0 << false;
        QTest::newRow("gio: no program") << "gio" << 2 << true;
        QTest::newRow("no launcher") << "" << 0 << true;
    }
    void theLauncherTellsWhetherTheFileOpened() {
        QFETCH(QString, launcher);
        QFETCH(int, exitStatus);
        QFETCH(bool, saysSo);
        QTemporaryDir bin, docs;
        // A stand-in that writes its process id and arguments, one a line,
        // then ends once the test lets it (or has ended).
        const QString record = bin.filePath("arguments");
        const QString release = bin.filePath("release");
        if (!launcher.isEmpty()) {
            QFile script(bin.filePath(launcher));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // The script writes its own pid and each argument on a line of its own, then polls for
            // the release file. It also stops if the bin folder is gone once the test ends, and
            // exits with the row's status.
            script.write(QStringLiteral("#!/bin/sh\n"
                                        "printf '%s\\n' \"$$\" \"$@\" > '%1'\n"
                                        "while [ ! -e '%2' ] && [ -d '%3' ]; do\n"
                                        "    /bin/sleep 0.02\n"
                                        "done\n"
                                        "exit %4\n")
                             .arg(record, release, bin.path())
                             .arg(exitStatus)
                             .toUtf8());
            script.close();
            // Made executable for the owner so the PATH lookup can run it.
            QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
        }
        // PATH holds only the temporary bin, so the desktop's own launchers are out of reach and,
        // for the no-launcher row, none is found.
        const testsupport::ScopedEnvironment onlyTheStandIns("PATH", QFile::encodeName(bin.path()));

        // The screen is rebuilt without the recording opener, so the controller's own opening path
        // runs.
        desktopOpener = true;
        makeScreen();
        model->setSkipAddFileConfirmation(true);
        // The name holds shell syntax, quotes and a space; the recorded arguments show the path
        // passed whole and unexpanded as one argument.
        const QString name = QStringLiteral("my report $(echo x) 'a b'.pdf");
        const QString file = docs.filePath(name);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        screen->handleDrop({QUrl::fromLocalFile(file)});
        QCOMPARE(rows(), 1);
        const auto shownMessage = [this]() -> QString {
            Popover* popover = screen->cellDelegate()->errorPopover();
            if (!popover || !popover->isShown() || !popover->contentWidget())
                return {};
            auto* label = popover->contentWidget()->findChild<QLabel*>();
            return label && label->isVisible() ? label->text() : QString();
        };

        clickCell(0, L::sourceFileColumn);
        QStringList launched;
        if (!launcher.isEmpty()) {
            const auto readRecord = [&] {
                QFile f(record);
                return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n')
                                                   : QStringList();
            };
            // Waits until the record holds more than two lines: for xdg-open these are the pid,
            // the path and the empty part after the final newline.
            QTRY_VERIFY((launched = readRecord()).size() > 2);
            // The click came back while the launcher runs.
            const QString pid = launched.first();
            // The process is still alive and no message shows, which proves the click returned
            // before the launcher ended.
            QVERIFY(QFileInfo::exists("/proc/" + pid));
            QCOMPARE(shownMessage(), QString());
            // Creating the release file lets the script exit with its status.
            QFile(release).open(QIODevice::WriteOnly);
            // Reaped: no zombie is left.
            QTRY_VERIFY(!QFileInfo::exists("/proc/" + pid));
            // Dropping the pid leaves only the arguments for the comparison below.
            launched = readRecord().mid(1);
        }
        if (saysSo)
            QTRY_COMPARE(shownMessage(), localized(Localizable::noApplicationOpensFile(name)));
        else
            QCOMPARE(shownMessage(), QString());
        if (!launcher.isEmpty())
            QCOMPARE(launched, (launcher == "gio" ? QStringList{"open"} : QStringList())
                                   << file << "");
        if (!saysSo)
            return;
        // Under the name that was clicked.
        Popover* popover = screen->cellDelegate()->errorPopover();
        // The popover is anchored to the viewport, so the name cell's rect is mapped to global
        // coordinates to compare with the popover window.
        const QRect nameRect = screen->tableView()->visualRect(cell(0, L::sourceFileColumn));
        QCOMPARE(popover->anchor(), screen->tableView()->viewport());
        const QRect anchor(popover->anchor()->mapToGlobal(nameRect.topLeft()), nameRect.size());
        const QRect shown = popover->window()->geometry();
        // The popover must start below the middle of the cell and overlap it horizontally.
        QVERIFY2(shown.top() >= anchor.center().y() && shown.left() < anchor.right() &&
                     shown.right() > anchor.left(),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
        // Every wrapped line of the message fits, with the margin below it.
        auto* label = popover->contentWidget()->findChild<QLabel*>();
        QVERIFY(label);
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        // At least 12 pixels must remain below the label inside the content widget.
        QVERIFY(label->geometry().bottom() + 12 <= popover->contentWidget()->height());
    }

    // A failure's message never stays over a row that is not its own.
    void anErrorMessageClosesWhenItsRowMovesOrGoes() {
        model->setSkipAddFileConfirmation(true);
        // Fails a job with an upload error by taking its completion, which makes the row's status
        // cell clickable.
        const auto fail = [this](int job) {
            std::exchange(service->jobs[job].completion, {})(
                {DocTranslationError{DocTranslationError::uploadFailed{QStringLiteral("down")}}});
        };
        screen->handleDrop({file("a.pdf")});
        screen->handleDrop({file("b.pdf")});
        // jobs[0] is a.pdf, now at row 1 below b.pdf.
        fail(0); // a.pdf, the lower row
        Popover* popover = nullptr;
        const auto openMessage = [&](int row) {
            clickCell(row, L::statusColumn);
            popover = screen->cellDelegate()->errorPopover();
            return popover && popover->isShown();
        };
        QVERIFY(openMessage(1));
        // A change that leaves the row where it is keeps the message.
        service->jobs[1].progress({DocTranslationPhase::translating{0.5}});
        QCOMPARE(cellText(0, L::statusColumn), QString("50%"));
        QVERIFY(popover->isShown());
        // A new file above moves the row down: the message goes.
        screen->handleDrop({file("c.pdf")});
        QCOMPARE(cellText(2, L::sourceFileColumn), QString("a.pdf"));
        QTRY_VERIFY(!popover->isShown());

        QVERIFY(openMessage(2));
        // A row above going moves it up.
        model->deleteRecord(model->records()[0].id);
        QCOMPARE(cellText(1, L::sourceFileColumn), QString("a.pdf"));
        QTRY_VERIFY(!popover->isShown());

        QVERIFY(openMessage(1));
        // Its own row going.
        model->deleteRecord(model->records()[1].id);
        QCOMPARE(rows(), 1);
        QTRY_VERIFY(!popover->isShown());
    }
};

QUORINDEL_TEST(DocTranslatorScreenTest)
#include "tst_DocTranslatorScreen.moc"
