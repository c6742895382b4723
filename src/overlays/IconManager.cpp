#include "overlays/IconManager.h"

#include <cctype>

std::string CIconManager::default_mark_icon_name = "Flag";
std::string CIconManager::default_wp_icon_name = "Dot";
GraphicsColor CIconManager::default_mark_color(1.0f, 0.0f, 0.0f, 1.0f);
GraphicsColor CIconManager::default_wp_color(0.0f, 0.0f, 1.0f, 1.0f);

std::string CIconManager::to_file_name(const std::string &name)
{
    if (name == "MOB")
        return name;
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == ' ')
            out += '_';
        else if (std::isdigit(c) || c == '@' || c == '_')
            out += char(c);
        else if (c < 0x80 && std::isalpha(c))
            out += char(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    return out;
}
