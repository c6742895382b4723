/*
 * Registers the "IP Location" connection kind and handles its web request. poll sends the request
 * code. onReply reads the status, then latitude, longitude and time in that order, and places the
 * own ship there with no fix, zero course and the fixed accuracy.
 */
#include "input/IPLocation.h"
#include "input/OverlayGPSPosition.h"

#include "core/ServiceHosts.h"
#include "core/WebBinaryCGI.h"

#include <cmath>

CDataConnection::CConnectionType theTypeIPLocation("IP Location", 140, [] { return new CIPLocation; });

void CIPLocation::poll()
{
    auto *request = new CWebBinaryCGI_NB(CServiceHosts::web_service_host.c_str(), kPath, false, true, 0);
    int32_t code = kRequestCode;
    request->declare(&code, 4);
    request->Send(&CIPLocation::onReply);
}

void CIPLocation::onReply(CWebBinaryCGI_NB *request, bool ok)
{
    // Counted before any check, so ignored replies count too.
    ++replies;
    // The user chose another kind meanwhile.
    if (!theConnection || theConnection->type_id != 140)
        return;
    int32_t status = -1;
    if (!ok || !request->declare(&status, 4) || status != 0)
        return;
    double latitude = 0, longitude = 0, time = 0;
    if (!request->declare(&latitude, 8) || !request->declare(&longitude, 8) || !request->declare(&time, 8))
        return;
    // The reply comes from outside: a position or time that cannot be is not
    // placed on the chart.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(time) || std::fabs(latitude) > 90 ||
        std::fabs(longitude) > 180 || time < 0) {
        qCDebug(lcNmea) << "approximate position rejected:" << latitude << longitude << time;
        return;
    }
    COverlayGPSPosition &own = COverlayGPSPosition::theLatestPosition;
    own.set_latlon(latitude, longitude);
    own.accuracy = kAccuracy;
    own.fix_status = 0;
    own.fix_time = time;
    own.set_course(0, 0);
    own.position_source = &theTypeIPLocation;
    own.DispatchPositionUpdate();
}
