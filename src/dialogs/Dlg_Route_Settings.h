#pragma once
// CDlg_Route_Settings: the "Route Settings" dialog
// ("qrc:/QT/dlg_route_settings.qml"): the route speed and the time per unit
// of ascent and descent that route times are estimated from (section
// "CMarkManager"), the averaging time of the own-ship speed (section
// "COverlayGPSPosition") and route auto-reverse. The texts are read once, in
// the user's units; accept writes and saves.
//
// A value the dialog refuses keeps its setting: a speed of 0 or less (route
// times divide by it), negative times per metre, an averaging time under
// 1 s (which stops averaging) or not whole, and anything that is not a
// finite number.
// GUI thread only.
#include "dialogs/SettingsDialog.h"

#include "core/GlobalSettingsType.h"

class CDlg_Route_Settings : public CSettingsDialog
{
    Q_OBJECT
    Q_PROPERTY(QString horiz_speed READ horizSpeed CONSTANT)
    Q_PROPERTY(QString ascent READ ascent CONSTANT)
    Q_PROPERTY(QString descent READ descent CONSTANT)
    Q_PROPERTY(QString speed_units READ speedUnits CONSTANT)
    Q_PROPERTY(QString elev_units READ elevUnits CONSTANT)
    Q_PROPERTY(int averaging_time READ averagingTime WRITE setAveragingTime NOTIFY averagingTimeChanged)
    Q_PROPERTY(bool auto_reverse READ autoReverse WRITE setAutoReverse NOTIFY autoReverseChanged)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_route_settings.qml";
    // Limits, in stored units: metres per second, seconds per metre, seconds.
    static constexpr double kMaxSpeed = 300;
    static constexpr double kMaxSecondsPerMetre = 3600;
    static constexpr double kMinAveraging = 1;
    static constexpr double kMaxAveraging = 3600;

    explicit CDlg_Route_Settings(QQuickItem *parent = nullptr);

    // Metres per second to the user's speed unit; metres to the depth unit.
    const float speed_factor;
    const float elevation_factor;

    QString horizSpeed() const;
    QString ascent() const;
    QString descent() const;
    QString speedUnits() const;
    QString elevUnits() const;
    int averagingTime() const;
    void setAveragingTime(int seconds);
    bool autoReverse() const;
    void setAutoReverse(bool on);

    // Stores the three values given in the user's units (each refused value
    // keeps its setting), marks the section modified and saves.
    Q_INVOKABLE void acceptSettings(double spd, double asc, double desc);

Q_SIGNALS:
    void averagingTimeChanged();
    void autoReverseChanged();

private:
    int m_speedUnit;
    int m_depthUnit;
};

// The Settings entry "Route Settings" (order 31).
class CRouteSettings : public CGlobalSettingsType
{
public:
    CRouteSettings() : CGlobalSettingsType("Route Settings", 31) {}
    void showDialog(OV_HWND anchor) override;
};
extern CRouteSettings theRouteSettings;
