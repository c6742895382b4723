// The application menus of the two corner buttons (the main menu and the
// overlays menu), what their entries do, and the map buttons' slots that act
// on the largest 2D map item.
#include "app/OrvaneAppModel.h"

#include "app/Startup.h"
#include "charts/ZentileView.h"
#include "core/ActionSheetMenu.h"
#include "core/GlobalSettingsType.h"
#include "core/GraphicsResolution.h"
#include "core/MessageBox.h"
#include "core/file_utils_exchange.h"
#include "core/platform_utils.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/CloudSync.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayServices.h"
#include "overlays/TrackManager.h"
#include "ui/OVDialog.h"
#include "views/DisplayView.h"
#include "views/DisplayViewPage.h"
#include "views/DisplayViewZentile.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QTimer>

#include <cmath>
#include <utility>

// Failed saves at quit are logged under lcApp.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace {

// Menus open below the button's top edge.
void showAtButton(CMenuTree *menu, QQuickItem *button)
{
    // The menu opens at a point inside the button, 10 units down from its top-left corner, rather
    // than at the place where the user tapped.
    menu->atPoint = true;
    menu->pointX = 0;
    menu->pointY = 10;
    menu->ShowMenuTree(OV_HWND(button));
}

CZentileView *chartViewOf(CDisplayView::CItem *item)
{
    // Any item that is not a 2D map, and a null item, gives a null view, so callers act only when
    // the page has a 2D map.
    auto *map = dynamic_cast<CDisplayViewZentile *>(item);
    return map ? map->view() : nullptr;
}

} // namespace

// ---- Main menu ------------------------------------------------------------------------

void COrvaneAppModel::onMenuButtonClicked(QQuickItem *button)
{
    auto *menu = new CMenuTree("Main Menu");
    const OV_HWND anchor(button);
    // Every settings type in the linked list appears. A type that builds its own submenu (addMenu
    // returns true) adds nothing more. Any other type gets one entry, named by the "Settings:"
    // path plus its title, that opens its dialog at the button.
    for (CGlobalSettingsType *type = CGlobalSettingsType::head; type; type = type->next)
        if (!type->addMenu(menu, "Settings:", anchor))
            menu->Add("Settings:" + type->title, [type, anchor] { type->showDialog(anchor); });
    menu->setIconForSubmenu("Settings", "qrc:/settings.svg");

    // The entries run after the menu closes, when this object may already be gone, so each action
    // checks the guarded pointer before using it.
    QPointer<COrvaneAppModel> self(this);
    auto entry = [menu](const char *label, const char *icon, std::function<void()> action) {
        menu->Add(label, std::move(action))->icon = icon;
    };
    entry("Edit Layout", "qrc:/movearrows.svg", [self, anchor] {
        if (self)
            self->editLayout(anchor);
    });
    entry("Print", "qrc:/printermenu.svg", [self, anchor] {
        if (self)
            self->printMap(anchor);
    });
    entry("Lock Screen", "qrc:/locked.svg", [self] {
        if (self)
            Q_EMIT self->screenLocked();
    });
    // Help needs no application object and opens the help index page directly.
    entry("Help", "qrc:/Help.svg", [] { openURL(helpBase.c_str()); });
    entry("Quit App", "qrc:/quit_app.svg", [self, anchor] {
        if (self)
            self->quitApp(anchor);
    });
    showAtButton(menu, button);
}

void COrvaneAppModel::editLayout(OV_HWND anchor)
{
    CDisplayViewArrangementSet &set = *m_arrangementSet;
    // Arranging starts before the backup is saved, and the inactivity timeout is stopped so that
    // the controls stay visible while the user moves items.
    set.EditLayout(anchor);
    stopInactivityTimeout();
    set.saveBackupLayout();
    QPointer<COrvaneAppModel> self(this);
    // The Done button ends arranging. It clears the page's selection, redraws the page, saves the
    // layout only if it changed and starts the inactivity timeout again.
    doneButton().SetDoneButtonCallback([self] {
        if (!self)
            return;
        CDisplayViewArrangementSet &arranged = *self->m_arrangementSet;
        arranged.arranging = false;
        if (self->m_current && self->m_current->page())
            self->m_current->page()->clearSelection();
        if (self->m_current)
            self->m_current->Invalidate();
        arranged.save_layout_if_changed();
        startInactivityTimeout();
    });
    // The page is redrawn at once, so it shows in arranging mode before Done is pressed.
    if (m_current)
        m_current->Invalidate();
}

void COrvaneAppModel::printMap(OV_HWND anchor)
{
    // Only the current page is searched, so printing never switches pages; without a 2D map here
    // the user is told how to print instead.
    if (CZentileView *view = chartViewOf(FindLargestItemOfTypes({CDisplayViewZentile::kTypeId}, false))) {
        view->onClickedPrint(anchor);
        return;
    }
    MessageBoxHint(anchor, "There is no 2D Map on this page. You can use screen capture to print this page, or "
                           "switch pages to print the map.");
}

void COrvaneAppModel::quitApp(OV_HWND anchor)
{
    // One quit at a time: the window's close, the menu's Quit or the Quit
    // button while a quit saves, or tells that its save failed, change
    // nothing.
    if (std::exchange(m_quitting, true))
        return;
    // The window's size and place are kept as when it is closed with its
    // title bar.
    if (theAppEngine)
        for (QObject *root : theAppEngine->rootObjects())
            if (root->metaObject()->indexOfMethod("saveScreenLayout()") >= 0)
                QMetaObject::invokeMethod(root, "saveScreenLayout");
    // The busy overlay stays up until the program is gone, unless a failed
    // save has to be told.
    setAppBusy("Saving data");
    QPointer<COrvaneAppModel> self(this);
    // The save runs 10 ms later from the event loop, after this call has returned, so the busy
    // state set just above can reach the window first.
    QTimer::singleShot(10, [self, anchor] {
        quitAfterSaving(
            anchor,
            [self] {
                // The busy overlay is cleared only when saving fails, so the message box about the
                // failure can be answered; after a successful save the overlay stays until the
                // program ends.
                const bool saved = save_all_app_data();
                if (!saved && self)
                    self->clearAppBusy();
                return saved;
            },
            [self] {
                // The quitting flag is reset before the application quits.
                if (self)
                    self->m_quitting = false;
                QCoreApplication::quit();
            });
    });
}

void COrvaneAppModel::quitAfterSaving(OV_HWND anchor, const std::function<bool()> &save, std::function<void()> quit)
{
    // A successful save quits at once, and nothing is shown.
    if (save()) {
        quit();
        return;
    }
    qCWarning(lcApp) << "saving at quit failed";
    // The program ends when the box is answered, or at once when it cannot
    // be shown: whatever holds the answer last lets go of this.
    struct QuitWhenDone
    {
        std::function<void()> quit;
        ~QuitWhenDone()
        {
            if (quit)
                quit();
        }
    };
    // The box's callback does nothing itself; it only holds `done`. When the last copy of that
    // callback is released, after the answer or when the box cannot be shown, the destructor calls
    // quit.
    auto done = std::make_shared<QuitWhenDone>();
    done->quit = std::move(quit);
    MessageBox3(anchor, "Problem",
                "Some of your data could not be saved. The files saved before are kept; the latest changes are lost.",
                [done](int) {}, "  OK  ");
}

// ---- Overlays menu ----------------------------------------------------------------------

void COrvaneAppModel::onOverlaysButtonClicked(QQuickItem *button)
{
    auto *menu = new CMenuTree("Overlays");
    const OV_HWND anchor(button);
    QPointer<COrvaneAppModel> self(this);
    // The overlays list grows from the button. If the button is destroyed before the entry runs,
    // the guarded pointer passes null.
    QPointer<QQuickItem> guarded(button);
    auto entry = [menu](const char *label, const char *icon, std::function<void()> action) {
        menu->Add(label, std::move(action))->icon = icon;
    };
    entry("List Overlays", "qrc:/list_overlays.svg", [self, guarded] {
        if (self)
            self->showOverlaysList(guarded);
    });
    entry("Add New Mark", "qrc:/add_mark.svg", [self] {
        if (self)
            self->AddNewMark();
    });
    entry("Add New Route", "qrc:/add_route.svg", [self] {
        if (self)
            self->AddNewRoute();
    });
    // The track entry is chosen when the menu is built, so a menu opened before recording started
    // still offers Record Track.
    if (!CTrackManager::doRecordTrack)
        entry("Record Track", "qrc:/record.svg", [] { g_track_manager.startTrackRecording(); });
    else
        entry("Stop recording", "qrc:/stop_recording.svg", [] { g_track_manager.stopTrackRecording(); });
    entry("Search", "qrc:/find_place.svg", [self, anchor] {
        if (!self)
            return;
        // The search runs on the largest map-controllable item of any page, and nothing happens
        // when no page has one.
        if (IMapControllable *map = self->FindLargestMapControllable(true))
            map->GetAssocAndFindPlace(anchor);
    });
    entry("Import", "qrc:/import.svg", [self, anchor] {
        ImportMultiFiles(anchor, "application/gpx+xml", "gpx,csv", [self, anchor](const std::vector<std::string> &paths) {
            // The chooser may answer after this object is gone; the files then count as not
            // imported.
            return self && self->importChosenFiles(anchor, paths);
        });
    });
    entry("Cloud Sync", "qrc:/cloud_sync.svg", [anchor] { CloudSync::DoCloudSync(anchor, [] {}); });
    showAtButton(menu, button);
}

// Each chosen file by its type, in the order given; then the area of all
// they brought is shown. True when they brought anything.
bool COrvaneAppModel::importChosenFiles(OV_HWND anchor, const std::vector<std::string> &paths)
{
    // The bounds start empty and grow with each GPX or CSV import. For example, two GPX files give
    // one area that covers both tracks, and that area is then shown.
    CBounds bounds;
    for (const std::string &path : paths)
        importFileOfAnyType(anchor, path, bounds);
    if (!bounds.isValid())
        return false;
    ShowAreaOnTheMap(bounds);
    return true;
}

// The overlay list, growing from the item (the overlays button, or the item
// the key L was pressed on).
void COrvaneAppModel::showOverlaysList(QQuickItem *parent) { CDlg_overlay_list::showOverlayList(OV_HWND(parent)); }

void COrvaneAppModel::AddNewMark()
{
    // Every page is searched, so a 2D map on another page slides that page in and the mark is
    // placed on its view.
    if (CZentileView *view = chartViewOf(FindLargestItemOfTypes({CDisplayViewZentile::kTypeId}, true))) {
        view->CreateNewMark();
        return;
    }
    const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    // Without a 2D map, the mark goes at the own ship's latest position, with no view; a latitude
    // of 90 or more is not taken as a position, and then no mark is made.
    if (own.latitude < 90)
        g_mark_manager.CreateNewMark(nullptr, own.latitude, own.longitude);
}

void COrvaneAppModel::AddNewRoute()
{
    if (CZentileView *view = chartViewOf(FindLargestItemOfTypes({CDisplayViewZentile::kTypeId}, true)))
        view->CreateNewRoute();
}

// ---- Map buttons ------------------------------------------------------------------------

void COrvaneAppModel::onPressPlusButton()
{
    // The plus button passes -1 and the minus button passes +1. Long presses change the map scale
    // by one step, using the same signs.
    if (CZentileView *view = chartViewOf(FindLargestItemOfTypes({CDisplayViewZentile::kTypeId}, false)))
        view->SmoothZoom(-1);
}

void COrvaneAppModel::onLongPressPlusButton()
{
    if (CZentileView *view = chartViewOf(FindLargestItemOfTypes({CDisplayViewZentile::kTypeId}, false)))
        view->ChangeMapScale(-1);
}

void COrvaneAppModel::onPressMinusButton()
{
    if (CZentileView *view = chartViewOf(FindLargestItemOfTypes({CDisplayViewZentile::kTypeId}, false)))
        view->SmoothZoom(1);
}

void COrvaneAppModel::onLongPressMinusButton()
{
    if (CZentileView *view = chartViewOf(FindLargestItemOfTypes({CDisplayViewZentile::kTypeId}, false)))
        view->ChangeMapScale(1);
}

void COrvaneAppModel::onPressUserButton()
{
    // The user button searches every page, so a map elsewhere is brought in before it locks on to
    // the GPS position, with this object as the anchor.
    if (CZentileView *view = chartViewOf(FindLargestItemOfTypes({CDisplayViewZentile::kTypeId}, true)))
        view->LockOnToGPS(OV_HWND(this), true);
}

void COrvaneAppModel::onLongPressUserButton()
{
    // The long press acts only on a 2D map of the current page and creates a mark through that
    // view.
    if (CZentileView *view = chartViewOf(FindLargestItemOfTypes({CDisplayViewZentile::kTypeId}, false)))
        view->CreateNewMark();
}
