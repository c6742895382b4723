#pragma once
// The round dials of the pages: two speedometers (the own ship's speed over
// ground, kind 102, and the boat's speed through the water from VHW, kind
// 101) and two wind dials (true wind turned to the sailing axis, kind 99, and
// apparent wind relative to the bow, kind 100). Each item makes one QML
// object from its file ("Speedometer.qml", "WindDial.qml", each compiled once
// per run), which is the item's window, and feeds it what arrives on the
// data bus. A new value moves the needle and nothing else; the range arcs
// repaint only through the files' updated_range().
// GUI thread only.
#include "instruments/StartData.h"
#include "views/DisplayView.h"
#include "views/ViewAdaptors.h"

#include "core/DataRecords.h"
#include "core/DataSource.h"
#include "input/NMEA_Instruments.h"
#include "input/TrueWind.h"

#include <QPointer>

// The root object of Speedometer.qml. Speeds are in the user's speed unit.
class CSpeedometer : public CViewAdaptor_q
{
    Q_OBJECT
    Q_PROPERTY(float value READ getValue NOTIFY valueChanged)
    Q_PROPERTY(float topSpeed READ getTopValue NOTIFY settingsChanged)
    Q_PROPERTY(float minValue READ getMinValue NOTIFY rangeChanged)
    Q_PROPERTY(float maxValue READ getMaxValue NOTIFY rangeChanged)
    Q_PROPERTY(QString title READ getTitle WRITE setTitle NOTIFY settingsChanged)
    Q_PROPERTY(int stepSize READ stepSize NOTIFY settingsChanged)
    Q_PROPERTY(float majorStepSize READ majorStepSize NOTIFY settingsChanged)
public:
    explicit CSpeedometer(QQuickItem *parent = nullptr) : CViewAdaptor_q(parent) {}

    QString getTitle() const { return m_title; }
    void setTitle(const QString &title);

    // Written by the owning item, which emits the signals itself.
    float m_value = 0;
    float m_topSpeed = 5;
    float m_minValue = 0;
    float m_maxValue = 0;
    int m_stepSize = 1;
    float m_majorStepSize = 1.0f;

public Q_SLOTS:
    float getValue() const { return m_value; }
    float getTopValue() const { return m_topSpeed; }
    float getMaxValue() const { return m_maxValue; }
    float getMinValue() const { return m_minValue; }
    int stepSize() const { return m_stepSize; }
    float majorStepSize() const { return m_majorStepSize; }
    void setSpeed(float speed);

Q_SIGNALS:
    void valueChanged();
    void settingsChanged();
    void rangeChanged();

private:
    QString m_title;
};

// The root object of WindDial.qml. Angles are degrees clockwise from the
// top of the dial; 900 or more is no angle. The range arc is given in
// screen radians (0 at 3 o'clock, clockwise).
class CWindDial : public CViewAdaptor_q
{
    Q_OBJECT
    Q_PROPERTY(float value READ getValue NOTIFY valueChanged)
    Q_PROPERTY(float mast READ getMast NOTIFY valueChanged)
    Q_PROPERTY(float axis READ getAxis NOTIFY axisChanged)
    Q_PROPERTY(float boat READ getBoat NOTIFY valueChanged)
    Q_PROPERTY(float range_min READ getRangeMin NOTIFY valueChanged)
    Q_PROPERTY(float range_max READ getRangeMax NOTIFY valueChanged)
    Q_PROPERTY(QString speed READ getSpeed NOTIFY valueChanged)
public:
    explicit CWindDial(QQuickItem *parent = nullptr) : CViewAdaptor_q(parent) {}

    float getValue() const { return value; }
    float getMast() const { return mast; }
    float getAxis() const { return axis; }
    float getBoat() const { return boat; }
    float getRangeMin() const { return range_min; }
    float getRangeMax() const { return range_max; }
    QString getSpeed() const { return speed; }

    // Written by the owning item, which emits the signals itself.
    float value = 0;
    float mast = 999;
    float axis = 0;
    float boat = 999;
    float range_min = 0;
    float range_max = 0;
    QString speed;

Q_SIGNALS:
    void valueChanged();
    void axisChanged();
};

// Speedometer scale for a speed s (user units): the top of the scale, the
// label step and the major tick-mark step. Non-finite speeds give no scale
// (false).
struct SpeedometerScale
{
    float topSpeed = 5;
    int stepSize = 1;
    float majorStepSize = 1;
};
bool speedometerScale(float speed, SpeedometerScale &scale);

class CItemSpeedometerBase : public CDisplayView::CItem
{
public:
    CItemSpeedometerBase(CDisplayView::CItemSettings &settings, CDisplayView::IWindow &pageWindow);
    // Raises the scale to cover `speed`; a non-finite speed changes nothing.
    void setScale(float speed);

protected:
    QPointer<CSpeedometer> m_dial;
};

class CItemGPSSpeedometer : public CItemSpeedometerBase, public Listener<CDataSpeedDirection>
{
public:
    class CSettings : public CDisplayView::CItemSettings
    {
    public:
        using CItemSettings::CItemSettings;
        CDisplayView::CItem *CreateItem(CDisplayView::IWindow &window) override;
    };
    CItemGPSSpeedometer(CSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CDataSpeedDirection &d) override;
};

class CItemBoatSpeedometer : public CItemSpeedometerBase, public Listener<CNMEA_Instruments::VHW>
{
public:
    class CSettings : public CDisplayView::CItemSettings
    {
    public:
        using CItemSettings::CItemSettings;
        CDisplayView::CItem *CreateItem(CDisplayView::IWindow &window) override;
    };
    CItemBoatSpeedometer(CSettings &settings, CDisplayView::IWindow &pageWindow);
    void OnUpdate(CNMEA_Instruments::VHW &s) override;
};

class CItemTrueWindDial : public CDisplayView::CItem,
                          public Listener<CDataTrueWind>,
                          public Listener<CDataSpeedDirection>,
                          public Listener<CDataStartLine>
{
public:
    class CSettings : public CDisplayView::CItemSettings
    {
    public:
        using CItemSettings::CItemSettings;
        CDisplayView::CItem *CreateItem(CDisplayView::IWindow &window) override;
    };
    CItemTrueWindDial(CSettings &settings, CDisplayView::IWindow &pageWindow);
    void CreateWnd(CDisplayView::IWindow &window);
    void OnUpdate(CDataTrueWind &w) override;
    void OnUpdate(CDataSpeedDirection &d) override;
    // The ring turns with the sailing axis of the start line.
    void OnUpdate(CDataStartLine &line) override;

private:
    void setAxis(float axis);
    QPointer<CWindDial> m_dial;
};

class CItemAppWindDial : public CDisplayView::CItem,
                         public Listener<CNMEA_Instruments::MWV>,
                         public Listener<CMastRotation>
{
public:
    class CSettings : public CDisplayView::CItemSettings
    {
    public:
        using CItemSettings::CItemSettings;
        CDisplayView::CItem *CreateItem(CDisplayView::IWindow &window) override;
    };
    CItemAppWindDial(CSettings &settings, CDisplayView::IWindow &pageWindow);
    void CreateWnd(CDisplayView::IWindow &window);
    // Apparent (relative) wind only: a true-referenced MWV is another
    // quantity and would make the needle jump between the two.
    void OnUpdate(CNMEA_Instruments::MWV &s) override;
    void OnUpdate(CMastRotation &r) override;

private:
    QPointer<CWindDial> m_dial;
};

// Hands kinds 99-102 and the profile item (133) to the page model's kind
// table and installs the profile marker. Called once at start-up.
void installDialAndProfileKinds();
