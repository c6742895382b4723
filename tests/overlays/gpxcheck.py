#!/usr/bin/env python3
"""Reads a GPX file with independent tools and prints what they found as JSON:
xmllint against the GPX 1.1 schema, gpsbabel's decode (unicsv of waypoints,
routes and tracks), GDAL's layers (GeoJSON through ogr2ogr) and the Garmin
proximity values found by a namespace-aware XML parser.

    gpxcheck.py FILE.gpx SCHEMA.xsd
"""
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


if __name__ == "__main__":
    path, xsd = sys.argv[1], sys.argv[2]
    print(json.dumps({"schema": schema(path, xsd), "babel": babel(path), "ogr": ogr(path),
                      "proximity": proximity(path)}))
