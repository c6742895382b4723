/*
 * Test doubles for the display views' window interfaces. FakePageWindow makes a new FakeItemWindow
 * for each text, paint or button window an item asks for and keeps the newest in `last`. LiveItem
 * builds settings from a serial id, lets them create their item on the page, and takes `last` as
 * that item's window. Image windows are never made: both classes return null for them.
 */
#pragma once
// A page window whose item windows only remember what they were told: the
// texts of a text window, the label, colour and icon of a button, the
// repaints of a painted window. Items of any kind are made on it by id.
#include "views/DisplayView.h"

#include <QPixmap>

#include <memory>
#include <string>
#include <vector>

namespace ovtest {

// One class takes both interfaces, so any kind of item gets the same record. Its own Create calls
// return null, so an item window never has children.
struct FakeItemWindow : CDisplayView::ITxtWindow, CDisplayView::IButtonWindow
{
    void GetSize(int &w, int &h) override { w = width, h = height; }
    void Move(double, double, double, double) override {}
    void SetLayer(int) override {}
    // The window frees itself; the page does not delete the item windows it made.
    void Destroy() override { delete this; }
    void Invalidate() override { ++repaints; }
    OV_HWND hWnd() override { return OV_HWND(); }
    CDisplayView::ITxtWindow *CreateTextWindow(bool) override { return nullptr; }
    CDisplayView::IWindow *CreatePaintWindow(CDisplayView::CItemDraw &) override { return nullptr; }
    CDisplayView::IButtonWindow *CreateButtonWindow(CDisplayView::CItemButton &) override { return nullptr; }
    CDisplayView::IWindow *CreateImageWindow(const std::string &) override { return nullptr; }
    void SetTitleUnits(const std::string &t, const std::string &u) override { title = t, units = u; }
    void SetValue(const std::string &v) override { value = v; }
    void SetLabel(const std::string &text) override { label = text; }
    void SetLabelColor(uint32_t c) override { colour = c; }
    // Only whether a pixmap was given is kept, not the pixmap.
    void SetIcon(QPixmap *pixmap) override { hasPixmap = pixmap != nullptr; }
    void SetIcon(const std::string &resource, double w) override { icon = resource, iconWidth = w; }
    void SetEnabled(bool) override {}

    int width = 200, height = 100;
    int repaints = 0;
    std::string title, units, value;
    std::string label, icon;
    uint32_t colour = 0;
    double iconWidth = 0;
    bool hasPixmap = false;
};

struct FakePageWindow : CDisplayView::IWindow
{
    void GetSize(int &w, int &h) override { w = 800, h = 600; }
    void Move(double, double, double, double) override {}
    void SetLayer(int) override {}
    void Destroy() override {}
    OV_HWND hWnd() override { return OV_HWND(); }
    // Each Create call replaces `last`, so it must be read right after the item is made.
    CDisplayView::ITxtWindow *CreateTextWindow(bool) override { return last = new FakeItemWindow; }
    CDisplayView::IWindow *CreatePaintWindow(CDisplayView::CItemDraw &) override
    {
        // Going through ITxtWindow picks one of the two paths to IWindow that FakeItemWindow
        // inherits.
        return static_cast<CDisplayView::ITxtWindow *>(last = new FakeItemWindow);
    }
    CDisplayView::IButtonWindow *CreateButtonWindow(CDisplayView::CItemButton &) override
    {
        return last = new FakeItemWindow;
    }
    CDisplayView::IWindow *CreateImageWindow(const std::string &) override { return nullptr; }
    FakeItemWindow *last = nullptr;
};

// A live item of kind `id` with its settings, on a fake window.
struct LiveItem
{
    std::unique_ptr<CDisplayView::CItemSettings> settings;
    std::unique_ptr<CDisplayView::CItem> item;
    FakeItemWindow *window = nullptr;

    LiveItem(int id, FakePageWindow &page)
    {
        // When the id names no item settings type, `settings` stays null and no item is made.
        settings.reset(dynamic_cast<CDisplayView::CItemSettings *>(CSerializable::Type::CreateId(id)));
        if (!settings)
            return;
        item.reset(settings->CreateItem(page));
        // If CreateItem made no window, this is the window the page made before, or null.
        window = page.last;
    }
    template <class T> T *as() const { return dynamic_cast<T *>(item.get()); }
    const std::string &title() const { return window->title; }
    const std::string &value() const { return window->value; }
};

} // namespace ovtest
