// Writes the default page layout that the program ships
// (resources/data/default_page_layout.pstf) with the program's own writer.
//   make_default_layout FILE           writes the layout to FILE
//   make_default_layout --check FILE   exit 1 when FILE differs from it
#include "views/DisplayView.h"

#include "core/file_utils.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// One screen shape: build makes one page set from each, and place packs items into its grid of
// columns by rows cells.
struct Screen
{
    const char *name;
    int width, height;   // 1/100 inch
    int columns, rows;
    bool tablet, portrait;
};

// The page sets follow this order, so reordering or editing a row changes the bytes written and
// makes --check fail against the shipped file.
const Screen kScreens[] = {
    {"Tablet landscape", 941, 705, 79, 55, true, false},
    {"Tablet portrait", 705, 941, 55, 79, true, true},
    {"Phone landscape", 549, 254, 43, 20, false, false},
    {"Phone portrait", 254, 549, 23, 47, false, true},
};

// One item to place: type is the id handed to CSerializable::Type::CreateId, layer and locked are
// copied onto the item's settings.
struct Entry
{
    int type;
    int layer;
    int width, height; // cells; 0 means the whole grid
    bool locked = false;
};

// Lays the items out left to right in rows, below each other; the whole-grid
// items cover the page. Nothing placed overlaps another placed item.
bool place(CDisplayView &page, const Screen &s, const std::vector<Entry> &entries)
{
    // The grid size is written into the page's arrangement before any item is added.
    auto &grid = page.arrangement();
    grid.rows = s.rows;
    grid.columns = s.columns;
    // row and column give the top-left cell for the next packed item; rowHeight is the tallest
    // item in the current row, so the next row starts below it.
    int row = 0, column = 0, rowHeight = 0;
    for (const Entry &e : entries) {
        // An id that does not create item settings fails the whole build, and main exits 1.
        auto *settings = dynamic_cast<CDisplayView::CItemSettings *>(CSerializable::Type::CreateId(e.type));
        if (!settings)
            return false;
        // Whole-grid items cover every cell and leave the packing position unchanged, so the
        // packed items that follow start at the top-left corner.
        if (e.width == 0) {
            settings->setRect(0, 0, s.rows, s.columns);
        } else {
            // Wraps when the item would pass the right edge: on a tablet landscape page, 79
            // columns and data items 19 wide, four fit in 76 columns and the fifth starts a new
            // row.
            if (column + e.width > s.columns) {
                row += rowHeight;
                column = 0;
                rowHeight = 0;
            }
            // Checked after wrapping, so an item that cannot fit below the others stops the build
            // instead of being clipped.
            if (row + e.height > s.rows) {
                std::fprintf(stderr, "%s: no room for kind %d\n", s.name, e.type);
                return false;
            }
            // setRect takes row, column, height, width, the same order as the whole-grid call.
            settings->setRect(row, column, e.height, e.width);
            column += e.width;
            rowHeight = std::max(rowHeight, e.height);
        }
        settings->layer = e.layer;
        settings->locked = e.locked;
        // Older versions read only the legacy field; they put these items on
        // their lowest layer.
        settings->keepLegacyLayer(-100);
        grid.items.push_back(settings);
    }
    return true;
}

bool build(CDisplayViewArrangementSet &layout)
{
    for (const Screen &s : kScreens) {
        // Each page set belongs to the layout and each page to its set; both are created with
        // their owner and appended to it.
        auto *set = new CDisplayViewPageSet(&layout);
        set->name = s.name;
        set->width = s.width;
        set->height = s.height;
        layout.pageSets().push_back(set);

        // Cell sizes of a data item, a button, a dial.
        const int dw = s.portrait ? s.columns / 2 : s.columns / 4, dh = s.tablet ? 8 : 4;
        const int bw = s.tablet ? 9 : 7, bh = s.tablet ? 6 : 4;
        // Dials are square: 20 cells on tablets, 11 on phone portrait, 8 on phone landscape.
        const int big = s.tablet ? 20 : (s.portrait ? 11 : 8);
        // Both cover the whole grid and are locked; they differ only in type and layer.
        const Entry map{111, 3, 0, 0, true}, background{120, 1, 0, 0, true};
        auto data = [&](int type, int layer = 5) { return Entry{type, layer, dw, dh}; };
        auto button = [&](int type, int layer = 7) { return Entry{type, layer, bw, bh}; };
        auto dial = [&](int type, int layer) { return Entry{type, layer, big, big}; };

        // The list order is the placement order: left to right, wrapping into rows.
        std::vector<Entry> mapWithData = {map, data(42), data(51), data(22), data(114),
                                          dial(26, s.tablet && s.portrait ? 6 : 4), button(126), button(127)};
        if (s.tablet) {
            for (int b : {125, 123, 124})
                mapWithData.push_back(button(b));
            mapWithData.push_back(button(122, s.portrait ? 7 : 6));
            if (s.portrait)
                mapWithData.push_back(button(50));
        }

        std::vector<Entry> speed = {background, dial(102, 4)};
        for (int t : {56, 55, 53, 51, 68, 45, 118})
            speed.push_back(data(t));
        speed.push_back(button(50, 5));
        if (s.tablet && !s.portrait) {
            speed.push_back(button(117, 5));
            speed.push_back(data(44));
        }
        // Built directly rather than with data() so its layer can depend on the screen.
        if (s.tablet || !s.portrait)
            speed.push_back(Entry{65, s.tablet && s.portrait ? 3 : 2, dw, dh});

        std::vector<Entry> nav = {background, dial(26, s.tablet ? 5 : 4), data(24, 6)};
        for (int t : {22, 23, 25, 61, 114, 57, 64})
            nav.push_back(data(t));
        nav.push_back(data(s.portrait ? 63 : 58));
        if (s.tablet || !s.portrait)
            nav.push_back(Entry{65, 2, dw, dh});
        if (s.tablet && !s.portrait)
            nav.push_back(data(97));

        // "Map only" has no list: the null pointer selects mapOnly when its page is placed.
        const std::pair<const char *, const std::vector<Entry> *> pages[] = {
            {"Map only", nullptr}, {"Map with Data", &mapWithData}, {"Speed data", &speed}, {"Nav data", &nav}};
        const std::vector<Entry> mapOnly = {map};
        for (const auto &[name, entries] : pages) {
            auto *page = new CDisplayView(set);
            page->name = name;
            set->appendPage(page);
            // A failure on any page aborts the whole build.
            if (!place(*page, s, entries ? *entries : mapOnly))
                return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // --check needs exactly two arguments after the program name; the plain form needs exactly
    // one.
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: %s [--check] FILE\n", argv[0]);
        // Exit 2 means wrong usage; 1 means a failed build or write, or a mismatch.
        return 2;
    }
    CDisplayViewArrangementSet layout;
    if (!build(layout))
        return 1;
    QTemporaryDir dir;
    // In check mode the layout goes into a temporary directory that QTemporaryDir removes on
    // return, and the named file is only read.
    const std::string written = check ? dir.path().toStdString() + "/layout.pstf" : argv[1];
    if (!layout.WriteFileWithMagic(written))
        return 1;
    if (!check)
        return 0;
    std::vector<uint8_t> made, shipped;
    // Compares byte for byte; failing to read either file also counts as a difference.
    if (!read_whole_file(written, made) || !read_whole_file(argv[2], shipped) || made != shipped) {
        std::fprintf(stderr, "%s is not what tests/views/make_default_layout.cpp writes; run it to remake the file\n",
                     argv[2]);
        return 1;
    }
    return 0;
}
