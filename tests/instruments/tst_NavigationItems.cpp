// The navigation items on a route made with GeodSolve ahead of a fix: their
// texts against GeographicLib, the turn and share-of-route rules, the
// coming-up list, the navigation menu per state and its "View" action.
#include "core/ActionSheetMenu.h"
#include "core/MessageBox.h"
#include "core/PersistantData.h"
#include "core/Units.h"
#include "input/OverlayGPSPosition.h"
#include "instruments/DisplayGoto.h"
#include "instruments/NavigationKinds.h"
#include "overlays/MarkManager.h"
#include "views/ItemHost.h"

#include "../core/ExternalTool.h"
#include "FakeItemWindows.h"
#include "support/TestSupport.h"

#include <QTest>

#include <charconv>
#include <cmath>

using ovtest::LiveItem;

namespace {

constexpr double kLat = 52.70, kLon = 5.30; // the IJsselmeer
constexpr double kCourse = 230;

// GeodSolve's direct problem: the point `s` metres from (lat, lon) along
// azimuth `azi`.
std::pair<double, double> direct(double lat, double lon, double azi, double s)
{
    const auto rows = ovtest::toolLines(ovtest::runTool(
        "GeodSolve", {"-p", "9"}, QString("%1 %2 %3 %4\n").arg(lat, 0, 'f', 12).arg(lon, 0, 'f', 12).arg(azi).arg(s)));
    if (rows.size() != 1 || rows[0].size() < 2)
        return {999, 999};
    return {rows[0][0].toDouble(), rows[0][1].toDouble()};
}

// GeodSolve's inverse problem: initial azimuth and distance.
std::pair<double, double> inverse(double lat1, double lon1, double lat2, double lon2)
{
    const auto rows = ovtest::toolLines(ovtest::runTool(
        "GeodSolve", {"-i", "-p", "9"},
        QString("%1 %2 %3 %4\n").arg(lat1, 0, 'f', 12).arg(lon1, 0, 'f', 12).arg(lat2, 0, 'f', 12).arg(lon2, 0, 'f', 12)));
    if (rows.size() != 1 || rows[0].size() < 3)
        return {999, -1};
    return {rows[0][0].toDouble(), rows[0][2].toDouble()};
}

// One fix of the own ship on the bus: course over ground and averaged
// course `course`, speed `knots`.
void fixNavigationItems(double lat, double lon, float course, float knots, double time = 1.7e9)
{
    COverlayGPSPosition &p = COverlayGPSPosition::theLatestPosition;
    p.fix_status = 1;
    p.latitude = lat;
    p.longitude = lon;
    p.fix_time = time;
    p.grid.SetOrigin(lat, lon);
    p.gps_course = course;
    p.gps_speed = knots;
    p.averaged_course = course;
    p.averaged_speed = knots;
    p.avg_east = p.gps_east = p.dir_east = float(std::sin(course * M_PI / 180));
    p.avg_north = p.gps_north = p.dir_north = float(std::cos(course * M_PI / 180));
    p.direction_source = CDataSpeedDirection::SOURCE_GPS;
    Listener<CDataGPSPosition>::Publish(p);
    Listener<CDataSpeedDirection>::Publish(p);
}

// The number a value text starts with (a "<" in front skipped).
double number(const std::string &text)
{
    const size_t start = text.find_first_of("-0123456789.");
    double value = NAN;
    if (start != std::string::npos)
        std::from_chars(text.data() + start, text.data() + text.size(), value);
    return value;
}

// Half the last printed digit of a number text: what its rounding may hide.
double halfDigit(const std::string &text)
{
    const size_t dot = text.find('.');
    if (dot == std::string::npos)
        return 0.5;
    size_t digits = 0;
    for (size_t i = dot + 1; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        ++digits;
    return 0.5 * std::pow(10.0, -double(digits));
}

struct Host : IItemHost
{
    std::vector<CBounds> shown;
    bool ShowAreaOnTheMap(const CBounds &area) override
    {
        shown.push_back(area);
        return true;
    }
    void showOverlaysList(OV_HWND) override {}
};

// The labels of a menu's top-level entries.
QStringList labels(const CActionSheetMenu &menu)
{
    QStringList out;
    for (const TreeViewNode *n : menu.root.children)
        out << QString::fromStdString(n->label);
    return out;
}

CActionSheetItem *entry(const CActionSheetMenu &menu, const QString &label)
{
    for (TreeViewNode *n : menu.root.children)
        if (QString::fromStdString(n->label) == label)
            return dynamic_cast<CActionSheetItem *>(n);
    return nullptr;
}

} // namespace

class tst_NavigationItems : public QObject
{
    Q_OBJECT
    ovtest::FakePageWindow m_page;
    Host m_host;
    std::unique_ptr<CActionSheetMenu> m_shownMenu;
    std::vector<std::string> m_boxes;

    COverlayRoute *makeRoute(const char *name, const std::vector<std::pair<double, double>> &points)
    {
        auto *route = new COverlayRoute;
        route->name = name;
        int i = 0;
        for (const auto &[lat, lon] : points) {
            COverlayMark::creating_route = true;
            auto *wp = new COverlayMark;
            COverlayMark::creating_route = false;
            wp->lat = lat;
            wp->lon = lon;
            wp->name = std::string(name) + "W" + std::to_string(++i);
            route->addWaypoint(wp);
        }
        g_mark_manager.routes.push_back(route);
        route->Dispatch(COverlayObject::ADDED_OR_MOVED);
        return route;
    }

    // The route of the voyage: three waypoints ahead along 230°, the third
    // after a turn of 90° to starboard.
    struct Voyage
    {
        std::pair<double, double> w1, w2, w3, at;
        COverlayRoute *route = nullptr;
    };
    Voyage voyage()
    {
        Voyage v;
        v.w1 = direct(kLat, kLon, kCourse, 0);
        v.w2 = direct(kLat, kLon, kCourse, 2000);
        v.w3 = direct(v.w2.first, v.w2.second, kCourse + 90, 2000);
        v.at = direct(kLat, kLon, kCourse, 500);
        v.route = makeRoute("Voyage", {v.w1, v.w2, v.w3});
        return v;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        PersistantData::LoadAll("test");
        CUnits::Default->set_unit_family(CUnits::metric);
        CUnits::Default->speed = 1;
        CUnits::Default->bearings = 0;
        installNavigationKinds();
        setItemHost(&m_host);
        setMenuPresenter([this](std::unique_ptr<CActionSheetMenu> menu, OV_HWND) { m_shownMenu = std::move(menu); });
        setMessageBoxPresenter([this](CMessageBoxRequest &r) { m_boxes.push_back(r.title + "|" + r.text); });
    }

    void cleanup()
    {
        g_mark_manager.CancelNavigation();
        g_mark_manager.ClearAll();
        m_host.shown.clear();
        m_shownMenu.reset();
        m_boxes.clear();
        COverlayGPSPosition::theLatestPosition.latitude = 999;
        COverlayGPSPosition::theLatestPosition.longitude = 999;
        COverlayGPSPosition::theLatestPosition.fix_status = 0;
    }

    void turnText_data()
    {
        QTest::addColumn<float>("bearing");
        QTest::addColumn<float>("heading");
        QTest::addColumn<QString>("text");
        QTest::newRow("across north") << 10.0f << 350.0f << "20°>";
        QTest::newRow("wrapped to port") << 190.7f << 0.0f << "<170°";
        QTest::newRow("dead ahead") << 45.0f << 45.0f << "0°>";
        QTest::newRow("port") << 10.0f << 45.5f << "<35°";
        QTest::newRow("astern") << 180.0f << 0.0f << "180°>";
        QTest::newRow("truncated toward zero") << 0.0f << 0.9f << "0°>";
    }
    void turnText()
    {
        QFETCH(float, bearing);
        QFETCH(float, heading);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(NDisplayGoto::turnText(bearing, heading)), text);
    }

    // Distance, bearing, cross-track, share of the route, turn after the
    // mark and the coming-up list while following the voyage's route.
    void textsAgainstGeodSolve()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const Voyage v = voyage();
        QVERIFY(v.w3.first < 90);
        LiveItem distance(22, m_page), bearing(23, m_page), angle(24, m_page), crossTrack(25, m_page),
            percentage(114, m_page), nextTurn(64, m_page), comingUp(97, m_page), toEnd(59, m_page),
            name(66, m_page);
        QCOMPARE(distance.title(), std::string("Dist to WP"));

        g_mark_manager.SetFollowRoute(v.route);
        // Half a kilometre along the first leg, 40 m to starboard of it.
        const auto off = direct(v.at.first, v.at.second, kCourse + 90, 40);
        fixNavigationItems(off.first, off.second, kCourse, 6);
        QVERIFY(g_mark_manager.goto_data.mark);
        QCOMPARE(name.value(), std::string("VoyageW2"));
        QCOMPARE(distance.title(), std::string("Dist: VoyageW2"));
        QCOMPARE(bearing.title(), std::string("VoyageW2 bears"));
        QCOMPARE(angle.title(), std::string("Turn to VoyageW2"));
        QCOMPARE(toEnd.title(), std::string("Dist: VoyageW3"));

        int compared = 0;
        const auto [azimuth, metres] = inverse(off.first, off.second, v.w2.first, v.w2.second);
        QCOMPARE(distance.window->units, std::string("km"));
        const double shown = number(distance.value()) * 1000;
        QVERIFY2(std::fabs(shown - metres) <= 0.001 * metres + 1 + halfDigit(distance.value()) * 1000,
                 qPrintable(QString("%1 against %2").arg(shown).arg(metres)));
        ++compared;
        const double shownBearing = number(bearing.value());
        const double azimuthTrue = std::fmod(azimuth + 360, 360);
        QVERIFY2(std::fabs(std::remainder(shownBearing - azimuthTrue, 360)) <= 1.5,
                 qPrintable(QString("%1 against %2").arg(shownBearing).arg(azimuthTrue)));
        ++compared;
        // The leg runs from W1 to W2: the cross-track is the distance from
        // that geodesic, to starboard here.
        const auto [legAzimuth, legMetres] = inverse(v.w1.first, v.w1.second, v.w2.first, v.w2.second);
        const auto [toOwnAzimuth, toOwn] = inverse(v.w1.first, v.w1.second, off.first, off.second);
        Q_UNUSED(legMetres);
        const double xtd = toOwn * std::sin((toOwnAzimuth - legAzimuth) * M_PI / 180);
        QVERIFY2(crossTrack.value().back() == '>', crossTrack.value().c_str());
        QCOMPARE(crossTrack.window->units, std::string("m"));
        QVERIFY2(std::fabs(number(crossTrack.value()) - xtd) <= 0.001 * std::fabs(xtd) + 1 + halfDigit(crossTrack.value()),
                 qPrintable(QString("%1 against %2").arg(crossTrack.value().c_str()).arg(xtd)));
        ++compared;
        QCOMPARE(compared, 3);

        // Heading 230°: W2 lies nearly ahead, a little to port.
        const std::string turn = angle.value();
        QVERIFY2(turn == "<1°" || turn == "0°>" || turn == "<0°", turn.c_str());
        // 500 m of 4000 m done.
        QCOMPARE(percentage.value(), std::string("12%"));
        // W3 lies 2000 m beyond W2 at 320°: seen from here, about 53° to
        // starboard of the heading.
        const auto [toW3, w3Metres] = inverse(off.first, off.second, v.w3.first, v.w3.second);
        Q_UNUSED(w3Metres);
        const double expectedTurn = std::remainder(toW3 - kCourse, 360);
        QVERIFY2(nextTurn.value().back() == '>', nextTurn.value().c_str());
        QVERIFY2(std::fabs(number(nextTurn.value()) - expectedTurn) <= 1.5,
                 qPrintable(QString("%1 against %2").arg(nextTurn.value().c_str()).arg(expectedTurn)));
        QCOMPARE(QString::fromStdString(comingUp.value()),
                 QString("%1 km: VoyageW2\n%2 km: VoyageW3")
                     .arg(number(distance.value()), 0, 'f', 2)
                     .arg((g_mark_manager.goto_data.distance + 2000) / 1000, 0, 'f', 2));
    }

    // After a cancel every value empties and every title that named the
    // mark is idle again; the time to the end reads as a new item does.
    void cancelReturnsToIdleTexts()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const Voyage v = voyage();
        LiveItem toEnd(60, m_page), toWp(57, m_page), eta(58, m_page), crossTrack(25, m_page), angle(24, m_page),
            comingUp(97, m_page);
        QCOMPARE(toEnd.title(), std::string("Time to End"));
        g_mark_manager.SetFollowRoute(v.route);
        fixNavigationItems(v.at.first, v.at.second, kCourse, 6);
        QCOMPARE(toEnd.title(), std::string("Time: VoyageW3"));
        QVERIFY(toEnd.value() != "---" && !toEnd.value().empty());
        QVERIFY(toWp.value() != "---");
        // Drifting backwards: no time, no arrival.
        fixNavigationItems(v.at.first, v.at.second, kCourse + 180, 6);
        QCOMPARE(toWp.value(), std::string("---"));
        QCOMPARE(eta.value(), std::string("--:--"));
        const std::string units = crossTrack.window->units;
        g_mark_manager.CancelNavigation();
        QCOMPARE(toEnd.title(), std::string("Time to End"));
        QCOMPARE(toEnd.value(), std::string());
        QCOMPARE(toWp.title(), std::string("Time to WP"));
        QCOMPARE(crossTrack.value(), std::string());
        QCOMPARE(crossTrack.window->units, units);
        QCOMPARE(angle.title(), std::string("Turn"));
        QCOMPARE(comingUp.value(), std::string("Coming up..."));
        fixNavigationItems(v.at.first, v.at.second, kCourse, 6);
        QCOMPARE(angle.value(), std::string());
    }

    // Waypoints without a name are left out but their legs count; a
    // description takes a line of its own; the list stops after 6 lines
    // (an entry of two begun on line 6 makes 7).
    void comingUpList()
    {
        std::vector<std::pair<double, double>> points;
        for (int i = 0; i < 9; ++i)
            points.push_back({kLat + 0.01 * i, kLon});
        COverlayRoute *route = makeRoute("L", points);
        route->waypoints[1]->name.clear();
        route->waypoints[2]->description = "Diesel only";
        route->waypoints[6]->description = "Narrow";
        route->InitSegments();
        CDataGotoMark r;
        r.route = route;
        r.mark = route->waypoints[1];
        r.distance = 100;
        ovtest::LiveItem item(97, m_page);
        auto *list = item.as<NDisplayGoto::ComingUp>();
        const QStringList text = QString::fromStdString(list->textFor(r)).split('\n');
        const double leg = route->segments[1].length;
        QCOMPARE(text.size(), 7);
        QCOMPARE(text[0], QString("%1 km: LW3").arg((100 + leg) / 1000, 0, 'f', 2));
        QCOMPARE(text[1], QString("(Diesel only)"));
        QVERIFY(text[5].endsWith(": LW7"));
        QCOMPARE(text[6], QString("(Narrow)"));
        // A plain goto to a mark without a name: nothing.
        CDataGotoMark plain;
        plain.mark = route->waypoints[1];
        QCOMPARE(list->textFor(plain), std::string());
        // A target that ends no leg.
        COverlayMark stray;
        stray.name = "Stray";
        r.mark = &stray;
        QCOMPARE(list->textFor(r), std::string("?"));
    }

    void menusPerState()
    {
        const Voyage v = voyage();
        const auto menuNow = [] {
            CActionSheetMenu menu("");
            NDisplayGoto::addNavigationMenus(menu, OV_HWND());
            return labels(menu);
        };
        QCOMPARE(menuNow(), QStringList({"Goto Mark...", "Follow Route..."}));
        g_mark_manager.SetGoto(v.route->waypoints[2]);
        QCOMPARE(menuNow(), QStringList({"Goto Mark...", "Follow Route...", "View Mark", "Cancel Navigation"}));
        g_mark_manager.SetFollowRoute(v.route);
        QCOMPARE(menuNow(), QStringList({"Goto Mark...", "Follow Route...", "View Route", "Reverse Route"}));
        fixNavigationItems(v.at.first, v.at.second, kCourse, 6);
        QCOMPARE(menuNow(), QStringList({"Goto Mark...", "Follow Route...", "View Route", "Reverse Route",
                                         "Cancel Navigation"}));
        CActionSheetMenu menu("");
        NDisplayGoto::addNavigationMenus(menu, OV_HWND());
        entry(menu, "Cancel Navigation")->itemClicked();
        QVERIFY(!g_mark_manager.goto_data.mark);
        QVERIFY(!g_mark_manager.goto_data.route);
    }

    void nearestMarksAndRoutes()
    {
        NDisplayGoto::onGotoNearbyMark(OV_HWND());
        NDisplayGoto::onFollowNearbyRoute(OV_HWND());
        QCOMPARE(m_boxes, (std::vector<std::string>{"No Marks|No marks have been created",
                                                    "No Routes|No routes have been created"}));
        fixNavigationItems(kLat, kLon, kCourse, 0);
        std::vector<COverlayMark *> marks;
        for (int i = 10; i >= 1; --i) {
            COverlayMark *m = g_mark_manager.CreateNewMark(nullptr, kLat + 0.001 * i, kLon);
            m->name = "Mark:" + std::to_string(i);
            marks.push_back(m);
        }
        for (int i = 7; i >= 1; --i)
            makeRoute(("R" + std::to_string(i)).c_str(), {{kLat - 0.002 * i, kLon}, {kLat - 0.002 * i - 0.01, kLon}});
        NDisplayGoto::onGotoNearbyMark(OV_HWND());
        QVERIFY(m_shownMenu);
        QCOMPARE(m_shownMenu->title, std::string("Goto Mark"));
        QStringList expected;
        for (int i = 1; i <= 8; ++i)
            expected << QString("Mark:%1").arg(i);
        QCOMPARE(labels(*m_shownMenu).mid(1), expected);
        // The chosen mark becomes the goto; an entry whose mark went does nothing.
        entry(*m_shownMenu, "Mark:3")->itemClicked();
        QCOMPARE(g_mark_manager.goto_data.mark, marks[7]);
        CActionSheetItem *gone = entry(*m_shownMenu, "Mark:1");
        g_mark_manager.DeleteMark(marks[9]);
        gone->itemClicked();
        QCOMPARE(g_mark_manager.goto_data.mark, marks[7]);

        NDisplayGoto::onFollowNearbyRoute(OV_HWND());
        QCOMPARE(m_shownMenu->title, std::string("Follow Route"));
        QCOMPARE(labels(*m_shownMenu).mid(1), QStringList({"R1", "R2", "R3", "R4", "R5", "R6"}));
        entry(*m_shownMenu, "R2")->itemClicked();
        QCOMPARE(g_mark_manager.goto_data.route->name, std::string("R2"));
    }

    // "View Route" shows a hidden route; the box covers the own position
    // and the route, or the route alone before any own position.
    void viewRoute()
    {
        const Voyage v = voyage();
        v.route->setVisible(false);
        g_mark_manager.SetFollowRoute(v.route);
        CBounds routeOnly;
        v.route->getLonLatBounds(routeOnly);
        QVERIFY(NDisplayGoto::viewNavigatedObject());
        QVERIFY(v.route->isVisible());
        QCOMPARE(m_host.shown.size(), size_t(1));
        QCOMPARE(m_host.shown.back(), routeOnly);

        const auto far = direct(kLat, kLon, 45, 20000);
        COverlayGPSPosition::theLatestPosition.latitude = far.first;
        COverlayGPSPosition::theLatestPosition.longitude = far.second;
        QVERIFY(NDisplayGoto::viewNavigatedObject());
        const CBounds &box = m_host.shown.back();
        QCOMPARE(box.max_y, far.first);
        QCOMPARE(box.max_x, far.second);
        QCOMPARE(box.min_y, routeOnly.min_y);
        QCOMPARE(box.min_x, routeOnly.min_x);
    }

    // The arrow: faded until a mark and a direction, then pointing at the
    // mark relative to the heading, coloured by the heading's source.
    void arrow()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const Voyage v = voyage();
        LiveItem item(26, m_page);
        auto *arrow = item.as<NDisplayGoto::Arrow>();
        QCOMPARE(arrow->arrow_color.alpha(), 32);
        // Its menu is the goto items' and a press reaches it.
        QVERIFY(arrow->interactive);
        CActionSheetMenu menu("");
        arrow->addMenus(menu, OV_HWND());
        QCOMPARE(labels(menu), QStringList({"Goto Mark...", "Follow Route..."}));
        fixNavigationItems(kLat, kLon, kCourse, 5);
        QCOMPARE(arrow->arrow_color, QColor(128, 128, 128, 16));
        g_mark_manager.SetGoto(v.route->waypoints[1]);
        fixNavigationItems(v.at.first, v.at.second, kCourse - 90, 5); // W2 on the starboard beam
        QCOMPARE(arrow->arrow_color, QColor(0, 153, 0, 180));
        QVERIFY2(arrow->arrow_x > 0.99f && std::fabs(arrow->arrow_y) < 0.05f,
                 qPrintable(QString("%1 %2").arg(arrow->arrow_x).arg(arrow->arrow_y)));
        fixNavigationItems(v.at.first, v.at.second, kCourse + 180, 5); // astern
        QVERIFY(arrow->arrow_y < -0.99f);
    }

    // The arrow is painted again only when the picture changes: not for a
    // fix on the same course, nor for a turn that moves its tip by less
    // than an eighth of a pixel (a 200 x 100 item: 50 pixels to the tip),
    // but for a visible turn, a slow drift that adds up, another source.
    void arrowRepaintsOnlyOnChange()
    {
        OVTEST_REQUIRE_TOOL("GeodSolve");
        const Voyage v = voyage();
        LiveItem item(26, m_page);
        g_mark_manager.SetGoto(v.route->waypoints[1]);
        fixNavigationItems(v.at.first, v.at.second, kCourse, 5);
        int &repaints = item.window->repaints;
        const auto afterFix = [&](float course) {
            const int before = repaints;
            fixNavigationItems(v.at.first, v.at.second, course, 5);
            return repaints - before;
        };
        QCOMPARE(afterFix(kCourse), 0);
        QCOMPARE(afterFix(kCourse + 0.1f), 0); // 0.09 px
        QCOMPARE(afterFix(kCourse + 1), 1);    // 0.87 px
        QCOMPARE(afterFix(kCourse + 1.1f), 0);
        QCOMPARE(afterFix(kCourse + 1.2f), 1); // 0.17 px from the painted one
        const int before = repaints;
        COverlayGPSPosition::theLatestPosition.direction_source = CDataSpeedDirection::SOURCE_AVERAGED;
        Listener<CDataSpeedDirection>::Publish(COverlayGPSPosition::theLatestPosition);
        QCOMPARE(repaints - before, 1);
        QCOMPARE(item.as<NDisplayGoto::Arrow>()->arrow_color, QColor(0, 0, 153, 180));
    }
};

QTEST_MAIN(tst_NavigationItems)
#include "tst_NavigationItems.moc"
