#pragma once
// Stand-in for the cloud account until cloud sync lands.
#include <string>

// The user's cloud account; "%U" in name templates stands for its user name
// (empty when nobody is signed in).
class CUserAccount
{
public:
    std::string user_name;
};
extern CUserAccount g_user_account;
