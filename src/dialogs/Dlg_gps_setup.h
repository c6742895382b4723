#pragma once
// CDlg_gps_setup: the "GPS Setup" dialog ("qrc:/QT/dlg_gps_settings.qml").
// It keeps no copy: every property reads and writes the own ship's settings
// (section "COverlayGPSPosition"). The ring count, the colour, the data
// connection and the debug log act at once; the rest is written by the QML
// on accept, and onDismiss(0) saves the section. Numbers out of range (a
// negative scale or radius) are refused by the setters.
// GUI thread only.
#include "dialogs/SettingsDialog.h"

#include "core/GlobalSettingsType.h"
#include "input/OverlayGPSPosition.h"

#include <QColor>

class CDlg_gps_setup : public CSettingsDialog
{
    Q_OBJECT
    Q_PROPERTY(bool show_vector READ showVector WRITE setShowVector NOTIFY showVectorChanged)
    Q_PROPERTY(double velocity_vector_scale READ velocityVectorScale WRITE setVelocityVectorScale NOTIFY velocityVectorScaleChanged)
    Q_PROPERTY(bool show_range_ring READ showRangeRing WRITE setShowRangeRing NOTIFY showRangeRingChanged)
    Q_PROPERTY(double range_ring_radius READ rangeRingRadius WRITE setRangeRingRadius NOTIFY rangeRingRadiusChanged)
    Q_PROPERTY(QString range_ring_units READ rangeRingUnits CONSTANT)
    Q_PROPERTY(int numRangeRings READ numRangeRings WRITE setNumRangeRings NOTIFY numRangeRingsChanged)
    Q_PROPERTY(bool connection_debuggable READ connectionDebuggable NOTIFY changed)
    Q_PROPERTY(bool is_debugging READ isDebugging NOTIFY changed)
    Q_PROPERTY(int backgroundMode READ backgroundMode WRITE setBackgroundMode NOTIFY backgroundModeChanged)
    Q_PROPERTY(int numberOfbackgroundModes READ numberOfBackgroundModes CONSTANT)
    Q_PROPERTY(QColor gpsColor READ gpsColor NOTIFY gpsColorChanged)
    Q_PROPERTY(bool has_compass READ hasCompass NOTIFY changed)
    Q_PROPERTY(bool show_compass READ showCompass WRITE setShowCompass NOTIFY showCompassChanged)
    Q_PROPERTY(bool advanced_connection READ advancedConnection CONSTANT)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/dlg_gps_settings.qml";
    // The largest vector (minutes of travel) and ring radius (nautical miles).
    static constexpr double kMaxVectorMinutes = 1440;
    static constexpr double kMaxRingRadiusNM = 1000;

    explicit CDlg_gps_setup(QQuickItem *parent = nullptr);

    bool showVector() const;
    void setShowVector(bool on);
    double velocityVectorScale() const;
    void setVelocityVectorScale(double minutes);
    bool showRangeRing() const;
    void setShowRangeRing(bool on);
    // In the large unit of the user's distance family.
    double rangeRingRadius() const;
    void setRangeRingRadius(double radius);
    QString rangeRingUnits() const;
    int numRangeRings() const;
    void setNumRangeRings(int count);
    bool connectionDebuggable() const;
    bool isDebugging() const;
    int backgroundMode() const;
    void setBackgroundMode(int mode);
    int numberOfBackgroundModes() const { return 0; }
    QColor gpsColor() const;
    bool hasCompass() const;
    bool showCompass() const;
    void setShowCompass(bool on);
    bool advancedConnection() const { return true; }

    Q_INVOKABLE void onClickedDataConnection(QQuickItem *button);
    Q_INVOKABLE void onClickedDebug();
    Q_INVOKABLE void onClickedColor(QQuickItem *button);

Q_SIGNALS:
    // The data connection or its debug log changed.
    void changed();
    // Each setting tells only of itself: a write must not reset the
    // controls of the others.
    void showVectorChanged();
    void velocityVectorScaleChanged();
    void showRangeRingChanged();
    void rangeRingRadiusChanged();
    void backgroundModeChanged();
    void showCompassChanged();
    void numRangeRingsChanged();
    void gpsColorChanged();

protected:
    void onDismiss(int code) override;

private:
    float distanceFactor() const;
    int m_family;
};

// The Settings entry "GPS Setup" (order 20): opens the dialog at the anchor.
class COverlayGPSPosition::SettingsType : public CGlobalSettingsType
{
public:
    SettingsType() : CGlobalSettingsType("GPS Setup", 20) {}
    void showDialog(OV_HWND anchor) override;

    static SettingsType entry;
};
