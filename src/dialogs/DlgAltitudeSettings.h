#pragma once
// CDlgAltitudeSettings: the "Altitude" dialog ("qrc:/QT/dlg_altitude.qml").
// It works on a copy of the own ship's altitude record, taken when it is
// made, in the user's depth unit; accept hands the whole copy back in one
// SetAltitudeSettings call, reject discards it.
//
// With no altitude known (neither a current nor a GPS altitude), `altitude`
// is NaN and the field starts empty: an accept that leaves it so, or a field
// the dialog refuses, calibrates nothing. "GPS Only" fills the field only
// when a GPS altitude is known.
// GUI thread only.
#include "dialogs/SettingsDialog.h"

#include "core/GlobalSettingsType.h"

class CDlgAltitudeSettings : public CSettingsDialog
{
    Q_OBJECT
    Q_PROPERTY(double altitude READ getAltitude WRITE setAltitude NOTIFY changed)
    Q_PROPERTY(double gpsAltitude READ getGpsAltitude WRITE setGpsAltitude NOTIFY changed)
    Q_PROPERTY(double baro_time_sec READ getBaroTimeSec WRITE setBaroTimeSec NOTIFY changed)
    Q_PROPERTY(double gps_time_min READ getGpsTimeMin WRITE setGpsTimeMin NOTIFY changed)
    Q_PROPERTY(QString altitudeUnits READ altitudeUnits CONSTANT)
    Q_PROPERTY(bool hasBarometer READ hasBarometer CONSTANT)
    Q_PROPERTY(int mode READ getMode WRITE setMode NOTIFY changed)
    Q_PROPERTY(bool altitudeKnown READ altitudeKnown CONSTANT)
    Q_PROPERTY(bool gpsAltitudeKnown READ gpsAltitudeKnown CONSTANT)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_altitude.qml";
    // The altitudes one may calibrate to, metres, and the longest smoothing.
    static constexpr double kMinAltitude = -1000;
    static constexpr double kMaxAltitude = 15000;
    static constexpr double kMaxGpsTimeMin = 1440;
    static constexpr double kMaxBaroTimeSec = 3600;

    explicit CDlgAltitudeSettings(QQuickItem *parent = nullptr);

    double getAltitude() const { return m_altitude; }
    void setAltitude(double v);
    double getGpsAltitude() const { return m_gpsAltitude; }
    void setGpsAltitude(double v);
    double getBaroTimeSec() const { return m_baroTimeSec; }
    void setBaroTimeSec(double v);
    double getGpsTimeMin() const { return m_gpsTimeMin; }
    void setGpsTimeMin(double v);
    QString altitudeUnits() const;
    bool hasBarometer() const;
    int getMode() const { return m_mode; }
    void setMode(int v);
    bool altitudeKnown() const { return m_altitudeKnown; }
    bool gpsAltitudeKnown() const { return m_gpsAltitudeKnown; }

Q_SIGNALS:
    void changed();

protected:
    void onDismiss(int code) override;

private:
    void assign(double &field, double value);

    int m_depthUnit = 1;
    double m_factor = 1;
    double m_altitude;
    double m_gpsAltitude;
    int m_mode;
    double m_baroTimeSec;
    double m_gpsTimeMin;
    bool m_altitudeKnown;
    bool m_gpsAltitudeKnown;
};

// The Settings entry "Altitude Options" (order 40).
class CAltSettings : public CGlobalSettingsType
{
public:
    CAltSettings() : CGlobalSettingsType("Altitude Options", 40) {}
    void showDialog(OV_HWND anchor) override;
};
extern CAltSettings theAltSettings;
