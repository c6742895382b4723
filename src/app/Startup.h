#pragma once
// What lives beside main() for the whole run: the data load before the main
// window, the save of all data, the pointer-device filter, the heartbeat
// timer and the window set-up on the first turn of the event loop.
// GUI thread only.
#include <QObject>
#include <QUrl>

#include <string>
#include <thread>
#include <vector>

#include "core/GraphicsResolution.h"

class QQmlApplicationEngine;

// Once at start-up: registers the alert-beep display.
void platformInitialization();
// Before the application object: the scene graph's atlas of small images
// (the buttons' and marks' icons) is 512 x 512 pixels unless the environment
// sets it (QSG_ATLAS_WIDTH, QSG_ATLAS_HEIGHT). Qt sizes it to the window by
// default, 2048 x 2048 on a full-HD screen: 16 MB that the graphics driver
// allocates and clears before the first frame, for a few kilobytes of icons.
// An image that does not fit gets a texture of its own, as a large one does.
void sizeImageAtlas();
// After the application object: when the scene graph is going to draw with
// OpenGL on an X display, a thread of its own loads and sets up the graphics
// driver (warmUpGlxDriver) while the data is read and the main window made,
// so that the window's render loop finds it ready. The thread makes no OpenGL
// context and leaves Qt's OpenGL integration alone: Qt sets that up on first
// use with no lock, and that first use is the window's, on the GUI thread. On
// Wayland setting up the integration is what loads the driver, so nothing is
// gained there ahead of the window. Join the thread before the application
// object goes; a driver that hangs must not hold back saving the user's data.
std::jthread loadGraphicsDriverAside();
// Once at start-up, before anything is loaded: installs the presenters and
// services that the lower areas ask for through their interfaces (dialogs,
// the map view's overlay commands, the editors, profiles and fly-through of
// the overlay menus, the account name in name templates).
void installInterfaces();

// Creates the chart catalogue (the map views' chart chooser) and loads marks,
// tracks and the own-ship state.
bool load_app_data();
// Called by load_app_data: from now on the overlay files are written in the
// background soon after each change (COverlayAutosave).
void startOverlayAutosave();
// What a save of everything could not write: what it is, as the user
// calls it ("marks", "routes", "tracks", "settings", "page layout"), and
// its file.
struct UnsavedData
{
    std::string what;
    std::string path;
};
// Saves everything that changed and waits for the background saves; true
// when all of it was written. What could not be is added to `unsaved`.
bool save_all_app_data(std::vector<UnsavedData> *unsaved = nullptr);
// After a save of everything that could not write `unsaved`: tells the user
// of a failure (TellIfFileNotSaved), and when all was written lets every
// later failure be told again.
void tellIfNotSaved(const std::vector<UnsavedData> &unsaved);

void applicationDidBecomeActive();
void applicationWillResignActive();

// Reads "personality.txt" in the data folder; "Orvane" when missing or empty.
std::string readPersonality();

// Walks the arguments (program path first): "-profile" and the argument after
// it give the application name, every other argument is kept.
struct ParsedCommandLine
{
    std::string applicationName = "default";
    std::vector<std::string> kept;
};
ParsedCommandLine parseCommandLine(const std::vector<std::string> &arguments);

class PointerDeviceTypeDetection : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject *object, QEvent *event) override;
};

class RunHeartbeatUntilShutdown : public QObject
{
    Q_OBJECT
public:
    RunHeartbeatUntilShutdown();

protected:
    void timerEvent(QTimerEvent *event) override;
};

// SIGTERM, SIGINT and SIGHUP end the event loop, so that the normal
// shutdown saves everything.
void quitEventLoopOnSignals();

// The data connections (the position feed, instruments, AIS) start once the
// window's first frame is on screen, so that they do not delay it, or a
// second after the call when no frame comes (a hidden window).
class QQuickWindow;
void startDataConnectionsAfterFirstFrame(QQuickWindow *window);
// Whether they have started since the last call above.
bool dataConnectionsStarted();

// The window set-up, run when the engine has created the object at `url`.
void setUpMainWindow(QObject *object, const QUrl &url, const QUrl &mainUrl, const std::vector<std::string> &kept);

// Loads "qrc:/QT/main.qml" into `engine`, with the window set-up queued to
// the next turn of the event loop; `kept` are the arguments it will handle.
void loadMainWindow(QQmlApplicationEngine *engine, const std::vector<std::string> &kept);

// Deletes `engine` (if any) with its main window, and with them the application
// object, while the platform is still there; under the software renderer
// also frees the textures of the images the window showed.
void destroyMainWindow(QQmlApplicationEngine *engine);
