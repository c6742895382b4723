// The page model: kinds, the cell grid, screen layouts and the layout files.
#include "views/DisplayView.h"
#include "views/DisplayViewItems.h"

#include "core/MessageBox.h"
#include "core/Units.h"
#include "core/utils.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <cstring>

using Settings = CDisplayView::CItemSettings;
using Kind = CDisplayView::CItemSettingsType;

namespace {

// Text window that records what the page does to it: the rectangle from Move, the layer, the title
// and the value; it reports a size of 0x0, makes no child windows, and Destroy deletes it, so it
// has to come from new, as FakePage makes it.
struct FakeText : CDisplayView::ITxtWindow
{
    void GetSize(int &w, int &h) override { w = h = 0; }
    // The rectangle is kept as given, so a test can read the pixels an item was placed at, as the
    // item rectangle rows do with x, y, x + w and y + h.
    void Move(double x_, double y_, double w_, double h_) override { x = x_, y = y_, w = w_, h = h_; }
    void SetLayer(int l) override { layer = l; }
    // Deleting itself is what lets the page drop the windows it asked FakePage for without knowing
    // their type.
    void Destroy() override { delete this; }
    OV_HWND hWnd() override { return OV_HWND(); }
    CDisplayView::ITxtWindow *CreateTextWindow(bool) override { return nullptr; }
    CDisplayView::IWindow *CreatePaintWindow(CDisplayView::CItemDraw &) override { return nullptr; }
    CDisplayView::IButtonWindow *CreateButtonWindow(CDisplayView::CItemButton &) override { return nullptr; }
    CDisplayView::IWindow *CreateImageWindow(const std::string &) override { return nullptr; }
    void SetTitleUnits(const std::string &t, const std::string &) override { title = t; }
    void SetValue(const std::string &v) override { value = v; }
    double x = 0, y = 0, w = 0, h = 0;
    int layer = 0;
    std::string title, value;
};

// Page window of a fixed pixel size, reported through GetSize; text, paint and image windows it
// makes are new FakeText objects, button windows are null. Move, SetLayer and Destroy do nothing,
// so a FakePage can be an ordinary member of Fixture.
struct FakePage : CDisplayView::IWindow
{
    FakePage(int w, int h) : width(w), height(h) {}
    void GetSize(int &w, int &h) override { w = width, h = height; }
    void Move(double, double, double, double) override {}
    void SetLayer(int) override {}
    void Destroy() override {}
    OV_HWND hWnd() override { return OV_HWND(); }
    CDisplayView::ITxtWindow *CreateTextWindow(bool) override { return new FakeText; }
    CDisplayView::IWindow *CreatePaintWindow(CDisplayView::CItemDraw &) override { return new FakeText; }
    CDisplayView::IButtonWindow *CreateButtonWindow(CDisplayView::CItemButton &) override { return nullptr; }
    CDisplayView::IWindow *CreateImageWindow(const std::string &) override { return new FakeText; }
    int width, height;
};

// Makes the settings of a kind through the serializable type table and places them by row, column,
// height and width, in that order, on the given layer (5 unless stated). The caller owns the
// object until it is put into a page's items; the row that never does so deletes it itself.
Settings *make(int type, int row, int column, int height, int width, int layer = 5)
{
    auto *s = dynamic_cast<Settings *>(CSerializable::Type::CreateId(type));
    s->setRect(row, column, height, width);
    s->layer = layer;
    return s;
}

// Formats settings as "row,column heightxwidth": row 16, column 32, height 8 and width 5 give
// "16,32 8x5".
QString rect(const Settings &s)
{
    return QString("%1,%2 %3x%4").arg(s.row).arg(s.column).arg(s.height).arg(s.width);
}

// A page of a set of the given size with a grid and items, shown on a window.
struct Fixture
{
    // Members are destroyed in reverse order, so declaring the window first is what makes it
    // outlive the layout.
    FakePage window{640, 480}; // outlives the layout shown on it
    CDisplayViewArrangementSet layout;
    CDisplayViewPageSet *set;
    CDisplayView *page;
    // One screen layout holding one page set with one page; the grid size is set on the page after
    // it joins the set.
    Fixture(int columns, int rows)
    {
        set = new CDisplayViewPageSet(&layout);
        layout.pageSets().push_back(set);
        page = new CDisplayView(set);
        set->appendPage(page);
        page->arrangement().columns = columns;
        page->arrangement().rows = rows;
    }
    // Only adds the settings; live items for them exist once the page is attached, which is why
    // the tests add before Attach or between DetachFromWindow and Attach.
    void add(Settings *s) { page->arrangement().items.push_back(s); }
    // The live item made for these settings, looked up through FindItem; meaningful only while the
    // page is attached.
    CDisplayView::CItem *live(Settings *s) { return page->arrangement().FindItem(s); }
};

// Runs the format script with the given arguments and reads its standard output as a JSON object.
// A run that takes over 30 seconds or exits non-zero gives a null value; callers go straight on
// with toObject, so a failed run shows up as empty objects and failing counts.
QJsonValue runPython(const QStringList &arguments)
{
    QProcess p;
    p.start(ovtest::python(), QStringList{ovtest::sourceDir() + "/tests/core/ovformats.py"} + arguments);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QJsonValue();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The default layout as it sits in the source tree, the file the readers are checked against.
std::string shippedLayout() { return (ovtest::sourceDir() + "/resources/data/default_page_layout.pstf").toStdString(); }

// Whole file as bytes, so two files can be compared byte for byte with ==.
std::vector<uint8_t> bytesOf(const std::string &path)
{
    std::vector<uint8_t> b;
    read_whole_file(path, b);
    return b;
}

bool fileExists(const std::string &path) { return QFile::exists(QString::fromStdString(path)); }

// A file name inside the application directory, where the tests write their own layouts.
std::string scratch(const char *name) { return getAppDirectory() + "/" + name; }

// Message boxes the code under test shows.
struct Boxes
{
    // Texts of the boxes shown while this object lives, in the order shown.
    std::vector<std::string> texts;
    MessageBoxPresenter previous;
    // Installs a presenter that records each request's text instead of showing it, keeping the
    // presenter it replaced.
    Boxes()
    {
        previous = setMessageBoxPresenter([this](CMessageBoxRequest &r) { texts.push_back(r.text); });
    }
    // Puts the earlier presenter back, so the recording ends with the scope of the Boxes object.
    ~Boxes() { setMessageBoxPresenter(previous); }
};

} // namespace

// Several slots first remove the whole application directory, so what they check does not depend
// on files earlier slots left there.
class tst_PageLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row is computed while the data is built and carries the result as a string beside the
    // expected one; numericExamples only compares them, so a crash in any block stops every row.
    void numericExamples_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");

        {
            CDisplayViewArrangementSet layout;
            CDisplayViewPageSet set(&layout);
            CDisplayView page(&set);
            set.width = 800, set.height = 600;
            // 800x600 becoming a 64x48 grid is 12.5 pixels a cell both ways.
            page.AdjustCellsForScreen();
            QTest::addRow("800x600 grid") << QString("%1x%2").arg(page.arrangement().columns).arg(page.arrangement().rows)
                                          << "64x48";
            set.width = 812, set.height = 599;
            // 812 / 12.5 is about 64.96 and 599 / 12.5 about 47.92; the expected 64x47 shows a
            // part cell is dropped.
            page.AdjustCellsForScreen();
            QTest::addRow("812x599 grid") << QString("%1x%2").arg(page.arrangement().columns).arg(page.arrangement().rows)
                                          << "64x47";
            // Back on a 64x48 grid for a 600 high screen, the check is how well the grid still
            // fits the width: 812 is close enough, 860 is not.
            page.arrangement().rows = 48;
            set.height = 600;
            set.width = 812;
            QTest::addRow("812 needs no adjusting") << QString::number(page.gridNeedsAdjusting()) << "0";
            set.width = 860;
            QTest::addRow("860 needs adjusting") << QString::number(page.gridNeedsAdjusting()) << "1";
        }
        {
            CDisplayViewArrangementSet layout;
            CDisplayViewPageSet set(&layout);
            CDisplayView page(&set);
            page.arrangement().columns = 40, page.arrangement().rows = 30;
            page.arrangement().items.push_back(make(88, 10, 20, 5, 3));
            set.width = 800, set.height = 600;
            page.AdjustCellsForScreen();
            // From 40x30 to 64x48 every value grows by 1.6: row 10 to 16, column 20 to 32, height
            // 5 to 8, and width 3 to 4.8, which is shown as 5.
            QTest::addRow("rescale 40x30 to 64x48") << rect(*page.arrangement().items.front()) << "16,32 8x5";
        }
        {
            Fixture f(64, 48);
            Settings *s = make(22, 2, 3, 4, 5);
            f.add(s);
            // 640x480 pixels over 64x48 cells is 10 pixels a cell, and the window is placed 3
            // pixels inside its cells: column 3 and row 2 give 33 and 23, the far edges at cells 8
            // and 6 give 77 and 57.
            f.page->Attach(f.window);
            auto *text = dynamic_cast<FakeText *>(f.live(s)->window);
            QTest::addRow("item rectangle") << QString("%1 %2 %3 %4").arg(text->x).arg(text->y).arg(text->x + text->w).arg(text->y + text->h)
                                            << "33 23 77 57";
            s->column = 0;
            // An edge item keeps the 3 pixel inset on the right (5 cells minus 3 is 47) but starts
            // at pixel 0 on the left. GetItemRect reads the settings afresh, so changing the
            // column afterwards counts.
            f.live(s)->edgeFlag = true;
            FRect r;
            f.page->arrangement().GetItemRect(*f.live(s), r);
            QTest::addRow("edge item rectangle") << QString("%1 %2").arg(r.left).arg(r.right) << "0 47";
            // Row 48 lies past the last row of a 48 row grid; such an item is moved off the page
            // to -1000, -1000 with no width.
            s->row = 48;
            f.page->arrangement().PositionItem(*f.live(s));
            QTest::addRow("below the grid") << QString("%1 %2 %3").arg(text->x).arg(text->y).arg(text->w) << "-1000 -1000 0";
        }
        {
            Fixture f(10, 10);
            Settings *s = make(88, 0, 0, 4, 4);
            f.add(s);
            f.page->Attach(f.window);
            // Alone on the grid the item keeps its place and size.
            f.page->arrangement().findSpaceForItem(f.live(s));
            QTest::addRow("free grid keeps place") << rect(*s) << "0,0 4x4";
            // Detached and attached again so the page makes a live item for the new settings too;
            // the new item fills rows 2 and 3, so the first one shrinks to the two rows above it.
            f.page->DetachFromWindow();
            f.add(make(88, 2, 0, 2, 4));
            f.page->Attach(f.window);
            f.page->arrangement().findSpaceForItem(f.live(s));
            QTest::addRow("shrinks to 2 high") << rect(*s) << "0,0 2x4";
        }
        {
            CDisplayViewArrangementSet layout;
            auto *a = new CDisplayViewPageSet(&layout);
            a->width = 1000, a->height = 600;
            auto *b = new CDisplayViewPageSet(&layout);
            b->width = 900, b->height = 600;
            layout.pageSets() = {a, b};
            // a is the current set. For 920 wide the widths differ by 80 from a and 20 from b, so
            // b is picked; for 960 they differ by 40 and 60, so a stays.
            layout.setPageset(a);
            QTest::addRow("920 picks 900") << QString::number(layout.FindBestFitPageSet(920, 600) == b) << "1";
            QTest::addRow("960 stays") << QString::number(layout.FindBestFitPageSet(960, 600) == a) << "1";
            b->width = 600, b->height = 1000;
            // A 600x1000 set against a 1000x600 screen differs by 400 in each side, 800 in all;
            // the 1600 expected is that sum doubled for the turned orientation.
            QTest::addRow("orientation doubles") << QString::number(b->SizeDifference(1000, 600)) << "1600";
            b->width = 640, b->height = 320;
            // 640x320 pixels are named 6.4 by 3.2 inches, 100 pixels an inch; in metric 6.4 times
            // 2.54 is 16.256 and 3.2 times 2.54 is 8.128, shown to one decimal.
            QTest::addRow("screen name inch") << QString::fromStdString(b->getScreenName()) << "6.4\" w x 3.2\" h";
            // The units setting is shared by the whole process, so it is put back before the block
            // ends; the rows after it would otherwise read metric names.
            const int32_t units = CUnits::Default->units;
            CUnits::Default->units = CUnits::metric;
            QTest::addRow("screen name cm") << QString::fromStdString(b->getScreenName()) << "16.3cm w x 8.1cm h";
            CUnits::Default->units = units;
        }
        {
            CDisplayViewArrangementSet layout;
            CDisplayViewPageSet set(&layout);
            CDisplayView p1(&set), p2(&set);
            const int p1s[5] = {111, 33, 0, 0, 0}, p2s[5] = {22, 111, 0, 0, 0}, remembered[5] = {111, 22, 0, 0, 0};
            std::memcpy(p1.signature, p1s, sizeof p1s);
            std::memcpy(p2.signature, p2s, sizeof p2s);
            // p1 shares its first entry, 111, with the remembered signature; p2 holds 111 and 22
            // in swapped places. The scores pinned for them are 6 and 2.
            QTest::addRow("signature score 6") << QString::number(p1.compareSignature(remembered)) << "6";
            QTest::addRow("signature score 2") << QString::number(p2.compareSignature(remembered)) << "2";
        }
        {
            Settings *s = make(88, -2, 3, 5, 4);
            // The arguments are read as 10 columns and 8 rows, as the rows below show: row -2
            // starts at 0 and loses the two rows above the grid, 5 high becoming 3.
            s->adjustToFitView(10, 8);
            QTest::addRow("fit negative row") << rect(*s) << "0,3 3x4";
            s->setRect(8, 3, 5, 4);
            // Row 8 is past the last of 8 rows, so nothing of the height is left; column 10 of 10
            // columns loses all its width alike.
            s->adjustToFitView(10, 8);
            QTest::addRow("fit row beyond") << QString::number(s->height) << "0";
            s->setRect(0, 10, 5, 4);
            s->adjustToFitView(10, 8);
            QTest::addRow("fit column beyond") << QString::number(s->width) << "0";
            delete s;
        }
        // A known kind is named by its menu path; an unknown number gets a made-up name of the
        // form type-N.
        QTest::addRow("name of 111") << QString::fromStdString(Kind::getNameOfType(111)) << "Maps:2D Map";
        QTest::addRow("name of 7") << QString::fromStdString(Kind::getNameOfType(7)) << "type-7";
        // A charge of 0.456 is shown as 45 %, so the fraction is cut, not rounded.
        const auto charging = CDisplayViewBattery::texts(DeviceBatteryState{2, 0.456f});
        QTest::addRow("battery charging") << QString::fromStdString(charging.first + " " + charging.second)
                                          << "Battery charging 45%";
        {
            Fixture f(20, 20);
            // All three items cover the same cells; a is on layer 2, b and c both on layer 5.
            Settings *a = make(22, 0, 0, 2, 2, 2), *b = make(23, 0, 0, 2, 2, 5), *c = make(24, 0, 0, 2, 2, 5);
            f.add(a), f.add(b), f.add(c);
            f.page->Attach(f.window);
            QString order;
            // NextItemAt walks the items under a point from the top: higher layers first, and
            // among equal layers the one added later first, hence 24, 23, 22.
            for (auto *i = f.page->NextItemAt(1, 1, nullptr); i; i = f.page->NextItemAt(1, 1, i))
                order += QString::number(i->settings->GetTypeId()) + " ";
            QTest::addRow("stacked items top down") << order << "24 23 22 ";
            // Only a is of kind 22, so the kind list given limits the search to it, whatever lies
            // above it.
            QTest::addRow("findItemAt two rows below") << QString::number(f.page->findItemAt({22}, 3, 15) == f.live(a))
                                                       << "1";
        }
        {
            CDisplayViewArrangementSet layout;
            CDisplayViewPageSet set(&layout);
            CDisplayView page(&set);
            page.arrangement().columns = page.arrangement().rows = 10;
            // A page with no items is named "Empty page"; with one map filling it, the page takes
            // the map's name.
            QTest::addRow("empty page name") << QString::fromStdString(page.getPageName()) << "Empty page";
            page.arrangement().items.push_back(make(111, 0, 0, 10, 10));
            // The first signature entry is cleared before the name is asked for again.
            page.signature[0] = 0;
            QTest::addRow("map page name") << QString::fromStdString(page.getPageName()) << "Maps:2D Map";
        }
    }
    void numericExamples()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // Walks the list of kinds from its head: every id must make an object reporting that same id,
    // with the kind's menu name as the failure message. The count, the first and last ids and the
    // defaults checked pin the order and contents of the table.
    void everyKindIsRegistered()
    {
        int count = 0;
        for (const Kind *k = Kind::head(); k; k = k->next) {
            ++count;
            std::unique_ptr<CSerializable> s(CSerializable::Type::CreateId(k->typeId));
            QVERIFY2(s && s->GetTypeId() == k->typeId, k->menuName);
        }
        QCOMPARE(count, 91);
        QCOMPARE(Kind::head()->typeId, 116);
        const Kind *tail = Kind::head();
        while (tail->next)
            tail = tail->next;
        QCOMPARE(tail->typeId, 94);
        QCOMPARE(Kind::findType(133)->defaultWidth, 600);
        QCOMPARE(Kind::findType(123)->defaultLayer, 7);
    }

    // Kind 22 gets a factory making Marked; the record found for 22 stays the same object with its
    // defaults. Installing fails for an id that is not in the table and for a null factory. The
    // old factory goes back at the end because later slots make kind 22 and expect its usual
    // class.
    void installedFactoryMakesTheKind()
    {
        // A kind whose class lives higher up gets its factory at start-up:
        // layouts read afterwards make that class, the record stays the table's.
        struct Marked : CDisplayView::CItemSettings
        {
            using CItemSettings::CItemSettings;
        };
        const Kind *before = Kind::findType(22);
        const Kind::Factory old = before->factory;
        QVERIFY(Kind::installFactory(22, [](const Kind &t) -> CDisplayView::CItemSettings * { return new Marked(t); }));
        std::unique_ptr<CSerializable> s(CSerializable::Type::CreateId(22));
        QVERIFY(dynamic_cast<Marked *>(s.get()));
        QCOMPARE(Kind::findType(22), before);
        QCOMPARE(before->defaultWidth, 200);
        QVERIFY(!Kind::installFactory(999, old));
        QVERIFY(!Kind::installFactory(22, nullptr));
        QVERIFY(Kind::installFactory(22, old));
    }

    // Bytes that follow row..width in an item section: a four-byte legacy layer, one locked byte
    // and, in newer files, a four-byte stored layer. A stored layer from 1 to 9 wins; 0 falls back
    // to the legacy value, and the rows fit legacy plus 5 (-2 gives 3, 1 gives 6); stored values
    // outside 1..9 are clamped.
    void itemLayers_data()
    {
        QTest::addColumn<QByteArray>("section"); // the item section's fields after row..width
        QTest::addColumn<int>("layer");
        auto fields = [](int legacy, int locked, int stored, bool withStored) {
            QByteArray b;
            b.append(reinterpret_cast<const char *>(&legacy), 4);
            b.append(char(locked));
            if (withStored)
                b.append(reinterpret_cast<const char *>(&stored), 4);
            return b;
        };
        QTest::addRow("stored layer") << fields(-100, 0, 7, true) << 7;
        QTest::addRow("layer 0 uses legacy") << fields(-2, 0, 0, true) << 3;
        QTest::addRow("no layer field") << fields(1, 1, 0, false) << 6;
        QTest::addRow("12 clamps to 9") << fields(0, 0, 12, true) << 9;
        QTest::addRow("-3 clamps to 1") << fields(0, 0, -3, true) << 1;
    }
    // Builds a one-record stream by hand: the serializable signature, a record header of kind id
    // 22 and the section's byte count, then the section itself, which is a 0xBE byte, a four-byte
    // length and the 16 bytes of row 1, column 2, height 3 and width 4 before the fields under
    // test.
    void itemLayers()
    {
        QFETCH(QByteArray, section);
        QFETCH(int, layer);
        QByteArray record;
        const int32_t head[6] = {22, 0, 1, 2, 3, 4};
        record.append(reinterpret_cast<const char *>(head), sizeof head);
        // The length counts the marker and itself (5 bytes), the 16 rectangle bytes and the
        // fields: 30 for a section with a stored layer.
        const uint32_t length = uint32_t(5 + 16 + section.size());
        QByteArray sec;
        sec.append(char(0xBE));
        sec.append(reinterpret_cast<const char *>(&length), 4);
        sec.append(reinterpret_cast<const char *>(head + 2), 16);
        sec.append(section);
        QByteArray bytes;
        const uint32_t signature = CSerializable::kSignature;
        bytes.append(reinterpret_cast<const char *>(&signature), 4);
        const int32_t rec[2] = {22, int32_t(sec.size())};
        bytes.append(reinterpret_cast<const char *>(rec), 8);
        bytes.append(sec);
        CSerializable::InStream in;
        QVERIFY(in.Open(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())));
        // The kind is made from the id in the record header, so the read must give settings of
        // kind 22 with the layer the row expects.
        std::unique_ptr<CSerializable> object(CSerializable::ReadPolymorphic(in));
        auto *s = dynamic_cast<Settings *>(object.get());
        QVERIFY(s);
        QCOMPARE(s->layer, layer);
        QCOMPARE(rect(*s), QString("1,2 3x4"));
    }

    // Reads the shipped layout both through CDisplayViewArrangementSet and through the format
    // script, and checks both against the table below and against each other: four screen layouts
    // in this order, each with the same four named pages and its grid size, and every item's id,
    // layer, row and width.
    void shippedDefaultLayout()
    {
        CDisplayViewArrangementSet layout;
        QVERIFY(layout.ReadFileWithMagic(shippedLayout()));
        const struct
        {
            const char *name;
            int width, height, columns, rows;
        } expected[] = {{"Tablet landscape", 941, 705, 79, 55},
                        {"Tablet portrait", 705, 941, 55, 79},
                        {"Phone landscape", 549, 254, 43, 20},
                        {"Phone portrait", 254, 549, 23, 47}};
        QCOMPARE(layout.pageSets().size(), size_t(4));
        const QJsonArray python = runPython({"read-page-layout", QString::fromStdString(shippedLayout())})
                                      .toObject()["layouts"]
                                      .toArray();
        QCOMPARE(python.size(), 4);
        int i = 0;
        for (CDisplayViewPageSet *set : layout.pageSets()) {
            const auto &e = expected[i];
            const QJsonObject py = python[i++].toObject();
            QCOMPARE(set->name, std::string(e.name));
            QCOMPARE(py["name"].toString(), QString(e.name));
            QCOMPARE(set->width, e.width);
            QCOMPARE(set->height, e.height);
            QCOMPARE(py["width"].toInt(), e.width);
            const char *names[] = {"Map only", "Map with Data", "Speed data", "Nav data"};
            QCOMPARE(set->pages().size(), size_t(4));
            int p = 0;
            for (CDisplayView *page : set->pages()) {
                const QJsonObject pyPage = py["pages"].toArray()[p].toObject();
                QCOMPARE(page->name, std::string(names[p++]));
                QCOMPARE(pyPage["name"].toString(), QString::fromStdString(page->name));
                QCOMPARE(page->arrangement().columns, e.columns);
                QCOMPARE(page->arrangement().rows, e.rows);
                QCOMPARE(pyPage["columns"].toInt(), e.columns);
                const QJsonArray pyItems = pyPage["items"].toArray();
                QCOMPARE(size_t(pyItems.size()), page->arrangement().items.size());
                int k = 0;
                for (Settings *s : page->arrangement().items) {
                    const QJsonObject it = pyItems[k++].toObject();
                    QCOMPARE(it["id"].toInt(), s->GetTypeId());
                    // Every item in the shipped file has -100 in its legacy layer field, so the
                    // layers come from the stored field.
                    QCOMPARE(it["legacy"].toInt(), -100);
                    QCOMPARE(it["layer"].toInt(), s->layer);
                    QCOMPARE(it["row"].toInt(), s->row);
                    QCOMPARE(it["width"].toInt(), s->width);
                    QVERIFY(s->layer >= 1 && s->layer <= 9);
                    // The sums are taken in 64 bits so that a large row or column cannot wrap and
                    // pass the check.
                    QVERIFY(int64_t(s->row) + s->height <= e.rows && int64_t(s->column) + s->width <= e.columns);
                }
            }
            // The first page of each screen layout is a single locked map on layer 3.
            const CDisplayView *mapOnly = set->pages().front();
            QCOMPARE(mapOnly->arrangement().items.size(), size_t(1));
            QCOMPARE(mapOnly->arrangement().items.front()->GetTypeId(), 111);
            QCOMPARE(mapOnly->arrangement().items.front()->layer, 3);
            QVERIFY(mapOnly->arrangement().items.front()->locked);
        }
    }

    void byteIdenticalRoundTrips()
    {
        // The shipped layout, and one with a kind whose settings this version
        // only carries (extra sections after the item section), a static text
        // and a record of an unknown kind in between.
        CDisplayViewArrangementSet layout;
        // Reading the shipped file and writing it again must give its exact bytes.
        QVERIFY(layout.ReadFileWithMagic(shippedLayout()));
        const std::string out = scratch("roundtrip.pstf");
        QVERIFY(layout.WriteFileWithMagic(out));
        QVERIFY(bytesOf(out) == bytesOf(shippedLayout()));

        const QString python = ovtest::sourceDir() + "/tests/core/ovformats.py";
        const QString schema = R"([{"section":["i32","i32"]},{"section":["i32","i32","i32","i32","str"]},
            {"section":["str","i32","i32","i32","i32","i32",{"section":["i32","i32","i32"]},
            {"section":["i32",{"records":{"95":[{"section":["i32","i32","i32","i32","i32"]},{"section":["str","i32"]}],
            "132":[{"section":["i32","i32","i32","i32","i32"]},{"section":["str"]}]}}]}]}])";
        const QString values = R"([[-1920626113,1],[495288892,1,700,500,"S"],["P",95,132,0,0,0,[5,6,3],
            [3,[{"id":95,"values":[[1,2,3,4,0],["kept",42]]},{"id":4242,"raw":"00112233"},
            {"id":132,"values":[[5,6,2,2,0],["hello"]]}]]]])";
        const std::string crafted = scratch("crafted.pstf");
        // The script writes a layout file from a schema and values, with the layout magic passed
        // in; it exits with 0 when done.
        QCOMPARE(QProcess::execute(ovtest::python(), {python, "write-ovtf", schema, values, QString::fromStdString(crafted),
                                               QString::number(CDisplayViewArrangementSet::kLayoutMagic)}),
                 0);
        CDisplayViewArrangementSet mixed;
        QVERIFY(mixed.ReadFileWithMagic(crafted));
        CDisplayView *page = mixed.pageSets().front()->pages().front();
        QCOMPARE(page->arrangement().items.size(), size_t(2)); // the unknown kind is skipped
        // The last item is the static text of kind 132, hence the static_cast, and its text comes
        // from the file.
        QCOMPARE(static_cast<CDisplayViewStaticText::CSettings *>(page->arrangement().items.back())->text,
                 std::string("hello"));
        // Writing, reading and writing again must give identical files, so what survives one round
        // trip stays as it is.
        QVERIFY(mixed.WriteFileWithMagic(out));
        CDisplayViewArrangementSet again;
        QVERIFY(again.ReadFileWithMagic(out));
        const std::string out2 = scratch("roundtrip2.pstf");
        QVERIFY(again.WriteFileWithMagic(out2));
        QVERIFY(bytesOf(out) == bytesOf(out2));
        const QJsonObject decoded = runPython({"read-page-layout", QString::fromStdString(out)}).toObject();
        const QJsonObject first = decoded["layouts"][0]["pages"][0]["items"][0].toObject();
        // The extra section of kind 95 is written back unchanged.
        QVERIFY(first["extra"].toString().contains(QByteArray("kept").toHex()));

        // One page as a .dvpage file matches its original.
        CDisplayView *shipped = layout.pageSets().front()->pages().back();
        const std::string dvpage = scratch("page.dvpage");
        // A page written as a .dvpage with the page magic reads back into an equal arrangement,
        // and the set finds the shipped page as the one matching it.
        QVERIFY(shipped->WriteFile(dvpage, OV_HWND(), CDisplayViewArrangementSet::kPageMagic));
        CDisplayView read(layout.pageSets().front());
        QVERIFY(read.ReadFile(dvpage, OV_HWND(), CDisplayViewArrangementSet::kPageMagic));
        QVERIFY(read.arrangement().Matches(&shipped->arrangement()));
        QCOMPARE(layout.pageSets().front()->FindPageMatching(&read), shipped);
        // A layout file opened as a page fails, since its magic is not the page magic.
        QVERIFY(!read.ReadFile(out, OV_HWND(), CDisplayViewArrangementSet::kPageMagic));
    }

    // Reading does not cap what a file holds, while AddNewPage and AddNewArrangement refuse at
    // these counts.
    void limits()
    {
        // 30 screen layouts and 101 pages in a file: everything is read, and
        // nothing more can be created.
        CDisplayViewArrangementSet big;
        for (int s = 0; s < 30; ++s)
            big.pageSets().push_back(new CDisplayViewPageSet(&big));
        CDisplayViewPageSet *first = big.pageSets().front();
        for (int p = 0; p < 101; ++p)
            first->appendPage(new CDisplayView(first));
        const std::string path = scratch("big.pstf");
        QVERIFY(big.WriteFileWithMagic(path));
        CDisplayViewArrangementSet read;
        QVERIFY(read.ReadFileWithMagic(path));
        QCOMPARE(read.pageSets().size(), size_t(30));
        QCOMPARE(read.pageSets().front()->pages().size(), size_t(101));
        QVERIFY(!read.pageSets().front()->AddNewPage());
        QVERIFY(!read.AddNewArrangement(900, 600));

        CDisplayViewArrangementSet small;
        QVERIFY(small.AddNewArrangement(900, 600));
        CDisplayViewPageSet *set = small.getPageSet();
        // Fills a new set to kMaxPages through AddNewPage; one more must fail.
        while (set->pages().size() < size_t(CDisplayView::kMaxPages))
            QVERIFY(set->AddNewPage());
        QVERIFY(!set->AddNewPage());

        // A count larger than the file ends the read instead of making pages.
        std::vector<uint8_t> bytes = bytesOf(path);
        const int32_t huge = 0x7fffffff;
        // The four bytes at offset 22 of the written file are taken as a count and set to the
        // largest int32.
        std::memcpy(bytes.data() + 4 + 9 + 5 + 4, &huge, 4);
        write_to_file(path, bytes);
        CDisplayViewArrangementSet hostile;
        QVERIFY(!hostile.ReadFileWithMagic(path));
        // The failed read stops early: at most 31 screen layouts are made.
        QVERIFY(hostile.pageSets().size() <= 31);
    }

    void unreadableLayoutIsKept()
    {
        // Starts from an empty application directory so that only the files written here are
        // found.
        QDir(QString::fromStdString(getAppDirectory())).removeRecursively();
        const std::string path = CDisplayViewArrangementSet::layoutPath();
        // The backup holds one screen layout of one named page.
        CDisplayViewArrangementSet saved;
        QVERIFY(saved.AddNewArrangement(900, 600));
        saved.getPageSet()->getCurrentPage()->name = "Backed up";
        QVERIFY(saved.WriteFileWithMagic(CDisplayViewArrangementSet::backupPath()));
        // Written as the live layout: bytes that are no layout the reader accepts.
        write_to_file(path, std::string("\x49\xF2\xAC\x73garbage that is no layout"));

        Boxes boxes;
        CDisplayViewArrangementSet layout;
        // The live file fails to read, so the backup is loaded, one box tells the user of it, and
        // the unreadable file is kept under a page_layout.pstf.bad- name with its bytes unchanged.
        layout.loadInitialLayout();
        QCOMPARE(layout.getPageSet()->getCurrentPage()->name, std::string("Backed up"));
        // QTRY_COMPARE gives the box time to come after loadInitialLayout returns.
        QTRY_COMPARE(boxes.texts.size(), size_t(1));
        QVERIFY(QString::fromStdString(boxes.texts.front()).contains("backup"));
        const QStringList kept = QDir(QString::fromStdString(getAppDirectory())).entryList({"page_layout.pstf.bad-*"});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(read_whole_file(getAppDirectory() + "/" + kept.front().toStdString()),
                 std::string("\x49\xF2\xAC\x73garbage that is no layout"));

        // Without a backup the default layout comes.
        ::unlink(CDisplayViewArrangementSet::backupPath().c_str());
        write_to_file(path, std::string("\x49\xF2\xAC\x73more garbage"));
        CDisplayViewArrangementSet second;
        // With the backup gone the default layout of four screen layouts is loaded, and the second
        // bad file gets a name of its own beside the first.
        second.loadInitialLayout();
        QCOMPARE(second.pageSets().size(), size_t(4));
        QCOMPARE(QDir(QString::fromStdString(getAppDirectory())).entryList({"page_layout.pstf.bad-*"}).size(), 2);
    }

    // "Revert to Saved Layout" and "Restore Default Layout" replace the live
    // layout in one step: when the copy fails part way (here its source is a
    // folder, which opens but does not read), the layout the user had is
    // still there, whole, and no temporary file is left beside it.
    void failedReplacementKeepsTheLayout_data()
    {
        QTest::addColumn<bool>("revert");
        QTest::newRow("revert to saved") << true;
        QTest::newRow("restore default") << false;
    }
    // The live layout is written and its bytes kept; the source the chosen command copies from
    // (the backup or the bundled default) is replaced by a folder. After the command the folder is
    // removed again so it cannot reach later slots, and the live file must be unchanged, still
    // show the "Live" page, and have no leftover beside it.
    void failedReplacementKeepsTheLayout()
    {
        QFETCH(bool, revert);
        QDir(QString::fromStdString(getAppDirectory())).removeRecursively();
        const std::string path = CDisplayViewArrangementSet::layoutPath();
        CDisplayViewArrangementSet live;
        QVERIFY(live.AddNewArrangement(900, 600));
        live.getPageSet()->getCurrentPage()->name = "Live";
        QVERIFY(live.WriteFileWithMagic(path));
        const std::vector<uint8_t> before = bytesOf(path);

        const std::string source =
            revert ? CDisplayViewArrangementSet::backupPath() : getBundleFilepath("default_page_layout", "pstf");
        QFile::remove(QString::fromStdString(source));
        // mkpath makes both the folder and a subfolder inside it.
        QVERIFY(QDir().mkpath(QString::fromStdString(source + "/inside")));
        CDisplayViewArrangementSet layout;
        if (revert)
            layout.revertToSavedLayout(0, 0);
        else
            layout.restoreDefaultLayout(0, 0);
        QDir(QString::fromStdString(source)).removeRecursively();

        QVERIFY(bytesOf(path) == before);
        QCOMPARE(layout.getPageSet()->getCurrentPage()->name, std::string("Live"));
        // The pattern needs at least one character after .pstf, so the layout file itself does not
        // match; QDir::Hidden lists names starting with a dot as well.
        const QStringList left = QDir(QString::fromStdString(getAppDirectory()))
                                     .entryList({"*page_layout.pstf?*"}, QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
    }

    void savesOnlyWhatChanged()
    {
        QDir(QString::fromStdString(getAppDirectory())).removeRecursively();
        CDisplayViewArrangementSet layout;
        // Loading with no file writes the default layout to the layout path.
        layout.loadInitialLayout(); // the default layout
        QVERIFY(fileExists(CDisplayViewArrangementSet::layoutPath()));
        ::unlink(CDisplayViewArrangementSet::layoutPath().c_str());
        // With nothing changed the save returns true but does not write the layout again; only the
        // current page file of 20 bytes is written.
        QVERIFY(layout.save_layout_if_changed());
        QVERIFY(!fileExists(CDisplayViewArrangementSet::layoutPath()));
        QCOMPARE(bytesOf(CDisplayViewArrangementSet::currentPagePath()).size(), size_t(20));
        // Switching to the set best for 700x940 and marking its page modified makes the next save
        // write the layout file.
        layout.setBestPagesetForWindowSize(700, 940);
        layout.getPageSet()->getCurrentPage()->modified = true;
        QVERIFY(layout.save_layout_if_changed());
        QVERIFY(fileExists(CDisplayViewArrangementSet::layoutPath()));
    }

    // On a 4x4 grid the old item fills every cell, so a full page item on its layer leaves it
    // nowhere; it is dropped, leaving one item, and one box names a kind.
    void unplaceableItemIsReported()
    {
        Fixture f(4, 4);
        Settings *small = make(22, 0, 0, 4, 4);
        f.add(small);
        f.page->Attach(f.window);
        Boxes boxes;
        // A full-page item on the same layer covers it wholly: the old item
        // has nowhere to go.
        CDisplayView::CItem *big = f.page->AddItem(Kind::findType(23), 0, 0, 4, 4, 5);
        QVERIFY(big);
        QCOMPARE(f.page->arrangement().items.size(), size_t(1));
        QCOMPARE(boxes.texts.size(), size_t(1));
        QVERIFY(QString::fromStdString(boxes.texts.front()).contains("Goto:Distance"));
    }

    // A new layout has a set with a current page; with one page nextPage and previousPage both
    // give it.
    void pagesOfASet()
    {
        CDisplayViewArrangementSet layout;
        CDisplayViewPageSet *set = layout.getPageSet();
        CDisplayView *first = set->getCurrentPage(); // a set always shows a page
        QCOMPARE(set->nextPage(), first);
        QCOMPARE(set->previousPage(), first);
        QVERIFY(set->AddNewPage());
        QVERIFY(set->AddNewPage());
        std::vector<CDisplayView *> pages(set->pages().begin(), set->pages().end());
        // AddNewPage makes the new page current: after two, the third.
        QCOMPARE(set->getCurrentPage(), pages[2]);
        QCOMPARE(set->nextPage(), pages[0]);
        // previousPage giving the third page shows nextPage moved the current page to the first;
        // from there it wraps back.
        QCOMPARE(set->previousPage(), pages[2]);
        set->RemoveCurrentPage(); // the third: the second becomes current
        QCOMPARE(set->getCurrentPage(), pages[1]);
        set->setPage(pages[0]);
        set->RemoveCurrentPage(); // the first: the next becomes current
        QCOMPARE(set->getCurrentPage(), pages[1]);
        set->RemoveCurrentPage(); // never the last one
        QCOMPARE(set->pages().size(), size_t(1));

        // A page set of no pages, and a file from before the magic.
        CDisplayViewArrangementSet empty;
        empty.pageSets().push_back(new CDisplayViewPageSet(&empty));
        const std::string path = scratch("nomagic.pstf");
        // Magic 0 writes the file without a magic; ReadFileWithMagic still reads it.
        QVERIFY(empty.WriteFile(path, OV_HWND(), 0));
        CDisplayViewArrangementSet read;
        QVERIFY(read.ReadFileWithMagic(path));
        QCOMPARE(read.pageSets().front()->pages().size(), size_t(0));
        // A set read with no pages gets one when its current page is asked for, so the count goes
        // from 0 to 1.
        QVERIFY(read.getPageSet()->getCurrentPage());
        QCOMPARE(read.pageSets().front()->pages().size(), size_t(1));
    }

    // Each kind's window starts with its own texts once attached, the blank kind gets a live item
    // but no window, and a battery state sent through the datasource updates the battery window at
    // once.
    void itemsOfThisPart()
    {
        Fixture f(20, 20);
        auto *text = static_cast<CDisplayViewStaticText::CSettings *>(make(132, 0, 0, 4, 4));
        Settings *hint = make(69, 5, 0, 4, 4), *battery = make(121, 10, 0, 4, 4), *blank = make(88, 15, 0, 4, 4);
        Settings *later = make(42, 0, 10, 4, 4);
        for (Settings *s : {static_cast<Settings *>(text), hint, battery, blank, later})
            f.add(s);
        f.page->Attach(f.window);
        auto window = [&](Settings *s) { return dynamic_cast<FakeText *>(f.live(s)->window); };
        QCOMPARE(window(text)->value, std::string("Custom Text"));
        QCOMPARE(window(hint)->title, std::string("Hint: To change data"));
        QCOMPARE(window(hint)->value, std::string("Menu > Edit Layout"));
        QCOMPARE(window(battery)->title, std::string("Battery unknown"));
        QCOMPARE(window(battery)->value, std::string("---"));
        QVERIFY(f.live(blank) && !f.live(blank)->window);
        DeviceBatteryState full{3, 1.0f};
        // A state of 3 with charge 1.0 shows as "Battery full" at 100 %, where 2 showed as
        // charging.
        Listener<DeviceBatteryState>::pDatasource->Dispatch(&full);
        QCOMPARE(window(battery)->title, std::string("Battery full"));
        QCOMPARE(window(battery)->value, std::string("100%"));
        QCOMPARE(window(later)->title, std::string("GPS: Speed over Ground"));

        auto *item = static_cast<CDisplayViewStaticText *>(f.live(text));
        // An empty text is refused: the settings keep their text and the page stays unmodified.
        item->changeText("");
        QCOMPARE(text->text, std::string("Custom Text"));
        QVERIFY(!f.page->modified);
        // A real change shows in the window and marks the page modified.
        item->changeText("Harbour");
        QCOMPARE(window(text)->value, std::string("Harbour"));
        QVERIFY(f.page->modified);

        // In add mode a new item lands above the item under it.
        f.page->addMode = true;
        // The new item sits on the blank item (rows 15 to 18, layer 5); asked for layer 0 in add
        // mode it goes one above, to 6.
        CDisplayView::CItem *above = f.page->AddItem(Kind::findType(22), 16, 1, 2, 2, 0);
        QCOMPARE(above->settings->layer, 6);
    }

    void pushesAsideAndReindexes()
    {
        Fixture f(10, 10);
        Settings *other = make(22, 0, 0, 4, 4);
        f.add(other);
        f.page->Attach(f.window);
        // Covering more than 40 % of a same-layer item moves that item.
        f.page->AddItem(Kind::findType(23), 0, 0, 4, 5, 5);
        QCOMPARE(f.page->arrangement().items.size(), size_t(2));
        QVERIFY(!RectsOverlap(other->cellRect(), f.page->arrangement().items.back()->cellRect()));

        // Maps are numbered largest and nearest the top left first.
        auto *small = static_cast<CIndexedItemSettings *>(make(111, 5, 5, 2, 2));
        auto *large = static_cast<CIndexedItemSettings *>(make(111, 0, 0, 6, 6));
        f.page->arrangement().items.push_back(small);
        f.page->arrangement().items.push_back(large);
        f.set->ReIndexItems();
        QCOMPARE(large->index(), 0);
        QCOMPARE(small->index(), 1);
    }
};

int main(int argc, char **argv)
{
    // Called before the application object is made and before any test asks for a path.
    ovtest::isolateUserFolders();
    // A core application only: no window system is needed, and boxes are recorded through Boxes.
    QCoreApplication app(argc, argv);
    tst_PageLayout test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PageLayout.moc"
