/*
 * Builds popup menu models and passes them to one presenter held in a function-local static, which
 * starts empty until setMenuPresenter installs one. Every entry goes through Insert, which places
 * it under `root`, nesting by `separator` (0 for a plain menu, ':' for a CMenuTree), and points
 * its `data` at the menu. ShowMenu must be called on a menu made with new: it takes ownership
 * first, then either moves the menu to the presenter or lets it be deleted.
 */
#include "core/ActionSheetMenu.h"

#include <QLoggingCategory>

#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcMessageBox)

namespace {
MenuPresenter &menuPresenter()
{
    // Built on first use; an empty std::function until something is installed.
    static MenuPresenter current;
    return current;
}

// Appearance codes shared with the header: 3 greys an entry out, 4 keeps it out of the menu.
constexpr int kDisabled = 3;
constexpr int kLeftOut = 4;
} // namespace

// std::exchange stores the new presenter and hands back the old one, so a caller can restore it
// later.
MenuPresenter setMenuPresenter(MenuPresenter next) { return std::exchange(menuPresenter(), std::move(next)); }

CActionSheetMenu::CActionSheetMenu(const std::string &title, void *ownerData, const CStaticItem *table, int count)
    : title(title), ownerData(ownerData)
{
    // The title becomes a disabled entry with no action, ahead of every other entry.
    if (!title.empty()) {
        auto *entry = new CActionSheetItemVoid(title, nullptr, nullptr);
        entry->appearance = kDisabled;
        Insert(entry);
    }
    // A null table or a count of zero or less adds nothing beyond the title.
    for (int i = 0; table && i < count; ++i) {
        if (table[i].appearance == kLeftOut)
            continue;
        // A null label becomes an empty one; each table action gets the menu's `ownerData`.
        auto *entry = new CActionSheetItemVoid(table[i].label ? table[i].label : "", table[i].action, ownerData);
        entry->appearance = table[i].appearance;
        Insert(entry);
    }
}

void CActionSheetMenu::Insert(CActionSheetItem *entry)
{
    root.InsertSegmented(entry, separator);
    entry->data = this;
}

CActionSheetFunc *CActionSheetMenu::Add(const std::string &label, std::function<void()> action, int appearance)
{
    if (appearance == kLeftOut)
        return nullptr;
    auto *entry = new CActionSheetFunc(label, std::move(action));
    entry->appearance = appearance;
    Insert(entry);
    return entry;
}

CActionSheetItemVoid *CActionSheetMenu::Add(const std::string &label, void (*action)(void *), int appearance,
                                            void *data)
{
    if (appearance == kLeftOut)
        return nullptr;
    // A null `data` falls back to `ownerData`, so a zero pointer can never reach the action.
    auto *entry = new CActionSheetItemVoid(label, action, data ? data : ownerData);
    entry->appearance = appearance;
    Insert(entry);
    return entry;
}

void CActionSheetMenu::setIconForSubmenu(const std::string &path, const std::string &icon)
{
    // The path is always split at ':', whatever this menu's `separator` is.
    if (TreeViewNode *submenu = root.FindSegmentedCategory(path, ':'))
        submenu->icon = icon;
}

void CActionSheetMenu::ShowMenu(OV_HWND anchor)
{
    // Taking ownership before the checks means each early return deletes the menu.
    std::unique_ptr<CActionSheetMenu> self(this);
    if (root.children.empty())
        return;
    if (!menuPresenter()) {
        qCInfo(lcMessageBox).noquote() << "menu not shown (no popup):" << QString::fromStdString(title);
        return;
    }
    menuPresenter()(std::move(self), anchor);
}

// The title entry goes in before the separator is set, so a ':' in the title
// never makes a submenu.
CMenuTree::CMenuTree(const std::string &title, void *ownerData) : CActionSheetMenu(title, ownerData)
{
    separator = ':';
}
