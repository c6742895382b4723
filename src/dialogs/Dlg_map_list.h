#pragma once
// CDlg_map_list: the map list ("qrc:/QT/Dlg_map_list.qml"), where the user
// picks the chart to show. It lists the charts on the device or the maps of
// the online shop (the user's own, or all it offers), those covering the
// view or those anywhere, as a tree grouped by map type (or by folder on the
// device). Choosing a chart closes the dialog and hands its path to the
// opener's callback; choosing a shop map downloads it first. The frame's
// menu manages the map folder, the sort order, duplicates, package updates
// and the grouping; the info button of a chart or folder opens its details.
//
// Shop requests run one at a time under the application's busy mark. The
// dialog holds the list of the last request; a reply that comes after the
// dialog closed, or after a newer request replaced it, only clears its busy
// mark. Every later callback (boxes, menus, downloads, sign-in) looks for the
// dialog again and does nothing when it is gone.
// GUI thread only.
#include "ui/OVDialog.h"
#include "core/Geometry.h"

#include <QModelIndex>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class CChartList;
class CChartOutline;
class COnlineMapList;
class CTreeModel;
class TreeViewNode;

class CDlg_map_list : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(bool show_ovs READ getShowOvs NOTIFY filterChanged)
    Q_PROPERTY(bool my_maps_only READ getMyMapsOnly NOTIFY filterChanged)
    Q_PROPERTY(bool showing_all READ getShowingAll NOTIFY filterChanged)
    Q_PROPERTY(QString searchString READ getSearchString WRITE setSearchString NOTIFY filterChanged)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/Dlg_map_list.qml";
    static constexpr const char *kInfoIcon = "qrc:/Information_n.svg";

    explicit CDlg_map_list(QQuickItem *parent = nullptr);
    ~CDlg_map_list() override;

    // Opens the list at `anchor` for the view area and the chart in use
    // (empty: none); `chosen` runs once when it closes. Null when nothing
    // was shown (and `chosen` never runs).
    static CDlg_map_list *showMapList(OV_HWND anchor, const CBounds &area, const std::string &currentChart,
                                      std::function<void(const std::string &)> chosen);

    void init(const CBounds &area, const std::string &currentChart);
    void sort_and_show_list();
    void update_list();
    // Orders two siblings of the tree (A before B).
    static bool compareSiblings(TreeViewNode *a, TreeViewNode *b, bool inShop);

    bool getShowOvs() const { return show_ovs; }
    bool getMyMapsOnly() const { return my_maps_only; }
    bool getShowingAll() const { return showing_all; }
    QString getSearchString() const { return searchString; }
    void setSearchString(const QString &s);

    // Fills the frame's menu (not shown).
    void fillMenu(class CMenuTree &menu, OV_HWND anchor);
    // The charts of a node and of every chart below it, in tree order.
    static std::vector<const CChartOutline *> chartsUnder(TreeViewNode *node);

    QPointer<CTreeModel> treeModel;
    CChartList *chartList = nullptr;
    std::shared_ptr<COnlineMapList> online;
    CBounds area;
    std::string selected_path;
    std::function<void(const std::string &)> chosen;
    bool showing_all = false;
    bool show_ovs = false;
    bool my_maps_only = false;
    bool show_folders = false;
    QString searchString;

public Q_SLOTS:
    void clickedMapsOnDevice();
    void clickedMyOnlineMaps();
    void clickedOVS();
    void clickedMapsAtView();
    void clickedMapsEverywhere();
    void clickedSearch(const QString &s);
    void itemSelected(const QModelIndex &index, QQuickItem *item);
    void clickedItemButton(const QModelIndex &index, QQuickItem *item);
    void menuButtonClicked(QQuickItem *btn);

Q_SIGNALS:
    void filterChanged();

protected:
    void onDismiss(int code) override;

private:
    void AllCharts();
    void chartsAtCurrentLocation();
    void filterOnlineMaplist();
    void storeSelectedTypes();
    void set_sort(int n);
    void on_updated_list(COnlineMapList *list);
    void dropOnlineList();
    bool m_waiting = false; // a shop request of this dialog is under way
};
