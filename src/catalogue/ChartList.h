#pragma once
// CChartList: the catalogue of installed charts (the one instance is
// `p_chart_list`). It keeps a set of search folders keyed by directory
// identity (device and inode, so two paths to one folder are one folder),
// scans them recursively for "*.ZTL" files (any case; each directory once
// per scan, so link loops end), and keeps one CChartOutline per chart
// ordered by scale, most detailed first. It answers which chart lies at a
// position and scale, steps to the next chart in or out, groups the charts
// into map-type and folder trees, removes duplicate copies and deletes
// charts. Each Refresh is published on the data bus (Listener<CChartList>).
// A check for changes on disk rescans when the kernel watch that the last
// walk set up saw a change, and walks the folders only where no watch can.
//
// Pointers to entries stay valid until the next Refresh, init, DeleteChart
// or DeleteDuplicates.
// GUI thread only.
#include "charts/ChartChooser.h"
#include "core/FolderWatch.h"
#include "core/OV_HWND.h"
#include "catalogue/ChartOutline.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

class TreeViewNode;

class CChartList : public IChartChooser
{
public:
    struct CFolderAndTime
    {
        std::string folder;
        uint64_t time = 0; // newest modification time below it at the last refresh
    };

    CChartList();
    CChartList(const CChartList &) = delete;
    CChartList &operator=(const CChartList &) = delete;

    // ---- Folders and scanning ----
    void init();
    void Refresh();
    void RefreshIfNeeded();
    void add_to_folders(const std::string &path, unsigned long time);
    void AddSearchFolder(const std::string &path);
    void SearchFolder(const std::string &path);

    // ---- Entries ----
    // The entry of a chart file, read and added when not listed; null when
    // the file is not a chart.
    CChartOutline *FindFile(const std::string &path);
    CChartOutline *FindFileUsingHint(const std::string &path, double scale);
    // Deletes the older copy of every chart installed twice; the count.
    unsigned DeleteDuplicates();
    // Deletes the chart file, then its chunk store, and drops the entry;
    // false (the entry and the chunk store kept) when the file stays.
    bool DeleteChart(const CChartOutline *outline);
    bool RemoveAndDeleteChart(const CChartOutline *outline);
    // `path` from the outermost search folder that holds it on; `path`
    // itself when none does.
    std::string pathUnderMapsFolder(const std::string &path) const;

    // ---- Charts at a position ----
    bool NextHit(double lat, double lon, std::multiset<CChartOutline>::const_iterator &it) const;
    void ChartsAt(double lat, double lon, std::list<const CChartOutline *> &out) const;
    const CChartOutline *FindBestChart(double lat, double lon, double scale, bool any_type) const;
    const CChartOutline *ScaleIn(double lat, double lon, double scale) const;
    const CChartOutline *ScaleOut(double lat, double lon, double scale) const;

    // ---- Trees ----
    void CreateTypeTree(TreeViewNode *root, const std::string &filter, bool by_folder);
    void CreateTypeTreeOverlapping(TreeViewNode *root, const CBounds &area, bool by_folder);
    TreeViewNode *InsertInTree(TreeViewNode *root, const CChartOutline *chart, bool by_folder);
    void FinalizeTree(TreeViewNode *root, bool by_folder);
    static void set_selected_ztl(TreeViewNode *node, const std::string &path);
    static void save_map_types_expanded(TreeViewNode *node, bool parent_open);
    static void AddZtlToSelectedTypes(const std::string &path);

    // ---- Map shop downloads and associated data ----
    // Downloads a map from the map shop into the map shop folder and makes
    // it usable (map_download.cpp); done(ok, local path), exactly once. An
    // address whose path would leave the map shop folder is refused:
    // done(false, ""). A package index replaces the one on disk only when
    // the reply is a whole package index.
    void DownloadMap(OV_HWND window, const std::string &address,
                     const std::function<void(bool, const std::string &)> &done);
    void downloadMap_callback(bool ok, OV_HWND window, const std::string &path,
                              const std::function<void(bool, const std::string &)> &done);
    void download_package_callback(bool ok, const std::string &index,
                                   const std::function<void(bool, const std::string &)> &done);
    void OpenMapPackage(OV_HWND window, const std::string &path,
                        const std::function<void(bool, const std::string &)> &done);
    // Copies the file into the map shop folder (under its own name) and
    // opens the copy with OpenMapPackage; a file already at that place is
    // opened as it is. A failed copy leaves an older file of that name as it
    // was and calls done(false, "") without opening anything.
    void OpenMapPackageInOVS(OV_HWND window, const std::string &path,
                             const std::function<void(bool, const std::string &)> &done);
    // The local path of a map shop address: the map shop folder plus the
    // address path after its first "OVS", normalised; empty when it would
    // leave the map shop folder.
    static std::string localPathForAddress(const std::string &address_path);
    static bool FileNameMatchesURL(const std::string &address, const std::string &file);
    bool urlIsAlreadyDownloaded(const std::string &address);
    // The package indexes ("*.ovpkg") directly in the map shop folder.
    void FindPackageFiles();
    // Fetches every package index of the map shop folder again, one after
    // another (each package download fetches only changed chunks);
    // finished(ok) once, at the end or at the first failure. While a run
    // goes, another is refused with finished(false).
    void CheckForPackageUpdates(OV_HWND window, const std::function<void(bool)> &finished);
    void update_next_package();
    const std::vector<std::string> &packageFiles() const { return m_packages; }
    // The associated data file of that name and kind (extension); done
    // receives its path, empty when there is none.
    void getAssocFile(OV_HWND window, const std::string &name, const std::string &kind,
                      const std::function<void(const std::string &)> &done) override;
    // The data file of a chart: beside it, under its associated data name,
    // or through getAssocFile (assoc_data.cpp).
    void getAssocFileForZtl(OV_HWND window, const std::string &chart, const std::string &kind,
                            const std::function<void(const std::string &)> &done);
    static std::string getDefaultAssocFile(const std::string &kind);

    // ---- The map shop folder ----
    static std::string getOVSfolder();
    // Makes `path` the map shop folder (empty: the default "OVS" folder),
    // keeps it in the setting "OVS_external_folder", saves the settings and
    // initialises the catalogue again.
    void setOVSfolder(const std::string &path);
    static std::string m_OVS_folder;

    // ---- The map view's chart chooser (ChartList_Chooser.cpp) ----
    std::string bestChartPath(double lat, double lon, double scale) const override;
    std::string nextChartPath(double lat, double lon, double scale, bool out) const override;
    // (ChartList_Best.cpp)
    std::string deeperChartPath(double lat, double lon, const std::string &currentPath) const override;
    std::vector<Choice> chartsAt(double lat, double lon, const std::string &currentPath) const override;
    std::size_t chartCount() const override { return m_charts.size(); }
    std::string mapShopFolder() const override { return getOVSfolder(); }
    void downloadBestFreeMap(OV_HWND window, double lat, double lon,
                             const std::function<void(bool ok, const std::string &path)> &done) override;

    const std::multiset<CChartOutline> &charts() const { return m_charts; }
    const std::map<uint64_t, CFolderAndTime> &searchFolders() const { return m_folders; }

private:
    // The newest modification time below a search folder, each folder
    // below it watched before it is looked at.
    uint64_t latestTimeBelow(const std::string &folder);

    std::multiset<CChartOutline> m_charts;
    std::map<uint64_t, CFolderAndTime> m_folders;
    // Set up by every walk of the search folders; RefreshIfNeeded asks it
    // before it walks.
    CFolderWatch m_watch;
    std::set<uint64_t> m_visited;
    // The terrain tiles' folder, left out of the search.
    std::string m_terrain;
    std::vector<std::string> m_packages;
    size_t m_update_position = 0;
    OV_HWND m_update_anchor;
    std::function<void(bool)> m_updated_packages_callback;
};

extern CChartList *p_chart_list;
