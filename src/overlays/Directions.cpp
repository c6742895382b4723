/*
 * Asks an online directions service to replace a route's waypoints with ones that follow the
 * service's path, and lets the last such replacement be undone. GoogleDirections chooses between
 * optimise and revert. optimise writes a binary request file, hides the route and sends the file;
 * onDirectionsReply reads the reply from that same file, parses its XML with ReadDirectionsReply,
 * decodes each step's polyline, and rebuilds the waypoints through scratch tracks. One
 * DirectionsState keeps the route asked about, the replaced waypoints for revert, and whether a
 * request is running; a new request is refused while one runs.
 */
#include "overlays/Directions.h"

#include "core/AppShell.h"
#include "core/DataSource.h"
#include "core/MessageBox.h"
#include "core/ServiceHosts.h"
#include "core/WebBinaryCGI.h"
#include "core/platform_utils.h"
#include "overlays/MarkManager.h"
#include "overlays/OverlayMark.h"
#include "overlays/OverlayRoute.h"
#include "overlays/OverlayTrack.h"
#include "overlays/TrackManager.h"

#include <QFile>
#include <QLoggingCategory>
#include <QXmlStreamReader>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcDirections, "ov.overlays.directions")

namespace {

constexpr double kMaxRouteLength = 500000; // metres
constexpr size_t kMaxWaypoints = 10;
// 8 << 20 bytes is 8 MiB, the most a reply file may hold.
constexpr qint64 kMaxReplyBytes = 8 << 20;
constexpr size_t kMaxReplyPoints = 200000; // over all steps
constexpr size_t kMaxText = 1000; // characters kept of a reply text

GraphicsColor argb(QRgb value) { return GraphicsColor(QColor::fromRgba(value)); }

// ---- Request and reply ---------------------------------------------------------------------------

void putInt32(QByteArray &out, int32_t v)
{
    // Little-endian, least significant byte first: 258 is written as 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.append(char((uint32_t(v) >> (8 * i)) & 0xFF));
}

void putDouble(QByteArray &out, double v)
{
    uint64_t bits;
    // Copies the double's bit pattern, which is then written little-endian like putInt32.
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        out.append(char((bits >> (8 * i)) & 0xFF));
}

// Reply texts go into names and descriptions: keep them plain and bounded.
std::string plainText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // Newline and tab become spaces; any other control character becomes a null QChar and is
        // dropped at the next check.
        if (c.category() == QChar::Other_Control)
            c = (c == '\n' || c == '\t') ? QChar(' ') : QChar();
        if (!c.isNull())
            out.append(c);
        // Stops once kMaxText characters are kept; trimming afterwards can only shorten the
        // result.
        if (out.size() >= qsizetype(kMaxText))
            break;
    }
    return out.trimmed().toStdString();
}

} // namespace

// Layout: the mode's length in UTF-16 units as int32, each unit as two bytes with the low byte
// first, then the point count as int32, then each point's x (longitude) and y (latitude) as
// doubles, all little-endian. For example, "driving" gives 4 + 14 bytes before the points.
QByteArray WriteDirectionsRequest(const std::string &mode, const std::vector<DblPoint> &lonLat)
{
    const QString m = QString::fromStdString(mode);
    QByteArray out;
    putInt32(out, int32_t(m.size()));
    for (QChar c : m) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    putInt32(out, int32_t(lonLat.size()));
    for (const DblPoint &p : lonLat) {
        putDouble(out, p.x);
        putDouble(out, p.y);
    }
    return out;
}

// Sample: "_p~iF~ps|U_ulLnnqC" is (38.5, -120.2), (40.7, -120.95).
bool DecodePolyline(const std::string &text, std::vector<DblPoint> &points, std::string &error, size_t maxPoints)
{
    // lat and lon are running sums in units of 1e-5 degrees; pair collects two deltas, latitude
    // first.
    int64_t lat = 0, lon = 0;
    int64_t pair[2] = {0, 0};
    int have = 0;
    size_t i = 0;
    while (i < text.size()) {
        uint64_t value = 0;
        int shift = 0;
        for (;;) {
            if (i == text.size()) {
                error = "polyline ends inside a value";
                return false;
            }
            // Each character minus 63 is a 6-bit chunk: the low 5 bits carry data, and bit 0x20
            // means another chunk follows.
            const int chunk = int(static_cast<unsigned char>(text[i++])) - 63;
            if (chunk < 0 || chunk > 63) {
                error = "polyline holds a character outside its alphabet";
                return false;
            }
            // Checked before the chunk is added, so a value takes at most seven chunks (shifts 0
            // to 30).
            if (shift > 30) {
                error = "polyline value over 32 bits";
                return false;
            }
            value |= uint64_t(chunk & 0x1F) << shift;
            shift += 5;
            if (!(chunk & 0x20))
                break;
        }
        // Zigzag sign: a set low bit means negative with the rest inverted, so value 3 gives ~1 =
        // -2, and value 2 gives 1.
        const int64_t delta = (value & 1) ? ~int64_t(value >> 1) : int64_t(value >> 1);
        pair[have++] = delta;
        if (have < 2)
            continue;
        have = 0;
        lat += pair[0];
        lon += pair[1];
        const double y = double(lat) * 1e-5, x = double(lon) * 1e-5;
        // Longitude may reach 360 in magnitude; beyond 180 it is wrapped by remainder, so 190
        // becomes -170.
        if (std::fabs(y) > 90 || std::fabs(x) > 360) {
            error = "polyline point off the globe";
            return false;
        }
        // The limit counts what `points` already held, so callers pass the room left rather than a
        // total.
        if (points.size() >= maxPoints) {
            error = "too many polyline points";
            return false;
        }
        points.push_back(DblPoint{std::fabs(x) > 180 ? std::remainder(x, 360.0) : x, y});
    }
    // An odd count of values leaves a latitude without its longitude.
    if (have) {
        error = "polyline latitude without longitude";
        return false;
    }
    return true;
}

bool ReadDirectionsReply(const QByteArray &bytes, DirectionsReply &reply, std::string &error)
{
    // Reset first, so nothing from an earlier use of `reply` survives into this one.
    reply = DirectionsReply();
    QXmlStreamReader xml(bytes);
    // Element paths below the document element, by name.
    QStringList path;
    bool inRoute = false, inLeg = false; // the first route and its first leg
    bool routeSeen = false, legSeen = false;
    DirectionsReply::Step *step = nullptr;
    size_t points = 0;
    // Reading the text consumes the element up to its end tag, so these elements are never pushed
    // and no EndElement for them reaches the path.
    auto text = [&]() { return plainText(xml.readElementText(QXmlStreamReader::IncludeChildElements)); };
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // A reply carrying a document type declaration is refused outright.
        if (token == QXmlStreamReader::DTD) {
            error = "document type in the reply";
            return false;
        }
        if (token == QXmlStreamReader::EndElement) {
            // Every element not read whole was pushed at the end of the loop, so this pops its own
            // name; the size checks below compare against the depth after popping.
            const QString name = path.takeLast();
            if (name == "step" && inLeg && path.size() == 3)
                step = nullptr;
            else if (name == "leg" && path.size() == 2)
                inLeg = false;
            else if (name == "route" && path.size() == 1)
                inRoute = false;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        const qsizetype depth = path.size();
        if (depth == 0 && name != "DirectionsResponse") {
            error = "no DirectionsResponse";
            return false;
        }
        // Elements read whole (their text) do not enter the path.
        if (depth == 1 && name == "status") {
            reply.status = text();
            continue;
        }
        if (depth == 1 && name == "error_message") {
            reply.error_message = text();
            continue;
        }
        // Only the first route and its first leg are read. Later ones still enter the path, but
        // once inRoute or inLeg is false again, their children match no branch.
        if (depth == 1 && name == "route" && !routeSeen) {
            routeSeen = inRoute = reply.hasRoute = true;
        } else if (inRoute && depth == 2 && name == "summary") {
            reply.summary = text();
            continue;
        } else if (inRoute && depth == 2 && name == "leg" && !legSeen) {
            legSeen = inLeg = reply.hasLeg = true;
        } else if (inLeg && depth == 3) {
            if (name == "step") {
                reply.steps.emplace_back();
                step = &reply.steps.back();
            } else if (name == "start_address" || name == "end_address") {
                (name == "start_address" ? reply.start_address : reply.end_address) = text();
                continue;
            } else if (name == "duration") {
                // The duration element enters the path, so its text child at depth 4 is matched
                // further down.
                reply.hasDuration = true;
            }
        } else if (inLeg && depth == 4 && step && name == "maneuver") {
            step->hasManeuver = true;
            step->maneuver = text();
            continue;
        } else if (inLeg && depth == 4 && step && name == "polyline") {
            step->hasPolyline = true;
        } else if (inLeg && depth == 5 && step && step->hasPolyline && name == "points" && path.back() == "polyline") {
            // Read without plainText, so encoded polylines are not cut at kMaxText characters.
            const std::string encoded = xml.readElementText().toStdString();
            if (xml.hasError())
                break;
            std::vector<DblPoint> decoded;
            if (!DecodePolyline(encoded, decoded, error, kMaxReplyPoints - points))
                return false;
            points += decoded.size();
            step->points.insert(step->points.end(), decoded.begin(), decoded.end());
            continue;
        } else if (inLeg && depth == 4 && path.back() == "duration" && name == "text") {
            reply.duration = text();
            continue;
        }
        path.append(name);
    }
    if (xml.hasError()) {
        error = "not a whole XML document: " + xml.errorString().toStdString();
        return false;
    }
    // A status other than OK may come without any route; only OK demands a route and a leg.
    if (reply.status == "OK" && !reply.hasRoute) {
        error = "no route";
        return false;
    }
    if (reply.status == "OK" && !reply.hasLeg) {
        error = "no leg";
        return false;
    }
    return true;
}

// ---- The optimisation ----------------------------------------------------------------------------

namespace {

// What one optimisation keeps. It watches the objects going away, so that
// neither the route asked about nor the one holding the kept waypoints is
// reached after it was freed.
struct DirectionsState : Listener<COverlayObject>
{
    // The route whose former waypoints are kept; only it can be reverted.
    COverlayRoute *last_optimized_route = nullptr;
    std::vector<COverlayMark *> original_waypoints;
    // The route whose request is on its way (null once it went away).
    COverlayRoute *pending = nullptr;
    // True from sending the request until its reply is handled.
    bool running = false;

    // Deletes any waypoints still kept when the state ends.
    ~DirectionsState() { forget(); }
    void OnUpdate(COverlayObject &object) override
    {
        if (object.lastAction() != COverlayObject::DELETED)
            return;
        // Clearing pending makes the reply handler drop the reply for a deleted route.
        if (&object == pending)
            pending = nullptr;
        if (&object == last_optimized_route)
            forget();
    }
    // Destroys the kept waypoints; nothing can be reverted any more.
    void forget()
    {
        std::vector<COverlayMark *> kept;
        // The marks are moved out first, so original_waypoints is already empty while they are
        // deleted.
        kept.swap(original_waypoints);
        for (COverlayMark *mark : kept)
            delete mark;
        last_optimized_route = nullptr;
    }
};

DirectionsState &state()
{
    // Created on first use and shared by every optimisation.
    static DirectionsState s;
    return s;
}

bool alive(const COverlayRoute *route)
{
    return route && !route->isDeleted();
}

void busy(bool on)
{
    if (IAppShell *shell = appShell()) {
        if (on)
            shell->setAppBusy("Online route optimization");
        else
            shell->clearAppBusy();
    }
}

// A private file of its own in the temporary folder, holding `body`; empty
// when it cannot be made.
std::string writeRequestFile(const QByteArray &body)
{
    std::string name = getTmpDirectory();
    if (!name.empty() && name.back() != '/')
        name += '/';
    // mkstemp replaces the six X's and creates the file exclusively.
    name += "directions-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data()); // mode 0600
    if (fd < 0)
        return {};
    qint64 written = 0;
    while (written < body.size()) {
        const ssize_t n = ::write(fd, body.constData() + written, size_t(body.size() - written));
        // Stops on an error or a zero-byte write; the short file is caught when written is
        // compared below.
        if (n <= 0)
            break;
        written += n;
    }
    const bool ok = ::close(fd) == 0 && written == body.size();
    if (!ok) {
        // A partly written file is removed, not left behind.
        std::remove(buffer.data());
        return {};
    }
    return buffer.data();
}

// The reply is read whole and the file removed, whatever it holds.
bool takeReplyFile(const std::string &path, QByteArray &bytes)
{
    QFile file(QString::fromStdString(path));
    // The size is checked before reading, and one byte more than the limit is read, so a file that
    // grew meanwhile is still refused below.
    bool ok = file.open(QIODevice::ReadOnly) && file.size() <= kMaxReplyBytes;
    if (ok)
        bytes = file.read(kMaxReplyBytes + 1);
    ok = ok && bytes.size() <= kMaxReplyBytes;
    file.close();
    // Removed whether or not the read succeeded.
    std::remove(path.c_str());
    return ok;
}

void failure(OV_HWND anchor, COverlayRoute *route, const std::string &message)
{
    DirectionsState &s = state();
    MessageBoxOK(anchor, "Problem", message);
    // The route keeps its waypoints unchanged; it is shown again, and forgetting makes a later
    // revert impossible.
    route->hidden_while_optimising = false;
    route->Dispatch(COverlayObject::ADDED_OR_MOVED);
    s.forget();
}

// The reply's waypoints, built apart from the route: each step's points
// become waypoints through a track thinned as a route conversion does, the
// previous step's end giving way to this step's start.
void buildWaypoints(const DirectionsReply &reply, COverlayRoute &into)
{
    // The scratch tracks are nobody's: the tracks file is not due for them.
    const bool tracksChanged = g_track_manager.changed;
    for (const DirectionsReply::Step &step : reply.steps) {
        if (!step.hasPolyline)
            continue;
        COverlayTrack track;
        for (const DblPoint &p : step.points) {
            CTrackPoint point;
            point.lat = p.y;
            point.lon = p.x;
            track.addPoint(point, false);
        }
        // The previous step's last waypoint is dropped, so the joining point appears once, as this
        // step's start.
        if (!into.waypoints.empty()) {
            delete into.waypoints.back();
            into.waypoints.pop_back();
        }
        const size_t first = track.TrackToRoute(256.0, into);
        // An index at or past the end means the step added no waypoints.
        if (first >= into.waypoints.size())
            continue;
        if (step.hasManeuver)
            into.waypoints[first]->name = step.maneuver;
        // A step's first waypoint gets a flag; the rest get the "None" icon.
        for (size_t i = first; i < into.waypoints.size(); ++i) {
            if (i == first)
                into.waypoints[i]->SetIcon("Flag", argb(0xFF00C800));
            else
                into.waypoints[i]->SetIcon("None", argb(0xFF000000));
        }
    }
    g_track_manager.changed = tracksChanged;
}

void onDirectionsReply(OV_HWND anchor, const std::string &file, bool ok)
{
    DirectionsState &s = state();
    // Cleared before any failure path, so a new request can start whatever the reply holds.
    s.running = false;
    busy(false);
    QByteArray bytes;
    const bool read = takeReplyFile(file, bytes);
    COverlayRoute *route = std::exchange(s.pending, nullptr);
    if (!alive(route)) {
        // The route was deleted while the service worked on it.
        if (route)
            route->hidden_while_optimising = false;
        qCInfo(lcDirections) << "Reply for a route that is gone: dropped";
        s.forget();
        return;
    }
    if (!ok || !read)
        return failure(anchor, route, "Communication with the server failed");
    DirectionsReply reply;
    std::string error;
    if (!ReadDirectionsReply(bytes, reply, error)) {
        qCWarning(lcDirections) << "Refused reply:" << error.c_str();
        return failure(anchor, route, "Corrupt response");
    }
    if (reply.status != "OK") {
        std::string message = "Status: " + reply.status;
        if (!reply.error_message.empty())
            message += " " + reply.error_message;
        return failure(anchor, route, message);
    }
    if (!reply.summary.empty())
        route->name = reply.summary;
    COverlayRoute built;
    buildWaypoints(reply, built);
    // The route held its waypoints up to here, so a save meanwhile kept them.
    s.original_waypoints.swap(route->waypoints);
    // original_waypoints was emptied by forget in optimise, so after the swap the route starts
    // empty and takes only the built marks; clearing built's list leaves those marks only in the
    // route.
    for (COverlayMark *waypoint : built.waypoints)
        route->addWaypoint(waypoint);
    built.waypoints.clear();
    if (!route->waypoints.empty()) {
        COverlayMark *first = route->waypoints.front();
        COverlayMark *last = route->waypoints.back();
        // Addresses are appended to the existing names; the first name may already hold a
        // maneuver.
        first->name += reply.start_address;
        last->name += reply.end_address;
        last->SetIcon("Flag", argb(0xFF00C800));
        if (reply.hasDuration)
            route->description = "Duration " + reply.duration;
    }
    // The service's texts are held to what the routes file can keep.
    if (const int cut = route->cutOverlongTexts(); cut > 0)
        qCWarning(lcDirections) << cut << "texts of the reply cut to what the routes file can hold";
    route->SetModifiedNow();
    route->hidden_while_optimising = false;
    route->Dispatch(COverlayObject::ADDED_OR_MOVED);
}

void optimise(OV_HWND anchor, const std::string &mode, COverlayRoute *route)
{
    DirectionsState &s = state();
    // Too long or too many waypoints is reported; fewer than two waypoints is ignored silently.
    if (route->getTotalLengthMeters() > kMaxRouteLength) {
        MessageBoxOK(anchor, "Problem", "The route is too long (500km max).");
        return;
    }
    if (route->waypoints.size() > kMaxWaypoints) {
        MessageBoxOK(anchor, "Problem", "The route has more than 10 waypoints.");
        return;
    }
    if (route->waypoints.size() < 2)
        return;
    std::vector<DblPoint> lonLat;
    for (const COverlayMark *w : route->waypoints)
        lonLat.push_back(DblPoint{w->lon, w->lat});
    const std::string file = writeRequestFile(WriteDirectionsRequest(mode, lonLat));
    if (file.empty()) {
        MessageBoxOK(anchor, "Problem", "Communication with the server failed");
        return;
    }
    // Forgotten only once the request file exists, so a failed write keeps the previous revert
    // possible.
    s.forget();
    // Hidden from the chart only: a save meanwhile, or a crash, keeps the
    // user's own visibility.
    route->hidden_while_optimising = true;
    route->Dispatch(COverlayObject::ADDED_OR_MOVED);
    // last_optimized_route serves revert and deletion tracking; pending serves the reply handler.
    s.last_optimized_route = route;
    s.pending = route;
    s.running = true;
    auto *request = new CWebBinaryCGI_NB(CServiceHosts::directions_host.c_str(), kDirectionsPath, false, true, 0);
    busy(true);
    // The callback reads the reply from the same path the request was written to.
    request->SendFile(file, [anchor, file](bool ok) { onDirectionsReply(anchor, file, ok); });
}

void revert(OV_HWND anchor, COverlayRoute *route)
{
    DirectionsState &s = state();
    // Revert is refused unless this is the last optimised route, no request runs, and the route is
    // not deleted.
    if (route != s.last_optimized_route || s.running || !alive(route)) {
        MessageBoxOK(anchor, "Problem", "Cannot undo optimization on this route.");
        return;
    }
    s.original_waypoints.swap(route->waypoints);
    // The original marks come back by swap rather than addWaypoint, so each is linked to the route
    // again.
    for (COverlayMark *waypoint : route->waypoints)
        waypoint->setRoute(route);
    route->Dispatch(COverlayObject::ADDED_OR_MOVED);
    route->SetModifiedNow();
    // After the swap, original_waypoints holds the optimised marks, so forgetting deletes them.
    s.forget();
}

} // namespace

bool isLastOptimizedRoute(const COverlayRoute *route)
{
    // A null route never matches, even while no route is kept.
    return route && route == state().last_optimized_route;
}

bool directionsRequestRunning()
{
    return state().running;
}

void GoogleDirections(OV_HWND anchor, const std::string &mode, COverlayRoute *route)
{
    if (!route)
        return;
    // Checked before reverting too, since revert would swap waypoints under a pending reply.
    if (state().running) {
        // One optimisation at a time; the program shows itself busy meanwhile.
        qCInfo(lcDirections) << "An optimisation is already running";
        return;
    }
    // "revert" is reserved; any other mode string is sent to the service as it is.
    if (mode == "revert")
        revert(anchor, route);
    else
        optimise(anchor, mode, route);
}
