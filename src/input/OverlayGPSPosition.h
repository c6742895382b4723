#pragma once
// The own ship: the one position record that every position source writes,
// its history, averaged motion, odometer and fix time-out, its symbol on the
// chart and its state file "gpsdata.ovtf". COverlayMovingTarget is the
// position record that is also a map object, shared with the AIS targets.
// GUI thread only.
#include "charts/OverlayObject.h"
#include "core/DataRecords.h"
#include "core/GraphicsColor.h"
#include "core/Heartbeat.h"
#include "core/InterfaceSlot.h"
#include "core/OV_HWND.h"
#include "core/PersistantData.h"
#include "core/Serializable.h"

#include <cstdint>
#include <functional>
#include <string>

class QPixmap;

// The satellite table: 24 entries and the counts in view and in use.
class CDataGPSSatelliteSignals
{
public:
    struct Satellite
    {
        int32_t prn = 0;
        int32_t signal = 0;
        bool used = false;
        int32_t elevation = 0;
        int32_t azimuth = 0;
    };
    Satellite satellites[24];
    int32_t in_view = 0;
    int32_t in_use = 0;
    float hdop = 0;
};

// What the own ship needs of the track manager, installed at start-up.
class IOwnShipTracks
{
public:
    virtual ~IOwnShipTracks() = default;
    virtual bool isRecordingTrack() const = 0;
    // The default track template takes the own-ship colour and a name.
    virtual void setDefaultTrackTemplate(const GraphicsColor &color, const std::string &name) = 0;
};
inline IOwnShipTracks *ownShipTracks() { return InterfaceSlot<IOwnShipTracks>::current(); }

class COverlayMovingTarget : public COverlayObject, public CDataGPSPosition
{
public:
    COverlayMovingTarget(unsigned keyPrefix, object_type type);

    void Map(CMapping &mapping, const CPolynomialProjection &projection) const override;
    void MapToScreen(CMapping &mapping) const override;
    void DrawVelocityVector(QPainter *painter, CMapping &mapping) const;
    void DrawRangeRing(QPainter *painter, CMapping &mapping) const;

    GraphicsColor color;

    static float velocity_vector_scale;
    static bool show_vector;
    static int num_range_rings;
    static float range_ring_radius;
};

class COverlayGPSPosition : public COverlayMovingTarget,
                            public CDataGPSSatelliteSignals,
                            public CHeartbeat::Counter,
                            public CSerializable,
                            public COverlayManager
{
public:
    static constexpr int kFileMagic = 0x23592A83; // 593046147
    static constexpr double kOdometerSaveInterval = 60;

    COverlayGPSPosition();
    ~COverlayGPSPosition() override;

    void set_latlon(double latitude, double longitude);
    void set_course(float course, float speed);
    void set_heading(float heading, double time);
    void reset_history();
    void DispatchPositionUpdate();
    // Publishes the loss of the fix (once; nothing when there is none).
    void loseFix();

    void Map(CMapping &mapping, const CPolynomialProjection &projection) const override;
    void Draw(QPainter *painter, CMapping &mapping) const override;
    void LoadIconImages() const;

    bool Serialize(CSerializable::IOStream &stream) override;
    void OnHeartbeat() override;
    void forEachVisibleOverlay(const std::function<void(COverlayObject &)> &fn) override;

    double odometer() const { return odometer_total + odometer_pending; }
    // The state file; empty (no periodic save) until set by start-up.
    std::string state_file;

    const void *position_source = nullptr;
    mutable QPixmap *icon_a = nullptr;
    mutable QPixmap *icon_b = nullptr;
    mutable QPixmap *icon_lost = nullptr;
    mutable double hot_spot = 0;
    double last_step_time = 0;
    struct HistoryEntry
    {
        double latitude = 0, longitude = 0, time = 0;
    } history[10];
    int32_t history_index = 0;
    int32_t history_count = 0;
    double next_averaging_time = 0;
    double odometer_total = 0;
    double odometer_pending = 0;
    double anchor_latitude = 0, anchor_longitude = 0;
    double anchor_time = 0;

    static COverlayGPSPosition theLatestPosition;
    static GraphicsColor gc_color;
    static double averaging_time;
    static bool show_heading;
    static int record_in_background_mode;
    static bool screen_keep_alive;
    static bool showOnLockScreen;

    class Persistant : public PersistantData
    {
    public:
        Persistant() : PersistantData("COverlayGPSPosition") {}
        void DeclareData() override;
    };
    static Persistant persistor;

    // The Settings entry "GPS Setup"; made with its dialog, in the dialogs area.
    class SettingsType;

    // The naming dialog of an odometer: the rename dialog with the message
    // "Name of this odometer", starting at `name`. `callback` receives the
    // final text on every close (`name` itself when the user cancels).
    static void ShowOdometerDialog(const std::string &name, OV_HWND anchor,
                                   std::function<void(const std::string &)> callback);

private:
    void GetAverageSpeed();
    void UpdateOdometer();
    void saveOdometerIfDue();
    double m_last_odometer_save = -1e300; // monotonic seconds
};
