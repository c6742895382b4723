/*
 * Builds the map shop's area and search requests as typed binary streams, sends them without
 * blocking, and reads each reply into the list's multiset of maps and its set of owned ids before
 * calling the caller's callback with the list. MapShopData orders itself by the global
 * CSortedPointer::sort_by, so re_sort rebuilds the multiset after that setting changes. The
 * records feed the map type tree, whose nodes point at the records themselves. FindBestFreeMap
 * runs a one-point area request on a list kept alive only by its own callback.
 */
#include "catalogue/MapShop.h"

#include "core/treeviewnode.h"
#include "catalogue/ChartList.h"
#include "catalogue/ChartOutline.h"
#include "core/file_utils.h"
#include "catalogue/ShopLog.h"
#include "catalogue/TypeTreeSelection.h"
#include "charts/ZentileView.h"
#include "core/ServiceHosts.h"
#include "core/WebBinaryCGI.h"
#include "core/utils.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Latitudes must lie within ±90; longitudes up to ±400 pass, so values a turn past ±180 are
// accepted.
bool validPoint(double lat, double lon) { return lat >= -90 && lat <= 90 && lon >= -400 && lon <= 400; }

} // namespace

std::string getWebServiceHost() { return CServiceHosts::web_service_host; }
void setWebServiceHost(const std::string &host) { CServiceHosts::web_service_host = host; }

bool MapShopData::operator<(const MapShopData &other) const
{
    // sort_by is read on every comparison, so a multiset built under one setting must be rebuilt
    // with re_sort after it changes.
    if (CChartOutline::CSortedPointer::sort_by == 0)
        return CompareAlphaNumeric(name, other.name) < 0;
    return scale < other.scale;
}

COnlineMapList::COnlineMapList(const double *points, int count, const std::string &text, Done done)
{
    sendArea(points, count, text, std::move(done));
}

void COnlineMapList::sendArea(const double *points, int count, const std::string &text, Done done)
{
    // Every point is checked before anything is built. One bad point drops the whole request, and
    // done is never called.
    for (int i = 0; i < count; ++i) {
        if (!validPoint(points[2 * i], points[2 * i + 1])) {
            qCDebug(lcShop) << "map shop area request with a point out of range";
            return;
        }
    }
    const std::string host = getWebServiceHost();
    auto *request = new CWebBinaryCGI_NB(host.c_str(), kServicePath, false, true, 0);
    int32_t kind = kAreaRequest, version = kRequestVersion, n = count;
    request->declare(&kind, 4);
    request->declare(&version, 4);
    request->declare(&n, 4);
    // With points, only their coordinates follow the count. With a count of 0 or less, the number
    // of owned ids follows, then each id.
    if (count > 0) {
        for (int i = 0; i < 2 * count; ++i) {
            double v = points[i];
            request->declare(&v, 8);
        }
    } else {
        int32_t owned = int32_t(owned_ids.size());
        request->declare(&owned, 4);
        for (uint32_t id : owned_ids) {
            int32_t v = int32_t(id);
            request->declare(&v, 4);
        }
    }
    std::string t = text;
    request->declare(t);
    // The callback captures this, so the list must outlive the reply.
    request->Send([this, done = std::move(done)](CWebBinaryCGI_NB *reply, bool ok) {
        readReply(*reply, ok, true);
        if (done)
            done(this);
    });
}

void COnlineMapList::doSearch(const std::string &text, double latitude, double longitude, Done done)
{
    complete = false;
    const std::string host = getWebServiceHost();
    auto *request = new CWebBinaryCGI_NB(host.c_str(), kServicePath, false, true, 0);
    int32_t kind = kSearchRequest, version = kRequestVersion;
    std::string t = text;
    request->declare(&kind, 4);
    request->declare(&version, 4);
    request->declare(t);
    request->declare(&latitude, 8);
    request->declare(&longitude, 8);
    request->Send([this, done = std::move(done)](CWebBinaryCGI_NB *reply, bool ok) {
        readReply(*reply, ok, false);
        if (done)
            done(this);
    });
}

void COnlineMapList::readReply(CTypeSerializer &in, bool ok, bool area)
{
    // Cleared first and set true only when the whole reply, trailer included, was read. A refused
    // or cut-off reply leaves it false, though records read before the cut are kept.
    complete = false;
    int32_t status = -1;
    if (!ok || !in.declare(&status, 4) || status != 0) {
        qCDebug(lcShop) << "map shop reply failed or refused, status" << status;
        return;
    }
    // Owned ids accumulate across replies. Id 0 is added after each good area reply, so free maps
    // (resource id 0) pass MapMatchesResourceList.
    if (area) {
        int32_t n = 0;
        in.declare(&n, 4);
        for (int32_t i = 0; i < n && in.good(); ++i) {
            int32_t id = 0;
            if (in.declare(&id, 4))
                owned_ids.insert(uint32_t(id));
        }
        owned_ids.insert(0);
    }
    int32_t m = 0;
    in.declare(&m, 4);
    // Records whose name contains any non-empty entry of the hide list are dropped.
    const auto &hide = CZentileView::ovs_hide;
    for (int32_t i = 0; i < m && in.good(); ++i) {
        MapShopData map;
        in.declare(map.name);
        in.declare(&map.scale, 4);
        in.declare(map.type_path);
        in.declare(map.address);
        in.declare(&map.resource_id, 4);
        // A record cut short by the end of the stream is discarded, not inserted half-filled.
        if (!in.good())
            break;
        bool hidden = false;
        for (const std::string &h : hide)
            if (!h.empty() && map.name.find(h) != std::string::npos)
                hidden = true;
        if (!hidden)
            maps.insert(map);
    }
    in.declare(&trailer, 4);
    complete = in.good();
}

void COnlineMapList::FindBestFreeMap(double latitude, double longitude,
                                     const std::function<void(const std::string &)> &done)
{
    // An out-of-range position is replaced by a fixed one, since sendArea would otherwise send
    // nothing and done would never run.
    if (!validPoint(latitude, longitude)) {
        latitude = 51.5;
        longitude = 0;
    }
    const double point[2] = {latitude, longitude};
    // Nobody else holds the list: the request's callback keeps it alive and
    // frees it with itself.
    auto list = std::make_shared<COnlineMapList>();
    list->sendArea(point, 1, std::string(), [list, done](COnlineMapList *l) {
        const MapShopData *best = nullptr;
        for (const MapShopData &m : l->maps) {
            // Skips paid maps, maps whose scale is below the threshold, and any map with
            // "Nautical" in its type path. Of the rest, the smallest scale, the most detailed,
            // wins.
            if (m.resource_id != 0 || m.scale < 0.010799136f || m.type_path.find("Nautical") != std::string::npos)
                continue;
            if (!best || m.scale < best->scale)
                best = &m;
        }
        const std::string address = best ? best->address : std::string();
        // best's address was copied out above, so the records can be released before done runs.
        l->maps.clear();
        if (done)
            done(address);
    });
}

void COnlineMapList::CreateTypeTree(TreeViewNode *root, bool owned_only, const std::set<std::string> &expanded_paths)
{
    for (const MapShopData &map : maps) {
        if (owned_only && !MapMatchesResourceList(map))
            continue;
        std::vector<std::string> path;
        // Type paths containing "20" or "Old" go under "Old Editions".
        if (IsOldEdition(map.type_path.c_str()))
            path.push_back("Old Editions");
        size_t start = 0;
        // Splits type_path at '|' and skips empty segments: "Topo||UK" gives Topo and UK, and an
        // empty path adds nothing.
        while (start <= map.type_path.size()) {
            size_t end = map.type_path.find('|', start);
            if (end == std::string::npos)
                end = map.type_path.size();
            if (end > start)
                path.push_back(map.type_path.substr(start, end - start));
            start = end + 1;
        }
        const bool package = filename_has_extension(map.address.c_str(), map.address.size(), "ovpkg");
        if (package)
            path.push_back("Packages");
        path.push_back(map.name);
        // Nodes keep pointers into maps, so the tree is valid only while maps is unchanged; a null
        // leaf is skipped.
        TreeViewNode *leaf = root->InsertPath(path, const_cast<MapShopData *>(&map), 0);
        if (!leaf)
            continue;
        leaf->set_scale(map.scale);
        if (p_chart_list && p_chart_list->urlIsAlreadyDownloaded(map.address))
            leaf->icon = "qrc:/checkmark.svg";
        // The node above a package is expanded so that its packages show.
        if (package && leaf->parent)
            leaf->parent->expanded = true;
    }
    // Saved expanded paths are applied again once every leaf exists.
    for (const std::string &p : expanded_paths)
        root->ExpandSegmented(p, '|');
}

void COnlineMapList::set_selected_ztl(TreeViewNode *node, const std::string &path)
{
    typetree::selectMatching(node, [&path](const void *data) {
        return CChartList::FileNameMatchesURL(static_cast<const MapShopData *>(data)->address, path);
    });
}

void COnlineMapList::save_map_types_expanded(TreeViewNode *node, bool expanded)
{
    // Every child is visited: a limit would silently forget the choice for
    // every map type past it.
    typetree::saveExpandedTypes(node, expanded,
                                [](const void *data) { return &static_cast<const MapShopData *>(data)->type_path; });
}

void COnlineMapList::re_sort()
{
    // Inserting every record again works out the order under the current sort_by.
    std::multiset<MapShopData> sorted;
    for (const MapShopData &m : maps)
        sorted.insert(m);
    maps.swap(sorted);
}

bool COnlineMapList::MapMatchesResourceList(const MapShopData &map) const
{
    return owned_ids.count(uint32_t(map.resource_id)) != 0;
}

bool COnlineMapList::IsOldEdition(const char *text)
{
    // "20" or "Old" anywhere in the text counts; a null text is never old.
    return text && (std::strstr(text, "20") || std::strstr(text, "Old"));
}
