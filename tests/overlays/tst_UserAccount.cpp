// The cloud account against the account service played by the rig (which
// decodes every request with its own reader): sign-in checks and account
// creation with every answer, the requests as the service reads them, the
// messages, and where the password goes (the credential store, never a file).
#include "overlays/UserAccount.h"

#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "core/ServiceHosts.h"
#include "overlays/FakeCredentialStore.h"
#include "support/Rig.h"
#include "support/TestShell.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ovtest;

namespace {

// The host the rig answers for; initTestCase routes it in the rig and sets
// CServiceHosts::web_service_host to it, so every account request in these tests reaches the rig's
// account service.
const char *kHost = "account.orvane.invalid";
// Fragments looked for in the last message box; the checks use contains or startsWith, so only
// these parts have to match the shown text.
const char *kNetwork = "network problem";
const char *kUserWrong = "The User ID is not correct. If you have lost your ID, click the \"Reset Password\" button. "
                         "Do not create more than one account.";
const char *kPasswordWrong =
    "The Password is not correct. If you have lost your password, click the \"Reset Password\" button.";

} // namespace

// The slots share the members below: the rig and its account service, the fake credential store,
// the shell and the boxes shown. init resets the parts that one test could leave behind for the
// next.
class tst_UserAccount : public QObject
{
    Q_OBJECT
    QString m_base;
    // The folder the rig is started in, kept for the life of the test object.
    QTemporaryDir m_root;
    std::unique_ptr<Rig> m_rig;
    std::unique_ptr<FakeCredentialStore> m_store;
    std::unique_ptr<TestShell> m_shell;
    // Every box handed to the presenter, in order; init clears it, so counts and lastBox see only
    // the current test.
    QList<CMessageBoxRequest> m_boxes;
    // A reference to the global account, so every slot works on one shared object; init empties
    // its name, password and save choice.
    CUserAccount &account = g_user_account;

    // The "cmd" key is always set here, so callers pass only "op" and its arguments; the reply is
    // the rig's JSON answer.
    QJsonObject accountCommand(QJsonObject cmd)
    {
        cmd["cmd"] = "account";
        return m_rig->command(cmd);
    }
    // The requests the service has decoded since its last reset, each an object with fields such
    // as "request", "user" and "password".
    QJsonArray serviceLog() { return accountCommand({{"op", "log"}})["log"].toArray(); }

    // Runs `op` with a callback and waits for it; fails when it ran twice.
    bool run(const std::function<void(std::function<void(bool)>)> &op)
    {
        // Counts how often the callback ran, and result keeps the value of its latest call.
        int calls = 0;
        bool result = false;
        op([&](bool ok) {
            ++calls;
            result = ok;
        });
        // Waits for the first call, whether op answered at once or later from the event loop.
        waitUntil([&] { return calls > 0; });
        // A second call would come from the event loop too.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        // QCOMPARE returns from the function it is written in, so it sits in a lambda called at
        // once: a failure is recorded by QTest and run still returns a bool.
        [&] { QCOMPARE(calls, 1); }();
        return result;
    }
    // An empty string when no box was shown, so a check against it fails with a message instead of
    // reading an empty list.
    QString lastBox() const { return m_boxes.isEmpty() ? QString() : QString::fromStdString(m_boxes.last().text); }

private Q_SLOTS:
    void initTestCase()
    {
        // TMPDIR is put under the folder returned here, so temporary files land where
        // passwordKeptOnlyInTheStore searches for passwords.
        m_base = isolateUserFolders();
        qputenv("TMPDIR", (m_base + "/tmp").toLocal8Bit());
        // Loads the settings under the name "test"; passwordKeptOnlyInTheStore loads them again by
        // the same name.
        PersistantData::LoadAll("test");
        // The rig is started in the temporary folder for kHost, and both its start and the route
        // are verified before any test runs.
        m_rig = std::make_unique<Rig>(m_root.path(), QStringList{kHost});
        QVERIFY(m_rig->isRunning());
        QVERIFY(m_rig->routeHost(kHost));
        CServiceHosts::web_service_host = kHost;
        // Its secrets map is what the password tests read to see what was kept.
        m_store = std::make_unique<FakeCredentialStore>();
        m_shell = std::make_unique<TestShell>();
        // Each box is recorded and answered with button 0 when it takes an answer, so no test
        // waits on a dialog.
        setMessageBoxPresenter([this](CMessageBoxRequest &box) {
            m_boxes << box;
            if (box.answer)
                box.answer(0);
        });
    }
    void init()
    {
        // Each test starts with an empty rig record and a service holding one account; the rows
        // expecting a name or address in use rely on it.
        m_rig->clear();
        QCOMPARE(accountCommand({{"op", "reset"}})["ok"].toBool(), true);
        accountCommand({{"op", "add"}, {"user", "Walker"}, {"password", "pass-1234"}, {"email", "w@example.org"}});
        m_boxes.clear();
        // The shared account and the store are emptied too, since one test's sign-in would
        // otherwise carry over.
        account.user_name.clear();
        account.password.clear();
        account.save_password = false;
        m_store->secrets.clear();
    }
    // After every test the shell must no longer report itself busy.
    void cleanup() { QVERIFY(!m_shell->appBusy()); }

    void check_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // force is sent to the service as op "force" to make it give a chosen reply; an empty
        // object lets the service answer from its accounts.
        QTest::addColumn<QJsonObject>("force");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("userAfter");
        QTest::addColumn<bool>("passwordKept");
        const QJsonObject none;
        // The typed name differs in case from the stored one, the check succeeds, and the name
        // stays as typed.
        QTest::newRow("accepted, spelled alike after normalising")
            << "walker" << "pass-1234" << none << true << "" << "walker" << true;
        // A spelling sent back by the service replaces the typed name.
        QTest::newRow("accepted, the service's spelling differs")
            << "walker" << "pass-1234" << QJsonObject{{"reply", 0}, {"spelling", "Walker.Smith"}} << true << ""
            << "Walker.Smith" << true;
        // An empty spelling leaves the typed name in place.
        QTest::newRow("accepted, no spelling given") << "walker" << "pass-1234"
                                                     << QJsonObject{{"reply", 0}, {"spelling", ""}} << true << ""
                                                     << "walker" << true;
        // Status 4 and 5 show their own message and drop the password, so passwordKept is false.
        QTest::newRow("4: unknown user") << "Walter" << "pass-1234" << none << false << kUserWrong << "Walter" << false;
        QTest::newRow("5: wrong password") << "Walker" << "pass-9999" << none << false << kPasswordWrong << "Walker"
                                           << false;
        // An unknown status gets the network message but keeps the password and the sign-in.
        QTest::newRow("7: another status") << "Walker" << "pass-1234" << QJsonObject{{"reply", 7}} << false << kNetwork
                                           << "Walker" << true;
        // A reply with no room for a status is handled like an unknown status.
        QTest::newRow("reply too short for a status") << "Walker" << "pass-1234"
                                                      << QJsonObject{{"reply", 0}, {"short", true}} << false
                                                      << kNetwork << "Walker" << true;
    }
    // Status 4 and 5 also drop the refused password: the user is not left
    // signed in with it.
    void check()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QJsonObject, force);
        QFETCH(bool, result);
        QFETCH(QString, message);
        QFETCH(QString, userAfter);
        QFETCH(bool, passwordKept);
        // The row's object is a copy from QFETCH, so adding "op" changes only this run.
        if (!force.isEmpty()) {
            force["op"] = "force";
            accountCommand(force);
        }
        account.user_name = user.toStdString();
        account.password = password.toStdString();
        QCOMPARE(run([&](auto done) { account.CheckLogin(OV_HWND(), done); }), result);
        QCOMPARE(QString::fromStdString(account.user_name), userAfter);
        // In every row, whether a password remains and whether the account counts as signed in are
        // expected to agree.
        QCOMPARE(account.password.empty(), !passwordKept);
        QCOMPARE(account.IsSignedIn(), passwordKept);
        if (message.isEmpty())
            QVERIFY(m_boxes.isEmpty());
        else
            QVERIFY2(lastBox().contains(message), qPrintable(lastBox()));
        // Each check sends exactly one request, with the user and password as they were typed and
        // a reserved field of 0.
        const QJsonArray log = serviceLog();
        QCOMPARE(log.size(), 1);
        const QJsonObject req = log[0].toObject();
        QCOMPARE(req["request"].toString(), "check");
        QCOMPARE(req["user"].toString(), user);
        QCOMPARE(req["password"].toString(), password);
        QCOMPARE(req["reserved"].toInt(), 0);
    }

    // A server error, and a name and password beyond ASCII (each UTF-8 byte
    // a sign-extended unit) that the service's reader takes as sent.
    void checkServerErrorAndNonAscii()
    {
        // A single 500 reply on the service path; with count 1 the second check below reaches the
        // service again.
        m_rig->fault({{"path", CUserAccount::kServicePath}, {"status", 500}, {"count", 1}});
        account.user_name = "Walker";
        account.password = "pass-1234";
        QVERIFY(!run([&](auto done) { account.CheckLogin(OV_HWND(), done); }));
        QVERIFY(lastBox().contains(kNetwork));
        // A server error leaves the credentials in place, as status 7 does.
        QVERIFY(account.IsSignedIn());

        // The stored name differs in case from the one typed below; after success the typed name
        // stays and the logged password matches what was sent.
        accountCommand({{"op", "add"}, {"user", "Jörg Åström"}, {"password", "pässwörd€"}});
        account.user_name = "jörg åström";
        account.password = "pässwörd€";
        QVERIFY(run([&](auto done) { account.CheckLogin(OV_HWND(), done); }));
        QCOMPARE(account.user_name, std::string("jörg åström"));
        QCOMPARE(serviceLog().last().toObject()["password"].toString(), QString("pässwörd€"));
    }

    void checkWithoutPasswordAsksNothing()
    {
        account.user_name = "Walker";
        // With no password, CheckLogin fails with one "Message" box and sends nothing.
        QVERIFY(!run([&](auto done) { account.CheckLogin(OV_HWND(), done); }));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].title, std::string("Message"));
        QCOMPARE(lastBox(), QString("You must provide a user name and password to access your account."));
        QVERIFY(m_rig->requests().isEmpty());
    }

    void loginIfNeeded()
    {
        int shown = 0;
        // Counts how often the sign-in dialog would be shown and reports success at once.
        CUserAccount::setSignInPresenter([&](OV_HWND, CUserAccount &, std::function<void(bool)> done) {
            ++shown;
            done(true);
            return true;
        });
        account.user_name = "Walker";
        account.password = "pass-1234";
        // With a password present no dialog is shown; after clearing it the dialog is shown once,
        // and neither case sends a request.
        QVERIFY(run([&](auto done) { account.LoginIfNeeded(OV_HWND(), done); }));
        QCOMPARE(shown, 0);
        account.password.clear();
        QVERIFY(run([&](auto done) { account.LoginIfNeeded(OV_HWND(), done); }));
        QCOMPARE(shown, 1);
        QVERIFY(m_rig->requests().isEmpty());
        // No dialog can be shown: false, once.
        CUserAccount::setSignInPresenter([](OV_HWND, CUserAccount &, std::function<void(bool)>) { return false; });
        // A presenter that returns false means no dialog could be shown, and LoginIfNeeded reports
        // false exactly once, as run checks.
        QVERIFY(!run([&](auto done) { account.LoginIfNeeded(OV_HWND(), done); }));
        CUserAccount::setSignInPresenter(nullptr);
        // With the presenter cleared, Login reports false.
        QVERIFY(!run([&](auto done) { account.Login(OV_HWND(), done); }));
    }

    void create_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QJsonObject>("force");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("message");
        const QJsonObject none;
        QTest::newRow("0: created") << "Newbie" << "secret-77" << "n@example.org" << none << true << "";
        // Differs only in case from the account init adds, and is refused as in use.
        QTest::newRow("2: name in use") << "walker" << "secret-77" << "n@example.org" << none << false
                                        << "This user name is already in use.\nIf this is your account";
        QTest::newRow("3: password too short") << "Newbie" << "abc" << "n@example.org" << none << false
                                               << "The password must be at least 4 letters or numbers";
        // The address of the account init adds.
        QTest::newRow("13: e-mail in use") << "Newbie" << "secret-77" << "w@example.org" << none << false
                                           << "An account already exists with the same email address.";
        QTest::newRow("14: e-mail not valid") << "Newbie" << "secret-77" << "n@localhost" << none << false
                                              << "Invalid email address. You must provide a valid email";
        // An unknown code is shown with its number; a reply too short for a code shows -1.
        QTest::newRow("another code") << "Newbie" << "secret-77" << "n@example.org" << QJsonObject{{"reply", 99}}
                                      << false << "The server returned error code 99";
        QTest::newRow("reply too short for a code")
            << "Newbie" << "secret-77" << "n@example.org" << QJsonObject{{"reply", 0}, {"short", true}} << false
            << "The server returned error code -1";
    }
    // A refused creation empties the password and keeps the user ID.
    void create()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, email);
        QFETCH(QJsonObject, force);
        QFETCH(bool, result);
        QFETCH(QString, message);
        if (!force.isEmpty()) {
            force["op"] = "force";
            accountCommand(force);
        }
        // Always an empty company and opt-in false here; createChecksTheAddressFirst covers the
        // other values.
        QCOMPARE(run([&](auto done) {
                     account.CreateAccount(OV_HWND(), user.toStdString(), password.toStdString(), "Full Näme",
                                           "", email.toStdString(), false, done);
                 }),
                 result);
        // The requested name is taken even when refused; the password only when the account was
        // created.
        QCOMPARE(QString::fromStdString(account.user_name), user);
        QCOMPARE(QString::fromStdString(account.password), result ? password : QString());
        if (message.isEmpty())
            QVERIFY(m_boxes.isEmpty());
        else
            QVERIFY2(lastBox().startsWith(message), qPrintable(lastBox()));
        // Exactly one "create" request, carrying every field as passed, 0 for opt-in and reserved,
        // and the language "English".
        const QJsonArray log = serviceLog();
        QCOMPARE(log.size(), 1);
        const QJsonObject req = log[0].toObject();
        QCOMPARE(req["request"].toString(), "create");
        QCOMPARE(req["user"].toString(), user);
        QCOMPARE(req["password"].toString(), password);
        QCOMPARE(req["full_name"].toString(), QString("Full Näme"));
        QCOMPARE(req["company"].toString(), QString());
        QCOMPARE(req["email"].toString(), email);
        QCOMPARE(req["opt_in"].toInt(), 0);
        QCOMPARE(req["reserved"].toInt(), 0);
        QCOMPARE(req["language"].toString(), QString("English"));
    }

    void createChecksTheAddressFirst()
    {
        account.user_name = "Old";
        account.password = "old-pass";
        // An address without "@" is refused before anything is sent: one "Problem" box, no
        // request, and the old name and password untouched.
        QVERIFY(!run([&](auto done) {
            account.CreateAccount(OV_HWND(), "Newbie", "secret-77", "N", "Firm", "no-at-sign", true, done);
        }));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].title, std::string("Problem"));
        QVERIFY(lastBox().startsWith("You must provide a valid email address."));
        QVERIFY(m_rig->requests().isEmpty());
        QCOMPARE(account.user_name, std::string("Old"));
        QCOMPARE(account.password, std::string("old-pass"));

        // The company before the address, the news choice as one byte.
        QVERIFY(run([&](auto done) {
            account.CreateAccount(OV_HWND(), "Newbie", "secret-77", "N", "Firm", "n@example.org", true, done);
        }));
        // With the address accepted, the request carries the company and 1 for the opt-in passed
        // as true.
        const QJsonObject req = serviceLog().last().toObject();
        QCOMPARE(req["company"].toString(), QString("Firm"));
        QCOMPARE(req["email"].toString(), QString("n@example.org"));
        QCOMPARE(req["opt_in"].toInt(), 1);
    }

    void createWhenThePostFails()
    {
        // Every post to the service path is dropped: the network message is shown and the password
        // emptied.
        m_rig->fault({{"path", CUserAccount::kServicePath}, {"drop", true}});
        QVERIFY(!run([&](auto done) {
            account.CreateAccount(OV_HWND(), "Newbie", "secret-77", "N", "", "n@example.org", false, done);
        }));
        QVERIFY(lastBox().contains(kNetwork));
        QVERIFY(account.password.empty());
    }

    // Where the password goes: with the choice on, into the credential store
    // after a good check and out of it after a refusal or a sign-out; never
    // into a file under the profile or temporary folders, whatever happened.
    void passwordKeptOnlyInTheStore()
    {
        // Three distinct passwords, so filesHolding can tell which one reached a file.
        const QString good = QStringLiteral("pass-1234");
        const QString refused = QStringLiteral("Refused-Pw-4711");
        const QString created = QStringLiteral("Created-Pw-0815");
        // A good check with saving on puts the password in the store under kPasswordKey.
        QVERIFY(run([&](auto done) { account.SetLogin(OV_HWND(), "Walker", good.toStdString(), true, done); }));
        QCOMPARE(m_store->secrets[CUserAccount::kPasswordKey], good.toStdString());
        // The settings file is written, yet no file under m_base holds the password.
        QVERIFY(PersistantData::SaveAll());
        QVERIFY(QFile::exists(QString::fromStdString(PersistantData::Filename())));
        QCOMPARE(filesHolding(m_base, good), QStringList());

        // The settings hold the name and the choice, read back on start.
        account.user_name.clear();
        // After clearing the fields, reloading brings back the name and the save choice from the
        // settings; the password comes back only with LoadData, from the store.
        account.save_password = false;
        account.password.clear();
        PersistantData::LoadAll("test");
        QCOMPARE(account.user_name, std::string("Walker"));
        QVERIFY(account.save_password);
        account.LoadData();
        QCOMPARE(account.password, good.toStdString());

        // A refused password is dropped, from memory and from the store.
        QVERIFY(!run([&](auto done) { account.SetLogin(OV_HWND(), "Walker", refused.toStdString(), true, done); }));
        // The refused password leaves the account signed out and the store empty.
        QVERIFY(!account.IsSignedIn());
        QVERIFY(m_store->secrets.empty());
        // "walker" is in use, so this creation fails; the next, under a new name, signs in and
        // stores its password.
        QVERIFY(!run([&](auto done) {
            account.CreateAccount(OV_HWND(), "walker", created.toStdString(), "N", "", "x@example.org", false, done);
        }));
        QVERIFY(run([&](auto done) {
            account.CreateAccount(OV_HWND(), "Created", created.toStdString(), "N", "", "c@example.org", false, done);
        }));
        QVERIFY(account.IsSignedIn());
        QCOMPARE(m_store->secrets[CUserAccount::kPasswordKey], created.toStdString());
        // After saving again, none of the three passwords is in any file.
        PersistantData::SaveAll();
        for (const QString &secret : {good, refused, created})
            QCOMPARE(filesHolding(m_base, secret), QStringList());

        // With the choice off nothing is kept; a sign-out forgets all.
        QVERIFY(run([&](auto done) { account.SetLogin(OV_HWND(), "Walker", good.toStdString(), false, done); }));
        // Signing in with saving off leaves the store empty; turning the choice on and saving puts
        // the password back.
        QVERIFY(m_store->secrets.empty());
        account.save_password = true;
        account.SaveData();
        QVERIFY(!m_store->secrets.empty());
        // Sign-out clears the sign-in, the save choice and the store, so a later LoadData finds no
        // password.
        account.SignOut();
        QVERIFY(!account.IsSignedIn());
        QVERIFY(!account.save_password);
        QVERIFY(m_store->secrets.empty());
        account.LoadData();
        QVERIFY(account.password.empty());
    }
};

// Runs the test class without creating a GUI application object.
QTEST_GUILESS_MAIN(tst_UserAccount)
#include "tst_UserAccount.moc"
