// The track recording items: statistics texts, the logging menu, and the
// logging and resume buttons following changes made anywhere.
#include "core/ActionSheetMenu.h"
#include "core/PersistantData.h"
#include "core/Units.h"
#include "input/OverlayGPSPosition.h"
#include "instruments/DisplayViewTrack.h"
#include "instruments/NavigationKinds.h"
#include "overlays/TrackManager.h"

#include "FakeItemWindows.h"
#include "support/TestSupport.h"

#include <QTest>

using ovtest::LiveItem;

namespace {

// The labels of the menu's top-level entries, in menu order.
QStringList labelsTrackItems(const CActionSheetMenu &menu)
{
    QStringList out;
    for (const TreeViewNode *n : menu.root.children)
        out << QString::fromStdString(n->label);
    return out;
}

} // namespace

class tst_TrackItems : public QObject
{
    Q_OBJECT
    ovtest::FakePageWindow m_page;

private Q_SLOTS:
    void initTestCase()
    {
        ovtest::isolateUserFolders();
        PersistantData::LoadAll("test");
        // Fixes the speed and depth units and starts idle, with no tracks and no recording, so the
        // button texts below hold.
        CUnits::Default->speed = 1;
        CUnits::Default->depth = 1;
        installNavigationKinds();
        g_track_manager.ClearAll();
        CTrackManager::doRecordTrack = false;
    }

    // Without any track: titles only; the resume button starts a track.
    void buttonsFollowEveryChange()
    {
        // Kind 51 is the distance item and kind 130 the ascent item. With no track the value text
        // stays empty.
        ovtest::LiveItem distance(51, m_page), ascent(130, m_page);
        QCOMPARE(distance.title(), std::string("Distance"));
        QCOMPARE(distance.value(), std::string());
        // Two logging buttons are made, so the test can check that a change made through one
        // reaches the other.
        ovtest::LiveItem logging(50, m_page), resume(117, m_page), otherLogging(50, m_page);
        QCOMPARE(logging.window->label, std::string("Start Logging"));
        QCOMPARE(logging.window->colour, 0xFF0D8422u);
        QCOMPARE(logging.window->icon, std::string("record.svg"));
        QCOMPARE(resume.window->label, std::string("Resume Logging"));
        QCOMPARE(resume.window->icon, std::string("resume.svg"));

        // With no track, Resume starts a new one, so the manager holds one track and recording is
        // on.
        resume.as<NDisplayTrack::ResumeButton>()->OnClick();
        QVERIFY(CTrackManager::doRecordTrack);
        QCOMPARE(g_track_manager.size(), size_t(1));
        QCOMPARE(resume.window->label, std::string("Pause Logging"));
        QCOMPARE(resume.window->icon, std::string("pause.svg"));
        QCOMPARE(logging.window->label, std::string("Stop Logging"));
        QCOMPARE(logging.window->colour, 0xFFE10F14u);
        QCOMPARE(otherLogging.window->icon, std::string("stop_recording.svg"));

        // A change made elsewhere (the overlays menu) reaches every button.
        g_track_manager.stopTrackRecording();
        QCOMPARE(logging.window->label, std::string("Start Logging"));
        QCOMPARE(otherLogging.window->label, std::string("Start Logging"));
        QCOMPARE(resume.window->label, std::string("Resume Logging"));
        logging.as<NDisplayTrack::StartStopButton>()->OnClick();
        QCOMPARE(otherLogging.window->label, std::string("Stop Logging"));
        // Stops again so the following tests begin with no recording.
        g_track_manager.stopTrackRecording();
    }

    void loggingMenu()
    {
        // While recording, the menu offers only Stop. Idle, it offers Start and Resume in that
        // order.
        CTrackManager::doRecordTrack = true;
        CActionSheetMenu recording("");
        NDisplayTrack::addLoggingMenus(recording);
        QCOMPARE(labelsTrackItems(recording), QStringList({"Stop Logging"}));
        CTrackManager::doRecordTrack = false;
        CActionSheetMenu idle("");
        NDisplayTrack::addLoggingMenus(idle);
        QCOMPARE(labelsTrackItems(idle), QStringList({"Start Logging", "Resume Logging"}));
    }

    // The newest track's statistics, in the units of the moment.
    void statistics_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("text");
        // 1234 m is 1234 / 1852 = 0.666 NM, 1.23 km and 1234 / 1609.344 = 0.767 mi.
        QTest::newRow("distance NM") << 51 << int(CUnits::nautical) << "0.666";
        QTest::newRow("distance km") << 51 << int(CUnits::metric) << "1.23";
        QTest::newRow("distance mi") << 51 << int(CUnits::statute) << "0.767";
        // A max_speed of 5 reads 9.7 in knots, which matches 5 m/s × 1.944 = 9.72.
        QTest::newRow("max speed") << 56 << int(CUnits::metric) << "9.7";
        QTest::newRow("moving average, 10 s") << 55 << int(CUnits::metric) << "";
        QTest::newRow("no altitudes: ascent") << 130 << int(CUnits::metric) << "---";
        QTest::newRow("no altitudes: descent") << 131 << int(CUnits::metric) << "---";
    }
    void statistics()
    {
        QFETCH(int, kind);
        QFETCH(int, family);
        QFETCH(QString, text);
        CUnits::Default->set_unit_family(CUnits::e_dist_units(family));
        CUnits::Default->speed = 1; // knots
        g_track_manager.ClearAll();
        auto *track = new COverlayTrack;
        g_track_manager.push_back(track);
        CTrackPoint a{}, b{};
        a.lat = 52.85;
        a.lon = 5.31;
        a.time = 1000;
        // Both points carry −9999 as their altitude, since b copies a. With that altitude, ascent
        // and descent read "---".
        a.altitude = -9999;
        b = a;
        b.lat = 52.86;
        b.time = 1010;
        track->addPoint(a, false);
        track->addPoint(b, false);
        // The statistics are set after addPoint, so the texts come from these values and not from
        // the two points.
        track->distance = 1234;
        track->max_speed = 5;
        track->moving_time = 10;
        ovtest::LiveItem item(kind, m_page);
        QCOMPARE(QString::fromStdString(item.value()), text);
        // Clears the track so each row begins with an empty manager.
        g_track_manager.ClearAll();
    }
};

QTEST_MAIN(tst_TrackItems)
#include "tst_TrackItems.moc"
