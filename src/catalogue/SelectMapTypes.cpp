/*
 * Holds the user's map type choice and map shop storage settings with their defaults, and declares
 * them under named keys for saving and loading.
 */
#include "catalogue/SelectMapTypes.h"

std::set<std::string> CSelectMapTypes::map_types_selected;
bool CSelectMapTypes::types_hint = false;
int CSelectMapTypes::OVS_storage_option = 1;
std::string CSelectMapTypes::OVS_external_folder;
CSelectMapTypes::Persistant CSelectMapTypes::persistor;

void CSelectMapTypes::Persistant::DeclareData()
{
    Declare("show", map_types_selected);
    // Only on loading does an empty set get the default types.
    if (!PersistantData::s_saving && map_types_selected.empty())
        map_types_selected = {"Topo", "4WD", "Basemap"};
    Declare("types_hint", types_hint);
    Declare("OVS_storage_option", OVS_storage_option);
    Declare("OVS_external_folder", OVS_external_folder);
}
