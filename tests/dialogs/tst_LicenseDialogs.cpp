// The Sign-in and Create Account dialogs in their real QML, driven with keys
// and clicks in a real window, against the account service played by the
// rig: cancelling, a refused sign-in, refused creations, a creation that
// closes both dialogs, and replies that arrive after their dialog closed.
// Screenshots go to tst_LicenseDialogs_shots/ beside the test program.
#include "dialogs/Dlg_license_login.h"
#include "overlays/UserAccount.h"

#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "core/ServiceHosts.h"
#include "ui/Dialog.h"
#include "support/DialogHost.h"
#include "support/QmlWarnings.h"
#include "overlays/FakeCredentialStore.h"
#include "support/Rig.h"
#include "support/TestShell.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QQmlProperty>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ovtest;

namespace {

// A host under the .invalid top-level domain, which public DNS never resolves. The rig is started
// for it and routes it, and the account code gets it as its service host.
const char *kHost = "account.orvane.invalid";

// Searches all descendants of `root` by object name. It returns nullptr for a null root or when no
// item matches.
QQuickItem *namedLicenseDialogs(QObject *root, const char *name)
{
    return root ? root->findChild<QQuickItem *>(QString::fromLatin1(name)) : nullptr;
}

// The item's centre in window coordinates, used by every mouse click.
QPoint sceneCentre(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

// Each test opens its own Sign-in dialog. The rig, fake credential store, shell and global account
// are shared, and init resets the service, the account and the recorded boxes and answers.
class tst_LicenseDialogs : public QObject
{
    Q_OBJECT
    QString m_base;
    QTemporaryDir m_root;
    // Holds the wm-ready marker that the window manager's startup command creates.
    QTemporaryDir m_work;
    QString m_shots;
    // Set only on xcb. When present, the window can also be waited on to become active and take
    // keys.
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<Rig> m_rig;
    std::unique_ptr<FakeCredentialStore> m_store;
    std::unique_ptr<TestShell> m_shell;
    std::unique_ptr<QQuickItem> m_anchor;
    // Each message box the program asked for, in order. The presenter answers each with button 0
    // at once.
    QList<CMessageBoxRequest> m_boxes;
    // The sign-in's answers, in order.
    QList<bool> m_answers;
    // A reference to the global account, so changes here reach the dialogs that read it.
    CUserAccount &account = g_user_account;

    QQuickWindow *window() const { return DialogHost::instance().window(); }

    // Adds "cmd":"account" to the command, sends it to the rig, and returns the rig's JSON reply.
    QJsonObject accountCommand(QJsonObject cmd)
    {
        cmd["cmd"] = "account";
        return m_rig->command(cmd);
    }
    // The number of requests the account service logged since init reset it. A refused sign-in
    // followed by an accepted one gives 2.
    int serviceRequests() { return accountCommand({{"op", "log"}})["log"].toArray().size(); }

    bool waitOpen(COVDialog *dialog)
    {
        // Open means the frame named dlgFixedSize exists and its isTransitioning is false within
        // kHangMs. The result is false for a null dialog or a missing frame.
        QQuickItem *frame = dialog ? dialog->findChild<QQuickItem *>("dlgFixedSize") : nullptr;
        return frame && QTest::qWaitFor([&] { return !frame->property("isTransitioning").toBool(); }, kHangMs);
    }
    static bool waitGone(QPointer<COVDialog> dialog)
    {
        // A QPointer turns null once the dialog object is deleted, which is how a closed dialog is
        // seen.
        return QTest::qWaitFor([&] { return dialog.isNull(); }, kHangMs);
    }

    CDlg_license_login *openSignIn()
    {
        // Login's callback appends each answer to m_answers, so tests can check it came exactly
        // once and with which value.
        account.Login(OV_HWND(m_anchor.get()), [this](bool ok) { m_answers << ok; });
        auto *d = COVDialog::findLive<CDlg_license_login>();
        return d && waitOpen(d) ? d : nullptr;
    }
    CDlg_license_create *openCreate(CDlg_license_login *login)
    {
        // Opens Create Account through the sign-in's own button, so the sign-in stays behind it.
        // It returns nullptr if the button or the new dialog is missing.
        QQuickItem *button = namedLicenseDialogs(login, "createButton");
        if (!button)
            return nullptr;
        QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentre(button));
        auto *d = COVDialog::findLive<CDlg_license_create>();
        return d && waitOpen(d) ? d : nullptr;
    }

    void click(QObject *dialog, const char *name)
    {
        QQuickItem *item = namedLicenseDialogs(dialog, name);
        // The item's name is the failure message, so a missing, hidden or disabled control is
        // named.
        QVERIFY2(item && item->isVisible(), name);
        QVERIFY2(item->isEnabled(), name);
        QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentre(item));
    }
    // Clicks into the field, empties it and types `text`.
    void type(QObject *dialog, const char *name, const QString &text)
    {
        QQuickItem *field = namedLicenseDialogs(dialog, name);
        QVERIFY2(field, name);
        // The click gives the field focus; Ctrl+A then Delete empties any text it held, such as a
        // prefilled user name.
        QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentre(field));
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window(), Qt::Key_Delete);
        if (!text.isEmpty())
            typeKeys(text);
        // Confirms the field took exactly the text typed, with nothing refused or left over.
        QCOMPARE(field->property("text").toString(), text);
    }
    // Types ASCII text into the window's focused item, key by key.
    void typeKeys(const QString &text)
    {
        // toLatin1 gives the char that keyClick turns into a key, which holds only for Latin-1
        // text.
        for (QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }
    QString text(QObject *dialog, const char *name) { return namedLicenseDialogs(dialog, name)->property("text").toString(); }

    void shoot(const QString &name)
    {
        // Grabs the whole host window, with any dialogs over it.
        QImage image = window()->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(m_shots + "/" + name + ".png"));
    }

    void fillCreate(CDlg_license_create *d, const QString &user, const QString &password)
    {
        // The password is typed twice, identically, so the match hint is gone; the name and email
        // are fixed values.
        type(d, "userField", user);
        type(d, "passwordField", password);
        type(d, "retypeField", password);
        type(d, "nameField", "Jo Walker");
        type(d, "emailField", "jo@example.org");
    }

public Q_SLOTS:
    // Stands in for the web browser.
    void openUrl(const QUrl &url) { m_urls << url; }

private:
    // URLs handed to openUrl, in order; webPages compares them as a list.
    QList<QUrl> m_urls;

private Q_SLOTS:
    void initTestCase()
    {
        // isolateUserFolders returns the base folder that filesHolding later searches for
        // passwords.
        m_base = isolateUserFolders();
        // Points TMPDIR under the base, so temporary files also fall inside that search.
        qputenv("TMPDIR", (m_base + "/tmp").toLocal8Bit());
        ovtest::trapQmlWarnings();
        PersistantData::LoadAll("test");
        // Under xcb, openbox runs as the window manager. Its startup command touches wm-ready, and
        // the test waits for that file before waiting for the window.
        if (qgetenv("QT_QPA_PLATFORM") == "xcb") {
            const QString openbox = QStandardPaths::findExecutable("openbox");
            QVERIFY2(!openbox.isEmpty(), "openbox is needed as the window manager");
            const QString ready = m_work.filePath("wm-ready");
            m_windowManager = std::make_unique<QProcess>();
            m_windowManager->start(openbox, {"--sm-disable", "--startup", "touch " + ready});
            QVERIFY(m_windowManager->waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), kHangMs);
        }
        installDialogPresenters();
        // Records each box and answers it at once with button 0, so no box waits on screen.
        // refusalInTheMessageBox swaps this presenter out for the real box.
        setMessageBoxPresenter([this](CMessageBoxRequest &box) {
            m_boxes << box;
            if (box.answer)
                box.answer(0);
        });
        CDlg_license_login::install();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        if (m_windowManager)
            QVERIFY(QTest::qWaitForWindowActive(window()));
        m_anchor = std::make_unique<QQuickItem>();
        DialogHost::instance().adopt(m_anchor.get());
        m_anchor->setPosition(QPointF(120, 90));
        // Screenshots go beside the test program; mkpath creates the folder when missing.
        m_shots = QCoreApplication::applicationDirPath() + "/tst_LicenseDialogs_shots";
        QVERIFY(QDir().mkpath(m_shots));

        // Starts the rig for kHost under m_root, routes kHost to it, and names kHost as the
        // service host the account code contacts.
        m_rig = std::make_unique<Rig>(m_root.path(), QStringList{kHost});
        QVERIFY(m_rig->isRunning());
        QVERIFY(m_rig->routeHost(kHost));
        CServiceHosts::web_service_host = kHost;
        // Saved passwords land in this store's secrets, which tests read and init empties.
        m_store = std::make_unique<FakeCredentialStore>();
        m_shell = std::make_unique<TestShell>();
    }

    void cleanupTestCase()
    {
        if (m_windowManager) {
            m_windowManager->terminate();
            m_windowManager->waitForFinished();
        }
    }

    void init()
    {
        // Every test starts with an empty rig and a service holding the single user Walker with
        // password pass-1234.
        m_rig->clear();
        accountCommand({{"op", "reset"}});
        accountCommand({{"op", "add"}, {"user", "Walker"}, {"password", "pass-1234"}, {"email", "w@example.org"}});
        m_boxes.clear();
        m_answers.clear();
        account.user_name.clear();
        account.password.clear();
        account.save_password = false;
        m_store->secrets.clear();
    }

    void cleanup()
    {
        // Like the other suite's cleanup, plus a check that the shell shows no request still busy.
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        QTRY_VERIFY(DialogHost::instance().dialogLayer()->childItems().isEmpty());
        QVERIFY(!m_shell->appBusy());
    }

    // The back button and Escape answer false, once, and ask nothing.
    void cancel_data()
    {
        // true presses Escape; false clicks the back button.
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("back button") << false;
    }
    void cancel()
    {
        QFETCH(bool, escape);
        // With a name already held, the dialog opens showing it and puts the focus in the password
        // field.
        account.user_name = "Walker";
        QPointer<COVDialog> d = openSignIn();
        QVERIFY(d);
        // A name held: the password field has the focus, the name is shown.
        QCOMPARE(text(d, "userField"), QString("Walker"));
        QTRY_VERIFY(namedLicenseDialogs(d, "passwordField")->hasActiveFocus());
        if (escape) {
            QTest::keyClick(window(), Qt::Key_Escape);
        } else {
            QQuickItem *frame = d->findChild<QQuickItem *>("dlgFixedSize");
            QQuickItem *back = nullptr;
            // The back button is the visible button in the frame whose icon source contains
            // "Arrow_Left".
            for (QQuickItem *b : frame->findChildren<QQuickItem *>())
                if (b->inherits("QQuickAbstractButton") && b->isVisible() &&
                    QQmlProperty::read(b, "icon.source").toString().contains("Arrow_Left")) {
                    back = b;
                    break;
                }
            QVERIFY(back);
            QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentre(back));
        }
        QVERIFY(waitGone(d));
        // Exactly one answer, false.
        QCOMPARE(m_answers, QList<bool>{false});
        // Cancelling sends nothing to the service.
        QCOMPARE(serviceRequests(), 0);
    }

    // The button waits for both fields; Return without them moves on to the
    // password field; a refused password leaves the dialog open with its
    // status after the account's message, and a second try gets in.
    void refusedThenAccepted()
    {
        CDlg_license_login *d = openSignIn();
        QVERIFY(d);
        QTRY_VERIFY(namedLicenseDialogs(d, "userField")->hasActiveFocus());
        // Sign-in stays disabled while a field is empty. The paste button shows only for an empty
        // user field and goes once text is typed.
        QVERIFY(!namedLicenseDialogs(d, "signInButton")->isEnabled());
        QVERIFY(!namedLicenseDialogs(d, "statusLabel")->isVisible());
        QVERIFY(namedLicenseDialogs(d, "userPaste")->isVisible());
        shoot("sign-in-empty");
        typeKeys("Walker");
        QVERIFY(!namedLicenseDialogs(d, "userPaste")->isVisible());
        // Return with the password still empty moves the focus on and sends no request.
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY(namedLicenseDialogs(d, "passwordField")->hasActiveFocus());
        QVERIFY(!namedLicenseDialogs(d, "signInButton")->isEnabled());
        typeKeys("wrong-pw");
        QVERIFY(namedLicenseDialogs(d, "signInButton")->isEnabled());
        QVERIFY(namedLicenseDialogs(d, "eyeButton")->isVisible());
        shoot("sign-in");
        click(d, "signInButton");
        // The status changes after the message box came. m_boxes holds one entry whose text starts
        // with the service's message.
        QTRY_COMPARE(d->status, QString("Login failed"));
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(QString::fromStdString(m_boxes[0].text).startsWith("The Password is not correct."));
        QVERIFY(namedLicenseDialogs(d, "statusLabel")->isVisible());
        // The dialog stays open and no answer has been given yet.
        QVERIFY(!d->closed);
        QVERIFY(m_answers.isEmpty());
        QVERIFY(!account.IsSignedIn());
        shoot("sign-in-refused");

        // Shown in the clear by the eye button, which then goes.
        QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentre(namedLicenseDialogs(d, "eyeButton")));
        // echoMode 0 is TextInput.Normal, so the password shows in the clear, and the eye button
        // hides.
        QCOMPARE(namedLicenseDialogs(d, "passwordField")->property("echoMode").toInt(), 0);
        QVERIFY(!namedLicenseDialogs(d, "eyeButton")->isVisible());
        type(d, "passwordField", "pass-1234");
        // Ticks the box that keeps the password.
        QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentre(namedLicenseDialogs(d, "saveBox")));
        QPointer<COVDialog> gone(d);
        QTest::keyClick(window(), Qt::Key_Return);
        QVERIFY(waitGone(gone));
        QCOMPARE(m_answers, QList<bool>{true});
        QVERIFY(account.IsSignedIn());
        QVERIFY(account.save_password);
        // The password is kept only in the fake store, under kPasswordKey.
        QCOMPARE(m_store->secrets[CUserAccount::kPasswordKey], std::string("pass-1234"));
        // Two requests reached the service: the refused one and the accepted one.
        QCOMPARE(serviceRequests(), 2);
        // No file under the isolated base holds either password.
        QCOMPARE(filesHolding(m_base, "pass-1234"), QStringList());
        QCOMPARE(filesHolding(m_base, "wrong-pw"), QStringList());
    }

    // The account's message in the program's own message box, over the
    // Sign-in dialog; after its OK the dialog takes the keys again.
    void refusalInTheMessageBox()
    {
        // setMessageBoxPresenter returns the recording presenter it replaces.
        // installDialogPresenters then brings back the real box, and the recording presenter is
        // restored at the end.
        MessageBoxPresenter capturing = setMessageBoxPresenter(nullptr);
        installDialogPresenters();
        CDlg_license_login *d = openSignIn();
        QVERIFY(d);
        type(d, "userField", "Walker");
        type(d, "passwordField", "wrong-pw");
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY(COVDialog::findLive<CMessageBoxDlg>());
        auto *box = COVDialog::findLive<CMessageBoxDlg>();
        QVERIFY(waitOpen(box));
        QVERIFY(box->getMessage().startsWith("The Password is not correct."));
        QCOMPARE(d->status, QString("Login failed"));
        shoot("sign-in-message");
        QPointer<COVDialog> boxGone(box);
        // button0 is the box's OK.
        QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentre(namedLicenseDialogs(box, "button0")));
        QVERIFY(waitGone(boxGone));
        // With the box gone, the focus returns to the password field.
        QTRY_VERIFY(namedLicenseDialogs(d, "passwordField")->hasActiveFocus());
        type(d, "passwordField", "pass-1234");
        QPointer<COVDialog> gone(d);
        QTest::keyClick(window(), Qt::Key_Return);
        QVERIFY(waitGone(gone));
        QCOMPARE(m_answers, QList<bool>{true});
        setMessageBoxPresenter(capturing);
    }

    // The paste buttons fill an empty field from the clipboard.
    void paste()
    {
        CDlg_license_login *d = openSignIn();
        QVERIFY(d);
        // The clipboard is filled after opening, with the focus already in the user field.
        QGuiApplication::clipboard()->setText("Walker");
        QTRY_VERIFY(namedLicenseDialogs(d, "userField")->hasActiveFocus());
        // The paste button fills the empty field, and the focus moves on to the password.
        QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentre(namedLicenseDialogs(d, "userPaste")));
        QTRY_COMPARE(text(d, "userField"), QString("Walker"));
        QTRY_VERIFY(namedLicenseDialogs(d, "passwordField")->hasActiveFocus());
    }

    // Refused creations keep the Create Account dialog open with its status;
    // the button waits for matching passwords.
    void creationRefused_data()
    {
        // The columns are the user and password typed, and the start of the service's message.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // "walker" differs from the existing "Walker" only in case, and the service the rig plays
        // refuses it as in use.
        QTest::newRow("2: name in use") << "walker" << "secret-77" << "This user name is already in use.";
        // "abc" is three characters long, too short for the service.
        QTest::newRow("3: password too short") << "Newbie" << "abc" << "The password must be at least 4";
    }
    void creationRefused()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, message);
        CDlg_license_login *login = openSignIn();
        QVERIFY(login);
        type(login, "userField", user);
        // The user name typed in the sign-in carries over to the new dialog.
        CDlg_license_create *d = openCreate(login);
        QVERIFY(d);
        QCOMPARE(text(d, "userField"), user);
        // The status the create dialog opens with.
        QCOMPARE(d->status, QString("Do not create more than one account"));
        QTRY_VERIFY(namedLicenseDialogs(d, "passwordField")->hasActiveFocus());
        type(d, "passwordField", password);
        // The retype has an extra "x", so the passwords differ.
        type(d, "retypeField", password + "x");
        // The length hint shows for passwords under 6 characters: yes for "abc", no for the 9 of
        // "secret-77".
        QVERIFY(namedLicenseDialogs(d, "lengthHint")->isVisible() == (password.size() < 6));
        type(d, "nameField", "Jo Walker");
        QVERIFY(namedLicenseDialogs(d, "matchHint")->isVisible());
        type(d, "emailField", "jo@example.org");
        // The button stays disabled while the passwords differ.
        QVERIFY(!namedLicenseDialogs(d, "createButton")->isEnabled());
        type(d, "retypeField", password);
        QVERIFY(namedLicenseDialogs(d, "createButton")->isEnabled());
        // Only the long-password row keeps a screenshot.
        if (password.size() >= 6)
            shoot("create-account");
        click(d, "createButton");
        QTRY_COMPARE(d->status, QString("Failed to create account"));
        // value(0) yields an empty request when no box came, so the check fails instead of reading
        // past the list.
        QVERIFY(QString::fromStdString(m_boxes.value(0).text).startsWith(message));
        QVERIFY(!d->closed && !login->closed);
        QVERIFY(m_answers.isEmpty());
        // Nothing is stored for the password, while the user name stays as typed.
        QVERIFY(account.password.empty());
        QCOMPARE(QString::fromStdString(account.user_name), user);
    }

    // Return walks to the first field that still stops the creation.
    void createReturnKey()
    {
        CDlg_license_login *login = openSignIn();
        QVERIFY(login);
        type(login, "userField", "Newbie");
        CDlg_license_create *d = openCreate(login);
        QVERIFY(d);
        QTRY_VERIFY(namedLicenseDialogs(d, "passwordField")->hasActiveFocus());
        type(d, "userField", "Newbie");
        // Presses Return and waits until the named field holds the focus.
        const auto returnGoesTo = [&](const char *field) {
            QTest::keyClick(window(), Qt::Key_Return);
            return QTest::qWaitFor([&] { return namedLicenseDialogs(d, field)->hasActiveFocus(); }, kHangMs);
        };
        QVERIFY(returnGoesTo("passwordField"));
        typeKeys("secret-77");
        QVERIFY(returnGoesTo("retypeField"));
        // "secret-7" does not match "secret-77", so Return stays in the retype field. Adding "7"
        // makes them match, and Return then moves to the name.
        typeKeys("secret-7");
        QVERIFY(returnGoesTo("retypeField"));
        typeKeys("7");
        QVERIFY(returnGoesTo("nameField"));
        typeKeys("Jo");
        QVERIFY(returnGoesTo("emailField"));
        // No Return sent a request, since a field was always still missing.
        QCOMPARE(serviceRequests(), 0);
    }

    // The web pages for a forgotten password and the privacy policy open in
    // the browser: the pages of the service host unless a setting names them.
    void webPages()
    {
        // https links go to openUrl, which records them instead of opening a browser.
        QDesktopServices::setUrlHandler("https", this, "openUrl");
        CDlg_license_create::privacy_url = "https://example.org/privacy";
        CDlg_license_login *login = openSignIn();
        QVERIFY(login);
        // No setting names the reset page, so it is built from the service host.
        click(login, "resetButton");
        CDlg_license_create *d = openCreate(login);
        QVERIFY(d);
        click(d, "privacyButton");
        // Cleared and unset before the comparison, so a failed compare leaves neither behind for
        // later tests.
        CDlg_license_create::privacy_url.clear();
        QDesktopServices::unsetUrlHandler("https");
        // The reset page first, then the privacy page from the setting.
        QCOMPARE(m_urls, (QList<QUrl>{QUrl(QString("https://%1/account/reset-password").arg(kHost)),
                                      QUrl("https://example.org/privacy")}));
    }

    // A created account closes the Create Account dialog and the Sign-in
    // dialog behind it, which answers true: a waiting sync goes on.
    void creationClosesBoth()
    {
        QPointer<CDlg_license_login> login = openSignIn();
        QVERIFY(login);
        QPointer<CDlg_license_create> d = openCreate(login);
        QVERIFY(d);
        QTRY_VERIFY(namedLicenseDialogs(d, "userField")->hasActiveFocus());
        fillCreate(d, "Newbie", "secret-77");
        QMetaObject::Connection originWatch;
        bool originMoved = false;
        // Notes whether the create dialog's originChanged fires before it closes.
        originWatch = connect(d, &COVDialog::originChanged, this, [&] { originMoved = true; });
        // Return with everything filled in creates the account.
        QTest::keyClick(window(), Qt::Key_Return);
        // Both dialogs close from one Return: first the create dialog, then the sign-in behind it.
        QVERIFY(waitGone(d.data()));
        QVERIFY(waitGone(login.data()));
        QVERIFY(originMoved);
        QCOMPARE(m_answers, QList<bool>{true});
        QVERIFY(account.IsSignedIn());
        QCOMPARE(account.user_name, std::string("Newbie"));
        // The service's last log entry is the creation request, carrying the full name typed and
        // opt_in 1.
        const QJsonObject req = accountCommand({{"op", "log"}})["log"].toArray().last().toObject();
        QCOMPARE(req["request"].toString(), QString("create"));
        QCOMPARE(req["full_name"].toString(), QString("Jo Walker"));
        QCOMPARE(req["opt_in"].toInt(), 1);
    }

    // A reply that arrives after its dialog was closed touches neither the
    // dialog nor the answer already given.
    void replyAfterClose()
    {
        // The rig holds the service's reply under the tag "late" until it is released.
        m_rig->fault({{"path", CUserAccount::kServicePath}, {"hold", "late"}});
        QPointer<CDlg_license_login> login = openSignIn();
        QVERIFY(login);
        type(login, "userField", "Walker");
        type(login, "passwordField", "pass-1234");
        click(login, "signInButton");
        // The status changes as soon as the button is clicked, before any reply.
        QCOMPARE(login->status, QString("Checking login..."));
        // Waits until the request has reached the rig, so the close comes while the reply is
        // pending.
        QTRY_COMPARE(m_rig->requests().size(), 1);
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(waitGone(login.data()));
        // Escape answers false at once, without waiting for the reply.
        QCOMPARE(m_answers, QList<bool>{false});
        QVERIFY(m_rig->release("late"));
        // Once the shell is no longer busy, the released reply has been handled.
        QTRY_VERIFY(!m_shell->appBusy());
        QCOMPARE(m_answers, QList<bool>{false});

        // The same for a creation whose dialog the user left.
        m_rig->clear();
        // A second hold, under its own tag, on the cleared rig.
        m_rig->fault({{"path", CUserAccount::kServicePath}, {"hold", "late2"}});
        login = openSignIn();
        QVERIFY(login);
        QPointer<CDlg_license_create> d = openCreate(login);
        QVERIFY(d);
        fillCreate(d, "Newbie", "secret-77");
        click(d, "createButton");
        QTRY_COMPARE(m_rig->requests().size(), 1);
        // Escape closes only the create dialog.
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(waitGone(d.data()));
        QVERIFY(m_rig->release("late2"));
        QTRY_VERIFY(!m_shell->appBusy());
        // The sign-in stays open; the late creation reply does not close it.
        QVERIFY(login && !login->closed);
        // m_answers still holds only the false from the first half, since init runs only between
        // tests.
        QVERIFY(m_answers.size() == 1);
    }
};

int main(int argc, char **argv)
{
    // Draws for real on the X server of xvfb-run, not on the offscreen platform.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The QApplication is created after the platform variable is set.
    QApplication app(argc, argv);
    tst_LicenseDialogs test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_LicenseDialogs.moc"
