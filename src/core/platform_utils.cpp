#include "core/platform_utils.h"

#include "core/AppShell.h"
#include "core/MessageBox.h"
#include "core/Units.h"
#include "core/file_utils.h"

#include "resources/BuiltInStamp.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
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

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <cerrno>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLinks, "ov.app.links")
Q_LOGGING_CATEGORY(lcBundle, "ov.app.builtin")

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

// The files built into the program (resources/CMakeLists.txt) are a library
// of their own. Naming its resources here keeps them linked wherever this
// file is: a shared build's linker drops a library that nothing references,
// and a static link keeps only what something names.
static void registerBuiltInFiles()
{
    Q_INIT_RESOURCE(ov_root_resources);
    Q_INIT_RESOURCE(ov_builtin_charts);
}

namespace {
// Beside the copies while a renewal of the builtin folder goes on: the
// charts the folder held when it began, so that a renewal cut short and
// finished at a later start still counts none of them as new.
constexpr const char *kRenewalFile = ".renewal";
// Taken by a program while it copies into the builtin folder.
constexpr const char *kBundleLockFile = ".lock";
// The built-in charts besides the demo chart.
const QString kChartResources = QStringLiteral(":/charts");

void registerBuiltInFilesOnce()
{
    static std::once_flag registered;
    std::call_once(registered, registerBuiltInFiles);
}

bool isChart(const std::string &name) { return pattern_match_ignorecase(name.c_str(), "*.ztl"); }

std::set<std::string> chartsIn(const std::string &folder)
{
    std::vector<std::string> names;
    listDirectory(folder, names);
    std::set<std::string> charts;
    for (const std::string &name : names) {
        if (isChart(name))
            charts.insert(name);
    }
    return charts;
}

// The files the builtin folder holds, by name, and the resources they are
// copied from.
std::vector<std::pair<std::string, QString>> folderFiles(bool withCharts)
{
    std::vector<std::pair<std::string, QString>> files;
    for (const char *name : kBuiltInFolderFiles)
        files.emplace_back(name, QStringLiteral(":/") + QLatin1String(name));
    if (withCharts) {
        for (const QString &name : QDir(kChartResources).entryList(QDir::Files, QDir::Name))
            files.emplace_back(name.toStdString(), kChartResources + "/" + name);
    }
    return files;
}

bool writeMark(const std::string &path, const std::string &text)
{
    return write_file_atomically(path, text.data(), text.size());
}

// The charts a renewal's list names.
std::set<std::string> readList(const std::string &path)
{
    std::set<std::string> names;
    for (const QByteArray &name : QByteArray::fromStdString(read_whole_file(path)).split('\n')) {
        if (!name.isEmpty())
            names.insert(name.toStdString());
    }
    return names;
}

bool writeList(const std::string &path, const std::set<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += name + "\n";
    return writeMark(path, text);
}

// What copies cut short left in the builtin folder: staged copies
// (".NAME.new") and the marks' temporaries ("NAME.tmp"). Only the holder
// of the folder's lock may remove them: another program's are its own.
void removeLeftovers(const std::string &folder)
{
    std::vector<std::string> names;
    listDirectory(folder, names);
    for (const std::string &name : names) {
        if ((name.size() > 5 && name[0] == '.' && name.ends_with(".new")) || name.ends_with(".tmp"))
            ::unlink((folder + "/" + name).c_str());
    }
}

// Set when a renewal of the builtin folder could not finish in this run, or
// another program's held the folder too long: later calls of the run copy
// only what is missing, and the next start tries again.
std::atomic<bool> g_renewalPutOff{false};
} // namespace

int builtInCopiesWaitMs = 15000;

bool lockBuiltInCopies(FileLock &lock, const std::string &folder, const char *copies, const char *files)
{
    if (lock.lock(builtInCopiesWaitMs, [&] {
            qCInfo(lcBundle).noquote() << "waiting for another program's" << copies << "in" << folder.c_str();
        }))
        return true;
    if (errno != EWOULDBLOCK) {
        // No lock file: the folder cannot be written, by this program or
        // by another one of this user.
        return true;
    }
    qCWarning(lcBundle).noquote() << "another program is still copying the built-in" << files << "into"
                                  << folder.c_str() << "- going on with the" << files << "there";
    return false;
}

bool bundleFolderIsCurrent(const std::string &folder)
{
    return read_first_line(folder + "/version.txt") == kBundleResourceVersion &&
           read_first_line(folder + "/" + kBundleStampFile) == kBuiltInFilesStamp;
}

std::vector<std::string> installBundleFiles(bool withCharts)
{
    registerBuiltInFilesOnce();
    const std::string folder = getBundleDirectory();
    // One program at a time copies into the folder: two that share a
    // profile (a home folder shared over the network) would otherwise
    // write one staged copy at once, and one of them move a cut file into
    // place.
    FileLock lock(folder + "/" + kBundleLockFile);
    if (!lockBuiltInCopies(lock, folder, "copies", "files")) {
        g_renewalPutOff = true;
        return {};
    }
    removeLeftovers(folder);
    const bool current = bundleFolderIsCurrent(folder);
    const bool renewal = !current && !g_renewalPutOff;
    const std::string renewalFile = folder + "/" + kRenewalFile;
    // The charts the profile has: outside a renewal only missing files are
    // copied, and a chart copied then is new to it. While a renewal is
    // under way, its list names the charts the folder held when it began,
    // and every chart told as new since.
    const bool listed = ::access(renewalFile.c_str(), F_OK) == 0;
    std::set<std::string> held = listed ? readList(renewalFile) : std::set<std::string>();
    std::vector<std::string> copied;
    if (current && listed) {
        // A renewal that ended just before it could remove its list: the
        // charts it brought that the list does not name are new.
        for (const std::string &name : chartsIn(folder)) {
            if (held.insert(name).second)
                copied.push_back(folder + "/" + name);
        }
    } else if (!current && !listed) {
        held = chartsIn(folder);
        writeList(renewalFile, held);
    }

    // In a renewal every file is written again, else only those missing:
    // under a temporary name beside its own, which it takes once all of
    // them are on disk.
    const std::vector<std::pair<std::string, QString>> files = folderFiles(withCharts);
    std::vector<std::pair<std::string, std::string>> staged; // the temporary file, the name it takes
    std::vector<std::string> temporaries;
    bool complete = true;
    for (const auto &[name, resource] : files) {
        const std::string target = folder + "/" + name;
        if (!renewal && ::access(target.c_str(), F_OK) == 0)
            continue;
        const std::string temporary = folder + "/." + name + ".new";
        QFile in(resource);
        const QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        if (in.isOpen() && write_to_file(temporary, bytes.constData(), size_t(bytes.size()))) {
            staged.emplace_back(temporary, name);
            temporaries.push_back(temporary);
        } else {
            qCWarning(lcBundle) << "could not copy" << resource << "into" << folder.c_str();
            ::unlink(temporary.c_str());
            complete = false;
        }
    }
    const bool flushed = flushFilesToDisk(temporaries);
    for (const auto &[temporary, name] : staged) {
        const std::string target = folder + "/" + name;
        if (flushed && ::rename(temporary.c_str(), target.c_str()) == 0) {
            if (isChart(name) && held.insert(name).second)
                copied.push_back(target);
        } else {
            ::unlink(temporary.c_str());
            complete = false;
        }
    }
    if (!staged.empty())
        flushFolderToDisk(folder);
    if (renewal && complete) {
        // Copies of files no longer built in go; then the folder is marked
        // current, the resource version last.
        std::set<std::string> keep{kBundleStampFile, "version.txt", kRenewalFile, kBundleLockFile};
        for (const auto &file : files)
            keep.insert(file.first);
        for (const QString &name : QDir(QString::fromLocal8Bit(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (!keep.count(name.toLocal8Bit().toStdString()))
                QFile::remove(QString::fromLocal8Bit(folder) + "/" + name);
        }
        if (writeMark(folder + "/" + kBundleStampFile, kBuiltInFilesStamp) &&
            writeMark(folder + "/version.txt", kBundleResourceVersion) && flushFolderToDisk(folder)) {
            // Last: up to here a start that finds the list takes every
            // chart it does not name as new.
            ::unlink(renewalFile.c_str());
            return copied;
        }
    }
    if (!current) {
        if (renewal)
            g_renewalPutOff = true;
        // The renewal is not over: what this call told as new is not told
        // again when it is.
        if (!copied.empty())
            writeList(renewalFile, held);
    } else if (listed) {
        ::unlink(renewalFile.c_str());
    }
    return copied;
}

std::string getBundleFilepath(const char *name, const char *extension)
{
    registerBuiltInFilesOnce();
    const std::string leaf = std::string(name) + "." + extension;
    const QString resource = QString::fromStdString(":/" + leaf);
    const std::string folder = getBundleDirectory();
    const std::string path = folder + "/" + leaf;
    // A name the program holds no file for (a settings seed it was built
    // without) renews nothing.
    if (!QFile::exists(resource))
        return path;
    // A renewal that could not finish (a full disk, a folder not writable),
    // at start-up or here, is not tried again by every later request of
    // this run; the next start tries again, and a file missing meanwhile is
    // copied on its own.
    if (!g_renewalPutOff && !bundleFolderIsCurrent(folder))
        installBundleFiles(true);
    if (!QFile::exists(QString::fromLocal8Bit(path)))
        QFile::copy(resource, QString::fromLocal8Bit(path));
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
