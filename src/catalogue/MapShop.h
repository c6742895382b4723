#pragma once
// The online map shop: which maps it offers for an area or a search text and
// which the account owns. Requests and replies are typed streams posted to
// "/cgi-bin/tavrindel3.cgi" on the web service host over HTTPS:
//
//   area request   int32 101 | int32 5 | int32 count | count x (double lat, double lon)
//                  (count <= 0: int32 n | n x int32 owned id) | string text
//   search request int32 102 | int32 5 | string text | double lat | double lon
//   reply          int32 status (0 ok) | [area only: int32 n | n x int32 owned id]
//                  int32 m | m x (string name | float scale | string type path |
//                  string address | int32 resource id) | int32 trailer
//
// COnlineMapList holds one answer as a sorted multiset of MapShopData.
// GUI thread only; callbacks run from the web client's completion.
#include <cstdint>
#include <functional>
#include <set>
#include <string>

class CTypeSerializer;
class TreeViewNode;

// The host of the program's web services (map shop, file server); a setting.
std::string getWebServiceHost();
void setWebServiceHost(const std::string &host);

struct MapShopData
{
    float scale = 0;          // nautical miles per pixel
    std::string name;
    std::string type_path;    // category names joined by '|'
    std::string address;      // map shop address of the chart or package
    int32_t resource_id = 0;  // 0: free

    // By name (natural order) when the map list sorts by title
    // (CChartOutline::CSortedPointer::sort_by 0), else by scale.
    bool operator<(const MapShopData &other) const;
};

class COnlineMapList
{
public:
    static constexpr const char *kServicePath = "/cgi-bin/tavrindel3.cgi";
    static constexpr int32_t kAreaRequest = 101;
    static constexpr int32_t kSearchRequest = 102;
    static constexpr int32_t kRequestVersion = 5;

    using Done = std::function<void(COnlineMapList *)>;

    COnlineMapList() = default;
    // The area request: `points` holds `count` (latitude, longitude) pairs;
    // with count 0 the maps behind owned_ids are asked for. Nothing is sent
    // (and `done` never runs) when a point is out of range.
    COnlineMapList(const double *points, int count, const std::string &text, Done done);

    void doSearch(const std::string &text, double latitude, double longitude, Done done);
    // The most detailed free non-nautical map of at least 20 m per pixel at
    // a position; `done("")` when there is none or the request failed.
    static void FindBestFreeMap(double latitude, double longitude, const std::function<void(const std::string &)> &done);

    // Fills a tree with the records: "Old Editions" first for old editions,
    // then the type path, "Packages" for package indexes, then the name.
    void CreateTypeTree(TreeViewNode *root, bool owned_only, const std::set<std::string> &expanded_paths);
    // Selects, with its ancestors expanded, every map node whose address is
    // the map shop address of the local chart `path`
    // (CChartList::FileNameMatchesURL); nothing below a match is searched.
    static void set_selected_ztl(TreeViewNode *node, const std::string &path);
    // Writes the tree's expansion into CSelectMapTypes::map_types_selected,
    // as CChartList::save_map_types_expanded does for the catalogue's tree:
    // a map's type path is selected when its node lies under expanded nodes
    // only (from `node` down, with `expanded` for the start), else removed.
    // Every child of every node is visited.
    void save_map_types_expanded(TreeViewNode *node, bool expanded);
    void re_sort();
    bool MapMatchesResourceList(const MapShopData &map) const;
    static bool IsOldEdition(const char *text);

    // Reads a reply (the area form also carries owned ids); public for the
    // request callbacks.
    void readReply(CTypeSerializer &in, bool ok, bool area);

    // Sends an area request for this list (see the constructor).
    void sendArea(const double *points, int count, const std::string &text, Done done);

    std::multiset<MapShopData> maps;
    int32_t trailer = 0;
    std::set<uint32_t> owned_ids;
    bool complete = false;
};
