#pragma once
// The host names of the maker's services and of the elevation tile server:
// settings of the program (section "CServiceHosts"), read by every caller
// that builds a request. The defaults are placeholders under ".invalid", so
// nothing reaches a real service until the settings name one.
// GUI thread only.
#include "core/PersistantData.h"

#include <string>

class CServiceHosts
{
public:
    // Account, map shop, cloud sync, engagement and redirect files.
    static std::string web_service_host;
    // Map packages and marker files.
    static std::string file_server_host;
    // Chunk reads of chunked charts.
    static std::string chunk_server_host;
    static std::string directions_host;
    static std::string elevation_host;

    struct Persistant : PersistantData
    {
        Persistant() : PersistantData("CServiceHosts") {}
        void DeclareData() override;
    };
    static Persistant persistor;
};
