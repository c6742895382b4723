#!/usr/bin/env python3
"""Reads a GPX file with independent tools and prints what they found as JSON:
xmllint against the GPX 1.1 schema, gpsbabel's decode (unicsv of waypoints,
routes and tracks), GDAL's layers (GeoJSON as ogr2ogr writes it) and the Garmin
proximity values found by a namespace-aware XML parser.

    gpxcheck.py FILE.gpx SCHEMA.xsd
    gpxcheck.py rewrite IN.gpx OUT.gpx   the same instants written with zone
        offsets (+05:30 and -03:00 in turn) and a fraction of a second, and
        every third elevation 0
"""
import datetime
import re
import csv
import io
import json
import subprocess
import sys
import xml.etree.ElementTree as ET

GARMIN = "{http://www.garmin.com/xmlschemas/GpxExtensions/v3}"


def start(args):
    return subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish(p):
    out, err = p.communicate()
    return p.returncode, out, err


def schema(p):
    code, _, err = finish(p)
    return {"ok": code == 0, "errors": err[-2000:]}


BABEL = (("wpt", "-w"), ("rte", "-r"), ("trk", "-t"))
LAYERS = ("waypoints", "routes", "route_points", "tracks", "track_points")


def babel(started):
    out = {}
    for kind, p in started.items():
        code, text, _ = finish(p)
        out[kind] = list(csv.DictReader(io.StringIO(text))) if code == 0 else None
    return out


def ogr(path):
    # GDAL's own translation to GeoJSON, as its ogr2ogr does it, in this
    # process: one start of GDAL for all five layers.
    from osgeo import gdal

    gdal.UseExceptions()
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    out = {}
    for layer in LAYERS:
        target = "/vsimem/gpxcheck_%s.json" % layer
        try:
            gdal.VectorTranslate(target, path, format="GeoJSON", layers=[layer])
        except RuntimeError:
            out[layer] = None
            continue
        text = gdal.VSIFReadL(1, gdal.VSIStatL(target).size, gdal.VSIFOpenL(target, "rb")).decode("utf-8")
        gdal.Unlink(target)
        rows = []
        for f in json.loads(text)["features"]:
            props = {k: v for k, v in f["properties"].items() if v is not None}
            g = f.get("geometry") or {}
            if g.get("type") == "Point":
                props["lon"], props["lat"] = g["coordinates"][:2]
            rows.append(props)
        out[layer] = rows
    return out


def proximity(path):
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        return {"error": str(e)}
    return [e.text for e in root.iter(GARMIN + "Proximity")]


def rewrite(src, dst):
    text = open(src, encoding="utf-8").read()
    count = [0]

    def when(m):
        count[0] += 1
        t = datetime.datetime.strptime(m.group(2)[:19], "%Y-%m-%dT%H:%M:%S").replace(tzinfo=datetime.timezone.utc)
        zone = datetime.timezone(datetime.timedelta(hours=5, minutes=30) if count[0] % 2
                                 else -datetime.timedelta(hours=3))
        local = (t + datetime.timedelta(milliseconds=250)).astimezone(zone)
        return m.group(1) + local.isoformat(timespec="milliseconds") + m.group(3)

    text = re.sub(r"(<time>)(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d+)?Z)(</time>)", when, text)
    n = [0]

    def ele(m):
        n[0] += 1
        return m.group(1) + ("0" if n[0] % 3 == 0 else m.group(2)) + m.group(3)

    text = re.sub(r"(<ele>)([^<]*)(</ele>)", ele, text)
    open(dst, "w", encoding="utf-8").write(text)


if __name__ == "__main__":
    if sys.argv[1] == "rewrite":
        rewrite(sys.argv[2], sys.argv[3])
        sys.exit(0)
    path, xsd = sys.argv[1], sys.argv[2]
    # The readers are independent of each other: all run at once.
    checked = start(["xmllint", "--noout", "--schema", xsd, path])
    babels = {kind: start(["gpsbabel", flag, "-i", "gpx", "-f", path, "-o", "unicsv", "-F", "-"])
              for kind, flag in BABEL}
    print(json.dumps({"schema": schema(checked), "babel": babel(babels), "ogr": ogr(path),
                      "proximity": proximity(path)}))
