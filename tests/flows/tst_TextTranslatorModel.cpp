/*
 * Exercises the text translator model against the fakes in ModelFakes. It covers when an edit
 * sends a request and which reply is applied. It also covers how failures, language-pair events,
 * handed-over text, screen capture, dictation and server recording change the source, and how the
 * JSON snapshot on disk is saved, restored and set aside. Rig builds one model with a chosen pause
 * before a request goes out and records its events; startFrom puts a text in place with no request
 * or event left over. Requests are answered by index through the fake text service, which lets
 * tests answer out of order.
 */
#include "TextModelFakes.h"
#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "flows/translators/text/TextTranslatorController.h"
#include "flows/translators/text/TextTranslatorModelImpl.h"
#include "platform/AppPaths.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "shell/RootViewController.h"
#include "support/RegistryScreens.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

using namespace std::chrono_literals;
using Event = TextTranslatorModelEvent;
using namespace textfakes;

// Registers these types so QTest data columns and QFETCH can carry them.
Q_DECLARE_METATYPE(LanguagePairEvent)
Q_DECLARE_METATYPE(TextTranslationResult)
Q_DECLARE_METATYPE(TextTranslatorModelEvent)

namespace {

// The file the model writes its snapshot to, inside the application support folder.
QString snapshotPath() {
    return QDir(*platform::AppPaths::appSupportFolder())
        .filePath(QStringLiteral("textTranslator.json"));
}

void writeSnapshotFile(const QByteArray& bytes) {
    // The folder may not exist yet in a fresh home, so it is created before the file is opened.
    QDir().mkpath(*platform::AppPaths::appSupportFolder());
    QFile file(snapshotPath());
    // On failure, QVERIFY in a void helper only returns from the helper; the calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A transport error with the given code and the fixed message "Connection failed", which the
// failure table expects as the analytics description when such an error alerts.
TranslationError transportError(int code) {
    return {TranslationError::Kind::transport, code, QStringLiteral("Connection failed")};
}

// A model among fakes, with its events recorded.
struct Rig : ModelFakes {
    std::shared_ptr<TextTranslatorModel> model;
    QList<Event> events;

    // delay is the pause after the last edit before a request goes out; the 40ms default keeps the
    // "later" cases quick.
    explicit Rig(std::chrono::milliseconds delay = 40ms) : model(makeModel(delay)) {
        model->setOnEvent([this](const Event& e) { events << e; });
    }
    // Puts `source` in place without leaving a request behind.
    void startFrom(const QString& source) {
        // Going from empty to the text may send a request at once, so it is cancelled and its
        // record dropped; the test then starts with no request and no events.
        model->setSourceText(source);
        model->cancelTranslation();
        text->requests.clear();
        events.clear();
    }
    // Counts the recorded events equal to e.
    int count(Event e) const { return int(events.count(e)); }
    // What the window calls: activate, deactivate, persist.
    PersistableModel& hooks() const { return dynamic_cast<PersistableModel&>(*model); }
};

} // namespace

class TextTranslatorModelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;

private Q_SLOTS:
    void init() { home = std::make_unique<testsupport::TempHome>(); }
    void cleanup() { home.reset(); }

    void smallEditWaitsForThePauseAfterTheLastKeystroke() {
        // A long pause, so the 300ms gap between the two keystrokes is clearly shorter than it.
        Rig rig(800ms);
        rig.model->setSourceText(QStringLiteral("a"));
        // A one-character edit only changes the phase from empty; no request goes out yet.
        QCOMPARE(rig.events, QList<Event>{Event::sourcePhaseChanged});
        QTest::qWait(300);
        QVERIFY(rig.text->requests.isEmpty());
        rig.model->setSourceText(QStringLiteral("ab"));
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        // The second keystroke restarted the wait: the one request comes a
        // whole pause after it (a timer may fire a little early), not when
        // the first keystroke's pause would have ended.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.text->requests.isEmpty(), 5000);
        // 760ms lets the timer fire up to 40ms before the 800ms pause is over.
        QVERIFY2(sinceSecond.elapsed() >= 760, qPrintable(QString::number(sinceSecond.elapsed())));
        QCOMPARE(rig.text->requestTexts(), QStringList{"ab"});
        QCOMPARE(rig.count(Event::translationStarted), 1);
        // The fake never answers, so the request stays running.
        QVERIFY(rig.model->isTranslating());
    }

    // A change of three or more characters sends at once, and a smaller one sends after the pause.
    // An edit that only adds or removes white space at either end sends nothing. Going from
    // "hello" to "he" removes three and counts as large, and "hallo" with no length change still
    // counts as small. Four trailing line breaks are still only white space.
    void editDecidesWhetherAndWhenToTranslate_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("expected"); // "now", "later" or "never"
        QTest::newRow("paste three") << "hello"
                                     << "hello abc"
                                     << "now";
        QTest::newRow("first paste") << ""
                                     << "abc"
                                     << "now";
        QTest::newRow("delete three") << "hello"
                                      << "he"
                                      << "now";
        QTest::newRow("delete two") << "hello"
                                    << "hel"
                                    << "later";
        QTest::newRow("same length") << "hello"
                                     << "hallo"
                                     << "later";
        QTest::newRow("trailing space") << "hello"
                                        << "hello "
                                        << "never";
        QTest::newRow("many trailing breaks") << "hello"
                                              << "hello\n\n\n\n"
                                              << "never";
        QTest::newRow("leading tabs and nbsp") << "hello"
                                               << "\t\t\u00a0hello"
                                               << "never";
        // Two flags are two characters, though eight UTF-16 units.
        QTest::newRow("two flags") << "hi"
                                   << "hi🇩🇪🇫🇷"
                                   << "later";
        QTest::newRow("three flags") << "hi"
                                     << "hi🇩🇪🇫🇷🇮🇹"
                                     << "now";
    }
    void editDecidesWhetherAndWhenToTranslate() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, expected);
        Rig rig;
        rig.startFrom(before);
        rig.model->setSourceText(after);
        // Checked straight after the edit: only a "now" row has a request already.
        QCOMPARE(rig.text->requests.size(), expected == "now" ? 1 : 0);
        if (expected == "later") {
            // The pause may run long on a busy machine: wait for the request itself.
            QTRY_COMPARE(rig.text->requests.size(), 1);
        } else {
            // Nothing further may come once the pause is well over.
            QTest::qWait(150);
            QCOMPARE(rig.text->requests.size(), expected == "never" ? 0 : 1);
        }
        // Whatever request went out carries the text as it is after the edit.
        if (expected != "never")
            QCOMPARE(rig.text->requests.first().text, after);
    }

    void whiteSpaceOnlyEditLeavesThePendingWaitAlone() {
        Rig rig(150ms);
        rig.startFrom(QStringLiteral("hello"));
        // One added character starts the pause; the trailing space that follows neither restarts
        // nor cancels it.
        rig.model->setSourceText(QStringLiteral("hello!"));
        rig.model->setSourceText(QStringLiteral("hello! "));
        // The wait goes on and sends the text as it is when it ends.
        QTRY_COMPARE_WITH_TIMEOUT(rig.text->requestTexts(), QStringList{"hello! "}, 2000);
        QTest::qWait(200);
        QCOMPARE(rig.text->requests.size(), 1);
    }

    void clearingTheSourceCancelsEverything() {
        Rig rig;
        rig.startFrom(QStringLiteral("hello"));
        // Six added characters send a request at once, which gives translationStarted.
        rig.model->setSourceText(QStringLiteral("hello world"));
        rig.model->setSourceText(QString());
        // Clearing cancels that request without a failure event; only the phase and the
        // translation change.
        QCOMPARE(rig.events, (QList<Event>{Event::translationStarted, Event::sourcePhaseChanged,
                                           Event::translationChanged}));
        QVERIFY(!rig.model->isTranslating());
        QCOMPARE(rig.model->translatedCharCount(), 0);
        QCOMPARE(rig.model->sourcePhase(), SourcePhase::empty);
        // The cancelled request's late answer is dropped: no target text and no history entry.
        rig.text->answer(0, QStringLiteral("Hallo Welt"));
        QCOMPARE(rig.model->targetText(), QString());
        QVERIFY(rig.history->added.isEmpty());
    }

    void onlyTheLatestRequestIsApplied() {
        Rig rig;
        rig.startFrom(QStringLiteral("one"));
        // Both edits add four or more characters, so each sends at once while the first is still
        // unanswered.
        rig.model->setSourceText(QStringLiteral("one two"));
        rig.model->setSourceText(QStringLiteral("one two three"));
        QCOMPARE(rig.text->requests.size(), 2);

        // Index 1 is answered first. The late answer to index 0 is not applied, so history, the
        // service's record count and analytics each count only the applied one.
        rig.text->answer(1, QStringLiteral("eins zwei drei"));
        rig.text->answer(0, QStringLiteral("eins zwei")); // late, superseded
        QCOMPARE(rig.model->targetText(), QStringLiteral("eins zwei drei"));
        QCOMPARE(rig.history->added.size(), 1);
        QCOMPARE(rig.text->recorded, 1);
        QCOMPARE(rig.analytics->captured.size(), 1);

        // A small edit while a request runs drops it silently.
        rig.events.clear();
        rig.model->setSourceText(QStringLiteral("one two three four"));
        // One character on top of a running request drops that request without any event, and a
        // new one waits for the pause.
        rig.model->setSourceText(QStringLiteral("one two three fours"));
        QCOMPARE(rig.text->requests.size(), 3);
        QVERIFY(!rig.model->isTranslating());
        QCOMPARE(rig.events, QList<Event>{Event::translationStarted});
        rig.text->answer(2, QStringLiteral("stale"));
        QCOMPARE(rig.model->targetText(), QStringLiteral("eins zwei drei"));
        // After the 40ms pause the latest text goes out as a fourth request.
        QTRY_COMPARE_WITH_TIMEOUT(rig.text->requests.size(), 4, 2000);
        QCOMPARE(rig.text->requests.last().text, QStringLiteral("one two three fours"));
    }

    void successIsRecordedInHistoryCountAndAnalytics() {
        Rig rig;
        rig.text->source = LanguageItem::autoDetect();
        const QString sent = QStringLiteral("Guten Tag 🇩🇪");
        rig.model->setSourceText(sent);
        // The count is in characters: "Guten Tag " is 10 and the flag one more, giving 11, though
        // the flag is four UTF-16 units.
        QCOMPARE(rig.model->translatedCharCount(), 11);
        // White space added meanwhile leaves the request running; the text
        // that was sent is what the history keeps.
        rig.model->setSourceText(sent + QStringLiteral("\n"));
        // The service detected the source language before answering.
        rig.text->source = LanguageItem(QStringLiteral("de"), QStringLiteral("de"));
        // Changing the fake's source before answering stands for detection; history and analytics
        // take "de" from it, not the auto value set before the request.
        rig.text->answer(0, QStringLiteral("Good day 🇩🇪"));

        QCOMPARE(rig.model->targetText(), QStringLiteral("Good day 🇩🇪"));
        QVERIFY(!rig.model->isTranslating());
        QVERIFY(rig.events.endsWith(Event::translationChanged));
        // The entry keeps the text that was sent, without the newline added meanwhile.
        QCOMPARE(rig.history->added,
                 (QList<FakeHistory::Entry>{{"de", "en", sent, QStringLiteral("Good day 🇩🇪")}}));
        QCOMPARE(rig.text->recorded, 1);
        QCOMPARE(rig.analytics->captured.size(), 1);
        QCOMPARE(rig.analytics->captured[0].first, QStringLiteral("Text Translated"));
        // Text Length repeats the character count of 11.
        const QVariantMap expected{{"Language First", "de"},
                                   {"Language Second", "en"},
                                   {"Language Pair", "de - en"},
                                   {"Text Length", 11},
                                   {"Position", "Main Screen"}};
        QCOMPARE(rig.analytics->captured[0].second, expected);
    }

    void failedRequestEnds_data() {
        QTest::addColumn<TextTranslationResult>("result");
        QTest::addColumn<bool>("alert");
        QTest::addColumn<QString>("description"); // of the "Error" event; empty: none
        // The first four transport rows end without an alert or analytics. A timed-out transport
        // error, an HTTP status and an unreadable reply alert and log an Error with their
        // description. An empty translation, or one over kMaxTargetTextLength, alerts without
        // analytics.
        QTest::newRow("not connected")
            << TextTranslationResult(transportError(-1009)) << false << QString();
        QTest::newRow("connection lost")
            << TextTranslationResult(transportError(-1005)) << false << QString();
        QTest::newRow("host not found")
            << TextTranslationResult(transportError(-1003)) << false << QString();
        QTest::newRow("cannot connect")
            << TextTranslationResult(transportError(-1004)) << false << QString();
        QTest::newRow("timed out")
            << TextTranslationResult(transportError(-1001)) << true << "Connection failed";
        QTest::newRow("server error")
            << TextTranslationResult(TranslationError{TranslationError::Kind::httpStatus, 500,
                                                      QStringLiteral("HTTP 500")})
            << true << "HTTP 500";
        QTest::newRow("invalid reply") << TextTranslationResult(TranslationError::invalidResponse())
                                       << true << "The translation reply could not be read.";
        QTest::newRow("empty translation") << TextTranslationResult(QString()) << true << QString();
        QTest::newRow("translation too long to show")
            << TextTranslationResult(QString(kMaxTargetTextLength + 1, 'x')) << true << QString();
    }
    void failedRequestEnds() {
        QFETCH(TextTranslationResult, result);
        QFETCH(bool, alert);
        QFETCH(QString, description);
        Rig rig;
        rig.startFrom(QStringLiteral("hello"));
        // A target set beforehand shows that no outcome here clears or replaces it.
        rig.model->setTargetText(QStringLiteral("earlier"));
        // Six added characters send request 0 at once.
        rig.model->setSourceText(QStringLiteral("hello world"));
        rig.events.clear();
        rig.text->answer(0, result);

        // The screen always hears that loading ended; only real failures alert.
        QVERIFY(!rig.model->isTranslating());
        QCOMPARE(rig.events,
                 QList<Event>{alert ? Event::translationFailed : Event::translationChanged});
        QCOMPARE(rig.model->targetText(), QStringLiteral("earlier"));
        QVERIFY(rig.history->added.isEmpty());
        QCOMPARE(rig.text->recorded, 0);
        // An empty description marks the rows that log nothing.
        if (description.isEmpty()) {
            QVERIFY(rig.analytics->captured.isEmpty());
        } else {
            QCOMPARE(rig.analytics->captured.size(), 1);
            QCOMPARE(rig.analytics->captured[0].first, QStringLiteral("Error"));
            QCOMPARE(
                rig.analytics->captured[0].second,
                (QVariantMap{{"Type", "Text Translation"}, {"Error description", description}}));
        }
    }

    // target is the translated text before the event and source the source text after it; requests
    // and events are what the event alone produces.
    void pairEventsWhileActive_data() {
        QTest::addColumn<LanguagePairEvent>("event");
        QTest::addColumn<QString>("target"); // before the event
        QTest::addColumn<QString>("source"); // after
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QList<Event>>("events");
        using E = Event;
        using P = LanguagePairEvent;
        // A correction changes nothing.
        QTest::newRow("corrected") << P{P::corrected{}} << "Hallo"
                                   << "Hello" << QStringList{} << QList<E>{};
        // A swap moves the translated text into the source and sends it; with no translation the
        // source becomes empty and nothing is sent.
        QTest::newRow("swapped") << P{P::swapped{}} << "Hallo"
                                 << "Hallo" << QStringList{"Hallo"}
                                 << QList<E>{E::translationChanged, E::sourcePhaseChanged,
                                             E::translationStarted};
        QTest::newRow("swapped without translation")
            << P{P::swapped{}} << ""
            << "" << QStringList{} << QList<E>{E::translationChanged, E::sourcePhaseChanged};
        // A new target keeps the source and translates it again, whereas a new source, or both,
        // clears the source and sends nothing.
        QTest::newRow("target changed") << P{P::changed{LanguageChangeScope::target}} << "Hallo"
                                        << "Hello" << QStringList{"Hello"}
                                        << QList<E>{E::translationChanged, E::translationChanged,
                                                    E::translationChanged, E::translationStarted};
        QTest::newRow("source changed")
            << P{P::changed{LanguageChangeScope::source}} << "Hallo"
            << "" << QStringList{}
            << QList<E>{E::translationChanged, E::sourceTextChanged, E::translationChanged};
        QTest::newRow("both changed")
            << P{P::changed{LanguageChangeScope::both}} << "Hallo"
            << "" << QStringList{}
            << QList<E>{E::translationChanged, E::sourceTextChanged, E::translationChanged};
    }
    void pairEventsWhileActive() {
        QFETCH(LanguagePairEvent, event);
        QFETCH(QString, target);
        QFETCH(QString, source);
        QFETCH(QStringList, requests);
        QFETCH(QList<Event>, events);
        Rig rig;
        rig.startFrom(QStringLiteral("Hello"));
        rig.model->setTargetText(target);
        // Activation subscribes to the pair events; a second call must not add a second
        // subscriber.
        rig.hooks().activate();
        rig.hooks().activate(); // shown twice: still one subscription
        QCOMPARE(rig.text->pairSubscribers(), size_t(1));
        rig.text->publish(event);
        QCOMPARE(rig.model->sourceText(), source);
        QCOMPARE(rig.text->requestTexts(), requests);
        QCOMPARE(rig.events, events);

        // Off screen the model no longer follows the pair.
        rig.hooks().deactivate();
        QCOMPARE(rig.text->pairSubscribers(), size_t(0));
    }

    void handedOverTextBecomesTheSource() {
        Rig rig;
        rig.startFrom(QStringLiteral("typed"));
        // Handed over at any time: taken once, at once.
        rig.appState->setCapturedText(QStringLiteral("captured"));
        QCOMPARE(rig.model->sourceText(), QStringLiteral("captured"));
        QVERIFY(!rig.appState->capturedText());
        QCOMPARE(rig.text->requestTexts(), QStringList{"captured"});

        // A pending OCR result is taken only on activation, then cleared.
        rig.images->pending = ImageOCRResult{QStringLiteral("line one\nline two"),
                                             LanguageItem::en(), LanguageItem::en()};
        rig.hooks().activate();
        QCOMPARE(rig.model->sourceText(), QStringLiteral("line one\nline two"));
        QVERIFY(!rig.images->pending);
        QCOMPARE(rig.text->requestTexts(), (QStringList{"captured", "line one\nline two"}));
        rig.hooks().activate(); // nothing left to take
        QCOMPARE(rig.text->requests.size(), 2);
    }

    void snapshotIsWrittenAndRestored() {
        {
            Rig rig;
            // Slashes and quotes check the escaping written to the file.
            rig.model->setSourceText(QStringLiteral("a/b \"c\""));
            rig.text->answer(0, QStringLiteral("x/y"));
            rig.hooks().persist();
        }
        QFile file(snapshotPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compact JSON with sourceText before targetText, and slashes written as "\/".
        QCOMPARE(file.readAll(),
                 QByteArray("{\"sourceText\":\"a\\/b \\\"c\\\"\",\"targetText\":\"x\\/y\"}"));
        file.close();

        // A restart shows both texts and sends nothing.
        Rig restarted;
        // Activation shows both restored texts with the phase hasText and sends no request.
        restarted.hooks().activate();
        QCOMPARE(restarted.model->sourceText(), QStringLiteral("a/b \"c\""));
        QCOMPARE(restarted.model->targetText(), QStringLiteral("x/y"));
        QCOMPARE(restarted.model->sourcePhase(), SourcePhase::hasText);
        QVERIFY(restarted.text->requests.isEmpty());

        // reset deletes the file only; the next save writes it again.
        restarted.model->reset();
        QVERIFY(!QFile::exists(snapshotPath()));
        QCOMPARE(restarted.model->sourceText(), QStringLiteral("a/b \"c\""));
        restarted.hooks().persist();
        QVERIFY(QFile::exists(snapshotPath()));
    }

    // A snapshot that cannot be used starts the screen empty and is kept
    // aside, never written over by the next save.
    void unusableSnapshotStartsEmpty_data() {
        // aside is the suffix the rejected file gets. A missing or non-string field, a non-object
        // or non-JSON content gets ".corrupt". A text over its limit, or a file far larger than
        // any limit, gets ".too-long".
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("aside");
        QTest::newRow("target missing") << QByteArray("{\"sourceText\":\"kept?\"}") << ".corrupt";
        QTest::newRow("not a string")
            << QByteArray("{\"sourceText\":\"a\",\"targetText\":1}") << ".corrupt";
        QTest::newRow("not an object") << QByteArray("[\"a\",\"b\"]") << ".corrupt";
        QTest::newRow("not json") << QByteArray("sourceText=a") << ".corrupt";
        const QByteArray longSource(kMaxSourceTextLength + 1, 'a');
        QTest::newRow("source too long")
            << QByteArray("{\"sourceText\":\"" + longSource + "\",\"targetText\":\"\"}")
            << ".too-long";
        const QByteArray longTarget(kMaxTargetTextLength + 1, 'a');
        QTest::newRow("target too long")
            << QByteArray("{\"sourceText\":\"a\",\"targetText\":\"" + longTarget + "\"}")
            << ".too-long";
        QTest::newRow("file far too large")
            << QByteArray("{\"sourceText\":\"" + QByteArray(8 * 1024 * 1024, 'a') +
                          "\",\"targetText\":\"\"}")
            << ".too-long";
    }
    void unusableSnapshotStartsEmpty() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, aside);
        writeSnapshotFile(bytes);
        // One set aside earlier stays as it is; this one takes the next name.
        QFile earlier(snapshotPath() + aside);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();
        Rig rig;
        QCOMPARE(rig.model->sourceText(), QString());
        QCOMPARE(rig.model->targetText(), QString());
        QCOMPARE(rig.model->sourcePhase(), SourcePhase::empty);

        // The save writes a normal snapshot again, which loadSnapshot reads back below.
        rig.model->setSourceText(QStringLiteral("new"));
        rig.hooks().persist();
        QFile kept(snapshotPath() + aside + ".1");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier"));
        // loadSnapshot is static and reads the file directly, with no model involved.
        QVERIFY(TextTranslatorModelImpl::loadSnapshot());
        QCOMPARE(TextTranslatorModelImpl::loadSnapshot()->sourceText, QStringLiteral("new"));
    }

    // A handed-over text longer than the source may be is refused whole:
    // the source stays, nothing is sent, the screen is told.
    void tooLongHandedOverTextIsRefused() {
        Rig rig;
        rig.startFrom(QStringLiteral("typed"));
        // One character over kMaxSourceTextLength: the text is refused whole, yet still taken from
        // the app state, and reported once with sourceTextTooLong.
        rig.appState->setCapturedText(QString(kMaxSourceTextLength + 1, 'a'));
        QCOMPARE(rig.model->sourceText(), QStringLiteral("typed"));
        QVERIFY(!rig.appState->capturedText());
        QVERIFY(rig.text->requests.isEmpty());
        QCOMPARE(rig.count(Event::sourceTextTooLong), 1);

        // At the limit it is taken.
        const QString longest(kMaxSourceTextLength, 'b');
        // Exactly at the limit, the text replaces the source and is sent at once.
        rig.appState->setCapturedText(longest);
        QCOMPARE(rig.model->sourceText(), longest);
        QCOMPARE(rig.text->requestTexts(), QStringList{longest});
        QCOMPARE(rig.count(Event::sourceTextTooLong), 1);
    }

    void rootSavesTheTextScreen() {
        // The root needs the registry. The test marks onboarding as completed and expects the text
        // translator to be the root's current flow.
        testsupport::buildLocalRegistry();
        quorl::app::appStateWritable()->setOnboardingCompleted(true);
        {
            RootViewController root;
            root.view();
            auto* text = qobject_cast<TextTranslatorController*>(root.currentFlowController());
            QVERIFY(text);
            text->model()->setSourceText(QStringLiteral("x"));
            text->model()->setTargetText(QStringLiteral("y"));
            // saveState is expected to write the text screen's snapshot; the block ends the root
            // before the registry is reset.
            root.saveState();
        }
        quorl::registry::resetRegistry();
        // The file is read after the registry is gone, so the saved texts can come only from disk.
        const auto snapshot = TextTranslatorModelImpl::loadSnapshot();
        QVERIFY(snapshot);
        QCOMPARE(snapshot->sourceText, QStringLiteral("x"));
        QCOMPARE(snapshot->targetText, QStringLiteral("y"));
    }

    void screenCapture() {
        Rig rig;
        rig.startFrom(QStringLiteral("typed"));
        rig.model->startCapture();
        // A second start while capturing is ignored: the fake records one capture.
        rig.model->startCapture();
        QCOMPARE(rig.capture->captures.size(), 1);
        QCOMPARE(rig.model->sourcePhase(), SourcePhase::capturing);
        // A cancelled capture (nullopt) keeps the typed source and sends nothing. It gives one
        // phase event for the start and one for the end.
        rig.capture->captures[0](std::nullopt); // cancelled
        QCOMPARE(rig.events, (QList<Event>{Event::sourcePhaseChanged, Event::sourcePhaseChanged}));
        QCOMPARE(rig.model->sourceText(), QStringLiteral("typed"));
        QVERIFY(rig.text->requests.isEmpty());

        rig.model->startCapture();
        // A captured text replaces the source, sets the phase to hasText and is sent at once.
        rig.capture->captures[1](QStringLiteral("on screen"));
        QCOMPARE(rig.model->sourcePhase(), SourcePhase::hasText);
        QCOMPARE(rig.text->requestTexts(), QStringList{"on screen"});
    }

    void localDictation() {
        Rig rig;
        rig.startFrom(QStringLiteral("typed"));
        // With no dictation running, stop does not reach the capture service.
        rig.model->stopDictation(); // none runs
        QCOMPARE(rig.capture->stopDictationCalls, 0);
        rig.model->startDictation();
        rig.model->startDictation();
        QCOMPARE(rig.capture->dictations.size(), 1);
        QCOMPARE(rig.capture->dictationLocales, QStringList{"de_DE"});
        auto [partial, finish] = rig.capture->dictations[0];
        for (const char* words : {"one", "one two", "one two three"})
            partial(QString::fromLatin1(words));
        QCOMPARE(rig.count(Event::sourceTextChanged), 3);
        QCOMPARE(rig.model->sourcePhase(), SourcePhase::dictating);
        QVERIFY(rig.text->requests.isEmpty()); // waits for a pause
        rig.model->stopDictation();
        QCOMPARE(rig.capture->stopDictationCalls, 1);
        // The final text ends the dictation, sets the phase to hasText and is sent at once.
        finish(QStringLiteral("one two three."));
        QCOMPARE(rig.text->requestTexts(), QStringList{"one two three."});
        QCOMPARE(rig.model->sourcePhase(), SourcePhase::hasText);

        // Late words of the ended dictation change nothing.
        partial(QStringLiteral("late"));
        QCOMPARE(rig.model->sourceText(), QStringLiteral("one two three."));
    }

    void dictationAvailability_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<DictationAvailability>("service");
        QTest::addColumn<DictationAvailability>("expected");
        QTest::addColumn<int>("reason"); // -1: none
        // A source with code "auto" makes dictation unavailable with the autoDetect reason, even
        // where the service offers local dictation. Otherwise the service's own availability is
        // passed on, with languageNotSupported when it has none.
        QTest::newRow("auto") << "auto" << DictationAvailability::local
                              << DictationAvailability::notAvailable
                              << int(DictationUnavailableReason::autoDetect);
        QTest::newRow("local") << "de" << DictationAvailability::local
                               << DictationAvailability::local << -1;
        QTest::newRow("server") << "de" << DictationAvailability::server
                                << DictationAvailability::server << -1;
        QTest::newRow("none") << "xx" << DictationAvailability::notAvailable
                              << DictationAvailability::notAvailable
                              << int(DictationUnavailableReason::languageNotSupported);
    }
    void dictationAvailability() {
        QFETCH(QString, source);
        QFETCH(DictationAvailability, service);
        QFETCH(DictationAvailability, expected);
        QFETCH(int, reason);
        Rig rig;
        rig.text->source = LanguageItem(source, source);
        rig.capture->availability = service;
        QCOMPARE(rig.model->dictationAvailability(), expected);
        QCOMPARE(rig.model->isDictationAvailable(),
                 expected != DictationAvailability::notAvailable);
        const auto got = rig.model->dictationUnavailableReason();
        QCOMPARE(got ? int(*got) : -1, reason);
    }

    void serverDictationSessionJoinsRecordings() {
        Rig rig;
        // The full code is what each upload carries, checked against uploads[0] below.
        rig.text->source.setFullCode(QStringLiteral("de_DE"));
        rig.startFrom(QStringLiteral("typed before"));
        // One round: start, then stop, which moves the phase to serverUploading. A further start
        // is ignored while uploading, and then the upload's callback runs with the given outcome.
        const auto record = [&](const std::variant<QString, ServerSTTError>& outcome) {
            rig.model->startServerRecording();
            QCOMPARE(rig.model->sourcePhase(), SourcePhase::serverRecording);
            rig.model->stopServerRecording();
            QCOMPARE(rig.model->sourcePhase(), SourcePhase::serverUploading);
            rig.model->startServerRecording(); // ignored while uploading
            rig.capture->uploads.last().second(outcome);
        };
        record(QStringLiteral("hello world"));
        QCOMPARE(rig.model->sourceText(), QStringLiteral("hello world"));
        record(QStringLiteral("how are you"));
        // A second result is appended after a space, with its first letter raised to upper case.
        QCOMPARE(rig.model->sourceText(), QStringLiteral("hello world How are you"));
        // Each round made two starts, but the ignored ones during uploads are not counted.
        QCOMPARE(rig.capture->recordingsStarted, 2);
        QCOMPARE(rig.capture->uploads[0].first, QStringLiteral("de_DE"));

        // An empty result keeps the text and is stored as lastServerSTTError.
        record(ServerSTTError{ServerSTTError::emptyResult{}});
        QCOMPARE(rig.model->sourceText(), QStringLiteral("hello world How are you"));
        QVERIFY(rig.model->lastServerSTTError());
        QVERIFY(std::holds_alternative<ServerSTTError::emptyResult>(
            rig.model->lastServerSTTError()->value));
        // Each round, the failed one included, leaves a request with the source as it then stands.
        QCOMPARE(rig.text->requestTexts(), (QStringList{"hello world", "hello world How are you",
                                                        "hello world How are you"}));
        // The session stays open across rounds and errors, while the phase returns to hasText.
        QVERIFY(rig.model->isInServerDictationSession());
        QCOMPARE(rig.model->sourcePhase(), SourcePhase::hasText);
    }

    void cancelledSessionIgnoresItsLateResult() {
        Rig rig;
        rig.startFrom(QStringLiteral("kept"));
        rig.model->startServerRecording();
        rig.model->stopServerRecording();
        // The first session's upload callback, kept so it can be called after the cancel.
        auto late = rig.capture->uploads[0].second;
        rig.events.clear();
        // The capture service reports the cancelled upload as a network error.
        rig.model->cancelServerRecording();
        // Cancelling gives one phase event, closes the session and records no error.
        QCOMPARE(rig.events, QList<Event>{Event::sourcePhaseChanged});
        QVERIFY(!rig.model->isInServerDictationSession());
        QVERIFY(!rig.model->lastServerSTTError());
        QCOMPARE(rig.model->sourcePhase(), SourcePhase::hasText);

        // A new session is uploading when the old result turns up.
        rig.model->startServerRecording();
        rig.model->stopServerRecording();
        rig.events.clear();
        // The old callback arrives while a new upload runs; it changes no text, phase or event and
        // sends nothing.
        late(QStringLiteral("old words"));
        QCOMPARE(rig.model->sourceText(), QStringLiteral("kept"));
        QCOMPARE(rig.model->sourcePhase(), SourcePhase::serverUploading);
        QVERIFY(rig.events.isEmpty());
        QVERIFY(rig.text->requests.isEmpty());

        // Leaving the screen ends the session the same way.
        rig.hooks().deactivate();
        QVERIFY(!rig.model->isInServerDictationSession());
        QCOMPARE(rig.model->sourcePhase(), SourcePhase::hasText);
        QVERIFY(rig.text->requests.isEmpty());
    }

    // The session opens and the reason is kept for the screen to show,
    // until a start succeeds or the session is cancelled.
    void recordingThatCannotStartOpensTheSessionWithItsReason() {
        Rig rig;
        // The fake's start of recording fails with this message.
        rig.capture->recordingError = QStringLiteral("Microphone access denied");
        rig.model->startServerRecording();
        // The session opens even though nothing records; the phase stays empty and one event is
        // fired.
        QVERIFY(rig.model->isInServerDictationSession());
        QCOMPARE(rig.model->sourcePhase(), SourcePhase::empty);
        QCOMPARE(rig.model->serverRecordingStartError(),
                 std::optional(QStringLiteral("Microphone access denied")));
        QCOMPARE(rig.events.size(), 1);
        // With no recording running, stop uploads nothing.
        rig.model->stopServerRecording(); // nothing records
        QVERIFY(rig.capture->uploads.isEmpty());
        rig.capture->recordingError.reset();
        rig.model->startServerRecording();
        // A successful start clears the stored error.
        QCOMPARE(rig.model->serverRecordingStartError(), std::nullopt);
        QCOMPARE(rig.model->sourcePhase(), SourcePhase::serverRecording);
    }

    void noCaptureServiceOffersNothing() {
        // The factory gets nullptr as its first argument and only a text-service factory. With no
        // capture service, capture, dictation and server recording must do nothing and leave the
        // phase empty.
        TextTranslatorModelFactory::Dependencies deps;
        deps.textTranslator = [] { return std::make_shared<FakeTextService>(); };
        auto model = TextTranslatorModelFactory::make(nullptr, testsupport::withRegistry(deps));
        QCOMPARE(model->dictationAvailability(), DictationAvailability::notAvailable);
        model->startCapture();
        model->startDictation();
        model->startServerRecording();
        QCOMPARE(model->sourcePhase(), SourcePhase::empty);
    }
};

QUORINDEL_TEST(TextTranslatorModelTest)
#include "tst_TextTranslatorModel.moc"
