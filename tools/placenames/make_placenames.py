#!/usr/bin/env python3
"""Writes a place-name file (".ovi") from the gazetteers that Debian ships
and from the label lists of charts:

- r-cran-maps' world.cities (43,645 towns with their country, population and
  capital flag; read through Rscript),
- libgweather-4-common's Locations.xml (the cities, airfields and weather
  stations of the weather library), and
- label lists (--labels): the places a chart labels, as its drawing script
  reads them ("kind lon lat name" a line, "#" for a comment; the kinds town
  and town-left go to "Towns", water to "Waters", island to "Islands").

    tools/placenames/make_placenames.py OUT.ovi [--names FILE] [--box W/E/S/N]
                                        [--no-weather] [--labels FILE ...]
                                        [--cities FILE] [--locations FILE]

--box keeps the places inside a box of longitudes and latitudes; --no-weather
leaves Locations.xml out. --names writes the name of every record, Latin-1,
one a line, in file order (the tests search it with grep). The demo's file,
resources/data/solent_demo.ovi, which serves the demo chart and the central
Solent chart, is

    make_placenames.py resources/data/solent_demo.ovi --no-weather \\
        --box=-2.05/-0.65/50.45/51.1156482014 \\
        --labels tests/data/charts/demo/solent_demo.labels \\
        --labels tests/data/charts/demo/solent_central.labels

The same inputs give the same bytes: records keep the sources' order (the
gazetteers', then each label list's) and nothing depends on the time or the
machine.

Categories, by kind: "Capitals" (capital of a country), "Cities" (100,000
people or more, a Chinese provincial capital, or a city of the weather
library), "Towns" (the rest of world.cities, and the towns of label lists),
"Airfields" (weather stations named as an airport, airfield, aerodrome, air
base or heliport) and "Weather stations"; "Waters" and "Islands" follow when
a label list names any. A label is not listed twice: not when a place of its
name is written already within 5 km of a town's label (a town that the
gazetteer and the chart both name) or 30 km of a water's or an island's (a
water that two charts label, each where the name fits).

Names are Latin-1. A letter outside it is written in its Latin-1 form where
it has an obvious one: a dash as "-", a quotation mark as ' or ", a ligature
as its letters (Œ as OE), a letter with a stroke as the plain letter, and an
accented letter without its accent (ă as a); the letters of Latin-1 itself
keep their accents (Lidköping–Hovby Airport becomes Lidköping-Hovby
Airport). A name with a letter that has no such form (Greek, Cyrillic, CJK
and the like) is skipped. The counts the tool reports are those of the box it
wrote.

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
import math
import os
import struct
import subprocess
import sys
import unicodedata
import xml.etree.ElementTree as ET

MAGIC = 0x6187FEB2
VERSION = 1
CATEGORIES = ["Capitals", "Cities", "Towns", "Airfields", "Weather stations", "Waters", "Islands"]
CAPITALS, CITIES, TOWNS, AIRFIELDS, STATIONS, WATERS, ISLANDS = range(len(CATEGORIES))
# The categories every file has; the others only when a place is in them.
ALWAYS = 5
LABEL_KINDS = {"town": TOWNS, "town-left": TOWNS, "water": WATERS, "island": ISLANDS}
# A label this near a place of the same name is that place: a town's dot
# within 5 km, the name of a water or an island anywhere in its 30 km (two
# charts put such a name where it fits each).
SAME_PLACE_M = {TOWNS: 5000.0, WATERS: 30000.0, ISLANDS: 30000.0}
LOCATIONS = "/usr/share/libgweather-4/Locations.xml"
AIRFIELD_WORDS = ("airport", "airfield", "aerodrome", "air base", "airbase", "air force base", "afb",
                  "heliport", "air station", "airstrip")

RSCRIPT = ("suppressPackageStartupMessages(library(maps)); data(world.cities); "
           "write.table(world.cities, stdout(), sep='\\t', quote=FALSE, row.names=FALSE, "
           "fileEncoding='UTF-8')")


# Characters outside Latin-1 whose Latin-1 form Unicode's decompositions do
# not give: dashes, quotation marks and apostrophes, the ligature Œ, letters
# with a stroke, the dotless i, and invisible joiners and spaces (dropped).
# The others come apart by decomposition (ă to a, ﬁ to fi, Ĳ to IJ, a thin
# space to a space).
FORMS = {}
for _chars, _form in (("\u2010\u2011\u2012\u2013\u2014\u2015\u2212\ufe58\ufe63\uff0d", "-"),
                      ("\u2018\u2019\u201a\u201b\u2032\u2035\u02b9\u02bb\u02bc\u02bd\u02be\u02bf", "'"),
                      ("\u201c\u201d\u201e\u201f\u2033\u2036\u02ba", '"'),
                      ("\u0152", "OE"), ("\u0153", "oe"),
                      ("\u0141", "L"), ("\u0142", "l"), ("\u0110", "D"), ("\u0111", "d"),
                      ("\u0126", "H"), ("\u0127", "h"), ("\u0166", "T"), ("\u0167", "t"),
                      ("\u0131", "i"),
                      ("\u200b\u200c\u200d\u2060\ufeff", "")):
    for _c in _chars:
        FORMS[_c] = _form


def latin1_form(ch):
    """The Latin-1 text that stands for one character, or None."""
    if ord(ch) < 256:
        return ch
    if ch in FORMS:
        return FORMS[ch]
    if unicodedata.combining(ch):
        return ""  # an accent that did not compose with its letter
    form = "".join(FORMS.get(c, c) for c in unicodedata.normalize("NFKD", ch) if not unicodedata.combining(c))
    if form and all(ord(c) < 256 for c in form):
        return form
    return None


def latin1(name, counts):
    """The name's Latin-1 bytes, each letter outside Latin-1 in its Latin-1
    form; None (and counted as skipped) when a letter has none."""
    name = unicodedata.normalize("NFC", name.strip())
    forms = [latin1_form(ch) for ch in name]
    if None in forms:
        counts["skipped"] += 1
        return None
    text = "".join(forms)
    if text != name:
        counts["transliterated"] += 1
    return text.encode("latin-1")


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


def label_places(path):
    """(category, name, latitude, longitude) of a label list's labels in its
    order."""
    places = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split(" ", 3)
            try:
                kind, lon, lat, name = fields[0], float(fields[1]), float(fields[2]), fields[3].strip()
            except (IndexError, ValueError):
                sys.exit("%s:%d: not \"kind lon lat name\": %s" % (path, number, line))
            if kind not in LABEL_KINDS:
                sys.exit("%s:%d: unknown kind %r (known: %s)" % (path, number, kind, ", ".join(LABEL_KINDS)))
            if not name or not (-90 <= lat <= 90 and -180 <= lon <= 360):
                sys.exit("%s:%d: no name, or not a position: %s" % (path, number, line))
            places.append((LABEL_KINDS[kind], name, lat, lon))
    return places


def metres_apart(lat1, lon1, lat2, lon2):
    x = math.radians(lon2 - lon1) * math.cos(math.radians((lat1 + lat2) / 2))
    return math.hypot(x, math.radians(lat2 - lat1)) * 6371008.8


def already_listed(records, category, name, lat, lon):
    """Whether a record of that name (ASCII letters in any case) lies within
    the category's SAME_PLACE_M."""
    key = name.lower()
    near = SAME_PLACE_M[category]
    return any(r[3].lower() == key and metres_apart(r[1], r[2], lat, lon) < near for r in records)


def build(args):
    """The records (category, latitude, longitude, Latin-1 name) inside the
    box and the counts of what became of the places inside it."""
    counts = {"skipped": 0, "transliterated": 0, "no position": 0, "labels": 0, "labels listed": 0}
    records = []
    for name, country, pop, lat, lon, capital in world_cities(args.cities):
        if not inside(args.box, lat, lon):
            continue
        encoded = latin1(name, counts)
        if encoded is not None:
            records.append((city_category(pop, capital), lat, lon, encoded))
    if not args.no_weather:
        for kind, name, lat, lon in weather_places(args.locations, counts):
            if not inside(args.box, lat, lon):
                continue
            encoded = latin1(name, counts)
            if encoded is not None:
                records.append((kind, lat, lon, encoded))
    for path in args.labels:
        for category, name, lat, lon in label_places(path):
            if not inside(args.box, lat, lon):
                continue
            encoded = latin1(name, counts)
            if encoded is None:
                continue
            counts["labels"] += 1
            if already_listed(records, category, encoded, lat, lon):
                counts["labels listed"] += 1
                continue
            records.append((category, lat, lon, encoded))
    if args.box:
        # A place without a position is in no box.
        counts["no position"] = 0
    return records, counts


def categories(records):
    """The category names the file holds: the ones every file has, then
    those of the others that a record is in."""
    used = {r[0] for r in records}
    return CATEGORIES[:ALWAYS] + [c for i, c in enumerate(CATEGORIES) if i >= ALWAYS and i in used]


def write(path, records):
    names = categories(records)
    index = {CATEGORIES.index(name): i for i, name in enumerate(names)}
    out = bytearray(struct.pack("<Iii4x", MAGIC, VERSION, len(names)))
    for name in names:
        encoded = name.encode("latin-1") + b"\0"
        out += struct.pack("<i20x", 24 + len(encoded)) + encoded
    for category, lat, lon, name in records:
        encoded = name + b"\0"
        out += struct.pack("<iidd", 24 + len(encoded), index[category], lat, lon) + encoded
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
    parser.add_argument("--labels", action="append", default=[],
                        help="a chart's label list (\"kind lon lat name\" a line); may be repeated")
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
    names = categories(records)
    per = {name: 0 for name in names}
    for record in records:
        per[CATEGORIES[record[0]]] += 1
    text = "%d places%s (%s); %d names transliterated to Latin-1, %d skipped without a Latin-1 form" % (
        len(records), " in the box" if args.box else "", ", ".join("%s %d" % (c, per[c]) for c in names),
        counts["transliterated"], counts["skipped"])
    if not args.box:
        text += ", %d without a position" % counts["no position"]
    if args.labels:
        text += "; %d labels, %d of them already listed" % (counts["labels"], counts["labels listed"])
    print(text, file=sys.stderr)

if __name__ == "__main__":
    main()
