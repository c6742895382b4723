#pragma once
// Mark icons: an icon name resolves to a built-in SVG among the resources
// (":/<name>.svg") or to a custom file in the "Icons" folder of the
// application data folder (<name>.svg, or .png/.bmp with "@2x"/"@3x" and
// colourisable "_c" variants, and "<name>_xy.txt" holding the hot spot as
// "%lf,%lf": pixels of the scale-1 image when both exceed 1, else fractions).
// One image is cached per icon and colour. "None", "Name" and "Notes" draw no
// image (the shared null icon); a mark draws its name or notes instead.
// GUI thread only.
#include "core/Geometry.h"
#include "core/GraphicsColor.h"

#include <QPixmap>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

class CIconManager
{
public:
    struct IconRow
    {
        const char *name;
        double x; // hot spot, fractions of width and height
        double y;
    };
    static const IconRow IconData[41];
    static constexpr int kBuiltinImages = 38; // the first rows have an SVG each

    struct CIconAttributes
    {
        FPoint hot_spot{0, 0};
        bool colorized = false;
        std::map<uint32_t, std::unique_ptr<QPixmap>> images;

        static FPoint LoadXY(const std::string &name);
        QPixmap *LoadColorizedImage(const std::string &name, const GraphicsColor &color);
    };

    static void initMap();
    // The canonical file-name form of an icon name: "MOB" unchanged; else a
    // space becomes '_', digits, '@' and '_' stay, letters stay with the
    // first upper-cased and the later ones lower-cased, the rest is dropped.
    static std::string to_file_name(const std::string &name);
    // The icon in `color`, or null when it cannot be loaded; the hot spot in
    // drawing units from the top-left corner.
    static QPixmap *GetIcon(const std::string &name, const GraphicsColor &color, FPoint &hot_spot);
    static bool isColorized(const std::string &name);
    static std::set<std::string> getCustomIconSet();
    // Copies one icon's files (the image, its "@2x"/"@3x"/"_c" variants and
    // "_xy.txt") from `folder`; true when anything was copied.
    static bool importCustomIcon(const std::string &name, const std::string &folder);
    static void importAllCustomIcons(const std::string &folder);
    // Deletes the files of every custom icon that no live mark, waypoint or
    // template uses (names compared without regard to case).
    static void deleteUnusedIcons();
    static void clearIconCache();
    static std::string iconsFolder();
    static bool isNullIcon(const QPixmap *icon);

    static std::map<std::string, CIconAttributes> iconMap;

    static std::string default_mark_icon_name; // "Flag"
    static std::string default_wp_icon_name;   // "Dot"
    static GraphicsColor default_mark_color;   // opaque red
    static GraphicsColor default_wp_color;     // opaque blue
};
