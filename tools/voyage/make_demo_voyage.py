#!/usr/bin/env python3
"""Writes the demo voyage: a fast sailing boat leaving Lymington, beating
through the western Solent, reaching past Cowes and on towards Portsmouth,
recorded at 1 Hz as a receiver and the boat's instruments send it, with the
AIS traffic of the Solent around it.

    tools/voyage/make_demo_voyage.py [--out FILE] [--table FILE]

The voyage goes to resources/data/solent_demo_voyage.nmea (CR LF lines).
--table writes, as JSON, what every sentence was meant to say: the own ship's
values of each second and the fields of every AIS message, in the units they
are written with. The same run gives the same bytes: the randomness comes
from a fixed seed and every number is formatted explicitly.

Each second is one block that opens with its RMC, so that the replay, which
stops a tick after the first published position, shows one second per tick:
RMC, GGA, GSA, GSV (one to three), VTG, HDG, VHW, DPT, MWV (relative), MWV
(true), MTW, then the AIS sentences received in that second.

The receiver's sky is that of a GPS constellation of 31 satellites in six
orbital planes (circular orbits inclined 55 degrees, two revolutions a
sidereal day) over the boat at that second: GSV lists every satellite 2
degrees or more above the horizon with its elevation, azimuth and a
signal-to-noise ratio that grows with its elevation; GSA names those the fix
uses (10 degrees or more up, at most 12) with the dilutions of precision of
their geometry, which GGA's satellite count and HDOP repeat.

The script checks its own plan before writing: the one ferry on a collision
course raises exactly one close-approach alarm (by the rule the program uses:
CPA less the target's length within the alarm distance while TCPA is within
the alarm time), every other vessel stays clear of the alarm by a margin, and
no second holds more lines than one replay tick reads.
"""
import argparse
import json
import math
import os
import random
import sys
from datetime import datetime, timedelta, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DEFAULT_OUT = os.path.join(ROOT, "resources", "data", "solent_demo_voyage.nmea")
WMM_FILE = os.path.join(ROOT, "resources", "data", "WMM_COF.txt")

SEED = 20260718
START = datetime(2026, 7, 18, 10, 20, 0, tzinfo=timezone.utc)
SECONDS = 2700  # 45 minutes
KNOT = 1852.0 / 3600.0
EARTH = 6371008.8
LINES_PER_TICK = 30  # what one replay tick reads at most
GEOID = 47.1  # metres of the geoid above the ellipsoid in the Solent, as GGA states it

# The program's close-approach rule and its defaults.
CPA_CLASS_A = 300.0
CPA_CLASS_B = 100.0
TCPA_LIMIT = 1200.0
CLEAR_MARGIN = 1.1
MIN_CLOSING = 1.0 * KNOT

# Places on the water (latitude, longitude), all in the water of the demo
# chart's GSHHG coastline.
P = {
    "S0": (50.74630, -1.52021), "A1": (50.74088, -1.49458), "T1": (50.74847, -1.48091),
    "T2": (50.73979, -1.46724), "T3": (50.74890, -1.45186), "T4": (50.74196, -1.43818),
    "C1": (50.77015, -1.33564), "X": (50.77491, -1.30352),
    "C2": (50.77556, -1.28096), "D1": (50.77123, -1.24678), "D2": (50.76473, -1.21260),
    "D3": (50.75931, -1.16133), "D4": (50.76581, -1.11006),
    "F1": (50.86109, -1.35615), "F2": (50.84594, -1.33564), "F3": (50.83296, -1.31855),
    "F4": (50.82214, -1.30659), "E1": (50.82430, -1.27412), "F5": (50.80914, -1.29976), "F6": (50.76408, -1.29121),
    "K1": (50.77448, -1.21260), "K2": (50.74630, -1.12715), "K3": (50.71593, -1.04170),
    "K4": (50.68337, -0.97334), "N1": (50.78098, -1.21260), "N2": (50.79615, -1.28096),
    "RO": (50.73328, -1.12715), "YF": (50.71050, -1.49800), "FC": (50.86542, -1.36299),
    "PB1": (50.72678, -1.05879), "PB2": (50.71593, -1.04170), "DR1": (50.85460, -1.34932),
    "DR2": (50.84378, -1.33223), "FI1": (50.70508, -1.65693), "FI2": (50.69422, -1.63984),
    "TG1": (50.77665, -1.04854), "TG2": (50.75497, -1.09297), "TG3": (50.73762, -1.12202),
    "IF2": (50.76581, -1.11006), "IF3": (50.74630, -1.17842), "IF4": (50.73979, -1.21943),
    "BM1": (50.74630, -1.40059), "BM2": (50.72678, -1.46895), "BM3": (50.71593, -1.52021),
    "SS1": (50.82430, -1.30830), "KE1": (50.75497, -1.17842), "KE2": (50.73762, -1.11006),
    "MS": (50.75497, -1.25703), "WT1": (50.71593, -1.62275), "WT2": (50.69422, -1.69111),
    "PU1": (50.78532, -1.21260), "PU2": (50.75497, -1.12715), "PU3": (50.73328, -1.05879),
    "SD1": (50.78098, -1.36299), "SD2": (50.79398, -1.31514), "SD3": (50.78965, -1.26387),
    "AT1": (50.78423, -1.30317), "AT2": (50.76798, -1.27583),
}

# The own ship's route with the true wind direction of each leg: a reach out
# of Lymington, a beat with five tacks against an easterly in the western
# Solent, then the breeze veers north and she reaches past Cowes.
OWN_ROUTE = [("S0", 45), ("A1", 45), ("T1", 88), ("T2", 88), ("T3", 88), ("T4", 86), ("X", 8), ("C2", 12), ("D1", 15), ("D2", 15), ("D3", 15), ("D4", 15)]
PINCH = 38  # the closest she sails to the wind


# ---- geometry --------------------------------------------------------------

def to_xy(lat, lon, lat0, lon0):
    """Metres east and north of (lat0, lon0) on a local plane."""
    return (math.radians(lon - lon0) * EARTH * math.cos(math.radians(lat0)),
            math.radians(lat - lat0) * EARTH)


def moved(lat, lon, east, north):
    return (lat + math.degrees(north / EARTH),
            lon + math.degrees(east / (EARTH * math.cos(math.radians(lat)))))


def bearing_distance(a, b):
    x, y = to_xy(b[0], b[1], a[0], a[1])
    return math.degrees(math.atan2(x, y)) % 360, math.hypot(x, y)


def wrap180(a):
    return (a + 180) % 360 - 180


# ---- the magnetic variation (WMM, the program's own coefficient file) -----

_WMM = {}


def wmm_coefficients(path):
    if path not in _WMM:
        with open(path) as f:
            lines = f.read().split("\n")
        rows = []
        for line in lines[1:]:
            p = line.split()
            if len(p) >= 6 and not p[0].startswith("9999"):
                rows.append((int(p[0]), int(p[1])) + tuple(float(v) for v in p[2:6]))
        _WMM[path] = (float(lines[0].split()[0]), rows)
    return _WMM[path]


def declination(lat, lon, year, path=WMM_FILE):
    """Degrees east of true north at sea level, by the World Magnetic Model
    (the coefficient file the program reads)."""
    epoch, rows = wmm_coefficients(path)
    g, h = {}, {}
    for n, m, g0, h0, gd, hd in rows:
        g[n, m] = g0 + (year - epoch) * gd
        h[n, m] = h0 + (year - epoch) * hd
    nmax = max(n for n, _ in g)
    # Geodetic latitude at sea level to geocentric radius and latitude.
    a, f = 6378137.0, 1 / 298.257223563
    e2 = f * (2 - f)
    phi, lam = math.radians(lat), math.radians(lon)
    rc = a / math.sqrt(1 - e2 * math.sin(phi) ** 2)
    xp, zp = rc * math.cos(phi), rc * (1 - e2) * math.sin(phi)
    r = math.hypot(xp, zp)
    phic = math.asin(zp / r)
    c, s = math.sin(phic), math.cos(phic)  # cosine and sine of the colatitude
    # Schmidt semi-normalised associated Legendre functions and their
    # derivatives in the colatitude.
    P, dP = {(0, 0): 1.0}, {(0, 0): 0.0}
    for n in range(1, nmax + 1):
        k = 1.0 if n == 1 else math.sqrt((2 * n - 1) / (2 * n))
        P[n, n] = k * s * P[n - 1, n - 1]
        dP[n, n] = k * (s * dP[n - 1, n - 1] + c * P[n - 1, n - 1])
        for m in range(0, n):
            q = math.sqrt((n - 1) ** 2 - m * m) if n - 2 >= m else 0.0
            p2 = P[n - 2, m] if n - 2 >= m else 0.0
            d2 = dP[n - 2, m] if n - 2 >= m else 0.0
            w = math.sqrt(n * n - m * m)
            P[n, m] = ((2 * n - 1) * c * P[n - 1, m] - q * p2) / w
            dP[n, m] = ((2 * n - 1) * (c * dP[n - 1, m] - s * P[n - 1, m]) - q * d2) / w
    re = 6371200.0
    x = y = z = 0.0
    for n in range(1, nmax + 1):
        ratio = (re / r) ** (n + 2)
        for m in range(0, n + 1):
            cm, sm = math.cos(m * lam), math.sin(m * lam)
            t = g[n, m] * cm + h[n, m] * sm
            x += ratio * t * dP[n, m]
            y += ratio * m * (g[n, m] * sm - h[n, m] * cm) * P[n, m] / s
            z -= (n + 1) * ratio * t * P[n, m]
    psi = phic - phi
    x = x * math.cos(psi) - z * math.sin(psi)
    return math.degrees(math.atan2(y, x))


# ---- the satellites ----------------------------------------------------------

GPS_RADIUS = 26559700.0  # metres from the earth's centre
GPS_PERIOD = 43082.0  # seconds: half a sidereal day
GPS_INCLINATION = math.radians(55.0)
EARTH_RATE = 7.2921151467e-5  # radians a second
IN_VIEW_MASK = 2.0  # degrees above the horizon that GSV lists
USED_MASK = 10.0  # degrees above the horizon that the fix uses
MAX_USED = 12  # GSA's fields


def constellation():
    """(PRN, longitude of the ascending node at START, argument of latitude
    at START), both in radians and the first in the earth's frame: six
    planes 60 degrees apart, six satellites in the first and five in each
    other, evenly spaced and staggered from plane to plane; the PRNs 1 to 32
    but 31, in an order of their own seed."""
    prns = [n for n in range(1, 33) if n != 31]
    random.Random(SEED + 31).shuffle(prns)
    slots = []
    for plane in range(6):
        count = 6 if plane == 0 else 5
        for k in range(count):
            slots.append((math.radians(60.0 * plane + 25.0), math.radians(360.0 * k / count + 23.0 * plane)))
    return [(prn, node, u) for prn, (node, u) in zip(prns, slots)]


CONSTELLATION = constellation()


def ecef(lat, lon, height):
    """Earth-centred, earth-fixed metres of a WGS84 position."""
    a, f = 6378137.0, 1 / 298.257223563
    e2 = f * (2 - f)
    phi, lam = math.radians(lat), math.radians(lon)
    n = a / math.sqrt(1 - e2 * math.sin(phi) ** 2)
    return ((n + height) * math.cos(phi) * math.cos(lam), (n + height) * math.cos(phi) * math.sin(lam),
            (n * (1 - e2) + height) * math.sin(phi))


def satellite_ecef(node, u0, t):
    """Where a satellite is t seconds after START (earth-fixed metres)."""
    u = u0 + 2 * math.pi * t / GPS_PERIOD
    node = node - EARTH_RATE * t
    x, y = GPS_RADIUS * math.cos(u), GPS_RADIUS * math.sin(u)
    ci, si = math.cos(GPS_INCLINATION), math.sin(GPS_INCLINATION)
    return (x * math.cos(node) - y * ci * math.sin(node), x * math.sin(node) + y * ci * math.cos(node), y * si)


def look_angles(lat, lon, height, sat):
    """Elevation and azimuth (degrees) of a satellite from a position."""
    rx = ecef(lat, lon, height)
    dx, dy, dz = (sat[i] - rx[i] for i in range(3))
    phi, lam = math.radians(lat), math.radians(lon)
    e = -math.sin(lam) * dx + math.cos(lam) * dy
    n = -math.sin(phi) * math.cos(lam) * dx - math.sin(phi) * math.sin(lam) * dy + math.cos(phi) * dz
    up = math.cos(phi) * math.cos(lam) * dx + math.cos(phi) * math.sin(lam) * dy + math.sin(phi) * dz
    return math.degrees(math.atan2(up, math.hypot(e, n))), math.degrees(math.atan2(e, n)) % 360


def inverse4(m):
    """The inverse of a 4 x 4 matrix (Gauss-Jordan with partial pivoting)."""
    a = [list(row) + [1.0 if i == j else 0.0 for j in range(4)] for i, row in enumerate(m)]
    for c in range(4):
        p = max(range(c, 4), key=lambda r: abs(a[r][c]))
        if abs(a[p][c]) < 1e-12:
            raise SystemExit("the satellites' geometry is singular")
        a[c], a[p] = a[p], a[c]
        pivot = a[c][c]
        a[c] = [v / pivot for v in a[c]]
        for r in range(4):
            if r != c:
                k = a[r][c]
                a[r] = [v - k * w for v, w in zip(a[r], a[c])]
    return [row[4:] for row in a]


def dilutions(used):
    """PDOP, HDOP and VDOP of the fix from the satellites' (elevation,
    azimuth) in whole degrees, as GSV states them."""
    g = []
    for el, az in used:
        el, az = math.radians(el), math.radians(az)
        g.append((-math.cos(el) * math.sin(az), -math.cos(el) * math.cos(az), -math.sin(el), 1.0))
    q = inverse4([[sum(row[i] * row[j] for row in g) for j in range(4)] for i in range(4)])
    return math.sqrt(q[0][0] + q[1][1] + q[2][2]), math.sqrt(q[0][0] + q[1][1]), math.sqrt(q[2][2])


def sky(lat, lon, height, t, rng):
    """The receiver's sky: the satellites in view as (PRN, elevation,
    azimuth, SNR) in whole numbers by PRN, the PRNs the fix uses, and the
    fix's PDOP, HDOP and VDOP."""
    seen = []
    for prn, node, u0 in CONSTELLATION:
        el, az = look_angles(lat, lon, height, satellite_ecef(node, u0, t))
        if el >= IN_VIEW_MASK:
            snr = int(round(27 + 19 * math.sin(math.radians(el)) + rng.gauss(0, 1.2)))
            seen.append((prn, int(round(el)), int(round(az)) % 360, max(15, min(55, snr)), el))
    used = sorted(seen, key=lambda v: -v[4])
    used = sorted(v[0] for v in used[:MAX_USED] if v[4] >= USED_MASK)
    if len(used) < 5:
        raise SystemExit("%d s: only %d satellites for the fix" % (t, len(used)))
    dops = dilutions([(v[1], v[2]) for v in seen if v[0] in used])
    return [v[:4] for v in sorted(seen)], used, dops


# ---- the own ship ------------------------------------------------------------

# Boat speed (knots) by true wind angle in 16 knots of wind; a fast boat.
POLAR = [(0, 0.0), (25, 2.0), (32, 6.8), (40, 8.8), (52, 10.4), (60, 11.4), (75, 12.8), (90, 13.8),
         (110, 14.2), (135, 13.0), (150, 11.5), (180, 9.5)]


def polar_speed(twa, tws):
    a = abs(wrap180(twa))
    for (a0, v0), (a1, v1) in zip(POLAR, POLAR[1:]):
        if a <= a1:
            v = v0 + (v1 - v0) * (a - a0) / (a1 - a0)
            break
    return v * min(1.25, max(0.5, (tws / 16.0) ** 0.6))


def tide(lat, lon):
    """The east-going flood: (east, north) in metres per second."""
    table = [(-1.60, 70, 3.2), (-1.45, 68, 3.0), (-1.33, 75, 2.4), (-1.25, 85, 1.9), (-1.10, 100, 1.4)]
    if lon <= table[0][0]:
        d, v = table[0][1:]
    elif lon >= table[-1][0]:
        d, v = table[-1][1:]
    else:
        for (l0, d0, v0), (l1, d1, v1) in zip(table, table[1:]):
            if lon <= l1:
                u = (lon - l0) / (l1 - l0)
                d, v = d0 + (d1 - d0) * u, v0 + (v1 - v0) * u
                break
    d = math.radians(d)
    return v * KNOT * math.sin(d), v * KNOT * math.cos(d)


# The bed: a channel along these points, shoaling towards the shores, with
# the banks the boat tacks off and one shallow patch on her way.
CHANNEL = [(50.7440, -1.5300), (50.7440, -1.4600), (50.7500, -1.4100), (50.7660, -1.3500),
           (50.7740, -1.3000), (50.7700, -1.2400), (50.7600, -1.1500)]
SHOALS = [("T1", 2.6, 160), ("T3", 2.4, 170), ("T2", 3.4, 150),
          ((50.77460, -1.32200), 2.2, 180)]


def depth(lat, lon):
    best = 1e9
    for a, b in zip(CHANNEL, CHANNEL[1:]):
        ax, ay = to_xy(a[0], a[1], lat, lon)
        bx, by = to_xy(b[0], b[1], lat, lon)
        dx, dy = bx - ax, by - ay
        u = max(0.0, min(1.0, -(ax * dx + ay * dy) / (dx * dx + dy * dy)))
        best = min(best, math.hypot(ax + u * dx, ay + u * dy))
    d = 4.5 + 17.0 * math.exp(-(best / 1100.0) ** 2)
    for where, shallowest, radius in SHOALS:
        c = P[where] if isinstance(where, str) else where
        x, y = to_xy(c[0], c[1], lat, lon)
        w = math.exp(-(math.hypot(x, y) / radius) ** 2)
        d = d * (1 - w) + shallowest * w
    return d


class Gusts:
    def __init__(self, rng, seconds):
        self.events = []
        t = rng.uniform(40, 120)
        while t < seconds + 200:
            self.events.append((t, rng.uniform(3.0, 7.5), rng.uniform(15, 45)))
            t += rng.expovariate(1 / 150.0) + 30

    def __call__(self, t):
        g = 0.0
        for start, size, hold in self.events:
            if t < start:
                break
            if t < start + 8:
                g = max(g, size * (t - start) / 8)
            elif t < start + 8 + hold:
                g = max(g, size)
            elif t < start + 30 + hold:
                g = max(g, size * (1 - (t - start - 8 - hold) / 22))
        return g


def sail_own_ship(rng):
    """One state a second: position, heading, speeds, wind, depth."""
    gusts = Gusts(rng, SECONDS)
    lat, lon = P[OWN_ROUTE[0][0]]
    leg = 1
    twd = float(OWN_ROUTE[0][1])
    heading = bearing_distance(P["S0"], P["A1"])[0]
    stw = 5.0 * KNOT
    shift = 0.0
    yaw_phase = rng.uniform(0, 2 * math.pi)
    states = []
    sub = 4
    for t in range(SECONDS):
        # Wind of the leg, reached over a minute or two; an oscillating shift
        # and gusts on top.
        target_twd = OWN_ROUTE[min(leg, len(OWN_ROUTE) - 1)][1]
        shift += rng.gauss(0, 0.35) - shift * 0.01
        tws = 16.0 + 1.5 * math.sin(2 * math.pi * t / 700.0) + gusts(t) + rng.gauss(0, 0.4)
        for _ in range(sub):
            dt = 1.0 / sub
            twd += wrap180(target_twd - twd) * dt / 30.0
            wind = (twd + shift + 4 * math.sin(2 * math.pi * t / 310.0)) % 360
            target = P[OWN_ROUTE[leg][0]]
            b, dist = bearing_distance((lat, lon), target)
            te, tn = tide(lat, lon)
            cross = te * math.cos(math.radians(b)) - tn * math.sin(math.radians(b))
            want = b - math.degrees(math.asin(max(-0.9, min(0.9, cross / max(stw, 1.0)))))
            off = wrap180(want - wind)
            if abs(off) < PINCH:
                # Upwind of her: close-hauled on the tack nearer the mark.
                want = wind + (PINCH if off >= 0 else -PINCH)
            turn = wrap180(want - heading)
            rate = 9.0 if abs(turn) > 50 or abs(wrap180(wind - heading)) < 35 else 3.5
            heading = (heading + max(-rate * dt, min(rate * dt, turn))) % 360
            twa = wrap180(wind - heading)
            goal = polar_speed(twa, tws) * KNOT
            stw += (goal - stw) * dt / (7.0 if goal > stw else 3.0)
            ve = stw * math.sin(math.radians(heading)) + te
            vn = stw * math.cos(math.radians(heading)) + tn
            lat, lon = moved(lat, lon, ve * dt, vn * dt)
            if leg < len(OWN_ROUTE) - 1:
                prev = P[OWN_ROUTE[leg - 1][0]]
                lb = bearing_distance(prev, target)[0]
                px, py = to_xy(lat, lon, target[0], target[1])
                if dist < 70 or px * math.sin(math.radians(lb)) + py * math.cos(math.radians(lb)) > 0:
                    leg += 1
        yaw = 1.6 * math.sin(2 * math.pi * t / 7.3 + yaw_phase) + rng.gauss(0, 0.4)
        states.append({"t": t, "lat": lat, "lon": lon, "heading": (heading + yaw) % 360, "stw": stw,
                       "ve": ve, "vn": vn, "twd": wind, "tws": tws, "depth": depth(lat, lon) + rng.gauss(0, 0.05),
                       "leg": leg})
    return states


# ---- AIS -------------------------------------------------------------------

def sixbit_text(text, chars):
    bits = ""
    for ch in text.upper().ljust(chars, "@")[:chars]:
        v = ord(ch)
        v = v - 64 if v >= 64 else v
        bits += format(v & 63, "06b")
    return bits


def uint(value, width):
    return format(value & ((1 << width) - 1), "0%db" % width)


def armour(bits):
    """Payload characters and the fill bits of the last one."""
    fill = (6 - len(bits) % 6) % 6
    bits += "0" * fill
    out = ""
    for i in range(0, len(bits), 6):
        v = int(bits[i:i + 6], 2)
        out += chr(v + 48 if v < 40 else v + 56)
    return out, fill


def checksum(body):
    c = 0
    for ch in body:
        c ^= ord(ch)
    return "%02X" % c


def sentence(start, body):
    return "%s%s*%s" % (start, body, checksum(body))


def ais_lat(lat):
    return int(round(lat * 600000))


def ais_lon(lon):
    return int(round(lon * 600000))


class Vessel:
    """One AIS station: a class A or B ship moving along a route at a steady
    speed from `start` seconds (negative: under way before the voyage), then
    moored at its end; or an aid to navigation."""

    def __init__(self, mmsi, name, kind, route=None, speed=0.0, start=0.0, **info):
        self.mmsi, self.name, self.kind = mmsi, name, kind
        self.route = [P[r] for r in (route or [])]
        self.speed = speed
        self.start = start
        self.info = info
        self.legs = []
        for a, b in zip(self.route, self.route[1:]):
            brg, dist = bearing_distance(a, b)
            self.legs.append((a, brg, dist))
        self.length = info.get("dims", (0, 0, 0, 0))[0] + info.get("dims", (0, 0, 0, 0))[1]

    def state(self, t):
        """Position, course over ground and speed (knots) at time t."""
        if not self.legs:
            return self.route[0][0], self.route[0][1], 0.0, 0.0
        s = max(0.0, (t - self.start) * self.speed * KNOT)
        for a, brg, dist in self.legs:
            if s <= dist:
                lat, lon = moved(a[0], a[1], s * math.sin(math.radians(brg)), s * math.cos(math.radians(brg)))
                return lat, lon, brg, (self.speed if t >= self.start else 0.0)
            s -= dist
        end = self.route[-1]
        return end[0], end[1], self.legs[-1][1], 0.0


MOORED, AT_ANCHOR, UNDER_WAY, RESTRICTED, FISHING, SAILING = 5, 1, 0, 3, 7, 8

# (mmsi, name, kind, route, speed, start, info). Class A kinds send message
# type 1, 2 or 3 and type 5; class B sends 18 and 24; the aids send 21.
VESSELS = [
    # The ferry on a collision course: its start is set from the own ship's
    # passage of "X" (see plan_ferry).
    Vessel(235104870, "SOLENT ISLANDER", "A", ["F6"], 14.0, 0,
           msg=1, ship_type=60, dims=(70, 23, 8, 8), callsign="MVXR7", imo=9814236, draught=3.4,
           dest="COWES", eta=(7, 18, 11, 5), status=UNDER_WAY, moored_status=MOORED),
    Vessel(636019822, "NORDIC HORIZON", "A", ["K1", "K2", "K3", "K4"], 13.0, -60,
           msg=1, ship_type=71, dims=(250, 49, 24, 24), callsign="D5QX4", imo=9778844, draught=12.8,
           dest="GBSOU>BEANR", eta=(7, 19, 6, 0), status=UNDER_WAY),
    Vessel(538009144, "ARDENT PROVIDER", "A", ["N1", "N2", "F5", "F4", "F3", "F2"], 9.0, -400,
           msg=2, ship_type=80, dims=(160, 23, 14, 14), callsign="V7JF3", imo=9402211, draught=11.2,
           dest="FAWLEY", eta=(7, 18, 12, 30), status=UNDER_WAY, moored_status=MOORED),
    Vessel(256778000, "MERIDIAN TRADER", "A", ["RO"], 0.0, 0,
           msg=3, ship_type=70, dims=(150, 30, 16, 16), callsign="9HA4521", imo=9561209, draught=7.9,
           dest="SPITHEAD ANCH", eta=(7, 19, 8, 0), status=AT_ANCHOR),
    Vessel(235009731, "WIGHT WANDERER", "A", ["YF"], 0.0, 0,
           msg=1, ship_type=60, dims=(45, 17, 9, 9), callsign="MGDY6", imo=9446972, draught=2.4,
           dest="YARMOUTH IOW", eta=(7, 18, 11, 0), status=MOORED),
    Vessel(235116331, "SOLENT DART", "A", ["F6", "X", "F5", "F4", "F3", "F2", "FC"], 32.0, 300,
           msg=1, ship_type=40, dims=(30, 11, 6, 6), callsign="MFHL4", imo=9790321, draught=1.3,
           dest="SOUTHAMPTON", eta=(7, 18, 10, 50), status=UNDER_WAY, moored_status=MOORED),
    Vessel(232004512, "VECTIS PILOT", "A", ["PB1", "PB2", "PB1", "PB2", "PB1"], 6.0, 0,
           msg=1, ship_type=50, dims=(11, 5, 2, 2), callsign="MPLT2", imo=0, draught=1.2,
           dest="NAB PILOT STN", eta=(7, 18, 14, 0), status=UNDER_WAY),
    Vessel(244170533, "DEEPWATER ONE", "A", ["DR1", "DR2", "DR1", "DR2"], 2.0, 0,
           msg=1, ship_type=33, dims=(70, 20, 8, 8), callsign="PDWO", imo=9187633, draught=5.0,
           dest="SOUTHAMPTON", eta=(7, 18, 18, 0), status=RESTRICTED),
    Vessel(232008266, "GOLDEN HARVEST", "A", ["FI1", "FI2", "FI1", "FI2"], 3.0, 0,
           msg=1, ship_type=30, dims=(12, 6, 3, 3), callsign="MFGH8", imo=0, draught=2.1,
           dest="LYMINGTON", eta=(7, 18, 17, 0), status=FISHING),
    Vessel(235072148, "SOLENT HERCULES", "A", ["TG1", "TG2", "TG3"], 7.5, 200,
           msg=1, ship_type=52, dims=(20, 10, 5, 5), callsign="MHRC3", imo=9364211, draught=4.1,
           dest="SPITHEAD", eta=(7, 18, 11, 40), status=UNDER_WAY, moored_status=UNDER_WAY),
    Vessel(235099413, "ISLAND VOYAGER", "A", ["TG1", "IF2", "IF3", "IF4"], 11.0, 900,
           msg=1, ship_type=60, dims=(62, 20, 9, 9), callsign="MIVY5", imo=9791028, draught=2.6,
           dest="FISHBOURNE", eta=(7, 18, 11, 25), status=UNDER_WAY, moored_status=MOORED),
    Vessel(235901234, "BLUE MOON", "B", ["BM2", "BM3"], 4.5, 1200, ship_type=36, dims=(9, 3, 2, 2),
           callsign="2BMN4", vendor="BMX"),
    Vessel(235902345, "SEA SPRITE", "B", ["SS1", "F5", "N2", "N1"], 14.0, 0, ship_type=37, dims=(7, 3, 1, 2),
           callsign="2SSP7", vendor="SRT"),
    Vessel(235903456, "KESTREL", "B", ["KE1", "KE2"], 6.0, 0, ship_type=36, dims=(8, 4, 2, 2),
           callsign="2KST1", vendor="VSP"),
    Vessel(235904567, "MORNING STAR", "B", ["MS"], 0.0, 0, ship_type=36, dims=(7, 3, 2, 2),
           callsign="2MST9", vendor="SRT"),
    Vessel(235905678, "WILD THYME", "B", ["WT1", "WT2"], 5.0, 0, ship_type=36, dims=(8, 3, 2, 2),
           callsign="2WTH2", vendor="BMX"),
    Vessel(235906789, "PUFFIN", "B", ["PU1", "PU2", "PU3"], 18.0, 0, ship_type=37, dims=(5, 2, 1, 1),
           callsign="2PFN6", vendor="VSP"),
    Vessel(235907890, "SALTY DOG", "B", ["SD1", "SD2", "SD3"], 4.0, 0, ship_type=36, dims=(8, 3, 2, 2),
           callsign="2SDG3", vendor="SRT"),
    Vessel(992351001, "W BRAMBLE", "AtoN", ["AT1"], aid_type=23, dims=(1, 1, 1, 1)),
    Vessel(992351002, "PRINCE CONSORT", "AtoN", ["AT2"], aid_type=20, dims=(1, 1, 1, 1)),
]


def class_a_status(v, speed):
    if speed == 0 and v.info.get("moored_status") is not None and v.legs:
        return v.info["moored_status"]
    return v.info["status"]


def report_interval(v, speed):
    if v.kind == "AtoN":
        return 180
    if v.kind == "B":
        return 30 if speed > 2 else 180
    if speed == 0:
        return 180
    return 2 if speed > 23 else 6 if speed > 14 else 10


def encode_position_a(v, t, rng, fields):
    lat, lon, cog, sog = v.state(t)
    status = class_a_status(v, sog)
    speed = int(round(sog * 10 + (rng.gauss(0, 1.2) if sog else 0)))
    course = int(round(((cog + rng.gauss(0, 0.8)) % 360) * 10)) if sog else int(round(cog * 10))
    heading = int(round(cog + rng.gauss(0, 1.5))) % 360
    second = (START + timedelta(seconds=t)).second
    f = {"type": v.info["msg"], "mmsi": v.mmsi, "status": status, "turn": 0, "speed": max(0, speed),
         "accuracy": 1, "lon": ais_lon(lon), "lat": ais_lat(lat), "course": course, "heading": heading,
         "second": second}
    bits = (uint(f["type"], 6) + uint(0, 2) + uint(v.mmsi, 30) + uint(status, 4) + uint(0, 8) +
            uint(f["speed"], 10) + uint(1, 1) + uint(f["lon"], 28) + uint(f["lat"], 27) + uint(course, 12) +
            uint(heading, 9) + uint(second, 6) + uint(0, 2) + uint(0, 3) + uint(0, 1) +
            uint(0x2400 + (v.mmsi % 997), 19))
    fields.append(f)
    return bits


def encode_static_a(v, fields):
    i = v.info
    bow, stern, port, stbd = i["dims"]
    month, day, hour, minute = i["eta"]
    f = {"type": 5, "mmsi": v.mmsi, "imo": i["imo"], "callsign": i["callsign"], "shipname": v.name,
         "shiptype": i["ship_type"], "to_bow": bow, "to_stern": stern, "to_port": port, "to_starboard": stbd,
         "eta": "%02d-%02dT%02d:%02dZ" % (month, day, hour, minute), "draught": int(round(i["draught"] * 10)),
         "destination": i["dest"]}
    bits = (uint(5, 6) + uint(0, 2) + uint(v.mmsi, 30) + uint(2, 2) + uint(i["imo"], 30) +
            sixbit_text(i["callsign"], 7) + sixbit_text(v.name, 20) + uint(i["ship_type"], 8) +
            uint(bow, 9) + uint(stern, 9) + uint(port, 6) + uint(stbd, 6) + uint(1, 4) +
            uint(month, 4) + uint(day, 5) + uint(hour, 5) + uint(minute, 6) + uint(f["draught"], 8) +
            sixbit_text(i["dest"], 20) + uint(0, 1) + uint(0, 1))
    fields.append(f)
    return bits


def encode_position_b(v, t, rng, fields):
    lat, lon, cog, sog = v.state(t)
    speed = max(0, int(round(sog * 10 + (rng.gauss(0, 1.5) if sog else 0))))
    course = int(round(((cog + rng.gauss(0, 2.0)) % 360) * 10)) if sog else 3600
    heading = 511
    second = (START + timedelta(seconds=t)).second
    f = {"type": 18, "mmsi": v.mmsi, "speed": speed, "accuracy": 0, "lon": ais_lon(lon), "lat": ais_lat(lat),
         "course": course, "heading": heading, "second": second}
    bits = (uint(18, 6) + uint(0, 2) + uint(v.mmsi, 30) + uint(0, 8) + uint(speed, 10) + uint(0, 1) +
            uint(f["lon"], 28) + uint(f["lat"], 27) + uint(course, 12) + uint(heading, 9) + uint(second, 6) +
            uint(0, 2) + uint(1, 1) + uint(0, 1) + uint(1, 1) + uint(1, 1) + uint(1, 1) + uint(0, 1) +
            uint(0, 1) + uint(0b11000000000000000110, 20))
    fields.append(f)
    return bits


def encode_static_b(v, part, fields):
    i = v.info
    if part == 0:
        fields.append({"type": 24, "mmsi": v.mmsi, "part": 0, "shipname": v.name})
        return uint(24, 6) + uint(0, 2) + uint(v.mmsi, 30) + uint(0, 2) + sixbit_text(v.name, 20) + uint(0, 8)
    bow, stern, port, stbd = i["dims"]
    fields.append({"type": 24, "mmsi": v.mmsi, "part": 1, "shiptype": i["ship_type"], "callsign": i["callsign"],
                   "to_bow": bow, "to_stern": stern, "to_port": port, "to_starboard": stbd})
    return (uint(24, 6) + uint(0, 2) + uint(v.mmsi, 30) + uint(1, 2) + uint(i["ship_type"], 8) +
            sixbit_text(i["vendor"], 3) + uint(2, 4) + uint(v.mmsi % 1000000, 20) + sixbit_text(i["callsign"], 7) +
            uint(bow, 9) + uint(stern, 9) + uint(port, 6) + uint(stbd, 6) + uint(0, 6))


def encode_aid(v, t, fields):
    lat, lon = v.route[0]
    bow, stern, port, stbd = v.info["dims"]
    second = (START + timedelta(seconds=t)).second
    f = {"type": 21, "mmsi": v.mmsi, "aid_type": v.info["aid_type"], "name": v.name, "lon": ais_lon(lon),
         "lat": ais_lat(lat), "to_bow": bow, "to_stern": stern, "to_port": port, "to_starboard": stbd,
         "second": second}
    bits = (uint(21, 6) + uint(0, 2) + uint(v.mmsi, 30) + uint(v.info["aid_type"], 5) + sixbit_text(v.name, 20) +
            uint(1, 1) + uint(f["lon"], 28) + uint(f["lat"], 27) + uint(bow, 9) + uint(stern, 9) + uint(port, 6) +
            uint(stbd, 6) + uint(1, 4) + uint(second, 6) + uint(0, 1) + uint(0, 8) + uint(0, 1) + uint(0, 1) +
            uint(0, 1) + uint(0, 1))
    fields.append(f)
    return bits


class Radio:
    """Armours messages into VDM sentences as a receiver sends them: at most
    60 payload characters a fragment, a sequence id 0-9 on multi-fragment
    messages, channels A and B in turn."""

    def __init__(self):
        self.sequence = 0
        self.channel = 0

    def sentences(self, bits):
        payload, fill = armour(bits)
        parts = [payload[i:i + 60] for i in range(0, len(payload), 60)]
        channel = "AB"[self.channel]
        self.channel ^= 1
        seq = ""
        if len(parts) > 1:
            seq = str(self.sequence)
            self.sequence = (self.sequence + 1) % 10
        out = []
        for n, part in enumerate(parts, 1):
            f = fill if n == len(parts) else 0
            out.append(sentence("!", "AIVDM,%d,%d,%s,%s,%s,%d" % (len(parts), n, seq, channel, part, f)))
        return out


# ---- the plan and its checks ---------------------------------------------

def plan_ferry(own):
    """Sets the ferry's route and start: she leaves Cowes and meets the own
    ship head on, 60 m to port of her track, five minutes before the own ship
    reaches "X"; then she goes on to Yarmouth. Answers the meeting time."""
    x = P["X"]
    t_x = min(own, key=lambda s: bearing_distance((s["lat"], s["lon"]), x)[1])["t"]
    meet = own[t_x - 300]
    track, _ = bearing_distance(P["T4"], x)
    # Port side of a boat heading `track`, 60 m off.
    side = math.radians(track - 90)
    off_e, off_n = 60 * math.sin(side), 60 * math.cos(side)
    meet_p = moved(meet["lat"], meet["lon"], off_e, off_n)
    x_p = moved(x[0], x[1], off_e, off_n)
    beyond = moved(meet_p[0], meet_p[1], -4000 * math.sin(math.radians(track)),
                   -4000 * math.cos(math.radians(track)))
    P["FM"], P["FX"], P["FW"] = meet_p, x_p, beyond
    ferry = VESSELS[0]
    ferry.__init__(ferry.mmsi, ferry.name, ferry.kind, ["F6", "FX", "FM", "FW", "YF"], ferry.speed, 0, **ferry.info)
    to_meet = sum(d for _, _, d in ferry.legs[:2])
    ferry.start = meet["t"] - to_meet / (ferry.speed * KNOT)
    return meet["t"]


def closest_approach(own, target):
    """The program's CPA (less the target's length) and TCPA of a report."""
    lat0, lon0 = own["lat"], own["lon"]
    x, y = to_xy(target["lat"], target["lon"], lat0, lon0)
    sp = target["speed"] * KNOT
    c = math.radians(target["course"])
    rvx = sp * math.sin(c) - own["ve"]
    rvy = sp * math.cos(c) - own["vn"]
    x += sp * math.sin(c) * target["elapsed"]
    y += sp * math.cos(c) * target["elapsed"]
    r2 = rvx * rvx + rvy * rvy
    tcpa, cpa = 0.0, 1e10
    if r2 > 1e-6:
        tcpa = -(x * rvx + y * rvy) / r2
        if tcpa > 0:
            cpa = math.hypot(x + rvx * tcpa, y + rvy * tcpa)
    return max(cpa - target["length"], 0.0001), tcpa, r2


class AlarmWatch:
    """The alarms the program would raise, checked once a second for every
    target from its last report."""

    def __init__(self):
        self.last = {}
        self.raised = {}
        self.raises = []
        self.closest = {}

    def report(self, v, f, t):
        if f["type"] in (1, 2, 3, 18):
            self.last[v.mmsi] = {"lat": f["lat"] / 600000.0, "lon": f["lon"] / 600000.0,
                                 "speed": f["speed"] / 10.0, "course": f["course"] / 10.0, "t": t,
                                 "length": v.length, "limit": CPA_CLASS_B if v.kind == "B" else CPA_CLASS_A}

    def second(self, own, t):
        for mmsi, r in self.last.items():
            if r["speed"] < 0.1 or r["course"] >= 360:
                self.raised[mmsi] = False
                continue
            cpa, tcpa, r2 = closest_approach(own, dict(r, elapsed=t - r["t"]))
            D = r["limit"]
            inside = 0 < tcpa < TCPA_LIMIT and cpa < D and r2 > MIN_CLOSING ** 2
            beyond = (tcpa <= 0 or tcpa >= TCPA_LIMIT * CLEAR_MARGIN or cpa >= D * CLEAR_MARGIN or
                      r2 <= MIN_CLOSING ** 2 / CLEAR_MARGIN ** 2)
            if self.raised.get(mmsi) and beyond:
                self.raised[mmsi] = False
            if inside and not self.raised.get(mmsi):
                self.raised[mmsi] = True
                self.raises.append((t, mmsi, round(cpa), round(tcpa)))
            if 0 < tcpa < TCPA_LIMIT * CLEAR_MARGIN:
                ratio = cpa / D
                if ratio < self.closest.get(mmsi, (1e9,))[0]:
                    self.closest[mmsi] = (ratio, t)


# ---- the file ----------------------------------------------------------------

def latlon_fields(lat, lon):
    la, lo = abs(lat), abs(lon)
    lat_s = "%02d%08.5f" % (int(la), (la - int(la)) * 60)
    lon_s = "%03d%08.5f" % (int(lo), (lo - int(lo)) * 60)
    if lat_s.endswith("60.00000") or lon_s.endswith("60.00000"):
        raise SystemExit("a position rounds to 60 minutes; move the voyage")
    return lat_s, "N" if lat >= 0 else "S", lon_s, "E" if lon >= 0 else "W"


def gsv_sentences(in_view):
    """The GSV sentences of the satellites in view, four a sentence."""
    groups = [in_view[i:i + 4] for i in range(0, len(in_view), 4)]
    return [sentence("$", "GPGSV,%d,%d,%02d,%s" % (len(groups), n, len(in_view),
                                                   ",".join("%02d,%02d,%03d,%02d" % sat for sat in group)))
            for n, group in enumerate(groups, 1)]


def own_sentences(s, rng, sky_rng, year):
    when = START + timedelta(seconds=s["t"])
    hms = when.strftime("%H%M%S") + ".00"
    dmy = when.strftime("%d%m%y")
    lat_s, ns, lon_s, ew = latlon_fields(s["lat"], s["lon"])
    sog = math.hypot(s["ve"], s["vn"]) / KNOT
    cog = math.degrees(math.atan2(s["ve"], s["vn"])) % 360
    var = declination(s["lat"], s["lon"], year)
    hdg = s["heading"]
    stw = s["stw"] / KNOT
    # Apparent wind: the true wind less the boat's motion through the water.
    twd, tws = math.radians(s["twd"]), s["tws"]
    wx, wy = -tws * math.sin(twd), -tws * math.cos(twd)
    bx, by = stw * math.sin(math.radians(hdg)), stw * math.cos(math.radians(hdg))
    ax, ay = wx - bx, wy - by
    aws = math.hypot(ax, ay)
    awd = math.degrees(math.atan2(-ax, -ay))
    awa = (awd - hdg) % 360
    twa = (s["twd"] - hdg) % 360
    temp = 17.4 + 0.5 * (s["lon"] + 1.52) / 0.3 + 0.05 * math.sin(s["t"] / 90.0)
    alt = 2.1 + 0.4 * math.sin(s["t"] / 37.0) + rng.gauss(0, 0.15)
    in_view, used, (pdop, hdop, vdop) = sky(s["lat"], s["lon"], alt + GEOID, s["t"], sky_rng)
    values = {
        "time": when.strftime("%Y-%m-%dT%H:%M:%SZ"), "lat_text": lat_s, "lon_text": lon_s,
        "sog": "%.1f" % sog, "cog": "%.1f" % (cog % 360), "variation": "%.1f" % abs(var),
        "cog_magnetic": "%.1f" % ((cog - var) % 360), "sog_kmh": "%.1f" % (sog * 1.852),
        "satellites": "%02d" % len(used), "hdop": "%.2f" % hdop, "altitude": "%.1f" % alt,
        "pdop": "%.2f" % pdop, "vdop": "%.2f" % vdop, "used": used, "in_view": [list(v) for v in in_view],
        "heading_magnetic": "%.1f" % ((hdg - var) % 360), "heading": "%.1f" % hdg,
        "stw": "%.1f" % stw, "stw_kmh": "%.1f" % (stw * 1.852), "depth": "%.1f" % max(s["depth"], 0.8),
        "awa": "%.1f" % (awa % 360), "aws": "%.1f" % aws, "twa": "%.1f" % twa, "tws": "%.1f" % tws,
        "temperature": "%.1f" % temp,
    }
    # A value that rounds up to 360.0 is written as 0.0.
    for k in ("cog", "cog_magnetic", "heading_magnetic", "heading", "awa", "twa"):
        if values[k] == "360.0":
            values[k] = "0.0"
    v = values
    ve = "E" if var >= 0 else "W"
    lines = [
        sentence("$", "GPRMC,%s,A,%s,%s,%s,%s,%s,%s,%s,%s,%s,A" % (hms, lat_s, ns, lon_s, ew, v["sog"], v["cog"], dmy,
                                                               v["variation"], ve)),
        sentence("$", "GPGGA,%s,%s,%s,%s,%s,1,%s,%s,%s,M,%.1f,M,," % (hms, lat_s, ns, lon_s, ew, v["satellites"],
                                                                      v["hdop"], v["altitude"], GEOID)),
        sentence("$", "GPGSA,A,3,%s,%s,%s,%s" % (",".join(["%02d" % n for n in used] + [""] * (MAX_USED - len(used))),
                                                v["pdop"], v["hdop"], v["vdop"])),
    ] + gsv_sentences(in_view) + [
        sentence("$", "GPVTG,%s,T,%s,M,%s,N,%s,K,A" % (v["cog"], v["cog_magnetic"], v["sog"], v["sog_kmh"])),
        sentence("$", "HCHDG,%s,,,%s,%s" % (v["heading_magnetic"], v["variation"], ve)),
        sentence("$", "IIVHW,%s,T,%s,M,%s,N,%s,K" % (v["heading"], v["heading_magnetic"], v["stw"], v["stw_kmh"])),
        sentence("$", "SDDPT,%s,0.5" % v["depth"]),
        sentence("$", "WIMWV,%s,R,%s,N,A" % (v["awa"], v["aws"])),
        sentence("$", "WIMWV,%s,T,%s,N,A" % (v["twa"], v["tws"])),
        sentence("$", "YXMTW,%s,C" % v["temperature"]),
    ]
    values["lat"] = (1 if ns == "N" else -1) * (int(lat_s[:2]) + float(lat_s[2:]) / 60)
    values["lon"] = (1 if ew == "E" else -1) * (int(lon_s[:3]) + float(lon_s[3:]) / 60)
    return lines, values


def build():
    rng = random.Random(SEED)
    own = sail_own_ship(rng)
    t_cross = plan_ferry(own)
    year = 2026 + (START - datetime(2026, 1, 1, tzinfo=timezone.utc)).days / 365.0
    radio = Radio()
    watch = AlarmWatch()
    phase = {v.mmsi: rng.randrange(0, 10) for v in VESSELS}
    next_report = {v.mmsi: phase[v.mmsi] for v in VESSELS}
    next_static = {v.mmsi: rng.randrange(0, 300) for v in VESSELS}
    sky_rng = random.Random(SEED + 1)
    out, own_table, ais_table = [], [], []
    for s in own:
        t = s["t"]
        lines, values = own_sentences(s, rng, sky_rng, year)
        values["line"] = len(out)
        own_table.append(values)
        block = lines
        for v in VESSELS:
            fields = []
            messages = []
            if t >= next_report[v.mmsi]:
                if v.kind == "A":
                    messages.append(encode_position_a(v, t, rng, fields))
                elif v.kind == "B":
                    messages.append(encode_position_b(v, t, rng, fields))
                else:
                    messages.append(encode_aid(v, t, fields))
                next_report[v.mmsi] = t + report_interval(v, v.state(t)[3])
            if v.kind != "AtoN":
                if t == next_static[v.mmsi]:
                    messages.append(encode_static_a(v, fields) if v.kind == "A" else encode_static_b(v, 0, fields))
                elif v.kind == "B" and t == next_static[v.mmsi] + 1:
                    messages.append(encode_static_b(v, 1, fields))
                    next_static[v.mmsi] += 360
                if v.kind == "A" and t == next_static[v.mmsi]:
                    next_static[v.mmsi] += 360
            for bits, f in zip(messages, fields):
                sentences = radio.sentences(bits)
                f["line"] = len(out) + len(block)
                f["fragments"] = len(sentences)
                f["t"] = t
                ais_table.append(f)
                block += sentences
                watch.report(v, f, t)
        if len(block) >= LINES_PER_TICK:
            raise SystemExit("second %d holds %d lines, more than a replay tick reads" % (t, len(block)))
        out += block
        own_ship = {"lat": values["lat"], "lon": values["lon"],
                    "ve": float(values["sog"]) * KNOT * math.sin(math.radians(float(values["cog"]))),
                    "vn": float(values["sog"]) * KNOT * math.cos(math.radians(float(values["cog"])))}
        watch.second(own_ship, t)
    return out, own_table, ais_table, watch, t_cross


def check_alarms(watch):
    ferry = VESSELS[0].mmsi
    problems = []
    if [r[1] for r in watch.raises] != [ferry]:
        problems.append("alarms raised: %r (only the ferry %d, once, was planned)" % (watch.raises, ferry))
    for mmsi, (ratio, t) in sorted(watch.closest.items()):
        if mmsi != ferry and ratio < 1.5:
            problems.append("MMSI %d comes within %.2f of its alarm distance at %d s" % (mmsi, ratio, t))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default=DEFAULT_OUT)
    parser.add_argument("--table")
    parser.add_argument("--report", action="store_true", help="print the plan's alarms and close approaches")
    args = parser.parse_args()
    lines, own_table, ais_table, watch, t_cross = build()
    problems = check_alarms(watch)
    if args.report or problems:
        print("own ship meets the ferry at %d s; alarms %r" % (t_cross, watch.raises), file=sys.stderr)
        for mmsi, (ratio, t) in sorted(watch.closest.items(), key=lambda kv: kv[1][0]):
            print("  %d: closest %.2f of its limit at %d s" % (mmsi, ratio, t), file=sys.stderr)
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    with open(args.out, "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))
    if args.table:
        with open(args.table, "w") as f:
            json.dump({"seconds": SECONDS, "start": START.strftime("%Y-%m-%dT%H:%M:%SZ"), "ferry": VESSELS[0].mmsi,
                       "alarm": watch.raises, "sentences": len(lines), "own": own_table, "ais": ais_table},
                      f, indent=1, sort_keys=True)
            f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
