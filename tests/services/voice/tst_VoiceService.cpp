/*
 * Tests the voice service against fakes: a backend serving text-to-speech, a synthesizer and
 * players, recorded analytics and a small language catalogue. Before each test, init builds fresh
 * state and a service whose subscribed handler records each event name and whether the service was
 * speaking as it arrived. Tests cover how availability is chosen, device speech through the
 * synthesizer and PCM player, and server speech through a GET request and the data player. They
 * also cover failures, stopping and replacing speeches, and cutting long texts to fit the address.
 */
#include "VoiceTestDoubles.h"
#include "core/AppConfig.h"
#include "services/audio/AudioTestDoubles.h"
#include "services/voice/VoiceServiceImpl.h"
#include "support/FakeBackend.h"
#include "support/RecordingAnalytics.h"
#include "support/TestDeployment.h"
#include "support/TestMain.h"

#include <QTest>

using testsupport::FakeBackend;
using voicetest::FakeSynthesizer;
using voicetest::PlayerLog;

namespace {

// Name and code are both the short code. The "Speech synthesis" flag decides whether the catalogue
// offers a server voice, and a missing full code makes the request send the short code.
LanguageItem language(const QString& code, std::optional<QString> fullCode, bool synthesis) {
    LanguageItem item(code, code, std::move(fullCode));
    item.setModes(QList<LanguageMode>{{QStringLiteral("Speech synthesis"), synthesis}});
    return item;
}

QString eventText(VoiceEvent event) {
    // Any event other than started is recorded as "finished".
    return event == VoiceEvent::started ? QStringLiteral("started") : QStringLiteral("finished");
}

} // namespace

class VoiceServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> backend;
    std::shared_ptr<AppConfig> config;
    std::shared_ptr<FakeSynthesizer> synthesizer;
    std::shared_ptr<PlayerLog> players;
    std::shared_ptr<testsupport::RecordingAnalytics> analytics;
    std::shared_ptr<LanguageStore> store;
    std::shared_ptr<VoiceServiceImpl> service;
    QStringList events;
    // isSpeaking as each event arrived.
    QList<bool> speakingAtEvent;

    // The lambdas capture this and read the fixture members when called, so they see whatever init
    // last assigned. Each player factory call builds a new fake writing into the same log.
    void makeService() {
        VoiceFactory::Dependencies deps;
        deps.languageStore = [this] { return store; };
        deps.analytics = [this] { return analytics; };
        deps.config = [this] { return config; };
        deps.synthesizer = synthesizer;
        deps.pcmPlayer = [this] { return std::make_unique<voicetest::FakePcmPlayer>(players); };
        deps.dataPlayer = [this] { return std::make_unique<voicetest::FakeDataPlayer>(players); };
        service = std::make_shared<VoiceServiceImpl>(deps);
        // The tests expect started to arrive while isSpeaking is true and finished after it has
        // turned false.
        service->subscribe([this](VoiceEvent event) {
            events << eventText(event);
            speakingAtEvent << service->isSpeaking();
        });
    }

    QList<FakeBackend::RecordedRequest> voiceRequests() const {
        return backend->requests(FakeBackend::textToSpeechPath);
    }

private Q_SLOTS:
    // Runs before every test function and every data row, so no state or queued backend reply
    // leaks between them.
    void init() {
        backend = std::make_unique<FakeBackend>();
        backend->serveTextToSpeech();
        config = AppConfigFactory::make(testsupport::loopbackDeployment(*backend),
                                        QStringLiteral("test"), {});
        synthesizer = std::make_shared<FakeSynthesizer>();
        players = std::make_shared<PlayerLog>();
        analytics = std::make_shared<testsupport::RecordingAnalytics>();
        // de is absent here but has a device voice, and en has both, so device voices must win
        // over the catalogue.
        store = std::make_shared<audiotest::FakeLanguageStore>(QList<LanguageItem>{
            language("en", "en_US", true), language("tl", "tl_PH", true),
            language("sw", std::nullopt, true), language("ckb", "ku_CKB", false),
            language("pt", "pt_BR", true), language("zh-Hans", "zh-Hans_CN", true)});
        events.clear();
        speakingAtEvent.clear();
        makeService();
    }
    void cleanup() {
        // The service goes first, while the backend it talks to still exists.
        service.reset();
        backend.reset();
    }

    // en maps to the engine's "en-us" voice and en_GB to the same language, so both stay local.
    // pt_BR finds the pt entry, zh-Hans must match its script-qualified code whole, and ckb is
    // listed but has synthesis off.
    void availabilityFollowsVoicesThenCatalogue_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<VoiceAvailability>("expected");
        QTest::newRow("device voice") << "en" << VoiceAvailability::local;
        QTest::newRow("region of a device voice") << "en_GB" << VoiceAvailability::local;
        QTest::newRow("server by catalogue") << "tl" << VoiceAvailability::server;
        QTest::newRow("mode false") << "ckb" << VoiceAvailability::notAvailable;
        QTest::newRow("not in catalogue") << "fi" << VoiceAvailability::notAvailable;
        QTest::newRow("pt_BR finds pt") << "pt_BR" << VoiceAvailability::server;
        QTest::newRow("zh-Hans whole") << "zh-Hans" << VoiceAvailability::server;
        QTest::newRow("C locale") << "C" << VoiceAvailability::notAvailable;
    }
    void availabilityFollowsVoicesThenCatalogue() {
        QFETCH(QString, locale);
        QFETCH(VoiceAvailability, expected);
        QCOMPARE(service->availability(QLocale(locale)), expected);
    }

    // started and isSpeaking come synchronously from speak, while synthesis runs asynchronously,
    // hence QTRY. Normal speed gives 175 words per minute and "1.0" in analytics, and finished
    // waits for the player's end.
    void deviceSpeechRunsUntilPlaybackEnds() {
        service->speak(QStringLiteral("Hello"), QLocale(QStringLiteral("en")),
                       VoiceSpeedOption::normal);
        QCOMPARE(events, QStringList{"started"});
        QVERIFY(service->isSpeaking());
        QTRY_COMPARE(players->pcmPlays, 1);
        QCOMPARE(synthesizer->lastLanguage(), QStringLiteral("en-us"));
        QCOMPARE(synthesizer->lastRate(), 175);
        QCOMPARE(analytics->events.size(), 1);
        QCOMPARE(analytics->events[0].first, QStringLiteral("Dictation"));
        QCOMPARE(analytics->events[0].second.value("Voice Speed").toString(), QStringLiteral("1.0"));
        QCOMPARE(analytics->events[0].second.value("Language").toString(), QStringLiteral("en"));
        players->endPcm();
        QCOMPARE(events, (QStringList{"started", "finished"}));
        QCOMPARE(speakingAtEvent, (QList<bool>{true, false}));
        // A device voice must not contact the backend at all.
        QVERIFY(backend->requests().isEmpty());
    }

    // With normal at 175, half gives 105 and one and a half gives 193.
    void deviceSpeedsMapToWordsPerMinute_data() {
        QTest::addColumn<VoiceSpeedOption>("speed");
        QTest::addColumn<int>("wpm");
        QTest::newRow("half") << VoiceSpeedOption(VoiceSpeedOption::half) << 105;
        QTest::newRow("1.5") << VoiceSpeedOption(VoiceSpeedOption::oneAndHalf) << 193;
    }
    void deviceSpeedsMapToWordsPerMinute() {
        QFETCH(VoiceSpeedOption, speed);
        QFETCH(int, wpm);
        service->speak(QStringLiteral("Hi"), QLocale(QStringLiteral("de")), speed);
        QTRY_COMPARE(players->pcmPlays, 1);
        QCOMPARE(synthesizer->lastLanguage(), QStringLiteral("de"));
        QCOMPARE(synthesizer->lastRate(), wpm);
    }

    // Stop ends a device speech with the engine's report, once; a failed
    // synthesis ends it too.
    void deviceStopAndFailureEndOnce() {
        // Held, the synthesis is still running when stop arrives.
        synthesizer->hold = true;
        service->speak(QStringLiteral("Hello"), QLocale(QStringLiteral("en")),
                       VoiceSpeedOption::normal);
        QTRY_COMPARE(synthesizer->calls.load(), 1);
        service->stop();
        // A device speech ends only when the cancelled synthesis reports back, not at the stop
        // call.
        QVERIFY(service->isSpeaking()); // until the report
        QTRY_COMPARE(events, (QStringList{"started", "finished"}));
        QVERIFY(!service->isSpeaking());
        QCOMPARE(players->pcmPlays, 0);

        synthesizer->hold = false;
        // With the fail flag set, synthesis returns no audio, and the speech must end without
        // reaching the player.
        synthesizer->fail = true;
        service->speak(QStringLiteral("Hello"), QLocale(QStringLiteral("en")),
                       VoiceSpeedOption::normal);
        QTRY_COMPARE(events, (QStringList{"started", "finished", "started", "finished"}));
        QCOMPARE(players->pcmPlays, 0);
        service->stop(); // nothing speaks: no event
        QCOMPARE(events.size(), 4);
    }

    // A newer speech ends the older one first, and nothing the older one
    // reports later touches the newer.
    void replacedDeviceSpeechNeverEndsTheNewOne() {
        // The first synthesis is held so the second speak lands while it is still in progress.
        synthesizer->hold = true;
        service->speak(QStringLiteral("First"), QLocale(QStringLiteral("en")),
                       VoiceSpeedOption::normal);
        QTRY_COMPARE(synthesizer->calls.load(), 1);
        service->speak(QStringLiteral("Second"), QLocale(QStringLiteral("en")),
                       VoiceSpeedOption::normal);
        // The older speech's finished is emitted synchronously inside the second speak, before the
        // new started.
        QCOMPARE(events, (QStringList{"started", "finished", "started"}));
        // Releasing the hold lets the cancelled first synthesis return. Only the second reaches
        // the player, and the first's late report adds no event.
        synthesizer->hold = false;
        QTRY_COMPARE(players->pcmPlays, 1);
        QVERIFY(service->isSpeaking());
        QCOMPARE(events.size(), 3);
        players->endPcm();
        QCOMPARE(events, (QStringList{"started", "finished", "started", "finished"}));
    }

    // A tl speech goes to the server. The request carries the full code tl_PH, the percent-encoded
    // text and rate 0.75 for three quarters speed, leaves gender and pitch empty, and sends the
    // configured Authorization header. The reply body is handed to the data player unchanged.
    void serverSpeechSendsTheRequestAndPlaysTheReply() {
        service->speak(QStringLiteral("1+1 = 2 & more"), QLocale(QStringLiteral("tl")),
                       VoiceSpeedOption::threeQuarters);
        QCOMPARE(events, QStringList{"started"});
        QTRY_COMPARE(players->dataPlays, 1);
        QCOMPARE(players->lastData, FakeBackend::sampleSpeechWav());
        const auto requests = voiceRequests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QStringLiteral("GET"));
        QCOMPARE(requests[0].query.query(QUrl::FullyEncoded),
                 QStringLiteral("lang=tl_PH&text=1%2B1%20%3D%202%20%26%20more&platform=macOS"
                                "&gender=&rate=0.75&pitch="));
        QCOMPARE(FakeBackend::formValue(requests[0], "text"), QStringLiteral("1+1 = 2 & more"));
        QCOMPARE(requests[0].header("Authorization"), config->authorizationHeader().toUtf8());
        QVERIFY(service->isSpeaking());
        players->endData(true);
        QCOMPARE(events, (QStringList{"started", "finished"}));
        QCOMPARE(speakingAtEvent, (QList<bool>{true, false}));
        QCOMPARE(analytics->events.value(0).second.value("Language").toString(), QStringLiteral("tl"));
    }

    void serverLanguageWithoutFullCodeSendsItsCode() {
        service->speak(QStringLiteral("Habari"), QLocale(QStringLiteral("sw")),
                       VoiceSpeedOption::normal);
        QTRY_COMPARE(voiceRequests().size(), 1);
        QCOMPARE(voiceRequests()[0].query.queryItemValue("lang"), QStringLiteral("sw"));
    }

    // Every failure of the request or of the player ends the speech.
    void serverFailuresEndTheSpeech_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("emptyBody");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<bool>("playerFails");
        QTest::newRow("404") << 404 << false << false << false;
        QTest::newRow("500") << 500 << false << false << false;
        QTest::newRow("200 empty") << 200 << true << false << false;
        QTest::newRow("connection lost") << 200 << false << true << false;
        QTest::newRow("undecodable audio") << 200 << false << false << true;
    }
    void serverFailuresEndTheSpeech() {
        QFETCH(int, status);
        QFETCH(bool, emptyBody);
        QFETCH(bool, drop);
        QFETCH(bool, playerFails);
        FakeBackend::VoiceScript script;
        script.status = status;
        script.emptyBody = emptyBody;
        script.drop = drop;
        backend->serveTextToSpeech(script);
        service->speak(QStringLiteral("Kumusta"), QLocale(QStringLiteral("tl")),
                       VoiceSpeedOption::normal);
        if (playerFails) {
            QTRY_COMPARE(players->dataPlays, 1);
            players->endData(false);
        }
        QTRY_COMPARE(events, (QStringList{"started", "finished"}));
        QVERIFY(!service->isSpeaking());
        QCOMPARE(players->dataPlays, playerFails ? 1 : 0);
    }

    // A request stopped or replaced is cancelled; its late outcome neither
    // plays nor ends the newer speech.
    void stoppedAndReplacedRequestsAreIgnored() {
        // Replies are served in request order. The 300 ms delay keeps the first two requests in
        // flight while they are stopped or replaced, and only the third answers at once.
        FakeBackend::Reply slow;
        slow.body = "first";
        slow.contentType = "audio/wav";
        slow.delayMs = 300;
        FakeBackend::Reply quick;
        quick.body = "second";
        quick.contentType = "audio/wav";
        backend->queueReplies("GET", FakeBackend::textToSpeechPath, {slow, slow, quick});

        service->speak(QStringLiteral("one"), QLocale(QStringLiteral("tl")), VoiceSpeedOption::normal);
        QTRY_COMPARE(voiceRequests().size(), 1);
        // Unlike device speech, a stopped server speech reports finished at once, without waiting
        // for the request.
        service->stop();
        QCOMPARE(events, (QStringList{"started", "finished"}));
        QVERIFY(!service->isSpeaking());

        service->speak(QStringLiteral("two"), QLocale(QStringLiteral("tl")), VoiceSpeedOption::normal);
        QTRY_COMPARE(voiceRequests().size(), 2);
        service->speak(QStringLiteral("three"), QLocale(QStringLiteral("tl")), VoiceSpeedOption::normal);
        QCOMPARE(events, (QStringList{"started", "finished", "started", "finished", "started"}));
        // Only the third reply, with body "second", is played; the slow replies of the stopped and
        // replaced requests are dropped.
        QTRY_COMPARE(players->dataPlays, 1);
        QCOMPARE(players->lastData, QByteArray("second"));
        QVERIFY(service->isSpeaking());
        QCOMPARE(events.size(), 5);
        players->endData(true);
        QCOMPARE(events.size(), 6);
    }

    // subscribe returns a token that unsubscribe takes. Because started is emitted synchronously
    // from speak, the counts can be checked without waiting.
    void unsubscribedHandlersAreNotCalled() {
        int other = 0;
        const auto token = service->subscribe([&other](VoiceEvent) { ++other; });
        int removed = 0;
        const auto gone = service->subscribe([&removed](VoiceEvent) { ++removed; });
        service->unsubscribe(gone);
        service->speak(QStringLiteral("x"), QLocale(QStringLiteral("en")), VoiceSpeedOption::normal);
        QCOMPARE(other, 1);
        QCOMPARE(removed, 0);
        service->unsubscribe(token);
    }

    // ckb is listed with synthesis off, so speak emits no event and records no analytics.
    void notAvailableDoesNothing() {
        service->speak(QStringLiteral("x"), QLocale(QStringLiteral("ckb")), VoiceSpeedOption::normal);
        QVERIFY(events.isEmpty());
        QVERIFY(analytics->events.isEmpty());
    }

    // A text too long for one address is cut where a sentence, else a
    // word, ends; the backend then accepts it.
    void longTextsAreCutAtABoundary_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("sent");
        QTest::newRow("fits") << "Short one." << 100 << "Short one.";
        QTest::newRow("sentence") << "One two. Three four five six." << 20 << "One two.";
        QTest::newRow("words") << "alpha beta gamma delta" << 16 << "alpha beta";
        QTest::newRow("one long word") << "abcdefghij" << 4 << "abcd";
        QTest::newRow("no half characters") << QString::fromUtf8("ääää") << 13
                                             << QString::fromUtf8("ää");
    }
    void longTextsAreCutAtABoundary() {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, sent);
        // The address on port 1 is only built, never contacted.
        const QUrl url = textToSpeechURL(QStringLiteral("http://127.0.0.1:1/v2/api/v3/textToSpeech"),
                                         "en_US", text, "1.0", limit);
        QVERIFY(url.isValid());
        QCOMPARE(QUrlQuery(url).queryItemValue("text", QUrl::FullyDecoded), sent);
    }
    void longTextReachesTheBackend() {
        // About 5000 characters of one repeated sentence, far past what one address holds.
        QString text;
        while (text.size() < 5000)
            text += QStringLiteral("Speak this, please. ");
        service->speak(text, QLocale(QStringLiteral("tl")), VoiceSpeedOption::normal);
        QTRY_COMPARE(players->dataPlays, 1);
        const QString sent = FakeBackend::formValue(voiceRequests().value(0), "text");
        // The sent text must be a real prefix of the input, cut after a sentence's period, and
        // still over 1000 characters long.
        QVERIFY(sent.size() > 1000);
        QVERIFY(text.startsWith(sent));
        QVERIFY(sent.endsWith(QLatin1Char('.')));
    }
};

QUORINDEL_TEST(VoiceServiceTest)
#include "tst_VoiceService.moc"
