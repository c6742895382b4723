#pragma once
// IItemHost: what page items ask of the application object, which installs
// it at start-up: show an area on the largest map, open the overlay list at
// an item. Until it is installed (and in tests that install none) an item
// asking gets false or nothing happens.
// GUI thread only.
#include "core/Geometry.h"
#include "core/OV_HWND.h"

class IItemHost
{
public:
    virtual ~IItemHost() = default;
    // Shows a non-empty area on the largest map item of any page; false
    // when there is no map or the area is empty.
    virtual bool ShowAreaOnTheMap(const CBounds &area) = 0;
    // The overlay list dialog at `anchor`.
    virtual void showOverlaysList(OV_HWND anchor) = 0;
};

IItemHost *itemHost();
// Installs `next` (null removes it); returns the previous one.
IItemHost *setItemHost(IItemHost *next);
