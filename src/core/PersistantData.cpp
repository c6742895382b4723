#include "core/PersistantData.h"

#include "core/platform_utils.h"

namespace {
std::string g_settingsFile;
}

void PersistantData::LoadAll(const std::string &personality)
{
    g_settingsFile = getAppDirectory() + "/" + personality + ".ini";
}

void PersistantData::SaveAll() {}

const std::string &PersistantData::settingsFilePath() { return g_settingsFile; }
