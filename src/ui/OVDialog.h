#pragma once
// COVDialog: the C++ root of every dialog QML file. A dialog is opened only
// through ShowDialog, which builds it from a component shared by all openings
// of that file, lets the opener initialise it before its bindings are
// evaluated, hangs it under the main window's "dlgParent" item and expands its
// frame (OVDialogFixedSize or OVDialogVariableSize) from the opener's anchor.
// The answer comes back through closeDialog(code) -> onDismiss(code).
//
// Position memory: a dialog the user moved (or resized) opens at that place
// again in a window of the same 32-pixel size class ("dialogpos" folder, one
// file per QML file and size class, "C x y" or "P x y w h").
//
// While a dialog exists the main window's inactivity time-out is held.
// GUI thread only.
#include "core/OV_HWND.h"

#include <QPointF>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QQmlEngine;

// Mixin of dialogs and panels that edit stored texts.
class CSaveable
{
public:
    bool modified = false;
    // Stores `value` as UTF-8 in `target` when it differs; sets `modified`.
    void save(std::string &target, const QString &value);
};

// Holds of the main window's inactivity time-out, nested: the first hold
// stops it, the last release restarts it through the installed hook.
void stopInactivityTimeout();
void startInactivityTimeout();
int inactivityHoldCount();
// A dialog or menu is open (some hold is in force).
inline bool isUserInterfaceBusy() { return inactivityHoldCount() > 0; }
// `enable` false when the first hold starts, true when the last ends.
void setInactivityTimeoutHook(std::function<void(bool enable)> hook);

// The insets a dialog keeps clear of (screen cut-outs, rounded corners), in
// window pixels, and whether the window is wider than tall.
struct DialogInsets
{
    double left = 0, top = 0, right = 0, bottom = 0;
    double topLeft = 0, topRight = 0, bottomLeft = 0, bottomRight = 0;
    bool landscape = false;
};

// The insets of the current page from the installed source; false (all 0)
// when there is no current page.
bool currentDialogInsets(DialogInsets &insets);

class COVDialog : public QQuickItem, public CSaveable
{
    Q_OBJECT
    Q_PROPERTY(QPointF origin READ getOrigin NOTIFY originChanged)
    Q_PROPERTY(double safeAreaLeft READ safeAreaLeft CONSTANT)
    Q_PROPERTY(double safeAreaTop READ safeAreaTop CONSTANT)
    Q_PROPERTY(double safeAreaRight READ safeAreaRight CONSTANT)
    Q_PROPERTY(double safeAreaBottom READ safeAreaBottom CONSTANT)
    Q_PROPERTY(bool changedPosition READ getChangedPosition WRITE setChangedPosition NOTIFY changedPositionChanged)
public:
    explicit COVDialog(QQuickItem *parent = nullptr);
    ~COVDialog() override;

    std::string qmlFileName;
    bool closed = false;
    QPointF origin;
    bool changedPosition = false;

    // Opens the dialog class T from its QML file (T::kQmlFile) at `point` of
    // `anchor` ((0,0): the anchor's centre). `init` runs once, on the new
    // dialog, before its bindings are evaluated. Null when nothing was shown.
    template <class T, class F>
    static T *ShowDialog(QQuickItem *anchor, QPointF point, F &&init)
    {
        return ShowDialogFrom<T>(T::kQmlFile, anchor, point, std::forward<F>(init));
    }
    // The same for a QML file of another name whose root is a T.
    template <class T, class F>
    static T *ShowDialogFrom(const char *qmlName, QQuickItem *anchor, QPointF point, F &&init)
    {
        return static_cast<T *>(showDialog(anchor, point, qmlName, &T::staticMetaObject,
                                           [&init](COVDialog *d) { init(static_cast<T *>(d)); }));
    }

    // The URL to load for a class's QML name: "portrait|landscape" picks by
    // the anchor window's shape; a bare name gets "qrc:/QT/".
    static QString selectQMLfile(const char *name, QQuickItem *item);

    // Dialogs answered by nobody yet, oldest first.
    static const std::vector<COVDialog *> &liveDialogs() { return s_live; }
    template <class T>
    static T *findLive()
    {
        for (COVDialog *d : s_live)
            if (T *t = qobject_cast<T *>(d))
                return t;
        return nullptr;
    }

    // The components built so far, by URL; never emptied.
    static std::map<QString, QQmlComponent *> dialog_components;
    // Where the insets of the current page come from; none: all 0.
    static void setInsetsSource(std::function<bool(DialogInsets &)> source);
    // Runs on a dialog's help button with its tag.
    static void setHelpHandler(std::function<void(const QString &)> handler);

    QPointF getOrigin() const { return origin; }
    bool getChangedPosition() const { return changedPosition; }
    void setChangedPosition(bool changed);
    double safeAreaLeft() const;
    double safeAreaTop() const;
    double safeAreaRight() const;
    double safeAreaBottom() const;

    std::string getPosFilename(const QQuickWindow *window) const;
    void saveDialogPosition();
    void loadDialogPosition(const QQuickWindow *window);

    int dismissCode() const { return m_code; }

    // Opens `dialog`, a QtQuick.Dialogs dialog of this dialog's QML file.
    // Where the platform has no dialog of its own, the toolkit draws one in
    // a popup that it hands to the window and never deletes (nor closes when
    // `dialog` goes): that popup goes with this dialog.
    Q_INVOKABLE void openToolkitDialog(QObject *dialog);

public Q_SLOTS:
    // 0 accept, 1 reject, 2 third button, -1 closed by the program. Only the
    // first call acts.
    void closeDialog(int code);
    void destroyDialog();
    void onHelp(const QString &tag);

Q_SIGNALS:
    void removeDialog();
    void originChanged();
    void changedPositionChanged();

protected:
    virtual void onDismiss(int code) { Q_UNUSED(code) }
    // For dialogs made without a QML file (stand-ins of platform dialogs).
    static void registerLive(COVDialog *dialog) { s_live.push_back(dialog); }

private:
    static COVDialog *showDialog(QQuickItem *anchor, QPointF point, const char *qmlName, const QMetaObject *type,
                                 const std::function<void(COVDialog *)> &init);
    QQuickItem *frame(bool *variable) const;
    void forget();

    int m_code = 0;
    std::vector<QPointer<QObject>> m_toolkitPopups;
    static std::vector<COVDialog *> s_live;
};

// The dialog layer of a window: the direct child of its content item named
// "dlgParent"; null when there is none.
QQuickItem *dialogLayerOf(const QQuickWindow *window);
