#pragma once
// Settings persistence: every component's settings live in one text file in
// the application data folder, named by the personality plus ".ini".
// GUI thread only.
#include <string>

class PersistantData
{
public:
    // Loads every declared setting from "<personality>.ini".
    static void LoadAll(const std::string &personality);
    // Writes the settings file when any setting was marked modified.
    static void SaveAll();

    static const std::string &settingsFilePath();
};
