/*
 * Keeps the signed-in cloud account and talks to the account service for it. Login hands the work
 * to an installed sign-in presenter, and CheckLogin and CreateAccount each post one typed request
 * and read the reply in a callback. Each operation wraps its callback in Once, so overlapping
 * failure paths still report only once. SaveData writes the name and save-password settings
 * through the persistor, and keeps the password in the credential store only while saving is
 * chosen. LoadData fills the password back in from the store when it answers.
 */
#include "overlays/UserAccount.h"
#include "overlays/CredentialStore.h"

#include "core/AppShell.h"
#include "core/MessageBox.h"
#include "core/ServiceHosts.h"
#include "core/WebBinaryCGI.h"

#include <QLoggingCategory>
#include <QString>

#include <memory>

Q_LOGGING_CATEGORY(lcAccount, "ov.account")

CUserAccount g_user_account;
CUserAccount::Persistant CUserAccount::persistor;

namespace {

// Built on first use, so it exists whenever setSignInPresenter runs, even during the construction
// of other globals.
CUserAccount::SignInPresenter &signInPresenter()
{
    static CUserAccount::SignInPresenter presenter;
    return presenter;
}

const char *const kNetworkProblem =
    "There was a network problem while trying to communicate with the server. Check the connection and try again.";

// A callback that runs at most once, whoever holds a copy.
class Once
{
public:
    // Copies share one heap slot, so whichever copy is called first consumes the function for all
    // of them.
    explicit Once(std::function<void(bool)> f) : m_f(std::make_shared<std::function<void(bool)>>(std::move(f))) {}
    void operator()(bool result) const
    {
        if (!*m_f)
            return;
        // The function is moved out and the slot nulled before calling it, so a nested call made
        // from inside f finds the slot empty and does nothing.
        auto f = std::move(*m_f);
        *m_f = nullptr;
        f(result);
    }

private:
    std::shared_ptr<std::function<void(bool)>> m_f;
};

// Marks the application busy until the reply.
void setBusy(const char *label)
{
    if (IAppShell *shell = appShell())
        shell->setAppBusy(label);
}

void clearBusy()
{
    if (IAppShell *shell = appShell())
        shell->clearAppBusy();
}

CWebBinaryCGI_NB *newRequest()
{
    return new CWebBinaryCGI_NB(CServiceHosts::web_service_host.c_str(), CUserAccount::kServicePath, false, true, 0);
}

// Writes exactly four bytes of v.
void putInt(CTypeSerializer &out, int32_t v) { out.declare(&v, 4); }

void putAccountText(CTypeSerializer &out, const std::string &text)
{
    // The text goes to declare as a local copy, never as the caller's string.
    std::string t = text;
    out.declare(t);
}

// Turns a refusal code from account creation into a user message; other codes give nullptr and the
// caller shows the bare number instead.
const char *creationRefusal(int32_t code)
{
    switch (code) {
    case 2:
        return "This user name is already in use.\nIf this is your account and you have forgotten the User ID or "
               "Password, click \"<-\" and \"Reset Password\" to recover them.";
    case 3:
        return "The password must be at least 4 letters or numbers";
    case 13:
        return "An account already exists with the same email address. Please sign in to that account.\nIf you have "
               "forgotten the User ID or Password, click \"Reset Password\" to recover them.";
    case 14:
        return "Invalid email address. You must provide a valid email address. This is the only way we can help you "
               "recover your account if you forget the password.";
    default:
        return nullptr;
    }
}

} // namespace

void CUserAccount::setSignInPresenter(SignInPresenter presenter) { signInPresenter() = std::move(presenter); }

void CUserAccount::Persistant::DeclareData()
{
    // Only the name and the choice become settings; the password never enters this section.
    Declare("user_name", g_user_account.user_name);
    Declare("save_password", g_user_account.save_password);
}

QString CUserAccount::normalisedUserName(const std::string &name)
{
    // Trims the text and case-folds it, so " Bob " and "bob" both map to "bob".
    return QString::fromUtf8(name.data(), qsizetype(name.size())).trimmed().toCaseFolded();
}

void CUserAccount::SignOut()
{
    user_name.clear();
    password.clear();
    save_password = false;
    // The cleared flag makes SaveData remove any kept password from the credential store.
    SaveData();
}

void CUserAccount::LoginIfNeeded(OV_HWND hwnd, std::function<void(bool)> callback)
{
    if (IsSignedIn()) {
        // An empty callback is skipped here, while the other paths pass it to Once, which ignores
        // an empty one.
        if (callback)
            callback(true);
        return;
    }
    Login(hwnd, std::move(callback));
}

void CUserAccount::Login(OV_HWND hwnd, std::function<void(bool)> callback)
{
    const Once done(std::move(callback));
    const SignInPresenter &present = signInPresenter();
    // A presenter that fails after already calling done still reports once, because done is a
    // Once.
    if (!present || !present(hwnd, *this, done))
        done(false);
}

void CUserAccount::CheckLogin(OV_HWND hwnd, std::function<void(bool)> callback)
{
    const Once done(std::move(callback));
    if (user_name.empty() || password.empty()) {
        MessageBoxOK(hwnd, "Message", "You must provide a user name and password to access your account.");
        done(false);
        return;
    }
    // The reply callback reads user_name and password through this, so the account object must
    // outlive the request.
    CWebBinaryCGI_NB *request = newRequest();
    putInt(*request, kCheckRequest);
    putAccountText(*request, user_name);
    putAccountText(*request, password);
    putInt(*request, 0);
    setBusy("Check Login");
    request->Send([this, hwnd, done](CWebBinaryCGI_NB *reply, bool ok) {
        clearBusy();
        int32_t status = -1;
        // A missing reply and an unreadable status are both treated as a network problem.
        if (!ok || !reply->declare(&status, 4)) {
            MessageBoxOK(hwnd, "Problem", kNetworkProblem);
            done(false);
            return;
        }
        if (status == 4 || status == 5) {
            MessageBoxOK(hwnd, "Sign-in",
                         status == 4 ? "The User ID is not correct. If you have lost your ID, click the \"Reset "
                                       "Password\" button. Do not create more than one account."
                                     : "The Password is not correct. If you have lost your password, click the "
                                       "\"Reset Password\" button.");
            // A refused password must not count as signed in, nor stay kept.
            password.clear();
            // Saving with an empty password also removes the kept one from the credential store.
            SaveData();
            done(false);
            return;
        }
        if (status != 0) {
            qCInfo(lcAccount) << "sign-in check answered with status" << status;
            MessageBoxOK(hwnd, "Problem", kNetworkProblem);
            done(false);
            return;
        }
        // The reserved fields and the text are read only to reach the spelling that follows them.
        int32_t reserved = 0;
        std::string text, spelling;
        reply->declare(&reserved, 4);
        reply->declare(&reserved, 4);
        reply->declare(text);
        reply->declare(&reserved, 4);
        if (reply->declare(spelling) && reply->good() && !spelling.empty() &&
            normalisedUserName(spelling) != normalisedUserName(user_name))
            user_name = spelling;
        // A successful check does not save; SetLogin saves after it, so a plain CheckLogin leaves
        // the settings as they were.
        done(true);
    });
}

void CUserAccount::SetLogin(OV_HWND hwnd, const std::string &user, const std::string &pass, bool save,
                            std::function<void(bool)> callback)
{
    // The fields are set before the check because CheckLogin reads them; a failed check leaves
    // them in memory.
    user_name = user;
    password = pass;
    save_password = save;
    const Once done(std::move(callback));
    CheckLogin(hwnd, [this, done](bool ok) {
        if (ok)
            SaveData();
        done(ok);
    });
}

void CUserAccount::CreateAccount(OV_HWND hwnd, const std::string &user, const std::string &pass,
                                 const std::string &fullName, const std::string &company, const std::string &email,
                                 bool optIn, std::function<void(bool)> callback)
{
    const Once done(std::move(callback));
    // The only local check on the address is that it contains an at sign; the service applies its
    // own checks (code 14).
    if (email.find('@') == std::string::npos) {
        MessageBoxOK(hwnd, "Problem",
                     "You must provide a valid email address. This is the only way we can help you recover your "
                     "account if you forget the password.");
        done(false);
        return;
    }
    // Set before sending so that a successful reply can save them at once.
    user_name = user;
    password = pass;
    CWebBinaryCGI_NB *request = newRequest();
    putInt(*request, kCreateRequest);
    putAccountText(*request, user);
    putAccountText(*request, pass);
    putAccountText(*request, fullName);
    putAccountText(*request, company);
    putAccountText(*request, email);
    uint8_t news = optIn ? 1 : 0;
    request->declare(&news, 1);
    putInt(*request, 0);
    putAccountText(*request, "English");
    setBusy("Creating account");
    request->Send([this, hwnd, done](CWebBinaryCGI_NB *reply, bool ok) {
        clearBusy();
        int32_t code = -1;
        if (ok && reply->declare(&code, 4) && code == 0) {
            SaveData();
            done(true);
            return;
        }
        if (!ok) {
            MessageBoxOK(hwnd, "Problem", kNetworkProblem);
        } else if (const char *text = creationRefusal(code)) {
            MessageBoxOK(hwnd, "Problem", text);
        } else {
            MessageBoxOK(hwnd, "Problem", QString::asprintf("The server returned error code %d", code).toStdString());
        }
        // A failed creation keeps the user name but forgets the password, without saving.
        password.clear();
        done(false);
    });
}

void CUserAccount::LoadData()
{
    ICredentialStore *store = credentialStore();
    if (!store || !save_password || user_name.empty())
        return;
    // The name is copied so the answer can be matched against the account as it was when asked.
    const std::string name = user_name;
    store->readSecret(kPasswordKey, [this, name](bool found, const std::string &secret) {
        // The user may have signed in or out while the store looked.
        if (found && !secret.empty() && password.empty() && save_password && user_name == name)
            password = secret;
    });
}

void CUserAccount::SaveData()
{
    // Marks the section as changed so that SaveAll writes it.
    persistor.modified = true;
    PersistantData::SaveAll();
    ICredentialStore *store = credentialStore();
    if (!store)
        return;
    if (save_password && !password.empty())
        store->writeSecret(kPasswordKey, password, nullptr);
    else
        store->removeSecret(kPasswordKey, nullptr);
}
