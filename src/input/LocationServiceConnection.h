#pragma once
// The "Location Service" connection (type id 71), the default kind and the
// fallback for an unknown one: fixes from the platform's position source
// written straight into the own ship, the satellites in use into its
// satellite table. The sources come from replaceable factories (the
// platform's default sources unless a test installs its own).
// GUI thread only: the sources deliver their signals there.
#include "input/DataConnection.h"

#include <QGeoPositionInfoSource>
#include <QGeoSatelliteInfoSource>
#include <QObject>

#include <functional>

class CLocationServiceConnection : public QObject, public CDataConnection
{
    Q_OBJECT
public:
    static constexpr double kMaxAccuracy = 30;       // metres
    static constexpr double kMaxGap = 5;             // seconds
    static constexpr double kKnotsPerMetreSecond = 1.94384449;
    static constexpr int kSatelliteInterval = 10000; // ms

    CLocationServiceConnection() = default;
    ~CLocationServiceConnection() override;

    bool Open() override;
    void Close() override;
    void ContinueWhilePaused() override;
    void resumeFromBackground() override;

    static std::function<QGeoPositionInfoSource *(QObject *parent)> make_position_source;
    static std::function<QGeoSatelliteInfoSource *(QObject *parent)> make_satellite_source;

    QGeoPositionInfoSource *position_source = nullptr;
    QGeoSatelliteInfoSource *satellite_source = nullptr;

private Q_SLOTS:
    void positionUpdated(const QGeoPositionInfo &info);
    void errorOccurred(QGeoPositionInfoSource::Error error);
    void satellitesInUseUpdated(const QList<QGeoSatelliteInfo> &satellites);
    void satellitesInViewUpdated(const QList<QGeoSatelliteInfo> &satellites);
};
