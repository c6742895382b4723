#pragma once
// The 3D map item (kind 116, "Maps:3D Map"): a page item whose window is the
// 3D view made from three_d_map.qml. It keeps the view state that outlives
// the view (target point, camera angles and distances, the draped chart),
// saves it with the view's own settings in "<app data>/<index>.dv3d" when
// it goes, picks or downloads a chart when none is known, and answers the
// program's map requests (IMapControllable).
//
// The index is the item's number among the 3D items of its layout; an item
// not numbered yet (-1) neither reads nor writes a saved view and keeps no
// crash marker, so that it cannot take over item 0's.
//
// CrashDetector: a marker file "<app data>/threedmap<index>.crash" that
// exists while the item does. When an item finds its marker left over, the
// program ended while that 3D view was open: it shows the safe-start panel
// (ThreeDSafe, three_d_map_safe_start.qml) in place of the view until the
// user presses "Re-start 3D".
//
// GUI thread only.
#include "threed/ThreeDMap.h"
#include "views/DisplayViewItems.h"
#include "views/MapControllable.h"
#include "views/ViewAdaptors.h"

#include <QPointer>

#include <string>

class CrashDetector
{
public:
    // An empty name keeps no marker.
    explicit CrashDetector(const std::string &name);
    ~CrashDetector();
    CrashDetector(const CrashDetector &) = delete;
    CrashDetector &operator=(const CrashDetector &) = delete;

    static std::string markerPath(const std::string &name);

    bool crashedLastTime = false;
    std::string name;
};

class CThreeDMapItem;

// The safe-start panel.
class ThreeDSafe : public CViewAdaptor_q
{
    Q_OBJECT
public:
    explicit ThreeDSafe(QQuickItem *parent = nullptr) : CViewAdaptor_q(parent) {}
    ~ThreeDSafe() override;

    // "Re-start 3D": shows the 3D view in the panel's place.
    Q_INVOKABLE void reset();

    CThreeDMapItem *pageItem = nullptr;
};

class CThreeDMapItem : public CDisplayView::CItem3D, public CSerializable, public IMapControllable, public IThreeDMapHost
{
public:
    static constexpr int kTypeId = 116;
    static constexpr int kItemMagic = int(0xE8E93621u);
    static constexpr int kFileMagic = 428110502;

    class CSettings : public CIndexedItemSettings
    {
    public:
        explicit CSettings(const CDisplayView::CItemSettingsType &type) : CIndexedItemSettings(type) {}
        CDisplayView::CItem *CreateItem(CDisplayView::IWindow &pageWindow) override;
    };

    CThreeDMapItem(CSettings &settings, CDisplayView::IWindow &pageWindow);
    ~CThreeDMapItem() override;

    CDisplayView::IWindow *CreateWnd(CDisplayView::IWindow &pageWindow);
    CDisplayView::IWindow *CreateSafeWnd(CDisplayView::IWindow &pageWindow);
    void reCreateWnd();
    // Reads the saved view; true when it read and its chart exists.
    bool openMap();
    void OpenBestMap();
    void DownloadBestFreeMap() override;
    bool Serialize(IOStream &stream) override;
    // The saved view: the item's section (place, camera, chart), then the
    // view's own when there is a view. Reading repairs damaged values and
    // tells in `cameraRead` whether the item's section gave a place and a
    // camera to put back there.
    static bool SerializeView(IOStream &stream, ThreeDViewState &state, CThreeDMap *view,
                              bool *cameraRead = nullptr);

    bool ShowAreaOnTheMap(const CBounds &area) override;
    void GetAssocAndFindPlace(OV_HWND anchor) override;
    DblPoint GetCurrentlyViewedLocation() override;

    ThreeDViewState &viewState() override { return m_state; }
    CThreeDMap *view() const { return m_view; }
    ThreeDSafe *safePanel() const { return m_safe; }
    int index() const { return static_cast<CSettings *>(settings)->index(); }
    // The saved view of an index.
    static std::string savedViewPath(int index);
    CrashDetector &crashDetector() { return *m_crash; }

private:
    QPointer<CThreeDMap> m_view;
    QPointer<ThreeDSafe> m_safe;
    ThreeDViewState m_state;
    std::unique_ptr<CrashDetector> m_crash;
    CDisplayView::IWindow *m_pageWindow = nullptr;
    bool m_downloading = false;
    // The last read of the saved view gave a place and camera.
    bool m_cameraRead = false;
    int m_emptyCell = -1;
};

// Gives kind 116 its settings class and registers the 3D map with the map
// requests. Called once at start-up, before any layout is read.
void installThreeDMapKind();
