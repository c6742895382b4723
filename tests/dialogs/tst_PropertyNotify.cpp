// Every writable property of the set-up and settings dialogs that declares
// a NOTIFY signal emits it when a write changes the value, once, and a
// write emits no signal of a property that kept its value: the dialogs' QML
// writes its controls back one by one on accept, and a signal that told of
// another property would reset that property's control to the stored value
// before it is written. A write of the value already held emits nothing.
#include "dialogs/Dlg_AIS_settings.h"
#include "dialogs/Dlg_Route_Settings.h"
#include "dialogs/Dlg_display_settings.h"
#include "dialogs/Dlg_gps_setup.h"
#include "input/Dlg_serial_setup.h"
#include "input/Dlg_tcp_setup.h"
#include "input/Dlg_udp_setup.h"
#include "ui/FileDialogs.h"
#include "views/Dlg_map_settings.h"

#include "charts/ZentileView.h"
#include "core/PersistantData.h"
#include "overlays/MarkManager.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace {

// Keeps the display options in three plain fields. initTestCase hands it to setDisplayOptions and
// cleanupTestCase takes it away again, so it must live as long as the test object.
struct FakeDisplay : IDisplayOptions
{
    double dimmer = 0;
    // These starting values differ from what the Display rows write (fullScreen true, uiTimeout
    // 30000), which the before-check in writeTellsOfItselfOnly requires.
    bool full = false;
    int timeout = 5000;
    double screenDimmer() const override { return dimmer; }
    void setScreenDimmer(double value) override { dimmer = value; }
    bool fullScreen() const override { return full; }
    void setFullScreen(bool on) override { full = on; }
    int uiTimeout() const override { return timeout; }
    void setUiTimeout(int ms) override { timeout = ms; }
};

using Factory = std::function<QObject *()>;

// Only two Doubles get a relative tolerance. For b = 2.5 the limit is 2.5e-6; for b = 0.5 it is
// max(1, 0.5) * 1e-6 = 1e-6.
bool sameValue(const QVariant &a, const QVariant &b)
{
    // A radius goes through the stored float and back.
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double)
        return std::fabs(a.toDouble() - b.toDouble()) <= 1e-6 * std::max(1.0, std::fabs(b.toDouble()));
    // Every other pair, floats included, is compared exactly by QVariant's ==.
    return a == b;
}

// Every property of `object` by its notify signal's index.
std::multimap<int, QVariant> notifiedValues(const QObject &object)
{
    // A multimap, because several properties may share one notify signal. Equal keys keep property
    // order, so two snapshots of the same object line up pair by pair under each key.
    std::multimap<int, QVariant> out;
    const QMetaObject *meta = object.metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i)
        if (const QMetaProperty p = meta->property(i); p.hasNotifySignal())
            out.emplace(p.notifySignal().methodIndex(), p.read(&object));
    return out;
}

} // namespace

// Each data row builds a fresh dialog from m_dialogs. The spies record every notify signal through
// two writes of one property.
class tst_PropertyNotify : public QObject
{
    Q_OBJECT
    FakeDisplay m_display;
    // Declared before m_window, so the window this engine's component created is destroyed first.
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window; // a main window that keeps its theme
    // Each factory returns a new dialog, which the caller owns.
    std::map<QString, Factory> m_dialogs;

private Q_SLOTS:
    // Loads the settings before any dialog is built. The window must exist before the Display
    // factory captures its content item.
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        PersistantData::LoadAll("test");
        setDisplayOptions(&m_display);
        QQmlComponent window(&m_engine);
        window.setData("import QtQuick\nWindow { property int material_theme: 2 }", QUrl());
        m_window.reset(qobject_cast<QQuickWindow *>(window.create()));
        // create() returns null when the QML fails to build, and errorString tells why.
        QVERIFY2(m_window, qPrintable(window.errorString()));
        // The Display factory captures this pointer by value. It stays valid only while m_window
        // holds the window.
        QQuickItem *root = m_window->contentItem();
        m_dialogs = {
            {"AIS", [] { return new CDlg_AIS_settings; }},
            {"GPS", [] { return new CDlg_gps_setup; }},
            {"Route", [] { return new CDlg_Route_Settings; }},
            {"Display", [root] { return new CDlg_display_settings(root); }},
            {"Map", [] { return new CDlg_map_settings; }},
            {"TCP", [] { return new CDlg_tcp_setup; }},
            {"UDP", [] { return new CDlg_udp_setup; }},
            {"Serial", [] { return new CDlg_serial_setup; }},
            {"Folder", [] { return new CDlgChooseFolder; }},
        };
    }

    // Clears the pointer to m_display before the test object, and with it m_display, is destroyed.
    void cleanupTestCase() { setDisplayOptions(nullptr); }

    void writeTellsOfItselfOnly_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        // Each row's tag is the dialog and the property, such as "AIS alarm_beep".
        const auto row = [](const char *dialog, const char *property, const QVariant &value) {
            QTest::addRow("%s %s", dialog, property) << QString(dialog) << QString(property) << value;
        };
        // Boolean rows write the negation of the current stored flag, so the value always differs
        // from the one held.
        row("AIS", "alarm_beep", !CAISTargetManager::alarm_beep);
        row("AIS", "cpa_alarm_distance", 1234.0f);
        row("AIS", "cpa_classB_distance", 987.0f);
        row("AIS", "cpa_alarm_time", 17.0f);
        row("AIS", "cpa_min_closing_velocity_knots", 3.5f);
        row("AIS", "show_ais_range_ring", !CAISTargetManager::show_ais_range_ring);
        row("GPS", "show_vector", !COverlayMovingTarget::show_vector);
        row("GPS", "velocity_vector_scale", 13.0);
        row("GPS", "range_ring_radius", 2.5);
        // This always differs from the stored count: a count of 3 gives 2, any other count gives
        // 3.
        row("GPS", "numRangeRings", COverlayMovingTarget::num_range_rings == 3 ? 2 : 3);
        row("GPS", "backgroundMode", COverlayGPSPosition::record_in_background_mode == 1 ? 0 : 1);
        row("GPS", "show_compass", !COverlayGPSPosition::show_heading);
        row("Route", "averaging_time", 42);
        row("Route", "auto_reverse", !g_mark_manager.auto_reverse);
        row("Display", "theme", 1);
        row("Display", "brightness", 0.5);
        row("Display", "keepAlive", !COverlayGPSPosition::screen_keep_alive);
        row("Display", "fullScreen", true);
        row("Display", "uiTimeout", 30000);
        row("Display", "showWhenLocked", !COverlayGPSPosition::showOnLockScreen);
        row("Map", "change_scale_by_zooming", !CZentileView::change_scale_by_zooming);
        row("Map", "show_scalebar", !CZentileView::show_scale_bar);
        row("Map", "automatic_download", !CZentileView::automatic_download);
        row("Map", "enhanceMapColors", !CZentileView::enhanceMapColors);
        row("Map", "muteMapColors", !CZentileView::muteMapColors);
        row("Map", "invertMapColors", !CZentileView::invertMapColors);
        row("TCP", "port", 10110);
        row("TCP", "ip_addr", "192.168.4.1");
        row("TCP", "network_name", "Marina");
        row("TCP", "instant_acquisition", true);
        row("TCP", "nmea_output", true);
        row("UDP", "port", 2000);
        row("UDP", "network_name", "Marina");
        row("Serial", "port_sel", 0);
        row("Serial", "baud_sel", 4);
        row("Serial", "nmea_output", true);
        row("Folder", "directory", QUrl::fromLocalFile(QDir::tempPath()));
    }
    void writeTellsOfItselfOnly()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        // at() throws for a dialog name that is not in the map.
        std::unique_ptr<QObject> d(m_dialogs.at(dialog)());
        const QMetaObject *meta = d->metaObject();
        // An unknown name gives index -1 and an invalid property, which the next check catches.
        const QMetaProperty written = meta->property(meta->indexOfProperty(qPrintable(property)));
        QVERIFY(written.isValid() && written.isWritable() && written.hasNotifySignal());

        // A spy on every notify signal of the dialog.
        std::map<int, std::unique_ptr<QSignalSpy>> spies;
        // One spy per signal index, even where several properties share that signal.
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaMethod signal = meta->property(i).notifySignal();
            if (signal.isValid() && !spies.count(signal.methodIndex()))
                spies[signal.methodIndex()] = std::make_unique<QSignalSpy>(d.get(), signal);
        }
        // The value written must differ from the one held, or the row would prove nothing. The
        // message prints the starting value.
        const QVariant before = d->property(qPrintable(property));
        QVERIFY2(!sameValue(before, value), qPrintable(before.toString()));
        const std::multimap<int, QVariant> old = notifiedValues(*d);
        QVERIFY(d->setProperty(qPrintable(property), value));
        QVERIFY2(sameValue(d->property(qPrintable(property)), value),
                 qPrintable(d->property(qPrintable(property)).toString()));
        // This snapshot is taken before the repeated write. Any signal that second write emits can
        // show only in the spy counts, raising them above what the snapshots allow.
        const std::multimap<int, QVariant> now = notifiedValues(*d);
        QVERIFY(d->setProperty(qPrintable(property), value)); // the same again
        for (const auto &[index, spy] : spies) {
            // The signal fires once when one of its properties changed.
            bool changed = false;
            // Both snapshots come from one meta-object, so o and n walk the same keys in step. A
            // signal counts as changed if any property it notifies changed.
            for (auto o = old.lower_bound(index), n = now.lower_bound(index); o != old.upper_bound(index); ++o, ++n)
                changed = changed || !sameValue(o->second, n->second);
            // A changed value of the written property must show up under its own signal.
            QVERIFY(changed || index != written.notifySignal().methodIndex());
            // For example, with two properties on one signal and one of them changed, exactly one
            // emission is expected across both writes.
            QVERIFY2(spy->count() == (changed ? 1 : 0),
                     qPrintable(QString("%1 emitted %2 times").arg(meta->method(index).name()).arg(spy->count())));
        }
        // Puts the starting value back, in case the write reached state shared beyond this dialog
        // that later rows read.
        d->setProperty(qPrintable(property), before);
    }
};

int main(int argc, char **argv)
{
    // The application must exist before the test object is built, because that object holds the
    // QQmlEngine.
    QGuiApplication app(argc, argv);
    tst_PropertyNotify test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_PropertyNotify.moc"
