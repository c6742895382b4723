/*
 * Builds the find-place tree and acts on the row chosen. init opens the place-name file, reads its
 * category names and installs a sort comparator bound to a grid centred on the viewed location.
 * build_list runs on every search change: it fills a fresh tree from the place file, the matching
 * marks, routes and tracks, and a parsed position, reopens the branches that were open, and hands
 * the tree to the model. m_building and m_categoryNodes are valid only while build_list runs.
 * onDismiss saves the open branches.
 */
#include "dialogs/DlgFindPlace.h"

#include "overlays/SelectedObject.h"

#include "catalogue/ChartList.h"
#include "core/Attributes.h"
#include "core/TreeOutlineNode.h"
#include "core/formatMessage.h"
#include "core/Units.h"
#include "core/platform_utils.h"
#include "core/units_position.h"
#include "core/utils.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayTrack.h"
#include "overlays/TrackManager.h"
#include "ui/TreeModel.h"
#include "views/MapControllable.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcFindPlace, "orvanta.findplace", QtWarningMsg)

QString CDlgFindPlace::m_searchString;

namespace {

// Node kind of a row that carries a mark, route or track.
constexpr int kOverlayNode = 1;

// Splits a category path at every colon and keeps empty pieces: "A::B" gives "A", "", "B", and a
// text without a colon gives itself alone.
std::vector<std::string> splitPath(const std::string &path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = path.find(':', start);
        parts.push_back(path.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            return parts;
        start = colon + 1;
    }
}

// Grows the box by `by` on each side; with 0.01 a point becomes a 0.02-degree square.
CBounds widened(const CBounds &b, double by)
{
    return CBounds(b.min_x - by, b.max_x + by, b.min_y - by, b.max_y + by);
}

} // namespace

CDlgFindPlace::CDlgFindPlace(QQuickItem *parent) : COVDialog(parent) {}

CDlgFindPlace::~CDlgFindPlace() { m_database.Close(); }

void CDlgFindPlace::setSearchString(const QString &text)
{
    if (text == m_searchString)
        return;
    m_searchString = text;
    Q_EMIT searchStringChanged();
}

bool CDlgFindPlace::setAsideFetchedCopy(const std::string &path, CGeoNameDatabase::OpenError error)
{
    // A newer format is no damage: a fresh copy would be the same file.
    if (error != CGeoNameDatabase::OpenError::Damaged || path.empty())
        return false;
    // canonicalFilePath is empty for a path that does not exist, so a missing shop folder never
    // matches.
    const QString folder = QFileInfo(QString::fromStdString(CChartList::getOVSfolder())).canonicalFilePath();
    // The file's own folder must be the shop folder itself; a file in a subfolder of it is left
    // alone.
    const QString where = QFileInfo(QFileInfo(QString::fromStdString(path)).canonicalPath()).canonicalFilePath();
    if (folder.isEmpty() || where != folder)
        return false;
    return !CSerializable::SetAside(path).empty();
}

void CDlgFindPlace::init(const std::string &path)
{
    m_model = findChild<CTreeModel *>();
    // A y of -99 lies outside ±90, so without map pages the grid gets no origin and rows sort by
    // label.
    DblPoint viewed{0, -99};
    if (IMapPages *maps = mapPages())
        viewed = maps->GetCurrentlyViewedLocation();
    m_grid = CSimpleGrid();
    if (std::fabs(viewed.y) < 90)
        m_grid.SetOrigin(viewed.y, viewed.x);
    if (m_model) {
        // The comparator keeps a pointer to the member grid. With an origin set, rows sort by the
        // squared distance of their box centre from it; otherwise they sort in natural order of
        // labels.
        const CSimpleGrid *grid = &m_grid;
        m_model->sortComparator = [grid](TreeViewNode *a, TreeViewNode *b) {
            if (grid->isValid()) {
                auto centre = [grid](const TreeViewNode *n) {
                    return grid->distance_squared((n->bounds.min_y + n->bounds.max_y) / 2,
                                                  (n->bounds.min_x + n->bounds.max_x) / 2);
                };
                return centre(a) < centre(b);
            }
            return CompareAlphaNumeric(a->label, b->label) < 0;
        };
        m_model->root.checkable = false;
    }
    if (!m_database.Open(path.c_str())) {
        // A file that cannot be read is not logged; any other refusal is.
        if (m_database.lastError() != CGeoNameDatabase::OpenError::Unreadable)
            qCWarning(lcFindPlace) << "place-name file refused:" << path.c_str();
        setAsideFetchedCopy(path, m_database.lastError());
    }
    m_categoryNames.clear();
    if (m_database.isOpen()) {
        // Sized by the records found, never by the header's count.
        const CGeoNameDatabase::geo_cat_entry *c = nullptr;
        // Names are stored in UTF-8 and indexed by their position, which addPlaces matches against
        // each entry's category number.
        for (m_database.GetNextCategory(c); c && int(m_categoryNames.size()) < m_database.categoryCount();
             m_database.GetNextCategory(c))
            m_categoryNames.push_back(Latin_to_UTF8(c->name()));
    }
    build_list();
}

void CDlgFindPlace::onChangedSearch(const QString &text)
{
    m_searchString = text;
    build_list();
}

void CDlgFindPlace::build_list()
{
    if (!m_model)
        return;
    // The open branches come from the tree now shown. When it has none, as on the first build,
    // they come from the expansion file, and a file that does not read leaves no branch to open.
    std::unique_ptr<TreeOutlineNode> outline(m_model->root.getExpandedTree());
    if (!outline || outline->children.empty()) {
        outline = std::make_unique<TreeOutlineNode>();
        if (!outline->ReadFile(getAppDirectory() + "/" + kExpansionFile))
            outline->clearChildren();
    }

    // Built beside the shown tree, then changed into it row by row: the
    // list keeps the row items it has, which is most of a keystroke's cost.
    TreeViewNode tree;
    m_model->startTree(tree);
    m_building = &tree;
    // One empty slot per category. addPlaces fills a slot only on that category's first match, so
    // only categories with a match get a row.
    m_categoryNodes.assign(m_categoryNames.size(), nullptr);

    if (m_database.isOpen())
        addPlaces();
    else
        tree.addChild(kNoDatabase);
    // Overlays and the position are searched even without a place file.
    addOverlays();
    addPosition();
    if (tree.children.empty())
        tree.addChild(kHint);

    const int reopened = tree.setExpandedTree(outline.get());
    outline.reset();
    // When setExpandedTree reopened at most one branch, each top row whose count is 1 to 6 opens.
    // A row with 7 or more gets its count appended instead, e.g. a count of 12 adds " (12)".
    if (reopened <= 1) {
        for (TreeViewNode *node : tree.children) {
            const int n = node->count();
            if (n >= 1 && n <= 6)
                node->expanded = true;
            else if (n >= 7)
                node->label += stringprintf(" (%d)", n);
        }
    }
    // Cleared before the tree goes to the model, since these pointers point into the local tree.
    m_categoryNodes.clear();
    m_building = nullptr;
    m_model->updateTree(tree);
    // The selection is restored and the list scrolled to the top only once the dialog has a parent
    // item.
    if (parentItem()) {
        m_model->setExpandedAndSelected();
        Q_EMIT m_model->scrollToTop();
    }
}

void CDlgFindPlace::addPlaces()
{
    // The place names are read as Latin-1 and matched in upper case, so the search text is
    // converted, trimmed and upper-cased. Below 3 characters no place is listed.
    std::string text = UTF8_to_Latin(m_searchString.toUtf8().constData());
    TrimSpaces(text);
    make_upper_case(text);
    if (text.size() < 3)
        return;
    TreeViewNode &root = *m_building;
    const CGeoNameDatabase::geo_name_entry *e = nullptr;
    for (m_database.GetNextMatchingEntry(e, -1, text.c_str()); e;
         m_database.GetNextMatchingEntry(e, -1, text.c_str())) {
        const int32_t category = e->category();
        // An entry whose category lies outside the names read is skipped, which keeps the
        // m_categoryNodes index in range.
        if (category < 0 || size_t(category) >= m_categoryNames.size())
            continue;
        TreeViewNode *&node = m_categoryNodes[size_t(category)];
        if (!node)
            node = root.addChild(m_categoryNames[size_t(category)]);
        TreeViewNode *place = node->addChild(Latin_to_UTF8(e->name()));
        const double lat = e->latitude(), lon = e->longitude();
        // A place is a point: x is the longitude, y the latitude, and both corners are the same.
        place->bounds = CBounds(lon, lon, lat, lat);
    }
}

void CDlgFindPlace::addOverlays()
{
    // Overlays match the UTF-8 text, upper-cased but neither trimmed nor limited in length.
    std::string text = m_searchString.toStdString();
    if (text.empty())
        return;
    make_upper_case(text);
    TreeViewNode &root = *m_building;
    TreeViewNode *overlays = nullptr;
    // The Overlays row appears with the first match. Objects without a category go under their
    // kind's folder, with the name as the last level. The overlay kind lets itemSelected cast the
    // leaf's data back to CSyncable.
    auto add = [&](CSyncable *object, const char *kindFolder) {
        if (!object || object->isDeleted())
            return;
        if (!overlays)
            overlays = root.addChild("Overlays");
        std::vector<std::string> path = splitPath(object->category.empty() ? kindFolder : object->category);
        path.push_back(object->name);
        TreeViewNode *leaf = overlays->InsertPath(path, object, 0);
        leaf->kind = kOverlayNode;
        CBounds box;
        // Without valid lon-lat bounds the leaf keeps the bounds it was created with.
        if (object->getLonLatBounds(box) && box.isValid())
            leaf->setBounds(box);
    };
    g_mark_manager.ForEachMatchingMark(text.c_str(), [&](COverlayMark *m) { add(m, "Marks"); });
    g_mark_manager.ForEachMatchingRoute(text.c_str(), [&](COverlayRoute *r) { add(r, "Routes"); });
    g_track_manager.ForEachMatchingTrack(text.c_str(), [&](COverlayTrack *t) { add(t, "Tracks"); });
}

void CDlgFindPlace::addPosition()
{
    const std::string text = m_searchString.toStdString();
    if (text.empty() || !CUnits::Default || !CUnits::Default->position_format)
        return;
    const CUnits::PositionFormatType &format = *CUnits::Default->position_format;
    double lat = 0, lon = 0;
    if (!format.scan(text.c_str(), lat, lon))
        return;
    // Only latitudes strictly inside ±90 and longitudes above -180 and below 360 are taken; 0,0 is
    // refused.
    if (!(lat > -90 && lat < 90 && lon > -180 && lon < 360) || (lat == 0 && lon == 0))
        return;
    std::string written;
    // The row shows the position written in the user's format, not the text as typed.
    if (!format.format(lat, lon, written))
        return;
    TreeViewNode *leaf = m_building->InsertPath({"Coordinates", written}, nullptr, 0);
    // A box 0.01 degree each way; itemSelected widens it by 0.01 more, so the map shows 0.04 by
    // 0.04 degree.
    leaf->bounds = CBounds(lon - 0.01, lon + 0.01, lat - 0.01, lat + 0.01);
}

void CDlgFindPlace::itemSelected(const QModelIndex &index, QQuickItem *)
{
    if (!m_model)
        return;
    TreeViewNode *node = m_model->getNode(index);
    if (!node || node == &m_model->root)
        return;
    // A hidden overlay is made visible and dispatched before the map moves to it.
    if (node->kind == kOverlayNode && node->data) {
        auto *object = static_cast<CSyncable *>(node->data);
        if (!object->visible) {
            object->setVisible(true);
            DispatchSyncable(object, COverlayObject::ADDED_OR_MOVED);
        }
    }
    if (IMapPages *maps = mapPages())
        maps->ShowAreaOnTheMap(widened(node->bounds, 0.01));
    // Closes with code 0 even when there are no map pages to move.
    closeDialog(0);
}

void CDlgFindPlace::onDismiss(int)
{
    if (!m_model)
        return;
    // Written only when some branch is open, so an all-closed tree keeps the previous file.
    TreeOutlineNode outline;
    m_model->root.getExpandedTree(outline);
    if (!outline.children.empty())
        outline.WriteFile(getAppDirectory() + "/" + kExpansionFile);
}
