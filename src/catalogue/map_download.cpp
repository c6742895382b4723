// Map shop downloads of the catalogue: the map shop folder mirrors the
// server's tree below "/OVS/"; a fetched chart joins the catalogue, a fetched
// package index starts the package download and then installs the package.
// GUI thread only.
#include "catalogue/ChartList.h"

#include "core/MessageBox.h"
#include "catalogue/CPackageCatalog.h"
#include "catalogue/MapShop.h"
#include "catalogue/ShopLog.h"
#include "catalogue/map_package_download.h"
#include "core/WebServer.h"
#include "core/formatMessage.h"
#include "core/file_utils.h"
#include "core/utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>
#include <vector>

namespace {

std::string get_path_after_OVS(const std::string &address)
{
    const size_t at = address.find("OVS");
    return at == std::string::npos ? address : address.substr(at + 3);
}

bool hasExtensionNoCase(const std::string &path, const char *ext)
{
    return filename_has_extension(path.c_str(), path.size(), ext);
}

bool pathExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

std::string CChartList::localPathForAddress(const std::string &address_path)
{
    // Normalise the part below the map shop folder: "." and empty segments
    // go, ".." is refused (it could only climb out of the folder).
    const std::string rest = get_path_after_OVS(address_path);
    std::string normal;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = rest.size();
        const std::string segment = rest.substr(start, end - start);
        if (segment == "..") {
            qCDebug(lcShop) << "map shop address leaves the map shop folder:" << address_path.c_str();
            return {};
        }
        if (!segment.empty() && segment != ".")
            normal += "/" + segment;
        start = end + 1;
    }
    if (normal.empty())
        return {};
    return getOVSfolder() + normal;
}

bool CChartList::FileNameMatchesURL(const std::string &address, const std::string &file)
{
    const size_t at = address.find("/OVS/");
    if (at == std::string::npos)
        return false;
    const std::string tail = address.substr(at + 4);
    return file.size() >= tail.size() && file.compare(file.size() - tail.size(), tail.size(), tail) == 0;
}

bool CChartList::urlIsAlreadyDownloaded(const std::string &address)
{
    const std::string local = localPathForAddress(address);
    return !local.empty() && pathExists(local);
}

void CChartList::DownloadMap(OV_HWND window, const std::string &address,
                             const std::function<void(bool, const std::string &)> &done)
{
    std::string scheme, host, path;
    MParseURL(address, scheme, host, path);
    bool https = scheme == "https";
    if (host.empty()) {
        host = getWebServiceHost();
        https = true;
        path = address;
    }
    const std::string local = localPathForAddress(path);
    if (local.empty()) {
        done(false, std::string());
        return;
    }
    // A package index is fetched afresh every time, beside the one on disk,
    // which it replaces only once it has arrived whole and reads as an index.
    const bool package = hasExtensionNoCase(local, "ovpkg");
    if (!package && pathExists(local)) {
        done(true, local);
        return;
    }
    if (!window) {
        // No dialog can show the download, so none starts.
        done(false, std::string());
        return;
    }
    if (!createPath(dirname(local))) {
        done(false, std::string());
        return;
    }
    const std::string target = package ? local + ".new" : local;
    GetFileProgressDlg(
        window, host.c_str(), path, target, "Downloading Map...",
        [this, window, local, target, done](bool ok) {
            if (ok && target != local) {
                if (!IsCompletePackageIndex(target)) {
                    qCDebug(lcShop) << "the server's reply is no package index:" << local.c_str();
                    ::unlink(target.c_str());
                    MessageBoxOK(window, "Error opening OV Package", local);
                    done(false, std::string());
                    return;
                }
                ok = commit_temporary_file(target, local);
            }
            downloadMap_callback(ok, window, local, done);
        },
        https, 0);
}

void CChartList::downloadMap_callback(bool ok, OV_HWND window, const std::string &path,
                                      const std::function<void(bool, const std::string &)> &done)
{
    if (!ok) {
        // The progress dialog has shown the failure; the caller still learns it.
        done(false, std::string());
        return;
    }
    if (hasExtensionNoCase(path, "ovpkg")) {
        DownloadMapPackage(window, path,
                           [this, path, done](bool result) { download_package_callback(result, path, done); });
        return;
    }
    const CChartOutline *outline = FindFile(path);
    if (outline && outline->scale != 0)
        done(true, path);
    else
        done(false, std::string());
}

void CChartList::download_package_callback(bool ok, const std::string &index,
                                           const std::function<void(bool, const std::string &)> &done)
{
    if (!ok) {
        done(false, std::string());
        return;
    }
    std::set<std::string> folders;
    if (GetPackageContentFolders(index, folders, "ztl"))
        for (const std::string &folder : folders)
            AddSearchFolder(folder);
    std::vector<std::string> files;
    if (GetPackageContents(index, files, "ztl"))
        for (const std::string &file : files)
            AddZtlToSelectedTypes(file);
    RefreshIfNeeded();
    std::string first;
    GetDefaultFilePath(index, first);
    done(true, first);
}

void CChartList::OpenMapPackage(OV_HWND window, const std::string &path,
                                const std::function<void(bool, const std::string &)> &done)
{
    downloadMap_callback(true, window, path, done);
}

void CChartList::OpenMapPackageInOVS(OV_HWND window, const std::string &path,
                                     const std::function<void(bool, const std::string &)> &done)
{
    const std::string name = filename(path);
    if (name.empty()) {
        done(false, std::string());
        return;
    }
    const std::string target = getOVSfolder() + "/" + name;
    if (path != target && !sameFile(path, target)) {
        // The copy goes beside the target and replaces it only when whole, so
        // a failed copy neither leaves half a file nor opens an older one.
        const std::string temporary = target + ".tmp";
        if (!CopyFile(path, temporary) || !commit_temporary_file(temporary, target)) {
            qCDebug(lcShop) << "cannot copy into the map shop folder:" << path.c_str();
            ::unlink(temporary.c_str());
            done(false, std::string());
            return;
        }
    }
    OpenMapPackage(window, target, done);
}

void CChartList::FindPackageFiles()
{
    m_packages.clear();
    listDirectory(getOVSfolder(), "*.ovpkg", m_packages);
}

void CChartList::CheckForPackageUpdates(OV_HWND window, const std::function<void(bool)> &finished)
{
    if (m_updated_packages_callback) {
        // One run at a time: two would fetch the same packages side by side.
        qCDebug(lcShop) << "a package update run is going already";
        if (finished)
            finished(false);
        return;
    }
    m_update_anchor = window;
    FindPackageFiles();
    if (m_packages.empty()) {
        MessageBoxOK(window, "No Packages to Check", "Check for Map Updates only works with OVS Packages");
        if (finished)
            finished(true);
        return;
    }
    // A run without a caller's callback still counts as going.
    m_updated_packages_callback = finished ? finished : [](bool) {};
    m_update_position = 0;
    update_next_package();
}

void CChartList::update_next_package()
{
    if (m_update_position >= m_packages.size()) {
        MessageBoxOK(m_update_anchor, "Check for Updates",
                     stringprintf("%d Packages are up-to-date", int(m_packages.size())));
        auto callback = std::exchange(m_updated_packages_callback, nullptr);
        if (callback)
            callback(true);
        return;
    }
    const std::string package = m_packages[m_update_position++];
    DownloadMap(m_update_anchor, "https://" + getWebServiceHost() + "/OVS/" + filename(package),
                [this](bool ok, const std::string &) {
                    if (ok) {
                        update_next_package();
                        return;
                    }
                    // A failed step ends the run, and the caller learns it.
                    auto callback = std::exchange(m_updated_packages_callback, nullptr);
                    if (callback)
                        callback(false);
                });
}
