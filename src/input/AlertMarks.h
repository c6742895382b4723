#pragma once
// What the AIS and DSC alerts need of the mark manager: a locked mark with
// the icon "X" at a position, found by its exact name or made, and goto
// navigation to it. The overlays install the implementation at start-up;
// until then a request only leaves a debug line.
// GUI thread only.
#include "core/GraphicsColor.h"
#include "core/InterfaceSlot.h"

#include <optional>
#include <string>

class IAlertMarks
{
public:
    struct Mark
    {
        std::string name;
        double latitude = 0;
        double longitude = 0;
        std::optional<GraphicsColor> icon_color; // none: the mark keeps its colour
        std::optional<std::string> description;  // none: the mark keeps its text
    };

    virtual ~IAlertMarks() = default;
    // Finds or makes the mark, moves it, locks it, gives it the icon "X",
    // sets its modified time, starts goto navigation to it when asked and
    // announces it as moved.
    virtual void placeAlertMark(const Mark &mark, bool startGoto) = 0;
};

inline IAlertMarks *alertMarks() { return InterfaceSlot<IAlertMarks>::current(); }
// Places the mark through the installed implementation, if any.
void PlaceAlertMark(const IAlertMarks::Mark &mark, bool startGoto);
