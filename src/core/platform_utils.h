#pragma once
// Where the program keeps its files, and the few platform facts it asks for.
// Folder functions create the folder they return and never fail: a folder
// that cannot be created is still returned and the next file operation fails.
// GUI thread, except the folder getters, which are safe once the first call
// of each has been made (the base folders are fixed on first use).
#include <QQuickItem>

#include <functional>
#include <list>
#include <string>
#include <vector>

std::string getAppDirectory(const char *name = nullptr);
std::string getCacheDirectory(const char *name = nullptr);
std::string getDocsDirectory(const char *name = nullptr);
std::string getTmpDirectory();
std::string getBundleDirectory();
std::string getNonVolatileDirectory();
std::string getSharedAppDirectory(const char *name = nullptr);
std::string getBundleFilepath(const char *name, const char *extension);
bool fileIsBundledWithApp(const std::string &path);

// The version of the resource files copied into the builtin folder.
inline constexpr const char *kBundleResourceVersion = "2.2.1";
// Beside "version.txt" in the builtin folder: the stamp of the built-in
// files the copies were made from. The resource version stays the same from
// build to build; the stamp changes with the files, and a folder of copies
// from other files is renewed like one of another version.
inline constexpr const char *kBundleStampFile = "stamp.txt";
// True when the builtin folder `folder` holds copies of this program's
// resource version and built-in files.
bool bundleFolderIsCurrent(const std::string &folder);
// Fills the builtin folder with the program's own files (those the stamp
// covers; the built-in charts besides the demo chart only `withCharts`): a
// folder that is not current is renewed, every file written again and files
// no longer built in removed; in a current one only missing files are
// copied. Each copy takes its name once complete and on disk, and the folder
// is marked current only after all of them are, so a renewal cut short is
// made again at the next start. A renewal that cannot finish is tried once
// a run: later calls of the run copy only what is missing. One program at a
// time copies into the folder: one that finds another at it waits for it up
// to `builtInCopiesWaitMs`, then goes on with the copies there, renewing
// nothing in this run. Leftovers of copies cut short are removed. Returns
// the paths of the charts ("*.ztl") new to the profile: those it copied
// that the folder did not hold, in a renewal when the renewal first began,
// and those a renewal cut short at its very end had brought; each is
// returned by one call only.
std::vector<std::string> installBundleFiles(bool withCharts);
// How long a program waits, in milliseconds, for another's copies of the
// built-in files (the builtin folder, the terrain tiles) to end: 15 s.
extern int builtInCopiesWaitMs;
class FileLock;
// Takes `lock`, the lock of the copies of built-in files into `folder`,
// waiting up to `builtInCopiesWaitMs` for another program's (logged as
// "waiting for another program's <copies>"). False when the other kept it
// all that time (logged, with the built-in <files> named): the caller
// copies nothing then. True also when there is no lock file to take: a
// folder that no program of this user can write.
bool lockBuiltInCopies(FileLock &lock, const std::string &folder, const char *copies, const char *files);

double GetTimeNow();
double getStartOfDayUTC(int year, int month, int day);
// Opens `url` (UTF-8) with the desktop's handler for it: the web browser for
// a web address. When nothing could be started for it, a message box says so
// and gives the address, for the user to open by hand. An empty address
// opens nothing. GUI thread.
void openURL(const char *url);
// Routes the web addresses (http, https) that Qt's desktop services open,
// for openURL and for QML's Qt.openUrlExternally alike, to the desktop's
// opener ("xdg-open"), whose answer is awaited: when it is missing or no
// browser could be started, openURL's message box tells the user. Installed
// at start-up, once or again; GUI thread.
void installWebLinkOpener();
void setIdleTimerDisabled(bool disabled);
void print_object_class(const void *object);
std::string getBundleVersionString();
std::string getBundleBuildString();
std::string getAppBundleID();

// Mesa's OpenGL driver keeps some memory in its own static storage and is
// unloaded when the display closes, before LeakSanitizer's check at exit: the
// memory would then count as leaked, with a stack in a library that is gone
// (no suppression can name it). Called before the display closes, this keeps
// the drivers loaded until the process ends, so they still hold it.
void keepGraphicsDriversLoaded();

void EnableBarometer();
void StartBarometerIfEnabled();
void StopBarometer();
double GetBarometricPressure();
bool HasBarometer();
std::string getCurrentNetworkName();

// Messages of the long operations running behind a progress dialog, newest
// first. Each operation pushes its message on the front when its dialog opens
// and removes the front entry when it ends; the data connection keeps running
// while the application is paused when the list is not empty. GUI thread.
extern std::list<std::string> BackgroundActivityReasons;

// The screen's safe-area insets in window pixels, in this order: top, bottom,
// left, right, top-left, bottom-left, top-right, bottom-right; 0 means none.
struct ScreenInsets
{
    double top = 0, bottom = 0, left = 0, right = 0;
    double topLeft = 0, bottomLeft = 0, topRight = 0, bottomRight = 0;

    // Would ask the platform for the insets and call back while `context`
    // lives; this platform has none to report and never calls back.
    static void getInsets(std::function<void(ScreenInsets &)> &&callback, QObject *context);
};

// The device's battery as published on the data bus (nothing publishes it on
// this platform). state: 1 discharging, 2 charging, 3 full, else unknown.
struct DeviceBatteryState
{
    int32_t state = 0;
    float level = 0;

    // Would adapt the screen's keep-awake behaviour to the battery state;
    // nothing to do on this platform.
    static void UpdateScreenState();
};

// Whether the program can show itself above the lock screen: never here.
bool canShowWhenLocked();

// Tells the QML files which platform they run on.
class COperatingSystem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool isIOS READ isIOS CONSTANT)
    Q_PROPERTY(bool isAndroid READ isAndroid CONSTANT)
    Q_PROPERTY(bool isWindows READ isWindows CONSTANT)
    Q_PROPERTY(bool isMac READ isMac CONSTANT)
    Q_PROPERTY(bool isLinux READ isLinux CONSTANT)
    Q_PROPERTY(bool isDesktop READ isDesktop CONSTANT)
    Q_PROPERTY(bool isMobile READ isMobile CONSTANT)
    Q_PROPERTY(bool usingTouch READ usingTouch CONSTANT)
    Q_PROPERTY(bool isVelmoDevice READ isVelmoDevice CONSTANT)
public:
    explicit COperatingSystem(QQuickItem *parent = nullptr) : QQuickItem(parent) {}
    bool isIOS() const { return false; }
    bool isAndroid() const { return false; }
    bool isWindows() const { return false; }
    bool isMac() const { return false; }
    bool isLinux() const { return true; }
    bool isDesktop() const { return true; }
    bool isMobile() const { return false; }
    bool usingTouch() const;
    bool isVelmoDevice() const { return false; }
};
