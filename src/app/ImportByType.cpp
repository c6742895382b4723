// Import by file type: one entry point for every file the user hands the
// program, acting on it by its kind (extension or content).
#include "app/OrvaneAppModel.h"

#include "catalogue/ChartList.h"
#include "charts/ZentileView.h"
#include "core/MessageBox.h"
#include "core/file_utils.h"
#include "core/utils.h"
#include "overlays/CSVImport.h"
#include "overlays/GPXReader.h"
#include "views/DisplayView.h"
#include "views/DisplayViewPage.h"
#include "views/DisplayViewZentile.h"

#include <QQuickWindow>

std::string COrvaneAppModel::path_to_open;

namespace {

struct FileKind
{
    const char *names[2]; // a kind matches either name (null: none)
    void (*import)(COrvaneAppModel &app, OV_HWND anchor, const std::string &path, CBounds &bounds);
};

void failed(OV_HWND anchor, const char *title, const char *text, const std::string &path)
{
    MessageBoxOK(anchor, std::string(title), text + path);
}

// The main window's size in pixels; 760 x 480 without one.
QSize windowSize(COrvaneAppModel &app)
{
    if (QQuickWindow *w = app.window())
        return w->geometry().size();
    return QSize(760, 480);
}

void importGpx(COrvaneAppModel &, OV_HWND anchor, const std::string &path, CBounds &bounds)
{
    if (!ImportGPXFile(path, bounds))
        failed(anchor, "GPX Import Failed", "Failed to import file: ", path);
}

// The whole layout replaced: the page items let go of the old pages first,
// which the loading deletes, and show the current page afterwards.
bool loadLayout(COrvaneAppModel &app, const std::string &path)
{
    {
        // Loading clears the layout first: a file that does not read must
        // not cost the user the pages they have.
        CDisplayViewArrangementSet trial;
        if (!trial.ReadFileWithMagic(path))
            return false;
    }
    for (CDisplayViewPage *item : {app.currentPageItem(), app.sparePageItem()})
        if (item)
            item->DetachData();
    const QSize size = windowSize(app);
    const bool ok = app.arrangementSet().LoadFile(path, size.width(), size.height());
    app.onChangedCurrentPage();
    return ok;
}

void importPages(COrvaneAppModel &app, OV_HWND anchor, const std::string &path, CBounds &)
{
    if (!loadLayout(app, path))
        failed(anchor, "Pages file Failed", "Failed to load pages file: ", path);
}

void importPage(COrvaneAppModel &app, OV_HWND anchor, const std::string &path, CBounds &)
{
    CDisplayViewPageSet *set = app.arrangementSet().getPageSet();
    auto *page = new CDisplayView(set);
    set->modified = true;
    if (!page->ReadFile(path, anchor, CDisplayViewArrangementSet::kPageMagic)) {
        delete page;
        failed(anchor, "Error reading file", "Reading the .dvpage file failed: ", path);
        return;
    }
    if (CDisplayView *same = set->FindPageMatching(page)) {
        delete page;
        page = same;
    } else {
        set->appendPage(page);
    }
    app.transitionToPage(page);
    app.arrangementSet().save_layout_if_changed();
}

void openChart(COrvaneAppModel &app, OV_HWND, const std::string &path, CBounds &)
{
    if (auto *map = app.FindLargestItemOfType<CDisplayViewZentile>(true))
        map->openMapFile(path);
    app.reopenAllMapsAfterDownload();
}

void openPackage(COrvaneAppModel &app, OV_HWND, const std::string &path, CBounds &)
{
    COrvaneAppModel::path_to_open = path;
    if (!p_chart_list) {
        app.reopenAllMapsAfterDownload();
        return;
    }
    p_chart_list->OpenMapPackage(app.ownAnchor(), COrvaneAppModel::path_to_open,
                                 [](bool ok, const std::string &chart) {
                                     if (!theApp)
                                         return;
                                     if (ok)
                                         if (auto *map = theApp->FindLargestItemOfType<CDisplayViewZentile>(true))
                                             if (CZentileView *view = map->view())
                                                 view->onOpen(OV_HWND(), chart.c_str(), true, [](bool) {});
                                     theApp->reopenAllMapsAfterDownload();
                                 });
}

void importCsv(COrvaneAppModel &, OV_HWND anchor, const std::string &path, CBounds &bounds)
{
    if (!ImportCSVFile(path, bounds))
        failed(anchor, "CSV Import Failed", "Failed to import file: ", path);
}

// Tried in this order; the first kind that either name matches acts.
const FileKind kKinds[] = {
    {{"gpx", "xml"}, importGpx},  {{"pstf", nullptr}, importPages},   {{"dvpage", nullptr}, importPage},
    {{"ztl", nullptr}, openChart}, {{"ovpkg", nullptr}, openPackage}, {{"csv", nullptr}, importCsv},
};

} // namespace

void COrvaneAppModel::importFileOfAnyType(OV_HWND anchor, const std::string &path, CBounds &bounds)
{
    std::string byName = extension(path);
    make_string_lower_case(byName);
    const std::string byContent = FileExtensionFromFileContent(path);
    for (const FileKind &kind : kKinds) {
        for (const char *name : kind.names) {
            if (name && (byName == name || byContent == name)) {
                kind.import(*this, anchor, path, bounds);
                return;
            }
        }
    }
    failed(anchor, "Unknown file extension", "Don't know what this file is: ", path);
}

bool OpenPagesetFile(const std::string &path)
{
    if (!theApp)
        return false;
    const bool ok = loadLayout(*theApp, path);
    theApp->onChangedCurrentPage();
    return ok;
}
