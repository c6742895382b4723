// The 3D map item in the real main window on an X server with openbox and
// Mesa: the scene drawn (sky above, the demo chart on the shipped terrain
// below), its view made from the scene with the three terrain layers
// linked, the saved view file as the independent reader decodes it, damaged
// saved values, the crash marker with the safe-start panel, items not
// numbered yet, and Search without a place-name file.
#include "ThreeDWindow.h"

#include "app/OverlayServices.h"
#include "catalogue/ChartList.h"
#include "core/Heartbeat.h"
#include "core/platform_utils.h"
#include "dialogs/DlgFindPlace.h"
#include "dialogs/Dlg_overlay_list.h"
#include "input/DataConnection.h"
#include "input/NMEASimulation.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayMark.h"
#include "threed/ChartPainters.h"
#include "threed/ThreeDMapItem.h"
#include "threed/ThreeDMapTexture.h"
#include "ui/OVPopupMenu.h"
#include "ui/TreeModel.h"

#include <atomic>
#include <functional>
#include <cmath>
#include "elevation/gxelevationdata.h"


#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QtEndian>
#include <QJsonArray>
#include <QMap>
#include <QVector3D>
#include <QQuaternion>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>

namespace {

const CDisplayView::CItemSettingsType *threeDKind() { return CDisplayView::CItemSettingsType::findType(116); }

QString appDir() { return QString::fromStdString(getAppDirectory()); }

// Runs the independent reader or writer of saved files.
bool runFormats(const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(ovtest::python(), QStringList{ovtest::sourceDir() + "/tests/core/ovformats.py"} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError() << p.readAllStandardOutput();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// The saved view after its file magic: the item's section, then the view's.
const char *const kSchema = R"([{"section": ["magic:-387369439", "fname", "f64", "f64", "f32", "f32", "f32", "f32"]},
    {"section": ["f32", "f32", "f32", "f64", "u8", "f64", "f64", "f64", "f64", "f64"]}])";
const char *const kWriteSchema = R"([{"section": ["i32", "fname", "f64", "f64", "f32", "f32", "f32", "f32"]},
    {"section": ["f32", "f32", "f32", "f64", "u8", "f64", "f64", "f64", "f64", "f64"]}])";

// Chart image pixels of longitude/latitude pairs, by the independent
// map projection tool over the demo chart's georeferencing (a Mercator
// projection of region, width in inches and dots per inch).
std::vector<QPointF> chartPixelsByGmt(const std::vector<QPointF> &lonLat)
{
    QFile georef(ovtest::sourceDir() + "/tests/data/charts/demo/solent_demo.georef");
    if (!georef.open(QIODevice::ReadOnly))
        return {};
    QMap<QString, QString> keys;
    for (const QByteArray &line : georef.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            keys[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1)).trimmed();
    }
    QProcess gmt;
    gmt.start("gmt", {"mapproject", "-R" + keys["region"], "-J" + keys["projection"], "-Di"});
    QByteArray in;
    for (const QPointF &p : lonLat)
        in += QByteArray::number(p.x(), 'f', 9) + ' ' + QByteArray::number(p.y(), 'f', 9) + '\n';
    gmt.write(in);
    gmt.closeWriteChannel();
    if (!gmt.waitForFinished(60000) || gmt.exitCode() != 0)
        return {};
    const double dpi = keys["dpi"].toDouble(), height = keys["height"].toDouble();
    std::vector<QPointF> out;
    for (const QByteArray &line : gmt.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 2)
            out.emplace_back(f[0].toDouble() * dpi, height - f[1].toDouble() * dpi);
    }
    return out;
}

// A recommended-minimum sentence of a fix at `second` past noon (under
// an hour).
QByteArray rmc(double lat, double lon, int second, double knots, double course)
{
    auto field = [](double v, int degreeDigits) {
        const double a = std::fabs(v);
        const int d = int(a);
        return QByteArray::number(d).rightJustified(degreeDigits, '0') +
               QByteArray::number((a - d) * 60, 'f', 5).rightJustified(8, '0');
    };
    const QByteArray body = "GPRMC,12" + QByteArray::number(second / 60).rightJustified(2, '0') +
                            QByteArray::number(second % 60).rightJustified(2, '0') + ".00,A," +
                            field(lat, 2) + ",N," + field(std::fabs(lon), 3) + (lon < 0 ? ",W," : ",E,") +
                            QByteArray::number(knots, 'f', 1) + "," + QByteArray::number(course, 'f', 1) +
                            ",151226,,,A";
    unsigned char sum = 0;
    for (char c : body)
        sum ^= uchar(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

// The test's pinhole camera: where a scene point shows in a view of `size`,
// for a camera at `eye` turned by `turn` looking along its -z, with the
// field of view along the longer side.
QPointF pinhole(const QVector3D &eye, const QQuaternion &turn, double fovDegrees, QSizeF size, const QVector3D &p)
{
    const QVector3D c = turn.conjugated().rotatedVector(p - eye);
    const double along = std::max(size.width(), size.height());
    const double focal = along / 2 / std::tan(fovDegrees * M_PI / 360);
    return QPointF(size.width() / 2 + focal * c.x() / -c.z(), size.height() / 2 - focal * c.y() / -c.z());
}

// Whether a drawn colour is the chart's, lit more or less brightly: near in
// hue and saturation, or grey for grey.
bool sameShadedColour(const QColor &seen, const QColor &source)
{
    const double ratio = double(seen.value()) / std::max(1, source.value());
    if (ratio < 0.35 || ratio > 1.3)
        return false;
    if (source.hsvSaturation() < 30)
        return seen.hsvSaturation() < 60;
    const int dh = std::abs(seen.hsvHue() - source.hsvHue()) % 360;
    return std::min(dh, 360 - dh) <= 20 && std::abs(seen.hsvSaturation() - source.hsvSaturation()) <= 70;
}

// What a restart must bring back of a 3D view: the page item's state, the
// view's own settings and its camera, the camera as a place (latitude,
// longitude and scene height) so that views whose scene origins differ
// compare.
struct RestartShot
{
    ThreeDViewState state;
    QVector3D light;
    double fov = 0, exaggeration = 0;
    bool locked = false;
    double lockX = 0, lockY = 0, yawOffset = 0, spare = 0, lockDistance = 0;
    double cameraLat = 0, cameraLon = 0, cameraY = 0;
    QVector3D turn;
};

RestartShot restartShotOf(CThreeDMapItem &item)
{
    const CThreeDMap &v = *item.view();
    RestartShot r;
    r.state = item.viewState();
    r.light = v.lightDirection().toEulerAngles();
    r.fov = v.cameraFOV();
    r.exaggeration = v.verticalExaggeration();
    r.locked = v.gpsLockedOn();
    r.lockX = v.lockPointX;
    r.lockY = v.lockPointY;
    r.yawOffset = v.yawOffset;
    r.spare = v.spareLockValue;
    r.lockDistance = v.lockDistance;
    v.grid().xy_to_latlon(v.cameraPosition().x(), -v.cameraPosition().z(), r.cameraLat, r.cameraLon);
    r.cameraY = v.cameraPosition().y();
    r.turn = v.cameraRotation().toEulerAngles();
    return r;
}

// The fields of two shots that differ by more than rounding: degrees of
// latitude and longitude to 1e-6 (about 0.1 m), metres to 0.05, angles to
// 0.001 degree. The camera's place to the flat scene grid's rounding: a
// place found through a grid about another origin (a view's scene before
// its first restart is about where it started) comes within 0.25 % of the
// camera's distance from the place it sees.
QStringList restartDifferences(const RestartShot &a, const RestartShot &b)
{
    QStringList out;
    const auto near = [&](const char *name, double x, double y, double tolerance) {
        if (!(std::fabs(x - y) <= tolerance))
            out << QStringLiteral("%1: %2 then %3").arg(QLatin1String(name)).arg(x, 0, 'g', 12).arg(y, 0, 'g', 12);
    };
    const auto angle = [&](const char *name, double x, double y) { near(name, 0, std::remainder(x - y, 360.0), 1e-3); };
    near("location latitude", a.state.location.y, b.state.location.y, 1e-6);
    near("location longitude", a.state.location.x, b.state.location.x, 1e-6);
    angle("camera pitch", a.state.cameraPitch, b.state.cameraPitch);
    angle("camera yaw", a.state.cameraYaw, b.state.cameraYaw);
    near("camera distance", a.state.cameraDistance, b.state.cameraDistance, 0.05);
    near("camera height", a.state.cameraHeight, b.state.cameraHeight, 0.05);
    near("target elevation", a.state.targetElevation, b.state.targetElevation, 0.05);
    if (a.state.chartPath != b.state.chartPath)
        out << QStringLiteral("chart: %1 then %2").arg(QString::fromStdString(a.state.chartPath),
                                                      QString::fromStdString(b.state.chartPath));
    near("chart scale", a.state.chartScale, b.state.chartScale, 0);
    angle("light pitch", a.light.x(), b.light.x());
    angle("light yaw", a.light.y(), b.light.y());
    near("field of view", a.fov, b.fov, 1e-4);
    near("exaggeration", a.exaggeration, b.exaggeration, 0);
    near("GPS lock", a.locked, b.locked, 0);
    near("lock point x", a.lockX, b.lockX, 0);
    near("lock point y", a.lockY, b.lockY, 0);
    near("yaw offset", a.yawOffset, b.yawOffset, 0);
    near("spare lock value", a.spare, b.spare, 0);
    near("lock distance", a.lockDistance, b.lockDistance, 0);
    const double north = (b.cameraLat - a.cameraLat) * 111200,
                 east = (b.cameraLon - a.cameraLon) * 111320 * std::cos(a.cameraLat * M_PI / 180);
    near("camera place (m)", 0, std::hypot(north, east), 0.1 + 0.0025 * a.state.cameraDistance);
    near("camera scene height", a.cameraY, b.cameraY, 0.05);
    angle("camera rotation pitch", a.turn.x(), b.turn.x());
    angle("camera rotation yaw", a.turn.y(), b.turn.y());
    angle("camera rotation roll", a.turn.z(), b.turn.z());
    return out;
}

} // namespace

class tst_ThreeDPage : public ovtest::ThreeDWindowTest
{
    Q_OBJECT
    std::vector<CDisplayView *> m_added;

    CDisplayViewPageSet *pages() { return theApp->arrangementSet().getPageSet(); }

    // A new page with one full-page 3D item.
    CThreeDMapItem *addThreeDPage()
    {
        if (!pages()->AddNewPage())
            return nullptr;
        CDisplayView *page = pages()->getCurrentPage();
        m_added.push_back(page);
        theApp->onChangedCurrentPage();
        return dynamic_cast<CThreeDMapItem *>(page->AddFullPageItem(threeDKind()));
    }
    // Removes the current page and waits for its 3D views to go (after the
    // render thread has drawn a frame without them); `removed` runs between.
    void removeCurrentPage(const std::function<void()> &removed = {})
    {
        std::vector<QPointer<CThreeDMap>> views;
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (auto *v = qobject_cast<CThreeDMap *>(item))
                views.emplace_back(v);
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(m_window->contentItem());
        m_added.erase(std::remove(m_added.begin(), m_added.end(), pages()->getCurrentPage()), m_added.end());
        pages()->RemoveCurrentPage();
        theApp->onChangedCurrentPage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (removed)
            removed();
        QVERIFY(waitForRemovedViews(views));
    }
    static bool waitForRemovedViews(const std::vector<QPointer<CThreeDMap>> &views)
    {
        return QTest::qWaitFor(
            [&] { return std::all_of(views.begin(), views.end(), [](const auto &v) { return !v || v->window(); }); },
            ovtest::kHangMs);
    }

private Q_SLOTS:

    // Each test leaves no 3D page behind, so that the next one's item is
    // number 0.
    void cleanup()
    {
        while (!m_added.empty()) {
            pages()->setPage(m_added.back());
            removeCurrentPage();
        }
    }

    // A fresh profile's 3D page shows the demo chart on the shipped terrain
    // under the sky: the finest mesh carries the chart, the top of the
    // window is sky blue and the ground below shows the chart's land.
    void skyAndChart()
    {
        CThreeDMapItem *item = addThreeDPage();
        QVERIFY(item && item->view());
        CThreeDMap *view = item->view();
        QVERIFY(!item->viewState().chartPath.empty());
        ThreeDMapGeometry *fine = view->geometries()[2];
        QVERIFY(QTest::qWaitFor([&] { return fine->resultsAccepted() > 0 && fine->textureItem->textureWidth > 0; },
                                ovtest::kHangMs));
        // Looking 10 degrees down, the horizon is in the view; the camera
        // jumps there without gliding.
        view->setInteractive(true);
        item->viewState().cameraPitch = -10;
        view->GotoLocation(item->viewState().location.y, item->viewState().location.x, 999);
        QImage shot;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTest::qWait(500);
                shot = m_window->grabWindow();
                const QColor sky = shot.pixelColor(view->mapToScene(QPointF(view->width() / 2, 5)).toPoint());
                // The chart's land (tan) on the ground below the horizon.
                int land = 0, all = 0;
                for (int y = int(view->height() * 0.6); y < int(view->height()); y += 4)
                    for (int x = 0; x < int(view->width()); x += 4) {
                        const QColor c = shot.pixelColor(view->mapToScene(QPointF(x, y)).toPoint());
                        land += c.red() > c.blue() + 25;
                        ++all;
                    }
                return sky.blue() > sky.red() + 20 && land * 50 > all;
            },
            ovtest::kHangMs));
        const QString out = qEnvironmentVariable("ORVANTA_TEST_SHOTS");
        if (!out.isEmpty())
            shot.save(out + "/threed_page.png");
        removeCurrentPage();
    }

    // Looking north 10 degrees down, the middle layer's chart reaches the
    // north edge of its block: just south of that edge the chart shows,
    // just north of it the coarse layer's plain green-grey (which has no
    // chart), so the band between the chart and the sky is the coarse
    // layer beyond the middle block and not a chart texture cut short.
    void middleChartToItsEdge()
    {
        CThreeDMapItem *item = addThreeDPage();
        QVERIFY(item && item->view());
        CThreeDMap *view = item->view();
        ThreeDMapGeometry *middle = view->geometries()[1];
        view->setInteractive(true);
        item->viewState().cameraPitch = -10;
        item->viewState().cameraYaw = 0;
        view->GotoLocation(50.70, -1.33, 999);
        QVERIFY(QTest::qWaitFor(
            [&] { return middle->resultsAccepted() > 0 && middle->textureItem->textureWidth > 0; },
            ovtest::kHangMs));
        QObject *camera = view->findChild<QObject *>(QStringLiteral("myCamera"));
        QVERIFY(camera);
        // Plain coarse ground: green the strongest channel; the chart's land
        // is redder and its sea bluer.
        const auto coarse = [](const QColor &c) { return c.green() > c.red() + 4 && c.green() > c.blue() + 4; };
        int compared = 0;
        QString misses;
        const bool seen = QTest::qWaitFor(
            [&] {
                QTest::qWait(300);
                const QImage shot = m_window->grabWindow();
                const QVector3D eye = camera->property("position").value<QVector3D>();
                const QQuaternion turn = camera->property("rotation").value<QQuaternion>();
                const double north = middle->bounds().max_y;
                compared = 0;
                misses.clear();
                for (double lon = -1.40; lon <= -1.26; lon += 0.02) {
                    double x, y;
                    view->grid().latlon_to_xy(north, lon, x, y);
                    const QPointF edge =
                        pinhole(eye, turn, view->cameraFOV(), view->size(), QVector3D(float(x), 0, float(-y)));
                    if (edge.x() < 10 || edge.x() > view->width() - 10)
                        continue;
                    const QColor inside = shot.pixelColor(view->mapToScene(edge + QPointF(0, 6)).toPoint());
                    const QColor beyond = shot.pixelColor(view->mapToScene(edge - QPointF(0, 6)).toPoint());
                    if (!coarse(inside) && coarse(beyond))
                        ++compared;
                    else
                        misses += QStringLiteral("(%1,%2) %3/%4; ")
                                      .arg(edge.x())
                                      .arg(edge.y())
                                      .arg(inside.name(), beyond.name());
                }
                return compared >= 5 && misses.isEmpty();
            },
            60000);
        QVERIFY2(seen, qPrintable(misses));
        removeCurrentPage();
    }

    // Looking straight down over the Isle of Wight at 1x: thirty places,
    // placed on the demo chart's image by the independent projection tool,
    // show the image's colour, shaded, at the pixel where the test's own
    // pinhole model of the scene's camera puts them.
    void topDownPinhole()
    {
        CThreeDMapItem *item = addThreeDPage();
        QVERIFY(item && item->view());
        CThreeDMap *view = item->view();
        const double lat0 = 50.735, lon0 = -1.335;
        view->setInteractive(true);
        view->setVerticalExaggeration(1.0);
        item->viewState().cameraPitch = -89.9f;
        item->viewState().cameraYaw = 0;
        // From the height a choice of the chart in the map list gives (1000
        // chart pixels), where the places below fit in the view.
        QVERIFY(item->viewState().chartScale > 0);
        view->lockDistance = item->viewState().chartScale * 1852 * 1000;
        view->GotoLocation(lat0, lon0, 0);
        QVERIFY(QString::fromStdString(item->viewState().chartPath).endsWith("solent_demo.ztl"));
        QObject *camera = view->findChild<QObject *>(QStringLiteral("myCamera"));
        QVERIFY(camera);
        const QImage source(ovtest::sourceDir() + "/tests/data/charts/demo/solent_demo.png");
        QVERIFY(!source.isNull());

        // Candidates over the middle of the view; those whose chart
        // neighbourhood is of one colour are compared.
        std::vector<QPointF> lonLat;
        const double mLat = 111200, mLon = 111320 * std::cos(lat0 * M_PI / 180);
        for (int j = 0; j < 12; ++j)
            for (int i = 0; i < 14; ++i)
                lonLat.emplace_back(lon0 + (-1300 + 200 * i) / mLon, lat0 + (-900 + 160 * j) / mLat);
        const std::vector<QPointF> pixels = chartPixelsByGmt(lonLat);
        QCOMPARE(pixels.size(), lonLat.size());
        ThreeDMapGeometry *fine = view->geometries()[2];
        QVERIFY(QTest::qWaitFor([&] { return fine->resultsAccepted() > 0 && fine->textureItem->textureWidth > 0; },
                                ovtest::kHangMs));
        const int reach = 2 * (1 << fine->textureItem->zoomStep) + 3;
        struct Place
        {
            QVector3D scene;
            QColor colour;
            QPointF lonLat;
        };
        std::vector<Place> places;
        for (size_t k = 0; k < pixels.size() && places.size() < 30; ++k) {
            const QPoint c = pixels[k].toPoint();
            if (!source.rect().adjusted(reach, reach, -reach, -reach).contains(c))
                continue;
            const QColor centre = source.pixelColor(c);
            bool uniform = true;
            for (int dy = -reach; dy <= reach && uniform; ++dy)
                for (int dx = -reach; dx <= reach && uniform; ++dx) {
                    const QColor o = source.pixelColor(c + QPoint(dx, dy));
                    uniform = std::abs(o.red() - centre.red()) + std::abs(o.green() - centre.green()) +
                                  std::abs(o.blue() - centre.blue()) <
                              24;
                }
            if (!uniform)
                continue;
            double x, y;
            view->grid().latlon_to_xy(lonLat[k].y(), lonLat[k].x(), x, y);
            float ground = 0;
            GXElevationData::g_elevation->elevationAtBestLevel(lonLat[k].y(), lonLat[k].x(), ground, 13, true, false);
            places.push_back({QVector3D(float(x), ground, float(-y)), centre, lonLat[k]});
        }
        QCOMPARE(places.size(), size_t(30));

        int compared = 0;
        QStringList misses;
        QImage shot;
        const bool matched = QTest::qWaitFor(
            [&] {
                QTest::qWait(300);
                shot = m_window->grabWindow();
                const QVector3D eye = camera->property("position").value<QVector3D>();
                const QQuaternion turn = camera->property("rotation").value<QQuaternion>();
                compared = 0;
                misses.clear();
                for (const Place &p : places) {
                    const QPointF at = pinhole(eye, turn, view->cameraFOV(), view->size(), p.scene);
                    const QColor seen = shot.pixelColor(view->mapToScene(at).toPoint());
                    if (sameShadedColour(seen, p.colour))
                        ++compared;
                    else
                        misses << QStringLiteral("(%1,%2) %3 for %4")
                                      .arg(at.x())
                                      .arg(at.y())
                                      .arg(seen.name(), p.colour.name());
                }
                return compared == 30;
            },
            60000);
        const QString out = qEnvironmentVariable("ORVANTA_TEST_SHOTS");
        if (!out.isEmpty())
            shot.save(out + "/threed_top_down.png");
        QVERIFY2(matched, qPrintable(misses.join("; ")));
        QCOMPARE(compared, 30);

        // A mark made at the first place shows there on the finest layer.
        OverlayPainter *overlays = fine->textureItem->overlayPainter();
        QVERIFY(overlays);
        const size_t objects = overlays->mappings().size();
        const QPointF at = view->mapToScene(pinhole(camera->property("position").value<QVector3D>(),
                                                    camera->property("rotation").value<QQuaternion>(),
                                                    view->cameraFOV(), view->size(), places[0].scene));
        const QImage bare = m_window->grabWindow();
        COverlayMark *mark = g_mark_manager.CreateNewMark(nullptr, places[0].lonLat.y(), places[0].lonLat.x());
        QCOMPARE(overlays->mappings().size(), objects + 1);
        int changed = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTest::qWait(200);
                const QImage marked = m_window->grabWindow();
                changed = 0;
                for (int dy = -8; dy <= 8; ++dy)
                    for (int dx = -8; dx <= 8; ++dx) {
                        const QPoint q = at.toPoint() + QPoint(dx, dy);
                        const QColor a = bare.pixelColor(q), b = marked.pixelColor(q);
                        changed += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                       std::abs(a.blue() - b.blue()) >
                                   60;
                    }
                if (changed >= 12 && !out.isEmpty())
                    marked.save(out + "/threed_mark.png");
                return changed >= 12;
            },
            60000));
        g_mark_manager.DeleteMark(mark);
        QCOMPARE(overlays->mappings().size(), objects);
        removeCurrentPage();
    }

    // Looking south over the Isle of Wight, the skyline differs at ten
    // times the heights from the one at one.
    void skylineExaggerated()
    {
        CThreeDMapItem *item = addThreeDPage();
        QVERIFY(item && item->view());
        CThreeDMap *view = item->view();
        view->setInteractive(true);
        item->viewState().cameraPitch = -4;
        // The topmost row of each column that is not sky (in the sky blue is
        // the strongest channel; the ground's chart and terrain colours are
        // redder or greener).
        bool drawn = true;
        const auto skyline = [&](double exaggeration) {
            view->setVerticalExaggeration(exaggeration);
            view->GotoLocation(50.70, -1.33, 180);
            std::vector<int> rows, last;
            // Drawn once the view shows this place (sky at the top) and two
            // grabs in a row agree.
            drawn = drawn && QTest::qWaitFor(
                [&] {
                    QTest::qWait(500);
                    const QImage shot = m_window->grabWindow();
                    last = rows;
                    rows.clear();
                    int land = 0;
                    for (int x = 0; x < int(view->width()); x += 8) {
                        int row = int(view->height());
                        for (int y = 0; y < int(view->height()); ++y) {
                            const QColor c = shot.pixelColor(view->mapToScene(QPointF(x, y)).toPoint());
                            if (c.red() > c.blue() + 10 || c.green() > c.blue() + 5) {
                                row = y;
                                break;
                            }
                        }
                        rows.push_back(row);
                        land += row > 0 && row < int(view->height());
                    }
                    const QColor top = shot.pixelColor(view->mapToScene(QPointF(view->width() / 2, 2)).toPoint());
                    if (!qEnvironmentVariableIsEmpty("ORVANTA_TEST_SHOTS"))
                        shot.save(qEnvironmentVariable("ORVANTA_TEST_SHOTS") +
                                  QStringLiteral("/threed_skyline_%1.png").arg(exaggeration));
                    return top.blue() > top.red() + 20 && land * 2 > int(rows.size()) && rows == last;
                },
                60000);
            return rows;
        };
        const std::vector<int> once = skyline(1.0), tenfold = skyline(10.0);
        QVERIFY(drawn);
        QCOMPARE(once.size(), tenfold.size());
        int differ = 0;
        for (size_t i = 0; i < once.size(); ++i)
            differ += std::abs(tenfold[i] - once[i]) >= 2;
        QVERIFY2(differ * 10 > int(once.size()), qPrintable(QString::number(differ)));
        removeCurrentPage();
    }

    // The page shows the view; its scene's layers are linked to it; the
    // marker exists while it does, and its end writes the saved view.
    void viewAndSavedView()
    {
        CThreeDMapItem *item = addThreeDPage();
        QVERIFY(item);
        QCOMPARE(item->index(), 0);
        CThreeDMap *view = item->view();
        QVERIFY(view);
        QVERIFY(view->isVisible());
        QCOMPARE(view->geometries().size(), size_t(3));
        QCOMPARE(view->geometries()[0]->level(), 5);
        QVERIFY(!view->geometries()[0]->textureItem);
        QVERIFY(view->geometries()[1]->textureItem && !view->geometries()[1]->textureItem->drawOverlays);
        QVERIFY(view->geometries()[2]->textureItem && view->geometries()[2]->textureItem->drawOverlays);
        const QString marker = appDir() + "/threedmap0.crash";
        QFile m(marker);
        QVERIFY(m.open(QIODevice::ReadOnly));
        QCOMPARE(m.readAll(), QByteArray("1"));

        // A chart 12 bytes below the data folder.
        item->viewState().chartPath = getAppDirectory() + "/maps/abc.ztl";
        item->viewState().location = DblPoint{-1.3, 50.7};
        view->setCameraFOV(85);
        view->lockDistance = 1234.5;
        removeCurrentPage();
        QVERIFY(!QFile::exists(marker));
        const QString saved = appDir() + "/0.dv3d";
        QCOMPARE(QFileInfo(saved).size(), 136);
        QFile f(saved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(quint8(bytes[13]), quint8(0xBE));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 14), 57u);

        QByteArray json;
        QVERIFY(runFormats({"read-ovtf", kSchema, saved, "428110502"}, &json));
        const QJsonObject read = QJsonDocument::fromJson(json).object();
        QVERIFY(read["end"].toBool());
        const QJsonArray values = read["values"].toArray();
        QCOMPARE(values.size(), 2);
        const QJsonArray itemSection = values[0].toArray(), viewSection = values[1].toArray();
        QCOMPARE(itemSection.size(), 8);
        QCOMPARE(itemSection[0].toBool(), true);
        QVERIFY(itemSection[1].toString().endsWith("maps/abc.ztl"));
        QCOMPARE(itemSection[2].toDouble(), 50.7);
        QCOMPARE(itemSection[3].toDouble(), -1.3);
        QCOMPARE(viewSection.size(), 10);
        QCOMPARE(viewSection[2].toDouble(), 85.0);
        QCOMPARE(viewSection[9].toDouble(), 1234.5);

        // Read back: a field of view beyond 20..80 is 50; the lock distance
        // stays (the chart is not in the catalogue).
        item = addThreeDPage();
        QVERIFY(item && item->view());
        QCOMPARE(item->view()->cameraFOV(), 50.0);
        QCOMPARE(item->view()->lockDistance, 1234.5);
        removeCurrentPage();
    }

    // Damaged numbers in a saved view read as the defaults.
    void damagedSavedView()
    {
        const QString saved = appDir() + "/0.dv3d";
        const QString values = QStringLiteral(
            R"([[-387369439, "", 50.7, -1.3, -45, 0, 4000, 4000], [-25, 0, 50, 0.0, 1, NaN, 0.2, 0, 0, -5]])");
        QVERIFY(runFormats({"write-ovtf", kWriteSchema, values, saved, "428110502"}));
        QVERIFY(QFile::exists(saved));
        CThreeDMapItem *item = addThreeDPage();
        QVERIFY(item && item->view());
        QCOMPARE(item->view()->verticalExaggeration(), 2.0);
        QCOMPARE(item->view()->lockDistance, 4000.0);
        QCOMPARE(item->view()->lockPointX, 0.0);
        QCOMPARE(item->view()->lockPointY, 0.2);
        removeCurrentPage();
    }

    // A view comes back from its saved view as it was left, restart after
    // restart (the page removed and made again, as a start does): every
    // field of its state and settings, and its camera's place and turn. A
    // new view left as it came, and views the user turned, tilted, zoomed
    // and lit, with the GPS lock on or off.
    void restartKeepsView_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("sceneHeight");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<double>("yaw");
        QTest::addColumn<bool>("locked");
        QTest::newRow("new view, untouched") << false << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << true;
        // Over the island's downs (ground of some 150 m under the place
        // seen), looking south-east and well down, lock off.
        QTest::newRow("over the downs, lock off") << true << 50.70 << -1.36 << 900.0 << -35.0 << -135.0 << false;
        // Low, looking west near the horizon, lock on with its own settings.
        QTest::newRow("near the horizon, lock on") << true << 50.74 << -1.25 << 160.0 << -8.0 << 95.0 << true;
    }
    void restartKeepsView()
    {
        QFETCH(bool, moved);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, sceneHeight);
        QFETCH(double, pitch);
        QFETCH(double, yaw);
        QFETCH(bool, locked);
        // No own ship: a fix would move a locked camera to itself.
        COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        const double ownLatitude = own.latitude;
        own.latitude = 999;
        const auto ownBack = qScopeGuard([&] { own.latitude = ownLatitude; });
        QFile::remove(appDir() + "/0.dv3d");

        // A view that has taken in its first size and its camera.
        const auto settled = [](CThreeDMapItem *item) {
            return QTest::qWaitFor(
                [&] {
                    CThreeDMap *v = item->view();
                    return v->width() > 0 && v->tileLevel() != 0 && !v->isInteractive();
                },
                ovtest::kHangMs);
        };
        CThreeDMapItem *item = addThreeDPage();
        QVERIFY(item && item->view());
        QVERIFY(settled(item));
        if (moved) {
            CThreeDMap *view = item->view();
            view->setVerticalExaggeration(3.0);
            view->setCameraFOV(60);
            view->setLightDirection(QQuaternion::fromEulerAngles(-60, 30, 0));
            view->setGpsLockedOn(locked);
            if (locked) {
                view->lockPointX = 0.1;
                view->lockPointY = 0.15;
                view->yawOffset = 20;
                view->lockDistance = 2500;
            }
            // The user's own move, released.
            double x, y;
            view->grid().latlon_to_xy(latitude, longitude, x, y);
            view->setInteractive(true);
            view->movingCameraInteractively();
            view->setCameraRotation(QQuaternion::fromEulerAngles(float(pitch), float(yaw), 0));
            view->setCameraPosition(QVector3D(float(x), float(sceneHeight), float(-y)));
            view->setInteractive(false);
            QTRY_VERIFY_WITH_TIMEOUT(std::fabs(item->viewState().cameraPitch - pitch) < 0.01 &&
                                         std::fabs(std::remainder(item->viewState().cameraYaw - yaw, 360.0)) < 0.01,
                                     ovtest::kHangMs);
            QCOMPARE(view->gpsLockedOn(), locked);
        }
        // Every camera change taken in.
        QCoreApplication::sendPostedEvents();
        RestartShot before = restartShotOf(*item);
        QVERIFY(before.state.location.y <= 90);
        for (int restart = 1; restart <= 2; ++restart) {
            removeCurrentPage();
            QVERIFY(QFile::exists(appDir() + "/0.dv3d"));
            item = addThreeDPage();
            QVERIFY(item && item->view());
            QVERIFY(settled(item));
            QCoreApplication::sendPostedEvents();
            const RestartShot after = restartShotOf(*item);
            const QStringList differ = restartDifferences(before, after);
            QVERIFY2(differ.isEmpty(), qPrintable(QStringLiteral("restart %1: ").arg(restart) + differ.join("; ")));
            before = after;
        }
        removeCurrentPage();
    }

    // A marker left over shows the panel; "Re-start 3D" shows the view,
    // whose end removes the marker.
    void safeStart()
    {
        const QString marker = appDir() + "/threedmap0.crash";
        {
            QFile m(marker);
            QVERIFY(m.open(QIODevice::WriteOnly)); // empty counts too
        }
        CThreeDMapItem *item = addThreeDPage();
        QVERIFY(item);
        QVERIFY(!item->view());
        ThreeDSafe *panel = item->safePanel();
        QVERIFY(panel);
        auto *button = panel->findChild<QObject *>("resetButton");
        QVERIFY(button);
        QCOMPARE(button->property("text").toString(), QStringLiteral("Re-start 3D"));
        QMetaObject::invokeMethod(panel, "reset");
        QVERIFY(item->view());
        QVERIFY(item->view()->width() > 0);
        removeCurrentPage();
        QVERIFY(!QFile::exists(marker));
    }

    // A route of 4.8 km flown where no page has a 3D map: a page with one is
    // added; the flight takes 480 steps of 10 m; Space pauses it; the GPS
    // lock ends it, and so does deleting the route.
    void flyThrough()
    {
        COverlayRoute route;
        for (double lon : {-1.30, -1.30 + 4800.0 / (1852 * 60 * std::cos(50.75 * M_PI / 180))}) {
            auto *w = new COverlayMark;
            w->lat = 50.75;
            w->lon = lon;
            route.addWaypoint(w);
        }
        route.checkSegments();
        const double step = route.TotalLengthofSegments() / 480;
        QVERIFY2(std::fabs(step - 10) < 0.1, qPrintable(QString::number(step)));
        const size_t before = pages()->pages().size();
        route.on3DFlyThrough();
        QCOMPARE(pages()->pages().size(), before + 1);
        m_added.push_back(pages()->getCurrentPage());
        auto *item = dynamic_cast<CThreeDMapItem *>(
            theApp->FindLargestItemOfTypes({CThreeDMapItem::kTypeId}, false));
        QVERIFY(item && item->view());
        CThreeDMap *view = item->view();
        QVERIFY(!view->gpsLockedOn());
        QCOMPARE(view->flightTimers(), 1);
        ThreeDFlight &flight = ThreeDFlight::current();
        QVERIFY(flight.running());
        QCOMPARE(flight.object, static_cast<const CSyncable *>(&route));

        // The steps, counted: each 10 m further east along the route.
        ThreeDFlight copy = flight;
        int steps = 0;
        double last = -1000;
        while (copy.step(copy)) {
            ++steps;
            QVERIFY(std::fabs(copy.progress - step * steps) < 1e-6);
            QVERIFY(copy.longitude > last);
            last = copy.longitude;
        }
        QCOMPARE(steps, 480);

        // A second start replaces the flight without a second timer.
        route.on3DFlyThrough();
        QCOMPARE(view->flightTimers(), 1);
        view->onToggleFlyThough();
        QVERIFY(view->flyThroughPaused());
        view->onToggleFlyThough();
        QVERIFY(!view->flyThroughPaused());
        view->setGpsLockedOn(true);
        QVERIFY(!flight.running());
        QVERIFY(view->gpsLockedOn());

        // Deleting the flown route ends its flight at once.
        route.on3DFlyThrough();
        QVERIFY(flight.running());
        g_mark_manager.DeleteRoute(&route);
        QVERIFY(!flight.running());
        QVERIFY(!flight.object);
    }

    // The overlay list's "3D Fly-through" flies the route for real: a page
    // with a 3D map is added, the flight runs, and the list closes.
    void flyThroughFromOverlayList()
    {
        auto *route = new COverlayRoute;
        route->name = "Coast";
        route->category = "Flights";
        for (double lon : {-1.30, -1.25}) {
            auto *w = new COverlayMark;
            w->lat = 50.75;
            w->lon = lon;
            route->addWaypoint(w);
        }
        g_mark_manager.routes.push_back(route);
        const size_t before = pages()->pages().size();
        QPointer<CDlg_overlay_list> list = CDlg_overlay_list::showOverlayList(m_window->contentItem());
        QVERIFY(list && list->tree_model);
        TreeViewNode *category = nullptr;
        for (TreeViewNode *n : list->tree_model->root.children)
            if (n->label == "Flights")
                category = n;
        QVERIFY(category);
        list->onRightClickedItem(list->tree_model->getIndex(category), nullptr);
        COVPopupMenu *popup = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((popup = m_window->contentItem()->findChild<COVPopupMenu *>()), ovtest::kHangMs);
        TreeViewNode *entry = nullptr;
        for (TreeViewNode *n : popup->menuModel->root.children)
            if (n->label == "3D Fly-through")
                entry = n;
        QVERIFY(entry);
        popup->itemTriggered(popup->menuModel->getIndex(entry));
        popup->closeMenu();
        QTRY_VERIFY_WITH_TIMEOUT(list.isNull(), ovtest::kHangMs);
        QCOMPARE(pages()->pages().size(), before + 1);
        m_added.push_back(pages()->getCurrentPage());
        ThreeDFlight &flight = ThreeDFlight::current();
        QVERIFY(flight.running());
        QCOMPARE(flight.object, static_cast<const CSyncable *>(route));
        g_mark_manager.DeleteRoute(route);
        QVERIFY(!flight.running());
    }

    // Search on the 3D page opens the place finder also when its chart has
    // no place-name file, or when there is no chart: the finder says that
    // there is no database, finds the user's marks all the same, and the
    // mark chosen becomes the 3D view's place.
    void searchWithoutPlaceFile_data()
    {
        QTest::addColumn<QString>("chart");
        QTest::newRow("no chart") << QString();
        QTest::newRow("chart without place file") << ovtest::sourceDir() + "/tests/data/charts/solent_coastal.ztl";
    }
    void searchWithoutPlaceFile()
    {
        QFETCH(QString, chart);
        // No place file beside the chart, none known for its name (looked up
        // within the hour) and none used before.
        const QString redir = QString::fromStdString(CChartList::getOVSfolder()) + "/redir";
        QVERIFY(QDir().mkpath(redir));
        QFile::remove(redir + "/ovi.default.txt");
        const QString lookedUp = redir + "/solent_coastal_ovi.txt";
        {
            QFile none(lookedUp);
            QVERIFY(none.open(QIODevice::WriteOnly) && none.write("none\n") == 5);
        }
        const auto forget = qScopeGuard([lookedUp] { QFile::remove(lookedUp); });
        if (!chart.isEmpty())
            QVERIFY(!QFile::exists(QFileInfo(chart).path() + "/" + QFileInfo(chart).completeBaseName() + ".ovi"));

        CThreeDMapItem *item = addThreeDPage();
        QVERIFY(item && item->view());
        item->viewState().chartPath = chart.toStdString();
        COverlayMark *mark = g_mark_manager.CreateNewMark(nullptr, 50.7432, -1.2871);
        QVERIFY(mark);
        mark->name = "Zebra Buoy";
        const auto dropMark = qScopeGuard([mark] { g_mark_manager.DeleteMark(mark); });
        CDlgFindPlace::m_searchString.clear();

        rig::Capture capture;
        auto *button = m_window->findChild<QQuickItem *>("overlaysButton");
        QVERIFY(button);
        theApp->onOverlaysButtonClicked(button);
        QVERIFY(capture.choose("Search"));
        CDlgFindPlace *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = COVDialog::findLive<CDlgFindPlace>()) != nullptr, ovtest::kHangMs);
        QVERIFY(!dialog->hasDatabase());
        TreeViewNode &root = dialog->treeModel()->root;
        const auto labels = [](const TreeViewNode &node) {
            QStringList out;
            for (const TreeViewNode *c : node.children)
                out << QString::fromStdString(c->label);
            out.sort();
            return out;
        };
        QCOMPARE(labels(root), QStringList{CDlgFindPlace::kNoDatabase});

        dialog->onChangedSearch("zebra");
        QCOMPARE(labels(root), (QStringList{CDlgFindPlace::kNoDatabase, "Overlays"}));
        TreeViewNode *found = &root;
        for (const char *label : {"Overlays", "Marks", "Zebra Buoy"}) {
            auto it = std::find_if(found->children.begin(), found->children.end(),
                                   [label](const TreeViewNode *c) { return c->label == label; });
            QVERIFY2(it != found->children.end(), label);
            found = *it;
        }
        // The view is placed on the mark at once (its camera then settles
        // round it on later passes).
        QPointer<CDlgFindPlace> guard(dialog);
        Q_EMIT dialog->treeModel()->clickedItem(dialog->treeModel()->getIndex(found), nullptr);
        const DblPoint at = item->viewState().location;
        QVERIFY2(std::fabs(at.y - mark->lat) < 1e-9 && std::fabs(at.x - mark->lon) < 1e-9,
                 qPrintable(QStringLiteral("%1, %2").arg(at.y, 0, 'f', 9).arg(at.x, 0, 'f', 9)));
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), ovtest::kHangMs);
        QVERIFY(capture.boxes.empty());
        removeCurrentPage();
    }

    // An item not numbered yet neither keeps a marker nor touches item 0's
    // saved view.
    void unnumberedItem()
    {
        const QString saved = appDir() + "/0.dv3d";
        QFile::remove(saved);
        CThreeDMapItem::CSettings settings(*threeDKind());
        QCOMPARE(settings.index(), -1);
        auto *pageWindow = dynamic_cast<CDisplayView::IWindow *>(theApp->currentPageItem());
        QVERIFY(pageWindow);
        QPointer<CThreeDMap> view;
        {
            CThreeDMapItem item(settings, *pageWindow);
            view = item.view();
            QVERIFY(view);
            QVERIFY(!QFile::exists(appDir() + "/threedmap-1.crash"));
            if (item.window)
                item.window->Destroy();
        }
        QVERIFY(!QFile::exists(saved));
        QVERIFY(waitForRemovedViews({view}));
    }

    // A replay connection of `seconds` fixes east along 50.77 N off Cowes at
    // 6 knots, course 090, a fix a second; the previous connection comes
    // back when the returned guard goes.
    // A replay of a boat leaving (50.77 N, 1.32 W) at `knots` on `course`,
    // one fix a second.
    std::shared_ptr<int> startReplay(const QTemporaryDir &dir, int seconds = 50, double knots = 6, double course = 90)
    {
        const QString track = dir.filePath("follow.nmea");
        {
            QFile nmea(track);
            if (!nmea.open(QIODevice::WriteOnly))
                return nullptr;
            const double metres = knots * 1852.0 / 3600, c = course * M_PI / 180;
            const double north = metres * std::cos(c) / 111200;
            const double east = metres * std::sin(c) / (111320 * std::cos(50.77 * M_PI / 180));
            // Each replay's clock runs on from the last one's, as a receiver's
            // does: the own ship's averaged speed takes no time going back.
            static int start = 0;
            for (int second = 0; second < seconds; ++second)
                nmea.write(rmc(50.77 + north * second, -1.32 + east * second, start + second, knots, course));
            start += seconds + 60;
        }
        const int before = CDataConnection::gps_connection_type;
        CNMEASimulation::filename = track.toStdString();
        CDataConnection::gps_connection_type = 0x4a;
        CDataConnection::CreateConnection();
        if (!dynamic_cast<CNMEASimulation *>(CDataConnection::theConnection))
            return nullptr;
        return std::shared_ptr<int>(new int(before), [](int *was) {
            CDataConnection::gps_connection_type = *was;
            CDataConnection::CreateConnection();
            delete was;
        });
    }
    // Pulses the replay until the own ship is at or east of `lon`.
    static bool untilFix(double lon)
    {
        const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        return QTest::qWaitFor(
            [&] {
                CHeartbeat::TheHeartbeat.Pulse();
                return own.latitude < 90 && own.longitude >= lon;
            },
            ovtest::kHangMs);
    }

    // The own ship of a replay connection, followed: the view's place is
    // each fix in turn, with the camera at the lock distance from it.
    void followsReplay()
    {
        QTemporaryDir dir;
        CThreeDMapItem *item = addThreeDPage();
        QVERIFY(item && item->view());
        CThreeDMap *view = item->view();
        QVERIFY(view->gpsLockedOn());
        const std::shared_ptr<int> replay = startReplay(dir);
        QVERIFY(replay);
        const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        for (double lon : {-1.3199, -1.3190, -1.3182}) {
            QVERIFY(untilFix(lon));
            QCOMPARE(item->viewState().location.y, own.latitude);
            QCOMPARE(item->viewState().location.x, own.longitude);
            double x, y;
            view->grid().latlon_to_xy(own.latitude, own.longitude, x, y);
            const QVector3D eye = view->cameraPosition();
            const double horizontal = std::hypot(eye.x() - x, eye.z() + y);
            const double depression = view->lockPointY * view->verticalFieldOfView() - item->viewState().cameraPitch;
            QVERIFY2(std::fabs(horizontal - view->lockDistance * std::cos(depression * M_PI / 180)) <
                         0.03 * view->lockDistance,
                     qPrintable(QString::number(horizontal)));
        }
    }

    // Following the own ship, the camera looks along its course once it
    // makes way (above 2 knots by GPS): yaw is minus the course. At 2 knots
    // the camera moves with the boat and keeps its yaw.
    void yawFollowsCourse_data()
    {
        QTest::addColumn<double>("knots");
        QTest::addColumn<double>("course");
        QTest::addColumn<bool>("turns");
        QTest::newRow("east at 6 kn") << 6.0 << 90.0 << true;
        QTest::newRow("south-west at 6 kn") << 6.0 << 225.0 << true;
        QTest::newRow("north at 12 kn") << 12.0 << 0.0 << true;
        QTest::newRow("east at 2 kn") << 2.0 << 90.0 << false;
    }
    void yawFollowsCourse()
    {
        QFETCH(double, knots);
        QFETCH(double, course);
        QFETCH(bool, turns);
        QTemporaryDir dir;
        CThreeDMapItem *item = addThreeDPage();
        QVERIFY(item && item->view());
        CThreeDMap *view = item->view();
        view->setGpsLockedOn(true);
        QCOMPARE(view->yawOffset, 0.0);
        // The view's first placing over (it counts as the user's own move).
        QTRY_VERIFY_WITH_TIMEOUT(!view->isInteractive(), ovtest::kHangMs);
        const auto sameAngle = [](double a, double b) { return std::fabs(std::remainder(a - b, 360.0)) < 0.5; };
        // Looking 60 degrees right of the course before the boat moves.
        view->GotoLocation(50.77, -1.32, float(course + 60));
        const double before = item->viewState().cameraYaw;
        QVERIFY(sameAngle(before, -course - 60));
        const std::shared_ptr<int> replay = startReplay(dir, 120, knots, course);
        QVERIFY(replay);
        // Twenty seconds under way along this course (the averaged speed
        // has caught up), not an earlier boat's place.
        const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        const double wanted = 20 * knots * 1852 / 3600, c = course * M_PI / 180;
        QVERIFY(QTest::qWaitFor(
            [&] {
                CHeartbeat::TheHeartbeat.Pulse();
                const double dn = (own.latitude - 50.77) * 111200;
                const double de = (own.longitude + 1.32) * 111320 * std::cos(50.77 * M_PI / 180);
                const double along = dn * std::cos(c) + de * std::sin(c);
                const double across = -dn * std::sin(c) + de * std::cos(c);
                return own.latitude < 90 && along >= wanted && std::fabs(across) < 20;
            },
            ovtest::kHangMs));
        QCOMPARE(item->viewState().location.y, own.latitude);
        const double yaw = turns ? -course : before;
        // A turn may wait for the own ship's averaged speed, which a
        // replay run before this one can hold back.
        if (turns)
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             CHeartbeat::TheHeartbeat.Pulse();
                             return sameAngle(item->viewState().cameraYaw, yaw);
                         },
                         ovtest::kHangMs),
                     qPrintable(QString::number(item->viewState().cameraYaw)));
        QVERIFY2(sameAngle(item->viewState().cameraYaw, yaw), qPrintable(QString::number(item->viewState().cameraYaw)));
        const double turned = view->cameraRotation().toEulerAngles().y();
        QVERIFY2(sameAngle(turned, yaw), qPrintable(QString::number(turned)));
    }

    // Pages removed while their view follows a replay, on the GUI thread
    // while the render thread is held inside a frame synchronised with the
    // page's scene (its meshes and chart textures present, or the first ones
    // still on their way): the view, with every material, texture and layer
    // of its scene, outlives that frame (it goes only after a frame drawn
    // without it), and the window draws on.
    void removedWhileFollowing()
    {
        QTemporaryDir dir;
        const std::shared_ptr<int> replay = startReplay(dir, 600);
        QVERIFY(replay);
        const COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        QVERIFY(untilFix(-1.32));
        // Shared with the render thread, which may still be leaving a hook
        // as this function returns. The hold is bounded so that a GUI thread
        // waiting for the next frame cannot hang the test.
        struct Gate
        {
            std::atomic<bool> armed{false}, held{false};
            QSemaphore removed;
            // GUI thread: the page's view, and whether it was still there
            // once the page had gone and deferred deletions had run, with
            // the held frame not yet drawn.
            QPointer<CThreeDMap> view;
            bool viewOutlivedRemoval = false;
        };
        const auto gate = std::make_shared<Gate>();
        QPointer<tst_ThreeDPage> self = this;
        const QMetaObject::Connection synced = connect(
            m_window, &QQuickWindow::afterSynchronizing, this,
            [gate, self] {
                if (!gate->armed.exchange(false))
                    return;
                gate->held = true;
                // The GUI thread's first task once the synchronisation lets
                // it go.
                QMetaObject::invokeMethod(
                    self.data(),
                    [gate, self] {
                        self->removeCurrentPage([gate] {
                            gate->viewOutlivedRemoval = !gate->view.isNull();
                            gate->removed.release();
                        });
                    },
                    Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        const QMetaObject::Connection rendering = connect(
            m_window, &QQuickWindow::beforeRendering, this,
            [gate] {
                if (gate->held.exchange(false))
                    gate->removed.tryAcquire(1, 10000);
            },
            Qt::DirectConnection);
        const auto unhook = qScopeGuard([&] {
            disconnect(synced);
            disconnect(rendering);
            gate->removed.release();
        });
        for (int round = 0; round < 4; ++round) {
            CThreeDMapItem *item = addThreeDPage();
            QVERIFY(item && item->view());
            QPointer<CThreeDMap> view = item->view();
            ThreeDMapGeometry *fine = view->geometries()[2];
            ThreeDMapGeometry *middle = view->geometries()[1];
            QVERIFY(round % 2 == 1 || QTest::qWaitFor(
                [&] {
                    CHeartbeat::TheHeartbeat.Pulse();
                    return fine->resultsAccepted() > 0 && middle->resultsAccepted() > 0 &&
                           fine->textureItem->textureWidth > 0 && middle->textureItem->textureWidth > 0;
                },
                ovtest::kHangMs));
            // The next fix moves the camera; then, with no event between,
            // a step of the camera itself, so that the next synchronisation
            // (the one held) hands the render thread a changed scene that its
            // frame draws again.
            QVERIFY(untilFix(own.longitude + 1e-5));
            view->setCameraPosition(view->cameraPosition() + QVector3D(1, 0, 0));
            gate->view = view;
            gate->viewOutlivedRemoval = false;
            gate->armed = true;
            m_window->update();
            QVERIFY(QTest::qWaitFor([&] { return view.isNull(); }, ovtest::kHangMs));
            QVERIFY2(gate->viewOutlivedRemoval, qPrintable(QStringLiteral("round %1").arg(round)));
        }
        QVERIFY(!m_window->grabWindow().isNull());
    }
};

int main(int argc, char **argv) { return ovtest::runThreeDTest<tst_ThreeDPage>(argc, argv); }
#include "tst_ThreeDPage.moc"
