#pragma once
// The 2D map view's settings shared by every view (section "CZentileView"),
// and the colour adjustment of chart palettes that they drive. The
// adjustment is read when a chart opens, so a change shows when the chart is
// next opened. GUI thread for the settings; AdjustMapRGB only reads them.
#include "core/PersistantData.h"

class CZentileView
{
public:
    static bool muteMapColors;
    static bool enhanceMapColors;
    static bool invertMapColors;

    struct Persistant : PersistantData
    {
        Persistant() : PersistantData("CZentileView") {}
        void DeclareData() override;
    };
    static Persistant persistor;
};

// Mutes, enhances or (in the dark theme) inverts one 0xRRGGBB colour; the
// result is opaque.
unsigned AdjustMapRGB(unsigned rgb);
