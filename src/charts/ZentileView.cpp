#include "charts/ZentileView.h"

#include "app/OrvaneAppModel.h"
#include "charts/Graphics.h"

#include <algorithm>

bool CZentileView::muteMapColors = false;
bool CZentileView::enhanceMapColors = false;
bool CZentileView::invertMapColors = false;

CZentileView::Persistant CZentileView::persistor;

void CZentileView::Persistant::DeclareData()
{
    Declare("muteMapColors", muteMapColors);
    Declare("enhanceMapColors", enhanceMapColors);
    Declare("invertMapColors", invertMapColors);
}

unsigned AdjustMapRGB(unsigned rgb)
{
    const bool dark = theApp && theApp->darkTheme();
    const bool invert = dark && CZentileView::invertMapColors;
    int h, l, s;
    RGBtoHLS(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF), h, l, s);
    if (CZentileView::enhanceMapColors) {
        s = std::min(s * 2, 252);
        if (invert)
            l = 252 - l;
    } else if (CZentileView::muteMapColors) {
        s = s / 2;
        if (!dark)
            l = std::min(l + 25, 252);
        else if (invert)
            l = 252 - std::min(l + 25, 252);
        else
            l = std::max(l - 25, 0);
    } else if (invert) {
        l = 252 - l;
    }
    int r, g, b;
    HLStoRGB(h, l, s, r, g, b);
    return 0xFF000000u | (unsigned(r) << 16) | (unsigned(g) << 8) | unsigned(b);
}
