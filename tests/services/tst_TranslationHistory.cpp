/*
 * Checks the translation history store end to end: each test builds a
 * TranslationHistoryServiceImpl in a fresh temporary home with a stepping clock and an analytics
 * double, calls add, deleteRecord, clearAll or wipe, and compares the in-memory records with
 * translationHistory.json decoded after flush. The tests pin down the thirty-record cap with
 * newest first, the duplicate rule, the enabled switch in user defaults, the exact JSON bytes
 * written, and how an unreadable file or folder is set aside before the next write. They also
 * cover the order of subscriber callbacks and saves that never sync on the main thread. flush
 * comes before each look at the file, as saving runs off the main thread.
 */
#include "core/AnalyticsService.h"
#include "registry/AppFacade.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "services/history/TranslationHistoryServiceImpl.h"
#include "support/LocalRegistry.h"
#include "support/SlowSync.h"
#include "support/TempHome.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Analytics double: only capture does anything, appending each event name and keeping the
// properties of the latest one, so tests can check which events were sent and with what.
class CapturingAnalytics final : public AnalyticsService {
public:
    void start() override {}
    void identify(const QString&) override {}
    void identifyAccount(const QString&) override {}
    void reset() override {}
    void capture(const QString& event, const QVariantMap& properties) override {
        events << event;
        lastProperties = properties;
    }
    QStringList events;
    QVariantMap lastProperties;
};

// Builds a language for tests; without a name the upper-cased code stands in, so lang("en") is
// code "en" named "EN".
LanguageItem lang(const QString& code, const QString& name = QString()) {
    return LanguageItem(code, name.isEmpty() ? code.toUpper() : name);
}

// Returns the whole file, or an empty array when it cannot be opened, so a missing file and an
// empty one read alike.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates any missing parent folders, then replaces the file's content; a failed open fails the
// running test through QVERIFY and returns before writing.
void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// A JSON array of the given elements.
QByteArray arrayOf(const QByteArrayList& items) {
    // For {a, b} this gives "[a,b]"; the items are joined as given, without checks, so broken
    // elements stay broken.
    return QByteArray("[") + items.join(',') + QByteArray("]");
}

// Source texts in list order, which lets one comparison check both content and newest-first order.
QStringList sourceTexts(const QList<TranslationHistoryRecord>& records) {
    QStringList texts;
    for (const auto& record : records)
        texts << record.sourceText();
    return texts;
}

// Sets or clears the immutable attribute of a folder: nothing in it can be
// made, renamed or removed, not even by the superuser.
bool setImmutable(const QString& folder, bool immutable) {
    // O_DIRECTORY makes the open fail when the path is not a folder, and the function then reports
    // false without touching any flags.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes and every other
    // attribute is written back as it was; if either ioctl fails the result is false, and the
    // descriptor is closed in all cases.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Keeps a folder from being changed while it lives: read-only for an
// ordinary user, immutable for the superuser.
class LockedFolder {
public:
    explicit LockedFolder(QString folder) : m_folder(std::move(folder)) {
        // The superuser passes permission checks, so for them only the immutable attribute blocks
        // changes; others lose write permission on the folder, which stops entries being created,
        // renamed or removed. m_locked stays false when the attempt fails, which the test uses to
        // skip.
        if (::geteuid() == 0)
            m_locked = m_immutable = setImmutable(m_folder, true);
        else
            m_locked = QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    // Unlocking on destruction means a test that fails or skips midway does not leave the folder
    // locked.
    ~LockedFolder() { unlock(); }
    bool isLocked() const { return m_locked; }
    // Does nothing unless locked, so calling it by hand before destruction is harmless; the
    // unprivileged path sets owner read, write and execute rather than whatever permissions the
    // folder had before.
    void unlock() {
        if (!m_locked)
            return;
        if (m_immutable)
            setImmutable(m_folder, false);
        else
            QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_locked = false;
    }

private:
    QString m_folder;
    // True only while the lock is in force; m_immutable records which of the two ways was used so
    // unlock undoes the right one.
    bool m_locked = false;
    bool m_immutable = false;
};

// One record that decodes: the load and corruption tests copy it and alter single fields, so each
// broken variant differs from a good record in one place only.
const QByteArray kValidRecord = "{\"id\":\"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\",\"date\":10.25,"
                                "\"sourceLanguage\":{\"code\":\"en\",\"name\":\"English\"},"
                                "\"targetLanguage\":{\"code\":\"de\",\"name\":\"German\"},"
                                "\"sourceText\":\"hi\",\"targetText\":\"hallo\"}";

} // namespace

class TranslationHistoryTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;
    // Handed out through the analytics dependency, so every store built by makeStore reports into
    // this one instance.
    std::shared_ptr<CapturingAnalytics> analytics;
    // Fake clock value; makeStore's clock adds one before answering, so with the value 100 set in
    // init the first record gets date 101, the second 102, and so on.
    double now = 100;

    // A store built with the test's analytics and clock; building a second store in the same test
    // acts as a restart that reads the file the first one wrote.
    std::unique_ptr<TranslationHistoryServiceImpl> makeStore() {
        TranslationHistoryServiceImpl::Dependencies deps;
        deps.analytics = [this] { return analytics; };
        deps.clock = [this] { return now += 1; };
        return std::make_unique<TranslationHistoryServiceImpl>(std::move(deps));
    }
    static QString filePath() {
        // The file sits in the app support folder of the temporary home made in init, so each test
        // sees its own file.
        return *platform::AppPaths::appSupportFolder() + QStringLiteral("/translationHistory.json");
    }
    // Decodes the file as the store would read it; an unreadable or absent file gives an empty
    // list here rather than failing the test.
    static QList<TranslationHistoryRecord> fileRecords() {
        const auto records = TranslationHistoryRecord::decodeList(readFile(filePath()));
        return records ? *records : QList<TranslationHistoryRecord>{};
    }

private Q_SLOTS:
    // Every test gets a new temporary home, a new analytics double and a clock reset to 100, so
    // dates and events never carry over between tests.
    void init() {
        home = std::make_unique<testsupport::TempHome>();
        analytics = std::make_shared<CapturingAnalytics>();
        now = 100;
    }
    // Resetting the registry means the test that builds services through it leaves nothing behind
    // for the next test.
    void cleanup() {
        quorl::registry::resetRegistry();
        home.reset();
    }

    void keepsTheThirtyNewestFirstInMemoryAndOnDisk() {
        auto store = makeStore();
        // Thirty-one additions, one more than the cap, so the oldest ("1") must drop out.
        for (int i = 1; i <= 31; ++i)
            store->add(lang("en"), lang("de"), QString::number(i), QStringLiteral("t%1").arg(i));
        const auto records = store->records();
        QCOMPARE(records.size(), 30);
        QCOMPARE(records.first().sourceText(), QStringLiteral("31"));
        QCOMPARE(records.last().sourceText(), QStringLiteral("2"));
        // The 31st addition asked the clock for the 31st time: 100 + 31 = 131.
        QCOMPARE(records.first().date(), 131.0);
        store->flush();
        const auto onDisk = fileRecords();
        QCOMPARE(sourceTexts(onDisk), sourceTexts(records));
        // Matching ids show the file holds the same records, not just records with the same texts.
        QCOMPARE(onDisk.first().id(), records.first().id());
    }

    // On a slow disk the window never waits for the history: the file and
    // its folder are synced off the main thread, in order, and of several
    // lists waiting only the newest is written.
    void savesNeverWaitForTheDiskOnTheMainThread() {
        using namespace std::chrono_literals;
        auto store = makeStore();
        // Counts are zeroed so only syncs caused by this test's saves are seen.
        testsupport::SlowSync::resetCounts();
        {
            // The delay lasts until the end of this block, so all five additions and the flush run
            // against a slow disk.
            testsupport::SlowSync::Delay slowDisk(100ms);
            for (int i = 1; i <= 5; ++i)
                store->add(lang("en"), lang("de"), QString::number(i), QStringLiteral("t%1").arg(i));
            QCOMPARE(store->records().size(), 5);
            store->flush();
        }
        QCOMPARE(testsupport::SlowSync::mainThreadSyncs(), 0);
        // The first list, then the newest (a file and a folder sync each).
        QVERIFY2(testsupport::SlowSync::syncs() <= 4,
                 qPrintable(QString::number(testsupport::SlowSync::syncs())));
        // Although intermediate lists may be skipped, the file ends up holding all five records,
        // newest first.
        QCOMPARE(sourceTexts(fileRecords()), (QStringList{"5", "4", "3", "2", "1"}));
    }

    // Each row adds one text after three seeded records; added says whether the store takes it as
    // new. A duplicate is the same source text, canonically equivalent forms counting as the same,
    // with the same source and target codes; language names do not count, but letter case, a
    // trailing space and the direction of the pair do.
    void duplicateRule_data() {
        QTest::addColumn<LanguageItem>("source");
        QTest::addColumn<LanguageItem>("target");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("added");
        QTest::newRow("same text and pair, new translation")
            << lang("en") << lang("de") << QStringLiteral("Hello") << false;
        QTest::newRow("same codes, other names")
            << lang("en", "Englisch") << lang("de", "Deutsch") << QStringLiteral("Hello") << false;
        QTest::newRow("canonically equivalent text")
            << lang("en") << lang("de") << QStringLiteral("Caf\u00e9") << false;
        QTest::newRow("other target")
            << lang("en") << lang("fr") << QStringLiteral("Hello") << true;
        QTest::newRow("pair swapped")
            << lang("de") << lang("en") << QStringLiteral("Hello") << true;
        QTest::newRow("letter case") << lang("en") << lang("de") << QStringLiteral("hello") << true;
        QTest::newRow("trailing space")
            << lang("en") << lang("de") << QStringLiteral("Hello ") << true;
    }
    void duplicateRule() {
        QFETCH(LanguageItem, source);
        QFETCH(LanguageItem, target);
        QFETCH(QString, text);
        QFETCH(bool, added);
        auto store = makeStore();
        store->add(lang("en"), lang("de"), QStringLiteral("Hello"), QStringLiteral("Hallo"));
        // Decomposed "é"; the composed form above counts as the same text.
        store->add(lang("en"), lang("de"), QStringLiteral("Cafe\u0301"), QStringLiteral("Kaffee"));
        // A third record, so the rows match records that are not at the front and keeping their
        // place can be checked.
        store->add(lang("en"), lang("de"), QStringLiteral("Later"), QStringLiteral("Später"));
        const auto before = store->records();
        int events = 0;
        // Subscribed after seeding, so only the call under test is counted.
        store->subscribe([&](TranslationHistoryEvent) { ++events; });

        store->add(source, target, text, QStringLiteral("another translation"));

        const auto after = store->records();
        // A duplicate leaves size and events unchanged; a new text adds exactly one record and one
        // event.
        QCOMPARE(after.size(), before.size() + (added ? 1 : 0));
        QCOMPARE(events, added ? 1 : 0);
        if (added) {
            // A new record goes to the front.
            QCOMPARE(after.first().sourceText(), text);
            return;
        }
        // The earlier record keeps its place, translation and date.
        for (int i = 0; i < before.size(); ++i) {
            QCOMPARE(after[i].id(), before[i].id());
            QCOMPARE(after[i].targetText(), before[i].targetText());
            QCOMPARE(after[i].date(), before[i].date());
        }
        store->flush();
        // The ignored duplicate is not written either.
        QCOMPARE(fileRecords().size(), before.size());
    }

    // Three cases for the enabled key in user defaults; an absent key counts as on.
    void enabledSwitch_data() {
        QTest::addColumn<int>("stored"); // -1 absent, 0 false, 1 true
        QTest::addColumn<bool>("records");
        QTest::newRow("absent") << -1 << true;
        QTest::newRow("false") << 0 << false;
        QTest::newRow("true") << 1 << true;
    }
    void enabledSwitch() {
        QFETCH(int, stored);
        QFETCH(bool, records);
        auto store = makeStore();
        // Added before the key is set, so every case starts with one record.
        store->add(lang("en"), lang("de"), QStringLiteral("first"), QStringLiteral("erste"));
        auto& defaults = platform::UserDefaults::standard();
        if (stored >= 0)
            defaults.setBool(TranslationHistoryServiceImpl::kEnabledKey, stored == 1);

        store->add(lang("en"), lang("de"), QStringLiteral("second"), QStringLiteral("zweite"));
        QCOMPARE(store->records().size(), records ? 2 : 1);
        store->flush();
        // The setting governs the file as well as the list.
        QCOMPARE(fileRecords().size(), records ? 2 : 1);

        // Switched off or not, the list can still be read, pruned and cleared.
        store->deleteRecord(store->records().last().id());
        // last() was the oldest record, "first", so after deleting it only "second" remains when
        // the second add was taken, and nothing when it was not.
        QCOMPARE(sourceTexts(store->records()), records ? QStringList{"second"} : QStringList{});
        store->clearAll();
        QVERIFY(store->records().isEmpty());
        // Deleting and clearing leave the switch alone: the key exists only in the rows that set
        // it.
        QCOMPARE(defaults.contains(TranslationHistoryServiceImpl::kEnabledKey), stored >= 0);
    }

    void deleteAndClearAll() {
        auto store = makeStore();
        int events = 0;
        store->subscribe([&](TranslationHistoryEvent) { ++events; });

        // An empty history still writes an empty array and reports the clear.
        store->clearAll();
        QCOMPARE(events, 1);
        store->flush();
        QCOMPARE(readFile(filePath()), QByteArray("[]"));
        // The clear is reported to analytics as "Delete All History" with no properties.
        QCOMPARE(analytics->events, QStringList{"Delete All History"});
        QVERIFY(analytics->lastProperties.isEmpty());

        store->add(lang("en"), lang("de"), QStringLiteral("a"), QStringLiteral("A"));
        store->add(lang("en"), lang("de"), QStringLiteral("b"), QStringLiteral("B"));
        store->add(lang("en"), lang("de"), QStringLiteral("c"), QStringLiteral("C"));
        // Events are reset after the three additions so only deletions count from here.
        events = 0;
        store->flush();
        const QByteArray beforeUnknown = readFile(filePath());
        // A random id matches no record: no event, and the file stays byte for byte the same.
        store->deleteRecord(QUuid::createUuid());
        QCOMPARE(events, 0);
        store->flush();
        QCOMPARE(readFile(filePath()), beforeUnknown);

        // Records are newest first (c, b, a), so index 1 is "b".
        store->deleteRecord(store->records().at(1).id());
        QCOMPARE(events, 1);
        QCOMPARE(sourceTexts(store->records()), (QStringList{"c", "a"}));
        store->flush();
        QCOMPARE(sourceTexts(fileRecords()), (QStringList{"c", "a"}));

        store->clearAll();
        QCOMPARE(events, 2);
        QVERIFY(store->records().isEmpty());
        store->flush();
        QCOMPARE(readFile(filePath()), QByteArray("[]"));
        // Only the two clears reached analytics; additions and single deletions sent nothing.
        QCOMPARE(analytics->events.size(), 2);
    }

    void wipeRemovesFileAndSwitchButKeepsTheList() {
        auto store = makeStore();
        store->add(lang("en"), lang("de"), QStringLiteral("a"), QStringLiteral("A"));
        store->add(lang("en"), lang("de"), QStringLiteral("b"), QStringLiteral("B"));
        auto& defaults = platform::UserDefaults::standard();
        defaults.setBool(TranslationHistoryServiceImpl::kEnabledKey, true);
        int events = 0;
        store->subscribe([&](TranslationHistoryEvent) { ++events; });

        // wipe deletes the file and the enabled key but keeps the records in memory and notifies
        // nobody.
        store->wipe();
        QVERIFY(!QFileInfo::exists(filePath()));
        QVERIFY(!defaults.contains(TranslationHistoryServiceImpl::kEnabledKey));
        QCOMPARE(store->records().size(), 2);
        QCOMPARE(events, 0);

        // The next change writes the whole list back.
        store->add(lang("en"), lang("de"), QStringLiteral("c"), QStringLiteral("C"));
        store->flush();
        // Both records kept in memory through the wipe are written along with the new one.
        QCOMPARE(sourceTexts(fileRecords()), (QStringList{"c", "b", "a"}));
    }

    void writesTheExactJsonFormAndReadsItBack() {
        now = 12.5 - 1; // the clock steps by one before answering
        auto store = makeStore();
        LanguageItem source(QStringLiteral("en"), QStringLiteral("English"));
        // A full code and an rtl flag are set only on the target, so the expected JSON shows which
        // optional keys a language writes.
        LanguageItem target(QStringLiteral("zh-Hans"), QStringLiteral("Chinese"),
                            QStringLiteral("zh-Hans_CN"));
        target.setRtl(false);
        // The text mixes a slash, quotes, a backslash, a newline and non-ASCII characters to pin
        // down each escape in the written file.
        const QString text = QStringLiteral("a/b \"quoted\" back\\slash\nnext line é 日本");
        store->add(source, target, text, QStringLiteral("译文"));
        const auto record = store->records().first();
        // The file stores the id upper case without braces.
        const QString id = record.id().toString(QUuid::WithoutBraces).toUpper();
        store->flush();

        // Expected bytes: keys in alphabetical order at every level, "/" written as "\/", quotes,
        // backslash and newline escaped, non-ASCII text as raw UTF-8, and the source language with
        // only code and name since it has neither full code nor rtl set.
        const QByteArray expected =
            "[{\"date\":12.5,\"id\":\"" + id.toLatin1() +
            "\",\"sourceLanguage\":{\"code\":\"en\",\"name\":\"English\"},"
            "\"sourceText\":\"a\\/b \\\"quoted\\\" back\\\\slash\\nnext line " +
            QStringLiteral("é 日本").toUtf8() +
            "\",\"targetLanguage\":{\"code\":\"zh-Hans\",\"fullCode\":\"zh-Hans_CN\",\"name\":"
            "\"Chinese\",\"rtl\":false},"
            "\"targetText\":\"" +
            QStringLiteral("译文").toUtf8() + "\"}]";
        QCOMPARE(readFile(filePath()), expected);

        // A new store (the next run) reads the same record back.
        auto reread = makeStore();
        // The second store has read the file on construction, with no add needed.
        QCOMPARE(reread->records().size(), 1);
        const auto back = reread->records().first();
        QCOMPARE(back.id(), record.id());
        QCOMPARE(back.date(), 12.5);
        QCOMPARE(back.sourceText(), text);
        QCOMPARE(back.targetText(), QStringLiteral("译文"));
        QVERIFY(LanguageItem::isSameItem(back.targetLanguage(), target));
        QCOMPARE(back.targetLanguage().fullCode(), target.fullCode());
        // A language written without a full code reads back with none.
        QCOMPARE(back.sourceLanguage().fullCode(), std::nullopt);
        // Dates count seconds from 2001-01-01 00:00 UTC, so 12.5 is twelve and a half seconds past
        // that midnight.
        QCOMPARE(back.dateTime(),
                 QDateTime(QDate(2001, 1, 1), QTime(0, 0, 12, 500), QTimeZone::utc()));
    }

    void loadsAnyValidFileAsItStands() {
        // 40 records in the file: all kept until the next addition trims to 30.
        QByteArray data = "[";
        // Forty copies of the valid record, each with a fresh id, date i and an unknown "extra"
        // key, which must not make the file unreadable.
        for (int i = 0; i < 40; ++i) {
            QByteArray item = kValidRecord;
            item.replace("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1());
            item.replace(
                "\"date\":10.25",
                QByteArray("\"date\":%1,\"extra\":[1]").replace("%1", QByteArray::number(i)));
            data += (i ? "," : "") + item;
        }
        writeFile(filePath(), data + QByteArray("]"));
        auto store = makeStore();
        QCOMPARE(store->records().size(), 40);
        // The first record has date 0 although later ones are newer, so the file's order is kept
        // as it stands rather than sorted by date.
        QCOMPARE(store->records().first().date(), 0.0);
        QCOMPARE(store->records().first().dateTime(),
                 QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()));
        // The addition trims the forty-one records to the thirty newest.
        store->add(lang("en"), lang("fr"), QStringLiteral("new"), QStringLiteral("nouveau"));
        QCOMPARE(store->records().size(), 30);
        store->flush();
        QCOMPARE(fileRecords().size(), 30);
    }

    // Each row breaks the file in one way; the first row shows a single bad record makes the whole
    // file unreadable even beside a valid one.
    void unreadableFileIsSetAsideBeforeTheNextWrite_data() {
        QTest::addColumn<QByteArray>("broken");
        const QByteArray missingTarget =
            QByteArray(kValidRecord).replace(",\"targetText\":\"hallo\"", "");
        QTest::newRow("one record lacks targetText") << arrayOf({kValidRecord, missingTarget});
        QTest::newRow("id is not a UUID")
            << arrayOf({kValidRecord, QByteArray(kValidRecord).replace("0F1E2D3C-", "nope-")});
        QTest::newRow("date is a string")
            << arrayOf({QByteArray(kValidRecord).replace("10.25", "\"10.25\"")});
        // Only the target's name is removed; a language must have a name to decode.
        QTest::newRow("language without name")
            << arrayOf({QByteArray(kValidRecord).replace(",\"name\":\"German\"", "")});
        QTest::newRow("not an array") << kValidRecord;
        QTest::newRow("not JSON") << QByteArray("[{\"id\":");
    }
    void unreadableFileIsSetAsideBeforeTheNextWrite() {
        QFETCH(QByteArray, broken);
        writeFile(filePath(), broken);
        // A file left from an earlier failure keeps its name.
        writeFile(filePath() + ".corrupt", "older");

        auto store = makeStore();
        QVERIFY(store->records().isEmpty());
        // The broken file is only set aside when the store next writes, never when it reads.
        QCOMPARE(readFile(filePath()), broken); // untouched by reading

        store->add(lang("en"), lang("de"), QStringLiteral("new"), QStringLiteral("neu"));
        store->flush();
        // ".corrupt" already exists, so the broken file takes the next free name, ".corrupt.1",
        // and the older file is left as it was.
        QCOMPARE(readFile(filePath() + ".corrupt.1"), broken);
        QCOMPARE(readFile(filePath() + ".corrupt"), QByteArray("older"));
        QCOMPARE(sourceTexts(fileRecords()), QStringList{"new"});

        // Set aside once: later writes simply replace the new file.
        store->add(lang("en"), lang("de"), QStringLiteral("newer"), QStringLiteral("neuer"));
        store->flush();
        QCOMPARE(sourceTexts(fileRecords()), (QStringList{"newer", "new"}));
        // Once the file is readable there is nothing to set aside, so no further ".corrupt" names
        // appear.
        QVERIFY(!QFileInfo::exists(filePath() + ".corrupt.2"));
    }

    // A folder where the file should be cannot be read, even by the
    // superuser; it is set aside whole, its content untouched.
    void aFolderInPlaceOfTheFileIsSetAsideWhole() {
        // Writing a file inside creates a folder at the history file's path.
        writeFile(filePath() + "/inside.json", "kept");
        auto store = makeStore();
        QVERIFY(store->records().isEmpty());
        QVERIFY(QFileInfo(filePath()).isDir());

        store->add(lang("en"), lang("de"), QStringLiteral("new"), QStringLiteral("neu"));
        store->flush();
        // The folder moves to ".corrupt" with its content, since nothing of that name existed yet.
        QCOMPARE(readFile(filePath() + ".corrupt/inside.json"), QByteArray("kept"));
        QCOMPARE(sourceTexts(fileRecords()), QStringList{"new"});
    }

    void unreadableFileThatCannotBeMovedIsNeverOverwritten() {
        writeFile(filePath(), "[broken");
        // Built before locking, so only the later save meets the locked folder.
        auto store = makeStore();
        LockedFolder locked(QFileInfo(filePath()).path());
        if (!locked.isLocked())
            QSKIP("this file system cannot lock a folder against the superuser");
        int events = 0;
        store->subscribe([&](TranslationHistoryEvent) { ++events; });
        // The save cannot move the broken file aside, so it leaves the file as it is; the record
        // and its event still come through in memory.
        store->add(lang("en"), lang("de"), QStringLiteral("kept in memory"), QStringLiteral("x"));
        store->flush();
        locked.unlock();
        QCOMPARE(readFile(filePath()), QByteArray("[broken"));
        QCOMPARE(store->records().size(), 1);
        QCOMPARE(events, 1);
        // Once the folder is writable again, the next change moves it aside.
        store->add(lang("en"), lang("de"), QStringLiteral("later"), QStringLiteral("y"));
        store->flush();
        // This time nothing occupied ".corrupt", and the new file holds both records, including
        // the one kept only in memory.
        QCOMPARE(readFile(filePath() + ".corrupt"), QByteArray("[broken"));
        QCOMPARE(fileRecords().size(), 2);
    }

    void eventsFollowTheChangeAndHonourUnsubscribeDuringNotify() {
        auto store = makeStore();
        QStringList calls;
        // Assigned only after subscribe returns; the callback reads it by reference at notify
        // time, so it unsubscribes its own token.
        SubscriptionToken selfToken;
        store->subscribe([&](TranslationHistoryEvent event) {
            QCOMPARE(event, TranslationHistoryEvent::changed);
            // The records already hold the new item when subscribers run, so the count reads 1.
            calls << QStringLiteral("first:%1").arg(store->records().size());
        });
        selfToken = store->subscribe([&](TranslationHistoryEvent) {
            calls << QStringLiteral("self");
            store->unsubscribe(selfToken);
        });
        const auto last = store->subscribe([&](TranslationHistoryEvent) { calls << "last"; });

        store->add(lang("en"), lang("de"), QStringLiteral("a"), QStringLiteral("A"));
        // Callbacks run in subscription order, and unsubscribing during notification does not skip
        // the subscriber after it.
        QCOMPARE(calls, (QStringList{"first:1", "self", "last"}));

        calls.clear();
        store->unsubscribe(last);
        // A default token is ignored.
        store->unsubscribe(SubscriptionToken{}); // matches nothing
        store->add(lang("en"), lang("de"), QStringLiteral("b"), QStringLiteral("B"));
        // Only the first subscriber remains, after the self-removal and the explicit removal of
        // last.
        QCOMPARE(calls, QStringList{"first:2"});
    }

    void registryBuildsTheStoreWithTheStoredHistory() {
        writeFile(filePath(), arrayOf({kValidRecord}));
        // The registry gets this test's analytics double, so the clear below is seen here.
        testsupport::buildLocalRegistry(analytics);
        const auto history = quorl::service::translationHistoryService();
        QVERIFY(history);
        // The registry-built service has read the file written before the build.
        QCOMPARE(sourceTexts(history->records()), QStringList{"hi"});
        history->clearAll();
        QCOMPARE(analytics->events, QStringList{"Delete All History"});
    }
};

QUORINDEL_TEST(TranslationHistoryTest)
#include "tst_TranslationHistory.moc"
