#!/usr/bin/env python3
"""Writes a place-name file (".ovi") from the gazetteers that Debian ships:

- r-cran-maps' world.cities (43,645 towns with their country, population and
  capital flag; read through Rscript), and
- libgweather-4-common's Locations.xml (the cities, airfields and weather
  stations of the weather library).

    tools/placenames/make_placenames.py OUT.ovi [--names FILE] [--box W/E/S/N]
                                        [--no-weather] [--cities FILE]
                                        [--locations FILE]

--box keeps the places inside a box of longitudes and latitudes; --no-weather
leaves Locations.xml out. --names writes the name of every record, Latin-1,
one a line, in file order (the tests search it with grep). The demo chart's
file, resources/data/solent_demo.ovi, is

    make_placenames.py resources/data/solent_demo.ovi --no-weather \\
        --box=-2.05/-0.65/50.45/51.1156482014

The same inputs give the same bytes: records keep the sources' order and
nothing depends on the time or the machine.

Categories, by kind: "Capitals" (capital of a country), "Cities" (100,000
people or more, a Chinese provincial capital, or a city of the weather
library), "Towns" (the rest of world.cities), "Airfields" (weather
stations named as an airport, airfield, aerodrome, air base or heliport) and
"Weather stations". Names are Latin-1: a name outside it loses its accents,
and one that still does not fit is skipped and counted.

Sources and licences: world.cities is part of the R package maps (GPL-2);
Locations.xml is part of libgweather (GPL-2 or later). The files this tool
writes carry their data and so fall under those licences.

The file (little-endian): uint32 magic 0x6187FEB2, int32 version 1, int32
number of categories, 4 zero bytes; then each category as int32 record size,
20 zero bytes and the name with its NUL; then each place as int32 record
size, int32 category index, float64 latitude, float64 longitude and the name
with its NUL. Records are not padded.
"""
import argparse
import os
import struct
import subprocess
import sys
import unicodedata
import xml.etree.ElementTree as ET

MAGIC = 0x6187FEB2
VERSION = 1
CATEGORIES = ["Capitals", "Cities", "Towns", "Airfields", "Weather stations"]
CAPITALS, CITIES, TOWNS, AIRFIELDS, STATIONS = range(len(CATEGORIES))
LOCATIONS = "/usr/share/libgweather-4/Locations.xml"
AIRFIELD_WORDS = ("airport", "airfield", "aerodrome", "air base", "airbase", "air force base", "afb",
                  "heliport", "air station", "airstrip")

RSCRIPT = ("suppressPackageStartupMessages(library(maps)); data(world.cities); "
           "write.table(world.cities, stdout(), sep='\\t', quote=FALSE, row.names=FALSE, "
           "fileEncoding='UTF-8')")


def latin1(name, counts):
    """The name's Latin-1 bytes, accents dropped where it needs that; None
    when it still does not fit."""
    name = name.strip()
    try:
        return name.encode("latin-1")
    except UnicodeEncodeError:
        pass
    bare = "".join(c for c in unicodedata.normalize("NFKD", name) if not unicodedata.combining(c))
    try:
        encoded = bare.encode("latin-1")
    except UnicodeEncodeError:
        counts["skipped"] += 1
        return None
    counts["unaccented"] += 1
    return encoded


def world_cities(path):
    """(name, country, population, latitude, longitude, capital) rows in
    world.cities' order."""
    if path:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    else:
        text = subprocess.run(["Rscript", "-e", RSCRIPT], check=True, capture_output=True).stdout.decode("utf-8")
    lines = text.splitlines()
    header = lines[0].split("\t")
    want = ["name", "country.etc", "pop", "lat", "long", "capital"]
    if header != want:
        sys.exit("world.cities has the columns %s, not %s" % (header, want))
    rows = []
    for line in lines[1:]:
        f = line.split("\t")
        rows.append((f[0], f[1], int(f[2]), float(f[3]), float(f[4]), int(f[5])))
    return rows


def city_category(pop, capital):
    if capital == 1:
        return CAPITALS
    if capital in (2, 3) or pop >= 100000:
        return CITIES
    return TOWNS


def element_name(element):
    """The untranslated name of a Locations.xml element."""
    for child in element:
        if child.tag == "_name" and child.text:
            return child.text
    for child in element:
        if child.tag == "name" and child.text and not child.get("{http://www.w3.org/XML/1998/namespace}lang"):
            return child.text
    return None


def coordinates(element):
    for child in element:
        if child.tag == "coordinates" and child.text:
            lat, lon = child.text.split()
            return float(lat), float(lon)
    return None


def weather_places(path, counts):
    """(kind, name, latitude, longitude) of the cities and stations in
    document order."""
    root = ET.parse(path).getroot()
    places = []
    for element in root.iter():
        if element.tag not in ("city", "location"):
            continue
        name = element_name(element)
        where = coordinates(element)
        if not name or not where:
            counts["no position"] += 1
            continue
        if element.tag == "city":
            kind = CITIES
        elif any(w in name.lower() for w in AIRFIELD_WORDS):
            kind = AIRFIELDS
        else:
            kind = STATIONS
        places.append((kind, name, where[0], where[1]))
    return places


def inside(box, lat, lon):
    if not box:
        return True
    west, east, south, north = box
    return west < lon < east and south < lat < north


def build(args):
    counts = {"skipped": 0, "unaccented": 0, "no position": 0}
    records = []  # (category, latitude, longitude, latin-1 name)
    for name, country, pop, lat, lon, capital in world_cities(args.cities):
        encoded = latin1(name, counts)
        if encoded is None:
            continue
        if inside(args.box, lat, lon):
            records.append((city_category(pop, capital), lat, lon, encoded))
    if not args.no_weather:
        for kind, name, lat, lon in weather_places(args.locations, counts):
            encoded = latin1(name, counts)
            if encoded is None:
                continue
            if inside(args.box, lat, lon):
                records.append((kind, lat, lon, encoded))
    return records, counts


def write(path, records):
    out = bytearray(struct.pack("<Iii4x", MAGIC, VERSION, len(CATEGORIES)))
    for name in CATEGORIES:
        encoded = name.encode("latin-1") + b"\0"
        out += struct.pack("<i20x", 24 + len(encoded)) + encoded
    for category, lat, lon, name in records:
        encoded = name + b"\0"
        out += struct.pack("<iidd", 24 + len(encoded), category, lat, lon) + encoded
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(out)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out")
    parser.add_argument("--names", help="write the record names, Latin-1, one a line")
    parser.add_argument("--box", help="W/E/S/N: keep only the places inside")
    parser.add_argument("--no-weather", action="store_true", help="leave Locations.xml out")
    parser.add_argument("--cities", help="world.cities as Rscript's tab-separated table, instead of Rscript")
    parser.add_argument("--locations", default=LOCATIONS, help="Locations.xml")
    args = parser.parse_args()
    if args.box:
        args.box = [float(v) for v in args.box.split("/")]
        if len(args.box) != 4:
            parser.error("--box takes W/E/S/N")
    records, counts = build(args)
    write(args.out, records)
    if args.names:
        with open(args.names, "wb") as f:
            for record in records:
                f.write(record[3] + b"\n")
    per = [0] * len(CATEGORIES)
    for record in records:
        per[record[0]] += 1
    print("%d places (%s); %d names lost their accents, %d skipped outside Latin-1, %d without a position"
          % (len(records), ", ".join("%s %d" % (c, n) for c, n in zip(CATEGORIES, per)), counts["unaccented"],
             counts["skipped"], counts["no position"]), file=sys.stderr)


if __name__ == "__main__":
    main()
