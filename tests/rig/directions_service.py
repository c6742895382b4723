"""The directions service, emulated for the rig (standard library only).

Reads a request body with its own reader, written from the service's format:
  int32 mode length n, n UTF-16 units of the mode, int32 count,
  count x (float64 longitude, float64 latitude), all little-endian,
and answers with the XML of a directions query: one route with one leg, one
step per pair of consecutive request points, each step's geometry written by
an encoder of the published Encoded Polyline Algorithm Format. A bent point
halfway along each step (offset sideways by `bend` metres) shows that the
program takes the service's geometry and not its own points.

Options (the rig's fault rule {"directions": {...}}):
  status, error_message    the status (default "OK") and its message
  summary, start_address, end_address, duration   texts of the answer
  maneuvers: [..]          the maneuver of each step (missing: none)
  no_polyline: true        steps without geometry
  no_route / no_leg: true  leave the element out
  bend: metres             sideways offset of the halfway point (default 300)
  steps: [[[lat, lon], ...], ...]   encode these steps instead (hostile points)
  body: text               answer exactly this (hostile replies)
"""

import math
import struct
from xml.sax.saxutils import escape


class BadRequest(ValueError):
    pass


def read_request(body):
    """(mode, [(lon, lat), ...]) from a request body; BadRequest when the
    body is not exactly one such record."""
    if len(body) < 4:
        raise BadRequest("no mode length")
    (n,) = struct.unpack_from("<i", body, 0)
    if n < 0 or 4 + 2 * n + 4 > len(body):
        raise BadRequest("bad mode length %d" % n)
    mode = body[4:4 + 2 * n].decode("utf-16-le")
    at = 4 + 2 * n
    (count,) = struct.unpack_from("<i", body, at)
    at += 4
    if count < 0 or at + 16 * count != len(body):
        raise BadRequest("count %d does not fit %d bytes" % (count, len(body)))
    points = [struct.unpack_from("<dd", body, at + 16 * i) for i in range(count)]
    return mode, points


def encode_value(v):
    v = ~(v << 1) if v < 0 else v << 1
    out = []
    while v >= 0x20:
        out.append(chr((0x20 | (v & 0x1F)) + 63))
        v >>= 5
    out.append(chr(v + 63))
    return "".join(out)


def encode_polyline(lat_lon):
    """The published algorithm: rounded 1e-5 degree steps from the previous
    point, latitude first."""
    out = []
    plat = plon = 0
    for lat, lon in lat_lon:
        ilat, ilon = int(round(lat * 1e5)), int(round(lon * 1e5))
        out.append(encode_value(ilat - plat))
        out.append(encode_value(ilon - plon))
        plat, plon = ilat, ilon
    return "".join(out)


def bent_middle(a, b, bend):
    """The point halfway from a to b (lon, lat), moved `bend` metres to the
    left of the step."""
    lat = (a[1] + b[1]) / 2
    mx = math.cos(math.radians(lat)) * 111320.0
    my = 110574.0
    dx, dy = (b[0] - a[0]) * mx, (b[1] - a[1]) * my
    d = math.hypot(dx, dy) or 1.0
    nx, ny = -dy / d, dx / d
    return ((a[0] + b[0]) / 2 + bend * nx / mx, lat + bend * ny / my)


def step_points(points, bend):
    """Per step, its (lat, lon) points as the service would return them."""
    steps = []
    for a, b in zip(points, points[1:]):
        m = bent_middle(a, b, bend)
        steps.append([(a[1], a[0]), (m[1], m[0]), (b[1], b[0])])
    return steps


def reply(body, options):
    """The answer to one request body."""
    if "body" in options:
        return options["body"].encode("utf-8")
    try:
        _, points = read_request(body)
    except BadRequest as e:
        return ("<?xml version=\"1.0\"?><DirectionsResponse><status>INVALID_REQUEST</status>"
                "<error_message>%s</error_message></DirectionsResponse>" % escape(str(e))).encode()
    status = options.get("status", "OK")
    x = ['<?xml version="1.0" encoding="UTF-8"?>', "<DirectionsResponse>", "<status>%s</status>" % escape(status)]
    if "error_message" in options:
        x.append("<error_message>%s</error_message>" % escape(options["error_message"]))
    if status == "OK" and not options.get("no_route"):
        x.append("<route><summary>%s</summary>" % escape(options.get("summary", "")))
        if not options.get("no_leg"):
            x.append("<leg>")
            maneuvers = options.get("maneuvers", [])
            steps = options.get("steps") or step_points(points, options.get("bend", 300.0))
            for i, pts in enumerate(steps):
                x.append("<step><travel_mode>%s</travel_mode>" % "WALKING")
                if not options.get("no_polyline"):
                    x.append("<polyline><points>%s</points></polyline>" % escape(encode_polyline(pts)))
                if i < len(maneuvers) and maneuvers[i] is not None:
                    x.append("<maneuver>%s</maneuver>" % escape(maneuvers[i]))
                x.append("</step>")
            if "duration" in options:
                x.append("<duration><value>1</value><text>%s</text></duration>" % escape(options["duration"]))
            x.append("<start_address>%s</start_address>" % escape(options.get("start_address", "")))
            x.append("<end_address>%s</end_address>" % escape(options.get("end_address", "")))
            x.append("</leg>")
        x.append("</route>")
    x.append("</DirectionsResponse>")
    return "\n".join(x).encode("utf-8")
