/*
 * Tests the offline translation package store: parsing and ordering versions, normalising ids,
 * naming and validating package folders, listing installed packages, asynchronous install and
 * uninstall through PackageManager, and safeUnzip's refusal of hostile archives and of unpacking
 * that would eat the disk's reserve. Each test class makes a fresh TempHome in init and drops it
 * in cleanup, so packagesFolder() starts empty under a temporary cache home for every test.
 * Archives are built with ZipWriter in a downloads folder. Asynchronous calls go through await,
 * which waits for the completion and checks that it ran once, later, on the main thread. Free disk
 * space is faked through setAvailableDiskBytesForTesting, and a scope guard resets it.
 */
#include "OfflineTranslator/Package.h"
#include "OfflineTranslator/PackageManager.h"
#include "OfflineTranslator/SafeUnzip.h"
#include "platform/DiskSpace.h"
#include "platform/SerialQueue.h"
#include "support/FileMode.h"
#include "support/FileSizeLimit.h"
#include "support/OfflinePackageZip.h"
#include "support/TempHome.h"
#include "support/TestMain.h"
#include "support/ZipWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QUuid>
#include <cstring>
#include <memory>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <thread>

using namespace OfflineTranslator;

namespace {

// A model folder from the engine fixtures, which packageZip packs into a full package archive.
const QString kFixtureModel = QStringLiteral(QUORINDEL_ENGINE_FIXTURES "/models/rand-f32");

// The five files each direction needs; "LC" stands for the language code, so for "de" the second
// name becomes "de.spm.model". Two directions give the ten files a package must have.
const QStringList kModelFiles{QStringLiteral("en.spm.model"), QStringLiteral("LC.spm.model"),
                              QStringLiteral("source_vocabulary.txt"),
                              QStringLiteral("target_vocabulary.txt"), QStringLiteral("model.bin")};

// Makes the parent folders first, so callers can name deep paths directly. Returns true only if
// the file opened and every byte was written; the default content is one byte.
bool writeFile(const QString& path, const QByteArray& data = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The ten model files of a package laid out in `packageFolder`.
void writeModelFiles(const QString& packageFolder, const QString& lc) {
    // For "de" the two directions are "de_en" and "en_de", each with a "1" subfolder, e.g.
    // packageFolder/de_en/1/de.spm.model.
    for (const QString& direction :
         QStringList{lc + QStringLiteral("_en"), QStringLiteral("en_") + lc}) {
        // The name is taken by value, so replace changes a copy and kModelFiles keeps its "LC"
        // placeholder for the next pass.
        for (QString file : kModelFiles)
            QVERIFY(writeFile(packageFolder + u'/' + direction + QStringLiteral("/1/") +
                              file.replace(QStringLiteral("LC"), lc)));
    }
}

using Files = QList<QPair<QString, QByteArray>>;

// The ten model files of a package with one-byte contents: enough for the
// store, which only checks that they are there.
Files tinyPackage(const QString& lc) {
    // Paths are relative to the archive root. The order is the five de_en files, then the five
    // en_de files, so the last entry is "en_de/1/model.bin"; the "model file missing" row relies
    // on that when it keeps only the first nine.
    Files files;
    for (const QString& direction :
         QStringList{lc + QStringLiteral("_en"), QStringLiteral("en_") + lc}) {
        for (QString file : kModelFiles)
            files.append(
                {direction + QStringLiteral("/1/") + file.replace(QStringLiteral("LC"), lc), "x"});
    }
    return files;
}

// Names directly inside `folder`, hidden ones included, sorted so comparisons do not depend on
// directory order. A folder that does not exist gives an empty list.
QStringList entriesOf(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                               QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

// One "id|version|languageCode" string per package, e.g. "de|1.2.0|de", so a whole listing can be
// checked in one comparison.
QStringList ids(const QList<Package>& packages) {
    QStringList result;
    for (const Package& p : packages)
        result << p.id() + u'|' + p.version() + u'|' + p.languageCode();
    return result;
}

// Runs one asynchronous operation and waits for its completion; checks that
// the completion ran later, on the main thread, exactly once.
struct Outcome {
    // Set by the completion; stays false when await gives up, so the caller's check fails too.
    bool finished = false;
    // The error the completion was given; empty on success.
    std::optional<Error> error;
};

// `returned` turns true only after `start` comes back, so a completion that runs during the call
// sees it false. The outcome and the call count are held through shared pointers, which the
// completion captures by copy.
Outcome await(const std::function<void(PackageManager::Completion)>& start) {
    auto outcome = std::make_shared<Outcome>();
    auto calls = std::make_shared<int>(0);
    bool returned = false;
    bool calledInside = false;
    bool offMain = false;
    // Records how often and where the completion ran, and keeps its error.
    start([&, outcome, calls](std::optional<Error> error) {
        ++*calls;
        calledInside = !returned;
        offMain = !platform::isMainThread();
        outcome->finished = true;
        outcome->error = std::move(error);
    });
    // From here on, a completion counts as running later rather than inside the call.
    returned = true;
    // Processes events for up to 20 seconds, so a completion posted to the main queue gets to run.
    if (!QTest::qWaitFor([&] { return outcome->finished; }, 20000)) {
        QTest::qFail("the completion never ran", __FILE__, __LINE__);
        // A default Outcome has finished false, so a caller that checks `finished` also fails.
        return {};
    }
    QTest::qWait(20); // a second call would show here
    // Any one of these breaks the completion's contract: not inside the call, only on the main
    // thread, exactly once.
    if (calledInside || offMain || *calls != 1) {
        QTest::qFail("the completion ran inside the call, off the main thread or twice", __FILE__,
                     __LINE__);
        return {};
    }
    return *outcome;
}

// Install with its completion on the main queue, waited for through await.
Outcome install(const QString& id, const QString& zip, const QString& version) {
    return await([&](PackageManager::Completion done) {
        PackageManager::install(id, zip, version, mainQueue(), std::move(done));
    });
}

// Uninstall with its completion on the main queue, waited for through await.
Outcome uninstall(const QString& id) {
    return await([&](PackageManager::Completion done) {
        PackageManager::uninstall(id, mainQueue(), std::move(done));
    });
}

// 1,048,576 bytes; sizes in the disk-space tests are counted in these.
constexpr qint64 kMiB = 1024 * 1024;

// Unpacking refused for lack of room.
bool isNoRoom(const Error& error) {
    // Matches only the unzip domain with notEnoughSpace, whether the error came from an install or
    // from safeUnzip directly.
    return error.domain == kUnzipErrorDomain && error.code == int(UnzipError::notEnoughSpace);
}

// Bytes in the files under `root`.
qint64 bytesUnder(const QString& root) {
    // Sums file sizes through every subfolder, hidden files included; folders add nothing, and a
    // root that does not exist gives 0.
    qint64 total = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return total;
}

// Everything the package store created under `root`, as relative paths.
QStringList treeOf(const QString& root) {
    // A sorted snapshot of relative paths, taken before and after an operation to show that a
    // failure changed nothing.
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(root).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

} // namespace

// ---------------------------------------------------------------------------

class PackageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TempHome> m_home;

private Q_SLOTS:
    // A fresh temporary home per test function, so no package or folder carries over from the test
    // before.
    void init() { m_home = std::make_unique<testsupport::TempHome>(); }
    void cleanup() { m_home.reset(); }

    // The rows pin down parsing: up to three dot-separated parts, missing parts are 0, parts past
    // the third are dropped, and a part that is not a whole signed 64-bit number becomes 0. "1 .2"
    // gives "0.2.0" because "1 " has a blank; "+2" reads as 2 and prints without its sign.
    void versionFromText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("full") << "1.2.3"
                              << "1.2.3";
        QTest::newRow("major only") << "2"
                                    << "2.0.0";
        QTest::newRow("two parts") << "1.2"
                                   << "1.2.0";
        QTest::newRow("bad middle part") << "1.x.3"
                                         << "1.0.3";
        QTest::newRow("extra parts ignored") << "1.2.3.4"
                                             << "1.2.3";
        QTest::newRow("signs") << "-1.+2"
                               << "-1.2.0";
        QTest::newRow("leading blank") << " 1"
                                       << "0.0.0";
        QTest::newRow("trailing blank") << "1 .2"
                                        << "0.2.0";
        QTest::newRow("empty") << ""
                               << "0.0.0";
        QTest::newRow("letters") << "abc"
                                 << "0.0.0";
        QTest::newRow("sign alone") << "+.-.1"
                                    << "0.0.1";
        QTest::newRow("empty part") << "1..3"
                                    << "1.0.3";
        QTest::newRow("largest") << "9223372036854775807"
                                 << "9223372036854775807.0.0";
        // One past the largest 64-bit value does not fit, so only that part becomes 0 and the ".1"
        // still counts.
        QTest::newRow("out of range") << "9223372036854775808.1"
                                      << "0.1.0";
        QTest::newRow("most negative") << "-9223372036854775808"
                                       << "-9223372036854775808.0.0";
        QTest::newRow("below range") << "-9223372036854775809"
                                     << "0.0.0";
    }
    // The Package constructor must normalise its version text exactly as Version::fromString does.
    void versionFromText() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Version::fromString(text).toString(), expected);
        // The constructor takes id, version and language code in that order, as the descriptions
        // in descriptionAndEquality show.
        QCOMPARE(Package(QStringLiteral("p"), text, QStringLiteral("p")).version(), expected);
    }

    // Parts compare as numbers, one after the other, not as text: 2 < 10 in the second part puts
    // "1.2.3" before "1.10.0", and missing parts count as 0.
    void versionOrder() {
        QVERIFY(Version::fromString("1.2.3") < Version::fromString("1.10.0"));
        QVERIFY(Version::fromString("2") > Version::fromString("1.99.99"));
        QVERIFY(Version::fromString("1.2") == Version::fromString("1.2.0"));
    }

    // '.' and '+' become '_', while '-', '/' and non-ASCII letters are kept. Because of this an id
    // never adds a '+' to folderName, where '+' separates the parts.
    void normalisation() {
        QCOMPARE(normalizedId("zh.TW"), QStringLiteral("zh_TW"));
        QCOMPARE(normalizedId("de.x+y"), QStringLiteral("de_x_y"));
        QCOMPARE(normalizedId("+"), QStringLiteral("_"));
        QCOMPARE(normalizedId("pt-BR/é"), QStringLiteral("pt-BR/é"));
    }

    // isEqual compares id and version only: an empty language code still equals "de". The version
    // in the description and in folderName is the normalised one, "1.2" becoming "1.2.0".
    void descriptionAndEquality() {
        QCOMPARE(Package::english().description(),
                 QStringLiteral("(id: en, version: 0.0.0, languageCode: en)"));
        const Package de(QStringLiteral("de"), QStringLiteral("1.2"), QStringLiteral("de"));
        QCOMPARE(de.description(), QStringLiteral("(id: de, version: 1.2.0, languageCode: de)"));
        QCOMPARE(de.folderName(), QStringLiteral("de+1.2.0+de"));
        QVERIFY(de.isEqual(Package(QStringLiteral("de"), QStringLiteral("1.2.0"), QString())));
        QVERIFY(!de.isEqual(
            Package(QStringLiteral("de"), QStringLiteral("1.2.1"), QStringLiteral("de"))));
        QVERIFY(!de.isEqual(
            Package(QStringLiteral("at"), QStringLiteral("1.2"), QStringLiteral("de"))));
        const Package plain;
        QCOMPARE(plain.description(), QStringLiteral("(id: , version: 0.0.0, languageCode: )"));
    }

    // A package's folders are packagesFolder/folderName/<lc>_en/1 for translating into English and
    // en_<lc>/1 for translating out of it.
    void modelFolders() {
        const Package de(QStringLiteral("de"), QStringLiteral("1"), QStringLiteral("de"));
        QCOMPARE(de.intoEnglishFolder(), packagesFolder() + QStringLiteral("/de+1.0.0+de/de_en/1"));
        QCOMPARE(de.outOfEnglishFolder(),
                 packagesFolder() + QStringLiteral("/de+1.0.0+de/en_de/1"));
        QCOMPARE(packagesFolder(), m_home->cacheHome() + QStringLiteral("/Quorindel Mac/Packages"));
    }

    // English is built in and valid with no packages folder at all.
    void englishIsValidOnEmptyDisk() {
        QVERIFY(!QFileInfo::exists(packagesFolder()));
        QVERIFY(Package::english().isValid());
    }

    // Every one of the ten files is needed.
    void validation_data() {
        // The "none" row removes nothing; every other row removes one file, named by its relative
        // path such as "de_en/1/de.spm.model".
        QTest::addColumn<QString>("missing");
        QTest::newRow("none") << QString();
        for (const QString& direction : {QStringLiteral("de_en"), QStringLiteral("en_de")}) {
            for (QString file : kModelFiles) {
                file.replace(QStringLiteral("LC"), QStringLiteral("de"));
                const QString path = direction + QStringLiteral("/1/") + file;
                QTest::newRow(qPrintable(path)) << path;
            }
        }
    }
    // All ten files are written, then the row's one is removed; isValid must be true only when
    // nothing is missing.
    void validation() {
        QFETCH(QString, missing);
        const Package de(QStringLiteral("de"), QStringLiteral("1.0"), QStringLiteral("de"));
        // The folder is "de+1.0.0+de", as the store names it.
        const QString folder = packagesFolder() + u'/' + de.folderName();
        writeModelFiles(folder, QStringLiteral("de"));
        if (!missing.isEmpty())
            QVERIFY(QFile::remove(folder + u'/' + missing));
        QCOMPARE(de.isValid(), missing.isEmpty());
    }
};
QUORINDEL_TEST(PackageTest)

// ---------------------------------------------------------------------------

class PackageListTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TempHome> m_home;

private Q_SLOTS:
    void init() { m_home = std::make_unique<testsupport::TempHome>(); }
    void cleanup() { m_home.reset(); }

    // The listing always ends with built-in English, whether the packages folder is missing or
    // empty; lookup finds "en" but not an id that has no folder.
    void englishAloneWithoutFolder() {
        QCOMPARE(ids(PackageManager::installed()), QStringList{"en|0.0.0|en"});
        QVERIFY(QDir().mkpath(packagesFolder()));
        QCOMPARE(ids(PackageManager::installed()), QStringList{"en|0.0.0|en"});
        QVERIFY(!PackageManager::packageWithId(QStringLiteral("de")));
        QCOMPARE(PackageManager::packageWithId(QStringLiteral("en"))->languageCode(),
                 QStringLiteral("en"));
    }

    // The listing splits each name on '+' into id, version and language code. Names with fewer
    // than three parts ("tmp", "x+y", the UUID) are skipped, parts past the third are dropped
    // ("p+2.0+q+r" gives p|2.0.0|q), and the version is normalised.
    void oddFolderNames() {
        const QString packages = packagesFolder();
        for (const char* name :
             {"a+1+b", "tmp", "x+y", "p+2.0+q+r", "0C4E2A8A-0000-4000-8000-000000000000"})
            QVERIFY(QDir().mkpath(packages + u'/' + QLatin1String(name)));
        QVERIFY(writeFile(packages + QStringLiteral("/f+3+g"))); // a plain file still counts
        QStringList listed = ids(PackageManager::installed());
        // English comes last, so it is taken off before the rest is sorted.
        QCOMPARE(listed.takeLast(), QStringLiteral("en|0.0.0|en"));
        listed.sort();
        QCOMPARE(listed, (QStringList{"a|1.0.0|b", "f|3.0.0|g", "p|2.0.0|q"}));
    }

    // packageWithId normalises its argument before matching, so "de.x+y" and "zh.TW" find the
    // folders named with underscores. Matching is on the whole id, so "de" does not find "de_x_y".
    void lookupNormalises() {
        QVERIFY(QDir().mkpath(packagesFolder() + QStringLiteral("/de_x_y+1.0.0+de")));
        QVERIFY(QDir().mkpath(packagesFolder() + QStringLiteral("/zh_TW+2+zh")));
        QCOMPARE(PackageManager::packageWithId(QStringLiteral("de.x+y"))->id(),
                 QStringLiteral("de_x_y"));
        QCOMPARE(PackageManager::packageWithId(QStringLiteral("de_x_y"))->languageCode(),
                 QStringLiteral("de"));
        QCOMPARE(PackageManager::packageWithId(QStringLiteral("zh.TW"))->version(),
                 QStringLiteral("2.0.0"));
        QVERIFY(!PackageManager::packageWithId(QStringLiteral("de")));
    }
};
QUORINDEL_TEST(PackageListTest)

// ---------------------------------------------------------------------------

class PackageInstallTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TempHome> m_home;
    // Archives are written here under the temporary home, so a test can check that an install
    // removed the archive.
    QString m_downloads;

    // A package archive built from the fixture model.
    QString packageZip(const QString& lc, const QString& name = QStringLiteral("pkg.zip")) {
        const QString path = m_downloads + u'/' + name;
        if (!writePackageZip(path, lc, kFixtureModel))
            return {};
        return path;
    }
    // A package archive with one-byte model files, where only the store's
    // side matters.
    QString tinyZip(const QString& lc, const QString& name = QStringLiteral("tiny.zip")) {
        const QString path = m_downloads + u'/' + name;
        if (!ZipWriter::write(path, tinyPackage(lc)))
            return {};
        return path;
    }
    // Folders in the packages folder that are not packages (temporary ones).
    QStringList leftovers() const {
        QStringList result;
        for (const QString& name : entriesOf(packagesFolder())) {
            if (!name.contains(u'+'))
                result << name;
        }
        return result;
    }

private Q_SLOTS:
    void init() {
        m_home = std::make_unique<testsupport::TempHome>();
        m_downloads = m_home->path() + QStringLiteral("/downloads");
        QVERIFY(QDir().mkpath(m_downloads));
    }
    void cleanup() { m_home.reset(); }

    // A full install from the fixture model: the id and version come from the caller, the language
    // code from the archive's direction folders.
    void installsValidPackage() {
        const QString zip = packageZip(QStringLiteral("de"));
        QVERIFY(!zip.isEmpty());
        const Outcome outcome = install(QStringLiteral("de"), zip, QStringLiteral("1.2"));
        QVERIFY(outcome.finished);
        QVERIFY2(!outcome.error,
                 qPrintable(outcome.error ? outcome.error->localizedDescription : ""));

        // Only the package folder is left; "1.2" was normalised to "1.2.0" in its name.
        QCOMPARE(entriesOf(packagesFolder()), QStringList{"de+1.2.0+de"});
        const auto package = PackageManager::packageWithId(QStringLiteral("de"));
        QVERIFY(package);
        QCOMPARE(package->version(), QStringLiteral("1.2.0"));
        QVERIFY(package->isValid());
        // config.json is not one of the ten checked files, so its presence shows the whole model
        // folder was moved in.
        QVERIFY(QFileInfo(package->outOfEnglishFolder() + QStringLiteral("/config.json")).isFile());
        QVERIFY(!QFileInfo::exists(zip)); // the downloaded archive is gone
        // Installed packages come first, with English last.
        QCOMPARE(ids(PackageManager::installed()), (QStringList{"de|1.2.0|de", "en|0.0.0|en"}));

        // The packages are the user's alone, and nothing unpacked is
        // executable: folders 0700, files 0600, the packages folder too.
        QCOMPARE(testsupport::modeOf(packagesFolder()), 0700);
        // Every entry under the packages folder is checked, the package folder itself and
        // everything unpacked in it.
        QDirIterator it(packagesFolder(), QDir::AllEntries | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            QVERIFY2(testsupport::modeOf(info.filePath()) == (info.isDir() ? 0700 : 0600),
                     qPrintable(info.filePath()));
        }
    }

    // While an install unpacks, whatever it has written is the user's alone
    // already: nothing waits for a later narrowing.
    void installIsPrivateWhileItRuns() {
        // Ten model files plus forty 1 MiB extras, so unpacking takes long enough for the loop
        // below to catch it in progress.
        const QString zip = m_downloads + QStringLiteral("/big.zip");
        {
            ZipWriter writer(zip);
            for (const auto& [path, data] : tinyPackage(QStringLiteral("de")))
                QVERIFY(writer.addFile(path, data));
            for (int i = 0; i < 40; ++i)
                QVERIFY(writer.addFile(QStringLiteral("extra/part%1").arg(i),
                                       QByteArray(1 << 20, char('a' + i % 26))));
            QVERIFY(writer.close());
        }
        bool finished = false;
        // Called directly rather than through await, because the loop below must look at the
        // folder while the install runs.
        PackageManager::install(QStringLiteral("de"), zip, QStringLiteral("1"), mainQueue(),
                                [&finished](std::optional<Error>) { finished = true; });
        QStringList open;
        int seen = 0;
        QElapsedTimer waited;
        waited.start();
        // Walks the packages folder on each pass, for up to 60 seconds; processEvents lets the
        // completion posted to the main queue run and set `finished`.
        while (!finished && waited.elapsed() < 60000) {
            QDirIterator it(packagesFolder(), QDir::AllEntries | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const int mode = testsupport::modeOf(path);
                ++seen;
                // A mode of -1 is not counted as open; any group or other bit (077) is.
                if (mode != -1 && (mode & 077))
                    open << path;
            }
            QCoreApplication::processEvents();
        }
        QVERIFY(finished);
        // At least one entry must have been seen, or an empty `open` would prove nothing.
        QVERIFY(seen > 0);
        QCOMPARE(open, QStringList());
        QVERIFY(PackageManager::packageWithId(QStringLiteral("de")));
    }

    // "de.x+y" is stored as "de_x_y"; lookups with either spelling find it.
    void identifierIsNormalised() {
        Outcome outcome =
            install(QStringLiteral("de.x+y"), tinyZip(QStringLiteral("de")), QStringLiteral("1"));
        QVERIFY(outcome.finished && !outcome.error);
        QCOMPARE(entriesOf(packagesFolder()), QStringList{"de_x_y+1.0.0+de"});
        QVERIFY(PackageManager::packageWithId(QStringLiteral("de.x+y")));

        // The id "+" becomes "_", an empty version becomes 0.0.0, and the language code "fr" comes
        // from the archive, giving "_+0.0.0+fr".
        outcome = install(QStringLiteral("+"), tinyZip(QStringLiteral("fr")), QString());
        QVERIFY(outcome.finished && !outcome.error);
        QVERIFY(entriesOf(packagesFolder()).contains(QStringLiteral("_+0.0.0+fr")));
    }

    // Refusals come before any work, but still later on the completion queue.
    void refusals_data() {
        // Each row gives the expected code and message. A version counts as installed after
        // normalising, so "1" clashes with "1.0.0", and built-in English counts as installed at
        // 0.0.0. Ids with '/' or a blank are refused as Invalid Id.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty id") << ""
                                  << "1" << 0 << "Empty Id";
        QTest::newRow("installed version") << "de"
                                           << "1.0.0" << 1 << "Version Already Installed";
        QTest::newRow("installed version, short form") << "de"
                                                       << "1" << 1 << "Version Already Installed";
        QTest::newRow("built-in English") << "en"
                                          << "0" << 1 << "Version Already Installed";
        QTest::newRow("slash in id") << "de/../../x"
                                     << "1" << 8 << "Invalid Id";
        QTest::newRow("blank in id") << "d e"
                                     << "1" << 8 << "Invalid Id";
    }
    // "de" 1.0.0 is installed first so the "installed version" rows have something to clash with.
    // A refusal must leave the packages tree as it was and keep the archive.
    void refusals() {
        QFETCH(QString, id);
        QFETCH(QString, version);
        QFETCH(int, code);
        QFETCH(QString, message);
        QVERIFY(install(QStringLiteral("de"), tinyZip(QStringLiteral("de")), QStringLiteral("1"))
                    .finished);
        const QStringList before = treeOf(packagesFolder());
        // A separate name, since the first install removed tiny.zip.
        const QString zip = tinyZip(QStringLiteral("de"), QStringLiteral("again.zip"));

        const Outcome outcome = install(id, zip, version);
        QVERIFY(outcome.finished);
        QVERIFY(outcome.error);
        QCOMPARE(*outcome.error, (Error{PackageManagerError::domain, code, message}));
        QCOMPARE(treeOf(packagesFolder()), before);
        QVERIFY(QFileInfo::exists(zip));
    }

    // Updating "pt" replaces pt+1.0.0+pt only; "pt_BR" shares the language code but is another id,
    // so its folder stays.
    void updateReplacesOldVersion() {
        QVERIFY(!install(QStringLiteral("pt"), tinyZip(QStringLiteral("pt")), QStringLiteral("1"))
                     .error);
        QVERIFY(
            !install(QStringLiteral("pt_BR"), tinyZip(QStringLiteral("pt")), QStringLiteral("1"))
                 .error);
        const Outcome outcome =
            install(QStringLiteral("pt"), tinyZip(QStringLiteral("pt")), QStringLiteral("1.1"));
        QVERIFY(outcome.finished && !outcome.error);
        QCOMPARE(entriesOf(packagesFolder()), (QStringList{"pt+1.1.0+pt", "pt_BR+1.0.0+pt"}));
        QVERIFY(PackageManager::packageWithId(QStringLiteral("pt"))->isValid());
    }

    // A failed update keeps the installed version working, leaves no
    // temporary folder and keeps the archive.
    void failedUpdateKeepsOldVersion_data() {
        // The first row drops the tenth file, "en_de/1/model.bin". The others have no usable
        // direction folder at the top of the archive: the directions sit under "pkg/", there is
        // only a readme, the language code has a blank, or it is empty.
        QTest::addColumn<Files>("files");
        QTest::addColumn<int>("code");
        QTest::newRow("model file missing") << tinyPackage(QStringLiteral("de")).mid(0, 9) << 7;
        QTest::newRow("directions inside a folder")
            << Files{{"pkg/en_de/1/model.bin", "x"}, {"pkg/de_en/1/model.bin", "x"}} << 6;
        QTest::newRow("no direction at all") << Files{{"readme.txt", "x"}} << 6;
        QTest::newRow("language code with a blank") << Files{{"en_d e/1/model.bin", "x"}} << 6;
        QTest::newRow("empty language code") << Files{{"en_/1/model.bin", "x"}} << 6;
    }
    // Version 1 is installed first; the failing version-2 update must leave the tree exactly as it
    // was, with version 1 still valid.
    void failedUpdateKeepsOldVersion() {
        QFETCH(Files, files);
        QFETCH(int, code);
        QVERIFY(!install(QStringLiteral("de"), tinyZip(QStringLiteral("de")), QStringLiteral("1"))
                     .error);
        const QStringList before = treeOf(packagesFolder());

        const QString zip = m_downloads + QStringLiteral("/bad.zip");
        QVERIFY(ZipWriter::write(zip, files));
        const Outcome outcome = install(QStringLiteral("de"), zip, QStringLiteral("2"));
        QVERIFY(outcome.finished);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->domain, PackageManagerError::domain);
        QCOMPARE(outcome.error->code, code);
        QCOMPARE(treeOf(packagesFolder()), before);
        QVERIFY(PackageManager::packageWithId(QStringLiteral("de"))->isValid());
        QVERIFY(QFileInfo::exists(zip));
    }

    // An update whose unpacked files would eat into the disk's reserve fails
    // as cleanly as any other: the installed version keeps working, no
    // temporary folder is left, the archive stays.
    void updateWithoutRoomKeepsOldVersion() {
        // The archive holds ten one-byte files plus an 8 MiB extra. With 4 MiB free above the
        // reserve the 8 MiB cannot fit, so unpacking is refused.
        QVERIFY(!install(QStringLiteral("de"), tinyZip(QStringLiteral("de")), QStringLiteral("1"))
                     .error);
        const QStringList before = treeOf(packagesFolder());
        const QString zip = m_downloads + QStringLiteral("/roomy.zip");
        QVERIFY(ZipWriter::write(zip, tinyPackage(QStringLiteral("de")) +
                                          Files{{"extra", QByteArray(8 * kMiB, 'e')}}));
        // The guard resets the hook even when a failed check returns early, so later tests see the
        // real disk again.
        auto restore = qScopeGuard([] { platform::setAvailableDiskBytesForTesting({}); });
        platform::setAvailableDiskBytesForTesting(
            [](const QString&) { return platform::kKeptFreeDiskBytes + 4 * kMiB; });

        const Outcome outcome = install(QStringLiteral("de"), zip, QStringLiteral("2"));
        QVERIFY(outcome.finished);
        QVERIFY(outcome.error);
        QVERIFY(isNoRoom(*outcome.error));
        QCOMPARE(treeOf(packagesFolder()), before);
        QCOMPARE(PackageManager::packageWithId(QStringLiteral("de"))->version(),
                 QStringLiteral("1.0.0"));
        QVERIFY(PackageManager::packageWithId(QStringLiteral("de"))->isValid());
        QVERIFY(QFileInfo::exists(zip));

        // With room to spare the same archive installs.
        platform::setAvailableDiskBytesForTesting(
            [](const QString&) { return platform::kKeptFreeDiskBytes + 9 * kMiB; });
        QVERIFY(!install(QStringLiteral("de"), zip, QStringLiteral("2")).error);
        QCOMPARE(PackageManager::packageWithId(QStringLiteral("de"))->version(),
                 QStringLiteral("2.0.0"));
    }

    // An entry beside the direction folders is moved into the package folder too and does not stop
    // the package from being valid.
    void extraTopLevelEntriesMoveAlong() {
        const QString zip = m_downloads + QStringLiteral("/extra.zip");
        QVERIFY(ZipWriter::write(zip, Files{{"readme.txt", "hello"}} +
                                          tinyPackage(QStringLiteral("de"))));
        const Outcome outcome = install(QStringLiteral("de"), zip, QStringLiteral("1"));
        QVERIFY(outcome.finished && !outcome.error);
        QVERIFY(QFileInfo(packagesFolder() + QStringLiteral("/de+1.0.0+de/readme.txt")).isFile());
        QVERIFY(PackageManager::packageWithId(QStringLiteral("de"))->isValid());
    }

    // A path that is neither a file nor a resource fails with code 2 and leaves no temporary
    // folder.
    void archiveLookup() {
        // Neither a file nor a resource of that name.
        Outcome outcome =
            install(QStringLiteral("de"), m_downloads + QStringLiteral("/missing.zip"),
                    QStringLiteral("1"));
        QVERIFY(outcome.finished);
        QCOMPARE(*outcome.error, (Error{PackageManagerError::domain, 2, "Can't Find Zip"}));
        QVERIFY(leftovers().isEmpty());

        // A name with no file behind it is our resource "<name>.zip", which
        // stays where it is.
        outcome = install(QStringLiteral("xx"), QStringLiteral("tinypackage"), QStringLiteral("1"));
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.error);
        QVERIFY(PackageManager::packageWithId(QStringLiteral("xx"))->isValid());
        QVERIFY(QFileInfo(QStringLiteral(":/tinypackage.zip")).isFile());
    }

    // Uninstall goes by id: "pt" removes only pt+1.0.0+pt, "pt.BR" is normalised to pt_BR, and a
    // third call finds nothing and fails with code 4. `::uninstall` reaches the free helper, which
    // this member function's own name would otherwise hide.
    void uninstall() {
        for (const char* name : {"pt+1.0.0+pt", "pt_BR+1.0.0+pt"})
            writeModelFiles(packagesFolder() + u'/' + QLatin1String(name), QStringLiteral("pt"));
        Outcome outcome = ::uninstall(QStringLiteral("pt"));
        QVERIFY(outcome.finished && !outcome.error);
        QCOMPARE(entriesOf(packagesFolder()), QStringList{"pt_BR+1.0.0+pt"});

        outcome = ::uninstall(QStringLiteral("pt.BR"));
        QVERIFY(outcome.finished && !outcome.error);
        QVERIFY(entriesOf(packagesFolder()).isEmpty());

        outcome = ::uninstall(QStringLiteral("pt"));
        QVERIFY(outcome.finished);
        QCOMPARE(*outcome.error, (Error{PackageManagerError::domain, 4, "Can't Find Package"}));
    }

    // A package folder that is a link goes itself; what it points at, and
    // links inside a real package folder, are left alone.
    void uninstallNeverFollowsLinks() {
        // "de"'s package folder is a link to this outside folder, and "fr"'s real folder holds a
        // link to it named "inner".
        const QString outside = m_home->path() + QStringLiteral("/precious");
        writeModelFiles(outside, QStringLiteral("de"));
        QVERIFY(QDir().mkpath(packagesFolder()));
        QVERIFY(QFile::link(outside, packagesFolder() + QStringLiteral("/de+1.0.0+de")));
        QVERIFY(QDir().mkpath(packagesFolder() + QStringLiteral("/fr+1.0.0+fr")));
        QVERIFY(QFile::link(outside, packagesFolder() + QStringLiteral("/fr+1.0.0+fr/inner")));
        const QStringList precious = treeOf(outside);

        QVERIFY(!::uninstall(QStringLiteral("de")).error);
        QVERIFY(!::uninstall(QStringLiteral("fr")).error);
        QVERIFY(entriesOf(packagesFolder()).isEmpty());
        QCOMPARE(treeOf(outside), precious);
        // The snapshot must hold something, or two empty trees would compare equal.
        QVERIFY(!precious.isEmpty());
    }

    // Without a completion the work is still done, and a failure too is
    // simply dropped.
    void noCompletionIsFine() {
        // Both of these fail (an unknown id, an empty id) and have no completion to tell.
        PackageManager::uninstall(QStringLiteral("nothing"), mainQueue());
        PackageManager::install(QString(), QString(), QString(), mainQueue());
        PackageManager::install(QStringLiteral("de"), tinyZip(QStringLiteral("de")),
                                QStringLiteral("1"), mainQueue());
        // Waiting for an empty task on offlineTranslatorQueue lets the three calls queued ahead of
        // it finish before the checks.
        offlineTranslatorQueue().sync([] {});
        QCOMPARE(ids(PackageManager::installed()), (QStringList{"de|1.0.0|de", "en|0.0.0|en"}));
        QVERIFY(leftovers().isEmpty());

        PackageManager::uninstall(QStringLiteral("de"), mainQueue());
        offlineTranslatorQueue().sync([] {});
        QCOMPARE(ids(PackageManager::installed()), QStringList{"en|0.0.0|en"});
    }

    // Archives that must install nothing: no package, no temporary folder,
    // nothing written anywhere else in the home folder.
    void hostileArchives_data() {
        // `kind` picks how hostileArchives builds the archive; `code` is the UnzipError expected.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("parent segment") << "dotdot" << int(UnzipError::unsafeEntryPath);
        QTest::newRow("parent segment inside")
            << "dotdot-inner" << int(UnzipError::unsafeEntryPath);
        QTest::newRow("parent segment that stays inside")
            << "dotdot-stays" << int(UnzipError::unsafeEntryPath);
        QTest::newRow("absolute path") << "absolute" << int(UnzipError::unsafeEntryPath);
        QTest::newRow("backslash") << "backslash" << int(UnzipError::unsafeEntryPath);
        QTest::newRow("empty segment") << "empty-segment" << int(UnzipError::unsafeEntryPath);
        QTest::newRow("symlink file") << "symlink" << int(UnzipError::linkEntry);
        QTest::newRow("symlink folder, then through it")
            << "symlink-dir" << int(UnzipError::linkEntry);
        QTest::newRow("duplicate") << "duplicate" << int(UnzipError::duplicateEntry);
        QTest::newRow("file where a folder is") << "file-folder" << int(UnzipError::duplicateEntry);
        QTest::newRow("encrypted") << "encrypted" << int(UnzipError::encryptedEntry);
        QTest::newRow("too many entries") << "many" << int(UnzipError::tooManyEntries);
        QTest::newRow("size header lies") << "lying-size" << int(UnzipError::damagedArchive);
        QTest::newRow("not a zip") << "garbage" << int(UnzipError::cannotOpenArchive);
    }
    // Each archive is a valid tiny "de" package with one entry swapped for a hostile one.
    // `replaced` is the path prefix of the entries left out; an empty one keeps them all.
    void hostileArchives() {
        QFETCH(QString, kind);
        QFETCH(int, code);
        const QString home = m_home->path();
        const QString zip = m_downloads + QStringLiteral("/hostile.zip");
        const QString escape = home + QStringLiteral("/escaped.txt");
        {
            ZipWriter writer(zip);
            QVERIFY(writer.isOpen());
            // The hostile entry replaces one of a valid package's, so nothing
            // else about the archive is wrong.
            QString replaced = QStringLiteral("en_de/1/model.bin");
            if (kind == "dotdot") {
                QVERIFY(writer.addFile("../../../../escaped.txt", "x"));
            } else if (kind == "dotdot-inner") {
                QVERIFY(writer.addFile("en_de/1/../../../../../../escaped.txt", "x"));
            } else if (kind == "dotdot-stays") {
                QVERIFY(writer.addFile("en_de/../en_de/1/model.bin", "x"));
            } else if (kind == "absolute") {
                QVERIFY(writer.addFile(escape, "x"));
            } else if (kind == "backslash") {
                QVERIFY(writer.addFile("en_de\\..\\..\\..\\..\\escaped.txt", "x"));
            } else if (kind == "empty-segment") {
                QVERIFY(writer.addFile("en_de//1/model.bin", "x"));
            } else if (kind == "symlink") {
                QVERIFY(writer.addSymlink("en_de/1/model.bin", escape));
            } else if (kind == "symlink-dir") {
                QVERIFY(writer.addSymlink("en_de", home));
                QVERIFY(writer.addFile("en_de/escaped.txt", "x"));
                // The link takes the name "en_de", so all five en_de files are left out.
                replaced = QStringLiteral("en_de/");
            } else if (kind == "duplicate") {
                QVERIFY(writer.addFile("en_de/1/model.bin", "first"));
                // The package is added in full after this, so model.bin appears twice.
                replaced.clear();
            } else if (kind == "file-folder") {
                QVERIFY(writer.addFile("en_de/1/model.bin/x", "x"));
                // The package adds model.bin as a file, while this entry needs it as a folder.
                replaced.clear();
            } else if (kind == "encrypted") {
                QVERIFY(writer.addEncryptedFile("en_de/1/model.bin", "secret", "password"));
            } else if (kind == "many") {
                // 10,001 entries, as i runs from 0 to 10,000 inclusive.
                for (int i = 0; i <= 10'000; ++i)
                    QVERIFY(writer.addFile(QStringLiteral("de_en/%1").arg(i), QByteArray()));
            } else if (kind == "lying-size") {
                // The header declares 10 bytes while 100,000 are stored, which is only found while
                // writing.
                QVERIFY(writer.addFileWithDeclaredSize("en_de/1/model.bin",
                                                       QByteArray(100'000, 'a'), 10));
            }
            if (kind != "garbage") {
                for (const auto& [name, data] : tinyPackage(QStringLiteral("de"))) {
                    if (replaced.isEmpty() || !name.startsWith(replaced))
                        QVERIFY(writer.addFile(name, data));
                }
            }
            QVERIFY(writer.close());
        }
        // The archive is overwritten with 4096 'z' bytes, so it is not a zip at all.
        if (kind == "garbage")
            QVERIFY(writeFile(zip, QByteArray(4096, 'z')));

        // One version installed, to show a failed update keeps it.
        QVERIFY(!install(QStringLiteral("fr"), tinyZip(QStringLiteral("fr"), "fr.zip"),
                         QStringLiteral("1"))
                     .error);
        // Taken after the "fr" install, with hostile.zip present, so an unchanged tree also shows
        // the archive was kept.
        const QStringList homeBefore = treeOf(home);

        const Outcome outcome = install(QStringLiteral("de"), zip, QStringLiteral("1"));
        QVERIFY(outcome.finished);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->domain, kUnzipErrorDomain);
        QVERIFY2(outcome.error->code == code, qPrintable(outcome.error->localizedDescription));
        QVERIFY(!outcome.error->localizedDescription.isEmpty());

        QCOMPARE(treeOf(home), homeBefore); // nothing written, the archive kept
        QVERIFY(!QFileInfo::exists(escape));
        QVERIFY(leftovers().isEmpty());
        QCOMPARE(ids(PackageManager::installed()), (QStringList{"fr|1.0.0|fr", "en|0.0.0|en"}));

        // Unpacked directly, the archive is refused before anything is
        // written: the destination is never made. Only a size that lies is
        // found while writing.
        const QString out = home + QStringLiteral("/unpacked");
        // safeUnzip returns an error, or nothing on success.
        const auto direct = safeUnzip(zip, out);
        QVERIFY(direct);
        QCOMPARE(direct->code, code);
        // Only the lying-size archive passes the checks made before writing, so only it creates
        // the destination.
        QCOMPARE(QFileInfo::exists(out), kind == "lying-size");
        QVERIFY(!QFileInfo::exists(escape));
    }

    // Folder entries may come before or after their files; naming one twice
    // is refused like any duplicate.
    void folderEntries() {
        // "a/" comes before its file, "c/d/" after its file, and "f/" is an empty folder.
        const QString zip = m_downloads + QStringLiteral("/folders.zip");
        {
            ZipWriter writer(zip);
            QVERIFY(writer.addFolder("a/"));
            QVERIFY(writer.addFile("a/b", "x"));
            QVERIFY(writer.addFile("c/d/e", "x"));
            QVERIFY(writer.addFolder("c/d/"));
            QVERIFY(writer.addFolder("f/"));
            QVERIFY(writer.close());
        }
        const QString out = m_home->path() + QStringLiteral("/out");
        const auto error = safeUnzip(zip, out);
        QVERIFY2(!error, qPrintable(error ? error->localizedDescription : QString()));
        QCOMPARE(treeOf(out), (QStringList{"a", "a/b", "c", "c/d", "c/d/e", "f"}));
        // Unpacked folders keep the owner's execute bit, which is needed to enter them.
        QCOMPARE(QFileInfo(out + QStringLiteral("/f")).permissions() & QFile::ExeOwner,
                 QFile::ExeOwner);

        {
            ZipWriter writer(zip);
            QVERIFY(writer.addFolder("a/"));
            QVERIFY(writer.addFolder("a/"));
            QVERIFY(writer.close());
        }
        // A new destination, since `out` now exists and an existing one is refused.
        QCOMPARE(safeUnzip(zip, out + QStringLiteral("2"))->code, int(UnzipError::duplicateEntry));
    }

    // Unpacking leaves the disk its reserve: what the archive declares must
    // fit beside it before anything is written, the free space is looked at
    // again while writing, and a write the disk turns down for lack of room
    // reads the same.
    void unpackingKeepsTheDiskReserve_data() {
        // The archive holds 12 MiB; `fits` says whether it should unpack.
        QTest::addColumn<QString>("disk");
        QTest::addColumn<bool>("fits");
        QTest::newRow("room for the files and the reserve") << "roomy" << true;
        QTest::newRow("the files would eat into the reserve") << "tight" << false;
        QTest::newRow("the disk fills up while unpacking") << "filling" << false;
        QTest::newRow("the disk turns a write down") << "refusing" << false;
    }
    // Builds 2 MiB plus 10 MiB of files, then picks the row's disk: a reported free space, or a
    // real limit on file size.
    void unpackingKeepsTheDiskReserve() {
        QFETCH(QString, disk);
        QFETCH(bool, fits);
        const QString zip = m_downloads + QStringLiteral("/big.zip");
        QVERIFY(ZipWriter::write(
            zip, Files{{"a", QByteArray(2 * kMiB, 'a')}, {"b/c", QByteArray(10 * kMiB, 'c')}}));
        const QString out = m_home->path() + QStringLiteral("/out");
        const qint64 reserve = platform::kKeptFreeDiskBytes;
        auto restore = qScopeGuard([] { platform::setAvailableDiskBytesForTesting({}); });
        std::optional<testsupport::FileSizeLimit> limit;
        if (disk == "roomy") {
            // 13 MiB above the reserve for 12 MiB of files: it fits with 1 MiB to spare.
            platform::setAvailableDiskBytesForTesting(
                [reserve](const QString&) { return reserve + 13 * kMiB; });
        } else if (disk == "tight") {
            // 11 MiB above the reserve is less than the 12 MiB declared, so nothing is written.
            platform::setAvailableDiskBytesForTesting(
                [reserve](const QString&) { return reserve + 11 * kMiB; });
        } else if (disk == "filling") {
            // Something else writes twice what the unpacking does: the
            // space runs out half-way through the large file.
            platform::setAvailableDiskBytesForTesting([reserve, out](const QString&) {
                // Free space above the reserve is 18 − 3w MiB after w MiB are written, while 12 −
                // w are still to come: both are 9 at w = 3, and past that the space is short.
                return reserve + 18 * kMiB - 3 * bytesUnder(out);
            });
        } else {
            // A 1 MiB limit on file size makes the system refuse writing past 1 MiB, well before
            // the 2 MiB file is done; that refusal must read as lack of room.
            limit.emplace(rlim_t(kMiB));
            QVERIFY(limit->isActive());
        }

        const auto error = safeUnzip(zip, out);
        // Lifted at once, so the checks below are not held to it.
        limit.reset();
        if (fits) {
            QVERIFY2(!error, qPrintable(error ? error->localizedDescription : QString()));
            // 12 MiB is the 2 MiB file plus the 10 MiB one.
            QCOMPARE(bytesUnder(out), 12 * kMiB);
            return;
        }
        QVERIFY(error);
        QVERIFY(isNoRoom(*error));
        if (disk == "tight")
            QVERIFY(!QFileInfo::exists(out)); // nothing was written
        else
            QVERIFY(bytesUnder(out) < 12 * kMiB);
    }

    // The same on a real small file system, whose free space the system
    // reports. Needs the right to mount (a private mount namespace on a
    // thread of its own).
    void aSmallFileSystemKeepsItsReserve() {
        const QString big = m_downloads + QStringLiteral("/big.zip");
        const QString small = m_downloads + QStringLiteral("/small.zip");
        QVERIFY(ZipWriter::write(big, Files{{"a", QByteArray(12 * kMiB, 'a')}}));
        QVERIFY(ZipWriter::write(small, Files{{"a", QByteArray(4 * kMiB, 'a')}}));
        // A 40 MiB tmpfs is mounted here, so the free space is what that file system reports
        // rather than a faked value.
        const QString mountPoint = m_home->path() + QStringLiteral("/small");
        QVERIFY(QDir().mkpath(mountPoint));
        QString skipped;
        std::optional<Error> bigError;
        std::optional<Error> smallError;
        qint64 freeBefore = 0;
        qint64 freeAfterBig = 0;
        bool bigLeftNothing = false;
        // The mount is made on its own thread inside a private mount namespace; mounts are first
        // made private recursively, so the tmpfs stays in that namespace. Any failure records
        // strerror and stops.
        std::thread([&] {
            const QByteArray point = QFile::encodeName(mountPoint);
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", point.constData(), "tmpfs", 0, "size=40m") != 0) {
                skipped = QString::fromLocal8Bit(strerror(errno));
                return;
            }
            freeBefore = platform::availableDiskBytes(mountPoint);
            // The 12 MiB archive must be refused for lack of room, while the 4 MiB archive must
            // fit.
            bigError = safeUnzip(big, mountPoint + QStringLiteral("/big"));
            freeAfterBig = platform::availableDiskBytes(mountPoint);
            bigLeftNothing = !QFileInfo::exists(mountPoint + QStringLiteral("/big"));
            smallError = safeUnzip(small, mountPoint + QStringLiteral("/small"));
            ::umount2(point.constData(), MNT_DETACH);
        }).join();
        // QSKIP returns from the function it is used in, so it is called here, after join, rather
        // than inside the thread.
        if (!skipped.isEmpty())
            QSKIP(qPrintable("cannot mount a small file system here: " + skipped));

        QCOMPARE(freeBefore, 40 * kMiB);
        QVERIFY(bigError);
        QCOMPARE(bigError->code, int(UnzipError::notEnoughSpace));
        // Free space is the same after the refusal, so nothing was written to the small file
        // system.
        QCOMPARE(freeAfterBig, freeBefore);
        QVERIFY(bigLeftNothing);
        QVERIFY2(!smallError, qPrintable(smallError ? smallError->localizedDescription : ""));
    }

    // The size limit counts what the headers declare and what is written.
    void unpackedSizeIsCapped() {
        const QString zip = m_downloads + QStringLiteral("/big.zip");
        {
            ZipWriter writer(zip);
            QVERIFY(writer.addFile("a", QByteArray(600, 'a')));
            QVERIFY(writer.addFile("b", QByteArray(600, 'b')));
            QVERIFY(writer.close());
        }
        const QString out = m_home->path() + QStringLiteral("/out");
        // 1,200 bytes of content: a limit of 1,000 is refused as tooLarge, and a limit of 1,200
        // passes, so exactly reaching the limit is allowed.
        const auto tooLarge = safeUnzip(zip, out, UnzipLimits{10, 1000});
        QVERIFY(tooLarge);
        QCOMPARE(tooLarge->code, int(UnzipError::tooLarge));
        QVERIFY(!safeUnzip(zip, out + QStringLiteral("2"), UnzipLimits{10, 1200}));
        QCOMPARE(entriesOf(out + QStringLiteral("2")), (QStringList{"a", "b"}));

        // Executable bits in the archive are not kept.
        const QString tool = m_downloads + QStringLiteral("/tool.zip");
        {
            ZipWriter writer(tool);
            // Stored with mode 0755; the unpacked file must have no execute bit for anyone.
            QVERIFY(writer.addFile("bin/tool", "#!/bin/sh\n", 0755));
            QVERIFY(writer.close());
        }
        QVERIFY(!safeUnzip(tool, out + QStringLiteral("3")));
        QCOMPARE(QFileInfo(out + QStringLiteral("3/bin/tool")).permissions() &
                     (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());

        // An existing destination is never written into.
        QVERIFY(safeUnzip(tool, out + QStringLiteral("3")));
    }
};
QUORINDEL_TEST(PackageInstallTest)

#include "tst_PackageStore.moc"
