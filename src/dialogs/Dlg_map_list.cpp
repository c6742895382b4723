/*
 * Implements the map list dialog, whose tree model shows one of two sources. One is the local
 * catalogue: all charts, filtered by the search text, or only those overlapping the view area. The
 * other is the online map shop: a search, the user's own maps, or the maps at the view area.
 * sort_and_show_list rebuilds the tree from the source that show_ovs selects, and update_list
 * first fetches a fresh online list asynchronously. Because tree nodes point into catalogue
 * entries or the online list, every step that drops either clears the tree first. Choosing a chart
 * closes the dialog, and onDismiss hands the chosen path, empty on cancel, to the opener's
 * callback.
 */
#include "dialogs/Dlg_map_list.h"

#include "dialogs/Dlg_map_details.h"

#include "catalogue/ChartList.h"
#include "catalogue/ChartOutline.h"
#include "catalogue/MapShop.h"
#include "catalogue/SelectMapTypes.h"
#include "core/ActionSheetMenu.h"
#include "core/AppShell.h"
#include "core/CopyZtlDirectory.h"
#include "core/MessageBox.h"
#include "core/formatMessage.h"
#include "core/utils.h"
#include "overlays/UserAccount.h"
#include "ui/TreeModel.h"

#include <algorithm>

namespace {

// The label of the folder that compareSiblings sorts after its siblings of the same kind.
const char *const kOldEditions = "Old Editions";

// The map shop takes latitudes within the poles and longitudes a turn and
// a bit either side of Greenwich; a view area of a wrapped-round map can lie
// outside.
double clampLatitude(double lat) { return std::clamp(lat, -90.0, 90.0); }
// A longitude of 450 is sent as 400; a latitude of -95 is sent as -90.
double clampLongitude(double lon) { return std::clamp(lon, -400.0, 400.0); }

// Marks the settings group modified and saves all persistent data at once, so the choice persists.
void settingsChanged(PersistantData &persistor)
{
    persistor.modified = true;
    PersistantData::SaveAll();
}

} // namespace

CDlg_map_list::CDlg_map_list(QQuickItem *parent) : COVDialog(parent) {}

CDlg_map_list::~CDlg_map_list()
{
    // The tree points into the online list: it goes first.
    if (treeModel) {
        treeModel->beginResetModel();
        treeModel->root.clear();
        treeModel->endResetModel();
    }
}

CDlg_map_list *CDlg_map_list::showMapList(OV_HWND anchor, const CBounds &area, const std::string &currentChart,
                                          std::function<void(const std::string &)> chosen)
{
    CDlg_map_list *dlg = ShowDialog<CDlg_map_list>(anchor.data(), QPointF(), [&](CDlg_map_list *d) {
        d->chosen = std::move(chosen);
        d->init(area, currentChart);
    });
    if (dlg && dlg->treeModel)
        dlg->treeModel->setExpandedAndSelected();
    return dlg;
}

void CDlg_map_list::init(const CBounds &viewArea, const std::string &currentChart)
{
    treeModel = findChild<CTreeModel *>();
    if (!treeModel)
        return;
    // The comparator reads show_ovs at each sort, so the same model sorts both sources correctly.
    treeModel->sortComparator = [this](TreeViewNode *a, TreeViewNode *b) { return compareSiblings(a, b, show_ovs); };
    treeModel->root.checkable = false;
    chartList = p_chart_list;
    if (chartList)
        chartList->RefreshIfNeeded();
    area = viewArea;
    selected_path = currentChart;
    if (area.isValid()) {
        // The distance sort measures from the view area's centre: latitudes 50..52 and longitudes
        // -2..0 give an origin of (51, -1).
        CChartOutline::CSortedPointer::grid.SetOrigin((area.min_y + area.max_y) / 2, (area.min_x + area.max_x) / 2);
        showing_all = false;
    } else {
        showing_all = true;
    }
    if (chartList)
        chartList->FindPackageFiles();
    sort_and_show_list();
}

bool CDlg_map_list::compareSiblings(TreeViewNode *a, TreeViewNode *b, bool inShop)
{
    // Folders, which are nodes without data, come before maps.
    const bool aFolder = !a->data, bFolder = !b->data;
    if (aFolder != bFolder)
        return aFolder;
    const bool aOld = a->label == kOldEditions, bOld = b->label == kOldEditions;
    if (aOld != bOld)
        return bOld;
    const bool reverse = CChartOutline::CSortedPointer::reverse_sort;
    const int sortBy = CChartOutline::CSortedPointer::sort_by;
    // Sort mode 1 orders by scale; equal scales fall through to the name comparison.
    if (sortBy == 1 && a->scale != b->scale)
        return reverse ? a->scale > b->scale : a->scale < b->scale;
    // The distance sort is not used for the shop. Nodes without bounds come first; the rest are
    // ordered by the squared distance from the grid origin to their bounds' centre.
    if (sortBy == 2 && !inShop) {
        const bool aEmpty = !a->bounds.isValid(), bEmpty = !b->bounds.isValid();
        if (aEmpty != bEmpty)
            return aEmpty;
        if (!aEmpty) {
            const CSimpleGrid &grid = CChartOutline::CSortedPointer::grid;
            const double da = grid.distance_squared((a->bounds.min_y + a->bounds.max_y) / 2,
                                                    (a->bounds.min_x + a->bounds.max_x) / 2);
            const double db = grid.distance_squared((b->bounds.min_y + b->bounds.max_y) / 2,
                                                    (b->bounds.min_x + b->bounds.max_x) / 2);
            if (da != db)
                return reverse ? da > db : da < db;
        }
    }
    // Names break every remaining tie, compared alpha-numerically and reversed when reverse_sort
    // is set.
    const int c = CompareAlphaNumeric(a->label, b->label);
    return reverse ? c > 0 : c < 0;
}

void CDlg_map_list::setSearchString(const QString &s)
{
    if (s == searchString)
        return;
    searchString = s;
    Q_EMIT filterChanged();
}

void CDlg_map_list::dropOnlineList()
{
    // Nodes of the shop point into the list: the caller has cleared them.
    online.reset();
}

void CDlg_map_list::sort_and_show_list()
{
    if (!treeModel)
        return;
    TreeViewNode &root = treeModel->root;
    treeModel->beginResetModel();
    root.clear();
    // The shop tree gets no root button; the local tree's root carries the info icon.
    if (show_ovs) {
        root.button.clear();
        filterOnlineMaplist();
        COnlineMapList::set_selected_ztl(&root, selected_path);
    } else {
        dropOnlineList();
        root.button = kInfoIcon;
        if (showing_all)
            AllCharts();
        else
            chartsAtCurrentLocation();
        CChartList::set_selected_ztl(&root, selected_path);
    }
    treeModel->endResetModel();
    // Expansion and selection are restored only while the dialog has a parent.
    if (parent())
        treeModel->setExpandedAndSelected();
}

void CDlg_map_list::filterOnlineMaplist()
{
    treeModel->root.clear();
    show_ovs = true;
    // Without an online list the tree stays empty.
    if (online)
        online->CreateTypeTree(&treeModel->root, my_maps_only, CSelectMapTypes::map_types_selected);
}

void CDlg_map_list::AllCharts()
{
    if (!chartList)
        return;
    chartList->RefreshIfNeeded();
    showing_all = true;
    treeModel->root.clear();
    chartList->CreateTypeTree(&treeModel->root, searchString.trimmed().toStdString(), show_folders);
}

void CDlg_map_list::chartsAtCurrentLocation()
{
    if (!chartList)
        return;
    treeModel->root.clear();
    showing_all = false;
    chartList->CreateTypeTreeOverlapping(&treeModel->root, area, show_folders);
}

void CDlg_map_list::update_list()
{
    // Ignored while the app is busy or a request is outstanding, so only one online request runs
    // at a time.
    if (isAppBusy() || m_waiting)
        return;
    if (!show_ovs) {
        sort_and_show_list();
        return;
    }
    if (!treeModel)
        return;
    std::shared_ptr<COnlineMapList> list;
    const std::string text = searchString.trimmed().toStdString();
    const std::string user = my_maps_only ? g_user_account.user_name : std::string();
    // A search of one character, such as "a", in the everywhere shop mode empties the tree and
    // sends no request; sort_and_show_list then shows nothing because the list is null.
    if (showing_all && !my_maps_only && text.size() < 2) {
        // Too short to search for: an empty tree, and no request.
        treeModel->beginResetModel();
        treeModel->root.clear();
        dropOnlineList();
        treeModel->endResetModel();
        sort_and_show_list();
        return;
    }
    // Busy is set here and cleared in every reply, whatever state the dialog is in by then.
    if (IAppShell *shell = appShell())
        shell->setAppBusy("Reading data from OVS server");
    // The tree is cleared before the old list goes, since its nodes point into that list.
    treeModel->beginResetModel();
    treeModel->root.clear();
    dropOnlineList();
    treeModel->endResetModel();

    list = std::make_shared<COnlineMapList>();
    online = list;
    m_waiting = true;
    // The list stays alive until its reply, whoever holds it then; the reply
    // reaches this dialog only while it is open and still holds that list.
    QPointer<CDlg_map_list> self(this);
    auto done = [self, list](COnlineMapList *answered) {
        if (IAppShell *shell = appShell())
            shell->clearAppBusy();
        // A reply for a list replaced by a later request, or arriving after the dialog is gone,
        // only clears busy.
        if (!self || self->online != list)
            return;
        self->on_updated_list(answered);
    };
    // Everywhere plus my maps sends an area request with no corners and the user name; an
    // everywhere search sends the text; the at-view mode sends the four corners.
    if (showing_all) {
        if (my_maps_only)
            list->sendArea(nullptr, 0, user, done);
        else
            list->doSearch(text, 0, 0, done);
    } else {
        // Latitude/longitude pairs, going round the area from its south-west corner: (min, min),
        // (min, max), (max, max), (max, min).
        const double corners[8] = {
            clampLatitude(area.min_y), clampLongitude(area.min_x), clampLatitude(area.min_y),
            clampLongitude(area.max_x), clampLatitude(area.max_y), clampLongitude(area.max_x),
            clampLatitude(area.max_y), clampLongitude(area.min_x),
        };
        // The user name is empty unless my maps only is set.
        list->sendArea(corners, 4, user, done);
    }
}

void CDlg_map_list::on_updated_list(COnlineMapList *list)
{
    m_waiting = false;
    sort_and_show_list();
    // Only a complete list ends quietly; a null or incomplete list shows the retry box.
    if (list && list->complete)
        return;
    QPointer<CDlg_map_list> self(this);
    MessageBox3(
        OV_HWND(this), "Connection Error", "Communication with the Tavrindel server failed",
        [self](int button) {
            // "Try again" repeats the same request.
            if (button == 0 && self)
                self->update_list();
        },
        "Try again", "Cancel");
}

void CDlg_map_list::clickedMapsOnDevice()
{
    show_ovs = false;
    Q_EMIT filterChanged();
    update_list();
}

void CDlg_map_list::clickedMyOnlineMaps()
{
    show_ovs = true;
    my_maps_only = true;
    Q_EMIT filterChanged();
    // A signed-in user gets the fetch at once; otherwise login runs first, and the fetch follows
    // whatever its result.
    if (!g_user_account.user_name.empty()) {
        update_list();
        return;
    }
    QPointer<CDlg_map_list> self(this);
    g_user_account.LoginIfNeeded(OV_HWND(this), [self](bool) {
        if (self)
            self->update_list();
    });
}

void CDlg_map_list::clickedOVS()
{
    show_ovs = true;
    my_maps_only = false;
    Q_EMIT filterChanged();
    update_list();
}

void CDlg_map_list::clickedMapsAtView()
{
    showing_all = false;
    Q_EMIT filterChanged();
    update_list();
}

void CDlg_map_list::clickedMapsEverywhere()
{
    showing_all = true;
    // The everywhere mode starts with no search text.
    searchString.clear();
    Q_EMIT filterChanged();
    update_list();
}

void CDlg_map_list::clickedSearch(const QString &s)
{
    searchString = s;
    update_list();
}

void CDlg_map_list::itemSelected(const QModelIndex &index, QQuickItem *item)
{
    if (isAppBusy() || m_waiting || !treeModel)
        return;
    // The expanded map types are saved before the tree might be rebuilt or the dialog closed.
    storeSelectedTypes();
    TreeViewNode *node = treeModel->getNode(index);
    // The root, folders and missing nodes do nothing.
    if (!node || node == &treeModel->root || !node->data)
        return;
    if (!show_ovs) {
        selected_path = static_cast<const CChartOutline *>(node->data)->path;
        closeDialog(0);
        return;
    }
    // The address is copied out before the tree can be cleared.
    const std::string address = static_cast<const MapShopData *>(node->data)->address;
    // Choosing the shop entry of the chart already shown clears selected_path, so the callback
    // receives an empty path.
    if (!selected_path.empty() && CChartList::FileNameMatchesURL(address, selected_path)) {
        selected_path.clear();
        closeDialog(0);
        return;
    }
    if (!chartList)
        return;
    QPointer<CDlg_map_list> self(this);
    // The download is asynchronous; on success the downloaded file's path becomes the choice.
    chartList->DownloadMap(OV_HWND(item), address, [self](bool ok, const std::string &path) {
        if (!self || self->closed)
            return;
        if (ok) {
            self->selected_path = path;
            self->closeDialog(0);
        } else {
            MessageBoxOK(OV_HWND(self.data()), "Download map failed",
                         "Please try later. If the problem persists, please let Orvane know.");
        }
    });
}

void CDlg_map_list::storeSelectedTypes()
{
    // The folders view has no map-type expansions to save.
    if (!treeModel || show_folders)
        return;
    if (show_ovs) {
        if (online)
            online->save_map_types_expanded(&treeModel->root, true);
    } else {
        CChartList::save_map_types_expanded(&treeModel->root, true);
    }
    settingsChanged(CSelectMapTypes::persistor);
}

std::vector<const CChartOutline *> CDlg_map_list::chartsUnder(TreeViewNode *node)
{
    std::vector<const CChartOutline *> out;
    // A depth-first walk that collects the node itself when it holds a chart, then every chart
    // below it.
    std::function<void(TreeViewNode *)> walk = [&](TreeViewNode *n) {
        if (n->data)
            out.push_back(static_cast<const CChartOutline *>(n->data));
        for (int i = 0; i < n->count(); ++i)
            if (TreeViewNode *child = n->childNode(i))
                walk(child);
    };
    if (node)
        walk(node);
    return out;
}

void CDlg_map_list::clickedItemButton(const QModelIndex &index, QQuickItem *item)
{
    // Details are offered only for local charts.
    if (show_ovs || !treeModel)
        return;
    TreeViewNode *node = treeModel->getNode(index);
    if (!node || node == &treeModel->root)
        return;
    std::vector<const CChartOutline *> charts = chartsUnder(node);
    QPointer<CDlg_map_list> self(this);
    // The details dialog copies the entries in its init.
    ShowDialog<CDlg_map_details>(item, QPointF(), [&charts, self](CDlg_map_details *d) {
        d->init(charts, self.data());
    });
}

void CDlg_map_list::set_sort(int n)
{
    // sort_by is static, so it is shared by every map list and saved with its settings group.
    CChartOutline::CSortedPointer::sort_by = n;
    settingsChanged(CChartOutline::CSortedPointer::persistor);
    sort_and_show_list();
}

void CDlg_map_list::fillMenu(CMenuTree &menu, OV_HWND anchor)
{
    QPointer<CDlg_map_list> self(this);
    menu.Add("Map Storage:Set Map Folder", [self, anchor] {
        chooseFolder(anchor, CChartList::getOVSfolder(), [self](const std::string &folder) {
            // An empty folder, from a cancelled choice, changes nothing.
            if (folder.empty() || !p_chart_list)
                return;
            p_chart_list->setOVSfolder(folder);
            if (self)
                self->sort_and_show_list();
        });
    });
    // Revert is offered only while an external folder is set.
    if (!CSelectMapTypes::OVS_external_folder.empty())
        menu.Add("Map Storage:Revert to internal", [self] {
            if (!p_chart_list)
                return;
            p_chart_list->setOVSfolder(std::string());
            if (self)
                self->sort_and_show_list();
        });
    menu.Add("Map Storage:Copy Maps From...", [self, anchor] {
        if (!self)
            return;
        // Switches to the local view, closes the maps pending download, copies, then reopens them,
        // refreshes the catalogue and rebuilds the tree.
        if (self->show_ovs) {
            self->show_ovs = false;
            Q_EMIT self->filterChanged();
        }
        if (IAppShell *shell = appShell())
            shell->closeAllMapsPendingDownload();
        CopyZtlDirectoryIntoApp(anchor, CChartList::getOVSfolder(), [self](bool) {
            if (IAppShell *shell = appShell())
                shell->reopenAllMapsAfterDownload();
            if (p_chart_list)
                p_chart_list->Refresh();
            if (self)
                self->sort_and_show_list();
        });
    });
    menu.Add("Map Storage:Backup Maps To...",
             [anchor] { BackupZtls(anchor, CChartList::getOVSfolder(), [](bool) {}); });
    const int sortBy = CChartOutline::CSortedPointer::sort_by;
    // The current sort mode passes 5 as the third argument and the others pass 0, the same pair of
    // values Reversed uses for its own state.
    const auto sortEntry = [&](const char *label, int n) {
        menu.Add(label, [self, n] {
            if (self)
                self->set_sort(n);
        }, sortBy == n ? 5 : 0);
    };
    sortEntry("Sort:By Name", 0);
    sortEntry("Sort:By Scale", 1);
    sortEntry("Sort:By Distance", 2);
    menu.Add("Sort:Reversed", [self] {
        CChartOutline::CSortedPointer::reverse_sort = !CChartOutline::CSortedPointer::reverse_sort;
        settingsChanged(CChartOutline::CSortedPointer::persistor);
        if (self)
            self->sort_and_show_list();
    }, CChartOutline::CSortedPointer::reverse_sort ? 5 : 0);
    if (!show_ovs)
        menu.Add("Map Storage:Delete duplicate maps", [self, anchor] {
            if (!p_chart_list)
                return;
            // The tree points at catalogue entries that the deletion drops.
            if (self && self->treeModel) {
                // The tree is cleared before DeleteDuplicates and rebuilt after it.
                self->treeModel->beginResetModel();
                self->treeModel->root.clear();
                self->treeModel->endResetModel();
            }
            const unsigned n = p_chart_list->DeleteDuplicates();
            if (self)
                self->sort_and_show_list();
            // The boxes belong to the window of the menu button.
            const OV_HWND box(anchor && anchor->window() ? anchor->window()->contentItem() : anchor.data());
            if (n > 0)
                MessageBoxOK(box, "Delete Duplicates", stringprintf("Deleted %d duplicate maps", int(n)));
            else
                MessageBoxOK(box, "Delete Duplicates", "No duplicate maps were found");
        });
    // The update check is offered only when package files were found.
    if (chartList && !chartList->packageFiles().empty())
        menu.Add("Check for map updates", [self, anchor] {
            if (!p_chart_list)
                return;
            p_chart_list->CheckForPackageUpdates(anchor, [self](bool) {
                if (self)
                    self->sort_and_show_list();
            });
        });
    if (!show_ovs)
        menu.Add(show_folders ? "Show Map Types" : "Show Folders", [self] {
            if (!self)
                return;
            self->show_folders = !self->show_folders;
            self->sort_and_show_list();
        });
}

void CDlg_map_list::menuButtonClicked(QQuickItem *btn)
{
    auto *menu = new CMenuTree("");
    fillMenu(*menu, OV_HWND(btn));
    menu->ShowMenuTree(OV_HWND(btn));
}

void CDlg_map_list::onDismiss(int code)
{
    // A close with code 1 clears the choice, so the callback receives an empty path; code 0 keeps
    // it.
    if (code == 1)
        selected_path.clear();
    if (treeModel) {
        treeModel->beginResetModel();
        treeModel->root.clear();
        treeModel->endResetModel();
    }
    treeModel = nullptr;
    // With the online list reset, any late reply fails the list comparison in update_list's
    // handler and is ignored.
    online.reset();
    m_waiting = false;
    // Once only: closeDialog acts on its first call.
    if (std::function<void(const std::string &)> done = std::move(chosen))
        done(selected_path);
}
