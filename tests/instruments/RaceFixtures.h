#pragma once
// What the race start tests share: stand-in windows for live items, the
// lines the program sends, the application's pages as the start sees them,
// and a look at when the settings file was last written.
#include "instruments/StartData.h"

#include "input/NMEASentence.h"
#include "views/DisplayView.h"

#include "core/PersistantData.h"

#include <QByteArray>
#include <QStringList>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace racetest {

// Stand-in windows of a page and its text and button items.
struct FakeWindow : virtual CDisplayView::IWindow
{
    void GetSize(int &w, int &h) override { w = h = 100; }
    void Move(double, double, double, double) override {}
    void SetLayer(int) override {}
    void Destroy() override { delete this; }
    OV_HWND hWnd() override { return OV_HWND(); }
    CDisplayView::ITxtWindow *CreateTextWindow(bool) override;
    CDisplayView::IWindow *CreatePaintWindow(CDisplayView::CItemDraw &) override { return nullptr; }
    CDisplayView::IButtonWindow *CreateButtonWindow(CDisplayView::CItemButton &) override;
    CDisplayView::IWindow *CreateImageWindow(const std::string &) override { return nullptr; }
};

struct FakeText : FakeWindow, CDisplayView::ITxtWindow
{
    void SetTitleUnits(const std::string &t, const std::string &u) override
    {
        title = t;
        units = u;
    }
    void SetValue(const std::string &v) override { value = v; }
    std::string title, units, value;
};

struct FakeButton : FakeWindow, CDisplayView::IButtonWindow
{
    void SetLabel(const std::string &t) override { label = t; }
    void SetLabelColor(uint32_t) override {}
    void SetIcon(QPixmap *) override {}
    void SetIcon(const std::string &, double) override {}
    void SetEnabled(bool) override {}
    std::string label;
};

inline CDisplayView::ITxtWindow *FakeWindow::CreateTextWindow(bool) { return new FakeText; }
inline CDisplayView::IButtonWindow *FakeWindow::CreateButtonWindow(CDisplayView::CItemButton &)
{
    return new FakeButton;
}

// A live item of `kind` made the way a page makes it, with its settings.
struct LiveItem
{
    explicit LiveItem(int kind)
    {
        settings.reset(dynamic_cast<CDisplayView::CItemSettings *>(CSerializable::Type::CreateId(kind)));
        if (settings)
            item.reset(settings->CreateItem(page));
    }
    FakeText &text() const { return *dynamic_cast<FakeText *>(item->window); }
    FakeButton &button() const { return *dynamic_cast<FakeButton *>(item->window); }
    FakeWindow page;
    std::unique_ptr<CDisplayView::CItemSettings> settings;
    std::unique_ptr<CDisplayView::CItem> item;
};

// The inode of the settings file: the atomic writer replaces the file, so
// a save gives it a new one.
inline ino_t settingsInode()
{
    struct stat st{};
    return ::stat(PersistantData::Filename().c_str(), &st) == 0 ? st.st_ino : 0;
}

// The lines the program sends to the connections.
struct SentLines : Listener<CNMEA_Raw>
{
    void OnUpdate(CNMEA_Raw &raw) override { lines << QString::fromLatin1(raw.text).trimmed(); }
    QStringList lines;
};

// The application's pages as the gun sees them.
struct Pages : IStartPages
{
    Pages()
    {
        for (int i = 0; i < 3; ++i) {
            auto *page = new CDisplayView(&set);
            page->name = "Page " + std::to_string(i + 1);
            page->signature[0] = 111 + i;
            set.appendPage(page);
        }
        previous = setStartPages(this);
    }
    ~Pages() { setStartPages(previous); }
    CDisplayViewPageSet *currentPageSet() override { return &set; }
    void showPage(CDisplayView *page) override { shown.push_back(page); }
    CDisplayViewPageSet set{nullptr};
    std::vector<CDisplayView *> shown;
    IStartPages *previous = nullptr;
};

// A line as a peer sends it: checksum, CR LF.
inline QByteArray withChecksum(const QByteArray &body)
{
    char line[256];
    std::snprintf(line, sizeof line, "%s", body.constData());
    CNMEASentence::compute_checksum(line);
    return QByteArray(line) + "\r\n";
}

} // namespace racetest
