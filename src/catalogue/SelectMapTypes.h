#pragma once
// The map types the user shows (section "CSelectMapTypes"): the charts the
// map view chooses by itself and offers at the cursor are those whose whole
// map type is in `map_types_selected`. Also where the map shop folder lives.
// An empty selection is never kept: loading the settings fills it with the
// default types. GUI thread only.
#include "core/PersistantData.h"

#include <set>
#include <string>

class CSelectMapTypes
{
public:
    static std::set<std::string> map_types_selected;
    static bool types_hint;
    static int OVS_storage_option;
    static std::string OVS_external_folder;

    struct Persistant : PersistantData
    {
        Persistant() : PersistantData("CSelectMapTypes") {}
        void DeclareData() override;
    };
    static Persistant persistor;
};
