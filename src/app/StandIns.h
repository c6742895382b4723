#pragma once
// Stand-ins for the services that other subsystems call in subsystems that
// are not built yet: the tree model, marks and tracks, the own-ship object
// and its position record, the data connection, the elevation service, the
// page layout, the map shop's free-map search, the catalogue's map shop
// downloads and associated-data look-ups, and the alert displays. Each keeps the name and the calls of the real class;
// when the real class lands in its own area, its stand-in leaves this file.
// GUI thread only, apart from the progress data the progress dialog polls.
#include "app/treeviewnode.h"
#include "charts/OverlayObject.h"
#include "app/OV_HWND.h"
#include "core/Serializable.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QPointF>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPainter;
class CZentileView;

// The item model over a tree of TreeViewNodes rooted in its own `root`: one
// column, the node as each index's internal pointer, the root as the invalid
// index. The nodes report selection changes through dataChanged and take
// their display order from `sortComparator` (empty: insertion order).
class CTreeModel : public QAbstractItemModel
{
public:
    explicit CTreeModel(QObject *parent = nullptr);

    QModelIndex getIndex(TreeViewNode *node) const;
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    std::function<bool(TreeViewNode *, TreeViewNode *)> sortComparator;
    TreeViewNode root;

private:
    TreeViewNode *nodeOf(const QModelIndex &index) const;
};

// The one on-chart selection at a time (mark, route drawing or track tool).
// A tool belongs to one chart view; `x`, `y` is its current point in screen
// pixels, the origin of drag deltas.
class COverlayTool
{
public:
    COverlayTool(CZentileView *view, COverlayObject *mark, COverlayObject *route);
    virtual ~COverlayTool();
    COverlayTool(const COverlayTool &) = delete;
    COverlayTool &operator=(const COverlayTool &) = delete;

    static COverlayTool *the_tool;

    // Ends the selection when the current tool belongs to another view.
    static void UsingView(CZentileView *view);
    static bool isUsingView(CZentileView *view);
    // The selected mark, else the selected route, else none.
    static COverlayObject *GetSelectedObject();
    static void Deselect();

    virtual void onDraw(QPainter *painter, COverlayObject::CMapping &mapping) {}
    virtual void Move(double dx, double dy) {}
    virtual void onScroll(double dx, double dy)
    {
        x += dx;
        y += dy;
    }
    virtual COverlayObject *GetSelectedMark() { return m_mark; }
    virtual COverlayObject *GetSelectedTrackSection(COverlayObject **track)
    {
        if (track)
            *track = nullptr;
        return nullptr;
    }

    double x = 0;
    double y = 0;

protected:
    CZentileView *m_view;
    COverlayObject *m_mark;
    COverlayObject *m_route;
};

// While the route-drawing tool is current, a tap on its object is not passed
// to the objects below it.
class CRouteDrawingTool : public COverlayTool
{
public:
    using COverlayTool::COverlayTool;
};

class CMarkManager
{
public:
    void LoadFromFile();
    void SaveIfNeeded();
    // Removes a mark; the chart views learn it from the data bus.
    void DeleteMark(COverlayObject *mark);
    // New marks and routes from a chart view. Until the overlays exist these
    // keep the last request, for the callers' tests.
    void CreateNewMark(CZentileView *view, double lat, double lon);
    void CreateRouteStartingAt(double lat, double lon, const std::string &name, CZentileView *view);
    void CreateNewRoute(OV_HWND anchor);

    struct Request
    {
        std::string what; // "mark", "route at", "route drawing"
        double lat = 999, lon = 999;
        CZentileView *view = nullptr;
    };
    Request last;
};
extern CMarkManager g_mark_manager;

class CTrackManager
{
public:
    void LoadFromFile();
    void SaveIfNeeded();
    // Removes a track with its sections.
    void DeleteTrack(COverlayObject *track);
};
extern CTrackManager g_track_manager;

// The own-ship object; its state file is "gpsdata.ovtf". Holds only the
// altitude mode so far, in a section that later fields append to.
class COverlayGPSPosition : public CSerializable
{
public:
    static constexpr int kFileMagic = 0x23592A83;
    bool Serialize(CSerializable::IOStream &stream) override;

    int32_t altitude_mode = 0; // 0: no altitude source

    static COverlayGPSPosition theLatestPosition;
};

class CDataConnection
{
public:
    static void AppWasResumed();
    static void AppWasPaused();
    static void AppWasDestroyed();
    static void UpdatedBackgroundSettings();
};

class GXElevationData
{
public:
    GXElevationData(const std::string &cacheFolder, int heightTileCacheSize);
    std::string cacheFolder;
    int heightTileCacheSize;
    static GXElevationData *g_elevation;
};

class CDisplayViewArrangementSet
{
public:
    void save_layout_if_changed();
};

// The user's cloud account; "%U" in name templates stands for its user name
// (empty when nobody is signed in).
class CUserAccount
{
public:
    std::string user_name;
};
extern CUserAccount g_user_account;

// The own-ship position record on the data bus: degrees; a latitude above
// 90 means no fix.
struct CDataGPSPosition
{
    double latitude = 999;
    double longitude = 999;
    double fix_time = 0;  // seconds since 1970
    float accuracy = 0;   // metres
    int32_t fix_status = 0;
};

// The record published once at shutdown.
struct ShutDown
{
};

class CNotificationDisplay
{
public:
    virtual ~CNotificationDisplay() = default;
};

class NotificationStatusBeep : public CNotificationDisplay
{
};

class UserNotificationManager
{
public:
    ~UserNotificationManager();
    void AddInterface(CNotificationDisplay *display);
    const std::vector<CNotificationDisplay *> &interfaces() const { return m_interfaces; }

private:
    std::vector<CNotificationDisplay *> m_interfaces;
};
extern UserNotificationManager g_user_notification_manager;

// ---- Dialog framework: dialogs ----
// Until the dialog framework lands these keep its names and contracts without
// showing anything: dialogs are plain objects that the code driving them (or a
// test) answers. The progress dialog polls its data as the real one does.

class COVDialog : public QObject
{
    Q_OBJECT
public:
    ~COVDialog() override;

    // Creates the dialog at the anchor and runs `init` on it; null (and `init`
    // does not run) when the anchor's item is gone.
    template <class T>
    static T *ShowDialog(QQuickItem *anchor, QPointF origin, const std::function<void(T *)> &init)
    {
        if (!anchor)
            return nullptr;
        T *dialog = new T();
        dialog->m_anchor = anchor;
        dialog->m_origin = origin;
        s_live.push_back(dialog);
        if (init)
            init(dialog);
        dialog->shown();
        return dialog;
    }

    // The dialogs that are open now, oldest first.
    static const std::vector<COVDialog *> &liveDialogs() { return s_live; }
    template <class T>
    static T *findLive()
    {
        for (COVDialog *d : s_live)
            if (T *t = qobject_cast<T *>(d))
                return t;
        return nullptr;
    }

    int dismissCode() const { return m_code; }

public Q_SLOTS:
    // 0 accept, 1 reject, 2 third button, -1 closed by the program.
    void closeDialog(int code);

    // Runs once, after the initialiser.
    virtual void shown() {}

protected:
    COVDialog() = default;
    virtual void onDismiss(int code) {}
    OV_HWND m_anchor;
    QPointF m_origin;

private:
    int m_code = 0;
    bool m_closed = false;
    static std::vector<COVDialog *> s_live;
};

class CProgressDialogData;

// The progress dialog ("qrc:/QT/dlg_progress.qml", "Please wait..."): polls its
// data every 200 ms; when the work has finished it shows the error text in an
// "Error" box (then closes with 1), or closes with -1 when cancelled, else 0.
class CDlg_progress : public COVDialog
{
    Q_OBJECT
public:
    CDlg_progress();
    void setProgressData(CProgressDialogData *data) { m_data = data; }
    void setMessage(const std::string &message) { m_message = message; }
    void setDismissFunction(std::function<void(CProgressDialogData *)> f) { m_dismiss = std::move(f); }

    const std::string &message() const { return m_message; }
    // What the progress bar shows: done / total (0 while the total is unknown).
    double fraction() const { return m_fraction; }

public Q_SLOTS:
    void onCancel();

    void shown() override;

protected:
    void onDismiss(int code) override;

private:
    void poll();
    QTimer m_timer;
    CProgressDialogData *m_data = nullptr;
    std::string m_message;
    double m_fraction = 0;
    std::function<void(CProgressDialogData *)> m_dismiss;
};

// The folder chooser: calls its callback once, with the chosen folder when
// accepted and with the empty text otherwise.
class CDlgChooseFolder : public COVDialog
{
    Q_OBJECT
public:
    void init(const std::string &startFolder);
    void setCallback(std::function<void(const std::string &)> callback) { m_callback = std::move(callback); }
    const std::string &startFolder() const { return m_start; }
    static std::string &rememberedFolder();

    void accept(const std::string &folder);
    void reject();

protected:
    void onDismiss(int code) override;

private:
    std::string m_start;
    std::string m_chosen;
    std::function<void(const std::string &)> m_callback;
};
