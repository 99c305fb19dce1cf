/*
 * Checks how account tokens are kept: a plain file store, a fallback store that puts a keyring in
 * front of that file, and the account service built on top of them. Each store answers through a
 * callback, so the helpers below turn read, write and remove into blocking calls that spin the
 * event loop. Every test runs in a fresh temporary home made in init and dropped in cleanup, so
 * the default token path and the user defaults lie inside it. The keyring is a fake whose
 * availability, stored token and remove count the tests set and then inspect.
 */
#include "FakeAccountTokenStorage.h"
#include "core/AnalyticsService.h"
#include "core/AppConfig.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "services/account/AccountTokenStorage.h"
#include "services/account/UserAccountService.h"
#include "support/FakeBackend.h"
#include "support/TempHome.h"
#include "support/TestDeployment.h"
#include "support/FileMode.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTest>

using testsupport::FakeAccountTokenStorage;

using testsupport::modeOf;

namespace {

// Starts the read and spins the event loop until the callback has filled the optional or 15
// seconds have passed. If no answer came in time it returns a default-built result, so a store
// that never answers still lets the test reach its checks.
AccountTokenReadResult readNow(AccountTokenStorage& storage) {
    std::optional<AccountTokenReadResult> result;
    storage.read([&](AccountTokenReadResult r) { result = r; });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, 15000);
    return result.value_or(AccountTokenReadResult{});
}

// Same pattern for a write. It is true only when the callback reported success within 15 seconds,
// so a store that never answers counts as a failed write.
bool writeNow(AccountTokenStorage& storage, const QString& token) {
    std::optional<bool> ok;
    storage.write(token, [&](bool done) { ok = done; });
    (void)QTest::qWaitFor([&] { return ok.has_value(); }, 15000);
    return ok.value_or(false);
}

// Blocking remove with the same 15-second limit. No answer within it reads as false.
bool removeNow(AccountTokenStorage& storage) {
    std::optional<bool> ok;
    storage.remove([&](bool done) { ok = done; });
    (void)QTest::qWaitFor([&] { return ok.has_value(); }, 15000);
    return ok.value_or(false);
}

// Returns the file's raw bytes, or an empty array when the file cannot be opened. A missing file
// therefore never compares equal to a stored token.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class AccountTokenStorageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testsupport::TempHome> home;

private Q_SLOTS:
    // A new temporary home for each test keeps one test's token file and defaults from reaching
    // the next.
    void init() { home = std::make_unique<testsupport::TempHome>(); }
    void cleanup() { home.reset(); }

    void fileIsForItsOwnerAlone() {
        const QString path = AccountTokenStorageFactory::defaultFilePath();
        // The default path lies in a fixed app folder with a fixed file name under the temporary
        // home's data folder.
        QCOMPARE(path, home->dataHome() + "/Quorindel Mac/userAccount.token");
        FileAccountTokenStorage storage(path);

        // With no file yet, the store still reports itself available and simply holds no token, so
        // an absent token is not a failure.
        const auto empty = readNow(storage);
        QVERIFY(empty.available);
        QVERIFY(!empty.token);

        QVERIFY(writeNow(storage, "token-1"));
        // After the write, only the owner can read and write the file, and the file holds the
        // token's bytes with nothing around them.
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(contentsOf(path), QByteArray("token-1"));
        QCOMPARE(readNow(storage).token, std::optional<QString>("token-1"));

        // A file that was made readable by others is narrowed again on the
        // next write.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        QVERIFY(writeNow(storage, "token-2"));
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(readNow(storage).token, std::optional<QString>("token-2"));

        QVERIFY(removeNow(storage));
        // After the removal modeOf gives -1 for the path. A second remove, with nothing left to
        // delete, still reports success.
        QCOMPARE(modeOf(path), -1);
        QVERIFY(removeNow(storage));
    }

    void fileWithoutPlaceStoresNothing() {
        // A store built with an empty path reports itself unavailable and refuses writes.
        FileAccountTokenStorage storage{QString()};
        QVERIFY(!readNow(storage).available);
        QVERIFY(!writeNow(storage, "t"));
    }

    void unavailableKeyringFallsBackToTheFile() {
        auto keyring = std::make_shared<FakeAccountTokenStorage>();
        keyring->available = false;
        const QString path = AccountTokenStorageFactory::defaultFilePath();
        auto storage = std::make_shared<FallbackAccountTokenStorage>(
            keyring, std::make_shared<FileAccountTokenStorage>(path));

        // The fake keyring refuses, so the token lands in the file and the fallback records that
        // its primary store failed.
        QVERIFY(writeNow(*storage, "token-1"));
        QVERIFY(storage->primaryFailed());
        QCOMPARE(modeOf(path), 0600);
        // The read through the fallback finds the token that went to the file.
        QCOMPARE(readNow(*storage).token, std::optional<QString>("token-1"));

        QVERIFY(removeNow(*storage));
        QCOMPARE(modeOf(path), -1);
        QCOMPARE(keyring->removes, 1); // still asked, in case a late write landed
    }

    void keyringTakesTheTokenAndTheFileCopyIsNewest() {
        auto keyring = std::make_shared<FakeAccountTokenStorage>();
        keyring->token = "older";
        const QString path = AccountTokenStorageFactory::defaultFilePath();
        auto file = std::make_shared<FileAccountTokenStorage>(path);
        // The file is written directly, as a run without a keyring would, so both stores now hold
        // a token and the keyring's is older.
        QVERIFY(writeNow(*file, "newer")); // written in a run without a keyring
        auto storage = std::make_shared<FallbackAccountTokenStorage>(keyring, file);

        // When both stores hold a token, the fallback returns the one from the file.
        QCOMPARE(readNow(*storage).token, std::optional<QString>("newer"));
        // With the keyring working, the write goes to the keyring and the file copy is deleted.
        // The later read can only be answered from the keyring.
        QVERIFY(writeNow(*storage, "newest"));
        QVERIFY(!storage->primaryFailed());
        QCOMPARE(keyring->token, std::optional<QString>("newest"));
        QCOMPARE(modeOf(path), -1);
        QCOMPARE(readNow(*storage).token, std::optional<QString>("newest"));

        // Remove clears the keyring too, so a read afterwards finds no token in either store.
        QVERIFY(removeNow(*storage));
        QVERIFY(!keyring->token);
        QVERIFY(!readNow(*storage).token);
    }

    // Sign-in and restart over a keyring that does not answer: the token
    // lands in the owner-only file, never in the user defaults.
    void signInWithoutKeyring() {
        testsupport::FakeBackend backend;
        backend.serveAccount();
        // The app config points at the fake backend over the loopback interface.
        auto config = AppConfigFactory::make(testsupport::loopbackDeployment(backend), "x", {});
        auto keyring = std::make_shared<FakeAccountTokenStorage>();
        keyring->available = false;
        const QString path = AccountTokenStorageFactory::defaultFilePath();
        // Builds a service over the same fake keyring and the same file path on each call. The
        // second call therefore acts as a restart that must find the saved token again.
        auto makeService = [&] {
            return UserAccountFactory::make(
                {.config = config,
                 .client = &platform::HttpClient::shared(),
                 .analytics = std::make_shared<AnalyticsServiceStub>(),
                 .tokenStorage = std::make_shared<FallbackAccountTokenStorage>(
                     keyring, std::make_shared<FileAccountTokenStorage>(path))});
        };
        auto service = makeService();
        std::optional<std::optional<UserAccountError>> result;
        service->login("ann@quorindel.test", "pw", [&](auto e) { result = e; });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        // The outer optional tells that the login callback ran. An empty inner optional means the
        // login ended without an error.
        QVERIFY(!*result);

        // The backend's sample bearer token, as bytes, is what the file must hold.
        const QByteArray token = testsupport::FakeBackend::sampleBearerToken.toUtf8();
        QCOMPARE(contentsOf(path), token);
        QCOMPARE(modeOf(path), 0600);
        platform::UserDefaults::standard().flush(); // written together, a moment later
        // The defaults file holds the account info entry but never the token's bytes.
        const QByteArray defaultsFile = contentsOf(platform::UserDefaults::standardFilePath());
        QVERIFY(defaultsFile.contains("userAccount.info"));
        QVERIFY(!defaultsFile.contains(token));

        auto restarted = makeService();
        // The restarted service loads the token without being asked and reaches the logged-in
        // state.
        QVERIFY(QTest::qWaitFor([&] { return restarted->bearerToken().has_value(); }, 5000));
        QCOMPARE(restarted->state(), UserAccountState::loggedIn);

        restarted->logout();
        // Logout deletes the token file without blocking, hence the wait for the path to
        // disappear.
        QVERIFY(QTest::qWaitFor([&] { return modeOf(path) == -1; }, 5000));
    }

    // The process's own storage where no session bus answers (the test home
    // points the bus nowhere): it settles on the file, promptly.
    void defaultStorageWithoutKeyringUsesTheFile() {
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // Stops the test unless the temporary home has pointed the session bus address into
        // itself, so the default storage cannot reach the desktop's real keyring.
        QVERIFY2(bus.contains(home->path().toUtf8()), "must never reach a real session bus");
        // The factory picks the storage the process would use on its own.
        auto storage = AccountTokenStorageFactory::make();
        const QString path = AccountTokenStorageFactory::defaultFilePath();
        QVERIFY(writeNow(*storage, "token-1"));
        // With no bus answering, the token goes to the default file, readable and writable by its
        // owner only.
        QCOMPARE(contentsOf(path), QByteArray("token-1"));
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(readNow(*storage).token, std::optional<QString>("token-1"));
        QVERIFY(removeNow(*storage));
        QCOMPARE(modeOf(path), -1);
    }
};

QUORINDEL_TEST(AccountTokenStorageTest)
#include "tst_AccountTokenStorage.moc"
