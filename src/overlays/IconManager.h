#pragma once
// Icon names and the default icons and colours of new marks and waypoints.
// GUI thread only.
#include "core/GraphicsColor.h"

#include <string>

class CIconManager
{
public:
    // The canonical file-name form of an icon name: "MOB" unchanged; else a
    // space becomes '_', digits, '@' and '_' stay, letters stay with the
    // first upper-cased and the later ones lower-cased, the rest is dropped.
    static std::string to_file_name(const std::string &name);

    static std::string default_mark_icon_name; // "Flag"
    static std::string default_wp_icon_name;   // "Dot"
    static GraphicsColor default_mark_color;   // opaque red
    static GraphicsColor default_wp_color;     // opaque blue
};
