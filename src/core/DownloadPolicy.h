#pragma once
// Whether missing map and terrain tiles may be fetched without asking: the
// chart view's "automatic download" setting, which lives above the areas
// that need it (the terrain tile store). The program installs the reader at
// start-up; until then downloads are allowed.
// Installed once on the GUI thread before any lookup; read from any thread
// (terrain lookups run on mesh threads too).
#include <functional>

class CDownloadPolicy
{
public:
    static std::function<bool()> automatic_download;
    static bool automaticDownloadAllowed() { return !automatic_download || automatic_download(); }
};
