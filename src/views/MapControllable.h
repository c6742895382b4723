#pragma once
// IMapControllable: what the application object and the toolbar buttons ask
// of a page item that shows a map (the 2D and the 3D map items): show an
// area, open the place finder of the open chart, tell the viewed centre.
// Each map kind adds its type id to `itemIDs` before main(), so the kinds
// need not be known here.
//
// CGlobalLatLongHighlight: the one highlighted point of the program, which
// the overlay and place dialogs set and the map windows mark; every change is
// published on the data bus.
//
// Threads: GUI thread only; the kind list is filled before main().
#include "core/Geometry.h"
#include "core/OV_HWND.h"
#include "views/DisplayView.h"

#include <functional>
#include <set>
#include <string>

class IMapControllable
{
public:
    virtual ~IMapControllable() = default;
    virtual bool ShowAreaOnTheMap(const CBounds &area) = 0;
    virtual void GetAssocAndFindPlace(OV_HWND anchor) = 0;
    // Longitude (x), then latitude (y) of the viewed centre; latitude -99
    // when there is none.
    virtual DblPoint GetCurrentlyViewedLocation() = 0;

    // One node per map kind, pushed before main().
    struct ItemID
    {
        ItemID(int typeId);
        const ItemID *next;
        int typeId;
    };
    static const ItemID *itemIDs;

    static std::set<int> getItemIDs();
    // The interface of an item of a map kind; null for anything else.
    static IMapControllable *getControllable(CDisplayView::CItem *item);
};

class CGlobalLatLongHighlight
{
public:
    double latitude = -99;
    double longitude = 0;
    // Who set the point (a profile graph, a dialog); none when cleared.
    const void *owner = nullptr;

    static CGlobalLatLongHighlight theHighlight;
    // Sets the point and its owner and publishes it.
    static void setGlobalHighlight(double latitude, double longitude, const void *owner);
    // Latitude -99, longitude 0, no owner; published even when already clear.
    static void clearGlobalHighlight();
};

// The map list and the place finder belong to the dialogs above this area;
// the program installs them at start-up. Until then the map button, the key M
// and the Search button tell the user that they are not available.
class IMapDialogs
{
public:
    virtual ~IMapDialogs() = default;
    // The map list at `anchor` for the central area of the view and the open
    // chart's path; `chosen` runs once when it closes, with the chosen
    // chart's path or an empty path when it was rejected. False (and
    // `chosen` never runs) when the list could not be shown.
    virtual bool showMapList(OV_HWND anchor, const CBounds &area, const std::string &currentChart,
                             std::function<void(const std::string &)> chosen) = 0;
    // The place finder over a place-name database file.
    virtual void showFindPlace(OV_HWND anchor, const std::string &placeFile) = 0;
};

IMapDialogs *mapDialogs();
// Installs `next` (null removes it); returns the previous one.
IMapDialogs *setMapDialogs(IMapDialogs *next);

// The maps of all pages as the application object sees them, for the
// dialogs that look at or move "the map" without knowing its item (the place
// finder). The application object installs itself; without it nothing is
// shown and no place is viewed.
class IMapPages
{
public:
    virtual ~IMapPages() = default;
    // Shows a non-empty area on the largest map of any page; false when
    // there is none or the area is empty.
    virtual bool ShowAreaOnTheMap(const CBounds &bounds) = 0;
    // Longitude (x), then latitude (y): the centre of the current page's
    // map, else the own ship's fix, else latitude -99.
    virtual DblPoint GetCurrentlyViewedLocation() = 0;
};

IMapPages *mapPages();
IMapPages *setMapPages(IMapPages *next);
