#pragma once
// Items that show a fixed picture: the background image (kind 120), whose
// picture the user chooses and which is copied into the "background" folder
// of the application data folder, and the logo (kind 65) from the resources.
// Both show in a DVImageItem.qml window (CImageItem) that may reach the page
// edges.
//
// A background item deletes a picture file only when the file's canonical
// path lies inside the canonical "background" folder: a path read from a
// layout file ("background/../page_layout.pstf") never gets another file
// removed.
// GUI thread only.
#include "views/DisplayView.h"

#include <QUrl>

class CImageItem;

class CDVStaticImageBase : public CDisplayView::CItem
{
public:
    CDVStaticImageBase(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow, const QUrl &url,
                       bool fill);
    // The window's picture and scaling; null when no window could be made.
    CImageItem *image = nullptr;
};

class CDVBackgroundImage : public CDVStaticImageBase
{
public:
    static constexpr int kTypeId = 120;

    class CSettings : public CDisplayView::CItemSettings
    {
    public:
        using CItemSettings::CItemSettings;
        CDisplayView::CItem *CreateItem(CDisplayView::IWindow &pageWindow) override;

        std::string path; // the picture; empty for the theme's background
        bool fill = true; // scale to fill (crop), else to fit

    protected:
        bool SerializeKind(CSerializable::IOStream &stream) override;

    private:
        // Records made without the picture section (a new item, older
        // files) are written back without it while it holds the defaults.
        bool m_hadSection = false;
    };

    CDVBackgroundImage(CSettings &settings, CDisplayView::IWindow &pageWindow);
    void addEditMenus(CActionSheetMenu &menu, OV_HWND anchor) override;

    // Takes the picture at `chosen`: a copy in the "background" folder
    // becomes the item's picture, and the previous copy goes. A path that
    // names no file empties the picture. Always true.
    bool changeImage(const std::string &chosen);
    void setFill(bool fill);

    // Whether `path` names a file inside the "background" folder once links
    // and "." and ".." are resolved (false for a file that does not exist).
    static bool isInsideBackgroundFolder(const std::string &path);
    static std::string backgroundFolder();

private:
    CSettings &mine() { return static_cast<CSettings &>(*settings); }
    void showPicture();
};

class CItemLogo : public CDVStaticImageBase
{
public:
    static constexpr int kTypeId = 65;

    class CSettings : public CDisplayView::CItemSettings
    {
    public:
        using CItemSettings::CItemSettings;
        CDisplayView::CItem *CreateItem(CDisplayView::IWindow &pageWindow) override;
    };

    CItemLogo(CSettings &settings, CDisplayView::IWindow &pageWindow);
};
