#!/usr/bin/env python3
"""The demo voyage file against independent decoders and the coastline.

    check_demo_voyage.py <source tree>

1. The script remakes the committed file byte for byte, twice.
2. gpsdecode (gpsd) takes every line as a packet (no checksum or armour
   error), and its AIS decode of every message (unscaled) equals the fields
   in the script's own table; its RMC fixes equal the table's positions; its
   sky report of every second (from GSA and GSV) holds the table's
   satellites with their elevation, azimuth, signal and use, and the
   dilutions of precision gpsd computes itself from the used satellites'
   geometry equal the ones GSA and GGA state.
3. pynmea2 parses every NMEA sentence with its checksum checked, and each
   field equals the table's value of that second.
4. gmtselect on the high-resolution GSHHG coastline (the demo chart's) puts
   every own-ship fix in the water.
"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile

import pynmea2

root = sys.argv[1]
script = os.path.join(root, "tools", "voyage", "make_demo_voyage.py")
committed = os.path.join(root, "resources", "data", "solent_demo_voyage.nmea")
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def expect(name, got, want):
    if got != want:
        fail("%s: %r, expected %r" % (name, got, want))


work = tempfile.mkdtemp()
outs = []
for run in (1, 2):
    out = os.path.join(work, "voyage%d.nmea" % run)
    subprocess.run([sys.executable, script, "--out", out, "--table", os.path.join(work, "table.json")], check=True)
    outs.append(out)
data = open(committed, "rb").read()
for out in outs:
    if open(out, "rb").read() != data:
        fail("%s differs from what the script makes" % committed)
table = json.load(open(os.path.join(work, "table.json")))
lines = data.decode("ascii").split("\r\n")
expect("final line ending", lines[-1], "")
lines = lines[:-1]
expect("sentences", len(lines), table["sentences"])

# ---- gpsdecode -------------------------------------------------------------
env = dict(os.environ, TZ="UTC")
log = subprocess.run(["gpsdecode", "-D", "8", "-u", "-j"], input=data, capture_output=True, env=env)
packets = re.findall(rb"raw packet of type \d+, \d+:([^\r\\]*)", log.stderr)
expect("lines gpsdecode took as packets", len(packets), len(lines))
expect("packets are the file's lines", [p.decode() for p in packets] == lines, True)
for bad in (rb"[Cc]hecksum", rb"[Bb]ad ", rb"armou?r", rb"out of sequence", rb"illegal"):
    hits = re.findall(rb"[^\n]*" + bad + rb"[^\n]*", log.stderr)
    if hits:
        fail("gpsdecode complains: %s" % hits[0][:200].decode(errors="replace"))

decoded = [json.loads(l) for l in log.stdout.decode().splitlines() if l.startswith("{")]
ais = [d for d in decoded if d.get("class") == "AIS"]
tpv = [d for d in decoded if d.get("class") == "TPV"]
# gpsdecode prints a type 24 record only when a part B finds the part A of
# its station stashed (3.22 prints nothing for some pairs, so the parts are
# counted in its log and every record it prints is compared).
want = [m for m in table["ais"] if m["type"] != 24]
static_b = {}
for m in table["ais"]:
    if m["type"] == 24:
        static_b.setdefault(m["mmsi"], {}).update({k: v for k, v in m.items()
                                                   if k not in ("line", "fragments", "t", "part")})
parts = len(re.findall(rb"AIVDM message type 24, MMSI", log.stderr))
expect("type 24 parts gpsdecode decoded", parts, sum(m["type"] == 24 for m in table["ais"]))
records_24 = [d for d in ais if d["type"] == 24]
for got in records_24:
    meant = static_b.get(got["mmsi"], {})
    for key, value in meant.items():
        g = got.get(key)
        g = (g or "").rstrip("@ ") if isinstance(value, str) else g
        if g != value:
            fail("type 24 of MMSI %d %s: gpsdecode %r, meant %r" % (got["mmsi"], key, g, value))
            break
expect("stations whose static data gpsdecode printed", sorted({d["mmsi"] for d in records_24}), sorted(static_b))
ais = [d for d in ais if d["type"] != 24]
# gpsdecode finishes a two-fragment message when its second line comes, so
# the order is compared per station.
by_station = {}
for got in ais:
    by_station.setdefault(got["mmsi"], []).append(got)
compared = 0
for meant in want:
    got = by_station.get(meant["mmsi"], [])
    got = got.pop(0) if got else {}
    for key, value in meant.items():
        if key in ("line", "fragments", "t"):
            continue
        g = got.get(key)
        if isinstance(value, str):
            g = (g or "").rstrip("@ ")
        elif isinstance(g, bool):
            value = bool(value)
        if g != value:
            fail("AIS at line %d (MMSI %d) %s: gpsdecode %r, meant %r" % (meant["line"], meant["mmsi"], key, g, value))
            break
        compared += 1
print("AIS: %d messages, %d fields equal gpsdecode's decode" % (len(want), compared))

# gpsd reports a fix when the next one begins: the first second's RMC only
# starts its cycle, and every later RMC reports its own second.
own = table["own"]
expect("gpsd fixes", len(tpv), len(own) - 1)
for got, meant in zip(tpv, own[1:]):
    if got.get("time", "")[:19] != meant["time"][:19] or abs(got["lat"] - meant["lat"]) > 1e-8 or \
            abs(got["lon"] - meant["lon"]) > 1e-8 or abs(got["speed"] - float(meant["sog"]) * 1852 / 3600) > 0.001 or \
            abs(got["track"] - float(meant["cog"])) > 1e-6:
        fail("gpsd fix %r differs from %r" % (got, meant))
        break
print("gpsd: %d fixes equal the table's positions, speeds and courses" % len(tpv))

# One sky report a second, when its last GSV completes it. gpsd prints the
# dilutions GSA states (pdop, hdop, vdop) and computes xdop, ydop, tdop and
# gdop itself from the used satellites' elevations and azimuths: hdop is
# the root of xdop² + ydop², pdop that of gdop² - tdop² (each printed to two
# decimals, so within 0.015 of the stated value).
skies = [d for d in decoded if d.get("class") == "SKY"]
expect("gpsd sky reports", len(skies), len(own))
satellites = 0
for second, (got, meant) in enumerate(zip(skies, own)):
    want = [{"PRN": prn, "el": float(el), "az": float(az), "ss": float(ss), "used": prn in meant["used"]}
            for prn, el, az, ss in meant["in_view"]]
    sats = [{k: sat.get(k) for k in ("PRN", "el", "az", "ss", "used")} for sat in got.get("satellites", [])]
    stated = all(abs(got.get(k, -1) - float(meant[k])) < 1e-9 for k in ("pdop", "hdop", "vdop"))
    if sats != want or got.get("nSat") != len(want) or got.get("uSat") != len(meant["used"]) or not stated:
        fail("gpsd sky of second %d %r differs from %r" % (second, got, meant))
        break
    hdop = math.hypot(got["xdop"], got["ydop"])
    pdop = math.sqrt(got["gdop"] ** 2 - got["tdop"] ** 2)
    if abs(hdop - float(meant["hdop"])) > 0.015 or abs(pdop - float(meant["pdop"])) > 0.015:
        fail("second %d: gpsd's geometry gives HDOP %.3f and PDOP %.3f, GSA states %s and %s"
             % (second, hdop, pdop, meant["hdop"], meant["pdop"]))
        break
    satellites += len(sats)
print("gpsd: %d sky reports (%d satellites) equal the table, and their geometry the stated HDOP and PDOP"
      % (len(skies), satellites))

# ---- pynmea2 ---------------------------------------------------------------
# Each kind's fields as pynmea2 names them, with the table's key (or the
# constant) each must equal.
FIELDS = {
    "RMC": [("status", "A"), ("latitude", "lat"), ("longitude", "lon"), ("spd_over_grnd", "sog"),
            ("true_course", "cog"), ("mag_variation", "variation"), ("mag_var_dir", "E")],
    "GGA": [("latitude", "lat"), ("longitude", "lon"), ("gps_qual", "1"), ("num_sats", "satellites"),
            ("horizontal_dil", "hdop"), ("altitude", "altitude")],
    "VTG": [("true_track", "cog"), ("mag_track", "cog_magnetic"), ("spd_over_grnd_kts", "sog"),
            ("spd_over_grnd_kmph", "sog_kmh")],
    "HDG": [("heading", "heading_magnetic"), ("variation", "variation"), ("var_dir", "E")],
    "VHW": [("heading_true", "heading"), ("heading_magnetic", "heading_magnetic"), ("water_speed_knots", "stw"),
            ("water_speed_km", "stw_kmh")],
    "DPT": [("depth", "depth"), ("offset", "0.5")],
    "MTW": [("temperature", "temperature"), ("units", "C")],
}
# GSA and GSV by the table's satellites of that second: the used PRNs
# (padded to 12 fields) and dilutions, and the satellites in view four a
# sentence.
GSA = [("mode", "A"), ("mode_fix_type", "3"), ("pdop", "pdop"), ("hdop", "hdop"), ("vdop", "vdop")]


def gsa_ok(s, v):
    ids = [getattr(s, "sv_id%02d" % k) for k in range(1, 13)]
    return ids == ["%02d" % prn for prn in v["used"]] + [""] * (12 - len(v["used"]))


def gsv_ok(s, v, number):
    sats = v["in_view"]
    group = sats[4 * (number - 1):4 * number]
    records = [["%02d" % prn, "%02d" % el, "%03d" % az, "%02d" % ss] for prn, el, az, ss in group]
    return (s.num_messages == str((len(sats) + 3) // 4) and s.msg_num == str(number) and
            s.num_sv_in_view == "%02d" % len(sats) and s.data[3:] == sum(records, []))


MWV_R = [("wind_angle", "awa"), ("wind_speed", "aws"), ("wind_speed_units", "N"), ("status", "A")]
MWV_T = [("wind_angle", "twa"), ("wind_speed", "tws"), ("wind_speed_units", "N"), ("status", "A")]
per_second = {}
checked = 0
second = -1
per_second_gsv, gsv_number = -1, 0
for n, line in enumerate(lines):
    if line.startswith("!"):
        continue
    s = pynmea2.parse(line, check=True)
    if s.sentence_type == "RMC":
        second += 1
        expect("RMC line", n, own[second]["line"])
    v = own[second]
    kind = s.sentence_type
    ok = True
    if kind == "MWV":
        fields = MWV_R if s.reference == "R" else MWV_T
    elif kind == "GSA":
        fields = GSA
        ok = gsa_ok(s, v)
    elif kind == "GSV":
        fields = []
        gsv_number = gsv_number + 1 if per_second_gsv == second else 1
        per_second_gsv = second
        ok = gsv_ok(s, v, gsv_number)
    else:
        fields = FIELDS.get(kind, [("sentence_type", "?")])
    for attr, key in fields:
        got = getattr(s, attr)
        meant = v[key] if key in v else key
        if isinstance(meant, float):
            ok = ok and abs(float(got) - meant) < 1e-9
        elif isinstance(meant, str) and re.fullmatch(r"-?[0-9.]+", meant) and got is not None and \
                not isinstance(got, str):
            ok = ok and float(got) == float(meant)
        else:
            ok = ok and str(got) == str(meant)
    if kind == "RMC":
        ok = ok and s.timestamp.strftime("%H:%M:%S") == v["time"][11:19] and s.datestamp.isoformat() == v["time"][:10]
    if not ok:
        fail("line %d (%s) differs from the table's second %d: %r" % (n, line, second, v))
        break
    per_second[kind] = per_second.get(kind, 0) + 1
    checked += 1
expect("seconds", second + 1, table["seconds"])
kinds = {k: table["seconds"] * (2 if k == "MWV" else 1) for k in
         ("RMC", "GGA", "GSA", "VTG", "HDG", "VHW", "DPT", "MWV", "MTW")}
kinds["GSV"] = sum((len(v["in_view"]) + 3) // 4 for v in own)
expect("sentences of each kind", per_second, kinds)
print("pynmea2: %d sentences equal the table" % checked)

# ---- the coastline ---------------------------------------------------------
fixes = "".join("%.7f %.7f\n" % (v["lon"], v["lat"]) for v in own)
gmt_env = dict(os.environ, GMT_USERDIR=work, GMT_TMPDIR=work)
region = "-R-2.05/-0.65/50.45/51.12"
wet = subprocess.run(["gmt", "gmtselect", "-Dh", "-Nk/s", region], input=fixes, capture_output=True, text=True,
                     env=gmt_env, check=True).stdout.split("\n")
dry = subprocess.run(["gmt", "gmtselect", "-Dh", "-Ns/k", region], input=fixes, capture_output=True, text=True,
                     env=gmt_env, check=True).stdout.strip()
expect("fixes in the water", len([l for l in wet if l.strip()]), len(own))
expect("fixes on land", dry, "")
print("gmtselect: %d of %d fixes in the water" % (len([l for l in wet if l.strip()]), len(own)))

sys.exit(1 if failures else 0)
