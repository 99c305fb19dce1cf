/*
 * Drives the settings window end to end against a fake backend and checks what it shows, sends and
 * records. Each test gets a fresh fixture in init and usually opens a SettingsController through
 * open(). It then sets field text and calls the section controllers' tap handlers (sign-in,
 * sign-up, account). Results are checked through the shown section, the requests the fake backend
 * received, the recorded analytics events and the stored defaults file. Replies from the backend
 * arrive asynchronously, so those checks use QTRY_ macros, which spin the event loop until the
 * condition holds or the wait times out.
 */
#include "SettingsFixture.h"
#include "commonui/views/BusySpinner.h"
#include "commonui/views/VersionText.h"
#include "flows/settings/AccountSectionController.h"
#include "flows/settings/LoginSectionController.h"
#include "flows/settings/SettingsController.h"
#include "flows/settings/SignupSectionController.h"
#include "platform/UserDefaults.h"
#include "support/TestMain.h"
#include "support/RegistryScreens.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using settingsfakes::Fixture;
using testsupport::FakeBackend;

namespace {

// Collects the addresses the desktop is asked to open.
class UrlSink : public QObject {
    Q_OBJECT
public:
    // Kept in the order the handler was called; the test compares the whole list, so order and
    // duplicates both count.
    QList<QUrl> opened;
public Q_SLOTS:
    // setUrlHandler names this slot by string, so it must stay a slot called open that takes a
    // QUrl.
    void open(const QUrl& url) { opened << url; }
};

// Yields null when the current section is of another type, so the result doubles as a check of
// which section is shown.
template <typename T> T* shown(SettingsController& settings) {
    return qobject_cast<T*>(settings.currentSectionController());
}

// A label hidden within its window yields an empty string, so leftover text in a hidden label
// counts as no message.
QString messageOf(QLabel* label) {
    return label->isVisibleTo(label->window()) ? label->text() : QString();
}

} // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> fixture;
    // Declared after fixture, so even without cleanup the controller is destroyed before the
    // fixture.
    std::unique_ptr<SettingsController> settings;

    // Replaces any earlier controller. The view is shown so that visibility checks and widget
    // geometry reflect a real window.
    SettingsController& open() {
        settings = std::make_unique<SettingsController>(testsupport::screenServices());
        settings->view()->show();
        return *settings;
    }

private Q_SLOTS:
    // QtTest calls this before every test function and before every data row, so no state carries
    // over between tests.
    void init() { fixture = std::make_unique<Fixture>(); }
    void cleanup() {
        settings.reset();
        fixture.reset();
    }

    // Opening records two events. With four entries, indexes -1 and 4 are out of range, so both
    // calls leave index 0 selected and add no events.
    void opensOnTheSignInFormAndSelectsOnlyValidEntries() {
        SettingsController& window = open();
        QCOMPARE(window.view()->size(), QSize(900, 620));
        QCOMPARE(fixture->analyticsEvents(),
                 (QStringList{"Click: Settings", "Click: Account"}));
        QVERIFY(shown<LoginSectionController>(window));
        QCOMPARE(window.sectionButtons().size(), 4);

        window.selectSection(-1);
        window.selectSection(4);
        QCOMPARE(window.selectedSectionIndex(), 0);
        QCOMPARE(fixture->analyticsEvents().size(), 2);

        // Choosing the selected entry again empties a half-filled form.
        auto* login = shown<LoginSectionController>(window);
        login->emailField()->setText("half@typed");
        // Clicking the already selected entry builds a new login controller, so the pointer
        // differs and the email is empty. This click adds a third event.
        window.sectionButtons().at(0)->handleClick();
        QVERIFY(shown<LoginSectionController>(window) != login);
        QVERIFY(shown<LoginSectionController>(window)->emailField()->text().isEmpty());
        QCOMPARE(fixture->analyticsEvents().size(), 3);

        window.sectionButtons().at(2)->handleClick();
        QCOMPARE(window.selectedSectionIndex(), 2);
        // Counts selected entries to prove that selecting entry 2 also cleared entry 0.
        int selected = 0;
        for (SidebarButton* entry : window.sectionButtons())
            selected += entry->isSelected() ? 1 : 0;
        QCOMPARE(selected, 1);
        QVERIFY(window.sectionButtons().at(2)->isSelected());
    }

    void versionTextNamesVersionAndBuild() {
        // An empty build still gets brackets: "3.0" with "" gives "Version 3.0 ()".
        QCOMPARE(versionText("2.4.1", "318"), QString("Version 2.4.1 (318)"));
        QCOMPARE(versionText("3.0", ""), QString("Version 3.0 ()"));
    }

    void signInShowsTheAccountAndSignOutTheForm() {
        SettingsController& window = open();
        auto* login = shown<LoginSectionController>(window);
        QVERIFY(login);
        // Surrounding spaces and the tab are removed from the email before sending, while the
        // password goes out exactly as typed, spaces included.
        login->emailField()->setText("  ann@quorindel.test\t");
        login->passwordField()->setText(" secret1 ");
        login->loginTapped();
        // Checked right after the tap, before the fake reply is processed: the button is disabled
        // and the spinner runs while the request is pending.
        QVERIFY(!login->actionButton()->isEnabled());
        QVERIFY(login->spinner()->isAnimating());

        QTRY_VERIFY(shown<AccountSectionController>(window));
        auto* account = shown<AccountSectionController>(window);
        QTRY_COMPARE(account->nameLabel()->text(), QString("Ann Lee"));
        const auto sent = fixture->backend->requests(FakeBackend::accountPath("auth/login"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.front().json()["email"].toString(), QString("ann@quorindel.test"));
        QCOMPARE(sent.front().json()["password"].toString(), QString(" secret1 "));
        QTRY_VERIFY(!account->spinner()->isAnimating());

        // The password is nowhere in the stored settings.
        platform::UserDefaults::standard().flush(); // written together, a moment later
        // Reads the raw file bytes, so the checks below look for the account key and the password
        // text as they appear on disk.
        QFile stored(platform::UserDefaults::standard().filePath());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray defaults = stored.readAll();
        QVERIFY(defaults.contains("userAccount.info"));
        QVERIFY(!defaults.contains("secret1"));

        account->logoutTapped();
        QVERIFY(shown<LoginSectionController>(window));
        // Counts only this event name, so other events recorded in the meantime do not change the
        // result.
        QCOMPARE(fixture->analyticsEvents().count("Click: Account"), 3);
    }

    void signInFailuresShowAsPlainText_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // The first three rows fail local checks before any request is sent. The email is trimmed
        // first, so "   " reads as missing rather than invalid. Only the last row reaches the
        // server.
        QTest::newRow("spaces only") << "   " << "x" << "Enter your email address";
        QTest::newRow("no at sign") << "ann.example" << "x" << "Enter a valid email address";
        QTest::newRow("empty password") << "ann@quorindel.test" << ""
                                        << "Enter your password";
        QTest::newRow("server text") << "ann@quorindel.test" << "pw" << "<b>Locked</b>";
    }
    void signInFailuresShowAsPlainText() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, message);
        // Set for every row, though only rows that pass local validation reach it; the 401 body
        // carries markup in "err".
        fixture->backend->setReply(
            "POST", FakeBackend::accountPath("auth/login"),
            FakeBackend::Reply::json(QJsonDocument(QJsonObject{{"err", "<b>Locked</b>"}}), 401));
        SettingsController& window = open();
        auto* login = shown<LoginSectionController>(window);
        login->emailField()->setText(email);
        login->passwordField()->setText(password);
        login->loginTapped();
        QTRY_COMPARE(messageOf(login->messageLabel()), message);
        // Plain text makes the server's "<b>Locked</b>" show literally instead of as bold.
        QCOMPARE(login->messageLabel()->textFormat(), Qt::PlainText);
        QVERIFY(login->actionButton()->isEnabled());
        QVERIFY(!login->spinner()->isAnimating());
        // A failed sign-in keeps the same controller instance rather than rebuilding the form.
        QVERIFY(shown<LoginSectionController>(window) == login);
    }

    void passwordResetReportsSuccess() {
        SettingsController& window = open();
        auto* login = shown<LoginSectionController>(window);
        login->emailField()->setText("ann@quorindel.test");
        // Only the email is filled in; resetting a password needs no password.
        login->restorePasswordTapped();
        QTRY_COMPARE(messageOf(login->messageLabel()),
                     QString("We sent you an email with a link to reset your password."));
        QCOMPARE(fixture->backend->requests(FakeBackend::accountPath("auth/password/forgot")).size(),
                 1);
        QVERIFY(fixture->analyticsEvents().contains("Click: Forgot Password"));
    }

    void signUpFormComesAndGoesWithoutAnalytics() {
        SettingsController& window = open();
        // Baseline for the count; switching to sign-up and back should record nothing.
        const int events = fixture->analyticsEvents().size();
        shown<LoginSectionController>(window)->signupTapped();
        auto* signup = shown<SignupSectionController>(window);
        QVERIFY(signup);

        // A two-line message takes the room kept for it: nothing moves.
        QWidget* form = signup->view();
        // Positions are mapped into the form's coordinates. A button that is not found gives an
        // empty rect, so both lists keep the same length and order.
        const auto places = [&] {
            QList<QRect> rects;
            for (QWidget* w : std::initializer_list<QWidget*>{
                     signup->usernameField(), signup->emailField(), signup->passwordField(),
                     form->findChild<QPushButton*>("createAccountButton"),
                     form->findChild<QPushButton*>("signInLink")})
                rects << (w ? QRect(w->mapTo(form, QPoint(0, 0)), w->size()) : QRect());
            return rects;
        };
        const QList<QRect> before = places();
        signup->usernameField()->setText("ann");
        signup->emailField()->setText("ann@quorindel.test");
        signup->passwordField()->setText("letters only");
        signup->signupTapped();
        QVERIFY(signup->messageLabel()->isVisible());
        // Layout requests are posted events. Delivering them now applies any relayout before the
        // comparison, so an unchanged result is not just a layout that has not run yet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(places(), before);

        // Only the first broken rule shows.
        signup->usernameField()->setText("  ");
        signup->emailField()->setText("bad");
        signup->signupTapped();
        QCOMPARE(messageOf(signup->messageLabel()), QString("Enter a username"));
        signup->usernameField()->setText("ann");
        signup->signupTapped();
        QCOMPARE(messageOf(signup->messageLabel()), QString("Enter a valid email address"));
        signup->emailField()->setText("ann@quorindel.test");
        signup->passwordField()->setText("letters only");
        signup->signupTapped();
        QCOMPARE(messageOf(signup->messageLabel()),
                 QString("The password must contain both letters and numbers"));
        // None of these attempts passed local validation, so nothing was sent.
        QVERIFY(fixture->backend->requests(FakeBackend::accountPath("auth/registration")).isEmpty());

        signup->backTapped();
        QVERIFY(shown<LoginSectionController>(window));
        // Going back lands on entry 0, the sign-in form.
        QCOMPARE(window.selectedSectionIndex(), 0);
        QCOMPARE(fixture->analyticsEvents().size(), events);
    }

    void signUpRegistersAndShowsTheAccount() {
        SettingsController& window = open();
        shown<LoginSectionController>(window)->signupTapped();
        auto* signup = shown<SignupSectionController>(window);
        // Username and email are trimmed before sending, but the password keeps its spaces.
        signup->usernameField()->setText(" ann.lee ");
        signup->emailField()->setText(" ann@quorindel.test ");
        signup->passwordField()->setText(" abcdefg1 ");
        signup->signupTapped();
        QTRY_VERIFY(shown<AccountSectionController>(window));
        const auto sent = fixture->backend->requests(FakeBackend::accountPath("auth/registration"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.front().json()["username"].toString(), QString("ann.lee"));
        QCOMPARE(sent.front().json()["email"].toString(), QString("ann@quorindel.test"));
        QCOMPARE(sent.front().json()["password"].toString(), QString(" abcdefg1 "));
    }

    void aSignInWhileAnotherEntryIsShownChangesNothing() {
        SettingsController& window = open();
        window.selectSection(1);
        ViewController* general = window.currentSectionController();
        // A second login controller is attached as a child but never made current. Calling view()
        // builds its widgets so that its fields exist.
        auto* login = new LoginSectionController(testsupport::screenServices(), &window);
        window.addChildController(login);
        login->view();
        login->emailField()->setText("ann@quorindel.test");
        login->passwordField()->setText("pw");
        login->loginTapped();
        // The sign-in changes the shared account state while the other entry stays on screen.
        // Selecting entry 0 afterward shows the account section.
        QTRY_COMPARE(quorl::service::userAccountService()->state(), UserAccountState::loggedIn);
        QCOMPARE(window.currentSectionController(), general);
        window.selectSection(0);
        QVERIFY(shown<AccountSectionController>(window));
    }

    void emailAndPasswordRules_data() {
        QTest::addColumn<bool>("email");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The bool column picks the validator, and an empty message means the text is accepted.
        // The email is not trimmed here, so " " is invalid rather than empty.
        QTest::newRow("empty address") << true << "" << "Enter your email address";
        QTest::newRow("one space") << true << " " << "Enter a valid email address";
        QTest::newRow("no full stop") << true << "a@b" << "Enter a valid email address";
        QTest::newRow("no at sign") << true << "a.b" << "Enter a valid email address";
        // A full stop before the at sign is enough: "a.b@c" passes.
        QTest::newRow("stop before at") << true << "a.b@c" << "";
        QTest::newRow("empty password") << false << "" << "Enter your password";
        QTest::newRow("seven characters") << false << "abc1234"
                                          << "The password must be at least 8 characters long";
        // Seven user-perceived characters, more code units.
        QTest::newRow("seven with accents")
            << false << QString::fromUtf8("e\u0301e\u0301e\u03011234")
            << "The password must be at least 8 characters long";
        QTest::newRow("letters only") << false << "abcdefgh"
                                      << "The password must contain both letters and numbers";
        QTest::newRow("digits only") << false << "12345678"
                                     << "The password must contain both letters and numbers";
        // Cyrillic letters count as letters: six letters and two digits make eight characters with
        // both kinds present.
        QTest::newRow("other script") << false << QString::fromUtf8("пароль12") << "";
        QTest::newRow("eight mixed") << false << "abcdefg1" << "";
    }
    void emailAndPasswordRules() {
        QFETCH(bool, email);
        QFETCH(QString, text);
        QFETCH(QString, message);
        // The validators are called without showing the view.
        SettingsController window(testsupport::screenServices());
        const auto result = email ? window.validateEmail(text) : window.validatePassword(text);
        // No error maps to an empty string, which matches the rows that expect acceptance.
        QCOMPARE(result.value_or(QString()), message);
    }

    void termsLinksOpenTheSitePages() {
        UrlSink sink;
        // Routes http URLs to the sink instead of a browser. The handler is removed before the
        // assertions, so a failing comparison cannot leave it installed.
        QDesktopServices::setUrlHandler("http", &sink, "open");
        SettingsController window(testsupport::screenServices());
        window.openTerms();
        window.openPrivacy();
        QDesktopServices::unsetUrlHandler("http");
        const QString origin = fixture->backend->origin().toString();
        // Both pages are built from the fake backend's origin, in the order they were opened.
        QCOMPARE(sink.opened, (QList<QUrl>{QUrl(origin + "/terms-of-service/"),
                                          QUrl(origin + "/privacy-policy/")}));
    }
};

QUORINDEL_TEST(SettingsWindowTest)
#include "tst_SettingsWindow.moc"
