/*
 * Implements the panel that every object editor shares, and the steps by which an editor opens and
 * closes. An editor's init calls attachPanel, which finds the panel under the dialog, hands it the
 * object and routes the panel's closeEditDlg to the dialog's closeDialog. The property setters
 * write straight into the object and raise `modified`. At close the editor calls releaseObject,
 * which stamps and publishes through stampIfWritten and then clears the panel, and after that
 * reportDone, which runs the done callback once. Handlers whose callbacks can run later hold a
 * QPointer and check the object and m_deleted again before acting.
 */
#include "dialogs/Dlg_edit_syncable.h"

#include "overlays/SelectedObject.h"

#include "core/ActionSheetMenu.h"
#include "core/Geometry.h"
#include "core/InterfaceSlot.h"
#include "core/MessageBox.h"
#include "core/Units.h"
#include "core/file_utils.h"
#include "core/file_utils_exchange.h"
#include "overlays/MarkManager.h"
#include "overlays/TrackManager.h"

#include <QPointer>

#include <set>

// The installed IShowArea from InterfaceSlot; onView checks it for null before using it.
IShowArea *showArea() { return InterfaceSlot<IShowArea>::current(); }
IShowArea *setShowArea(IShowArea *next) { return InterfaceSlot<IShowArea>::install(next); }

CDlg_edit_syncable::CDlg_edit_syncable(QQuickItem *parent) : QQuickItem(parent) {}

void CDlg_edit_syncable::setObject(CSyncable *object, bool isTemplate, bool isWaypoint)
{
    m_object = object;
    m_isTemplate = isTemplate;
    m_isWaypoint = isWaypoint;
    Q_EMIT changed();
}

CDlg_edit_syncable *CDlg_edit_syncable::findIn(QQuickItem *dialog)
{
    return dialog ? dialog->findChild<CDlg_edit_syncable *>() : nullptr;
}

bool CDlg_edit_syncable::stampIfWritten(bool written)
{
    // Templates, deleted objects and a cleared panel are refused, so only a stored object that
    // still exists gets a new modified time.
    if (!written || m_isTemplate || m_deleted || !m_object)
        return false;
    // A mark that belongs to a route stamps and dispatches that route as well as itself.
    if (auto *mark = dynamic_cast<COverlayMark *>(m_object); mark && mark->route) {
        mark->route->SetModifiedNow();
        mark->route->Dispatch(COverlayObject::ADDED_OR_MOVED);
    }
    m_object->SetModifiedNow();
    DispatchSyncable(m_object, COverlayObject::ADDED_OR_MOVED);
    return true;
}

void CObjectEditor::attachPanel(COVDialog *editor, CSyncable *object, bool isTemplate, bool isWaypoint)
{
    m_panel = CDlg_edit_syncable::findIn(editor);
    // A dialog with no panel still works, but releaseObject then returns false and stamps nothing.
    if (!m_panel)
        return;
    m_panel->setObject(object, isTemplate, isWaypoint);
    QObject::connect(m_panel, &CDlg_edit_syncable::closeEditDlg, editor, &COVDialog::closeDialog);
}

bool CObjectEditor::releaseObject(bool editorWrote)
{
    if (!m_panel)
        return false;
    // The panel's own `modified` counts too, so edits made through its properties are stamped even
    // when the editor itself wrote nothing.
    const bool stamped = m_panel->stampIfWritten(editorWrote || m_panel->modified);
    // With the object cleared, every getter returns empty and every setter does nothing for the
    // rest of the dialog's life.
    m_panel->setObject(nullptr, false);
    return stamped;
}

void CObjectEditor::reportDone(int code)
{
    // The callback is moved out and the member cleared before it runs, so a second reportDone,
    // including one started from inside done, finds nothing to call.
    const auto done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(code);
}

QString CDlg_edit_syncable::name() const { return m_object ? QString::fromStdString(m_object->name) : QString(); }
void CDlg_edit_syncable::setName(const QString &value)
{
    if (!m_object)
        return;
    // `modified` is cleared around save() so that changed is emitted only if this write set it;
    // the earlier value is then ORed back in, so an unchanged name does not wipe an earlier edit.
    const bool was = modified;
    modified = false;
    save(m_object->name, value);
    if (modified)
        Q_EMIT changed();
    modified = modified || was;
}

QString CDlg_edit_syncable::category() const
{
    return m_object ? QString::fromStdString(m_object->category) : QString();
}
void CDlg_edit_syncable::setCategory(const QString &value)
{
    if (!m_object)
        return;
    // Same pattern as setName: the signal fires only for a real change, and the earlier `modified`
    // is kept.
    const bool was = modified;
    modified = false;
    save(m_object->category, value);
    if (modified)
        Q_EMIT changed();
    modified = modified || was;
}

QString CDlg_edit_syncable::comment() const
{
    return m_object ? QString::fromStdString(m_object->description) : QString();
}
void CDlg_edit_syncable::setComment(const QString &value)
{
    if (!m_object)
        return;
    const bool was = modified;
    modified = false;
    save(m_object->description, value);
    if (modified)
        Q_EMIT changed();
    modified = modified || was;
}

int CDlg_edit_syncable::isVisibleFlag() const { return m_object ? m_object->visible : 0; }
int CDlg_edit_syncable::isLockedFlag() const { return m_object ? m_object->locked : 0; }
// The stored field means do-not-sync, so the check state is inverted: 0 gives 2 (ticked), 2 gives
// 0, and the mixed state 1 stays 1.
int CDlg_edit_syncable::isSyncableFlag() const { return m_object ? 2 - m_object->do_not_sync : 0; }

void CDlg_edit_syncable::setFlag(uint8_t &flag, int state)
{
    // Check states only: 0, 2, and 1 where a multi-edit's objects differ.
    if (state < 0 || state > 2 || flag == state)
        return;
    // Only a real change marks the panel modified and notifies QML.
    flag = uint8_t(state);
    modified = true;
    Q_EMIT changed();
}

void CDlg_edit_syncable::setVisibleFlag(int state)
{
    if (m_object)
        setFlag(m_object->visible, state);
}
void CDlg_edit_syncable::setLockedFlag(int state)
{
    if (m_object)
        setFlag(m_object->locked, state);
}
void CDlg_edit_syncable::setSyncableFlag(int state)
{
    if (m_object && state >= 0 && state <= 2)
        setFlag(m_object->do_not_sync, 2 - state);
}

QString CDlg_edit_syncable::created() const
{
    return m_object ? QString::fromStdString(CUnits::FormatDate(m_object->created_time)) : QString();
}
QString CDlg_edit_syncable::modifiedDate() const
{
    return m_object ? QString::fromStdString(CUnits::FormatDate(m_object->modified_time)) : QString();
}

void CDlg_edit_syncable::onView()
{
    if (!m_object)
        return;
    // acceptChanges comes first, so the editor's accept handler writes its fields before the
    // object is shown.
    Q_EMIT acceptChanges();
    // A hidden object is made visible, counted as a modification and published before the map
    // moves to it.
    if (!m_object->visible) {
        m_object->setVisible(true);
        modified = true;
        DispatchSyncable(m_object, COverlayObject::ADDED_OR_MOVED);
    }
    CBounds bounds;
    // The box starts inverted, with min at 1e300 and max at -1e300; the map moves only when
    // getLonLatBounds returns true and an IShowArea is installed.
    bounds.min_x = bounds.min_y = 1e300;
    bounds.max_x = bounds.max_y = -1e300;
    if (m_object->getLonLatBounds(bounds))
        if (IShowArea *area = showArea())
            area->ShowAreaOnTheMap(bounds);
    // View closes the editor with code 2 whether or not the map moved.
    Q_EMIT closeEditDlg(2);
}

void CDlg_edit_syncable::onShare()
{
    if (!m_object)
        return;
    Q_EMIT acceptChanges();
    // The export callback can run after the panel is gone, so it holds a QPointer and checks the
    // object and the delete flag again; an empty path writes nothing.
    QPointer<CDlg_edit_syncable> self(this);
    const std::string file = make_safe_filename(m_object->name) + ".gpx";
    ExportFileAs(OV_HWND(this), "application/gpx+xml", file, [self](const std::string &path) {
        if (path.empty() || !self || !self->m_object || self->m_deleted)
            return false;
        if (self->m_object->WriteGPXFile(path))
            return true;
        MessageBoxOK(OV_HWND(self.data()), "Save as...", "Could not write the file " + path + ".");
        return false;
    });
}

const char *CDlg_edit_syncable::deleteQuestion(bool locked)
{
    return locked ? "WARNING: Object is locked!\n\nAre you sure you want to delete it?" : "Are you sure?";
}

void CDlg_edit_syncable::onDelete(QQuickItem *button)
{
    if (!m_object)
        return;
    QPointer<CDlg_edit_syncable> self(this);
    // The question is sharper when the object is locked.
    MessageBoxYes(OV_HWND(button ? button : this), "Delete object", deleteQuestion(m_object->locked != 0), [self] {
        if (!self || !self->m_object || self->m_deleted)
            return;
        CSyncable *object = self->m_object;
        // The object's concrete type decides which manager deletes it.
        if (auto *mark = dynamic_cast<COverlayMark *>(object))
            g_mark_manager.DeleteMark(mark);
        else if (auto *route = dynamic_cast<COverlayRoute *>(object))
            g_mark_manager.DeleteRoute(route);
        else if (auto *track = dynamic_cast<COverlayTrack *>(object))
            g_track_manager.DeleteTrack(track);
        // m_deleted is set after the delete, so stampIfWritten and any later callback leave the
        // stale pointer alone.
        self->m_deleted = true;
        Q_EMIT self->closeEditDlg(0);
    });
}

std::vector<std::pair<std::string, std::string>> CDlg_edit_syncable::categoryEntries()
{
    // A std::set drops duplicate categories and sorts them, so the menu order is the byte order of
    // the paths.
    std::set<std::string> paths;
    for (const COverlayMark *mark : g_mark_manager.marks)
        paths.insert(mark->category);
    for (const COverlayRoute *route : g_mark_manager.routes)
        paths.insert(route->category);
    for (const COverlayTrack *track : g_track_manager)
        paths.insert(track->category);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string &path : paths) {
        // The empty category is not offered.
        if (path.empty())
            continue;
        std::string label;
        for (char c : path) {
            // A '/' is inserted before each ':', e.g. "Sail:Race" gives the label "Sail/:Race",
            // while the second element keeps the plain path.
            if (c == ':')
                label += '/';
            label += c;
        }
        entries.emplace_back(label, path);
    }
    return entries;
}

void CDlg_edit_syncable::onMoveToCategory(QQuickItem *button)
{
    const OV_HWND anchor(button ? button : this);
    const auto entries = categoryEntries();
    // With no custom category, the user is told to type one instead of being shown an empty menu.
    if (entries.empty()) {
        MessageBoxOK(anchor, "No Categories",
                     "You don't yet have any custom categories. Type in the category name to create one.");
        return;
    }
    auto *menu = new CMenuTree("");
    QPointer<CDlg_edit_syncable> self(this);
    for (const auto &[label, path] : entries)
        menu->Add(label, [self, path] {
            if (!self || !self->m_object || self->m_deleted)
                return;
            Q_EMIT self->acceptChanges();
            self->setCategory(QString::fromStdString(path));
            Q_EMIT self->changed();
        });
    menu->ShowMenuTree(anchor);
}
