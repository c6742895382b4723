/*
 * Loads, caches and manages mark icon images in the static iconMap, where each icon name holds its
 * hot spot, whether it is tinted, and its images keyed by colour. GetIcon loads an unknown name
 * through CIconAttributes::LoadColorizedImage, which finds the image and computes the hot spot;
 * later calls reuse the cached image or add one per colour. The import and delete functions copy
 * or remove files in the Icons folder under canonical names. clearIconCache empties the map and
 * the icons cached on marks, so the next draw reloads from files. Once initMap has seeded them,
 * the three text-only names answer with the shared null icon.
 */
#include "overlays/IconManager.h"

#include "charts/Graphics_Draw.h"
#include "core/GraphicsResolution.h"
#include "core/c_locale.h"
#include "core/platform_utils.h"
#include "core/utils.h"
#include "overlays/MarkManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>

std::string CIconManager::default_mark_icon_name = "Flag";
std::string CIconManager::default_wp_icon_name = "Dot";
GraphicsColor CIconManager::default_mark_color(1.0f, 0.0f, 0.0f, 1.0f);
GraphicsColor CIconManager::default_wp_color(0.0f, 0.0f, 1.0f, 1.0f);
std::map<std::string, CIconManager::CIconAttributes> CIconManager::iconMap;

// Built-in hot spots, used only when an icon has no "_xy.txt" file; the last three rows are the
// text-only names.
const CIconManager::IconRow CIconManager::IconData[41] = {
    {"Flag", 0.14375, 0.915625},     {"Dot", 0.5, 0.5},
    {"Pin", 0.99, 0.99},             {"Person", 0.5, 0.9375},
    {"X", 0.5, 0.5},                 {"Anchor", 0.5, 0.875},
    {"Boat", 0.5, 0.8125},           {"Buoy_can", 0.5, 0.84375},
    {"Buoy_cardinal", 0.425, 0.84375}, {"Buoy_conical", 0.5, 0.84375},
    {"Buoy_round", 0.5, 0.84375},    {"Car", 0.5, 0.78125},
    {"4x4", 0.5, 0.78125},           {"Circle", 0.5, 0.5},
    {"Deer", 0.5, 0.71875},          {"Doe", 0.5, 0.5},
    {"Exit", 0.5, 0.5},              {"First_aid", 0.5, 0.5},
    {"Fish", 0.65625, 0.5},          {"Foot", 0.4625, 0.625},
    {"Fuel", 0.40625, 0.90625},      {"G_pin", 0.5, 0.90625},
    {"Geocache", 0.5, 0.5},          {"Heart", 0.5, 0.921875},
    {"House", 0.5, 0.875},           {"MOB", 0.5, 0.5},
    {"Skull", 0.484375, 0.765625},   {"Square", 0.5, 0.5},
    {"Tent", 0.65625, 0.828125},     {"Tinydot", 0.5, 0.5},
    {"Trackback", 0.5, 0.5},         {"Triangle", 0.5, 0.5},
    {"Warning", 0.5, 0.578125},      {"Water", 0.421875, 0.5625},
    {"Wreck", 0.5, 0.84375},         {"Sandwich", 0.5, 0.5},
    {"Picnic", 0.5, 0.84375},        {"Beer", 0.5, 0.84375},
    {"Name", 0, 0},                  {"Notes", 0, 0},
    {"None", 0, 0},
};

namespace {

QPixmap *nullIcon()
{
    // Created on first use and never freed, so its address stays a fixed sentinel that isNullIcon
    // compares against.
    static QPixmap *icon = nullptr;
    if (!icon)
        icon = new QPixmap;
    return icon;
}

uint32_t colourKey(const GraphicsColor &color)
{
    // Only the RGB bits form the cache key, so colours that differ only in alpha share one cached
    // image; for example, opaque red gives 0xFF0000.
    return color.toQColor().rgb() & 0xFFFFFFu;
}

std::string extensionOf(const std::string &file)
{
    // For example, "Boat.SVG" gives "svg", and a name without a dot gives "".
    const auto dot = file.rfind('.');
    return dot == std::string::npos ? std::string() : string_tolower(file.substr(dot + 1));
}

bool isIconExtension(const std::string &ext) { return ext == "svg" || ext == "png" || ext == "bmp" || ext == "txt"; }

// Whether `file` is one of the files of icon `name` (case-insensitive):
// name.ext, name@2x.ext, name@3x.ext, with an optional "_c", or name_xy.txt.
bool isFileOfIcon(const std::string &file, const std::string &name)
{
    const std::string f = string_tolower(file);
    const std::string n = string_tolower(name);
    if (f.compare(0, n.size(), n) != 0)
        return false;
    std::string rest = f.substr(n.size());
    if (rest == "_xy.txt")
        return true;
    if (rest.compare(0, 3, "@2x") == 0 || rest.compare(0, 3, "@3x") == 0)
        rest = rest.substr(3);
    if (rest.compare(0, 2, "_c") == 0)
        rest = rest.substr(2);
    if (rest.empty() || rest[0] != '.' || rest.find('.', 1) != std::string::npos)
        return false;
    const std::string ext = rest.substr(1);
    return ext == "svg" || ext == "png" || ext == "bmp";
}

} // namespace

bool CIconManager::isNullIcon(const QPixmap *icon) { return icon == nullIcon(); }

std::string CIconManager::iconsFolder() { return getAppDirectory() + "/Icons"; }

void CIconManager::initMap()
{
    // Seeds the text-only names with an empty image under key 0 without touching an entry that
    // already exists, so GetIcon finds them in the map and returns the null icon instead of trying
    // to load a file.
    for (const char *name : {"None", "Name", "Notes"}) {
        CIconAttributes &entry = iconMap[name];
        if (!entry.images.count(0))
            entry.images[0].reset(nullptr);
    }
}

std::string CIconManager::to_file_name(const std::string &name)
{
    if (name == "MOB")
        return name;
    std::string out;
    // For example, "my boat 2" gives "My_boat_2"; a leading space becomes '_' and leaves every
    // letter lower-cased, since only index 0 is upper-cased.
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == ' ')
            out += '_';
        else if (ascii_isdigit(c) || c == '@' || c == '_')
            out += c;
        else if (ascii_isalpha(c))
            out += i == 0 ? ascii_toupper(c) : ascii_tolower(c);
    }
    return out;
}

FPoint CIconManager::CIconAttributes::LoadXY(const std::string &name)
{
    double x = 0.5, y = 0.5;
    const std::string path = iconsFolder() + "/" + name + "_xy.txt";
    // A file that opens but does not hold two numbers keeps the centre 0.5, 0.5; only a missing
    // file falls back to the IconData table, so "Flag" gives 0.14375, 0.915625.
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        double a, b;
        if (c_fscanf(f, "%lf,%lf", &a, &b) == 2) {
            x = a;
            y = b;
        }
        std::fclose(f);
    } else {
        for (const IconRow &row : IconData) {
            if (name == row.name) {
                x = row.x;
                y = row.y;
                break;
            }
        }
    }
    return FPoint{x, y};
}

QPixmap *CIconManager::CIconAttributes::LoadColorizedImage(const std::string &name, const GraphicsColor &color)
{
    bool tinted = false;
    double scale = graphicsResolution;
    std::unique_ptr<QPixmap> image(LoadColorizedSVGImage(name, color, tinted));
    if (!image) {
        // Bitmaps are tried largest first, but 3x only above resolution 2.1 and 2x only above 1.1;
        // at resolution 2.0 the order is 2x then 1x, and scale records the factor that loaded.
        const int factors[3] = {3, 2, 1};
        for (int factor : factors) {
            if ((factor == 3 && graphicsResolution <= 2.1) || (factor == 2 && graphicsResolution <= 1.1))
                continue;
            image.reset(LoadColorizedImage_atsize(name, color, tinted, factor));
            if (image) {
                scale = factor;
                break;
            }
        }
    }
    if (!image)
        return nullptr;
    colorized = tinted;
    FPoint xy = LoadXY(name);
    // Values above 1 are pixels of the scale-1 image: a 64-pixel-wide image loaded at scale 2 is
    // 32 units wide, so x = 8 becomes 0.25.
    if (xy.x > 1 && xy.y > 1) {
        xy.x /= image->width() / scale;
        xy.y /= image->height() / scale;
    }
    // A hot spot that is not a number falls back to the centre.
    if (!std::isfinite(xy.x) || !std::isfinite(xy.y))
        xy = FPoint{0.5, 0.5};
    double w, h;
    getIconSize(image.get(), w, h);
    // The fraction times the drawing size from getIconSize gives the hot spot in drawing units.
    hot_spot = FPoint{xy.x * w, xy.y * h};
    QPixmap *result = image.get();
    // A tinted icon is cached per RGB key; an untinted one goes under key 0, shared by every
    // colour.
    images[colorized ? colourKey(color) : 0] = std::move(image);
    return result;
}

QPixmap *CIconManager::GetIcon(const std::string &name, const GraphicsColor &color, FPoint &hot_spot)
{
    auto it = iconMap.find(name);
    if (it == iconMap.end()) {
        CIconAttributes entry;
        QPixmap *image = entry.LoadColorizedImage(name, color);
        if (!image)
            return nullptr; // tried again next time
        hot_spot = entry.hot_spot;
        // Moving the entry moves the owning unique_ptr, not the pixmap, so the returned pointer
        // stays valid and is owned by iconMap.
        iconMap.emplace(name, std::move(entry));
        return image;
    }
    CIconAttributes &entry = it->second;
    hot_spot = entry.hot_spot;
    if (name == "None" || name == "Name" || name == "Notes")
        return nullIcon();
    // The key follows how the icon was first loaded: a tinted icon gets one image per colour,
    // while an untinted one reuses key 0.
    const uint32_t key = entry.colorized ? colourKey(color) : 0;
    auto cached = entry.images.find(key);
    if (cached != entry.images.end() && cached->second)
        return cached->second.get();
    // An image for a new colour is loaded here without recomputing the hot spot, which stays the
    // one found at first load.
    bool tinted = false;
    QPixmap *image = ::LoadColorizedImage(name.c_str(), color, tinted);
    if (!image)
        return nullptr;
    entry.images[key].reset(image);
    return image;
}

bool CIconManager::isColorized(const std::string &name)
{
    auto it = iconMap.find(name);
    if (it == iconMap.end()) {
        FPoint hot;
        // Loading once in an arbitrary colour fills colorized; if the load fails, no entry exists
        // and the answer is false.
        GetIcon(name, GraphicsColor(1, 0, 0, 1), hot);
        it = iconMap.find(name);
    }
    return it != iconMap.end() && it->second.colorized;
}

std::set<std::string> CIconManager::getCustomIconSet()
{
    std::set<std::string> names;
    const QStringList files = QDir(QString::fromStdString(iconsFolder())).entryList(QDir::Files);
    for (const QString &qf : files) {
        const std::string f = qf.toStdString();
        const std::string ext = extensionOf(f);
        // Names come from image files only, so "_xy.txt" files add none; an svg name loses its
        // last four characters.
        if (ext == "svg") {
            names.insert(f.substr(0, f.size() - 4));
        } else if (ext == "png" || ext == "bmp") {
            size_t cut = f.find_first_of(".@");
            const size_t c = f.find("_c.");
            if (c != std::string::npos)
                cut = std::min(cut, c);
            names.insert(f.substr(0, cut));
        }
    }
    return names;
}

namespace {

bool copyIconFile(const QFileInfo &entry)
{
    const std::string file = entry.fileName().toStdString();
    const std::string ext = entry.suffix().toStdString();
    const std::string base = file.substr(0, file.size() - ext.size() - 1);
    const QString target =
        QString::fromStdString(CIconManager::iconsFolder() + "/" + CIconManager::to_file_name(base) + "." + ext);
    QDir().mkpath(QString::fromStdString(CIconManager::iconsFolder()));
    // QFile::copy does not overwrite an existing file, so the old one is removed first.
    QFile::remove(target);
    return QFile::copy(entry.absoluteFilePath(), target);
}

} // namespace

bool CIconManager::importCustomIcon(const std::string &name, const std::string &folder)
{
    bool any = false;
    const QFileInfoList entries = QDir(QString::fromStdString(folder)).entryInfoList(QDir::Files);
    for (const QFileInfo &entry : entries) {
        const std::string file = entry.fileName().toStdString();
        if (!isIconExtension(extensionOf(file)) || !isFileOfIcon(file, name))
            continue;
        // copyIconFile is called before the ||, so every matching file is copied even after one
        // has succeeded.
        any = copyIconFile(entry) || any;
    }
    return any;
}

void CIconManager::importAllCustomIcons(const std::string &folder)
{
    QDir dir(QString::fromStdString(folder));
    // A missing or unreadable folder is ignored without any report.
    if (!dir.exists() || !dir.isReadable())
        return;
    // Every icon-type file is copied, whatever icon it belongs to.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files))
        if (isIconExtension(extensionOf(entry.fileName().toStdString())))
            copyIconFile(entry);
    // Clearing makes the next draw load the newly copied files instead of cached images.
    clearIconCache();
}

void CIconManager::deleteUnusedIcons()
{
    std::set<std::string> unused;
    // Starts with every custom icon name in lower case; each name still in use is erased, and
    // whatever remains is deleted.
    for (const std::string &name : getCustomIconSet())
        unused.insert(string_tolower(name));
    const auto use = [&](const COverlayMark &mark) { unused.erase(string_tolower(mark.icon)); };
    CMarkManager &m = g_mark_manager;
    // The default mark and the default route's waypoints count as users, while deleted marks and
    // routes protect nothing.
    use(m.default_mark);
    for (const COverlayMark *w : m.default_route.waypoints)
        use(*w);
    for (const COverlayMark *mark : m.marks)
        if (!mark->isDeleted())
            use(*mark);
    for (const COverlayRoute *route : m.routes)
        if (!route->isDeleted())
            for (const COverlayMark *w : route->waypoints)
                use(*w);
    if (unused.empty())
        return;
    QDir dir(QString::fromStdString(iconsFolder()));
    // Removes every file that isFileOfIcon matches to an unused name, including its "_xy.txt" file
    // and its scaled and "_c" variants.
    for (const QString &qf : dir.entryList(QDir::Files)) {
        const std::string f = qf.toStdString();
        for (const std::string &name : unused) {
            if (isFileOfIcon(f, name)) {
                dir.remove(qf);
                break;
            }
        }
    }
}

void CIconManager::clearIconCache()
{
    CMarkManager &m = g_mark_manager;
    // Every mark's and waypoint's icon_cache is reset, deleted ones included, before
    // iconMap.clear() destroys the images; initMap then re-seeds the text-only names.
    for (COverlayMark *mark : m.marks)
        mark->icon_cache = nullptr;
    for (COverlayRoute *route : m.routes)
        for (COverlayMark *w : route->waypoints)
            w->icon_cache = nullptr;
    m.default_mark.icon_cache = nullptr;
    for (COverlayMark *w : m.default_route.waypoints)
        w->icon_cache = nullptr;
    iconMap.clear();
    initMap();
}
