// The pages and screens dialog on its real QML in a window on the X server of
// xvfb-run: the tree of screen layouts, pages, layers and items, the menus of
// each node and of the layout, what every entry does to the layout and that
// the layout file keeps it, the questions before a page, a screen layout or
// the whole layout goes, ".dvpage" export and import, and hostile files.
#include "views/DisplayViewImage.h"
#include "views/Dlg_ScreenSettings.h"
#include "views/Dlg_pages_list.h"
#include "views/PageTransfer.h"

#include "core/ActionSheetMenu.h"
#include "core/MessageBox.h"
#include "core/Units.h"
#include "core/file_save.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"
#include "ui/Dialog.h"
#include "ui/TreeModel.h"
#include "support/DialogHost.h"
#include "support/QmlWarnings.h"
#include "support/RealDialogs.h"
#include "support/TestShell.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using Settings = CDisplayView::CItemSettings;

namespace {

// Creates an item settings object of the given type id through the serializable type registry,
// sets its rectangle in setRect's order (row, column, height, width) and its layer. Every caller
// here hands the result straight to a page's item list or casts it to the settings type of that
// id, as with 120 and CDVBackgroundImage::CSettings.
Settings *make(int type, int row, int column, int height, int width, int layer = 5)
{
    auto *s = dynamic_cast<Settings *>(CSerializable::Type::CreateId(type));
    s->setRect(row, column, height, width);
    s->layer = layer;
    return s;
}

// Gives the whole content of a file as bytes, so that two page exports can be compared byte for
// byte and an export can be checked to be non-empty.
std::vector<uint8_t> bytesOf(const std::string &path)
{
    std::vector<uint8_t> b;
    read_whole_file(path, b);
    return b;
}

// Scratch files live in a folder of this process, so that two suites
// running at once on one machine never share them.
std::string scratch(const QString &name)
{
    // Made on the first call and kept for the rest of the process, so every scratch file of every
    // test function lands in the same folder. The "pagesdlg-" prefix shows up again in
    // backgroundPicture, where the copied picture keeps the name "pagesdlg-photo.jpg".
    static QTemporaryDir folder;
    return (folder.path() + "/pagesdlg-" + name).toStdString();
}

// Everything the layout file keeps of a layout, as text.
std::string describe(CDisplayViewArrangementSet &layout)
{
    // Builds one line per screen layout ("screen 'name' WxH"), then one indented line per page
    // ("page 'name' columnsxrows"), then one deeper line per item. For example, make(132, 0, 0,
    // 10, 10, 5) prints as "    132 0,0 10x10 L5", with " locked" added when the item is locked.
    // describeByPython produces exactly this format, so the two results can be compared as plain
    // strings.
    std::string out;
    for (CDisplayViewPageSet *set : layout.pageSets()) {
        out += "screen '" + set->name + "' " + std::to_string(set->width) + "x" + std::to_string(set->height) + "\n";
        for (CDisplayView *page : set->pages()) {
            const auto &grid = page->arrangement();
            out += "  page '" + page->name + "' " + std::to_string(grid.columns) + "x" + std::to_string(grid.rows) + "\n";
            for (const Settings *s : grid.items)
                out += "    " + std::to_string(s->GetTypeId()) + " " + std::to_string(s->row) + "," +
                       std::to_string(s->column) + " " + std::to_string(s->height) + "x" + std::to_string(s->width) +
                       " L" + std::to_string(s->layer) + (s->locked ? " locked" : "") + "\n";
        }
    }
    return out;
}

// The layout file as the independent reader sees it, in the same text as
// describe(); empty when it does not read.
std::string describeByPython(const std::string &path)
{
    // Runs the format script from the source tree with "read-page-layout" on the given path and
    // parses the JSON that it prints on standard output.
    QProcess p;
    p.start(ovtest::python(), {ovtest::sourceDir() + "/tests/core/ovformats.py", "read-page-layout",
                        QString::fromStdString(path)});
    // A reader that is still running after 30 seconds, or one that exits with a non-zero code,
    // gives empty text. An empty result never equals the description of a layout that has a
    // screen.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    const QJsonObject file = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    // Unless the reader sets "end" to true, the text stays empty. A file that was read only in
    // part therefore cannot match describe().
    if (!file["end"].toBool())
        return {};
    // Prints JSON numbers through std::to_string, just as describe() prints the ints, so that
    // equal values come out as the same digits.
    auto n = [](const QJsonValue &v) { return std::to_string(v.toInt()); };
    std::string out;
    for (const QJsonValue &screen : file["layouts"].toArray()) {
        out += "screen '" + screen["name"].toString().toStdString() + "' " + n(screen["width"]) + "x" +
               n(screen["height"]) + "\n";
        for (const QJsonValue &page : screen["pages"].toArray()) {
            out += "  page '" + page["name"].toString().toStdString() + "' " + n(page["columns"]) + "x" +
                   n(page["rows"]) + "\n";
            for (const QJsonValue &item : page["items"].toArray())
                out += "    " + n(item["id"]) + " " + n(item["row"]) + "," + n(item["column"]) + " " +
                       n(item["height"]) + "x" + n(item["width"]) + " L" + n(item["layer"]) +
                       (item["locked"].toInt() ? " locked" : "") + "\n";
        }
    }
    return out;
}

// A menu entry by its ':'-joined path; null when there is none.
CActionSheetItem *entry(TreeViewNode &root, const std::string &path)
{
    // Splits the path at each ':' and, at every level, steps into the child whose label equals
    // that part. For "Change layer:5" it goes from the root into "Change layer" and then into "5".
    TreeViewNode *node = &root;
    size_t start = 0;
    while (node) {
        const size_t end = path.find(':', start);
        // Once no ':' is left, end is npos and the rest of the string is the last part.
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        TreeViewNode *next = nullptr;
        // The loop does not break, so if two children share a label the last one wins.
        for (TreeViewNode *c : node->children)
            if (c->label == part)
                next = c;
        // A part that matches no child makes node null, and the while condition then ends the walk
        // with a null result.
        node = next;
        // Stopping here matters: start = npos + 1 would wrap to 0 and begin parsing the path again
        // from the start.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // The result is also null when the node reached is not a CActionSheetItem, for example a
    // submenu that was named without its entry.
    return dynamic_cast<CActionSheetItem *>(node);
}

// The entries of a menu, submenus as "Sub:Entry", in order.
QStringList labels(const TreeViewNode &node, const QString &prefix = {})
{
    // Walks the menu depth first in child order. A leaf adds its label with the prefix of its
    // parents, and a node that has children is replaced by its leaves, so a submenu gives entries
    // such as "Add page to screen:Blank page". A submenu node with no children would be listed as
    // a plain entry.
    QStringList out;
    for (const TreeViewNode *c : node.children) {
        const QString label = prefix + QString::fromStdString(c->label);
        if (c->children.empty())
            out << label;
        else
            out << labels(*c, label + ":");
    }
    return out;
}

// A page window that makes no item windows.
struct NoWindows : CDisplayView::IWindow
{
    void GetSize(int &w, int &h) override { w = h = 0; }
    void Move(double, double, double, double) override {}
    void SetLayer(int) override {}
    void Destroy() override {}
    OV_HWND hWnd() override { return OV_HWND(); }
    CDisplayView::ITxtWindow *CreateTextWindow(bool) override { return nullptr; }
    CDisplayView::IWindow *CreatePaintWindow(CDisplayView::CItemDraw &) override { return nullptr; }
    CDisplayView::IButtonWindow *CreateButtonWindow(CDisplayView::CItemButton &) override { return nullptr; }
    CDisplayView::IWindow *CreateImageWindow(const std::string &) override { return nullptr; }
};

} // namespace

class tst_PagesDialog : public QObject
{
    Q_OBJECT
    std::unique_ptr<QQuickItem> m_anchor;
    std::unique_ptr<ovtest::TestShell> m_shell;
    NoWindows m_window;
    // A fresh layout is made by init() for every test function and data row. cleanup() closes all
    // dialogs before it destroys the layout, because showPagesDialog is given the layout by
    // reference.
    std::unique_ptr<CDisplayViewArrangementSet> m_layout;
    CDlg_pages_list *m_dlg = nullptr;
    // Counts calls of the close callback passed to showPagesDialog; m_shown counts calls of the
    // show callback.
    int m_closed = 0;
    int m_shown = 0;

    // What the presenters saw, and how they answer.
    std::vector<CMessageBoxRequest> m_boxes;
    int m_boxAnswer = 0; // the button a question gets
    // The path that the file dialog presenter returns. Empty means the dialog is cancelled with no
    // file.
    std::string m_nextPath;
    std::vector<std::string> m_fileNames; // suggested names of save dialogs

    QQuickWindow *window() const { return ovtest::DialogHost::instance().window(); }

    // Two screen layouts: the first (current) with pages A (items on
    // layers 5, 2, 5) and B, the second with one page.
    void makeLayout()
    {
        // Layout A holds three items: 132 at 0,0 on layer 5, 121 at 10,0 on layer 2, and 88 at
        // 0,10 on layer 5. The second screen layout is unnamed, 400x600, and has one page from
        // AddNewPage.
        m_layout = std::make_unique<CDisplayViewArrangementSet>();
        auto *first = new CDisplayViewPageSet(m_layout.get());
        first->name = "Tablet";
        first->width = 800;
        first->height = 500;
        m_layout->pageSets().push_back(first);
        for (const char *name : {"A", "B"}) {
            auto *page = new CDisplayView(first);
            page->name = name;
            first->appendPage(page);
            // Fits the page grid to the 800x500 screen; tree() expects this to give 64 columns and
            // 40 rows.
            page->AdjustCellsForScreen();
        }
        auto &items = first->pages().front()->arrangement().items;
        items.push_back(make(132, 0, 0, 10, 10, 5));
        items.push_back(make(121, 10, 0, 10, 10, 2));
        items.push_back(make(88, 0, 10, 10, 10, 5));
        auto *second = new CDisplayViewPageSet(m_layout.get());
        second->width = 400;
        second->height = 600;
        m_layout->pageSets().push_back(second);
        second->AddNewPage();
        // Makes Tablet the current screen layout and A its current page. tree() checks that Tablet
        // opens expanded and A selected, and the move tests check that A stays current.
        m_layout->setPageset(first);
        first->setPage(first->pages().front());
        // Building the layout sets the modified flags. Clearing them lets tests prove that a
        // cancelled or refused action leaves a screen or page unmodified.
        for (CDisplayViewPageSet *set : m_layout->pageSets()) {
            set->modified = false;
            for (CDisplayView *page : set->pages())
                page->modified = false;
        }
    }

    // Takes the i-th screen layout by stepping an iterator from begin. Callers pass only indexes
    // that exist in the layout that makeLayout built or in what an action has just added.
    CDisplayViewPageSet *set(int i) { return *std::next(m_layout->pageSets().begin(), i); }
    CDisplayView *page(int s, int p) { return *std::next(set(s)->pages().begin(), p); }

    CDlg_pages_list *open()
    {
        // The first lambda runs when the dialog closes and the second when a page is to be shown.
        // Both only count their calls.
        m_dlg = CDlg_pages_list::showPagesDialog(
            OV_HWND(m_anchor.get()), *m_layout, [this] { ++m_closed; }, [this] { ++m_shown; });
        // A null result makes QVERIFY(open()) in init() fail; this happens when the dialog is not
        // made or does not finish opening.
        if (!m_dlg)
            return nullptr;
        if (!ovtest::waitOpen(m_dlg))
            return nullptr;
        return m_dlg;
    }

    TreeViewNode *node(std::initializer_list<int> rows)
    {
        // Follows row indexes down from the tree's root; node({0, 0, 1}) is "Layer 5" of page A.
        // Once a step finds no child, every later step gives null, so a path past the tree ends as
        // null.
        TreeViewNode *n = &m_dlg->treeModel->root;
        for (int r : rows)
            n = n ? n->childNode(r) : nullptr;
        return n;
    }

    // The menu a tap on the node would show.
    std::unique_ptr<CMenuTree> menuOf(TreeViewNode *n)
    {
        // Fills a fresh menu the same way a tap on the node would, but never presents it. This
        // lets tests read its entries and pick one.
        auto menu = std::make_unique<CMenuTree>("");
        m_dlg->fillNodeMenu(n, *menu, OV_HWND(m_anchor.get()));
        return menu;
    }

    // Picks the entry of the node's menu (the layout menu for a null node).
    bool pick(TreeViewNode *n, const std::string &path)
    {
        std::unique_ptr<CMenuTree> menu = menuOf(n);
        // For a null node, the node menu is filled first with whatever it gives for no node. The
        // layout menu's entries are then added after it, which is where "Load Layout..." and
        // "Restore Default Layout" come from.
        if (!n)
            m_dlg->fillLayoutMenu(*menu, OV_HWND(m_anchor.get()));
        CActionSheetItem *e = entry(menu->root, path);
        if (!e)
            return false;
        // Runs the entry's action right away. Rebuilds of the tree that the action defers still
        // need settle().
        e->itemClicked();
        return true;
    }

    std::string layoutBytes()
    {
        // Serializes the whole layout into memory. Comparing these bytes before and after an
        // action catches any change, including fields that describe() leaves out.
        CSerializable::OutStream out;
        out.OpenMemory();
        m_layout->Serialize(out);
        return std::string(out.bytes().begin(), out.bytes().end());
    }

    // Lets the deferred rebuilds run.
    void settle() { QCoreApplication::processEvents(); }

private Q_SLOTS:
    void initTestCase()
    {
        // User folders are isolated before anything reads or writes the layout file or the data
        // folder, so the tests never touch a real user's layout.
        ovtest::isolateUserFolders();
        ovtest::trapQmlWarnings();
        m_shell = std::make_unique<ovtest::TestShell>();
        installDialogPresenters();
        // Every message box is recorded and answered at once. A box with more than one button gets
        // m_boxAnswer and a one-button box always gets 0. asksFirst shows that 0 lets a
        // destructive action go ahead and 1 stops it.
        setMessageBoxPresenter([this](CMessageBoxRequest &r) {
            m_boxes.push_back(r);
            if (r.answer)
                r.answer(r.buttons.size() > 1 ? m_boxAnswer : 0);
        });
        // Records the suggested file name, then finishes the file dialog with m_nextPath, or with
        // no file at all (a cancel) when m_nextPath is empty.
        CFileOpenSaveDialog::setPresenter([this](CFileOpenSaveDialog *d) {
            m_fileNames.push_back(d->file_name);
            d->finish(m_nextPath.empty() ? std::vector<std::string>{} : std::vector<std::string>{m_nextPath});
        });
        // The host window must be exposed before the anchor is adopted and given a position and
        // size that popups can be placed against.
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        m_anchor = std::make_unique<QQuickItem>();
        ovtest::DialogHost::instance().adopt(m_anchor.get());
        m_anchor->setPosition(QPointF(100, 80));
        m_anchor->setSize(QSizeF(40, 20));
    }

    // Every test function and data row starts with makeLayout's layout, no recorded boxes or file
    // names, answer 0, a cancelling file dialog, zeroed counters and the dialog open on that
    // layout.
    void init()
    {
        makeLayout();
        m_boxes.clear();
        m_fileNames.clear();
        m_boxAnswer = 0;
        m_nextPath.clear();
        m_closed = m_shown = 0;
        QVERIFY(open());
    }

    void cleanup()
    {
        // Iterates a copy of the live list, because closing a dialog can take it off that list
        // while the loop is running.
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        // Waits until the dialog layer has no children left, that is, until every closing dialog
        // has actually gone, before the layout it refers to is destroyed.
        QTRY_VERIFY(ovtest::DialogHost::instance().dialogLayer()->childItems().isEmpty());
        m_layout.reset();
    }

    // Screens, pages, layers in ascending order and items; the current
    // page selected inside the only open screen layout.
    void tree()
    {
        // One row for each screen layout. The kinds asserted below are 0 for a screen layout, 1
        // for a page and 3 for an item.
        QCOMPARE(m_dlg->treeModel->rowCount(), 2);
        QCOMPARE(node({0})->label, std::string("Tablet"));
        QCOMPARE(node({0})->kind, 0);
        QVERIFY(node({0})->expanded);
        QVERIFY(!node({1})->expanded);
        TreeViewNode *a = node({0, 0});
        QCOMPARE(a->label, std::string("A"));
        QCOMPARE(a->kind, 1);
        QVERIFY(a->selected);
        // makeLayout's 800x500 screen gives 64 columns and 40 rows, and the subtext shows them.
        QCOMPARE(a->subtext, std::string("Grid: 64 cols, 40 rows"));
        // Page A's children are its layers, in ascending order: layer 2 first, then layer 5, which
        // holds two items (132 and 88).
        QCOMPARE(a->count(), 2);
        QCOMPARE(node({0, 0, 0})->label, std::string("Layer 2"));
        QCOMPARE(node({0, 0, 1})->label, std::string("Layer 5"));
        QCOMPARE(node({0, 0, 1})->count(), 2);
        TreeViewNode *text = node({0, 0, 1, 0});
        QCOMPARE(text->kind, 3);
        QCOMPARE(text->label, std::string("Other:Static Text"));
        // The position line takes x from the column, y from the row, w from the width and h from
        // the height.
        QCOMPARE(text->subtext, std::string("At: x 0, y 0, w 10, h 10"));
        QCOMPARE(node({0, 1})->count(), 0);
        // A page with items opens and shuts on a tap in the view.
        QTRY_VERIFY(m_dlg->treeModel->getIndex(node({0, 0})).isValid());
        // Screenshots are written next to the test binary, in a folder this test creates.
        const QString shots = QCoreApplication::applicationDirPath() + "/tst_PagesDialog_shots";
        QVERIFY(QDir().mkpath(shots));
        QVERIFY(window()->grabWindow().save(shots + "/tree.png"));
        // A layer has no menu; the back button closes the dialog once.
        QVERIFY(menuOf(node({0, 0, 0}))->root.children.empty());
        m_dlg->closeDialog(1);
        QCOMPARE(m_closed, 1);
    }

    // Which entries each node offers.
    void menuEntries_data()
    {
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<QStringList>("expected");
        // Each row gives a path of row indexes to a node and the exact entries its menu must have,
        // in order, as labels() lists them.
        QTest::newRow("first page of the current screen")
            << QList<int>{0, 0}
            << QStringList{"Show page", "Rename page", "Move Down", "Save Page As...", "Add Duplicate Page",
                           "Delete page"};
        // The last page offers "Move Up" but not "Move Down"; the first page offers the opposite.
        QTest::newRow("last page") << QList<int>{0, 1}
                                   << QStringList{"Show page", "Rename page", "Move Up", "Save Page As...",
                                                  "Add Duplicate Page", "Delete page"};
        // The only page of a screen layout that is not current gets neither "Show page", "Delete
        // page" nor any move entry.
        QTest::newRow("only page of another screen")
            << QList<int>{1, 0} << QStringList{"Rename page", "Save Page As...", "Add Duplicate Page"};
        QTest::newRow("screen")
            << QList<int>{0}
            << QStringList{"Edit screen", "Add page to screen:Blank page", "Add page to screen:Import page",
                           "New screen:Empty page", "New screen:Duplicate screen", "New screen:Import...",
                           "Save screen as...", "Delete screen"};
        QStringList item{"Change layer:1", "Change layer:2", "Change layer:3", "Change layer:4", "Change layer:5",
                         "Change layer:6", "Change layer:7", "Change layer:8", "Change layer:9", "Lock",
                         "Delete item"};
        // Page A is not attached to a window, so the item menu lacks the background and selection
        // entries that backgroundMenu expects.
        QTest::newRow("item of a page not on a window") << QList<int>{0, 0, 1, 0} << item;
    }
    void menuEntries()
    {
        QFETCH(QList<int>, path);
        QFETCH(QStringList, expected);
        TreeViewNode *n = &m_dlg->treeModel->root;
        for (int r : path)
            n = n->childNode(r);
        auto menu = menuOf(n);
        QCOMPARE(labels(menu->root), expected);
        // In the layer submenu, appearance 5 marks the item's current layer. This item is on layer
        // 5, so "Change layer:5" is marked and "Change layer:4" is not.
        if (n->kind == 3) {
            QCOMPARE(entry(menu->root, "Change layer:5")->appearance, 5);
            QCOMPARE(entry(menu->root, "Change layer:4")->appearance, 0);
        }
    }

    // Every action changes the layout as it says, and the layout file read
    // again (by the program and by the independent reader) holds the same.
    void actionsSurviveReload_data()
    {
        // Each row gives the node (an empty path means the layout menu), the entry to pick, and
        // one line that describe() must contain afterwards.
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expectLine");
        QTest::newRow("move up") << QList<int>{0, 1} << "Move Up" << "page 'B'";
        QTest::newRow("move down") << QList<int>{0, 0} << "Move Down" << "page 'B'";
        QTest::newRow("duplicate page") << QList<int>{0, 0} << "Add Duplicate Page" << "page 'A (copy)' 64x40";
        // The question asked before deleting is answered 0 by default, which lets the deletion go
        // ahead.
        QTest::newRow("delete page") << QList<int>{0, 0} << "Delete page" << "page 'B'";
        QTest::newRow("blank page") << QList<int>{0} << "Add page to screen:Blank page" << "page '' 64x40";
        QTest::newRow("empty screen") << QList<int>{0} << "New screen:Empty page" << "screen ''";
        QTest::newRow("duplicate screen") << QList<int>{0} << "New screen:Duplicate screen" << "screen 'Tablet (copy)'";
        // Deleting the second screen layout leaves only Tablet.
        QTest::newRow("delete screen") << QList<int>{1} << "Delete screen" << "screen 'Tablet'";
        QTest::newRow("change layer") << QList<int>{0, 0, 1, 0} << "Change layer:7" << "132 0,0 10x10 L7";
        QTest::newRow("lock") << QList<int>{0, 0, 1, 0} << "Lock" << "132 0,0 10x10 L5 locked";
        // Node 0,0,0,0 is the single item on layer 2. The row checks that page A remains, while
        // after != before proves that something was removed.
        QTest::newRow("delete item") << QList<int>{0, 0, 0, 0} << "Delete item" << "page 'A'";
        QTest::newRow("import page") << QList<int>{0} << "Add page to screen:Import page" << "page 'Saved'";
        QTest::newRow("import screen") << QList<int>{0} << "New screen:Import..." << "screen 'From file'";
        QTest::newRow("load layout") << QList<int>{} << "Load Layout..." << "screen 'From file'";
        QTest::newRow("restore default") << QList<int>{} << "Restore Default Layout" << "screen 'Tablet landscape'";
        // The test body answers the rename dialog and the screen dialog with "Harbour".
        QTest::newRow("rename page") << QList<int>{0, 1} << "Rename page" << "page 'Harbour'";
        QTest::newRow("edit screen") << QList<int>{0} << "Edit screen" << "screen 'Harbour' 800x500";
    }
    void actionsSurviveReload()
    {
        QFETCH(QList<int>, path);
        QFETCH(QString, action);
        QFETCH(QString, expectLine);
        // The files that the imports read.
        if (action.contains("Import page")) {
            CDisplayView saved(set(0));
            saved.name = "Saved";
            saved.AdjustCellsForScreen();
            saved.arrangement().items.push_back(make(132, 1, 1, 4, 4));
            m_nextPath = scratch("saved.dvpage");
            QVERIFY(saved.WriteFile(m_nextPath, OV_HWND(), CDisplayViewArrangementSet::kPageMagic));
        } else if (action.contains("Import...") || action.contains("Load")) {
            CDisplayViewArrangementSet other;
            auto *s = new CDisplayViewPageSet(&other);
            s->name = "From file";
            other.pageSets().push_back(s);
            s->AddNewPage();
            m_nextPath = scratch("from-file.pstf");
            QVERIFY(other.WriteFileWithMagic(m_nextPath));
        }
        const std::string before = describe(*m_layout);
        // A null node makes pick() use the layout menu.
        TreeViewNode *n = path.isEmpty() ? nullptr : &m_dlg->treeModel->root;
        for (int r : path)
            n = n->childNode(r);
        QVERIFY(pick(n, action.toStdString()));
        // Actions that open a dialog are answered here: the rename is accepted with code 0.
        if (auto *rename = COVDialog::findLive<CDlg_Rename>()) {
            rename->name = "Harbour";
            rename->closeDialog(0);
        }
        if (auto *screen = COVDialog::findLive<CDlg_ScreenSettings>()) {
            screen->findChild<QQuickItem *>("nameField")->setProperty("text", "Harbour");
            // Calls the QML accept of the dialog's fixed-size frame, the same path its OK takes.
            QMetaObject::invokeMethod(screen->findChild<QQuickItem *>("dlgFixedSize", Qt::FindDirectChildrenOnly),
                                      "accept");
        }
        settle();
        const std::string after = describe(*m_layout);
        QVERIFY2(after != before, after.c_str());
        QVERIFY2(QString::fromStdString(after).contains(expectLine), after.c_str());
        // Moving a page changes its position in the list but must not change which page is
        // current.
        if (action.startsWith("Move"))
            QCOMPARE(set(0)->getCurrentPageIfAny()->name, std::string("A")); // the current page stays current

        // The layout file is saved first, and then read back through the program's own loader and
        // through the independent reader; both must show exactly what describe() showed in memory.
        QVERIFY(m_layout->save_layout_if_changed());
        CDisplayViewArrangementSet reloaded;
        reloaded.loadInitialLayout();
        QCOMPARE(describe(reloaded), after);
        QCOMPARE(QString::fromStdString(describeByPython(CDisplayViewArrangementSet::layoutPath())),
                 QString::fromStdString(after));
        // The tree shows the layout as it is now.
        settle();
        // After the deferred rebuild, the tree has one row for each screen layout, including any
        // that were added or deleted.
        QCOMPARE(m_dlg->treeModel->rowCount(), int(m_layout->pageSets().size()));
    }

    // Destroying a page or a screen layout, or replacing the layout, asks
    // first; "No" changes nothing.
    void asksFirst_data()
    {
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::newRow("delete page") << QList<int>{0, 0} << "Delete page" << "Delete Page";
        QTest::newRow("delete screen") << QList<int>{0} << "Delete screen" << "Delete Screen Layout";
        QTest::newRow("load layout") << QList<int>{} << "Load Layout..." << "Load Layout";
        QTest::newRow("restore default") << QList<int>{} << "Restore Default Layout" << "Restore Default Layout";
    }
    void asksFirst()
    {
        QFETCH(QList<int>, path);
        QFETCH(QString, action);
        QFETCH(QString, title);
        // A valid layout file, so that "Load Layout..." would really change the layout once the
        // question is answered with "Yes".
        const std::string file = scratch("good.pstf");
        {
            CDisplayViewArrangementSet other;
            auto *s = new CDisplayViewPageSet(&other);
            s->name = "From file";
            other.pageSets().push_back(s);
            s->AddNewPage();
            QVERIFY(other.WriteFileWithMagic(file));
        }
        m_nextPath = file;
        TreeViewNode *n = path.isEmpty() ? nullptr : &m_dlg->treeModel->root;
        for (int r : path)
            n = n->childNode(r);
        const std::string before = layoutBytes();
        // Answer 1 declines the question. Exactly one two-button box must have been shown, with
        // the expected title, and the layout bytes must be unchanged.
        m_boxAnswer = 1;
        QVERIFY(pick(n, action.toStdString()));
        settle();
        QCOMPARE(m_boxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(m_boxes[0].title), title);
        QCOMPARE(m_boxes[0].buttons.size(), size_t(2));
        QVERIFY(layoutBytes() == before);

        // Answer 0 accepts, and the same action then changes the layout.
        m_boxAnswer = 0;
        QVERIFY(pick(n, action.toStdString()));
        settle();
        QVERIFY(layoutBytes() != before);
    }

    // Cancelling the rename dialog stores nothing; accepting stores the name.
    void rename()
    {
        CDisplayView *b = page(0, 1);
        // Code 1 cancels the dialog and code 0 accepts it. The name is set before closing in both
        // cases, so the cancel round proves that a typed name is dropped.
        for (int code : {1, 0}) {
            QVERIFY(pick(node({0, 1}), "Rename page"));
            auto *dlg = COVDialog::findLive<CDlg_Rename>();
            QVERIFY(dlg);
            QCOMPARE(dlg->getMessage(), QString("Give this page a new name"));
            QCOMPARE(dlg->getName(), QString("B"));
            dlg->name = "Renamed";
            dlg->closeDialog(code);
            settle();
            QCOMPARE(b->name, std::string(code == 0 ? "Renamed" : "B"));
            QCOMPARE(b->modified, code == 0);
        }
        // The tree label is updated by a deferred rebuild, so the test waits for it.
        QTRY_COMPARE(node({0, 1})->label, std::string("Renamed"));

        // A name longer than the layout file can hold is cut, so that the
        // layout still saves.
        QVERIFY(pick(node({0, 1}), "Rename page"));
        auto *dlg = COVDialog::findLive<CDlg_Rename>();
        QVERIFY(dlg);
        // The name is far longer than the layout file can hold. After the cut, writing the whole
        // layout must still succeed.
        dlg->name = QString(1000001, 'n');
        dlg->closeDialog(0);
        settle();
        QCOMPARE(b->name.size(), size_t(CSerializable::kMaxStringLength));
        QVERIFY(m_layout->WriteFileWithMagic(getAppDirectory() + "/long_name.pstf"));
    }

    // Export then import gives a page whose export is the same bytes; the
    // suggested file name comes from the page's name.
    void dvpageRoundTrip()
    {
        CDisplayView *a = page(0, 0);
        // A background item on layer 1 that covers the whole 64x40 grid. Only its path is checked;
        // no picture file is ever written.
        auto *background = static_cast<CDVBackgroundImage::CSettings *>(make(120, 0, 0, 40, 64, 1));
        QDir().mkpath(QString::fromStdString(CDVBackgroundImage::backgroundFolder()));
        background->path = CDVBackgroundImage::backgroundFolder() + "/photo.jpg";
        background->fill = false;
        a->arrangement().items.push_back(background);
        // Rebuilds the tree so that the row indexes include the added item.
        m_dlg->CreatePagesTree();

        const std::string first = scratch("first.dvpage"), second = scratch("second.dvpage");
        // The old file is removed first, so the non-empty check proves that this export wrote it.
        QFile::remove(QString::fromStdString(first));
        m_nextPath = first;
        QVERIFY(pick(node({0, 0}), "Save Page As..."));
        // The suggested name is the page's name with ".dvpage" appended.
        QCOMPARE(m_fileNames.back(), std::string("A.dvpage"));
        QVERIFY(!bytesOf(first).empty());

        // m_nextPath still names the first export, so the import reads the file that was just
        // written.
        QVERIFY(pick(node({0}), "Add page to screen:Import page"));
        settle();
        QVERIFY(m_boxes.empty()); // the grid fits: nothing asked
        QCOMPARE(set(0)->pages().size(), size_t(3));
        CDisplayView *imported = set(0)->pages().back();
        // The three items from makeLayout plus the background item, with the background last and
        // its picture path kept.
        QCOMPARE(imported->arrangement().items.size(), size_t(4));
        QCOMPARE(static_cast<CDVBackgroundImage::CSettings *>(imported->arrangement().items.back())->path,
                 background->path);

        m_nextPath = second;
        // Pages are appended at the end of the list, so the imported page is row 2. Its export
        // must give the same bytes as the first one.
        QVERIFY(pick(node({0, 2}), "Save Page As..."));
        QVERIFY(bytesOf(first) == bytesOf(second));
        // Cancelling the file dialog writes nothing.
        m_nextPath.clear();
        QFile::remove(QString::fromStdString(second));
        QVERIFY(pick(node({0, 2}), "Save Page As..."));
        QVERIFY(!QFile::exists(QString::fromStdString(second)));
    }

    // A hostile ".dvpage" is refused with a message and changes nothing.
    void hostilePage_data()
    {
        // Each row gives how the file is spoiled and a piece of text that the error message must
        // contain.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a page") << "text" << "not a page file";
        QTest::newRow("layout file as page") << "layout" << "not a page file";
        QTest::newRow("truncated") << "truncated" << "not a page file";
        QTest::newRow("grid of no cells") << "grid0" << "page grid";
        QTest::newRow("grid too wide") << "gridwide" << "page grid";
        QTest::newRow("negative item") << "negative" << "outside the page";
        QTest::newRow("huge item") << "huge" << "outside the page";
        QTest::newRow("too many items") << "items" << "more than 500 items";
        QTest::newRow("picture path climbs") << "dotdot" << "leads out of its folder";
        QTest::newRow("picture path control bytes") << "control" << "control characters";
        QTest::newRow("name too long") << "name" << "name is too long";
        QTest::newRow("file too large") << "large" << "too large";
    }
    void hostilePage()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const std::string path = scratch("hostile-" + kind + ".dvpage");
        QFile::remove(QString::fromStdString(path));
        // The source page takes Tablet as its screen layout but is never added to it. It only
        // serves to write the file.
        CDisplayView source(set(0));
        source.AdjustCellsForScreen();
        source.arrangement().items.push_back(make(132, 0, 0, 5, 5));
        auto write = [&] { QVERIFY(source.WriteFile(path, OV_HWND(), CDisplayViewArrangementSet::kPageMagic)); };
        if (kind == "text") {
            QVERIFY(write_to_file(path, std::string("hello\n")));
        } else if (kind == "layout") {
            // A layout file has the wrong magic for a page file, so it is refused the same way as
            // plain text.
            QVERIFY(m_layout->WriteFileWithMagic(path));
        } else if (kind == "truncated") {
            write();
            std::vector<uint8_t> b = bytesOf(path);
            // Keeps only the first half of a good export.
            b.resize(b.size() / 2);
            QVERIFY(write_to_file(path, b));
        } else if (kind == "grid0") {
            source.arrangement().rows = 0;
            write();
        } else if (kind == "gridwide") {
            source.arrangement().columns = 1 << 30;
            write();
        } else if (kind == "negative") {
            source.arrangement().items.front()->row = -5;
            write();
        } else if (kind == "huge") {
            // The largest int32 width, for an item that starts at 0,0.
            source.arrangement().items.front()->width = 2147483647;
            write();
        } else if (kind == "items") {
            // With the one item already present this makes 601 items, which is over the 500 in the
            // expected message.
            for (int i = 0; i < 600; ++i)
                source.arrangement().items.push_back(make(88, 0, 0, 1, 1));
            write();
        } else if (kind == "dotdot" || kind == "control") {
            auto *b = static_cast<CDVBackgroundImage::CSettings *>(make(120, 0, 0, 5, 5, 1));
            b->path = kind == "dotdot" ? "background/../page_layout.pstf" : "background/a\nb.jpg";
            source.arrangement().items.push_back(b);
            write();
        } else if (kind == "name") {
            source.name = std::string(5000, 'x');
            write();
        } else if (kind == "large") {
            write();
            // QFile::resize extends the good export with zero bytes, to one byte past
            // pagetransfer::kMaxFileBytes.
            QFile f(QString::fromStdString(path));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(pagetransfer::kMaxFileBytes + 1));
        }
        const std::string before = layoutBytes();
        m_nextPath = path;
        QVERIFY(pick(node({0}), "Add page to screen:Import page"));
        settle();
        // Exactly one error box, whose text starts with the fixed prefix and names the reason,
        // while the layout bytes and Tablet's modified flag stay as they were.
        QCOMPARE(m_boxes.size(), size_t(1));
        QCOMPARE(m_boxes[0].title, std::string("Error reading file"));
        QVERIFY2(QString::fromStdString(m_boxes[0].text).startsWith("Reading the .dvpage file failed"),
                 m_boxes[0].text.c_str());
        QVERIFY2(QString::fromStdString(m_boxes[0].text).contains(reason), m_boxes[0].text.c_str());
        QVERIFY(layoutBytes() == before);
        QVERIFY(!set(0)->modified);
    }

    // A hostile page-layout file is refused by "Load Layout..." and "New
    // screen:Import..." and changes nothing; a good one loads.
    void hostileLayout_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("too many screens") << "screens" << "more than 25 screen layouts";
        QTest::newRow("too many pages") << "pages" << "more than 100 pages";
        QTest::newRow("screen size") << "size" << "size is out of range";
        QTest::newRow("picture path climbs") << "dotdot" << "leads out of its folder";
    }
    void hostileLayout()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const std::string path = scratch("hostile-" + kind + ".pstf");
        {
            CDisplayViewArrangementSet bad;
            // 26 screen layouts against the limit of 25, 101 pages against 100, a negative width,
            // or an absolute picture path whose ".." steps climb out of the background folder.
            const int screens = kind == "screens" ? 26 : 1;
            for (int i = 0; i < screens; ++i) {
                auto *s = new CDisplayViewPageSet(&bad);
                bad.pageSets().push_back(s);
                s->width = kind == "size" ? -640 : 640;
                const int pages = kind == "pages" ? 101 : 1;
                for (int p = 0; p < pages; ++p) {
                    auto *page = new CDisplayView(s);
                    s->appendPage(page);
                    page->arrangement().rows = page->arrangement().columns = 10;
                }
                if (kind == "dotdot") {
                    auto *b = static_cast<CDVBackgroundImage::CSettings *>(make(120, 0, 0, 5, 5, 1));
                    b->path = "/x/background/../../page_layout.pstf";
                    s->pages().front()->arrangement().items.push_back(b);
                }
            }
            QVERIFY(bad.WriteFileWithMagic(path));
        }
        m_nextPath = path;
        // The same file is tried through both actions, with the record of boxes cleared before
        // each so that each refusal is counted on its own.
        for (const char *action : {"Load Layout...", "New screen:Import..."}) {
            m_boxes.clear();
            const std::string before = layoutBytes();
            // "Load Layout..." lives in the layout menu (null node), and "New screen:Import..." in
            // the screen layout's menu.
            QVERIFY(pick(std::string(action) == "Load Layout..." ? nullptr : node({0}), action));
            settle();
            QCOMPARE(m_boxes.size(), size_t(1));
            QCOMPARE(m_boxes[0].title, std::string("Error reading file"));
            QVERIFY2(QString::fromStdString(m_boxes[0].text).contains(reason), m_boxes[0].text.c_str());
            QVERIFY(layoutBytes() == before);
        }
    }

    // The shipped default layout passes the checks that imports make.
    void defaultLayoutPasses()
    {
        CDisplayViewArrangementSet shipped;
        std::string problem;
        // The read fails with a text in problem, which is printed when the check fails.
        QVERIFY2(pagetransfer::readLayoutFile(
                     (ovtest::sourceDir() + "/resources/data/default_page_layout.pstf").toStdString(), shipped, problem),
                 problem.c_str());
    }

    // "Show page" makes the page current and closes the dialog; the close
    // callback then shows it.
    void showPage()
    {
        // Picking the entry makes B current and closes the dialog through the close callback,
        // once.
        QVERIFY(pick(node({0, 1}), "Show page"));
        QCOMPARE(set(0)->getCurrentPageIfAny(), page(0, 1));
        QCOMPARE(m_closed, 1);
    }

    // "Restore Default Layout" and "Revert to Saved Layout" replace the
    // layout and show the current page at once.
    void replaceShowsPage()
    {
        // The question is answered 0, so the default layout replaces makeLayout's and the show
        // callback runs once. Tablet at 800x500 must be gone.
        QVERIFY(pick(nullptr, "Restore Default Layout"));
        QCOMPARE(m_shown, 1);
        QVERIFY(describe(*m_layout).find("screen 'Tablet' 800x500") == std::string::npos);
        QVERIFY(pick(nullptr, "Revert to Saved Layout"));
        QCOMPARE(m_shown, 2);
        // The tree rebuilds after the replacement and must match the new number of screen layouts.
        settle();
        QCOMPARE(m_dlg->treeModel->rowCount(), int(m_layout->pageSets().size()));
    }

    // The screen layout dialog from "Edit screen": sizes round-trip exactly
    // when left as shown, an edited size is rounded to the nearest hundredth
    // of an inch, and a text that is no size in range is refused with a
    // message while the size stays.
    void editScreen_data()
    {
        QTest::addColumn<bool>("metric");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("typed"); // empty: left as shown
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("refused");
        // The width is stored in hundredths of an inch. For "cm typed 20": 20 / 2.54 = 7.874
        // inches, which rounds to 7.87 and is stored as 787. Rows left as shown must keep the
        // stored value exactly, for example 640 rather than a value recomputed from the
        // centimetres on display.
        QTest::newRow("cm 640 as shown") << true << 640 << "" << 640 << false;
        QTest::newRow("cm 1000 as shown") << true << 1000 << "" << 1000 << false;
        QTest::newRow("inch 641 as shown") << false << 641 << "" << 641 << false;
        QTest::newRow("cm typed 20") << true << 640 << "20" << 787 << false;
        QTest::newRow("inch typed 6.4") << false << 641 << "6.40" << 640 << false;
        // Text that is not a number, "nan", infinity, blank text, zero, a negative number and 1e12
        // (beyond int32) are all refused, and the width stays 640.
        QTest::newRow("not a number") << true << 640 << "abc" << 640 << true;
        QTest::newRow("nan") << true << 640 << "nan" << 640 << true;
        QTest::newRow("infinite") << false << 640 << "inf" << 640 << true;
        QTest::newRow("empty text") << false << 640 << " " << 640 << true;
        QTest::newRow("zero") << false << 640 << "0" << 640 << true;
        QTest::newRow("negative") << true << 640 << "-5" << 640 << true;
        QTest::newRow("beyond int32") << false << 640 << "1e12" << 640 << true;
    }
    void editScreen()
    {
        QFETCH(bool, metric);
        QFETCH(int, width);
        QFETCH(QString, typed);
        QFETCH(int, stored);
        QFETCH(bool, refused);
        // The units are saved and restored before the comparisons, so a failed compare does not
        // leave the rest of the tests in the other unit system.
        const int32_t savedUnits = CUnits::Default->units;
        CUnits::Default->units = metric ? CUnits::metric : CUnits::statute;
        // The second screen layout has no name, so the dialog shows the automatic name that
        // getScreenName gives.
        CDisplayViewPageSet *s = set(1); // unnamed
        s->width = width;
        s->height = 600;
        const std::string autoName = s->getScreenName();
        QVERIFY(pick(node({1}), "Edit screen"));
        auto *dlg = COVDialog::findLive<CDlg_ScreenSettings>();
        QVERIFY(dlg);
        QCOMPARE(dlg->getUnits(), QString(metric ? "cm" : "inch"));
        QCOMPARE(dlg->getName(), QString::fromStdString(autoName));
        auto *widthField = dlg->findChild<QQuickItem *>("widthField");
        QVERIFY(widthField);
        if (!typed.isEmpty())
            widthField->setProperty("text", typed);
        // The width field flags refused text as soon as the text is set, before accept.
        QCOMPARE(widthField->property("refused").toBool(), refused);
        // A number that is no size never reaches the property either.
        for (double bad : {std::nan(""), 1e300, -1.0})
            dlg->setProperty("screenheight", bad);
        QCOMPARE(dlg->getScreenHeight(), 600 * dlg->unitFactor);
        auto *frame = dlg->findChild<QQuickItem *>("dlgFixedSize", Qt::FindDirectChildrenOnly);
        QVERIFY(frame);
        QMetaObject::invokeMethod(frame, "accept");
        settle();
        CUnits::Default->units = savedUnits;
        // The height was never edited and stays 600. Only one message box, saying the text "is not
        // a size", appears for refused input.
        QCOMPARE(s->width, stored);
        QCOMPARE(s->height, 600);
        // Because the automatic name was shown and left untouched, the screen layout must stay
        // unnamed rather than taking that name.
        QVERIFY(s->name.empty()); // an untouched automatic name stays automatic
        QCOMPARE(m_boxes.size(), size_t(refused ? 1 : 0));
        if (refused)
            QVERIFY2(QString::fromStdString(m_boxes[0].text).contains("is not a size"), m_boxes[0].text.c_str());
    }

    // Cancelling the screen layout dialog changes nothing; clearing a name
    // makes the screen layout unnamed; the grid box is remembered.
    void editScreenNameAndCancel()
    {
        CDisplayViewPageSet *s = set(0);
        const std::string before = describe(*m_layout);
        QVERIFY(pick(node({0}), "Edit screen"));
        auto *dlg = COVDialog::findLive<CDlg_ScreenSettings>();
        QVERIFY(dlg);
        dlg->findChild<QQuickItem *>("nameField")->setProperty("text", "Changed");
        // Code 1 cancels the dialog, so the typed name is dropped and the screen layout stays
        // unmodified.
        dlg->closeDialog(1);
        settle();
        QCOMPARE(describe(*m_layout), before);
        QVERIFY(!s->modified);

        QVERIFY(pick(node({0}), "Edit screen"));
        dlg = COVDialog::findLive<CDlg_ScreenSettings>();
        QVERIFY(dlg);
        // The grid box starts unchecked, which reflects the static s_adjustGrid as the test leaves
        // it.
        QCOMPARE(dlg->findChild<QQuickItem *>("adjustBox")->property("checked").toBool(), false);
        auto *frame = dlg->findChild<QQuickItem *>("dlgFixedSize", Qt::FindDirectChildrenOnly);
        // The test waits for the dialog's open transition to end so that the screenshot shows it
        // in place.
        QTRY_VERIFY(!frame->property("isTransitioning").toBool());
        QVERIFY(window()->grabWindow().save(QCoreApplication::applicationDirPath() +
                                            "/tst_PagesDialog_shots/screen.png"));
        // An empty name makes the screen layout unnamed. Checking the grid box sets the static
        // s_adjustGrid, which is reset afterwards so that later tests see the box unchecked.
        dlg->findChild<QQuickItem *>("nameField")->setProperty("text", "");
        dlg->findChild<QQuickItem *>("adjustBox")->setProperty("checked", true);
        QMetaObject::invokeMethod(dlg->findChild<QQuickItem *>("dlgFixedSize", Qt::FindDirectChildrenOnly), "accept");
        settle();
        QVERIFY(s->name.empty());
        QVERIFY(s->modified);
        QVERIFY(CDlg_ScreenSettings::s_adjustGrid);
        CDlg_ScreenSettings::s_adjustGrid = false;
    }

    // Changing a background picture deletes the previous copy only when its
    // canonical path lies inside the "background" folder.
    void backgroundPicture_data()
    {
        QTest::addColumn<QString>("previous"); // relative to the data folder
        QTest::addColumn<bool>("deleted");
        QTest::newRow("copy in the folder") << "background/old.jpg" << true;
        QTest::newRow("climbs out of the folder") << "background/../page_layout.pstf" << false;
        QTest::newRow("link to a file outside") << "background/link.jpg" << false;
        QTest::newRow("outside the folder") << "elsewhere.jpg" << false;
    }
    void backgroundPicture()
    {
        QFETCH(QString, previous);
        QFETCH(bool, deleted);
        const QString data = QString::fromStdString(getAppDirectory());
        const QString folder = QString::fromStdString(CDVBackgroundImage::backgroundFolder());
        // Starts each row from an empty background folder.
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        // A decoy page_layout.pstf and elsewhere.jpg outside the folder, and old.jpg inside it.
        // Each row sets one of them, or the link, as the previous picture.
        for (const char *name : {"/page_layout.pstf", "/elsewhere.jpg", "/background/old.jpg"})
            QVERIFY(write_to_file((data + name).toStdString(), std::string("bytes")));
        // A symbolic link inside the folder that points to a file outside it. Its canonical path
        // lies outside, so the file it points to must survive.
        QVERIFY(QFile::link(data + "/elsewhere.jpg", folder + "/link.jpg"));
        const std::string chosen = scratch("photo.jpg");
        // The chosen picture lives in the scratch folder, so its copy in the background folder is
        // named "pagesdlg-photo.jpg".
        QVERIFY(write_to_file(chosen, std::string("picture")));

        CDisplayViewPageSet *s = set(0);
        CDisplayView *a = page(0, 0);
        auto *settings = static_cast<CDVBackgroundImage::CSettings *>(make(120, 0, 0, 5, 5, 1));
        settings->path = (data + "/" + previous).toStdString();
        a->arrangement().items.push_back(settings);
        // The item is built on the stub window so that changeImage can run without any real
        // window.
        CDVBackgroundImage item(*settings, m_window);
        item.page = a;
        QVERIFY(item.changeImage(chosen));
        // For the link row, the test checks the file the link points to rather than the link; for
        // the other rows, it checks the previous path itself.
        const QString target = QFileInfo(data + "/" + previous).absoluteFilePath();
        const bool gone = !QFileInfo::exists(previous == "background/link.jpg" ? data + "/elsewhere.jpg" : target);
        QCOMPARE(gone, deleted);
        QCOMPARE(settings->path, (folder + "/pagesdlg-photo.jpg").toStdString());
        QVERIFY(bytesOf(settings->path) == bytesOf(chosen));
        QVERIFY(a->modified);
        // The decoy layout file must survive every row, including the one whose path climbs to it
        // through "..".
        QVERIFY(QFile::exists(data + "/page_layout.pstf"));
        // The same name again replaces the copy; a missing file empties the
        // picture and deletes nothing.
        QVERIFY(item.changeImage(chosen));
        QCOMPARE(settings->path, (folder + "/pagesdlg-photo.jpg").toStdString());
        QVERIFY(item.changeImage(scratch("missing.jpg")));
        QVERIFY(settings->path.empty());
        QVERIFY(QFile::exists(folder + "/pagesdlg-photo.jpg"));
        s->modified = false;
    }

    // A background item on a shown page offers its own entries in the item
    // menu; each scale entry marks the page modified, even when it changes
    // nothing, and the current scaling is the selected one.
    void backgroundMenu()
    {
        CDisplayView *a = page(0, 0);
        auto *settings = static_cast<CDVBackgroundImage::CSettings *>(make(120, 0, 0, 40, 64, 1));
        a->arrangement().items.push_back(settings);
        // Attaching page A to the stub window turns it into a shown page, and only then does the
        // item menu offer the background entries.
        a->Attach(m_window);
        m_dlg->CreatePagesTree();
        // The background is on layer 1, which sorts before layers 2 and 5, so it is the first item
        // of the first layer.
        TreeViewNode *n = node({0, 0, 0, 0});
        QCOMPARE(n->label, std::string("Other:Background Image"));
        auto menu = menuOf(n);
        const QStringList all = labels(menu->root);
        QCOMPARE(all.mid(0, 5), (QStringList{"Select item on page", "Change Image", "Scale:To fill", "Scale:To fit",
                                              "Change Item"}));
        // At the start, "To fill" is the one marked as selected (appearance 5).
        QCOMPARE(entry(menu->root, "Scale:To fill")->appearance, 5);
        // The second round picks "To fit" when it is already set, and the page must still be
        // marked modified.
        for (int round = 0; round < 2; ++round) {
            a->modified = false;
            QVERIFY(pick(node({0, 0, 0, 0}), "Scale:To fit"));
            QVERIFY(!settings->fill);
            QVERIFY(a->modified);
        }
        QCOMPARE(entry(menuOf(node({0, 0, 0, 0}))->root, "Scale:To fit")->appearance, 5);
        // A logo has no entries of its own.
        a->arrangement().items.push_back(make(65, 0, 0, 5, 10, 2));
        // Detaching and attaching again gives the new logo item its place on the window before the
        // tree is rebuilt.
        a->DetachFromWindow();
        a->Attach(m_window);
        m_dlg->CreatePagesTree();
        TreeViewNode *logo = node({0, 0, 1, 1}); // layer 2, after the battery item
        QCOMPARE(logo->label, std::string("Other:Logo"));
        QCOMPARE(labels(menuOf(logo)->root).mid(0, 2), (QStringList{"Select item on page", "Change Item"}));
        a->DetachFromWindow();
    }

    // The layout file in the data folder stores a picture of the
    // "background" folder relative to it, as the independent reader shows.
    void pictureStoredRelative()
    {
        auto *settings = static_cast<CDVBackgroundImage::CSettings *>(make(120, 0, 0, 40, 64, 1));
        settings->path = CDVBackgroundImage::backgroundFolder() + "/photo.jpg";
        page(0, 0)->arrangement().items.push_back(settings);
        // Marks the layout changed so that save_layout_if_changed really writes the file.
        m_layout->changed = true;
        QVERIFY(m_layout->save_layout_if_changed());
        QProcess p;
        p.start(ovtest::python(), {ovtest::sourceDir() + "/tests/core/ovformats.py", "read-page-layout",
                            QString::fromStdString(CDisplayViewArrangementSet::layoutPath())});
        QVERIFY(p.waitForFinished(30000) && p.exitCode() == 0);
        const QJsonObject file = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QByteArray extra;
        // The reader gives the type-specific bytes of each item as hex; only the item with id 120
        // is kept.
        for (const QJsonValue &item : file["layouts"][0]["pages"][0]["items"].toArray())
            if (item["id"].toInt() == 120)
                extra = QByteArray::fromHex(item["extra"].toString().toLatin1());
        QVERIFY(!extra.isEmpty());
        // The stored path is relative to the data folder and holds no part of the absolute data
        // folder path. Reading the file back gives the full path again.
        QVERIFY(extra.contains("background/photo.jpg"));
        QVERIFY(!extra.contains(QByteArray::fromStdString(getAppDirectory())));
        CDisplayViewArrangementSet reloaded;
        reloaded.loadInitialLayout();
        auto *back = static_cast<CDVBackgroundImage::CSettings *>(
            reloaded.pageSets().front()->pages().front()->arrangement().items.back());
        QCOMPARE(back->path, settings->path);
    }

    // An imported page whose grid does not fit its screen layout asks to
    // adjust it; "Yes" fits the grid, "No" keeps it.
    void importAsksToAdjustGrid()
    {
        const std::string path = scratch("portrait.dvpage");
        // The page of the 400x600 screen layout has a 32x48 grid. Tablet's grid is 64x40, and in
        // both cases width divided by columns and height divided by rows is 12.5.
        CDisplayView *portrait = page(1, 0);
        portrait->name = "Portrait";
        QVERIFY(pagetransfer::writePageFile(*portrait, path));
        // Answer 1 keeps the imported grid at 32x48, and answer 0 adjusts it to Tablet's 64x40.
        // Both rounds append a page, and .back() checks the newest one.
        for (int answer : {1, 0}) {
            m_boxes.clear();
            m_boxAnswer = answer;
            m_nextPath = path;
            QVERIFY(pick(node({0}), "Add page to screen:Import page"));
            settle();
            QCOMPARE(m_boxes.size(), size_t(1));
            QCOMPARE(m_boxes[0].title, std::string("Adjust Page Grid"));
            QCOMPARE(m_boxes[0].text,
                     std::string("The page grid does not match the screen size.\n\nDo you want to adjust the grid?"));
            const auto &grid = set(0)->pages().back()->arrangement();
            QCOMPARE(grid.columns, answer == 0 ? 64 : 32);
            QCOMPARE(grid.rows, answer == 0 ? 40 : 48);
        }
    }

    // A tap on a page without items reaches its menu through the popup.
    void tapOpensMenu()
    {
        std::unique_ptr<CActionSheetMenu> shown;
        // Swaps in a presenter that only captures the menu, then restores the previous presenter
        // so later tests are not affected.
        const MenuPresenter previous =
            setMenuPresenter([&](std::unique_ptr<CActionSheetMenu> menu, OV_HWND) { shown = std::move(menu); });
        // Page B has no items, so a tap on it presents the node's menu rather than opening the
        // row.
        m_dlg->itemSelected(m_dlg->treeModel->getIndex(node({0, 1})), m_anchor.get());
        setMenuPresenter(previous);
        QVERIFY(shown);
        QVERIFY(entry(shown->root, "Rename page"));
    }
};

// Creates the application and runs every private slot, calling init() before and cleanup() after
// each test function and each data row.
QTEST_MAIN(tst_PagesDialog)
#include "tst_PagesDialog.moc"
