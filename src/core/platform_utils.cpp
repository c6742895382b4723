#include "core/platform_utils.h"

#include "core/AppShell.h"
#include "core/MessageBox.h"
#include "core/Units.h"
#include "core/file_utils.h"

#include "resources/BuiltInStamp.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>
#include <QUrl>

#include <QByteArrayList>

#include <dlfcn.h>
#include <link.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

Q_LOGGING_CATEGORY(lcLinks, "ov.app.links")

namespace {

struct BaseFolder
{
    std::once_flag once;
    std::string path;
};

std::string localPath(const QString &s) { return s.toLocal8Bit().toStdString(); }

std::string folderWithName(const std::string &base, const char *name)
{
    std::string path = base;
    if (name && *name) {
        path += '/';
        path += name;
    }
    createPath(path);
    return path;
}

const std::string &baseFolder(BaseFolder &folder, QStandardPaths::StandardLocation location)
{
    std::call_once(folder.once, [&] { folder.path = localPath(QStandardPaths::writableLocation(location)); });
    return folder.path;
}

BaseFolder g_app, g_cache, g_docs, g_shared;

} // namespace

std::string getAppDirectory(const char *name)
{
    return folderWithName(baseFolder(g_app, QStandardPaths::AppLocalDataLocation), name);
}

std::string getCacheDirectory(const char *name)
{
    return folderWithName(baseFolder(g_cache, QStandardPaths::CacheLocation), name);
}

std::string getDocsDirectory(const char *name)
{
    const std::string docs = folderWithName(baseFolder(g_docs, QStandardPaths::DocumentsLocation), "Orvane");
    return folderWithName(docs, name);
}

std::string getTmpDirectory()
{
    if (const char *temp = std::getenv("TEMP"))
        return temp;
    return getCacheDirectory("temp");
}

std::string getBundleDirectory() { return getAppDirectory("builtin"); }

std::string getNonVolatileDirectory() { return getAppDirectory() + "/no_such_directory"; }

std::string getSharedAppDirectory(const char *name)
{
    std::call_once(g_shared.once, [] {
        const QStringList all = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
        g_shared.path = all.size() >= 2 ? all.at(1).toStdString() : getAppDirectory("shared");
    });
    return folderWithName(g_shared.path, name);
}

bool bundleFolderIsCurrent(const std::string &folder)
{
    return read_first_line(folder + "/version.txt") == kBundleResourceVersion &&
           read_first_line(folder + "/" + kBundleStampFile) == kBuiltInFilesStamp;
}

// The files built into the program (resources/CMakeLists.txt) are a library
// of their own. Naming its resource here keeps it linked wherever this file
// is: a shared build's linker drops a library that nothing references, and a
// static link keeps only what something names.
static void registerBuiltInFiles()
{
    Q_INIT_RESOURCE(ov_root_resources);
}

std::string getBundleFilepath(const char *name, const char *extension)
{
    static std::once_flag registered;
    std::call_once(registered, registerBuiltInFiles);
    std::string folder = getBundleDirectory();
    if (!bundleFolderIsCurrent(folder)) {
        deleteDirectorySingleLevel(folder);
        createPath(folder);
        write_to_file(folder + "/" + kBundleStampFile, kBuiltInFilesStamp);
        // Last: a folder with the version and without the stamp (a cut
        // short renewal) is renewed again.
        write_to_file(folder + "/version.txt", kBundleResourceVersion);
    }
    const std::string leaf = std::string(name) + "." + extension;
    const std::string path = folder + "/" + leaf;
    if (!QFile::exists(QString::fromLocal8Bit(path)))
        QFile::copy(QString::fromStdString(":/" + leaf), QString::fromLocal8Bit(path));
    return path;
}

bool fileIsBundledWithApp(const std::string &path)
{
    const std::string bundle = getBundleDirectory();
    return path.compare(0, bundle.size(), bundle) == 0;
}

double GetTimeNow() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

double getStartOfDayUTC(int year, int month, int day)
{
    const QDateTime t(QDate(year, month, day), QTime(0, 0), QTimeZone::utc());
    return t.toMSecsSinceEpoch() / 1000.0;
}

std::string CUnits::FormatDate(double time)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(time * 1000)));
    return local.date().toString(Qt::TextDate).toStdString();
}

namespace {

void tellNoBrowser(const QString &address)
{
    MessageBoxOK(OV_HWND(), "Problem",
                 "No web browser could be opened. To read this page, open this address in a browser:\n\n" +
                     address.toStdString());
}

// Opens web addresses with the desktop's opener and tells the user when it
// could not: the opener ends with a non-zero status when it found no browser
// to start (or a browser it started failed). The opener may run as long as
// a browser it started in the foreground runs; it is left to it.
class CWebLinkOpener : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kSchemes[] = {"http", "https"};
    using QObject::QObject;
    ~CWebLinkOpener() override
    {
        for (const char *scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        // Openers still running at the end: ended quietly, the browsers
        // they started go on.
        for (QProcess *process : findChildren<QProcess *>()) {
            process->disconnect(this);
            process->kill();
            process->waitForFinished(1000);
        }
    }

public Q_SLOTS:
    void open(const QUrl &url)
    {
        const QString shown = url.toString();
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (opener.isEmpty()) {
            qCInfo(lcLinks).noquote() << "no xdg-open to open" << shown;
            tellNoBrowser(shown);
            return;
        }
        auto *process = new QProcess(this);
        // A browser started in the foreground inherits these: its output must
        // not depend on pipes that go with this object. The opener's own
        // complaints (each browser it tried) are summed up by the log line.
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        connect(process, &QProcess::finished, this, [process, shown](int code, QProcess::ExitStatus status) {
            process->deleteLater();
            if (status == QProcess::NormalExit && code == 0)
                return;
            qCInfo(lcLinks).noquote() << "xdg-open could not open" << shown << "- status" << code;
            tellNoBrowser(shown);
        });
        connect(process, &QProcess::errorOccurred, this, [process, shown](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            process->deleteLater();
            qCInfo(lcLinks).noquote() << "xdg-open did not start for" << shown;
            tellNoBrowser(shown);
        });
        process->start(opener, {url.toString(QUrl::FullyEncoded)});
    }
};

} // namespace

void openURL(const char *url)
{
    const QString address = QString::fromUtf8(url ? url : "").trimmed();
    if (address.isEmpty())
        return;
    if (!QDesktopServices::openUrl(QUrl::fromUserInput(address)))
        tellNoBrowser(address);
}

void installWebLinkOpener()
{
    static QPointer<CWebLinkOpener> opener;
    if (!opener)
        opener = new CWebLinkOpener(QCoreApplication::instance());
    for (const char *scheme : CWebLinkOpener::kSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), opener, "open");
}

void setIdleTimerDisabled(bool) {}
void print_object_class(const void *) {}
std::string getBundleVersionString() { return "0.0.0"; }
std::string getBundleBuildString() { return "0000"; }
std::string getAppBundleID() { return "com.orvane.ovnav"; }

void EnableBarometer() {}
void StartBarometerIfEnabled() {}
void StopBarometer() {}
double GetBarometricPressure() { return 0; }
bool HasBarometer() { return false; }
std::string getCurrentNetworkName() { return {}; }

bool COperatingSystem::usingTouch() const { return usingTouchInterface(); }

std::list<std::string> BackgroundActivityReasons;

void ScreenInsets::getInsets(std::function<void(ScreenInsets &)> &&, QObject *) {}

void DeviceBatteryState::UpdateScreenState() {}

bool canShowWhenLocked() { return false; }

void keepGraphicsDriversLoaded()
{
    QByteArrayList drivers;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *list) {
            const QByteArray path(info->dlpi_name);
            if (path.contains("/dri/") && path.endsWith("_dri.so"))
                static_cast<QByteArrayList *>(list)->append(path);
            return 0;
        },
        &drivers);
    for (const QByteArray &path : drivers)
        dlopen(path.constData(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

#include "platform_utils.moc"
