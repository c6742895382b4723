#pragma once
// The user's cloud account: user name, password and the choice to keep the
// password across runs. Cloud sync works on its behalf; it signs the user in
// through the Sign-in dialog when needed, checks a name and password with the
// account service and creates new accounts there.
//
// The user name and the save-password choice are settings (section
// "CUserAccount"); the password is kept only while the choice is on, and then
// only in the installed credential store (overlays/CredentialStore.h), never
// in a file of ours. It leaves the program only in requests to the account
// and sync services.
//
// Account service: an HTTPS post of a typed stream to "/cgi-bin/licapp.cgi"
// on the web service host (CServiceHosts).
//   check:    int32 0x00010008, user name, password, int32 0
//             -> int32 status (0 accepted, 4 unknown user, 5 wrong password);
//                0 is followed by int32, int32, string, int32 (reserved) and
//                the user name as the service spells it
//   creation: int32 10, user ID, password, full name, company, e-mail,
//             byte news opt-in, int32 0, language "English" -> int32 code
//
// Every operation's callback runs exactly once, on the GUI thread; the
// application counts as busy from a request's send until its reply.
// GUI thread only.
#include "core/OV_HWND.h"
#include "core/PersistantData.h"

#include <functional>
#include <string>

class CUserAccount
{
public:
    // Opens the Sign-in dialog for `account` at `anchor` and hands it `done`,
    // which the dialog calls once when it closes; false when no dialog could
    // be shown (then `done` is not called). Installed by the dialogs.
    using SignInPresenter = std::function<bool(OV_HWND anchor, CUserAccount &account, std::function<void(bool)> done)>;
    static void setSignInPresenter(SignInPresenter presenter);

    static constexpr const char *kServicePath = "/cgi-bin/licapp.cgi";
    static constexpr int32_t kCheckRequest = 0x00010008;
    static constexpr int32_t kCreateRequest = 10;
    // The credential store's key of the kept password.
    static constexpr const char *kPasswordKey = "cloud account password";

    // UTF-8; "%U" in name templates stands for the user name.
    std::string user_name;
    std::string password;
    bool save_password = false;

    bool IsSignedIn() const { return !user_name.empty() && !password.empty(); }
    void SignOut();

    void LoginIfNeeded(OV_HWND hwnd, std::function<void(bool)> callback);
    void Login(OV_HWND hwnd, std::function<void(bool)> callback);
    void CheckLogin(OV_HWND hwnd, std::function<void(bool)> callback);
    void SetLogin(OV_HWND hwnd, const std::string &user, const std::string &pass, bool save,
                  std::function<void(bool)> callback);
    void CreateAccount(OV_HWND hwnd, const std::string &user, const std::string &pass, const std::string &fullName,
                       const std::string &company, const std::string &email, bool optIn,
                       std::function<void(bool)> callback);

    // Reads the kept password from the credential store when the choice is
    // on (the settings themselves are loaded with all settings); the password
    // arrives when the store answers, unless the user signed in meanwhile.
    void LoadData();
    // Writes the settings, and the password to the credential store when the
    // choice is on and one is held; otherwise removes a kept one.
    void SaveData();

    // One mapping for comparing user names: trimmed and case-folded.
    static QString normalisedUserName(const std::string &name);

    struct Persistant : PersistantData
    {
        Persistant() : PersistantData("CUserAccount") {}
        void DeclareData() override;
    };
    static Persistant persistor;
};
extern CUserAccount g_user_account;
