// The catalogue's folders, scan, entries, duplicates and deletions.
#include "catalogue/ChartList.h"

#include "catalogue/CatalogueLog.h"
#include "catalogue/SelectMapTypes.h"
#include "core/DataSource.h"
#include "core/PersistantData.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(lcCatalogue, "ov.catalogue")

CChartList *p_chart_list = nullptr;
std::string CChartList::m_OVS_folder;

namespace {

// Two entries are copies of one chart when they describe the same chart
// (title, map type, kind, scale and area) but are not the same file. Entries
// that merely share a file name are different charts.
bool sameChart(const CChartOutline &a, const CChartOutline &b)
{
    auto near = [](double x, double y) { return std::fabs(x - y) <= 1e-9 * std::max(std::fabs(x), std::fabs(y)) + 1e-12; };
    auto nearDeg = [](double x, double y) { return std::fabs(x - y) <= 1e-7; };
    return a.title == b.title && a.map_type == b.map_type && a.is_chunked == b.is_chunked && near(a.scale, b.scale) &&
           nearDeg(a.bounds.min_x, b.bounds.min_x) && nearDeg(a.bounds.max_x, b.bounds.max_x) &&
           nearDeg(a.bounds.min_y, b.bounds.min_y) && nearDeg(a.bounds.max_y, b.bounds.max_y);
}

} // namespace

CChartList::CChartList() { init(); }

std::string CChartList::getOVSfolder()
{
    if (m_OVS_folder.empty()) {
        m_OVS_folder = getAppDirectory("OVS");
        const std::string &external = CSelectMapTypes::OVS_external_folder;
        if (!external.empty() && isDirectory(external))
            m_OVS_folder = external;
    }
    return m_OVS_folder;
}

void CChartList::setOVSfolder(const std::string &path)
{
    CSelectMapTypes::OVS_external_folder = path;
    CSelectMapTypes::persistor.modified = true;
    if (!PersistantData::SaveAll())
        qCWarning(lcCatalogue) << "the map shop folder setting could not be saved";
    // An empty path is worked out again by getOVSfolder (inside init): the
    // default folder, never an empty one.
    m_OVS_folder = path;
    init();
}

// ---- Folders -------------------------------------------------------------------------

void CChartList::init()
{
    m_folders.clear();
    getOVSfolder();
    add_to_folders(getAppDirectory(), 0);
    if (!CSelectMapTypes::OVS_external_folder.empty())
        add_to_folders(CSelectMapTypes::OVS_external_folder, 0);
    add_to_folders(getNonVolatileDirectory(), 0);
    if (FILE *f = std::fopen((getAppDirectory() + "/map_folders.txt").c_str(), "r")) {
        std::string line;
        while (read_line_noncomment(f, line))
            add_to_folders(line, 0);
        std::fclose(f);
    }
    Refresh();
}

void CChartList::add_to_folders(const std::string &path, unsigned long time)
{
    if (!isDirectory(path))
        return;
    if (m_folders.emplace(getINode(path), CFolderAndTime{path, time}).second)
        m_watch.invalidate();
}

void CChartList::AddSearchFolder(const std::string &path)
{
    if (m_visited.count(getINode(path)))
        return;
    add_to_folders(path, 0);
}

void CChartList::Refresh()
{
    // The terrain tiles' folder holds elevation data, never a chart: once
    // tiles are downloaded it is thousands of folders, which every search
    // and every look for changes would walk (and watch) in vain.
    m_terrain = getAppDirectory() + "/elev";
    m_visited.clear();
    m_charts.clear();
    m_watch.begin();
    for (auto &[id, entry] : m_folders) {
        m_watch.addTop(entry.folder);
        SearchFolder(entry.folder);
        entry.time = latestTimeBelow(entry.folder);
    }
    SearchFolder(getBundleDirectory());
    for (auto it = m_charts.begin(); it != m_charts.end();)
        it = it->scale == 0 ? m_charts.erase(it) : std::next(it);
    Listener<CChartList>::Publish(*this);
}

void CChartList::SearchFolder(const std::string &path)
{
    if (path == m_terrain || !m_visited.insert(getINode(path)).second)
        return;
    std::vector<std::string> files;
    listDirectory(path, "*.ZTL", files);
    for (const std::string &file : files) {
        CChartOutline outline;
        if (!outline.Read(file))
            qCDebug(lcCatalogue) << "not a usable chart:" << file.c_str();
        m_charts.insert(std::move(outline));
    }
    std::vector<std::string> folders;
    listSubDirectories(path, folders);
    for (const std::string &sub : folders)
        SearchFolder(path + "/" + sub);
}

uint64_t CChartList::latestTimeBelow(const std::string &folder)
{
    uint64_t latest = 0;
    getLastWriteTime_recursive_noZT3(folder, latest, [this](const std::string &f) {
        if (f == m_terrain)
            return false;
        m_watch.add(f);
        return true;
    });
    return latest;
}

void CChartList::RefreshIfNeeded()
{
    // The walk costs a look at every folder below the search folders; the
    // watch set up by the last walk tells without one whether any changed,
    // also within the second of the last walk, which the walk cannot see.
    switch (m_watch.check()) {
    case CFolderWatch::State::Same:
        return;
    case CFolderWatch::State::Changed:
        Refresh();
        return;
    case CFolderWatch::State::Unknown:
        break;
    }
    m_watch.begin();
    for (const auto &[id, entry] : m_folders) {
        m_watch.addTop(entry.folder);
        if (latestTimeBelow(entry.folder) != entry.time) {
            Refresh();
            return;
        }
    }
}

// ---- Entries ------------------------------------------------------------------------------

CChartOutline *CChartList::FindFile(const std::string &path)
{
    for (const CChartOutline &o : m_charts)
        if (o.path == path)
            return const_cast<CChartOutline *>(&o);
    CChartOutline outline;
    if (!outline.Read(path) || outline.scale == 0)
        return nullptr;
    // Only the scale orders the set, so the entry may be changed in place.
    return const_cast<CChartOutline *>(&*m_charts.insert(std::move(outline)));
}

CChartOutline *CChartList::FindFileUsingHint(const std::string &path, double scale)
{
    if (m_charts.empty())
        return FindFile(path);
    CChartOutline key;
    key.scale = scale;
    for (auto it = m_charts.lower_bound(key); it != m_charts.end(); ++it)
        if (it->path == path)
            return const_cast<CChartOutline *>(&*it);
    return FindFile(path);
}

std::string CChartList::pathUnderMapsFolder(const std::string &path) const
{
    // The outermost search folder that holds the path, whole names only
    // ("maps" does not hold "maps7/a.ztl"): one search folder may lie in
    // another, and the folders are kept in the order of their file ids.
    const std::string *outermost = nullptr;
    for (const auto &[id, entry] : m_folders) {
        const std::string &folder = entry.folder;
        const bool holds = !folder.empty() && path.size() > folder.size() &&
                           path.compare(0, folder.size(), folder) == 0 &&
                           (folder.back() == '/' || path[folder.size()] == '/');
        if (holds && (!outermost || folder.size() < outermost->size()))
            outermost = &folder;
    }
    if (!outermost)
        return path;
    return path.substr(outermost->size() + (outermost->back() == '/' ? 0 : 1));
}

unsigned CChartList::DeleteDuplicates()
{
    std::multimap<std::string, const CChartOutline *> byName;
    for (const CChartOutline &o : m_charts)
        byName.emplace(filename(o.path), &o);

    unsigned deleted = 0;
    for (auto run = byName.begin(); run != byName.end();) {
        const auto end = byName.upper_bound(run->first);
        // Within a run of equal names, each chart keeps one survivor; copies
        // of other charts and second paths to the same file are left alone.
        std::vector<const CChartOutline *> survivors;
        std::vector<uint64_t> survivorIds;
        for (auto it = run; it != end; ++it) {
            const CChartOutline *entry = it->second;
            const uint64_t id = getINode(entry->path);
            size_t s = 0;
            bool sameFile = false;
            for (; s < survivors.size(); ++s) {
                sameFile = survivorIds[s] == id;
                if (sameFile || sameChart(*survivors[s], *entry))
                    break;
            }
            if (sameFile)
                continue; // the very same file reached by two paths
            if (s == survivors.size()) {
                survivors.push_back(entry);
                survivorIds.push_back(id);
                continue;
            }
            // Only copies that are really gone count.
            if (survivors[s]->is_newer_than(entry)) {
                deleted += RemoveAndDeleteChart(entry) ? 1 : 0;
            } else {
                deleted += RemoveAndDeleteChart(survivors[s]) ? 1 : 0;
                survivors[s] = entry;
                survivorIds[s] = id;
            }
        }
        run = end;
    }
    return deleted;
}

bool CChartList::DeleteChart(const CChartOutline *outline)
{
    const std::string path = outline->path;
    // A chart that cannot go keeps its downloaded chunks too.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        qCWarning(lcCatalogue) << "chart not deleted:" << path.c_str() << strerror(errno);
        return false;
    }
    deleteDirectorySingleLevel(filename_with_extension(path, "zt3"));
    deleteDirectorySingleLevel(filename_with_extension(path, "ZT3"));
    for (auto it = m_charts.begin(); it != m_charts.end(); ++it)
        if (&*it == outline) {
            m_charts.erase(it);
            break;
        }
    return true;
}

bool CChartList::RemoveAndDeleteChart(const CChartOutline *outline) { return DeleteChart(outline); }
