// The map list, the map details and the bulk download through their real
// QML, over charts written at test time and the loopback rig as map shop and
// chunk server: scopes and search, the sort orders and their setting after a
// restart, "Old Editions", the shop's requests, a failed request and "Try
// again", replies to a closed list, the details of a folder with its size on
// disk, deleting (a built-in chart kept, a read-only chart reported and kept
// listed), corridor and whole-chart downloads with the chunk outlines they
// leave, and the Done button that drops only those outlines from the track list.
#include "dialogs/Dlg_license_login.h"
#include "dialogs/Dlg_map_details.h"
#include "dialogs/Dlg_map_list.h"

#include "../catalogue/ChartFixture.h"
#include "../charts/ChunkFixture.h"

#include "catalogue/ChartList.h"
#include "catalogue/MapShop.h"
#include "catalogue/SelectMapTypes.h"
#include "catalogue/ZentileDownloader.h"
#include "core/ActionSheetMenu.h"
#include "core/PersistantData.h"
#include "core/file_utils.h"
#include "core/formatMessage.h"
#include "core/utils.h"
#include "ui/Dialog.h"
#include "core/platform_utils.h"
#include "overlays/OverlayServices.h"
#include "overlays/TrackManager.h"
#include "overlays/UserAccount.h"
#include "ui/Dlg_progress.h"
#include "ui/TreeModel.h"

#include "support/RealDialogs.h"
#include "support/ShopRig.h"
#include "support/TestShell.h"
#include "support/TestSupport.h"

#include <QDataStream>
#include <QDirIterator>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <algorithm>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

const char *const kShop = "shop.orvane.invalid";
const char *const kChunks = "chunks.test";
const char *const kRemote = "/mapchunks/coastal.zt3";

using Offer = ovtest::ShopOffer;

chartfixture::Spec chartBox(double west, double east, double south, double north)
{
    chartfixture::Spec spec;
    spec.west = west;
    spec.east = east;
    spec.south = south;
    spec.north = north;
    return spec;
}

// Waits until the frame of a dialog, of either size kind, has opened.
bool waitMapDialogOpen(QQuickItem *dialog)
{
    QQuickItem *frame = nullptr;
    for (const char *name : {"dlgFixedSize", "dlgVariableSize"})
        if (!frame && dialog)
            frame = dialog->findChild<QQuickItem *>(name, Qt::FindDirectChildrenOnly);
    return frame && ovtest::waitUntil([frame] { return !frame->property("isTransitioning").toBool(); },
                                      ovtest::kHangMs);
}

template <class T>
bool waitGone(const QPointer<T> &dialog)
{
    return ovtest::waitUntil([&dialog] { return dialog.isNull(); }, ovtest::kHangMs);
}

QStringList labels(const TreeViewNode *node)
{
    QStringList out;
    if (!node)
        return {"(none)"};
    for (int i = 0; i < node->count(); ++i)
        out << QString::fromStdString(node->childNode(i)->label);
    return out;
}

TreeViewNode *child(TreeViewNode *node, const QString &path)
{
    for (const QString &part : path.split(':')) {
        TreeViewNode *next = nullptr;
        for (int i = 0; node && i < node->count(); ++i)
            if (QString::fromStdString(node->childNode(i)->label) == part)
                next = node->childNode(i);
        node = next;
    }
    return node;
}

// Every chart node below `node`, in tree order.
QStringList chartTitles(TreeViewNode *node)
{
    QStringList out;
    for (const CChartOutline *c : CDlg_map_list::chartsUnder(node))
        out << QString::fromStdString(c->title);
    return out;
}

} // namespace

class tst_MapList : public QObject
{
    Q_OBJECT
    std::unique_ptr<ovtest::ShopRig> m_shop;
    ovtest::Rig *m_rig = nullptr;
    std::unique_ptr<ovtest::TestShell> m_shell;
    std::unique_ptr<CChartList> m_list;
    std::unique_ptr<QQuickItem> m_anchor;
    ovtest::HostWindowSession m_session;
    std::vector<CMessageBoxRequest> m_boxes;
    std::vector<std::unique_ptr<CActionSheetMenu>> m_menus;
    MessageBoxPresenter m_oldBoxes;
    MenuPresenter m_oldMenus;
    chunkfixture::Image m_image; // 3 x 2 chunks
    std::vector<unsigned char> m_store;
    QString m_data;
    // The view over the Solent charts; its centre is the centre of "Chart 10".
    const CBounds m_view{-1.2, -1.0, 50.75, 50.85};
    // What the completion callback of the last list was handed.
    QStringList m_chosen;

    QString ovs() const { return QString::fromStdString(CChartList::getOVSfolder()); }
    QString chartPath(const QString &name) const { return ovs() + "/solent/" + name + ".ztl"; }
    QString builtinPath() const { return QString::fromStdString(getBundleDirectory()) + "/builtin_chart.ztl"; }
    QString chunkedPath() const { return ovs() + "/chunked/coastal.ztl"; }

    void writeCharts()
    {
        QDir(ovs()).removeRecursively();
        QFile::remove(builtinPath());
        chartfixture::Spec big = chartBox(-1.3, -0.9, 50.4, 50.8);
        big.title = "Big";
        big.mapType = "Nautical|Charts";
        chartfixture::Spec nine = chartBox(-1.5, -0.7, 50.6, 51.2);
        nine.title = "Chart 9";
        nine.mapType = "Nautical|Charts";
        chartfixture::Spec ten = chartBox(-1.12, -1.08, 50.78, 50.82);
        ten.title = "Chart 10";
        ten.mapType = "Nautical|Charts";
        chartfixture::Spec fiji = chartBox(179.5, 179.9, -17.0, -16.6);
        fiji.title = "Taveuni";
        fiji.mapType = "Topo";
        chartfixture::Spec builtin = chartBox(10.0, 11.0, 40.0, 41.0);
        builtin.title = "Built In";
        builtin.mapType = "Nautical|Charts";
        QVERIFY(chartfixture::write(chartPath("big"), big));
        QVERIFY(chartfixture::write(chartPath("nine"), nine));
        QVERIFY(chartfixture::write(chartPath("ten"), ten));
        QVERIFY(chartfixture::write(ovs() + "/fiji.ztl", fiji));
        QVERIFY(chartfixture::write(builtinPath(), builtin));
        m_list->Refresh();
    }

    bool writeChunked()
    {
        QDir().mkpath(ovs() + "/chunked");
        const bool ok = chunkfixture::writeChart(m_data, m_image, chunkedPath(),
                                                 std::string("https://") + kChunks + kRemote);
        m_list->Refresh();
        return ok;
    }

    bool writeReply(int32_t status, const std::vector<int32_t> *owned, const std::vector<Offer> &offers)
    {
        return m_shop->writeReply(status, owned, offers);
    }

    QList<ovtest::Rig::Request> shopPosts()
    {
        QList<ovtest::Rig::Request> out;
        for (const auto &r : m_rig->requests())
            if (r.path == COnlineMapList::kServicePath)
                out << r;
        return out;
    }

    CDlg_map_list *open(const CBounds &area, const std::string &current = {})
    {
        CDlg_map_list *dlg = CDlg_map_list::showMapList(
            OV_HWND(m_anchor.get()), area, current, [this](const std::string &path) {
                m_chosen << QString::fromStdString(path);
            });
        if (!dlg || !waitMapDialogOpen(dlg) || !dlg->treeModel)
            return nullptr;
        return dlg;
    }

    // Presses a QML button of a dialog by its object name.
    static bool press(QObject *dialog, const char *name)
    {
        QQuickItem *button = ovtest::itemNamed(dialog, name);
        return button && button->isVisible() && QMetaObject::invokeMethod(button, "clicked");
    }

    // Chooses an entry of the last menu shown.
    bool chooseMenu(const QString &path)
    {
        if (m_menus.empty())
            return false;
        std::unique_ptr<CActionSheetMenu> menu = std::move(m_menus.back());
        m_menus.clear();
        TreeViewNode *node = &menu->root;
        for (const QString &part : path.split(':')) {
            TreeViewNode *next = nullptr;
            for (TreeViewNode *c : node->children)
                if (QString::fromStdString(c->label) == part)
                    next = c;
            if (!next)
                return false;
            node = next;
        }
        auto *entry = dynamic_cast<CActionSheetItem *>(node);
        if (!entry)
            return false;
        entry->itemClicked();
        return true;
    }

    bool waitIdle(CDlg_map_list *dlg)
    {
        return ovtest::waitUntil([&] { return !m_shell->appBusy(); }, ovtest::kHangMs) && dlg;
    }

    void select(CDlg_map_list *dlg, TreeViewNode *node)
    {
        dlg->itemSelected(dlg->treeModel->getIndex(node), m_anchor.get());
    }

    CDlg_map_details *openDetails(CDlg_map_list *dlg, TreeViewNode *node)
    {
        QQuickItem *anchor = ovtest::itemNamed(dlg, "mapTree");
        dlg->clickedItemButton(dlg->treeModel->getIndex(node), anchor ? anchor : m_anchor.get());
        CDlg_map_details *details = COVDialog::findLive<CDlg_map_details>();
        return details && waitMapDialogOpen(details) ? details : nullptr;
    }

    // The chunk outline tracks in the track list, not deleted.
    std::vector<COverlayTrack *> outlines()
    {
        std::vector<COverlayTrack *> out;
        for (COverlayTrack *t : g_track_manager)
            if (!t->isDeleted() && t->unsaved)
                out.push_back(t);
        return out;
    }

    // The corners a chunk outline must have: row `row`'s chunks `first` to
    // `last`, 50 pixels inside, as (longitude, latitude).
    std::vector<Vertex> expectedOutline(int row, int first, int last)
    {
        std::unique_ptr<CZentile3> chart(chunkfixture::openChunked(chunkedPath()));
        if (!chart)
            return {};
        const int side = CZentile::CChunkFile::kChunkSide;
        const int xs[5] = {first * side + 50, (last + 1) * side - 50, (last + 1) * side - 50, first * side + 50,
                           first * side + 50};
        const int ys[5] = {row * side + 50, row * side + 50, (row + 1) * side - 50, (row + 1) * side - 50,
                           row * side + 50};
        std::vector<Vertex> out;
        for (int i = 0; i < 5; ++i) {
            double lat = 0, lon = 0;
            chart->xy_to_latlong(xs[i], ys[i], lat, lon);
            out.emplace_back(lon, lat);
        }
        return out;
    }

    static std::vector<Vertex> corners(const COverlayTrack *t)
    {
        std::vector<Vertex> out;
        // A section after the first begins with the last point of the one before.
        for (const CTrackSection *s : t->sections)
            for (int i = s == t->sections.front() ? 0 : 1; i < s->count; ++i)
                out.emplace_back(s->points[i].lon, s->points[i].lat);
        return out;
    }

    static bool sameCorners(const std::vector<Vertex> &a, const std::vector<Vertex> &b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::fabs(a[i].x - b[i].x) > 1e-9 || std::fabs(a[i].y - b[i].y) > 1e-9)
                return false;
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::trapQmlWarnings();
        ovtest::isolateUserFolders();
        PersistantData::LoadAll("maplist");
        installDialogPresenters();
        QVERIFY(m_session.start());
        m_data = QFINDTESTDATA("../data/charts");
        m_image = chunkfixture::coastal(m_data, 3);
        QVERIFY(chartmaker::writeZt3(m_image.pixels, m_image.width, m_image.height, {}, m_store));
        m_shop = std::make_unique<ovtest::ShopRig>(kShop, QStringList{kChunks});
        QVERIFY(m_shop->isReady());
        m_rig = &m_shop->rig();
        QVERIFY(QDir().mkpath(m_shop->servedPath("mapchunks")));
        QVERIFY(chunkfixture::writeBytes(m_shop->servedPath("mapchunks/coastal.zt3"), m_store));
        QVERIFY(PersistantData::SetValue("CServiceHosts:chunk_server_host", kChunks));
        m_shell = std::make_unique<ovtest::TestShell>();
        m_list = std::make_unique<CChartList>();
        p_chart_list = m_list.get();
        m_anchor = std::make_unique<QQuickItem>();
        m_anchor->setSize(QSizeF(40, 40));
        ovtest::DialogHost::instance().adopt(m_anchor.get());
        ovtest::DialogHost::instance().window()->resize(900, 900);
        m_oldBoxes = setMessageBoxPresenter([this](CMessageBoxRequest &box) { m_boxes.push_back(box); });
        m_oldMenus = setMenuPresenter([this](std::unique_ptr<CActionSheetMenu> menu, OV_HWND) {
            m_menus.push_back(std::move(menu));
        });
    }

    void cleanupTestCase()
    {
        setMessageBoxPresenter(std::move(m_oldBoxes));
        setMenuPresenter(std::move(m_oldMenus));
        p_chart_list = nullptr;
    }

    void init()
    {
        m_rig->clear();
        m_boxes.clear();
        m_menus.clear();
        m_chosen.clear();
        CChartOutline::CSortedPointer::sort_by = 1;
        CChartOutline::CSortedPointer::reverse_sort = false;
        writeCharts();
    }

    void cleanup()
    {
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        QVERIFY(ovtest::waitUntil([] { return COVDialog::liveDialogs().empty(); }, ovtest::kHangMs));
        QVERIFY(ovtest::waitUntil([this] { return !m_shell->appBusy(); }, ovtest::kHangMs));
        doneButton().ClearDoneButtonCallback();
        g_track_manager.ClearAll();
    }

    // The view's charts, then everywhere, a search by title, the chart
    // chosen and handed to the opener; a rejected list hands an empty path,
    // and a list opened without a view starts with every chart.
    void scopesAndChoice()
    {
        CDlg_map_list *dlg = open(m_view, chartPath("nine").toStdString());
        QVERIFY(dlg);
        QVERIFY(!dlg->showing_all);
        TreeViewNode *root = &dlg->treeModel->root;
        QCOMPARE(labels(root), QStringList{"Nautical"});
        QCOMPARE(chartTitles(root), (QStringList{"Chart 10", "Big", "Chart 9"}));
        // The chart in use is the selected row, its branch open.
        TreeViewNode *nine = child(root, "Nautical:Charts:Chart 9");
        QVERIFY(nine && nine->selected);
        QVERIFY(child(root, "Nautical:Charts")->expanded);
        QCOMPARE(QString::fromStdString(nine->button.toStdString()), QString(CDlg_map_list::kInfoIcon));

        QVERIFY(press(dlg, "everywhere"));
        QVERIFY(dlg->showing_all);
        QVERIFY(ovtest::itemNamed(dlg, "searchRow")->isVisible());
        QCOMPARE(labels(root), (QStringList{"Nautical", "Topo"}));
        QCOMPARE(chartTitles(root), (QStringList{"Chart 10", "Big", "Chart 9", "Built In", "Taveuni"}));
        QVERIFY(ovtest::keepScreenshot("map_list_everywhere"));
        QQuickItem *field = ovtest::itemNamed(dlg, "searchField");
        QQuickItem *search = ovtest::itemNamed(dlg, "searchButton");
        field->setProperty("text", "ch");
        QVERIFY(!search->isEnabled()); // three characters at least
        field->setProperty("text", "chart");
        QVERIFY(search->isEnabled());
        QVERIFY(press(dlg, "searchButton"));
        QCOMPARE(chartTitles(root), (QStringList{"Chart 10", "Chart 9"}));
        // Emptied, the field lists everything again.
        field->setProperty("text", "");
        QCOMPARE(chartTitles(root).size(), 5);

        QVERIFY(press(dlg, "currentView"));
        QVERIFY(!dlg->showing_all);
        QVERIFY(!ovtest::itemNamed(dlg, "searchRow")->isVisible());
        QPointer<CDlg_map_list> guard(dlg);
        select(dlg, child(root, "Nautical:Charts:Big"));
        QVERIFY(waitGone(guard));
        QCOMPARE(m_chosen, QStringList{chartPath("big")});

        m_chosen.clear();
        dlg = open(m_view, chartPath("nine").toStdString());
        QVERIFY(dlg);
        guard = dlg;
        // A category is not a chart: nothing happens.
        select(dlg, child(&dlg->treeModel->root, "Nautical"));
        QVERIFY(guard && !dlg->closed);
        dlg->closeDialog(1);
        QVERIFY(waitGone(guard));
        QCOMPARE(m_chosen, QStringList{QString()});

        dlg = open(CBounds());
        QVERIFY(dlg);
        QVERIFY(dlg->showing_all);
        QCOMPARE(chartTitles(&dlg->treeModel->root).size(), 5);
    }

    // Each sort of the menu, reversed or not; the choice is in the settings
    // file at once and orders the next list after a restart.
    void sortOrders_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("reversed");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("by name") << "Sort:By Name" << false << QStringList{"Big", "Chart 9", "Chart 10"};
        QTest::newRow("by name, reversed") << "Sort:By Name" << true << QStringList{"Chart 10", "Chart 9", "Big"};
        QTest::newRow("by scale") << "Sort:By Scale" << false << QStringList{"Chart 10", "Big", "Chart 9"};
        QTest::newRow("by scale, reversed") << "Sort:By Scale" << true << QStringList{"Chart 9", "Big", "Chart 10"};
        QTest::newRow("by distance") << "Sort:By Distance" << false << QStringList{"Chart 10", "Chart 9", "Big"};
        QTest::newRow("by distance, reversed") << "Sort:By Distance" << true
                                               << QStringList{"Big", "Chart 9", "Chart 10"};
    }
    void sortOrders()
    {
        QFETCH(QString, entry);
        QFETCH(bool, reversed);
        QFETCH(QStringList, order);
        CDlg_map_list *dlg = open(m_view);
        QVERIFY(dlg);
        QVERIFY(QMetaObject::invokeMethod(dlg, "menuButtonClicked", Q_ARG(QQuickItem *, m_anchor.get())));
        QVERIFY(chooseMenu(entry));
        if (reversed) {
            dlg->menuButtonClicked(m_anchor.get());
            QVERIFY(chooseMenu("Sort:Reversed"));
        }
        QCOMPARE(chartTitles(&dlg->treeModel->root), order);
        // The menu shows the choice.
        dlg->menuButtonClicked(m_anchor.get());
        QCOMPARE(m_menus.size(), size_t(1));
        TreeViewNode *shown = child(&m_menus.back()->root, entry);
        QVERIFY(shown);
        QCOMPARE(shown->appearance, 5);
        m_menus.clear();
        dlg->closeDialog(1);

        const int sortBy = CChartOutline::CSortedPointer::sort_by;
        auto file = ovtest::settingsFileValues();
        QCOMPARE(ovtest::storedInt(file["CChartOutline::CSortedPointer:sort_by"]), sortBy);
        // A restart: the settings come from the file alone.
        CChartOutline::CSortedPointer::sort_by = 1;
        CChartOutline::CSortedPointer::reverse_sort = false;
        PersistantData::LoadAll(PersistantData::appname);
        QCOMPARE(CChartOutline::CSortedPointer::sort_by, sortBy);
        QCOMPARE(CChartOutline::CSortedPointer::reverse_sort, reversed);
        dlg = open(m_view);
        QVERIFY(dlg);
        QCOMPARE(chartTitles(&dlg->treeModel->root), order);
    }

    // Folders before charts, "Old Editions" after the other folders of its
    // level in either direction; "Show Folders" groups by folder and is
    // forgotten with the list.
    void foldersAndOldEditions()
    {
        g_user_account.user_name.clear();
        const std::vector<int32_t> none;
        QVERIFY(writeReply(0, &none,
                           {{"Harbour", 0.005f, "Nautical|Charts", "/OVS/n/h.ztl", 0},
                            {"Topo 10", 0.02f, "Topo", "/OVS/t/topo10.ztl", 0},
                            {"Old Topo", 0.03f, "Topo|2016", "/OVS/t/old.ztl", 0},
                            {"Loose", 0.001f, "", "/OVS/loose.ztl", 0}}));
        CDlg_map_list *dlg = open(m_view);
        QVERIFY(dlg);
        QVERIFY(press(dlg, "shop"));
        QVERIFY(waitIdle(dlg));
        TreeViewNode *root = &dlg->treeModel->root;
        QCOMPARE(labels(root), (QStringList{"Nautical", "Topo", "Old Editions", "Loose"}));
        QVERIFY(root->button.isEmpty()); // no info button in the shop
        dlg->menuButtonClicked(m_anchor.get());
        QVERIFY(chooseMenu("Sort:Reversed"));
        QCOMPARE(labels(root), (QStringList{"Topo", "Nautical", "Old Editions", "Loose"}));
        // By distance in the shop: by name.
        dlg->menuButtonClicked(m_anchor.get());
        QVERIFY(!child(&m_menus.back()->root, "Show Folders")); // a device entry only
        QVERIFY(chooseMenu("Sort:By Distance"));
        QCOMPARE(labels(root), (QStringList{"Topo", "Nautical", "Old Editions", "Loose"}));

        QVERIFY(press(dlg, "mapsOnDevice"));
        dlg->menuButtonClicked(m_anchor.get());
        QVERIFY(chooseMenu("Show Folders"));
        QCOMPARE(chartTitles(root), (QStringList{"Big", "Chart 9", "Chart 10"}));
        // Charts by file, farthest first (by distance, reversed).
        QCOMPARE(labels(root), (QStringList{"big.ztl", "nine.ztl", "ten.ztl"}));
        dlg->closeDialog(1);
        dlg = open(m_view);
        QVERIFY(!dlg->show_folders);
        QCOMPARE(labels(&dlg->treeModel->root), QStringList{"Nautical"});
    }

    // The shop's requests: the view's corners south-west, south-east,
    // north-east, north-west; a search of two characters or more; none for
    // one; the user's own maps by user name. A failed request shows
    // "Connection Error", and "Try again" asks again.
    void shopRequests()
    {
        g_user_account.user_name = "walker";
        const std::vector<int32_t> owned{17};
        QVERIFY(writeReply(0, &owned,
                           {{"Harbour", 0.005f, "Nautical|Charts", "/OVS/n/h.ztl", 0},
                            {"Topo 2", 0.015f, "Topo", "/OVS/t/topo2.ztl", 17},
                            {"Bought", 0.02f, "Topo", "/OVS/t/bought.ztl", 99}}));
        CDlg_map_list *dlg = open(m_view);
        QVERIFY(dlg);
        QVERIFY(press(dlg, "shop"));
        QVERIFY(waitIdle(dlg));
        QCOMPARE(shopPosts().size(), 1);
        {
            QDataStream in(shopPosts().last().body);
            in.setByteOrder(QDataStream::LittleEndian);
            in.setFloatingPointPrecision(QDataStream::DoublePrecision);
            qint32 kind, version, count;
            in >> kind >> version >> count;
            QCOMPARE(kind, 101);
            QCOMPARE(count, 4);
            QList<double> pts;
            for (int i = 0; i < 8; ++i) {
                double v;
                in >> v;
                pts << v;
            }
            QCOMPARE(pts, (QList<double>{50.75, -1.2, 50.75, -1.0, 50.85, -1.0, 50.85, -1.2}));
        }
        QCOMPARE(labels(child(&dlg->treeModel->root, "Topo")), (QStringList{"Topo 2", "Bought"}));

        // Everywhere: a search of 2 characters goes out, one does not.
        QVERIFY(press(dlg, "everywhere"));
        QVERIFY(waitIdle(dlg));
        m_rig->clear();
        dlg->clickedSearch("t");
        QVERIFY(waitIdle(dlg));
        QCOMPARE(shopPosts().size(), 0);
        QCOMPARE(dlg->treeModel->root.count(), 0);
        dlg->clickedSearch("to");
        QVERIFY(waitIdle(dlg));
        QCOMPARE(shopPosts().size(), 1);
        {
            QDataStream in(shopPosts().last().body);
            in.setByteOrder(QDataStream::LittleEndian);
            qint32 kind;
            in >> kind;
            QCOMPARE(kind, 102);
        }

        // My own maps: the user name, and only the owned ones.
        m_rig->clear();
        QVERIFY(press(dlg, "myOnlineMaps"));
        QVERIFY(waitIdle(dlg));
        QCOMPARE(shopPosts().size(), 1);
        QVERIFY(shopPosts().last().body.contains(QByteArray("w\0a\0l\0k\0e\0r\0", 12)));
        QCOMPARE(labels(child(&dlg->treeModel->root, "Topo")), QStringList{"Topo 2"});
        QVERIFY(!ovtest::itemNamed(dlg, "searchRow")->isVisible());

        // The shop fails once.
        QVERIFY(press(dlg, "shop"));
        QVERIFY(waitIdle(dlg));
        QVERIFY(press(dlg, "currentView"));
        m_rig->clear();
        QVERIFY(m_rig->fault({{"path", COnlineMapList::kServicePath}, {"status", 500}, {"count", 1}}));
        m_boxes.clear();
        dlg->clickedOVS();
        QVERIFY(waitIdle(dlg));
        QCOMPARE(m_boxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(m_boxes.back().title), QString("Connection Error"));
        QCOMPARE(QString::fromStdString(m_boxes.back().text), QString("Communication with the Tavrindel server failed"));
        QCOMPARE(m_boxes.back().buttons.at(0), std::string("Try again"));
        QCOMPARE(m_boxes.back().buttons.at(1), std::string("Cancel"));
        QCOMPARE(dlg->treeModel->root.count(), 0);
        CMessageBoxRequest box = m_boxes.back();
        m_boxes.clear();
        box.answer(0);
        QVERIFY(waitIdle(dlg));
        QCOMPARE(shopPosts().size(), 2);
        QVERIFY(m_boxes.empty());
        QCOMPARE(labels(&dlg->treeModel->root), (QStringList{"Nautical", "Topo"}));
    }

    // "My Online Maps" without a user name opens the Sign-in dialog first,
    // and the list is asked for only once it closes: after a cancel without
    // a name, after a sign-in with the name the account service checked.
    void myOnlineMapsSignsInFirst()
    {
        auto account = [this](QJsonObject cmd) {
            cmd["cmd"] = "account";
            return m_rig->command(cmd)["ok"].toBool();
        };
        QVERIFY(account({{"op", "reset"}}));
        QVERIFY(account({{"op", "add"}, {"user", "Walker"}, {"password", "pass-1234"}}));
        CDlg_license_login::install();
        g_user_account.user_name.clear();
        g_user_account.password.clear();
        g_user_account.save_password = false;
        const std::vector<int32_t> owned{17};
        QVERIFY(writeReply(0, &owned,
                           {{"Topo 2", 0.015f, "Topo", "/OVS/t/topo2.ztl", 17},
                            {"Bought", 0.02f, "Topo", "/OVS/t/bought.ztl", 99}}));
        const QByteArray walker("W\0a\0l\0k\0e\0r\0", 12);
        CDlg_map_list *dlg = open(m_view);
        QVERIFY(dlg);

        QVERIFY(press(dlg, "myOnlineMaps"));
        QPointer<CDlg_license_login> login = COVDialog::findLive<CDlg_license_login>();
        QVERIFY(login && waitMapDialogOpen(login));
        QCOMPARE(shopPosts().size(), 0);
        QVERIFY(!m_shell->appBusy());
        login->closeDialog(1);
        QVERIFY(waitGone(login));
        QVERIFY(waitIdle(dlg));
        QCOMPARE(shopPosts().size(), 1);
        QVERIFY(!shopPosts().last().body.contains(walker));
        QVERIFY(g_user_account.user_name.empty());
        QCOMPARE(labels(child(&dlg->treeModel->root, "Topo")), QStringList{"Topo 2"});

        // Back to the shop, then "My Online Maps" again, signing in this time.
        QVERIFY(press(dlg, "shop"));
        QVERIFY(waitIdle(dlg));
        m_rig->clear();
        QVERIFY(press(dlg, "myOnlineMaps"));
        login = COVDialog::findLive<CDlg_license_login>();
        QVERIFY(login && waitMapDialogOpen(login));
        QCOMPARE(shopPosts().size(), 0);
        QQuickItem *user = ovtest::itemNamed(login, "userField");
        QQuickItem *password = ovtest::itemNamed(login, "passwordField");
        QVERIFY(user && password);
        QVERIFY(user->setProperty("text", "Walker"));
        QVERIFY(password->setProperty("text", "pass-1234"));
        QVERIFY(press(login, "signInButton"));
        QVERIFY(waitGone(login));
        QVERIFY(waitIdle(dlg));
        QCOMPARE(g_user_account.user_name, std::string("Walker"));
        const QList<ovtest::Rig::Request> posts = shopPosts();
        QCOMPARE(posts.size(), 1);
        QVERIFY(posts.last().body.contains(walker));
        QCOMPARE(labels(child(&dlg->treeModel->root, "Topo")), QStringList{"Topo 2"});
        QVERIFY(m_boxes.empty());

        // Signed in, the list is asked for at once.
        QVERIFY(press(dlg, "shop"));
        QVERIFY(waitIdle(dlg));
        m_rig->clear();
        QVERIFY(press(dlg, "myOnlineMaps"));
        QVERIFY(!COVDialog::findLive<CDlg_license_login>());
        QVERIFY(waitIdle(dlg));
        QCOMPARE(shopPosts().size(), 1);

        g_user_account.user_name.clear();
        g_user_account.password.clear();
        CUserAccount::setSignInPresenter(nullptr);
    }

    // A reply that comes after the list closed reaches nobody: the busy mark
    // goes, the opener hears once; a press while a request runs does nothing.
    void replyAfterClose()
    {
        const std::vector<int32_t> none;
        QVERIFY(writeReply(0, &none, {{"Harbour", 0.005f, "Nautical|Charts", "/OVS/n/h.ztl", 0}}));
        QVERIFY(m_rig->fault({{"path", COnlineMapList::kServicePath}, {"hold", "shop"}, {"count", 2}}));
        CDlg_map_list *dlg = open(m_view);
        QVERIFY(dlg);
        QVERIFY(press(dlg, "shop"));
        QVERIFY(m_shell->appBusy());
        QVERIFY(ovtest::waitUntil([this] { return shopPosts().size() == 1; }, ovtest::kHangMs));
        QPointer<CDlg_map_list> guard(dlg);
        dlg->clickedMapsOnDevice(); // refused while the request runs
        QCOMPARE(shopPosts().size(), 1);
        dlg->closeDialog(1);
        QVERIFY(waitGone(guard));
        QCOMPARE(m_chosen, QStringList{QString()});
        QVERIFY(m_rig->release("shop"));
        QVERIFY(ovtest::waitUntil([this] { return !m_shell->appBusy(); }, ovtest::kHangMs));
        QVERIFY(m_boxes.empty());
        QCOMPARE(m_chosen, QStringList{QString()});
    }

    // Choosing a shop map downloads it and hands the new file to the opener;
    // the map whose file is open closes the list with an empty path.
    void shopChoice()
    {
        QDir().mkpath(m_shop->servedPath("OVS/n"));
        chartfixture::Spec spec = chartBox(-1.2, -1.0, 50.7, 50.9);
        spec.title = "Shop Harbour";
        QVERIFY(chartfixture::write(m_shop->servedPath("OVS/n/h.ztl"), spec));
        const std::string address = std::string("https://") + kShop + "/OVS/n/h.ztl";
        const std::vector<int32_t> none;
        QVERIFY(writeReply(0, &none, {{"Shop Harbour", 0.005f, "Nautical|Charts", address, 0}}));
        CDlg_map_list *dlg = open(m_view);
        QVERIFY(dlg);
        QVERIFY(press(dlg, "shop"));
        QVERIFY(waitIdle(dlg));
        QPointer<CDlg_map_list> guard(dlg);
        select(dlg, child(&dlg->treeModel->root, "Nautical:Charts:Shop Harbour"));
        QVERIFY2(waitGone(guard), m_boxes.empty() ? "no box" : m_boxes.back().text.c_str());
        QCOMPARE(m_chosen.size(), 1);
        QVERIFY2(m_chosen.front().endsWith("/n/h.ztl"), qPrintable(m_chosen.front()));
        QVERIFY(QFile::exists(m_chosen.front()));

        const std::string downloaded = m_chosen.front().toStdString();
        m_chosen.clear();
        dlg = open(m_view, downloaded);
        QVERIFY(dlg);
        QVERIFY(press(dlg, "shop"));
        QVERIFY(waitIdle(dlg));
        guard = dlg;
        const int before = shopPosts().size();
        select(dlg, child(&dlg->treeModel->root, "Nautical:Charts:Shop Harbour"));
        QVERIFY(waitGone(guard));
        QCOMPARE(m_chosen, QStringList{QString()});
        QCOMPARE(shopPosts().size(), before);
    }

    // A folder's details: how many, the first chart, its place under the
    // application folder, the size on disk as `stat` sums it; no chunk
    // buttons; a built-in chart has no delete button.
    void folderDetails()
    {
        // One chart with a chunk store of two slices.
        const QString store = QString::fromStdString(change_file_extension(chartPath("big").toStdString(), "zt3"));
        QVERIFY(QDir().mkpath(store));
        QVERIFY(chunkfixture::writeBytes(store + "/slice", std::vector<unsigned char>(5000, 7)));
        QVERIFY(chunkfixture::writeBytes(store + "/slice.1", std::vector<unsigned char>(777, 7)));
        CDlg_map_list *dlg = open(CBounds());
        QVERIFY(dlg);
        TreeViewNode *charts = child(&dlg->treeModel->root, "Nautical:Charts");
        QVERIFY(charts);
        CDlg_map_details *details = openDetails(dlg, charts);
        QVERIFY(details);
        const QStringList titles = chartTitles(charts);
        QCOMPARE(titles.size(), 4);
        QVERIFY(details->getDetails().startsWith("4 Maps, including...\n" + titles.front() + "\nType: Nautical|Charts\n"));
        QVERIFY(!ovtest::itemNamed(details, "bulkDownload")->isVisible());
        QVERIFY(!ovtest::itemNamed(details, "chunkStatus")->isVisible());

        // The sizes as stat(1) gives them, chart files and chunk stores.
        QStringList files;
        for (const CChartOutline *c : CDlg_map_list::chartsUnder(charts))
            files << QString::fromStdString(c->path);
        qint64 total = 0;
        {
            QStringList args{"-c", "%s"};
            QStringList all = files;
            for (const QString &f : files) {
                const QString store = QString::fromStdString(change_file_extension(f.toStdString(), "zt3"));
                QDirIterator it(store, QDir::Files);
                while (it.hasNext())
                    all << it.next();
            }
            QProcess stat;
            stat.start("stat", args + all);
            QVERIFY(stat.waitForFinished());
            const QStringList sizes = QString::fromLatin1(stat.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            QCOMPARE(sizes.size(), all.size());
            for (const QString &s : sizes)
                total += s.toLongLong();
        }
        QCOMPARE(details->getSizeOnDisk(),
                 "Size cached on device: " + QString::fromStdString(FormatDataSize(total)));

        const std::string app = getAppDirectory();
        const QString first = QString::fromStdString(CDlg_map_list::chartsUnder(charts).front()->path);
        QVERIFY(first.startsWith(QString::fromStdString(app)));
        QCOMPARE(details->getPath(), "Path: App:" + first.mid(int(app.size())));
        QVERIFY(ovtest::keepScreenshot("map_details_folder"));
        details->closeDialog(0);

        // The built-in chart alone: no delete button.
        details = openDetails(dlg, child(&dlg->treeModel->root, "Nautical:Charts:Built In"));
        QVERIFY(details);
        QVERIFY(!ovtest::itemNamed(details, "deleteMaps")->isVisible());
        QVERIFY(details->getPath().startsWith("Path: App:/builtin/"));
        details->closeDialog(0);
        details = openDetails(dlg, child(&dlg->treeModel->root, "Nautical:Charts:Big"));
        QVERIFY(details);
        QVERIFY(ovtest::itemNamed(details, "deleteMaps")->isVisible());
        QCOMPARE(details->getDetails().left(4), QString("Big\n"));
    }

    // Deleting a folder that holds a built-in chart deletes the others only;
    // a chart that cannot be deleted is reported and stays listed.
    void deleteMaps()
    {
        CDlg_map_list *dlg = open(CBounds());
        QVERIFY(dlg);
        CDlg_map_details *details = openDetails(dlg, child(&dlg->treeModel->root, "Nautical:Charts"));
        QVERIFY(details);
        QPointer<CDlg_map_details> gone(details);
        QVERIFY(press(details, "deleteMaps"));
        QCOMPARE(m_boxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(m_boxes.back().title), QString("Delete Maps?"));
        QVERIFY(QString::fromStdString(m_boxes.back().text).startsWith("You are deleting 4 maps.\n\n"));
        CMessageBoxRequest box = m_boxes.back();
        m_boxes.clear();
        box.answer(0);
        QVERIFY(waitGone(gone));
        QVERIFY(m_boxes.empty());
        QVERIFY(!QFile::exists(chartPath("big")));
        QVERIFY(!QFile::exists(chartPath("ten")));
        QVERIFY(QFile::exists(builtinPath()));
        QVERIFY(!dlg->closed); // the list stays, rebuilt
        QCOMPARE(chartTitles(&dlg->treeModel->root), (QStringList{"Taveuni", "Built In"}));

        // A chart on a read-only disk.
        const QString ro = ovs() + "/readonly";
        QVERIFY(QDir().mkpath(ro));
        const bool mounted = ovtest::mountSmallTmpfs(ro, 1 << 20);
        chartfixture::Spec spec = chartBox(-1.2, -1.0, 50.7, 50.9);
        spec.title = "Fixed";
        spec.mapType = "Locked";
        QVERIFY(chartfixture::write(ro + "/fixed.ztl", spec));
        if (mounted)
            QCOMPARE(::mount(nullptr, QFile::encodeName(ro).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        else
            QVERIFY(::chmod(QFile::encodeName(ro).constData(), 0555) == 0);
        m_list->Refresh();
        dlg->sort_and_show_list();
        details = openDetails(dlg, child(&dlg->treeModel->root, "Locked:Fixed"));
        QVERIFY(details);
        gone = details;
        QVERIFY(press(details, "deleteMaps"));
        QCOMPARE(QString::fromStdString(m_boxes.back().title), QString("Delete Map?"));
        box = m_boxes.back();
        m_boxes.clear();
        box.answer(0);
        QVERIFY(waitGone(gone));
        QCOMPARE(m_boxes.size(), size_t(1));
        QVERIFY2(QString::fromStdString(m_boxes.back().text).contains(ro + "/fixed.ztl"), m_boxes.back().text.c_str());
        QVERIFY(QFile::exists(ro + "/fixed.ztl"));
        QVERIFY(chartTitles(&dlg->treeModel->root).contains("Fixed"));
        if (mounted)
            ::umount(QFile::encodeName(ro).constData());
        else
            ::chmod(QFile::encodeName(ro).constData(), 0755);
    }

    // The chunk view of a chunked chart: nothing stored gives the "Note";
    // after a corridor along the first chunk row, one outline of that row;
    // after the whole chart from the bulk download dialog, one per row. The
    // outlines are never saved, and Done removes them and nothing else.
    void chunkOutlinesAndDownloads()
    {
        QVERIFY(writeChunked());
        // A track of the user's own in the category.
        auto *mine = new COverlayTrack;
        mine->name = "Mine";
        mine->category = "Chunk info: mine";
        mine->addPoint(CTrackPoint{50.8, -1.1, 1e9, 3}, false);
        mine->addPoint(CTrackPoint{50.81, -1.1, 1e9 + 60, 3}, false);
        g_track_manager.push_back(mine);

        CDlg_map_list *dlg = open(CBounds());
        QVERIFY(dlg);
        std::function<TreeViewNode *(TreeViewNode *)> findChunked = [&](TreeViewNode *n) -> TreeViewNode * {
            if (n->data && static_cast<const CChartOutline *>(n->data)->path == chunkedPath().toStdString())
                return n;
            for (int i = 0; i < n->count(); ++i)
                if (TreeViewNode *f = findChunked(n->childNode(i)))
                    return f;
            return nullptr;
        };
        TreeViewNode *node = findChunked(&dlg->treeModel->root);
        QVERIFY(node);
        CDlg_map_details *details = openDetails(dlg, node);
        QVERIFY(details);
        QVERIFY(ovtest::itemNamed(details, "bulkDownload")->isVisible());
        QVERIFY(ovtest::itemNamed(details, "chunkStatus")->isVisible());
        QVERIFY(press(details, "chunkStatus"));
        QVERIFY(ovtest::waitUntil([this] { return !m_boxes.empty(); }, ovtest::kHangMs));
        QCOMPARE(QString::fromStdString(m_boxes.back().title), QString("Note"));
        QCOMPARE(QString::fromStdString(m_boxes.back().text),
                 QString("None of this map has been downloaded for off-line use."));
        QVERIFY(outlines().empty());
        QVERIFY(!details->closed);
        m_boxes.clear();
        // The chart object is given back.
        QVERIFY(ovtest::waitUntil([] { return CZentile::sharedZTLs.empty(); }, ovtest::kHangMs));

        // A corridor along the middle of chunk row 0.
        std::vector<Vertex> row0 = expectedOutline(0, 0, 2);
        QCOMPARE(row0.size(), size_t(5));
        {
            std::unique_ptr<CZentile3> chart(chunkfixture::openChunked(chunkedPath()));
            QVERIFY(chart);
            CPolyline route;
            for (int x : {100, 3000}) {
                double lat, lon;
                chart->xy_to_latlong(x, 512, lat, lon);
                route.push_back(Vertex(lon, lat));
            }
            int result = -1;
            DownloadMapForPolyline(OV_HWND(m_anchor.get()), chunkedPath().toStdString(), route, false, 0,
                                   [&result](bool ok) { result = ok; });
            QVERIFY(ovtest::waitUntil([&] { return result != -1 && !COVDialog::findLive<CDlg_progress>(); },
                                      ovtest::kHangMs));
            QCOMPARE(result, 1);
        }
        QPointer<CDlg_map_list> listGuard(dlg);
        QPointer<CDlg_map_details> detailsGuard(details);
        QVERIFY(press(details, "chunkStatus"));
        QVERIFY(waitGone(detailsGuard));
        QVERIFY(waitGone(listGuard));
        QCOMPARE(m_chosen, QStringList{QString()}); // the list hands the chart in use, none here
        QCOMPARE(m_shell->statusMessage(), QString("Chunk outlines are shown on the map.\nPress Done to clear."));
        std::vector<COverlayTrack *> shown = outlines();
        QCOMPARE(shown.size(), size_t(1));
        QVERIFY(ovtest::waitUntil([] { return CZentile::sharedZTLs.empty(); }, ovtest::kHangMs));
        QVERIFY(sameCorners(corners(shown.front()), row0));
        QCOMPARE(QString::fromStdString(shown.front()->category), QString("Chunk info"));
        QVERIFY(shown.front()->do_not_sync);
        QCOMPARE(shown.front()->line_appearance.color.toQColor().rgba(), QColor(0, 200, 0).rgba());
        QCOMPARE(g_track_manager.front(), shown.front());

        // Saved now, the tracks file holds the user's track only.
        g_track_manager.folder = QDir::tempPath().toStdString() + "/maplist_tracks";
        QDir(QString::fromStdString(g_track_manager.folder)).removeRecursively();
        QVERIFY(QDir().mkpath(QString::fromStdString(g_track_manager.folder)));
        g_track_manager.changed = true;
        QVERIFY(g_track_manager.SaveIfNeeded());
        {
            CTrackManager reread;
            reread.folder = g_track_manager.folder;
            QVERIFY(reread.LoadFromFile());
            QStringList names;
            for (COverlayTrack *t : reread)
                if (!t->isDeleted())
                    names << QString::fromStdString(t->name);
            QCOMPARE(names, QStringList{"Mine"});
        }

        // Done: the outline is gone (the save dropped it already), the
        // user's track stays.
        const auto unsavedInList = [] {
            return std::count_if(g_track_manager.begin(), g_track_manager.end(),
                                 [](const COverlayTrack *t) { return t->unsaved; });
        };
        doneButton().InvokeDoneButtonCallback();
        QCOMPARE(unsavedInList(), 0);
        QVERIFY(!mine->isDeleted());
        QCOMPARE(m_shell->statusMessage(), QString());

        // The whole chart from the bulk download dialog: two rows of chunks.
        m_chosen.clear();
        dlg = open(CBounds(), chunkedPath().toStdString());
        QVERIFY(dlg);
        details = openDetails(dlg, findChunked(&dlg->treeModel->root));
        QVERIFY(details);
        QVERIFY(press(details, "bulkDownload"));
        CDlg_bulk_download *bulk = nullptr;
        QVERIFY(ovtest::waitUntil([&] { return (bulk = COVDialog::findLive<CDlg_bulk_download>()) != nullptr; },
                                  ovtest::kHangMs));
        QVERIFY(waitMapDialogOpen(bulk));
        QVERIFY(ovtest::keepScreenshot("bulk_download"));
        listGuard = dlg;
        detailsGuard = details;
        QPointer<CDlg_bulk_download> bulkGuard(bulk);
        QVERIFY(press(bulk, "downloadWholeMap"));
        QVERIFY(waitGone(bulkGuard));
        QVERIFY(waitGone(detailsGuard));
        QVERIFY(waitGone(listGuard));
        QCOMPARE(m_chosen, QStringList{chunkedPath()}); // the chart in use, unchanged
        QVERIFY(m_list->FindFile(chunkedPath().toStdString())->fully_downloaded);

        dlg = open(CBounds());
        QVERIFY(dlg);
        details = openDetails(dlg, findChunked(&dlg->treeModel->root));
        QVERIFY(details);
        QVERIFY(press(details, "chunkStatus"));
        QVERIFY(ovtest::waitUntil([this] { return outlines().size() == 2; }, ovtest::kHangMs));
        shown = outlines();
        // Added at the front, the second row first.
        QVERIFY(sameCorners(corners(shown.at(1)), row0));
        QVERIFY(sameCorners(corners(shown.at(0)), expectedOutline(1, 0, 2)));
        // Done drops the outlines from the track list, tombstones and all;
        // the user's track stays, and so does a user's deletion that still
        // has to reach the cloud.
        auto *gone = new COverlayTrack;
        gone->name = "Deleted, not synced yet";
        gone->addPoint(CTrackPoint{50.8, -1.2, 1e9, 3}, false);
        gone->addPoint(CTrackPoint{50.81, -1.2, 1e9 + 60, 3}, false);
        gone->GetObjectID(); // an id, as every saved or synced track has
        g_track_manager.push_back(gone);
        g_track_manager.DeleteTrack(gone);
        QCOMPARE(unsavedInList(), 2);
        doneButton().InvokeDoneButtonCallback();
        QCOMPARE(unsavedInList(), 0);
        QVERIFY(std::find(g_track_manager.begin(), g_track_manager.end(), mine) != g_track_manager.end());
        QVERIFY(!mine->isDeleted());
        QVERIFY(std::find(g_track_manager.begin(), g_track_manager.end(), gone) != g_track_manager.end());
        QVERIFY(gone->isDeleted());
        QVERIFY(ovtest::waitUntil([] { return CZentile::sharedZTLs.empty(); }, ovtest::kHangMs));
    }
};

QTEST_MAIN(tst_MapList)
#include "tst_MapList.moc"
