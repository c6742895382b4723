// The catalogue as trees of map types or folders, and the selection of map
// types that follows the expanded branches of the type tree.
#include "catalogue/ChartList.h"

#include "core/formatMessage.h"
#include "core/treeviewnode.h"
#include "catalogue/SelectMapTypes.h"
#include "catalogue/TypeTreeSelection.h"
#include "core/utils.h"

namespace {

// Shown on nodes whose chart is not fully downloaded (within the area, for the overlapping tree).
constexpr const char *kCloudIcon = "qrc:/cloud_download.svg";
// The pieces of a '|'-separated map type or tree path, each one a tree level.
std::vector<std::string> split(const std::string &text)
{
    std::vector<std::string> pieces;
    pieces.reserve(10);
    break_string_args(text, '|', pieces);
    return pieces;
}

} // namespace

void CChartList::CreateTypeTree(TreeViewNode *root, const std::string &filter, bool by_folder)
{
    std::string upper = filter;
    // The filter is upper-cased once, so each title is matched without regard to case; an empty
    // filter keeps every chart.
    make_upper_case(upper);
    for (const CChartOutline &chart : m_charts) {
        if (!upper.empty() && !stristr_upper(chart.title.c_str(), upper.c_str()))
            continue;
        TreeViewNode *node = InsertInTree(root, &chart, by_folder);
        if (!chart.fully_downloaded)
            node->icon = kCloudIcon;
    }
    FinalizeTree(root, by_folder);
}

void CChartList::CreateTypeTreeOverlapping(TreeViewNode *root, const CBounds &area, bool by_folder)
{
    const CPolygon box(area);
    for (const CChartOutline &chart : m_charts) {
        // The cheap bounds test runs first; the polygon overlap is tested only for charts that
        // pass it.
        if (!chart.mightOverlap(area) || !chart.doesOverlap(box))
            continue;
        TreeViewNode *node = InsertInTree(root, &chart, by_folder);
        if (!chart.appearsFullyDownloadedWithin(area))
            node->icon = kCloudIcon;
    }
    FinalizeTree(root, by_folder);
}

TreeViewNode *CChartList::InsertInTree(TreeViewNode *root, const CChartOutline *chart, bool by_folder)
{
    // Folder trees use the chart's tree path; type trees use the map type's pieces with the title
    // as the leaf.
    std::vector<std::string> labels = split(by_folder ? chart->getPathForTree() : chart->map_type);
    if (!by_folder)
        labels.push_back(chart->title);
    // The node keeps the chart pointer, which set_selected_ztl and save_map_types_expanded cast
    // back, so the tree is valid only until the list is refreshed.
    TreeViewNode *node = root->InsertPath(labels, const_cast<CChartOutline *>(chart), 0);
    node->set_scale(chart->scale);
    node->setBounds(chart->bounds);
    return node;
}

void CChartList::FinalizeTree(TreeViewNode *root, bool by_folder)
{
    if (by_folder) {
        // Folder trees are flattened on '/'; type trees instead open the branch of each selected
        // map type.
        root->flatten_tree('/');
        return;
    }
    for (const std::string &type : CSelectMapTypes::map_types_selected)
        root->ExpandSegmented(type, '|');
}

void CChartList::set_selected_ztl(TreeViewNode *node, const std::string &path)
{
    typetree::selectMatching(node, [&path](const void *data) {
        return static_cast<const CChartOutline *>(data)->path == path;
    });
}

void CChartList::save_map_types_expanded(TreeViewNode *node, bool parent_open)
{
    typetree::saveExpandedTypes(node, parent_open,
                                [](const void *data) { return &static_cast<const CChartOutline *>(data)->map_type; });
}

void CChartList::AddZtlToSelectedTypes(const std::string &path)
{
    CChartOutline outline;
    // A file that cannot be read as a chart adds no type.
    if (outline.Read(path))
        CSelectMapTypes::map_types_selected.insert(outline.map_type);
}
