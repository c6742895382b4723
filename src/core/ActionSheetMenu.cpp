#include "core/ActionSheetMenu.h"

#include <QLoggingCategory>

#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcMessageBox)

namespace {
MenuPresenter &presenter()
{
    static MenuPresenter current;
    return current;
}
} // namespace

MenuPresenter setMenuPresenter(MenuPresenter next) { return std::exchange(presenter(), std::move(next)); }

CActionSheetItem *CActionSheetMenu::Add(const std::string &label, std::function<void()> action, int appearance)
{
    auto *item = new CActionSheetFunc(label, std::move(action));
    item->appearance = appearance;
    root.InsertSegmented(item, 0);
    return item;
}

void CActionSheetMenu::ShowMenu(OV_HWND anchor)
{
    std::unique_ptr<CActionSheetMenu> self(this);
    if (root.children.empty())
        return;
    if (!presenter()) {
        qCInfo(lcMessageBox).noquote() << "menu not shown (no popup):" << QString::fromStdString(title);
        return;
    }
    presenter()(std::move(self), anchor);
}

CActionSheetItem *CMenuTree::Add(const std::string &label, std::function<void()> action, int appearance)
{
    auto *item = new CActionSheetFunc(label, std::move(action));
    item->appearance = appearance;
    root.InsertSegmented(item, separator);
    return item;
}
