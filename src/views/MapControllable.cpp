/*
 * Keeps the registry of map kinds as a singly linked list of static nodes, and finds a page item's
 * map interface by the type id of its settings. Holds the program's one highlighted point and
 * publishes every change to it. Reads and replaces the installed map dialogs and map pages through
 * their interface slots.
 */
#include "views/MapControllable.h"

#include "core/DataSource.h"
#include "core/InterfaceSlot.h"

const IMapControllable::ItemID *IMapControllable::itemIDs = nullptr;

// Each node puts itself at the head of the list, so the list holds the kinds in reverse order of
// construction; nodes are never removed, so they must live as long as the list is read.
IMapControllable::ItemID::ItemID(int id) : next(itemIDs), typeId(id) { itemIDs = this; }

std::set<int> IMapControllable::getItemIDs()
{
    // A new set on each call; a type id registered twice appears once.
    std::set<int> ids;
    for (const ItemID *i = itemIDs; i; i = i->next)
        ids.insert(i->typeId);
    return ids;
}

IMapControllable *IMapControllable::getControllable(CDisplayView::CItem *item)
{
    // The type id is checked before the cast, so an item of an unregistered kind gets null even
    // when it implements the interface.
    if (!item || !getItemIDs().count(item->settings->GetTypeId()))
        return nullptr;
    return dynamic_cast<IMapControllable *>(item);
}

CGlobalLatLongHighlight CGlobalLatLongHighlight::theHighlight;

void CGlobalLatLongHighlight::setGlobalHighlight(double latitude, double longitude, const void *owner)
{
    theHighlight.latitude = latitude;
    theHighlight.longitude = longitude;
    theHighlight.owner = owner;
    // All three fields are set before publishing, so listeners read one consistent point and owner
    // from theHighlight.
    Listener<CGlobalLatLongHighlight>::Publish(theHighlight);
}

// Clearing goes through the setter, so a clear is published like any other change.
void CGlobalLatLongHighlight::clearGlobalHighlight() { setGlobalHighlight(-99, 0, nullptr); }

IMapDialogs *mapDialogs() { return InterfaceSlot<IMapDialogs>::current(); }
IMapDialogs *setMapDialogs(IMapDialogs *next) { return InterfaceSlot<IMapDialogs>::install(next); }
IMapPages *mapPages() { return InterfaceSlot<IMapPages>::current(); }
IMapPages *setMapPages(IMapPages *next) { return InterfaceSlot<IMapPages>::install(next); }
