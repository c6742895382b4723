// The GPS, altitude and route settings dialogs driven through their real QML
// in a real window, each opened from its entry of the Settings list: what
// they show in each unit, what accept writes (read back from the settings
// file), what reject and the refused texts leave alone, and the colour
// picker and odometer naming dialog they use. Screenshots go to
// tst_SettingsDialogs_shots/ beside the test program.
#include "core/ActionSheetMenu.h"
#include "core/GlobalSettingsType.h"
#include "core/PersistantData.h"
#include "core/Units.h"
#include "core/platform_utils.h"
#include "dialogs/DlgAltitudeSettings.h"
#include "dialogs/Dlg_Route_Settings.h"
#include "dialogs/Dlg_edit_route.h"
#include "dialogs/Dlg_gps_setup.h"
#include "dialogs/Dlg_line_appearance.h"
#include "input/DataConnection.h"
#include "input/OverlayGPSPosition.h"
#include "overlays/MarkManager.h"
#include "ui/Dialog.h"

#include "support/DialogHost.h"
#include "support/QmlWarnings.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// The item of that name under `root`, among its QObject children or, for
// items a Repeater made, its visual children.
QQuickItem *namedSettingsDialogs(QObject *root, const QString &name)
{
    if (auto *found = root->findChild<QQuickItem *>(name))
        return found;
    auto *item = qobject_cast<QQuickItem *>(root);
    if (!item)
        return nullptr;
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = namedSettingsDialogs(child, name))
            return found;
    }
    return nullptr;
}

QPoint sceneCentreSettingsDialogs(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The settings file as "Section:key" -> value.
QMap<QString, QString> settingsFile()
{
    QMap<QString, QString> out;
    QFile f(QString::fromStdString(PersistantData::Filename()));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            out.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return out;
}

// A number as the settings file keeps it: an int as "0x" and 32-bit hex, a
// float or a double as its 4 or 8 bytes in hex (memory order), a flag as
// a decimal digit.
double decodeNumber(const QString &value)
{
    if (value.startsWith("0x"))
        return double(int32_t(value.mid(2).toUInt(nullptr, 16)));
    const QByteArray bytes = QByteArray::fromHex(value.toLatin1());
    if (value.size() == 8 && bytes.size() == 4) {
        float f;
        memcpy(&f, bytes.constData(), 4);
        return double(f);
    }
    if (value.size() == 16 && bytes.size() == 8) {
        double d;
        memcpy(&d, bytes.constData(), 8);
        return d;
    }
    bool ok = false;
    const double v = value.toDouble(&ok);
    return ok ? v : qQNaN();
}

double fileNumber(const char *key) { return decodeNumber(settingsFile().value(key)); }

// A connection whose input may be logged, as the serial one's.
class LoggableConnection : public CDataConnection
{
public:
    LoggableConnection() { debug_capable = true; }
    bool Open() override { return true; }
    void Close() override {}
};

// The user's units for one test.
struct UnitsScope
{
    CUnits saved = *CUnits::Default;
    ~UnitsScope() { *CUnits::Default = saved; }
};

} // namespace

class tst_SettingsDialogs : public QObject
{
    Q_OBJECT
    std::unique_ptr<QQuickItem> m_anchor;
    QString m_shots;

    QQuickWindow *window() const { return ovtest::DialogHost::instance().window(); }

    // Opens a dialog as the Settings menu does: through its entry, found by
    // its title in the list of entries.
    template <class T>
    T *openFromSettings(const char *title, int order)
    {
        CGlobalSettingsType *entry = nullptr;
        for (CGlobalSettingsType *e = CGlobalSettingsType::head; e; e = e->next)
            if (e->title == title)
                entry = e;
        if (!entry || entry->order != order) {
            qWarning() << "no Settings entry" << title << "with order" << order;
            return nullptr;
        }
        entry->showDialog(OV_HWND(m_anchor.get()));
        return waitOpen(COVDialog::findLive<T>());
    }

    template <class T>
    T *waitOpen(T *dialog)
    {
        if (!dialog)
            return nullptr;
        QQuickItem *frame = dialog->template findChild<QQuickItem *>("dlgFixedSize", Qt::FindDirectChildrenOnly);
        if (!frame || !QTest::qWaitFor([&] { return !frame->property("isTransitioning").toBool(); }, ovtest::kHangMs))
            return nullptr;
        return dialog;
    }

    static QString text(COVDialog *d, const char *field) { return namedSettingsDialogs(d, field)->property("text").toString(); }
    static void setText(COVDialog *d, const char *field, const QString &value)
    {
        QVERIFY(namedSettingsDialogs(d, field));
        QVERIFY(namedSettingsDialogs(d, field)->setProperty("text", value));
    }
    static bool refused(COVDialog *d, const char *field) { return namedSettingsDialogs(d, field)->property("refused").toBool(); }
    static void setChecked(COVDialog *d, const char *box, bool on) { QVERIFY(namedSettingsDialogs(d, box)->setProperty("checked", on)); }

    // The frame's accept: the accept button, Return or Enter.
    static void accept(COVDialog *d)
    {
        QPointer<COVDialog> gone(d);
        QMetaObject::invokeMethod(d->findChild<QQuickItem *>("dlgFixedSize", Qt::FindDirectChildrenOnly), "accept");
        QVERIFY(d->closed);
    }
    static void reject(COVDialog *d)
    {
        QMetaObject::invokeMethod(d->findChild<QQuickItem *>("dlgFixedSize", Qt::FindDirectChildrenOnly), "reject");
        QVERIFY(d->closed);
    }

    void click(QQuickItem *item)
    {
        QVERIFY(item);
        QTest::mouseClick(window(), Qt::LeftButton, {}, sceneCentreSettingsDialogs(item));
    }

    void shoot(const QString &name)
    {
        QImage image = window()->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(m_shots + "/" + name + ".png"));
    }

    static void resetOwnShipSettings()
    {
        COverlayMovingTarget::show_vector = true;
        COverlayMovingTarget::velocity_vector_scale = 5;
        COverlayMovingTarget::num_range_rings = 0;
        COverlayMovingTarget::range_ring_radius = 0;
        COverlayGPSPosition::show_heading = true;
        COverlayGPSPosition::record_in_background_mode = 1;
        COverlayGPSPosition::averaging_time = 120;
        COverlayGPSPosition::gc_color = GraphicsColor(1, 0, 0, 1);
        g_mark_manager.horiz_speed = 1.3888888f;
        g_mark_manager.ascent_sec_per_meter = 6;
        g_mark_manager.descent_sec_per_meter = 0;
        g_mark_manager.auto_reverse = false;
    }

    // An altitude record with the given current and GPS altitudes (metres,
    // below -9000 none), calibrated by nothing yet.
    static void setAltitudes(double current, double gps, int mode = CDataAltitude::GPS_ONLY)
    {
        CDataAltitude &a = COverlayGPSPosition::theLatestPosition;
        a.mode = mode;
        a.user_offset = 0;
        a.smoothed_offset = -9999;
        a.last_time = 0;
        a.gps_time_const = 300;
        a.baro_time_const = 0.1;
        a.last_gps_altitude = gps;
        a.altitude = current;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        ovtest::trapQmlWarnings();
        PersistantData::LoadAll("test");
        installDialogPresenters();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        m_anchor = std::make_unique<QQuickItem>();
        ovtest::DialogHost::instance().adopt(m_anchor.get());
        m_anchor->setPosition(QPointF(60, 40));
        m_shots = QCoreApplication::applicationDirPath() + "/tst_SettingsDialogs_shots";
        QVERIFY(QDir().mkpath(m_shots));
    }

    void init()
    {
        resetOwnShipSettings();
    }

    void cleanup()
    {
        for (COVDialog *d : std::vector<COVDialog *>(COVDialog::liveDialogs()))
            d->closeDialog(1);
        QTRY_VERIFY_WITH_TIMEOUT(ovtest::DialogHost::instance().dialogLayer()->childItems().isEmpty(), ovtest::kHangMs);
        if (CDataConnection::isDebugging())
            CDataConnection::stopDebug(OV_HWND());
    }

    // ---- GPS Setup ------------------------------------------------------------------------

    // The radius in the large unit of each distance family, one decimal, and
    // what an accept stores back: an untouched field stores the shown value.
    void gpsRadiusUnits_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<float>("storedNM");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("afterNM");
        QTest::newRow("NM, 0.5 unchanged") << int(CUnits::nautical) << 0.5f << "0.5" << "NM" << "" << 0.5;
        QTest::newRow("NM, 1 unchanged") << int(CUnits::nautical) << 1.0f << "1.0" << "NM" << "" << 1.0;
        QTest::newRow("Mi, 1 NM shows 1.2") << int(CUnits::statute) << 1.0f << "1.2" << "Mi" << "" << 1.04278;
        QTest::newRow("km, 1 NM shows 1.9") << int(CUnits::metric) << 1.0f << "1.9" << "km" << "" << 1.02592;
        QTest::newRow("km, 3 typed") << int(CUnits::metric) << 1.0f << "1.9" << "km" << "3" << 1.61987;
        QTest::newRow("Mi, 0 typed") << int(CUnits::statute) << 1.0f << "1.2" << "Mi" << "0" << 0.0;
    }
    void gpsRadiusUnits()
    {
        QFETCH(int, family);
        QFETCH(float, storedNM);
        QFETCH(QString, shown);
        QFETCH(QString, unit);
        QFETCH(QString, typed);
        QFETCH(double, afterNM);
        UnitsScope units;
        CUnits::Default->units = family;
        COverlayMovingTarget::range_ring_radius = storedNM;
        COverlayMovingTarget::num_range_rings = 2;
        auto *d = openFromSettings<CDlg_gps_setup>("GPS Setup", 20);
        QVERIFY(d);
        QCOMPARE(text(d, "radiusField"), shown);
        QVERIFY(namedSettingsDialogs(d, "radiusField")->isVisible());
        QCOMPARE(d->property("range_ring_units").toString(), unit);
        if (!typed.isEmpty())
            setText(d, "radiusField", typed);
        accept(d);
        QVERIFY(std::fabs(COverlayMovingTarget::range_ring_radius - afterNM) < 1e-4);
        QVERIFY(std::fabs(fileNumber("COverlayGPSPosition:range_ring_radius") - afterNM) < 1e-4);
        QCOMPARE(COverlayMovingTarget::num_range_rings, 2);
    }

    // A stored 2.5 minutes shows "3"; an untouched accept stores 3.
    void gpsVectorScaleRounds()
    {
        COverlayMovingTarget::velocity_vector_scale = 2.5f;
        auto *d = openFromSettings<CDlg_gps_setup>("GPS Setup", 20);
        QVERIFY(d);
        QCOMPARE(text(d, "scaleField"), QString("3"));
        setChecked(d, "vectorBox", false);
        QVERIFY(!namedSettingsDialogs(d, "scaleField")->isVisible());
        accept(d);
        QCOMPARE(COverlayMovingTarget::velocity_vector_scale, 3.0f);
        QVERIFY(!COverlayMovingTarget::show_vector);
        const auto file = settingsFile();
        QCOMPARE(decodeNumber(file.value("COverlayGPSPosition:vector_scale")), 3.0);
        QCOMPARE(file.value("COverlayGPSPosition:show_vector"), QString("0"));
    }

    // The ring count acts at once: the first tick shows one ring, "-" stops
    // at 1 and "+" at 5; a reject keeps the count in memory only; an accept
    // with the box unticked turns the rings off.
    void gpsRingCount()
    {
        const QMap<QString, QString> before = settingsFile();
        auto *d = openFromSettings<CDlg_gps_setup>("GPS Setup", 20);
        QVERIFY(d);
        QQuickItem *box = namedSettingsDialogs(d, "ringBox");
        QVERIFY(!box->property("checked").toBool());
        QVERIFY(!namedSettingsDialogs(d, "radiusField")->isVisible());
        click(box);
        QCOMPARE(COverlayMovingTarget::num_range_rings, 1);
        QCOMPARE(namedSettingsDialogs(d, "ringCount")->property("text").toString(), QString("1"));
        QVERIFY(!namedSettingsDialogs(d, "ringsDown")->isEnabled());
        for (int i = 0; i < 6; ++i)
            click(namedSettingsDialogs(d, "ringsUp"));
        QCOMPARE(COverlayMovingTarget::num_range_rings, 5);
        QVERIFY(!namedSettingsDialogs(d, "ringsUp")->isEnabled());
        click(namedSettingsDialogs(d, "ringsDown"));
        QCOMPARE(COverlayMovingTarget::num_range_rings, 4);
        shoot("gps_setup");
        reject(d);
        QCOMPARE(COverlayMovingTarget::num_range_rings, 4);
        QCOMPARE(settingsFile(), before);

        d = openFromSettings<CDlg_gps_setup>("GPS Setup", 20);
        QVERIFY(d);
        QVERIFY(namedSettingsDialogs(d, "ringBox")->property("checked").toBool());
        QCOMPARE(namedSettingsDialogs(d, "ringCount")->property("text").toString(), QString("4"));
        click(namedSettingsDialogs(d, "ringBox"));
        accept(d);
        QCOMPARE(COverlayMovingTarget::num_range_rings, 0);
        QCOMPARE(fileNumber("COverlayGPSPosition:num_range_rings"), 0.0);
    }

    // What an accept writes, and the keys of the section it leaves alone;
    // a reject writes nothing, however the fields were edited.
    void gpsAcceptAndReject()
    {
        COverlayGPSPosition::averaging_time = 77;
        COverlayGPSPosition::record_in_background_mode = 2;
        COverlayGPSPosition::persistor.modified = true;
        QVERIFY(PersistantData::SaveAll());
        COverlayGPSPosition::averaging_time = 78; // not edited here: the section's save writes it as it is
        const QMap<QString, QString> before = settingsFile();

        auto *d = openFromSettings<CDlg_gps_setup>("GPS Setup", 20);
        QVERIFY(d);
        // Hidden on this platform.
        QVERIFY(!namedSettingsDialogs(d, "compassBox")->isVisible());
        QVERIFY(!namedSettingsDialogs(d, "backgroundBox")->isVisible());
        setText(d, "scaleField", "9");
        setChecked(d, "vectorBox", false);
        reject(d);
        QCOMPARE(settingsFile(), before);
        QCOMPARE(COverlayMovingTarget::velocity_vector_scale, 5.0f);
        QVERIFY(COverlayMovingTarget::show_vector);

        d = openFromSettings<CDlg_gps_setup>("GPS Setup", 20);
        QVERIFY(d);
        setText(d, "scaleField", "9");
        accept(d);
        const QMap<QString, QString> after = settingsFile();
        QCOMPARE(decodeNumber(after.value("COverlayGPSPosition:vector_scale")), 9.0);
        // The hidden background box writes back its starting state: ticked.
        QCOMPARE(decodeNumber(after.value("COverlayGPSPosition:record_in_background_mode")), 1.0);
        QCOMPARE(decodeNumber(after.value("COverlayGPSPosition:averaging_time")), 78.0);
        for (auto it = before.begin(); it != before.end(); ++it)
            if (!it.key().startsWith("COverlayGPSPosition:"))
                QCOMPARE(after.value(it.key()), it.value());
    }

    // With the heading setting off, every accept clears the compass heading.
    void gpsAcceptClearsHeading()
    {
        COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
        own.set_heading(45, 1000);
        QVERIFY(own.compass.heading < 900);
        COverlayGPSPosition::show_heading = false;
        auto *d = openFromSettings<CDlg_gps_setup>("GPS Setup", 20);
        QVERIFY(d);
        accept(d);
        QCOMPARE(own.compass.heading, 999.0f);
        QCOMPARE(settingsFile().value("COverlayGPSPosition:show_heading"), QString("0"));
    }

    // The debug button follows the connection and its own log.
    void gpsDebugButton()
    {
        CDataConnection *saved = CDataConnection::theConnection;
        CDataConnection::theConnection = nullptr;
        auto *d = openFromSettings<CDlg_gps_setup>("GPS Setup", 20);
        QVERIFY(d);
        QVERIFY(!namedSettingsDialogs(d, "debugButton")->isVisible());
        reject(d);

        LoggableConnection logged;
        CDataConnection::theConnection = &logged;
        d = openFromSettings<CDlg_gps_setup>("GPS Setup", 20);
        QVERIFY(d);
        QQuickItem *button = namedSettingsDialogs(d, "debugButton");
        QVERIFY(button->isVisible());
        QCOMPARE(button->property("text").toString(), QString("NMEA Debug"));
        click(button);
        QVERIFY(CDataConnection::isDebugging());
        QCOMPARE(button->property("text").toString(), QString("End Debug"));
        reject(d);
        CDataConnection::stopDebug(OV_HWND());
        CDataConnection::theConnection = saved;
    }

    // "Data Connection" opens the connection menu at its button; when the
    // menu ends, the debug button follows the connection now current, and
    // the edits not yet accepted stay as typed.
    void gpsDataConnectionMenu()
    {
        CDataConnection *saved = CDataConnection::theConnection;
        CDataConnection::theConnection = nullptr;
        std::unique_ptr<CActionSheetMenu> shown;
        OV_HWND shownAt;
        MenuPresenter previous = setMenuPresenter([&](std::unique_ptr<CActionSheetMenu> menu, OV_HWND anchor) {
            shown = std::move(menu);
            shownAt = anchor;
        });
        auto *d = openFromSettings<CDlg_gps_setup>("GPS Setup", 20);
        QVERIFY(d);
        QVERIFY(!namedSettingsDialogs(d, "debugButton")->isVisible());
        setText(d, "scaleField", "8");
        click(namedSettingsDialogs(d, "connectionButton"));
        QVERIFY(shown);
        QCOMPARE(shown->title, std::string("GPS Connection"));
        QCOMPARE(shownAt.data(), namedSettingsDialogs(d, "connectionButton"));
        LoggableConnection logged;
        CDataConnection::theConnection = &logged;
        shown.reset(); // the menu goes without a choice
        QVERIFY(namedSettingsDialogs(d, "debugButton")->isVisible());
        QCOMPARE(text(d, "scaleField"), QString("8"));
        setMenuPresenter(std::move(previous));
        reject(d);
        CDataConnection::theConnection = saved;
    }

    // "Change" opens the colour-only picker; its accept recolours the own
    // ship at once, which a reject of GPS Setup does not undo; its reject
    // changes nothing.
    void gpsColour()
    {
        auto *d = openFromSettings<CDlg_gps_setup>("GPS Setup", 20);
        QVERIFY(d);
        QSignalSpy recoloured(d, &CDlg_gps_setup::gpsColorChanged);
        click(namedSettingsDialogs(d, "colorButton"));
        auto *picker = waitOpen(COVDialog::findLive<CDlg_line_appearance>());
        QVERIFY(picker);
        QCOMPARE(picker->title, QString("GPS Color"));
        QCOMPARE(picker->line_style, -1);
        QCOMPARE(picker->selectedColor, QColor(255, 0, 0));
        click(namedSettingsDialogs(picker, "swatch8")); // hue 240: blue
        QCOMPARE(picker->selectedColor.rgba(), QColor(0, 0, 255).rgba());
        shoot("line_appearance_colour_only");
        QPointer<COVDialog> first(picker);
        reject(picker);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), ovtest::kHangMs);
        QCOMPARE(recoloured.count(), 0);
        QCOMPARE(COverlayGPSPosition::gc_color.toQColor(), QColor(255, 0, 0));

        click(namedSettingsDialogs(d, "colorButton"));
        picker = waitOpen(COVDialog::findLive<CDlg_line_appearance>());
        QVERIFY(picker);
        click(namedSettingsDialogs(picker, "swatch4")); // hue 120: green
        accept(picker);
        QCOMPARE(recoloured.count(), 1);
        QCOMPARE(COverlayGPSPosition::gc_color.toQColor().rgba(), QColor(0, 255, 0).rgba());
        QCOMPARE(namedSettingsDialogs(d, "gpsIcon")->property("iconColor").value<QColor>().rgba(), QColor(0, 255, 0).rgba());
        reject(d);
        QCOMPARE(COverlayGPSPosition::gc_color.toQColor().rgba(), QColor(0, 255, 0).rgba());
    }

    // The odometer's naming dialog: the rename dialog with its message; the
    // callback gets the edited name on accept, the starting name on cancel.
    void odometerName_data()
    {
        QTest::addColumn<bool>("accepting");
        QTest::addColumn<QString>("result");
        QTest::newRow("accept") << true << "Trip A";
        QTest::newRow("cancel") << false << "Odometer";
    }
    void odometerName()
    {
        QFETCH(bool, accepting);
        QFETCH(QString, result);
        QStringList got;
        COverlayGPSPosition::ShowOdometerDialog("Odometer", OV_HWND(m_anchor.get()),
                                                [&got](const std::string &name) { got << QString::fromStdString(name); });
        auto *d = waitOpen(COVDialog::findLive<CDlg_Rename>());
        QVERIFY(d);
        QCOMPARE(d->title, QString("Rename"));
        QCOMPARE(namedSettingsDialogs(d, "renameMessage")->property("text").toString(), QString("Name of this odometer"));
        QCOMPARE(text(d, "nameField"), QString("Odometer"));
        setText(d, "nameField", "Trip A");
        if (accepting) {
            shoot("odometer_name");
            accept(d);
        } else {
            reject(d);
        }
        QCOMPARE(got, QStringList{result});
    }

    // ---- Altitude Options -----------------------------------------------------------------

    // What the altitude field starts with in each depth unit; with no
    // altitude known at all it starts empty.
    void altitudeShown_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("gps");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("unit");
        QTest::newRow("m, current") << 1 << 123.4 << 120.0 << "123" << "m";
        QTest::newRow("m, GPS only known") << 1 << -9999.0 << 52.6 << "53" << "m";
        QTest::newRow("ft, 100 m") << 0 << 100.0 << 100.0 << "328" << "ft";
        QTest::newRow("fathom, 100 m") << 2 << 100.0 << 100.0 << "55" << "fathom";
        QTest::newRow("none known") << 1 << -9999.0 << -9999.0 << "" << "m";
    }
    void altitudeShown()
    {
        QFETCH(int, depth);
        QFETCH(double, current);
        QFETCH(double, gps);
        QFETCH(QString, shown);
        QFETCH(QString, unit);
        UnitsScope units;
        CUnits::Default->depth = depth;
        setAltitudes(current, gps);
        auto *d = openFromSettings<CDlgAltitudeSettings>("Altitude Options", 40);
        QVERIFY(d);
        QCOMPARE(text(d, "altitudeField"), shown);
        QVERIFY(!refused(d, "altitudeField"));
        QCOMPARE(d->property("altitudeUnits").toString(), unit);
        // No barometer on this platform.
        QVERIFY(!namedSettingsDialogs(d, "mode1")->isVisible());
        QVERIFY(!namedSettingsDialogs(d, "mode3")->isVisible());
        QVERIFY(!namedSettingsDialogs(d, "baroField")->isVisible());
        if (QTest::currentDataTag() == QLatin1String("ft, 100 m"))
            shoot("altitude");
        reject(d);
    }

    // Accept calibrates to what the field shows, in metres; with no altitude
    // known an untouched field calibrates nothing; in terrain mode nothing
    // is calibrated either.
    void altitudeAccept_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<double>("current");
        QTest::addColumn<double>("gps");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("offset");
        QTest::newRow("m, untouched 123.4 applies 123") << 1 << 123.4 << 123.4 << 2 << "" << -0.4;
        QTest::newRow("ft, untouched 100 m applies 328 ft") << 0 << 100.0 << 100.0 << 2 << "" << (328 / 3.281 - 100);
        QTest::newRow("m, 150 typed") << 1 << 100.0 << 100.0 << 2 << "150" << 50.0;
        QTest::newRow("m, -5 typed") << 1 << 10.0 << 10.0 << 2 << "-5" << -15.0;
        QTest::newRow("none known, untouched") << 1 << -9999.0 << -9999.0 << 2 << "" << 0.0;
        QTest::newRow("terrain, 500 typed") << 1 << 100.0 << 100.0 << 4 << "500" << 0.0;
    }
    void altitudeAccept()
    {
        QFETCH(int, depth);
        QFETCH(double, current);
        QFETCH(double, gps);
        QFETCH(int, mode);
        QFETCH(QString, typed);
        QFETCH(double, offset);
        UnitsScope units;
        CUnits::Default->depth = depth;
        setAltitudes(current, gps, mode);
        auto *d = openFromSettings<CDlgAltitudeSettings>("Altitude Options", 40);
        QVERIFY(d);
        if (!typed.isEmpty())
            setText(d, "altitudeField", typed);
        accept(d);
        const CDataAltitude &a = COverlayGPSPosition::theLatestPosition;
        QCOMPARE(a.mode, mode);
        QVERIFY2(std::fabs(a.user_offset - offset) < 1e-3, qPrintable(QString::number(a.user_offset)));
    }

    // "GPS Only" fills the field with the GPS altitude (one decimal) only
    // when there is one; accepting then calibrates to it.
    void altitudeGpsOnlyButton_data()
    {
        QTest::addColumn<double>("gps");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("offset");
        QTest::newRow("GPS altitude 52.64") << 52.64 << "52.6" << -0.04;
        QTest::newRow("no GPS altitude") << -9999.0 << "" << 0.0;
    }
    void altitudeGpsOnlyButton()
    {
        QFETCH(double, gps);
        QFETCH(QString, shown);
        QFETCH(double, offset);
        UnitsScope units;
        CUnits::Default->depth = 1;
        setAltitudes(-9999, gps, CDataAltitude::NO_ALTITUDE);
        auto *d = openFromSettings<CDlgAltitudeSettings>("Altitude Options", 40);
        QVERIFY(d);
        QVERIFY(!namedSettingsDialogs(d, "gpsTimeField")->isEnabled());
        click(namedSettingsDialogs(d, "mode2"));
        QCOMPARE(d->getMode(), 2);
        QVERIFY(namedSettingsDialogs(d, "gpsTimeField")->isEnabled());
        QCOMPARE(text(d, "altitudeField"), shown);
        accept(d);
        QCOMPARE(COverlayGPSPosition::theLatestPosition.mode, 2);
        QVERIFY(std::fabs(COverlayGPSPosition::theLatestPosition.user_offset - offset) < 1e-6);
    }

    // A GPS altitude that comes while the dialog, opened with none known,
    // is open: an untouched accept does not calibrate it to anything.
    void altitudeArrivesWhileOpen()
    {
        setAltitudes(-9999, -9999);
        auto *d = openFromSettings<CDlgAltitudeSettings>("Altitude Options", 40);
        QVERIFY(d);
        QCOMPARE(text(d, "altitudeField"), QString());
        COverlayGPSPosition::theLatestPosition.Set(250, 0, 1000);
        QCOMPARE(COverlayGPSPosition::theLatestPosition.altitude, 250.0);
        accept(d);
        QCOMPARE(COverlayGPSPosition::theLatestPosition.user_offset, 0.0);
        QCOMPARE(COverlayGPSPosition::theLatestPosition.altitude, 250.0);
    }

    // A fresh own ship has no GPS altitude: the field starts empty and an
    // untouched accept records no altitude (not 0 m).
    void altitudeFreshRecord()
    {
        static_cast<CDataAltitude &>(COverlayGPSPosition::theLatestPosition) = CDataAltitude();
        auto *d = openFromSettings<CDlgAltitudeSettings>("Altitude Options", 40);
        QVERIFY(d);
        QCOMPARE(text(d, "altitudeField"), QString());
        accept(d);
        const CDataAltitude &a = COverlayGPSPosition::theLatestPosition;
        QVERIFY2(a.altitude <= -9999, qPrintable(QString::number(a.altitude)));
        QCOMPARE(a.user_offset, 0.0);
    }

    // Without a barometer the choices that need one are hidden: the dialog
    // selects what the program then does (a blend is GPS only, a barometer
    // alone no altitude), and an untouched accept keeps the stored mode.
    void altitudeModeWithoutBarometer_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("checked");
        QTest::newRow("blend shows GPS only") << int(CDataAltitude::BLEND) << "mode2";
        QTest::newRow("barometer shows none") << int(CDataAltitude::BAROMETER) << "mode0";
        QTest::newRow("terrain as stored") << int(CDataAltitude::TERRAIN) << "mode4";
    }
    void altitudeModeWithoutBarometer()
    {
        QFETCH(int, stored);
        QFETCH(QString, checked);
        QVERIFY(!HasBarometer());
        setAltitudes(100, 100, stored);
        auto *d = openFromSettings<CDlgAltitudeSettings>("Altitude Options", 40);
        QVERIFY(d);
        QStringList on;
        for (int i = 0; i <= 4; ++i) {
            QQuickItem *button = namedSettingsDialogs(d, qPrintable(QString("mode%1").arg(i)));
            if (button->isVisible() && button->property("checked").toBool())
                on << QString("mode%1").arg(i);
        }
        QCOMPARE(on, QStringList{checked});
        accept(d);
        QCOMPARE(COverlayGPSPosition::theLatestPosition.mode, stored);
    }

    // The GPS smoothing is shown in whole minutes and handed over in seconds;
    // a reject keeps the mode and the time constants.
    void altitudeSmoothingAndReject()
    {
        setAltitudes(100, 100);
        COverlayGPSPosition::theLatestPosition.gps_time_const = 90;
        auto *d = openFromSettings<CDlgAltitudeSettings>("Altitude Options", 40);
        QVERIFY(d);
        QCOMPARE(text(d, "gpsTimeField"), QString("2"));
        click(namedSettingsDialogs(d, "mode4"));
        reject(d);
        QCOMPARE(COverlayGPSPosition::theLatestPosition.mode, 2);
        QCOMPARE(COverlayGPSPosition::theLatestPosition.gps_time_const, 90.0);

        // The altitude settings live in the own-ship state, not in the settings file.
        const QMap<QString, QString> before = settingsFile();
        d = openFromSettings<CDlgAltitudeSettings>("Altitude Options", 40);
        QVERIFY(d);
        click(namedSettingsDialogs(d, "mode0"));
        QVERIFY(!namedSettingsDialogs(d, "gpsTimeField")->isEnabled());
        accept(d);
        QCOMPARE(COverlayGPSPosition::theLatestPosition.mode, 0);
        QCOMPARE(COverlayGPSPosition::theLatestPosition.gps_time_const, 120.0);
        QCOMPARE(settingsFile(), before);
    }

    // ---- Route Settings -------------------------------------------------------------------

    // The default speed in each speed unit, and a typed speed stored in
    // metres per second.
    void routeSpeed_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored");
        QTest::newRow("km/h, 4 typed") << 2 << "5.0" << "km/h" << "4" << 1.11111;
        QTest::newRow("kts, untouched") << 1 << "2.7" << "kts" << "" << 1.38898;
        QTest::newRow("mph, untouched") << 0 << "3.1" << "mph" << "" << 1.38582;
        QTest::newRow("m/s, untouched") << 3 << "1.4" << "m/s" << "" << 1.4;
    }
    void routeSpeed()
    {
        QFETCH(int, unit);
        QFETCH(QString, shown);
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(double, stored);
        UnitsScope units;
        CUnits::Default->speed = unit;
        CUnits::Default->depth = 1;
        auto *d = openFromSettings<CDlg_Route_Settings>("Route Settings", 31);
        QVERIFY(d);
        QCOMPARE(text(d, "horiz_speed"), shown);
        QCOMPARE(d->property("speed_units").toString(), label);
        QCOMPARE(text(d, "ascent"), QString("6.0"));
        QCOMPARE(text(d, "descent"), QString("0.0"));
        QCOMPARE(d->property("elev_units").toString(), QString("sec/m"));
        QCOMPARE(text(d, "averaging_time"), QString("120"));
        if (!typed.isEmpty())
            setText(d, "horiz_speed", typed);
        if (unit == 2)
            shoot("route_settings");
        accept(d);
        QVERIFY(std::fabs(g_mark_manager.horiz_speed - stored) < 1e-4);
        QVERIFY(std::fabs(fileNumber("CMarkManager:horiz_speed") - stored) < 1e-4);
        // Accepting unchanged again shows and stores the same: no drift.
        d = openFromSettings<CDlg_Route_Settings>("Route Settings", 31);
        QVERIFY(d);
        const QString again = text(d, "horiz_speed");
        accept(d);
        d = openFromSettings<CDlg_Route_Settings>("Route Settings", 31);
        QVERIFY(d);
        QCOMPARE(text(d, "horiz_speed"), again);
        reject(d);
    }

    // Seconds per unit of ascent in each depth unit.
    void routeAscent_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored");
        QTest::newRow("ft, 2 typed") << 0 << "1.8" << "sec/ft" << "2" << 6.562;
        QTest::newRow("ft, 1.8 typed") << 0 << "1.8" << "sec/ft" << "1.8" << 5.9058;
        QTest::newRow("m, unchanged") << 1 << "6.0" << "sec/m" << "" << 6.0;
        QTest::newRow("fathom, unchanged") << 2 << "11.0" << "sec/fathom" << "" << 6.01517;
    }
    void routeAscent()
    {
        QFETCH(int, depth);
        QFETCH(QString, shown);
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(double, stored);
        UnitsScope units;
        CUnits::Default->depth = depth;
        auto *d = openFromSettings<CDlg_Route_Settings>("Route Settings", 31);
        QVERIFY(d);
        QCOMPARE(text(d, "ascent"), shown);
        QCOMPARE(d->property("elev_units").toString(), label);
        if (!typed.isEmpty())
            setText(d, "ascent", typed);
        accept(d);
        QVERIFY2(std::fabs(g_mark_manager.ascent_sec_per_meter - stored) < 1e-3,
                 qPrintable(QString::number(g_mark_manager.ascent_sec_per_meter)));
        QVERIFY(std::fabs(fileNumber("CMarkManager:ascent_sec_per_meter") - stored) < 1e-3);
    }

    // The averaging time reads in whole seconds; accept writes it, the
    // auto-reverse flag and the route values; reject writes nothing.
    void routeAcceptAndReject()
    {
        COverlayGPSPosition::averaging_time = 90.6;
        const QMap<QString, QString> before = settingsFile();
        auto *d = openFromSettings<CDlg_Route_Settings>("Route Settings", 31);
        QVERIFY(d);
        QCOMPARE(text(d, "averaging_time"), QString("90"));
        setText(d, "averaging_time", "30");
        setChecked(d, "auto_reverse", true);
        setText(d, "descent", "3");
        reject(d);
        QCOMPARE(settingsFile(), before);
        QCOMPARE(COverlayGPSPosition::averaging_time, 90.6);
        QVERIFY(!g_mark_manager.auto_reverse);

        d = openFromSettings<CDlg_Route_Settings>("Route Settings", 31);
        QVERIFY(d);
        setChecked(d, "auto_reverse", true);
        accept(d);
        const QMap<QString, QString> after = settingsFile();
        QCOMPARE(COverlayGPSPosition::averaging_time, 90.0);
        QCOMPARE(decodeNumber(after.value("COverlayGPSPosition:averaging_time")), 90.0);
        QCOMPARE(after.value("CMarkManager:auto_reverse"), QString("1"));
        QVERIFY(g_mark_manager.auto_reverse);
        for (auto it = before.begin(); it != before.end(); ++it)
            if (!it.key().startsWith("CMarkManager:") && !it.key().startsWith("COverlayGPSPosition:"))
                QCOMPARE(after.value(it.key()), it.value());
        // Keys of the mark manager's section that this dialog does not edit.
        for (const char *key : {"CMarkManager:sync_mode", "CMarkManager:cross_track_alarm",
                                "CMarkManager:default_mark_icon", "CMarkManager:installation_id"})
            QCOMPARE(after.value(key), before.value(key, after.value(key)));
    }

    // The route editor's settings button: when the settings dialog closes,
    // accepted or not, an editor that still has its route refreshes, with
    // the settings then in force.
    void routeEditorRefreshes_data()
    {
        QTest::addColumn<bool>("accepting");
        QTest::addColumn<bool>("hasRoute");
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<double>("speedSeen");
        QTest::newRow("accept") << true << true << 1 << 2.5;
        QTest::newRow("reject") << false << true << 1 << 1.3888888;
        QTest::newRow("route gone") << true << false << 0 << 0.0;
    }
    void routeEditorRefreshes()
    {
        QFETCH(bool, accepting);
        QFETCH(bool, hasRoute);
        QFETCH(int, refreshes);
        QFETCH(double, speedSeen);
        UnitsScope units;
        CUnits::Default->speed = 3; // m/s
        COverlayRoute route;
        CDlg_edit_route editor;
        editor.route = hasRoute ? &route : nullptr;
        QList<double> seen;
        connect(&editor, &CDlg_edit_route::changed, this, [&seen] { seen << g_mark_manager.horiz_speed; });
        editor.clickedSettings(m_anchor.get());
        auto *d = waitOpen(COVDialog::findLive<CDlg_Route_Settings>());
        QVERIFY(d);
        QCOMPARE(d->origin, m_anchor->mapToScene(QPointF(m_anchor->width() / 2, m_anchor->height() / 2)));
        setText(d, "horiz_speed", "2.5");
        if (accepting)
            accept(d);
        else
            reject(d);
        QCOMPARE(seen.size(), refreshes);
        if (refreshes)
            QVERIFY(std::fabs(seen[0] - speedSeen) < 1e-3);
    }

    // ---- Refused texts --------------------------------------------------------------------

    // Every number field of the three dialogs against the same bad texts:
    // a refused text shows as refused and keeps its setting, while another
    // field of the same dialog, changed with it, still applies.
    void refusedTexts_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refusedText");
        const QStringList fields{"scaleField", "radiusField",  "altitudeField", "gpsTimeField",
                                 "horiz_speed", "ascent",      "descent",       "averaging_time"};
        for (const QString &field : fields)
            for (const char *bad : {"", "abc", "-5", "1e9", "70000", "NaN", "inf", "1,500"}) {
                // Below sea level is an altitude.
                const bool refusedText = !(field == "altitudeField" && QByteArray(bad) == "-5");
                QTest::addRow("%s \"%s\"", qPrintable(field), bad) << field << QString(bad) << refusedText;
            }
        // Route times divide by the speed; averaging needs a whole second.
        QTest::newRow("horiz_speed \"0\"") << "horiz_speed" << "0" << true;
        QTest::newRow("averaging_time \"0.5\"") << "averaging_time" << "0.5" << true;
        QTest::newRow("averaging_time \"1.5\"") << "averaging_time" << "1.5" << true;
        QTest::newRow("horiz_speed \"1e-50\"") << "horiz_speed" << "1e-50" << true;
        QTest::newRow("averaging_time \"45\"") << "averaging_time" << "45" << false;
        QTest::newRow("descent \"0\"") << "descent" << "0" << false;
        QTest::newRow("radiusField \"0\"") << "radiusField" << "0" << false;
        // A decimal comma reads as a decimal point.
        QTest::newRow("radiusField \"2,5\"") << "radiusField" << "2,5" << false;
    }
    void refusedTexts()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, refusedText);
        UnitsScope units;
        CUnits::Default->units = CUnits::nautical;
        CUnits::Default->speed = 1;
        CUnits::Default->depth = 1;
        COverlayMovingTarget::range_ring_radius = 0.5f;
        COverlayMovingTarget::num_range_rings = 1;
        setAltitudes(100, 100);

        struct Kind
        {
            const char *title;
            int order;
            std::function<double()> setting;
            const char *other;
            const char *otherText;
            std::function<double()> otherSetting;
            double otherExpected;
        };
        const std::function<double()> scale = [] { return double(COverlayMovingTarget::velocity_vector_scale); };
        const std::function<double()> radius = [] { return double(COverlayMovingTarget::range_ring_radius); };
        const std::function<double()> altitude = [] { return COverlayGPSPosition::theLatestPosition.user_offset; };
        const std::function<double()> gpsTime = [] { return COverlayGPSPosition::theLatestPosition.gps_time_const; };
        const std::function<double()> speed = [] { return double(g_mark_manager.horiz_speed); };
        const std::function<double()> ascent = [] { return double(g_mark_manager.ascent_sec_per_meter); };
        const std::function<double()> descent = [] { return double(g_mark_manager.descent_sec_per_meter); };
        const std::function<double()> averaging = [] { return COverlayGPSPosition::averaging_time; };
        const QMap<QString, Kind> kinds{
            {"scaleField", {"GPS Setup", 20, scale, "radiusField", "2.0", radius, 2.0}},
            {"radiusField", {"GPS Setup", 20, radius, "scaleField", "7", scale, 7.0}},
            {"altitudeField", {"Altitude Options", 40, altitude, "gpsTimeField", "3", gpsTime, 180.0}},
            {"gpsTimeField", {"Altitude Options", 40, gpsTime, "altitudeField", "110", altitude, 10.0}},
            {"horiz_speed", {"Route Settings", 31, speed, "ascent", "3", ascent, 3.0}},
            {"ascent", {"Route Settings", 31, ascent, "horiz_speed", "1", speed, 1 / 1.94384449}},
            {"descent", {"Route Settings", 31, descent, "averaging_time", "30", averaging, 30.0}},
            {"averaging_time", {"Route Settings", 31, averaging, "descent", "2", descent, 2.0}},
        };
        const Kind kind = kinds.value(field);
        const double previous = kind.setting();

        COVDialog *d = nullptr;
        if (kind.order == 20)
            d = openFromSettings<CDlg_gps_setup>(kind.title, kind.order);
        else if (kind.order == 40)
            d = openFromSettings<CDlgAltitudeSettings>(kind.title, kind.order);
        else
            d = openFromSettings<CDlg_Route_Settings>(kind.title, kind.order);
        QVERIFY(d);
        QVERIFY(!refused(d, qPrintable(field)));
        setText(d, qPrintable(field), typed);
        QCOMPARE(refused(d, qPrintable(field)), refusedText);
        setText(d, kind.other, kind.otherText);
        if (field == "scaleField" && typed == "1e9")
            shoot("gps_setup_refused_field");
        accept(d);
        if (refusedText) {
            // Kept: the altitude calibrates to the current altitude, so by 0.
            if (field == "altitudeField")
                QVERIFY(std::fabs(kind.setting() - previous) < 1e-9);
            else
                QCOMPARE(kind.setting(), previous);
        }
        QVERIFY2(std::fabs(kind.otherSetting() - kind.otherExpected) < 1e-4,
                 qPrintable(QString::number(kind.otherSetting())));
    }
};

int main(int argc, char **argv)
{
    // Draws for real on the X server of xvfb-run, not on the offscreen platform.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    tst_SettingsDialogs test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_SettingsDialogs.moc"
