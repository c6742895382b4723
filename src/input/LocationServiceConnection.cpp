/*
 * Feeds the own ship from the platform location service through Qt Positioning. Open builds the
 * position source through a replaceable factory, shows the last known fix and starts updates; it
 * also starts a satellite source when one can be made. Close stops and releases both.
 * positionUpdated sets position, time, altitude, course, accuracy and fix status, then dispatches,
 * while the satellite slots fill the satellite table and counts.
 */
#include "input/LocationServiceConnection.h"
#include "input/OverlayGPSPosition.h"

#include "core/AppShell.h"
#include "core/platform_utils.h"

#include <cmath>

// Callers may replace these factories. A null factory or a null result makes Open fail for
// position and skip satellites.
std::function<QGeoPositionInfoSource *(QObject *)> CLocationServiceConnection::make_position_source =
    [](QObject *parent) { return QGeoPositionInfoSource::createDefaultSource(parent); };
std::function<QGeoSatelliteInfoSource *(QObject *)> CLocationServiceConnection::make_satellite_source =
    [](QObject *parent) { return QGeoSatelliteInfoSource::createDefaultSource(parent); };

CDataConnection::CConnectionType theTypeLocation("Location Service", 71, [] { return new CLocationServiceConnection; });

CLocationServiceConnection::~CLocationServiceConnection()
{
    Close();
    StopBarometer();
}

bool CLocationServiceConnection::Open()
{
    position_source = make_position_source ? make_position_source(this) : nullptr;
    if (!position_source) {
        status = "Unable to connect to position info source";
        return false;
    }
    connect(position_source, &QGeoPositionInfoSource::positionUpdated, this,
            &CLocationServiceConnection::positionUpdated);
    connect(position_source, &QGeoPositionInfoSource::errorOccurred, this,
            &CLocationServiceConnection::errorOccurred);
    // A remembered fix is shown before the first update.
    positionUpdated(position_source->lastKnownPosition(false));
    if (!(position_source->supportedPositioningMethods() & QGeoPositionInfoSource::SatellitePositioningMethods))
        status = "Location service may not be using Satellite Positioning";
    // Open only once a valid fix has come.
    closed = true;
    position_source->startUpdates();
    // Made without a parent, unlike the position source, so only Close's deleteLater releases it.
    satellite_source = make_satellite_source ? make_satellite_source(nullptr) : nullptr;
    if (!satellite_source)
        return true;
    connect(satellite_source, &QGeoSatelliteInfoSource::satellitesInUseUpdated, this,
            &CLocationServiceConnection::satellitesInUseUpdated);
    connect(satellite_source, &QGeoSatelliteInfoSource::satellitesInViewUpdated, this,
            &CLocationServiceConnection::satellitesInViewUpdated);
    satellite_source->setUpdateInterval(kSatelliteInterval);
    satellite_source->startUpdates();
    return true;
}

void CLocationServiceConnection::Close()
{
    if (position_source) {
        position_source->stopUpdates();
        // Disconnecting first keeps any later signal of the source from reaching this object.
        position_source->disconnect(this);
        position_source->deleteLater();
        position_source = nullptr;
    }
    if (satellite_source) {
        satellite_source->stopUpdates();
        satellite_source->disconnect(this);
        satellite_source->deleteLater();
        satellite_source = nullptr;
    }
}

void CLocationServiceConnection::ContinueWhilePaused()
{
    // While paused, the barometer keeps running only when the altitude mode uses it.
    const int mode = COverlayGPSPosition::theLatestPosition.mode;
    if (mode != CDataAltitude::BAROMETER && mode != CDataAltitude::BLEND)
        StopBarometer();
}

void CLocationServiceConnection::resumeFromBackground()
{
    if (position_source)
        position_source->startUpdates();
}

void CLocationServiceConnection::positionUpdated(const QGeoPositionInfo &info)
{
    COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    const double previous = own.fix_time;
    // Status starts at 0 and becomes 1 with a 3D coordinate or a ground speed. It falls back to 0
    // when accuracy is worse than kMaxAccuracy or the fix follows a gap.
    own.fix_status = 0;
    const QGeoCoordinate c = info.coordinate();
    if (c.isValid()) {
        own.set_latlon(c.latitude(), c.longitude());
        // Qt gives milliseconds and the own ship keeps seconds, so 1500 ms becomes 1.5.
        own.fix_time = double(info.timestamp().toMSecsSinceEpoch()) * 0.001;
        if (c.type() == QGeoCoordinate::Coordinate3D) {
            own.Set(c.altitude(), GetBarometricPressure(), own.fix_time);
            own.fix_status = 1;
        }
        if (info.hasAttribute(QGeoPositionInfo::GroundSpeed)) {
            const double speed = info.attribute(QGeoPositionInfo::GroundSpeed);
            // Speed is converted from metres per second to knots. Without a direction, course and
            // speed are zeroed.
            if (info.hasAttribute(QGeoPositionInfo::Direction))
                own.set_course(float(info.attribute(QGeoPositionInfo::Direction)), float(speed * kKnotsPerMetreSecond));
            else
                own.set_course(0, 0);
            own.fix_status = 1;
        } else {
            own.set_course(0, 0);
        }
        if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)) {
            own.accuracy = float(info.attribute(QGeoPositionInfo::HorizontalAccuracy));
            if (own.accuracy > kMaxAccuracy)
                own.fix_status = 0;
        } else {
            own.accuracy = 0;
        }
        // A gap of more than kMaxGap seconds drops the old altitude track. A previous fix at 1000
        // and a new one past 1000 plus kMaxGap resets altitude to -9999 and last_time to 0.
        if (own.fix_time > previous + kMaxGap) {
            own.fix_status = 0;
            own.altitude = -9999;
            own.last_time = 0;
        }
        closed = false;
        if (!status.empty()) {
            status.clear();
            ClearStatusMessage();
        }
    }
    // Dispatches even for an invalid coordinate, so listeners see the status fall to 0.
    own.position_source = position_source;
    own.DispatchPositionUpdate();
}

void CLocationServiceConnection::errorOccurred(QGeoPositionInfoSource::Error error)
{
    switch (error) {
    case QGeoPositionInfoSource::AccessError: status = "Cannot access position info due to Location Permission settings"; break;
    case QGeoPositionInfoSource::ClosedError: status = "The Location service was turned off"; break;
    case QGeoPositionInfoSource::UnknownSourceError: status = "The location service encountered an unknown error"; break;
    case QGeoPositionInfoSource::UpdateTimeoutError: status = "The location service is unable to provide regular updates"; break;
    default: status.clear(); break;
    }
    qCDebug(lcNmea) << "location service error" << int(error);
    // An error with no message, the default case, clears the shown one.
    if (status.empty())
        ClearStatusMessage();
    else
        SetStatusMessage(status.c_str());
}

void CLocationServiceConnection::satellitesInUseUpdated(const QList<QGeoSatelliteInfo> &satellites)
{
    COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    // in_use counts every satellite, but only the first 24 fill the table.
    own.in_use = int32_t(satellites.size());
    for (auto &s : own.satellites)
        s = {};
    const int n = std::min<int>(int(satellites.size()), 24);
    for (int i = 0; i < n; ++i) {
        const QGeoSatelliteInfo &in = satellites[i];
        CDataGPSSatelliteSignals::Satellite &s = own.satellites[i];
        // Ids and strengths keep only their low 8 bits, so 300 becomes 44.
        s.prn = in.satelliteIdentifier() & 0xff;
        s.signal = in.signalStrength() & 0xff;
        s.used = true;
        const double elevation = in.attribute(QGeoSatelliteInfo::Elevation);
        const double azimuth = in.attribute(QGeoSatelliteInfo::Azimuth);
        // An absent attribute reads as NaN in Qt and is stored as 0.
        s.elevation = std::isfinite(elevation) ? int32_t(elevation) : 0;
        s.azimuth = std::isfinite(azimuth) ? int32_t(azimuth) : 0;
    }
    if (Listener<CDataGPSSatelliteSignals>::pDatasource && Listener<CDataGPSSatelliteSignals>::pDatasource->hasListeners())
        Listener<CDataGPSSatelliteSignals>::Publish(own);
}

void CLocationServiceConnection::satellitesInViewUpdated(const QList<QGeoSatelliteInfo> &satellites)
{
    // Only the count of satellites in view is kept.
    COverlayGPSPosition::theLatestPosition.in_view = int32_t(satellites.size());
}
