#!/usr/bin/env python3
"""Reads a GPX file with independent tools and prints what they found as JSON:
xmllint against the GPX 1.1 schema, gpsbabel's decode (unicsv of waypoints,
routes and tracks), GDAL's layers (GeoJSON through ogr2ogr) and the Garmin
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


def schema(path, xsd):
    p = subprocess.run(["xmllint", "--noout", "--schema", xsd, path], capture_output=True, text=True)
    return {"ok": p.returncode == 0, "errors": p.stderr[-2000:]}


def babel(path):
    out = {}
    for kind, flag in (("wpt", "-w"), ("rte", "-r"), ("trk", "-t")):
        p = subprocess.run(["gpsbabel", flag, "-i", "gpx", "-f", path, "-o", "unicsv", "-F", "-"],
                           capture_output=True, text=True)
        out[kind] = list(csv.DictReader(io.StringIO(p.stdout))) if p.returncode == 0 else None
    return out


def ogr(path):
    out = {}
    for layer in ("waypoints", "routes", "route_points", "tracks", "track_points"):
        p = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "/vsistdout/", path, layer],
                           capture_output=True, text=True)
        if p.returncode != 0:
            out[layer] = None
            continue
        rows = []
        for f in json.loads(p.stdout)["features"]:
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
    print(json.dumps({"schema": schema(path, xsd), "babel": babel(path), "ogr": ogr(path),
                      "proximity": proximity(path)}))
