#pragma once
// The AIS targets (the one manager the_CAISTargetManager, owner of every
// CAISTarget keyed by MMSI): built from decoded AIS messages, coloured by
// kind and navigation status, checked for a close approach against the own
// ship at every report and once a second (each target dead-reckoned from its
// last report), aged out when silent, and drawn on the chart. Collision and
// man-overboard alarms go to the alert manager under the target's MMSI: one
// alert per encounter, cleared when the target leaves the limits (with a
// margin, so that a value jittering at a limit does not raise it again),
// stops, passes its closest point, is lost or removed. The own
// transponder's reports feed the own ship while no other source has a fix.
// GUI thread only.
#include "core/DataRecords.h"
#include "core/Heartbeat.h"
#include "core/PersistantData.h"
#include "input/NMEA_AIS.h"
#include "input/OverlayGPSPosition.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CAISTarget : public COverlayMovingTarget
{
public:
    CAISTarget();
    ~CAISTarget() override;

    void Map(CMapping &mapping, const CPolynomialProjection &projection) const override;
    void Draw(QPainter *painter, CMapping &mapping) const override;
    bool onTap(CZentileView *view, const FPoint &screen, const DblPoint &position) override;

    // After a tap on the chart: one that no AIS target took ends the
    // selection and its banner text.
    static void OnChartTap(COverlayObject *taken);

    // Completes the motion record after a message.
    void OnUpdatedPosition();
    bool hasPosition() const { return fix_status != 0 && latitude <= 90; }
    // The banner text of a tap.
    std::string tapText() const;

    uint32_t mmsi = 0;
    std::string name;
    std::string mmsi_text;
    const char *status_text = "";
    std::string details;
    std::string ship_type_text;
    float rate_of_turn = 0;
    float distance = 0;
    float bearing = 0;
    float tcpa = 0;
    float cpa = 1e10f;
    uint16_t altitude = 0;
    uint16_t to_bow = 0, to_stern = 0;
    uint8_t to_port = 0, to_starboard = 0;
    uint8_t nav_status = 0;
    const char *class_label = nullptr;
    uint8_t last_message = 0;
    bool alarm_raised = false;
    // The colour of its kind and status, under the warning and alarm colours.
    GraphicsColor base_color;
    // The man-overboard goto was started for this event.
    bool mob_goto_started = false;

    static CAISTarget *selected_target;
};

class CAISTargetManager : public Listener<CNEMA_AIS::VDM>,
                          public Listener<CNEMA_AIS::VDO>,
                          public Listener<CDataGPSPosition>,
                          public Listener<ShutDown>,
                          public CHeartbeat::Counter,
                          public COverlayManager
{
public:
    static constexpr float kKnots = 0.5144445f; // metres per second in a knot
    // A standing alarm ends only beyond its limits by this factor.
    static constexpr float kClearMargin = 1.1f;

    CAISTargetManager();
    ~CAISTargetManager() override;

    void OnUpdate(CNEMA_AIS::VDM &message) override;
    void OnUpdate(CNEMA_AIS::VDO &message) override;
    void OnUpdate(CDataGPSPosition &position) override;
    // The targets go at shutdown, while the map objects' bookkeeping lives.
    void OnUpdate(ShutDown &) override { clear(); }
    void OnHeartbeat() override;
    void forEachVisibleOverlay(const std::function<void(COverlayObject &)> &fn) override;

    // CPA, TCPA, colour and alarms of one target; its position is carried
    // forward `elapsed` seconds along its course.
    void detect_collision(CAISTarget &target, double elapsed = 0);
    // The once-a-second pass over every positioned target at time `now`.
    void recomputeAll(double now);
    bool ReadInstantTargets(const std::string &path);
    // Removes every target (cancelling their alerts).
    void clear();

    CAISTarget *find(uint32_t mmsi) const;
    std::map<uint32_t, std::unique_ptr<CAISTarget>> targets;
    CSimpleGrid own_grid;
    float own_velocity_east = 0, own_velocity_north = 0;

    // Settings of the "CAISTargetManager" section.
    static float cpa_alarm_distance;
    static float cpa_classB_distance;
    static float cpa_alarm_time;
    static float cpa_min_closing_velocity_knots;
    static bool alarm_beep;
    static bool show_ais_range_ring;
    static bool enable_settings;

    class Persistant : public PersistantData
    {
    public:
        Persistant() : PersistantData("CAISTargetManager") {}
        void DeclareData() override;
    };
    static Persistant persistor;

    // The "AIS Settings" entry of the Settings menu, listed once
    // `enable_settings` is on; made by the settings dialogs' area.
    class SettingsType;

private:
    CAISTarget &findOrCreate(uint32_t mmsi);
    void clearAlarm(CAISTarget &target);
    void manOverboard(CAISTarget &target);
    void remove(std::map<uint32_t, std::unique_ptr<CAISTarget>>::iterator it);

    // The once-a-second tick.
    struct SecondTick : CHeartbeat::Counter
    {
        explicit SecondTick(CAISTargetManager *m) : CHeartbeat::Counter(10), manager(m) {}
        void OnHeartbeat() override { manager->recomputeAll(CHeartbeat::Timestamp()); }
        CAISTargetManager *manager;
    } m_second{this};
};

extern CAISTargetManager the_CAISTargetManager;
