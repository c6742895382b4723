/*
 * These definitions back a tree model, the overlay tool, the mark and track managers and the
 * dialog framework. CTreeModel builds its Qt indexes over TreeViewNode pointers, and an invalid
 * index stands for the embedded root. At most one COverlayTool lives at a time, held in the_tool.
 * The managers' create calls record the request in `last`. COVDialog keeps a list of live dialogs
 * and closes each one once. The progress dialog polls shared data and closes when that data
 * reports it is finished, and the folder chooser remembers the last folder chosen across dialogs.
 */
#include "app/StandIns.h"

#include "catalogue/ChartList.h"

#include "app/CProgressDialogData.h"
#include "app/MessageBox.h"

#include <algorithm>

CTreeModel::CTreeModel(QObject *parent) : QAbstractItemModel(parent)
{
    // The root is a member, not a heap node. It is the parent that an invalid index stands for,
    // and it is never given an index of its own.
    root.model = this;
    root.checkable = true;
    root.expanded = true;
}

TreeViewNode *CTreeModel::nodeOf(const QModelIndex &index) const
{
    // An index stores its node in internalPointer, so an invalid index maps back to the root.
    return index.isValid() ? static_cast<TreeViewNode *>(index.internalPointer()) : const_cast<TreeViewNode *>(&root);
}

QModelIndex CTreeModel::getIndex(TreeViewNode *node) const
{
    // Both null and the root map to the invalid index, which is how Qt names the top level.
    if (!node || node == &root)
        return {};
    return createIndex(node->pos(), 0, node);
}

QModelIndex CTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    TreeViewNode *child = nodeOf(parent)->childNode(row);
    // Only column 0 exists, so each index is created with column 0 whatever column was asked for.
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex CTreeModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    TreeViewNode *up = nodeOf(index)->parent;
    // Nodes directly under the root report an invalid parent, as Qt requires for top-level rows.
    if (!up || up == &root)
        return {};
    return createIndex(up->pos(), 0, up);
}

int CTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return nodeOf(parent)->count();
}

int CTreeModel::columnCount(const QModelIndex &parent) const
{
    return !parent.isValid() || parent.column() == 0 ? 1 : 0;
}

QVariant CTreeModel::data(const QModelIndex &index, int role) const
{
    const TreeViewNode *n = nodeOf(index);
    switch (role) {
    // Roles 256 to 262 are Qt::UserRole and the six after it. Each returns one field of the node,
    // and any other role, DisplayRole included, returns an invalid QVariant.
    case 256:
        return QString::fromStdString(n->label);
    case 257:
        return QString::fromStdString(n->subtext);
    case 258:
        return QString::fromStdString(n->icon);
    case 259:
        return n->checkable;
    case 260:
        return n->checkState;
    case 261:
        return n->button;
    case 262:
        return n->appearance;
    default:
        return {};
    }
}

COverlayTool *COverlayTool::the_tool = nullptr;

COverlayTool::COverlayTool(CZentileView *view, COverlayObject *mark, COverlayObject *route)
    : m_view(view), m_mark(mark), m_route(route)
{
    // A new tool replaces the old one: deleting the previous tool runs its destructor, which
    // clears the_tool, and then this tool takes its place.
    delete the_tool;
    the_tool = this;
}

COverlayTool::~COverlayTool()
{
    // The check keeps a tool that has already been replaced from clearing its successor.
    if (the_tool == this)
        the_tool = nullptr;
}

void COverlayTool::UsingView(CZentileView *view)
{
    // Using a different view drops the selection that was held on the old one, while the same view
    // keeps it.
    if (the_tool && the_tool->m_view != view)
        Deselect();
}

bool COverlayTool::isUsingView(CZentileView *view)
{
    return the_tool && the_tool->m_view == view;
}

COverlayObject *COverlayTool::GetSelectedObject()
{
    if (!the_tool)
        return nullptr;
    // A selected mark wins; otherwise the tool's route is returned, which may be null.
    if (COverlayObject *mark = the_tool->GetSelectedMark())
        return mark;
    return the_tool->m_route;
}

void COverlayTool::Deselect()
{
    // The destructor clears the_tool, so after this there is no tool and GetSelectedObject returns
    // null.
    delete the_tool;
}

CMarkManager g_mark_manager;
void CMarkManager::LoadFromFile() {}
void CMarkManager::SaveIfNeeded() {}
void CMarkManager::DeleteMark(COverlayObject *mark)
{
    // Deleting a mark only dispatches DELETED to it; a null mark is ignored.
    if (mark)
        mark->Dispatch(COverlayObject::DELETED);
}

// Each create call overwrites `last`, so only the most recent request is kept.
void CMarkManager::CreateNewMark(CZentileView *view, double lat, double lon) { last = {"mark", lat, lon, view}; }

void CMarkManager::CreateRouteStartingAt(double lat, double lon, const std::string &, CZentileView *view)
{
    last = {"route at", lat, lon, view};
}

void CMarkManager::CreateNewRoute(OV_HWND) { last = {"route drawing", 999, 999, nullptr}; }


CTrackManager g_track_manager;
void CTrackManager::LoadFromFile() {}
void CTrackManager::SaveIfNeeded() {}
void CTrackManager::DeleteTrack(COverlayObject *track)
{
    if (track)
        track->Dispatch(COverlayObject::DELETED);
}

COverlayGPSPosition COverlayGPSPosition::theLatestPosition;
bool COverlayGPSPosition::Serialize(CSerializable::IOStream &stream)
{
    CSerializable::Section section(stream);
    return section.declare_fblock(&altitude_mode, 4);
}

void CDataConnection::AppWasResumed() {}
void CDataConnection::AppWasPaused() {}
void CDataConnection::AppWasDestroyed() {}
void CDataConnection::UpdatedBackgroundSettings() {}

GXElevationData *GXElevationData::g_elevation = nullptr;
GXElevationData::GXElevationData(const std::string &folder, int size) : cacheFolder(folder), heightTileCacheSize(size) {}

void CDisplayViewArrangementSet::save_layout_if_changed() {}

CUserAccount g_user_account;

UserNotificationManager g_user_notification_manager;

UserNotificationManager::~UserNotificationManager()
{
    // The manager owns the displays it was given and deletes them when it ends.
    for (CNotificationDisplay *d : m_interfaces)
        delete d;
}

void UserNotificationManager::AddInterface(CNotificationDisplay *display)
{
    // A display added twice is kept once, so the destructor never deletes it twice.
    if (std::find(m_interfaces.begin(), m_interfaces.end(), display) == m_interfaces.end())
        m_interfaces.push_back(display);
}

// ---- Dialog framework ----

std::vector<COVDialog *> COVDialog::s_live;

COVDialog::~COVDialog()
{
    // A dialog destroyed without closeDialog still leaves the live list; after closeDialog, this
    // erase finds nothing.
    s_live.erase(std::remove(s_live.begin(), s_live.end(), this), s_live.end());
}

void COVDialog::closeDialog(int code)
{
    // Closing runs only once. Later calls keep the first code and do not call onDismiss or
    // deleteLater again.
    if (m_closed)
        return;
    m_closed = true;
    m_code = code;
    s_live.erase(std::remove(s_live.begin(), s_live.end(), this), s_live.end());
    // onDismiss runs before deleteLater, so the dialog and its fields are still valid inside it.
    onDismiss(code);
    deleteLater();
}

CDlg_progress::CDlg_progress()
{
    // The progress dialog samples the shared data five times a second, starting once it has been
    // shown.
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &CDlg_progress::poll);
}

void CDlg_progress::shown()
{
    m_timer.start();
}

void CDlg_progress::poll()
{
    if (!m_data)
        return;
    // A pending message is moved into the dialog, so each one is taken in a single time.
    if (!m_data->pendingMessage.empty()) {
        m_message = m_data->pendingMessage;
        m_data->pendingMessage.clear();
    }
    m_data->restartEstimate = false;
    const int64_t total = m_data->bytesTotal;
    // With no total known, the fraction stays as it was; with 512 of 2048 bytes done it becomes
    // 0.25.
    if (total != 0)
        m_fraction = double(m_data->bytesDone) / double(total);
    // The acquire load pairs with the worker's finished flag, so the error and cancel fields read
    // after it reflect that worker's writes.
    if (!m_data->finished.load(std::memory_order_acquire))
        return;
    m_timer.stop();
    if (!m_data->errorMessage.empty()) {
        // The box counts as dismissed at once; the dialog closes after it.
        MessageBoxOK(m_data->anchor ? m_data->anchor : m_anchor, "Error", m_data->errorMessage);
        closeDialog(1);
        return;
    }
    // A finish without error closes with -1 if it was cancelled and 0 if it was not.
    closeDialog(m_data->cancelled ? -1 : 0);
}

void CDlg_progress::onCancel()
{
    if (!m_data)
        return;
    // Cancelling runs the cancel action and marks the data as cancelled, but the dialog stays open
    // until the work reports it is finished.
    if (m_data->cancelAction)
        m_data->cancelAction();
    m_data->cancelled = true;
}

void CDlg_progress::onDismiss(int)
{
    m_timer.stop();
    if (m_dismiss) {
        // The callback is moved out before it runs, so it runs once even if closing happens again
        // from inside it.
        auto dismiss = std::move(m_dismiss);
        m_dismiss = nullptr;
        dismiss(m_data);
    }
}

std::string &CDlgChooseFolder::rememberedFolder()
{
    // One folder is shared by every chooser for the life of the program.
    static std::string folder;
    return folder;
}

void CDlgChooseFolder::init(const std::string &startFolder)
{
    // An empty start folder keeps the one remembered before.
    if (!startFolder.empty())
        rememberedFolder() = startFolder;
    m_start = rememberedFolder();
}

void CDlgChooseFolder::accept(const std::string &folder)
{
    m_chosen = folder;
    // Choosing an empty folder still closes with 0, but it leaves the remembered folder unchanged.
    if (!folder.empty())
        rememberedFolder() = folder;
    closeDialog(0);
}

void CDlgChooseFolder::reject()
{
    m_chosen.clear();
    closeDialog(1);
}

void CDlgChooseFolder::onDismiss(int code)
{
    if (!m_callback)
        return;
    auto callback = std::move(m_callback);
    m_callback = nullptr;
    // Only code 0 passes the chosen folder on; a rejection, code 1, passes an empty string.
    callback(code == 0 ? m_chosen : std::string());
}
