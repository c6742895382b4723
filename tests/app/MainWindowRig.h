#pragma once
// The real main window for the tests that drive it: loads it with the trap
// for QML warnings in place, and takes the popup menus and message boxes the
// program shows so that a test can read and answer them.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "core/ActionSheetMenu.h"
#include "core/MessageBox.h"
#include "views/DisplayView.h"
#include "views/DisplayViewPage.h"

#include "support/QmlWarnings.h"
#include "support/TestSupport.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace rig {

// The entries of a menu as "Submenu:Entry" paths, in order, without the
// title entry.
inline QStringList entries(const CActionSheetMenu &menu)
{
    QStringList out;
    std::function<void(const TreeViewNode &, const QString &)> walk = [&](const TreeViewNode &node,
                                                                        const QString &prefix) {
        for (const TreeViewNode *child : node.children) {
            const QString label = prefix + QString::fromStdString(child->label);
            if (!child->children.empty())
                walk(*child, label + ':');
            else if (!(prefix.isEmpty() && child == node.children.front() && !menu.title.empty()))
                out << label;
        }
    };
    walk(menu.root, QString());
    return out;
}

inline TreeViewNode *find(TreeViewNode &node, const QString &path)
{
    const QStringList parts = path.split(':');
    TreeViewNode *at = &node;
    for (const QString &part : parts) {
        TreeViewNode *next = nullptr;
        for (TreeViewNode *child : at->children)
            if (QString::fromStdString(child->label) == part)
                next = child;
        if (!next)
            return nullptr;
        at = next;
    }
    return at;
}

// Takes every menu and box shown while it lives.
class Capture
{
public:
    Capture()
    {
        m_menus = setMenuPresenter([this](std::unique_ptr<CActionSheetMenu> menu, OV_HWND anchor) {
            menuAnchors.push_back(anchor);
            menus.push_back(std::move(menu));
        });
        m_boxes = setMessageBoxPresenter([this](CMessageBoxRequest &request) { boxes.push_back(request); });
    }
    ~Capture()
    {
        setMenuPresenter(std::move(m_menus));
        setMessageBoxPresenter(std::move(m_boxes));
    }
    // Chooses the entry at `path` of the last menu, which is then gone.
    bool choose(const QString &path)
    {
        if (menus.empty())
            return false;
        std::unique_ptr<CActionSheetMenu> menu = std::move(menus.back());
        menus.pop_back();
        auto *entry = dynamic_cast<CActionSheetItem *>(find(menu->root, path));
        if (!entry)
            return false;
        entry->itemClicked();
        return true;
    }
    // Answers the last box with button `index`.
    void answer(int index)
    {
        CMessageBoxRequest request = boxes.back();
        boxes.pop_back();
        if (request.answer)
            request.answer(index);
    }

    std::vector<std::unique_ptr<CActionSheetMenu>> menus;
    std::vector<OV_HWND> menuAnchors;
    std::vector<CMessageBoxRequest> boxes;

private:
    MenuPresenter m_menus;
    MessageBoxPresenter m_boxes;
};

// Loads the main window, at `size` when one is given; the first layout pass
// shows the current page and the data connections have started.
inline QQuickWindow *openMainWindow(QQmlApplicationEngine *&engine, QSize size = {})
{
    ovtest::trapQmlWarnings();
    engine = new QQmlApplicationEngine;
    theAppEngine = engine;
    installInterfaces();
    loadMainWindow(engine, {"orvanta"});
    if (!theApp)
        return nullptr;
    auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().value(0));
    if (!window)
        return nullptr;
    // The page's size at the last layout pass: a size asked for once the
    // window is made reaches its items only later, from the window manager,
    // and a pass may run before that.
    auto laidOutAt = std::make_shared<QSize>();
    QObject::connect(theApp, &COrvaneAppModel::layoutPassDone, window, [laidOutAt] {
        if (CDisplayViewPage *page = theApp->currentPageItem())
            *laidOutAt = page->size().toSize();
    });
    if (size.isValid())
        window->resize(size);
    if (!QTest::qWaitForWindowExposed(window))
        return nullptr;
    if (!QTest::qWaitFor(
            [&] {
                return dataConnectionsStarted() && theApp->currentPageItem() && theApp->currentPageItem()->page() &&
                       (!size.isValid() || (*laidOutAt == window->size() &&
                                            theApp->currentPageItem()->size() == QSizeF(window->size())));
            },
            ovtest::kHangMs))
        return nullptr;
    return window;
}

} // namespace rig
