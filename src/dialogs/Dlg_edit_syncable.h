#pragma once
// CDlg_edit_syncable: the part that every property editor of a mark, a
// waypoint, a route or a track shares ("Dlg_edit_syncable.qml", placed at
// the foot of each editor): the object's notes, category and the Visible,
// Locked and Syncable flags, its dates, and the View, "Save as..." and
// Delete buttons and the category menu.
//
// The editor hands the panel its object when it opens and asks it at its
// close whether anything was written into the object (`modified`). Edits
// reach the object only through the property writes of the editor's accept
// handler (OK, View, "Save as...", a category choice) and the lock that
// Delete writes; whatever was written is stamped and published when the
// editor closes, however it closes, unless the object is a template.
// GUI thread only.
#include "charts/OverlayObject.h"
#include "ui/OVDialog.h"

#include <QQuickItem>
#include <QString>

#include <functional>
#include <string>

class CSyncable;
struct CBounds;

// Showing an area on the largest map of the program: the application
// installs it at start-up; until then View only closes its editor.
class IShowArea
{
public:
    virtual ~IShowArea() = default;
    virtual bool ShowAreaOnTheMap(const CBounds &area) = 0;
};
IShowArea *showArea();
// Installs `next` (null removes it); returns the previous one.
IShowArea *setShowArea(IShowArea *next);

class CDlg_edit_syncable : public QQuickItem, public CSaveable
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY changed)
    Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY changed)
    Q_PROPERTY(int is_visible READ isVisibleFlag WRITE setVisibleFlag NOTIFY changed)
    Q_PROPERTY(int is_locked READ isLockedFlag WRITE setLockedFlag NOTIFY changed)
    Q_PROPERTY(int is_syncable READ isSyncableFlag WRITE setSyncableFlag NOTIFY changed)
    Q_PROPERTY(QString created READ created NOTIFY changed)
    Q_PROPERTY(QString modified READ modifiedDate NOTIFY changed)
    Q_PROPERTY(bool isWaypoint READ isWaypoint NOTIFY changed)
    Q_PROPERTY(bool isTemplate READ isTemplate NOTIFY changed)
    Q_PROPERTY(bool isMobile READ isMobile CONSTANT)
    Q_PROPERTY(bool canShare READ canShare CONSTANT)
public:
    explicit CDlg_edit_syncable(QQuickItem *parent = nullptr);

    // Given by the editor when it opens.
    void setObject(CSyncable *object, bool isTemplate, bool isWaypoint = false);
    CSyncable *object() const { return m_object; }
    // The object was deleted from the panel (it may no longer exist).
    bool objectDeleted() const { return m_deleted; }
    // The first panel under `dialog`; null when it has none.
    static CDlg_edit_syncable *findIn(QQuickItem *dialog);
    // What an editor does at its close: stamps and publishes `object` (and,
    // for a waypoint, its route) when `written` and it is a stored object
    // that still exists. True when it did.
    bool stampIfWritten(bool written);

    QString name() const;
    void setName(const QString &value);
    QString category() const;
    void setCategory(const QString &value);
    QString comment() const;
    void setComment(const QString &value);
    int isVisibleFlag() const;
    void setVisibleFlag(int state);
    int isLockedFlag() const;
    void setLockedFlag(int state);
    int isSyncableFlag() const;
    void setSyncableFlag(int state);
    QString created() const;
    QString modifiedDate() const;
    bool isWaypoint() const { return m_isWaypoint; }
    bool isTemplate() const { return m_isTemplate; }
    static bool isMobile() { return false; }
    static bool canShare() { return true; }

    // The labels of the category menu for the paths in use, in menu order
    // (a ':' of a path nests a submenu; its label shows the level as "A/").
    static std::vector<std::pair<std::string, std::string>> categoryEntries();
    // The Delete question for the object's lock state.
    static const char *deleteQuestion(bool locked);

public Q_SLOTS:
    void onView();
    void onShare();
    void onDelete(QQuickItem *button);
    void onMoveToCategory(QQuickItem *button);

Q_SIGNALS:
    void changed();
    void closeEditDlg(int code);
    void acceptChanges();

private:
    void setFlag(uint8_t &flag, int state);

    CSyncable *m_object = nullptr;
    bool m_isTemplate = false;
    bool m_isWaypoint = false;
    bool m_deleted = false;
};

// The opening and the close that every property editor shares. An editor
// class derives from it beside COVDialog, names it a friend and has an
// `init(object, isTemplate)` that hands its object to the panel through
// attachPanel.
class CObjectEditor
{
public:
    CDlg_edit_syncable *panel() const { return m_panel; }

protected:
    // Opens the editor T on `object` at `anchor`; `done` gets the end code
    // once. Null (and `done` never runs) when the editor could not be opened.
    template <class T, class Object>
    static T *openEditor(Object *object, QQuickItem *anchor, bool isTemplate, std::function<void(int)> done)
    {
        if (!object)
            return nullptr;
        T *editor = COVDialog::ShowDialog<T>(anchor, QPointF(),
                                             [object, isTemplate](T *d) { d->init(object, isTemplate); });
        if (editor)
            static_cast<CObjectEditor *>(editor)->m_done = std::move(done);
        return editor;
    }

    // The panel of `editor` takes `object`; its View and Delete close `editor`.
    void attachPanel(COVDialog *editor, CSyncable *object, bool isTemplate, bool isWaypoint = false);
    bool isTemplate() const { return m_panel && m_panel->isTemplate(); }
    // The first half of the close: stamps and publishes the object when the
    // editor (`editorWrote`) or the panel wrote into it, and the panel lets
    // go of it. True when it stamped.
    bool releaseObject(bool editorWrote);
    // The second half, once the editor let go of its object too: `done`
    // gets `code`, once.
    void reportDone(int code);

    CDlg_edit_syncable *m_panel = nullptr;

private:
    std::function<void(int)> m_done;
};
