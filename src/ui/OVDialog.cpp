/*
 * Builds dialogs from cached QML components and hangs them under the window's "dlgParent" layer.
 * It remembers each moved dialog's place per window size class and keeps a process-wide count of
 * open dialogs and menus to hold the inactivity time-out. showDialog creates the object in two
 * phases so that the opener's init runs before bindings; completeCreate then follows on every
 * path. Open dialogs are tracked in s_live until closeDialog or the destructor calls forget.
 * Insets and help come from hooks installed from outside. closeDialog records the code, saves the
 * position and calls onDismiss; destroyDialog later hides the item, hands focus on and deletes it.
 */
#include "ui/OVDialog.h"

#include "core/GraphicsResolution.h"
#include "core/c_locale.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"

#include <QFile>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QWindow>

#include <algorithm>
#include <cstdio>

Q_LOGGING_CATEGORY(lcDialog, "ov.ui.dialog")

std::vector<COVDialog *> COVDialog::s_live;
std::map<QString, QQmlComponent *> COVDialog::dialog_components;

namespace {

// Nesting depth of holds. Each COVDialog and COVPopupMenu adds one in its constructor and releases
// it in its destructor.
int g_inactivityHolds = 0;
std::function<void(bool)> &inactivityHook()
{
    // A function-local static exists on first use, so the hook can be installed from another
    // file's static initialiser without depending on initialisation order.
    static std::function<void(bool)> hook;
    return hook;
}

std::function<bool(DialogInsets &)> &insetsSource()
{
    static std::function<bool(DialogInsets &)> source;
    return source;
}

std::function<void(const QString &)> &helpHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

// The engine the cached components belong to; a new engine starts a new cache.
QPointer<QQmlEngine> g_cacheEngine;

// False when no source is installed or the source reports no page; callers then keep their
// all-zero defaults.
bool currentInsets(DialogInsets &insets)
{
    return insetsSource() && insetsSource()(insets);
}

} // namespace

void CSaveable::save(std::string &target, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // Both sides stop at the first zero character, because target is also compared through
    // c_str(): for a value of "ab", a zero and "c", only "ab" is stored and compared.
    const std::string text(utf8.constData()); // up to the first zero character
    if (text != std::string(target.c_str())) {
        target = text;
        modified = true;
    }
}

void stopInactivityTimeout()
{
    // Post-increment: only the step from 0 to 1 holds calls the hook, with false.
    if (g_inactivityHolds++ == 0 && inactivityHook())
        inactivityHook()(false);
}

void startInactivityTimeout()
{
    // Pre-decrement: only the step from 1 to 0 calls the hook, with true.
    if (--g_inactivityHolds == 0 && inactivityHook())
        inactivityHook()(true);
}

int inactivityHoldCount() { return g_inactivityHolds; }

void setInactivityTimeoutHook(std::function<void(bool)> hook) { inactivityHook() = std::move(hook); }

QQuickItem *dialogLayerOf(const QQuickWindow *window)
{
    if (!window || !window->contentItem())
        return nullptr;
    // A direct child of the window; an ApplicationWindow puts its children
    // one level further down, under its own content item.
    for (QQuickItem *child : window->contentItem()->childItems()) {
        // The first match wins: each child is checked, then that child's own children, before the
        // next child.
        if (child->objectName() == QLatin1String("dlgParent"))
            return child;
        for (QQuickItem *inner : child->childItems())
            if (inner->objectName() == QLatin1String("dlgParent"))
                return inner;
    }
    return nullptr;
}

COVDialog::COVDialog(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Balanced by the destructor, so a half-made dialog deleted on a failed show releases its hold
    // too.
    stopInactivityTimeout();
}

COVDialog::~COVDialog()
{
    // A popup already deleted elsewhere leaves a null QPointer, and deleting null does nothing.
    for (const QPointer<QObject> &popup : m_toolkitPopups)
        delete popup.data();
    // Also covers a dialog deleted without closeDialog, so s_live never keeps a dangling pointer
    // to it.
    forget();
    startInactivityTimeout();
}

void COVDialog::openToolkitDialog(QObject *dialog)
{
    if (!dialog)
        return;
    // The toolkit moves its popup to the dialog's window while opening it.
    QWindow *window = dialog->property("parentWindow").value<QWindow *>();
    // A snapshot taken before opening, so that popups added during "open" can be told apart from
    // ones already there.
    const QObjectList before = window ? window->children() : QObjectList();
    QMetaObject::invokeMethod(dialog, "open");
    if (!window)
        return;
    for (QObject *child : window->children())
        if (child->inherits("QQuickPopup") && !before.contains(child))
            m_toolkitPopups.emplace_back(child);
}

// Erase-remove drops every occurrence of this; if this was never added, nothing changes.
void COVDialog::forget() { s_live.erase(std::remove(s_live.begin(), s_live.end(), this), s_live.end()); }

bool currentDialogInsets(DialogInsets &insets) { return currentInsets(insets); }

void COVDialog::setInsetsSource(std::function<bool(DialogInsets &)> source) { insetsSource() = std::move(source); }

void COVDialog::setHelpHandler(std::function<void(const QString &)> handler) { helpHandler() = std::move(handler); }

QString COVDialog::selectQMLfile(const char *name, QQuickItem *item)
{
    // A null name becomes empty, which yields "qrc:/QT/".
    QString text = QString::fromUtf8(name ? name : "");
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    if (bar >= 0) {
        if (!item || !item->window())
            return QString();
        const QQuickWindow *w = item->window();
        // Portrait (width smaller than height) takes the part before the bar; square or landscape
        // takes the rest. For example, "A.qml|B.qml" in an 800x600 window gives "B.qml" and then
        // "qrc:/QT/B.qml".
        text = w->width() < w->height() ? text.left(bar) : text.mid(bar + 1);
    }
    // Any colon marks a complete URL such as "qrc:/..." or "file:...", which is returned
    // unchanged.
    if (!text.isEmpty() && text.contains(QLatin1Char(':')))
        return text;
    return QStringLiteral("qrc:/QT/") + text;
}

COVDialog *COVDialog::showDialog(QQuickItem *anchor, QPointF point, const char *qmlName, const QMetaObject *type,
                                 const std::function<void(COVDialog *)> &init)
{
    if (!anchor || !theAppEngine)
        return nullptr;
    // g_cacheEngine starts null and a QPointer turns null when its engine is deleted, so both the
    // first call and a replaced engine clear the cache.
    if (g_cacheEngine != theAppEngine) {
        // The components of an engine that is gone went with it.
        dialog_components.clear();
        g_cacheEngine = theAppEngine;
    }
    const QString url = selectQMLfile(qmlName, anchor);
    QQmlComponent *component = nullptr;
    if (auto found = dialog_components.find(url); found != dialog_components.end()) {
        component = found->second;
    } else {
        // The load is synchronous where it can be, and the component belongs to the engine. A
        // failed component stays cached, so the error is logged once and later calls for that URL
        // return null at the isReady check without loading again.
        component = new QQmlComponent(theAppEngine, QUrl(url), QQmlComponent::PreferSynchronous, theAppEngine);
        dialog_components[url] = component;
        if (component->isError())
            qCWarning(lcDialog).noquote() << "dialog" << url << "does not load:" << component->errorString();
    }
    if (!component || !component->isReady())
        return nullptr;

    // Created but not completed, so init can set properties before bindings run; completeCreate
    // must follow on every path below.
    QObject *object = component->beginCreate(theAppEngine->rootContext());
    if (!object)
        return nullptr;
    auto *dialog = qobject_cast<COVDialog *>(object);
    // Whatever went wrong after creation began, the half-made object is
    // completed and deleted, which releases its hold on the inactivity
    // time-out and lets the component create again.
    const auto fail = [component, object]() -> COVDialog * {
        component->completeCreate();
        delete object;
        return nullptr;
    };
    // The meta-object check makes the static_cast in ShowDialogFrom valid for the requested T.
    if (!dialog || !object->metaObject()->inherits(type))
        return fail();

    const char *name = qmlName ? qmlName : "";
    const char *slash = std::strrchr(name, '/');
    // Only the last path segment is kept, for example "dlg/Foo.qml" becomes "Foo.qml"; it names
    // the position file.
    dialog->qmlFileName = slash ? slash + 1 : name;
    // init runs before the layer lookup, so on the failure below it has already run on an object
    // that is then deleted.
    init(dialog);

    QQuickWindow *window = anchor->window();
    QQuickItem *layer = dialogLayerOf(window);
    if (!layer)
        return fail();
    // findChild searches all descendants, not only direct children.
    QQuickItem *focusTarget = dialog->findChild<QQuickItem *>(QStringLiteral("dlgFocusScope"));
    if (!focusTarget)
        focusTarget = layer;

    // setParent makes the layer own the dialog as a QObject; setParentItem places it visually.
    dialog->setParent(layer);
    dialog->setParentItem(layer);
    // Exactly (0,0) means the centre: a 200x100 anchor gives (100,50).
    if (point == QPointF(0, 0))
        point = QPointF(anchor->width() * 0.5, anchor->height() * 0.5);
    // Mapped into the dialog's own coordinates now, so bindings on origin see the final value when
    // creation completes.
    dialog->origin = anchor->mapToItem(dialog, point);

    // Bindings are evaluated here, with init's values, the parent item and origin already set.
    component->completeCreate();
    s_live.push_back(dialog);
    // Runs after completion, so the frame's QML properties exist and can be overwritten.
    dialog->loadDialogPosition(window);
    focusTarget->forceActiveFocus(Qt::PopupFocusReason);
    return dialog;
}

void COVDialog::setChangedPosition(bool changed)
{
    if (changed == changedPosition)
        return;
    changedPosition = changed;
    Q_EMIT changedPositionChanged();
}

double COVDialog::safeAreaLeft() const
{
    DialogInsets i;
    if (!currentInsets(i))
        return 0;
    // In landscape a side inset is the largest of that side and its two corners: left 0, topLeft
    // 30 and bottomLeft 10 give 30. In portrait the corners count toward top and bottom instead.
    return i.landscape ? std::max({i.left, i.topLeft, i.bottomLeft}) : i.left;
}

double COVDialog::safeAreaRight() const
{
    DialogInsets i;
    if (!currentInsets(i))
        return 0;
    return i.landscape ? std::max({i.right, i.topRight, i.bottomRight}) : i.right;
}

double COVDialog::safeAreaTop() const
{
    DialogInsets i;
    if (!currentInsets(i))
        return 0;
    return i.landscape ? i.top : std::max({i.top, i.topLeft, i.topRight});
}

double COVDialog::safeAreaBottom() const
{
    DialogInsets i;
    if (!currentInsets(i))
        return 0;
    return i.landscape ? i.bottom : std::max({i.bottom, i.bottomLeft, i.bottomRight});
}

void COVDialog::closeDialog(int code)
{
    if (closed)
        return;
    closed = true;
    m_code = code;
    // Removed before onDismiss, so a handler that looks at liveDialogs no longer finds this
    // dialog.
    forget();
    // A position is stored only when QML marked the dialog as moved or resized.
    if (changedPosition)
        saveDialogPosition();
    onDismiss(code);
    // The item stays in place until destroyDialog runs.
    Q_EMIT removeDialog();
}

void COVDialog::destroyDialog()
{
    setVisible(false);
    // The keys go to the topmost dialog that is still open.
    if (QQuickItem *layer = parentItem()) {
        const QList<QQuickItem *> siblings = layer->childItems();
        // Later child items are drawn above earlier ones, so walking backwards finds the topmost
        // first.
        for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
            auto *other = qobject_cast<COVDialog *>(*it);
            // Closed dialogs are skipped, even while they are still visible.
            if (!other || other == this || other->closed)
                continue;
            if (auto *scope = other->findChild<QQuickItem *>(QStringLiteral("dlgFocusScope")))
                scope->forceActiveFocus(Qt::PopupFocusReason);
            // Stops at the first open dialog even if it has no focus scope.
            break;
        }
    }
    // Deferred, so the object outlives the signal handler that called this method.
    deleteLater();
}

void COVDialog::onHelp(const QString &tag)
{
    if (helpHandler())
        helpHandler()(tag);
}

QQuickItem *COVDialog::frame(bool *variable) const
{
    // The variable-size frame wins when both exist; only direct children are searched.
    if (auto *f = findChild<QQuickItem *>(QStringLiteral("dlgVariableSize"), Qt::FindDirectChildrenOnly)) {
        *variable = true;
        return f;
    }
    *variable = false;
    return findChild<QQuickItem *>(QStringLiteral("dlgFixedSize"), Qt::FindDirectChildrenOnly);
}

namespace {

std::string sizeClassName(const std::string &folder, const std::string &name, const QQuickWindow *window,
                          const char *format)
{
    char buffer[64];
    // Shifting by 5 divides by 32. A 1024x768 window with "_%x_%x" gives "_20_18".
    std::snprintf(buffer, sizeof buffer, format, unsigned(window->width()) >> 5, unsigned(window->height()) >> 5);
    return folder + "/" + name + buffer;
}

} // namespace

std::string COVDialog::getPosFilename(const QQuickWindow *window) const
{
    // Separated, so that 0x1 by 0x20 and 0x12 by 0x0 name different files.
    return sizeClassName(getAppDirectory("dialogpos"), make_safe_filename(qmlFileName), window, "_%x_%x");
}

void COVDialog::saveDialogPosition()
{
    bool variable = false;
    QQuickItem *f = frame(&variable);
    QQuickItem *safe = f ? f->findChild<QQuickItem *>(QStringLiteral("safeArea"), Qt::FindDirectChildrenOnly) : nullptr;
    QQuickItem *box = safe ? safe->findChild<QQuickItem *>(QStringLiteral("dlgbox"), Qt::FindDirectChildrenOnly)
                           : nullptr;
    if (!box || !window())
        return;
    char text[160];
    if (variable)
        c_snprintf(text, sizeof text, "P %.0f %.0f %.0f %.0f", box->x(), box->y(), box->width(), box->height());
    else
        c_snprintf(text, sizeof text, "C %.0f %.0f", box->x() + box->width() * 0.5, box->y() + box->height() * 0.5);
    // Replaced whole: a crash while saving leaves the last position, never
    // an empty file.
    replace_file_text(getPosFilename(window()), text);
}

void COVDialog::loadDialogPosition(const QQuickWindow *window)
{
    bool variable = false;
    QQuickItem *f = frame(&variable);
    if (!f)
        return;
    QQuickItem *safe = f->findChild<QQuickItem *>(QStringLiteral("safeArea"), Qt::FindDirectChildrenOnly);
    if (!safe)
        return;
    const std::string path = getPosFilename(window);
    // For a 1024x768 window, a file named "<name>2018" is renamed to "<name>_20_18" before
    // reading.
    if (!QFile::exists(QString::fromStdString(path))) {
        // Files of the old unseparated names are taken over once.
        const std::string old =
            sizeClassName(getAppDirectory("dialogpos"), make_safe_filename(qmlFileName), window, "%x%x");
        if (QFile::exists(QString::fromStdString(old)))
            QFile::rename(QString::fromStdString(old), QString::fromStdString(path));
    }
    if (FILE *file = std::fopen(path.c_str(), "r")) {
        const double sw = safe->width(), sh = safe->height();
        // Lower bound first, then upper. When size exceeds room the upper bound wins and the
        // result is negative: v -5, size 100, room 80 gives 0 and then -20.
        const auto clamp = [](double v, double size, double room) {
            if (v < 0)
                v = 0;
            if (v > room - size)
                v = room - size;
            return v;
        };
        float a = 0, b = 0, c = 0, d = 0;
        // Each format is read only for its own frame kind; a file of the other kind or a malformed
        // one leaves the QML defaults.
        if (!variable && c_fscanf(file, "C %f %f", &a, &b) == 2) {
            const double w = f->property("dlgWidth").toDouble(), h = f->property("dlgHeight").toDouble();
            // The stored centre is converted back to a top-left corner: centre 400 and width 200
            // give 300 before clamping.
            f->setProperty("dlgX", float(clamp(a - w * 0.5, w, sw)));
            f->setProperty("dlgY", float(clamp(b - h * 0.5, h, sh)));
        } else if (variable && c_fscanf(file, "P %f %f %f %f", &a, &b, &c, &d) == 4) {
            // The size is capped before the position is clamped: a saved width of 900 in an
            // 800-wide safe area becomes 800, and x is then clamped to 0.
            const double w = std::min<double>(c, sw), h = std::min<double>(d, sh);
            f->setProperty("dlgWidth", float(w));
            f->setProperty("dlgHeight", float(h));
            f->setProperty("dlgX", float(clamp(a, w, sw)));
            f->setProperty("dlgY", float(clamp(b, h, sh)));
        }
        std::fclose(file);
    }
    // Called whether or not a position was read.
    QMetaObject::invokeMethod(f, "setExpanded");
}
