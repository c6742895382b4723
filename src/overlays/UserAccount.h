#pragma once
// Stand-in for the cloud account until the account sign-in lands.
#include "core/OV_HWND.h"

#include <functional>
#include <string>

// The user's cloud account; "%U" in name templates stands for its user name
// (empty when nobody is signed in).
class CUserAccount
{
public:
    std::string user_name;
    std::string password;

    bool IsSignedIn() const { return !user_name.empty() && !password.empty(); }
    // Calls back with true at once when signed in; the sign-in dialog is not
    // here yet, so otherwise with false.
    void LoginIfNeeded(OV_HWND hwnd, std::function<void(bool)> callback);
};
extern CUserAccount g_user_account;
