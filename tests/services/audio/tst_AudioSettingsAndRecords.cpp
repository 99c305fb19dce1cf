/*
 * Tests the audio transcription service's stored settings and language lists, the JSON file of
 * transcription records, and LocalAudioTranscriber's helpers for joining and cleaning chunk texts.
 * init gives each test a fresh TempHome, UserDefaults and FakeSpeech. makeService wires these into
 * a TranscribeAudioServiceImpl with a fake language store and no API cache. Record tests use
 * AudioRecordFile for the file on disk, its backups and its queued writes, and AudioRecordCodec
 * for encoding and decoding in memory.
 */
#include "AudioTestDoubles.h"
#include "platform/AppPaths.h"
#include "platform/LocaleNames.h"
#include "platform/UserDefaults.h"
#include "services/audio/AudioRecord.h"
#include "services/audio/LocalAudioTranscriber.h"
#include "services/audio/TranscribeAudioServiceImpl.h"
#include "support/FileMode.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cmath>

namespace {

using Impl = TranscribeAudioServiceImpl;

// An unopenable or absent file reads as an empty array, the same as an empty file.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The parent folders are created first. A failed QVERIFY returns only from this helper: the test
// is marked failed, but the caller goes on.
void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// The values test the encoding: quotes and spaces in the name and URL, and a size above 32 bits.
// The progress 0.1 + 0.2 is not exactly 0.3. The bookmark bytes include a zero byte, which is why
// its length of 13 is given explicitly.
AudioRecord sampleRecord() {
    AudioRecord record;
    record.id = QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9"));
    record.addedDate = 787654321.123456789;
    record.fileName = QStringLiteral("Talk \"one\".mp3");
    record.sourceURL = QUrl::fromLocalFile(QStringLiteral("/home/u/My Audio/Talk \"one\".mp3"));
    record.fileSize = 5000000123LL; // over 32 bits
    record.langCode = QStringLiteral("en_US");
    record.outputFormat = TranscriptionOutputFormat::vtt;
    record.engine = TranscribeEngine::local;
    record.status = AudioTranscriptionStatus::uploading{0.1 + 0.2};
    record.transcript = QStringLiteral("a/b <i>text</i>");
    record.sourceBookmark = QByteArray("\x00\x01\xfe\xff bookmark", 13);
    record.transcriptionTaskID =
        QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
    return record;
}

// Builds one valid record object with the given status JSON. Any extra members are spliced in
// before the closing brace, so extra must begin with a comma.
QByteArray recordJson(const QString& statusJson, const QString& extra = {}) {
    return QStringLiteral("{\"id\":\"0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9\",\"addedDate\":1.5,"
                          "\"fileName\":\"a.mp3\",\"sourceURL\":\"file:///tmp/a.mp3\","
                          "\"langCode\":\"en_US\",\"outputFormat\":\"srt\",\"engine\":\"online\","
                          "\"status\":%1%2}")
        .arg(statusJson, extra)
        .toUtf8();
}

} // namespace

class AudioSettingsAndRecordsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TempHome> home;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<audiotest::FakeSpeech> speech;

    // The lambda captures a single store, so every call to languageStore returns the same
    // instance. apiCache yields a null pointer.
    std::shared_ptr<Impl> makeService(QList<LanguageItem> catalogue = {}) {
        TranscribeAudioFactory::Dependencies deps;
        deps.defaults = defaults.get();
        auto store = std::make_shared<audiotest::FakeLanguageStore>(std::move(catalogue));
        deps.languageStore = [store] { return store; };
        deps.apiCache = [] { return std::shared_ptr<APICacheService>(); };
        deps.speech = speech;
        return std::make_shared<Impl>(deps);
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        defaults = std::make_unique<platform::UserDefaults>(QString());
        speech = std::make_shared<audiotest::FakeSpeech>();
    }
    // The objects are released in reverse order of creation: defaults first, then the temporary
    // home.
    void cleanup() {
        defaults.reset();
        home.reset();
    }

    // ---- Settings ----

    void settingsFallBackWhenAbsentOrUnreadable_data() {
        QTest::addColumn<QVariant>("engine");
        QTest::addColumn<QVariant>("format");
        QTest::addColumn<int>("expectedEngine");
        QTest::addColumn<int>("expectedFormat");
        // Only exact lower-case raw strings are read back. Capitals, integers and absent values
        // all fall back to online and srt.
        const int online = int(TranscribeEngine::online), local = int(TranscribeEngine::local);
        const int srt = int(TranscriptionOutputFormat::srt);
        QTest::newRow("nothing stored") << QVariant() << QVariant() << online << srt;
        QTest::newRow("other text, capitals") << QVariant("LOCAL") << QVariant("VTT") << online << srt;
        QTest::newRow("numbers") << QVariant(1) << QVariant(2) << online << srt;
        QTest::newRow("raw values") << QVariant("local") << QVariant("vtt") << local
                                    << int(TranscriptionOutputFormat::vtt);
        QTest::newRow("text format") << QVariant("online") << QVariant("text") << online
                                     << int(TranscriptionOutputFormat::text);
    }
    void settingsFallBackWhenAbsentOrUnreadable() {
        QFETCH(QVariant, engine);
        QFETCH(QVariant, format);
        QFETCH(int, expectedEngine);
        QFETCH(int, expectedFormat);
        // A string is stored as a string and any other valid value as an integer. An invalid
        // QVariant stores nothing, giving the "nothing stored" row.
        auto set = [&](const char* key, const QVariant& value) {
            if (value.typeId() == QMetaType::QString)
                defaults->setString(key, value.toString());
            else if (value.isValid())
                defaults->setInteger(key, value.toInt());
        };
        set(Impl::Key::engine, engine);
        set(Impl::Key::outputFormat, format);
        const auto service = makeService();
        QCOMPARE(int(service->selectedEngine()), expectedEngine);
        QCOMPARE(int(service->selectedOutputFormat()), expectedFormat);
        // No language was stored, so the default language is expected in every row.
        QCOMPARE(service->selectedLanguage(), TranscriptionLanguage::defaultLanguage());
    }

    void languagesAreKeptPerEngine() {
        // An online language without "name" falls back; the local one reads.
        defaults->setData(Impl::Key::languageOnline, R"({"code":"de_DE"})");
        defaults->setData(Impl::Key::languageLocal, R"({"code":"fr_FR","name":"French"})");
        auto service = makeService();
        // Online is the default engine, so its entry is read, and it lacks "name".
        QCOMPARE(service->selectedLanguage(), TranscriptionLanguage::defaultLanguage());
        service->setEngine(TranscribeEngine::local);
        QCOMPARE(service->selectedLanguage(), (TranscriptionLanguage{"fr_FR", "French"}));

        // Only the current engine's key is rewritten. The online value stays byte for byte as it
        // was stored.
        service->setLanguage({"en_US", "English (United States)"});
        QCOMPARE(TranscriptionLanguage::fromJson(*defaults->dataValue(Impl::Key::languageLocal)),
                 (TranscriptionLanguage{"en_US", "English (United States)"}));
        QCOMPARE(*defaults->dataValue(Impl::Key::languageOnline), QByteArray(R"({"code":"de_DE"})"));
        service->setEngine(TranscribeEngine::online);
        QCOMPARE(service->selectedLanguage(), TranscriptionLanguage::defaultLanguage());
        // The engine is persisted as its raw lower-case string.
        QCOMPARE(*defaults->stringValue(Impl::Key::engine), QStringLiteral("online"));

        // Clearing keeps what is in memory; the next start has the defaults.
        service->setEngine(TranscribeEngine::local);
        service->setOutputFormat(TranscriptionOutputFormat::tmp);
        // Every key is removed from storage, while the service keeps its current engine and format
        // until a new service is built.
        service->clearStoredSettings();
        QVERIFY(defaults->keys().isEmpty());
        QCOMPARE(service->selectedEngine(), TranscribeEngine::local);
        QCOMPARE(service->selectedOutputFormat(), TranscriptionOutputFormat::tmp);
        service = makeService();
        QCOMPARE(service->selectedEngine(), TranscribeEngine::online);
        QCOMPARE(service->selectedOutputFormat(), TranscriptionOutputFormat::srt);
    }

    void listsPerEngine() {
        speech->locales = {"en_US", "de_DE", "xx"};
        QList<LanguageMode> speechMode{{"Speech recognition", true}};
        QList<LanguageMode> textOnly{{"Speech recognition", false}};
        const auto service = makeService({
            LanguageItem("fr", "French", std::nullopt, {}, {}, {}, {}, speechMode),
            LanguageItem("de", "German", QStringLiteral("de_DE"), {}, {}, {}, {}, speechMode),
            LanguageItem("it", "Italian", QStringLiteral("it_IT"), {}, {}, {}, {}, textOnly),
        });
        // The online list takes catalogue items whose "Speech recognition" mode is true. An item's
        // third argument, when set, is used as the code (de_DE); otherwise the item's own code is
        // used (fr). Italian is left out because its mode is false.
        QCOMPARE(service->availableLanguages(TranscribeEngine::online),
                 (QList<TranscriptionLanguage>{{"fr", "French"}, {"de_DE", "German"}}));
        // The local list follows the recogniser's locales in order and names each by its locale
        // display name. "xx" has no name, so its code is used.
        QCOMPARE(service->availableLanguages(TranscribeEngine::local),
                 (QList<TranscriptionLanguage>{{"en_US", "English (United States)"},
                                               {"de_DE", "German (Germany)"},
                                               {"xx", "xx"}}));
        // Names are in the user's language.
        QCOMPARE(platform::localeDisplayName("en_US", "de_DE"),
                 QStringLiteral("Englisch (Vereinigte Staaten)"));
        // The local engine offers only plain text, while online offers every format.
        QCOMPARE(service->outputFormats(TranscribeEngine::local),
                 QList<TranscriptionOutputFormat>{TranscriptionOutputFormat::text});
        QCOMPARE(service->outputFormats(TranscribeEngine::online), allOutputFormats());
        QCOMPARE(title(TranscriptionOutputFormat::vtt), QStringLiteral("VTT"));
        QCOMPARE(service->onlineSupportedFormats(), QStringList({"mp3", "wav", "m4a"}));
        // Case does not matter, and the accepted extensions go beyond the three online formats. An
        // empty extension is refused.
        for (const QString yes : {"MP3", "Caf", "flac", "wav"})
            QVERIFY2(service->isSupported(yes), qPrintable(yes));
        for (const QString no : {"opus", "mp4", ""})
            QVERIFY2(!service->isSupported(no), qPrintable(no));
        // A language with a code that is not recognised keeps the name it was given.
        QCOMPARE((TranscriptionLanguage{"zz_ZZ", "Own name"}).localizedName(),
                 QStringLiteral("Own name"));
    }

    // ---- Records ----

    void recordRoundTripsExactly() {
        const AudioRecord record = sampleRecord();
        // write is synchronous, so the file can be inspected at once.
        QVERIFY(AudioRecordFile::write({record}));
        const auto path = AudioRecordFile::recordsFilePath();
        QVERIFY(path);
        const QByteArray bytes = readFile(*path);
        QVERIFY(bytes.startsWith("[{"));
        // The progress is written with enough digits to read back as the same double, not rounded
        // to 0.3.
        QVERIFY2(bytes.contains(R"("status":{"uploading":{"progress":0.30000000000000004}})"), bytes);
        QVERIFY(bytes.contains(R"("id":"0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9")"));
        // Forward slashes are escaped as \/ in the written text.
        QVERIFY(bytes.contains(R"("transcript":"a\/b <i>text<\/i>")"));
        QVERIFY(bytes.contains(R"("fileSize":5000000123)"));
        // The output is compact JSON: no space after a colon or comma, and no line breaks.
        QVERIFY(!bytes.contains("\": ") && !bytes.contains(", \"") && !bytes.contains('\n'));

        const auto list = AudioRecordFile::read();
        QVERIFY(list);
        QCOMPARE(list->dropped, 0);
        QCOMPARE(list->records.size(), 1);
        const AudioRecord& back = list->records.first();
        QCOMPARE(back.id, record.id);
        // The date is compared exactly, so the encoding must keep every bit of the double.
        QCOMPARE(back.addedDate, record.addedDate);
        QCOMPARE(back.sourceURL, record.sourceURL);
        QCOMPARE(back.fileName, record.fileName);
        QCOMPARE(back.fileSize, record.fileSize);
        QCOMPARE(back.outputFormat, record.outputFormat);
        QCOMPARE(back.engine, record.engine);
        QCOMPARE(std::get<AudioTranscriptionStatus::uploading>(back.status).progress, 0.1 + 0.2);
        QCOMPARE(back.transcript, record.transcript);
        QCOMPARE(back.sourceBookmark, record.sourceBookmark);
        QCOMPARE(back.transcriptionTaskID, record.transcriptionTaskID);
    }

    void optionalMembersAreLeftOutAndNullReadsAsAbsent() {
        AudioRecord record = sampleRecord();
        record.fileSize.reset();
        record.transcript.reset();
        record.sourceBookmark.reset();
        record.transcriptionTaskID.reset();
        record.status = AudioTranscriptionStatus::failed{"boom"};
        const QByteArray bytes = *AudioRecordCodec::encode(QList<AudioRecord>{record});
        // Unset optional members are left out rather than written as null; "null" is checked to
        // catch that.
        for (const char* key : {"fileSize", "transcript", "sourceBookmark", "transcriptionTaskID", "null"})
            QVERIFY2(!bytes.contains(key), key);
        QVERIFY(bytes.contains(R"("status":{"failed":{"message":"boom"}})"));

        // When decoding, an explicit null counts the same as an absent member.
        const auto list = AudioRecordCodec::decodeList(
            "[" + recordJson(R"({"completed":{}})",
                             R"(,"fileSize":null,"transcript":null,"sourceBookmark":null,"transcriptionTaskID":null)") +
            "]");
        QVERIFY(list);
        QCOMPARE(list->records.size(), 1);
        QVERIFY(!list->records[0].fileSize && !list->records[0].transcript &&
                !list->records[0].sourceBookmark && !list->records[0].transcriptionTaskID);
    }

    void statusForms_data() {
        QTest::addColumn<QString>("json");
        // Worked index: {"transcribing":{"progress":0.5}} decodes to case 2. The rows show the
        // status must hold exactly one known case whose value is an object. Unknown members beside
        // or inside that case are ignored. uploading needs progress, and failed needs message.
        QTest::addColumn<int>("index"); // the variant's case, -1: unreadable
        QTest::newRow("queued") << R"({"queued":{}})" << 0;
        QTest::newRow("transcribing") << R"({"transcribing":{"progress":0.5}})" << 2;
        QTest::newRow("indeterminate") << R"({"transcribingIndeterminate":{}})" << 3;
        QTest::newRow("completed plus other member") << R"({"completed":{},"other":1})" << 4;
        QTest::newRow("failed with more") << R"({"failed":{"message":"m","x":2}})" << 5;
        QTest::newRow("aborted") << R"({"aborted":{"ignored":true}})" << 6;
        QTest::newRow("two cases") << R"({"queued":{},"aborted":{}})" << -1;
        QTest::newRow("no case") << R"({})" << -1;
        QTest::newRow("only other members") << R"({"paused":{}})" << -1;
        QTest::newRow("queued boolean") << R"({"queued":true})" << -1;
        QTest::newRow("queued null") << R"({"queued":null})" << -1;
        QTest::newRow("uploading without progress") << R"({"uploading":{}})" << -1;
        QTest::newRow("failed without message") << R"({"failed":{}})" << -1;
        QTest::newRow("status a string") << R"("completed")" << -1;
    }
    void statusForms() {
        QFETCH(QString, json);
        QFETCH(int, index);
        // The record is parsed inside a one-element array and its first element is passed on,
        // because decodeRecord takes a JSON value.
        const auto record =
            AudioRecordCodec::decodeRecord(QJsonDocument::fromJson("[" + recordJson(json) + "]")
                                               .array()
                                               .first());
        QCOMPARE(record.has_value(), index >= 0);
        if (record)
            QCOMPARE(int(record->status.index()), index);
    }

    void badMembersMakeTheRecordUnreadable_data() {
        QTest::addColumn<QByteArray>("json");
        const QByteArray good = recordJson(R"({"completed":{}})");
        // with() replaces every occurrence in a copy of the good record. Each pattern occurs once,
        // so each row breaks exactly one member.
        auto with = [&](const char* from, const char* to) {
            QByteArray copy = good;
            return copy.replace(from, to);
        };
        // Enum values are matched case-sensitively. Sizes must be whole numbers, bookmarks valid
        // base64 and dates numbers.
        QTest::newRow("format in capitals") << with(R"("srt")", R"("SRT")");
        QTest::newRow("unknown engine") << with(R"("online")", R"("cloud")");
        QTest::newRow("bad uuid") << with("0A1B2C3D-4E5F", "0A1B2C3D-XE5F");
        QTest::newRow("missing fileName") << with(R"("fileName":"a.mp3",)", "");
        QTest::newRow("null langCode") << with(R"("langCode":"en_US")", R"("langCode":null)");
        QTest::newRow("fractional size") << with(R"("engine":"online")", R"("engine":"online","fileSize":1.5)");
        QTest::newRow("bad base64") << with(R"("engine":"online")", R"("engine":"online","sourceBookmark":"@@@")");
        QTest::newRow("date a string") << with(R"("addedDate":1.5)", R"("addedDate":"1.5")");
        QTest::newRow("not an object") << QByteArray("42");
    }
    void badMembersMakeTheRecordUnreadable() {
        QFETCH(QByteArray, json);
        // One bad record is dropped; its neighbours survive.
        const QByteArray good = recordJson(R"({"completed":{}})", R"(,"unknown":[1,2])");
        // The bad record sits between two good ones. decodeList keeps the readable records and
        // counts the dropped one, instead of failing the whole list.
        const auto list = AudioRecordCodec::decodeList("[" + good + "," + json + "," + good + "]");
        QVERIFY(list);
        QCOMPARE(list->records.size(), 2);
        QCOMPARE(list->dropped, 1);
    }

    void unreadableFileIsKeptAside() {
        const auto path = AudioRecordFile::recordsFilePath();
        QVERIFY(path);
        // Missing: nothing, and the folder is there without the file.
        QVERIFY(!AudioRecordFile::read());
        QVERIFY(QFileInfo(QFileInfo(*path).path()).isDir());
        QVERIFY(!QFile::exists(*path));

        // The JSON is valid but has the wrong shape (an object, not an array), which counts as
        // unreadable.
        writeFile(*path, R"({"records":[]})");
        QVERIFY(!AudioRecordFile::read());
        // The unreadable content is copied to ".bak" before anything replaces it.
        QCOMPARE(readFile(*path + ".bak"), QByteArray(R"({"records":[]})"));
        QVERIFY(AudioRecordFile::write({sampleRecord()}));
        // A later successful write leaves the backup untouched.
        QCOMPARE(readFile(*path + ".bak"), QByteArray(R"({"records":[]})"));
        QCOMPARE(AudioRecordFile::read()->records.size(), 1);
        // A second and a third unreadable file each keep a place of their own.
        writeFile(*path, "second");
        QVERIFY(!AudioRecordFile::read());
        writeFile(*path, "third");
        QVERIFY(!AudioRecordFile::read());
        // Existing backups are never overwritten: later unreadable files go to ".bak.1", ".bak.2"
        // and so on.
        QCOMPARE(readFile(*path + ".bak"), QByteArray(R"({"records":[]})"));
        QCOMPARE(readFile(*path + ".bak.1"), QByteArray("second"));
        QCOMPARE(readFile(*path + ".bak.2"), QByteArray("third"));
    }

    // Writes leave the calling thread but keep their order: the file ends
    // with the last list asked for, and a removal comes after the writes
    // before it.
    void laterWritesKeepTheirOrder() {
        QList<AudioRecord> records;
        for (int count = 1; count <= 50; ++count) {
            records << sampleRecord();
            // Fifty queued writes, each with a list one record longer. The last one holds 50
            // records.
            AudioRecordFile::writeLater(records);
        }
        // There is no flush before this read. The check expects the file to hold the last queued
        // list.
        QCOMPARE(AudioRecordFile::read()->records.size(), 50);
        // The records file is created readable and writable by its owner only.
        QCOMPARE(testsupport::modeOf(*AudioRecordFile::recordsFilePath()), 0600);
        AudioRecordFile::writeLater({sampleRecord()});
        AudioRecordFile::remove();
        // flush waits for the queue. The file is gone, so the removal ran after the write queued
        // before it.
        AudioRecordFile::flush();
        QVERIFY(!QFile::exists(*AudioRecordFile::recordsFilePath()));
    }

    void unencodableListLeavesTheFileAlone() {
        QVERIFY(AudioRecordFile::write({sampleRecord()}));
        const QByteArray before = readFile(*AudioRecordFile::recordsFilePath());
        AudioRecord bad = sampleRecord();
        // NaN cannot be written as a JSON number, so the list fails to encode.
        bad.status = AudioTranscriptionStatus::transcribing{std::nan("")};
        // The write is all or nothing: the good record in the same list is not written, and the
        // earlier file stays.
        QVERIFY(!AudioRecordFile::write({sampleRecord(), bad}));
        QCOMPARE(readFile(*AudioRecordFile::recordsFilePath()), before);
        // An empty list still writes a file, holding "[]".
        QVERIFY(AudioRecordFile::write({}));
        QCOMPARE(readFile(*AudioRecordFile::recordsFilePath()), QByteArray("[]"));
        AudioRecordFile::remove();
        QVERIFY(!QFile::exists(*AudioRecordFile::recordsFilePath()));
    }

    // ---- Joining chunk texts ----

    void mergeTranscripts_data() {
        QTest::addColumn<QString>("acc");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("expected");
        // Next's opening words that repeat acc's closing words are dropped, compared after
        // normalisation. The remaining words are appended after one space.
        QTest::newRow("two words") << "the quick brown fox" << "Brown fox jumps over"
                                   << "the quick brown fox jumps over";
        QTest::newRow("punctuation and case") << "it was late." << "Late, we went home"
                                              << "it was late. we went home";
        QTest::newRow("no overlap") << "hello world" << "good morning" << "hello world good morning";
        QTest::newRow("all of it") << "one two three" << "one two three" << "one two three";
        QTest::newRow("empty acc") << "" << "  first  words " << "  first  words ";
        QTest::newRow("empty next") << "some text" << "" << "some text";
        // Worked case: acc ends in both "a b" and "a b a b", and next begins with both. The longer
        // overlap of four words wins, leaving only "c" to append.
        QTest::newRow("largest wins") << "x a b a b" << "a b a b c" << "x a b a b c";
        // Only outer punctuation is removed, so the inner apostrophe keeps "don't" and "dont"
        // apart.
        QTest::newRow("inner difference") << "I don't" << "dont know" << "I don't dont know";
        // "..." and "-" both normalise to empty, so they match as a one-word overlap.
        QTest::newRow("punctuation-only words match") << "wait ..." << "- then" << "wait ... then";
        QTest::newRow("next spaces only") << "keep  this" << "   " << "keep  this";
        // The spaces-only acc is kept as is, and the appended words are joined with single spaces.
        QTest::newRow("acc spaces only") << "  " << "a  b" << "   a b";
        // Words are split on spaces only, so "end\nstart" is a single word and nothing overlaps.
        QTest::newRow("line break is inside a word") << "the end\nstart" << "end start now"
                                                     << "the end\nstart end start now";
        // A precomposed é and an e followed by a combining accent compare equal.
        QTest::newRow("canonical equivalence") << QString("caf\u00e9") << QString("cafe\u0301 au lait")
                                               << QString("caf\u00e9 au lait");
        // Only words overlapping acc are dropped. Repeats within next stay.
        QTest::newRow("repeats inside a chunk stay") << "a b" << "c c c" << "a b c c c";
        const QString fifteen = "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15";
        // Fifteen words is above the cap, and no shorter tail matches, so nothing is dropped.
        QTest::newRow("over twelve words") << fifteen << fifteen << fifteen + " " + fifteen;
        // Twelve repeated words are the most that are dropped.
        const QString twelve = "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12";
        QTest::newRow("twelve words") << "a " + twelve << twelve + " b" << "a " + twelve + " b";
        // The only matching overlap here is 13 words, one over the cap of twelve, so all of next
        // is appended.
        QTest::newRow("thirteen words") << "a " + twelve + " w13" << twelve + " w13 b"
                                        << "a " + twelve + " w13 " + twelve + " w13 b";
    }
    void mergeTranscripts() {
        QFETCH(QString, acc);
        QFETCH(QString, next);
        QFETCH(QString, expected);
        QCOMPARE(LocalAudioTranscriber::mergeTranscripts(acc, next), expected);
    }

    void normalizeAndTrim() {
        // Leading and trailing punctuation is stripped and the word is lower-cased. The "$" and
        // inner ".00" stay, and a word of punctuation only becomes empty.
        QCOMPARE(LocalAudioTranscriber::normalizeWord(QStringLiteral("«Fox,»")), QStringLiteral("fox"));
        QCOMPARE(LocalAudioTranscriber::normalizeWord(QStringLiteral("$5.00!")), QStringLiteral("$5.00"));
        QCOMPARE(LocalAudioTranscriber::normalizeWord(QStringLiteral("...")), QString());
        // At the start, the line break, no-break space and space are removed. At the end, only the
        // carriage return and line separator go, while the trailing space and tab remain.
        QCOMPARE(LocalAudioTranscriber::trimTranscript(QString("\n\u00a0 text \t\r\u2028")),
                 QStringLiteral("text \t"));
    }
};

QUORINDEL_TEST(AudioSettingsAndRecordsTest)
#include "tst_AudioSettingsAndRecords.moc"
