#pragma once
// The sailing axis dialog ("qrc:/QT/Dlg_axis.qml"): sets the axis of
// theStartLine by typing or stepping it, or from the current goto leg, the
// GPS course, the compass heading or the averaged true wind, each shown live.
// The axis is shown in the user's bearing mode and stored in degrees true
// within 0..360. Leaving the dialog without a choice changes nothing; a text
// that is no number keeps the axis.
// GUI thread only.
#include "ui/OVDialog.h"

#include "core/DataRecords.h"
#include "core/DataSource.h"

#include <QString>

#include <string>

class CDataTrueWind;

class CDlg_axis_settings : public COVDialog, public Listener<CDataTrueWind>, public Listener<CDataSpeedDirection>
{
    Q_OBJECT
    Q_PROPERTY(QString axis READ axis WRITE setAxis NOTIFY axisChanged)
    Q_PROPERTY(int stored_axis READ storedAxis CONSTANT)
    Q_PROPERTY(QString axis_units READ axisUnits NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString wind_direction READ windDirection NOTIFY changed)
    Q_PROPERTY(QString cog READ cog NOTIFY changed)
    Q_PROPERTY(QString go_to READ goTo NOTIFY changed)
public:
    static constexpr const char *kQmlFile = "qrc:/QT/Dlg_axis.qml";
    // How the dialog ends: the typed axis, a plain close, then the sources.
    enum Code { kTyped = 0, kClose = 1, kFromWind = 2, kFromCourse = 3, kFromGoto = 4, kFromHeading = 5 };

    explicit CDlg_axis_settings(QQuickItem *parent = nullptr);
    ~CDlg_axis_settings() override;

    QString axis() const { return QString::fromStdString(m_axis); }
    void setAxis(const QString &text) { save(m_axis, text); }
    // The stored axis in the user's bearing mode, whole degrees: where the
    // step arrows start on a text that is no number.
    int storedAxis() const { return m_storedAxis; }
    QString axisUnits() const { return QString::fromStdString(m_units); }
    QString heading() const { return QString::fromStdString(m_heading); }
    QString windDirection() const { return QString::fromStdString(m_wind); }
    QString cog() const { return QString::fromStdString(m_cog); }
    QString goTo() const { return QString::fromStdString(m_goto); }

    void OnUpdate(CDataTrueWind &wind) override;
    void OnUpdate(CDataSpeedDirection &motion) override;

Q_SIGNALS:
    void axisChanged();
    void changed();

protected:
    void onDismiss(int code) override;

private:
    std::string m_axis;
    std::string m_units;
    std::string m_heading;
    std::string m_wind;
    std::string m_cog;
    std::string m_goto;
    int m_storedAxis = 0;
    // Degrees true as the data carries them; 0 until known.
    float m_headingValue = 0;
    float m_windValue = 0;
    float m_cogValue = 0;
    float m_gotoValue = 0;
};
