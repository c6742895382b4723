#include "overlays/UserAccount.h"

CUserAccount g_user_account;
