#include "overlays/UserAccount.h"

CUserAccount g_user_account;

void CUserAccount::LoginIfNeeded(OV_HWND, std::function<void(bool)> callback)
{
    if (callback)
        callback(IsSignedIn());
}
