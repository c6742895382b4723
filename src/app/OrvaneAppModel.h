#pragma once
// The application object behind the main window (global `theApp`). The QML
// main window creates it as a child of its content item; it lives until the
// QML engine is destroyed. It owns the user's pages (the arrangement set),
// shows the current page in one of the window's two page items and slides
// pages in and out, re-lays the page 100 ms after window size changes, and
// holds the program-wide interface state: the Done button and its pending
// action, the nesting of open dialogs and menus that holds the controls'
// fade-out, the busy count behind the busy overlay, the status banner text,
// keyboard focus, full screen and help.
// GUI thread only.
#include "core/AppShell.h"
#include "dialogs/Dlg_overlay_list.h"
#include "overlays/OverlayServices.h"
#include "views/MapControllable.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class CDisplayView;
class CDisplayViewArrangementSet;
class CDisplayViewPage;
class CDisplayViewZentile;
class QTimer;

class COrvaneAppModel : public QQuickItem, public IAppShell, public IMapPages, public IOverlayListHost
{
    Q_OBJECT
    Q_PROPERTY(bool showDoneButton READ showDoneButton WRITE setShowDoneButton NOTIFY showDoneButtonChanged)
    Q_PROPERTY(double screenDimmer READ screenDimmer WRITE setScreenDimmer NOTIFY screenDimmerChanged)
    Q_PROPERTY(bool hasPages READ hasPages NOTIFY pagesChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(bool darkTheme READ darkTheme WRITE setDarkTheme NOTIFY themeChanged)
    Q_PROPERTY(bool fullScreen READ fullScreen WRITE set_fullScreen NOTIFY fullscreenChanged)
    Q_PROPERTY(bool appBusy READ appBusy NOTIFY appBusyChanged)
    Q_PROPERTY(int uiControlsTimeout_ms READ uiControlsTimeout WRITE setUiControlsTimeout NOTIFY appTimoutChanged)
public:
    explicit COrvaneAppModel(QQuickItem *parent = nullptr);
    ~COrvaneAppModel() override;

    // Pointer flags written by the start-up pointer-device filter.
    bool lastPressTouchScreen = false;
    bool lastPressStylus = false;
    bool lastPressTouchPad = false;

    // Command line, second starts, links and activity commands
    // (ActivityCommands.cpp). Existing files are imported (charts opened),
    // "ovmap" links become activity commands, web links are downloaded and
    // then imported. A command waits until the current page item shows a
    // page; a second command before it ran replaces it.
    void processCommandLine(const std::vector<std::string> &arguments);
    void onActivityCommand(const std::string &command, const std::string &query);
    void onActivityCommandAttached();
    // The end of a download or of a plain open of the pending file.
    void callback_after_file_download(bool ok);
    // The pending file of an "open" or "fetch"; empty when none.
    static const std::string &pendingFile();

    // Import by file type (ImportByType.cpp): acts on the file by its kind,
    // told by its extension or its content; the GPX and CSV imports grow
    // `bounds`. Problems are reported in message boxes at `anchor`.
    void importFileOfAnyType(OV_HWND anchor, const std::string &path, CBounds &bounds) override;
    // What the command line and links imported and have not shown yet.
    CBounds &importBounds() { return m_importBounds; }
    // Shows the import bounds on the largest map and resets them.
    void showImportedArea();
    // The anchor of this object's own messages and dialogs.
    OV_HWND ownAnchor() { return OV_HWND(this); }

    static std::string activityCommand;
    static std::string activityQuery;
    // The map package that the chart catalogue is opening.
    static std::string path_to_open;

    // IAppShell
    void setAppBusy(const char *text) override;
    void clearAppBusy() override;
    bool darkTheme() const override { return m_darkTheme; }
    void setStatusMessage(const QString &text) override;
    bool lastPressWasTouchScreen() const override { return lastPressTouchScreen; }
    bool lastPressWasStylus() const override { return lastPressStylus; }
    void closeAllMapsPendingDownload() override;
    void reopenAllMapsAfterDownload() override;
    // The largest item of the kinds on the current page; with allPages, else
    // on any page of the current screen layout, whose page then slides in.
    CDisplayView::CItem *FindLargestItemOfTypes(const std::set<int> &types, bool allPages);
    template <class T>
    T *FindLargestItemOfType(bool allPages)
    {
        return dynamic_cast<T *>(FindLargestItemOfTypes({T::kTypeId}, allPages));
    }
    IMapControllable *FindLargestMapControllable(bool allPages);
    // Shows a non-empty area on the largest map of any page; false when there
    // is none or the area is empty.
    bool ShowAreaOnTheMap(const CBounds &bounds) override;
    // The centre of the current page's map, else the own ship's fix, else
    // latitude -99.
    DblPoint GetCurrentlyViewedLocation() override;
    // How many closes are not yet matched by a reopen.
    int mapsClosedForDownload() const { return m_mapsClosed; }

    bool appBusy() const { return m_busyCount != 0; }
    bool appIsBusy() const override { return appBusy(); }
    int busyCount() const { return m_busyCount; }
    void setDarkTheme(bool dark);
    QString statusText() const { return m_statusText; }
    bool showDoneButton() const { return m_showDoneButton; }
    void setShowDoneButton(bool show);
    double screenDimmer() const { return m_screenDimmer; }
    void setScreenDimmer(double value);
    bool hasPages() const;
    bool fullScreen() const;
    void set_fullScreen(bool on);
    int uiControlsTimeout() const { return m_uiTimeout; }
    void setUiControlsTimeout(int ms);
    bool landscape() const { return m_landscape; }

    CDisplayViewArrangementSet &arrangementSet() { return *m_arrangementSet; }
    CDisplayViewPage *currentPageItem() const { return m_current; }
    CDisplayViewPage *sparePageItem() const { return m_spare; }

    // Shows the arrangement set's current page at once, without a slide.
    void onChangedCurrentPage();
    // Makes `view` current and slides it in from the right.
    void transitionToPage(CDisplayView *view);
    void focusOnMainPage();
    void focusOnTopDialogOrMainPage();

    // The web address of the help pages' index page.
    static std::string helpBase;

    // What the main menu's and the overlays menu's entries do.
    void AddNewMark();
    void AddNewRoute();
    // Starts arranging the current page set; the Done button ends it.
    void editLayout(OV_HWND anchor);
    void printMap(OV_HWND anchor);
    void quitApp(OV_HWND anchor);
    // The overlays menu's import: the files the user chose.
    bool importChosenFiles(OV_HWND anchor, const std::vector<std::string> &paths);
    // Saves with `save`, then ends with `quit`; a failed save is told first,
    // at `anchor`, and the program ends once the box is answered.
    static void quitAfterSaving(OV_HWND anchor, const std::function<bool()> &save, std::function<void()> quit);

public Q_SLOTS:
    // The menus of the corner buttons and the L key.
    void onMenuButtonClicked(QQuickItem *button);
    void onOverlaysButtonClicked(QQuickItem *button);
    void onPagesButton(QQuickItem *button);
    void showOverlaysList(QQuickItem *parent);
    // The map buttons: they act on the largest 2D map item.
    void onPressPlusButton();
    void onLongPressPlusButton();
    void onPressMinusButton();
    void onLongPressMinusButton();
    void onPressUserButton();
    void onLongPressUserButton();

    void attachCurrentPageToItem(CDisplayViewPage *item_current, CDisplayViewPage *alt_item);
    void detachItem(CDisplayViewPage *item);
    void nextPage();
    void previousPage();
    void onDoneButton();
    void widthOrHeightChanged();
    void showHelpForTag(const QString &tag);
    void messageFromAnotherInstance(quint32 instanceId, const QByteArray &message);

public:
    Q_INVOKABLE void clearStatusText();
    // The window's close (the window manager's close, Alt+F4): the program
    // ends as by the menu's Quit, saving first and telling a failed save.
    Q_INVOKABLE void quitFromWindow() { quitApp(ownAnchor()); }

Q_SIGNALS:
    void transition(CDisplayViewPage *old_item, CDisplayViewPage *new_item, int slide_direction);
    // Asks the window to end any page slide under way at once (its finishing
    // steps run now).
    void finishSlide();
    void showDoneButtonChanged();
    void screenDimmerChanged();
    void enableInactivityTimeout(bool enable_timeout);
    void setInteractive();
    void screenLocked();
    void pagesChanged();
    void statusTextChanged();
    void applicationDidBecomeActive();
    void applicationWillResignActive();
    void themeChanged();
    void fullscreenChanged();
    void appBusyChanged();
    void appTimoutChanged();
    // Emitted with the command-line arguments this object was asked to handle.
    void commandLineReceived(const QStringList &arguments);
    // The chart views close their charts on the first and reopen them on the
    // second.
    void mapsClosingForDownload();
    void mapsReopeningAfterDownload();
    // A layout pass ran (tests and benchmarks watch it).
    void layoutPassDone();

private:
    class DoneButton : public IDoneButton
    {
    public:
        void SetDoneButtonCallback(std::function<void()> action) override;
        void InvokeDoneButtonCallback() override;
        void ClearDoneButtonCallback() override;
        bool DoneButtonIsActive() const override { return bool(action); }
        std::function<void()> action;
    };

    bool eventFilter(QObject *watched, QEvent *event) override;
    void layoutPass();
    void slide(int direction, CDisplayView *view);
    void forEachMapOfCurrentLayout(const std::function<void(CDisplayViewZentile *)> &action);

    CDisplayViewArrangementSet *m_arrangementSet;
    DoneButton m_done;
    IDoneButton *m_previousDone = nullptr;
    CDisplayViewPage *m_current = nullptr;
    CDisplayViewPage *m_spare = nullptr;
    QString m_statusText;
    double m_screenDimmer = 0;
    QElapsedTimer m_slideClock;
    int m_slideFrames = 0; // frames shown while the last slide ran
    QMetaObject::Connection m_slideFrameCount;
    int m_uiTimeout = 5000;
    int m_busyCount = 0;
    int m_mapsClosed = 0;
    bool m_quitting = false; // a quitApp saves, or tells that its save failed
    CBounds m_importBounds;
    QTimer *m_passTimer; // a layout pass is pending while it runs
    bool m_landscape = false;
    bool m_showDoneButton = false;
    bool m_darkTheme = false;
};

extern COrvaneAppModel *theApp;

// User activity seen by the on-chart tools: restarts the controls' fade-out
// unless a dialog or menu is open.
void reportUserActivity();

// Loads a page-layout file for the window's size (760 x 480 without a
// window) and shows its current page; false when it could not be loaded or
// there is no application object. Reports nothing.
bool OpenPagesetFile(const std::string &path);

// Splits a single-instance hand-over back into its arguments.
std::vector<std::string> splitInstanceMessage(const QByteArray &message);
