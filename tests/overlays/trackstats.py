#!/usr/bin/env python3
"""Track figures from independent tools, for the track statistics tests.

  trackstats.py gpx FILE      points of FILE's tracks as gpsbabel reads them
  trackstats.py points FILE   points from a JSON file of [lat, lon, time, alt]

Prints JSON: the points, and the figures a track of those points must show:
length (sum of the geodesic step lengths from GeodSolve on WGS84), ascent,
descent and highest altitude, moving time and the spike-free maximum speed.
The rules are the program's, applied to sections of at most 64 points that
share their boundary points:
  - a step is moving when faster than 0.447 m/s (over more than 0.1 s);
  - the maximum speed takes a step only when it is slower than 1.25 times the
    running average of the section (which starts at 0, then a = v/2 + a/2);
  - altitudes (valid: -9999 < a < 100000) count from a reference point to the
    next point more than 20 m away, or the section's last point.
"""
import calendar
import json
import struct
import subprocess
import sys


def gpx_points(path):
    out = subprocess.run(["gpsbabel", "-t", "-i", "gpx", "-f", path, "-o", "unicsv,utc=0", "-F", "-"],
                         check=True, capture_output=True, text=True).stdout.splitlines()
    head = out[0].split(",")
    col = {name: i for i, name in enumerate(head)}
    points = []
    for line in out[1:]:
        f = line.split(",")
        y, mo, d = (int(x) for x in f[col["Date"]].split("/"))
        hms = f[col["Time"]].split(":")
        t = calendar.timegm((y, mo, d, int(hms[0]), int(hms[1]), 0)) + float(hms[2])
        alt = float(f[col["Altitude"]]) if "Altitude" in col and f[col["Altitude"]] else -9999.0
        points.append([float(f[col["Latitude"]]), float(f[col["Longitude"]]), t, alt])
    return points


def geodesic_steps(points):
    if len(points) < 2:
        return []
    return geodesics(list(zip(points, points[1:])))


def geodesics(pairs):
    """GeodSolve's lengths of the geodesics between the pairs of points."""
    if not pairs:
        return []
    lines = "".join("%.9f %.9f %.9f %.9f\n" % (a[0], a[1], b[0], b[1]) for a, b in pairs)
    out = subprocess.run(["GeodSolve", "-i", "-p", "9"], input=lines, check=True, capture_output=True,
                         text=True).stdout.split("\n")
    return [float(line.split()[2]) for line in out if line.strip()]


def sections(n):
    """Index ranges of the sections of n points: 64 points each, sharing ends."""
    out = []
    start = 0
    while True:
        end = min(start + 64, n)
        out.append((start, end))
        if end >= n:
            return out
        start = end - 1


def valid(a):
    return -9999 < a < 100000


def figures(points):
    steps = geodesic_steps(points)
    length = sum(steps)
    moving = 0.0
    maximum = 0.0
    ascent = descent = 0.0
    highest = -9999.0
    pairs = [(i, j) for start, end in sections(len(points)) for i in range(start, end) for j in range(i + 1, end)]
    apart = dict(zip(pairs, geodesics([(points[i], points[j]) for i, j in pairs])))
    for start, end in sections(len(points)):
        average = 0.0
        for i in range(start + 1, end):
            dt = points[i][2] - points[i - 1][2]
            if dt > 0.1:
                v = steps[i - 1] / dt
                if v > 0.447:
                    moving += dt
                if v < 1.25 * average and v > maximum:
                    maximum = v
                average = 0.5 * v + 0.5 * average
        ref = None
        for i in range(start, end):
            if not valid(points[i][3]):
                continue
            highest = max(highest, points[i][3])
            if ref is None:
                ref = i
                continue
            if apart[(ref, i)] > 20 or i == end - 1:
                change = struct.unpack("<f", struct.pack("<f", points[i][3] - points[ref][3]))[0]
                if change >= 0:
                    ascent += change
                else:
                    descent -= change
                ref = i
    return {"points": points, "length": length, "moving": moving, "max_speed": maximum, "ascent": ascent,
            "descent": descent, "highest": highest}


def main(argv):
    if argv[1] == "gpx":
        points = gpx_points(argv[2])
    else:
        with open(argv[2]) as f:
            points = json.load(f)
    json.dump(figures(points), sys.stdout)
    print()


if __name__ == "__main__":
    main(sys.argv)
