#!/usr/bin/env python3
"""An independent reader and writer of the program's saved-data formats,
written from their format tables only (standard library, no program code):

  ovtf      serialised object files: uint32 signature 0x73ACF249, an optional
            file-magic section, then fields and sections (byte 0xBE, uint32
            length counted from the marker); polymorphic records are int32
            type id, int32 payload length, payload.
  ini       the settings file: "key=value" lines, '#' comments, '&' between
            pairs, values percent-escaped.
  typed     the typed stream: little-endian int32s, strings as an int32 byte
            count and one sign-extended 16-bit unit per byte (wide) or the
            bytes themselves (narrow), sized blocks as int32 size and bytes.

Usage:
  ovformats.py read-ovtf SCHEMA FILE [MAGIC]   -> JSON of the values
  ovformats.py write-ovtf SCHEMA VALUES FILE [MAGIC]
  ovformats.py read-ini FILE                    -> JSON object of key: value
  ovformats.py read-typed SCHEMA FILE           -> JSON of the values
  ovformats.py read-page-layout FILE            -> JSON of the screen layouts
  ovformats.py write-typed SCHEMA VALUES FILE
  ovformats.py read-overlays marks|routes|tracks FILE  -> JSON list of named records
  ovformats.py read-outline FILE                -> JSON {"label", "children": [...]}
  ovformats.py write-outline VALUES FILE        (VALUES: the same JSON)
  ovformats.py write-outline-deep FILE LEVELS   a chain of LEVELS nested outlines

A SCHEMA is JSON: a list of fields, each one of "i32", "f64", "f32", "str",
"fname", "color", "magic:N", "vblock:ROOM", "array:ELEMENT:COUNT", "u64",
"u8" (ovtf), or {"section": [...]} (ovtf), {"list": [...]} (ovtf: an int32
count, then that many times the fields given), {"records": {"ID": [...], ...}}
(ovtf: records to the end of the enclosing section, unknown ids skipped);
typed streams take "i32", "str", "nstr" (narrow string), "size:ROOM".

The marks and routes files ("marks.ovtf", kind 0xCA2EAF82, and "routes.ovtf",
kind 0xDA2EAF93) are one section: a list of records, then the template
record. A mark record is a section of name, lat, lon, time, link,
description, goto flag, locked, icon, colour, anchor radius, proximity
radius, the sync block (free marks only) and category; the sync block is a
section of id (u64), do-not-sync, modified time, deleted, created time,
visible, locked. A route record is a section of name, an appearance section
(colour, width, style), the list of waypoint records, description,
following, the sync block, category, geofence and exclusion alarm flags.

The tracks file ("tracks.ovtf", kind 0x0A2089E8) is one section: a list of
track records, then the template track. A track record is a section of
name, colour, width, the list of section records, description, style, the
sync block and category. A section record is a section of an int32 point
count (0..64), the points as an array (int32 element size, then each
element: lat f64, lon f64, time f64, altitude f32, 4 bytes of padding) and
the end byte 89 (absent in older files).

An expansion outline ("overlay_cats.entf", "find-place-cats.entf") is a
serialised object file without a file magic holding one outline node: a
section of the label (a string) and an int32 count of children, then each
child node in the same form, each in a section of its own.
"""
import json
import struct
import sys

SIGNATURE = 0x73ACF249
MARKER = 0xBE
MAX_STRING = 1000000


class Failed(Exception):
    pass


class Reader:
    def __init__(self, data, folder=""):
        self.data = data
        self.pos = 0
        self.skipped = False
        self.folder = folder

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise Failed("read past the end at %d" % self.pos)
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]


def read_section(r, schema, bound):
    """A section: absent when there is no marker (or it would start at the
    end of the enclosing one); its fields stop at its end."""
    start = r.pos
    end = start
    if start < bound and start < len(r.data) and r.data[start] == MARKER:
        r.pos += 1
        length = struct.unpack("<I", r.take(4))[0]
        if length < 5 or length >= 0x80000000:
            raise Failed("damaged section length %d" % length)
        end = min(start + length, bound)
    values = read_fields(r, schema, end)
    if r.pos < end:
        r.skipped = True
    if end > start:
        r.pos = end
    return values


def read_fields(r, schema, end):
    out = []
    for field in schema:
        if isinstance(field, dict) and "section" in field:
            out.append(read_section(r, field["section"], end))
            continue
        if isinstance(field, dict) and "records" in field:
            out.append(read_records(r, field["records"], end))
            continue
        if isinstance(field, dict) and "list" in field:
            if r.pos >= end:
                out.append(None)
                continue
            count = r.i32()
            if count < 0 or count > 10000000:
                raise Failed("list count %d" % count)
            out.append([read_fields(r, field["list"], end) for _ in range(count)])
            continue
        if r.pos >= end:
            out.append(None)  # an older file: the field keeps its default
            continue
        kind, _, arg = field.partition(":")
        if kind == "i32":
            out.append(r.i32())
        elif kind == "u8":
            out.append(r.take(1)[0])
        elif kind == "array5":
            out.append(list(struct.unpack("<5i", r.take(20))))
        elif kind == "f64":
            out.append(struct.unpack("<d", r.take(8))[0])
        elif kind == "f32":
            out.append(struct.unpack("<f", r.take(4))[0])
        elif kind == "u64":
            out.append(struct.unpack("<Q", r.take(8))[0])
        elif kind == "u8":
            out.append(r.take(1)[0])
        elif kind in ("str", "fname"):
            n = r.i32()
            if n < 0 or n > MAX_STRING:
                raise Failed("string length %d" % n)
            s = r.take(n).decode("utf-8", "surrogateescape")
            if kind == "fname" and s and (len(s) == 1 or (s[0] != "/" and s[1] != ":")):
                s = r.folder + s
            out.append(s)
        elif kind == "trackpoints":
            count = r.i32()
            stored = r.i32()
            if count < 0 or count > 64 or stored < 0:
                raise Failed("track section count %d, element %d" % (count, stored))
            points = []
            for _ in range(count):
                raw = r.take(stored)
                if stored >= 32:
                    lat, lon, time, alt, pad = struct.unpack("<dddfI", raw[:32])
                    points.append({"lat": lat, "lon": lon, "time": time, "altitude": alt, "padding": pad})
            marker = r.take(1)[0] if r.pos < end else None
            out.append({"element": stored, "points": points, "marker": marker})
        elif kind == "color":
            out.append(list(struct.unpack("<4f", r.take(16))))
        elif kind == "magic":
            out.append(r.i32() == int(arg, 0))
        elif kind == "vblock":
            room = int(arg)
            size = r.i32()
            got = r.take(max(0, min(room, size))).hex()
            if size > room:
                r.take(size - room)
                r.skipped = True
            out.append(got)
        elif kind == "array":
            element, count = (int(x) for x in arg.split(":"))
            stored = r.i32()
            items = []
            for _ in range(count):
                items.append(r.take(min(element, stored)).hex())
                if stored > element:
                    r.take(stored - element)
                    r.skipped = True
            out.append(items)
        else:
            raise SystemExit("unknown field kind " + field)
    return out


def read_records(r, types, end):
    records = []
    while r.pos + 8 <= end:
        type_id, length = struct.unpack("<ii", r.take(8))
        payload_end = r.pos + length
        if length < 1:
            break
        schema = types.get(str(type_id))
        if schema is None:
            records.append({"id": type_id, "skipped": True})
            r.skipped = True
        else:
            records.append({"id": type_id, "values": read_fields(r, schema, payload_end)})
        if r.pos != payload_end:
            r.skipped = True
        r.pos = payload_end
    return records


def read_ovtf(schema, path, magic=0):
    with open(path, "rb") as f:
        data = f.read()
    folder = path.rsplit("/", 1)[0] + "/" if "/" in path else "./"
    r = Reader(data, folder)
    if struct.unpack("<I", r.take(4))[0] != SIGNATURE:
        raise Failed("no signature")
    if magic:
        if read_section(r, ["magic:%d" % signed32(magic)], len(data)) != [True]:
            raise Failed("another kind of file")
    values = read_fields(r, schema, len(data))
    return {"values": values, "skipped": r.skipped, "end": r.pos == len(data)}


class Writer:
    def __init__(self):
        self.out = bytearray()

    def i32(self, v):
        self.out += struct.pack("<i", v)


def write_fields(w, schema, values):
    for field, value in zip(schema, values):
        if isinstance(field, dict) and "section" in field:
            start = len(w.out)
            w.out += b"\0" * 5
            write_fields(w, field["section"], value)
            w.out[start:start + 5] = struct.pack("<BI", MARKER, len(w.out) - start)
            continue
        if isinstance(field, dict) and "list" in field:
            w.i32(len(value))
            for item in value:
                write_fields(w, field["list"], item)
            continue
        if isinstance(field, dict) and "records" in field:
            for record in value:
                start = len(w.out)
                w.out += struct.pack("<ii", record["id"], 0)
                if "raw" in record:
                    w.out += bytes.fromhex(record["raw"])
                else:
                    write_fields(w, field["records"][str(record["id"])], record["values"])
                w.out[start + 4:start + 8] = struct.pack("<i", len(w.out) - start - 8)
            continue
        kind, _, arg = field.partition(":")
        if kind == "i32":
            w.i32(value)
        elif kind == "f64":
            w.out += struct.pack("<d", value)
        elif kind == "f32":
            w.out += struct.pack("<f", value)
        elif kind == "u64":
            w.out += struct.pack("<Q", value)
        elif kind == "u8":
            w.out += struct.pack("<B", value)
        elif kind in ("str", "fname"):
            b = value.encode("utf-8", "surrogateescape")
            w.i32(len(b))
            w.out += b
        elif kind == "trackpoints":
            # {"points": [[lat, lon, time, altitude], ...], "element": size,
            #  "count": stored count (default: the points'), "marker": byte or null}
            points = value["points"]
            element = value.get("element", 32)
            w.i32(value.get("count", len(points)))
            w.i32(element)
            for lat, lon, time, alt in points:
                raw = struct.pack("<dddfI", lat, lon, time, alt, 0)
                w.out += (raw + b"\0" * element)[:element]
            if value.get("marker") is not None:
                w.out += struct.pack("<B", value["marker"])
        elif kind == "color":
            w.out += struct.pack("<4f", *value)
        elif kind == "vblock":
            b = bytes.fromhex(value)
            w.i32(len(b))
            w.out += b
        else:
            raise SystemExit("cannot write " + field)


def signed32(value):
    return value - (1 << 32) if value >= (1 << 31) else value


def write_ovtf(schema, values, path, magic=0):
    magic = signed32(magic)
    w = Writer()
    w.out += struct.pack("<I", SIGNATURE)
    if magic:
        w.out += struct.pack("<BIi", MARKER, 9, magic)
    write_fields(w, schema, values)
    with open(path, "wb") as f:
        f.write(w.out)


# "page_layout.pstf": after the magic section, the arrangement-set section
# (magic, page-set count S); then S times a page-set section (magic, page
# count P, width, height, name) followed by P page sections (name, five int32
# signature, a grid section and an item-list section nested inside). Item
# records hold the item section (row, column, height, width, legacy layer,
# uint8 locked, layer) and whatever the kind adds.
LAYOUT_MAGIC = 0x47F8FB82
ARRANGEMENT_MAGIC = -0x727A6DC1  # 0x8D85923F as int32
PAGE_SET_MAGIC = 0x1D85823C
ITEM = [{"section": ["i32", "i32", "i32", "i32", "i32", "u8", "i32"]}]


def read_item_list(r, bound):
    """The item-list section: a count, then that many records."""
    start = r.pos
    if r.data[start] != MARKER:
        raise Failed("no item list")
    r.pos += 1
    end = min(start + struct.unpack("<I", r.take(4))[0], bound)
    count = struct.unpack("<I", r.take(4))[0]
    items = []
    for _ in range(count):
        if r.pos + 8 > end:
            break
        type_id, length = struct.unpack("<ii", r.take(8))
        payload_end = r.pos + length
        (fields,) = read_fields(r, ITEM, min(payload_end, end))
        row, column, height, width, legacy, locked, layer = fields
        items.append({"id": type_id, "row": row, "column": column, "height": height, "width": width,
                      "legacy": legacy, "locked": locked, "layer": layer,
                      "extra": r.data[r.pos:payload_end].hex()})
        r.pos = payload_end
    r.pos = end
    return items


def read_page_layout(path):
    with open(path, "rb") as f:
        data = f.read()
    r = Reader(data)
    if struct.unpack("<I", r.take(4))[0] != SIGNATURE:
        raise Failed("no signature")
    if read_section(r, ["magic:%d" % LAYOUT_MAGIC], len(data)) != [True]:
        raise Failed("not a page layout")
    magic, count = read_section(r, ["i32", "i32"], len(data))
    if magic != ARRANGEMENT_MAGIC:
        raise Failed("no arrangement set")
    sets = []
    for _ in range(count):
        magic, pages, width, height, name = read_section(r, ["i32", "i32", "i32", "i32", "str"], len(data))
        if magic != PAGE_SET_MAGIC:
            raise Failed("no page set")
        layout = {"name": name, "width": width, "height": height, "pages": []}
        for _ in range(pages):
            start = r.pos
            if data[start] != MARKER:
                raise Failed("no page")
            r.pos += 1
            end = start + struct.unpack("<I", r.take(4))[0]
            name, signature = read_fields(r, ["str", "array5"], end)
            rows, columns, margin = read_section(r, ["i32", "i32", "i32"], end)
            items = read_item_list(r, end)
            r.pos = end
            layout["pages"].append({"name": name, "signature": signature, "rows": rows, "columns": columns,
                                    "margin": margin, "items": items})
        sets.append(layout)
    return {"layouts": sets, "end": r.pos == len(data)}


HEX = "0123456789abcdefABCDEF"


def unescape(text):
    out = bytearray()
    b = text
    i = 0
    while i < len(b):
        c = b[i]
        if c == ord("+"):
            out.append(32)
        elif c == ord("%"):
            if len(b) - i < 3:
                break
            if chr(b[i + 1]) in HEX and chr(b[i + 2]) in HEX:
                out.append(int(b[i + 1:i + 3], 16))
            else:
                out += b[i:i + 3]
            i += 2
        else:
            out.append(c)
        i += 1
    return bytes(out)


def read_ini(path):
    with open(path, "rb") as f:
        data = f.read()
    pairs = {}
    for line in data.split(b"\n"):
        line = line.replace(b"\r", b"").replace(b"\0", b"")
        stripped = line.lstrip(b" \t")
        if not stripped.strip(b" \t") or stripped.startswith(b"#"):
            continue
        for segment in line.split(b"&"):
            if b"=" not in segment:
                continue
            key, value = segment.split(b"=", 1)
            key = key.strip(b" \t\r\n")
            value = value.strip(b" \t\r\n")
            if key and value:
                pairs[key.decode("utf-8", "surrogateescape")] = unescape(value).decode("utf-8", "surrogateescape")
    return pairs


def read_typed(schema, path):
    with open(path, "rb") as f:
        r = Reader(f.read())
    out = []
    for field in schema:
        kind, _, arg = field.partition(":")
        if kind == "i32":
            out.append(r.i32())
        elif kind in ("str", "nstr"):
            n = r.i32()
            if n < 0 or n > 100000:
                raise Failed("string length %d" % n)
            if kind == "str":
                units = struct.unpack("<%dH" % n, r.take(2 * n))
                out.append(bytes(u & 0xFF for u in units).decode("utf-8", "surrogateescape"))
            else:
                out.append(r.take(n).decode("utf-8", "surrogateescape"))
        elif kind == "size":
            n = r.i32()
            if n < 0 or n > 1000000:
                raise Failed("block size %d" % n)
            out.append(r.take(n)[:int(arg)].hex())
    return {"values": out, "end": r.pos == len(r.data)}


def write_typed(schema, values, path):
    w = Writer()
    for field, value in zip(schema, values):
        kind, _, _ = field.partition(":")
        if kind == "i32":
            w.i32(value)
        elif kind == "str":
            b = value.encode("utf-8", "surrogateescape")
            w.i32(len(b))
            for byte in b:
                w.out += struct.pack("<h", byte - 256 if byte >= 128 else byte)
        elif kind == "nstr":
            b = value.encode("utf-8", "surrogateescape")
            w.i32(len(b))
            w.out += b
        elif kind == "size":
            b = bytes.fromhex(value)
            w.i32(len(b))
            w.out += b
    with open(path, "wb") as f:
        f.write(w.out)


SYNC_FIELDS = ["object_id", "do_not_sync", "modified_time", "deleted", "created_time", "visible", "locked"]
SYNC = {"section": ["u64", "u8", "f64", "u8", "f64", "u8", "u8"]}
MARK_FIELDS = ["name", "lat", "lon", "time", "link", "description", "goto_target", "locked", "icon", "color",
               "anchor_radius", "proximity_radius"]
MARK_HEAD = ["str", "f64", "f64", "f64", "str", "str", "u8", "u8", "str", "color", "f32", "f32"]
FREE_MARK = {"section": MARK_HEAD + [SYNC, "str"]}
WAYPOINT = {"section": MARK_HEAD + ["str"]}
ROUTE = {"section": ["str", {"section": ["color", "f32", "i32"]}, {"list": [WAYPOINT]}, "str", "u8", SYNC, "str",
                     "u8", "u8"]}
MARKS_FILE = [{"section": [{"list": [FREE_MARK]}, FREE_MARK]}]
ROUTES_FILE = [{"section": [{"list": [ROUTE]}, ROUTE]}]
TRACK_SECTION = {"section": ["trackpoints"]}
TRACK = {"section": ["str", "color", "f32", {"list": [TRACK_SECTION]}, "str", "i32", SYNC, "str"]}
TRACKS_FILE = [{"section": [{"list": [TRACK]}, TRACK]}]
TRACKS_MAGIC = 0x0A2089E8
MARKS_MAGIC = 0xCA2EAF82 - (1 << 32)
ROUTES_MAGIC = 0xDA2EAF93 - (1 << 32)


def named_sync(values):
    """The sync block by name; the id as upper-case hexadecimal text."""
    if values is None:
        return None
    out = dict(zip(SYNC_FIELDS, values))
    if out["object_id"] is not None:
        out["object_id"] = "%X" % out["object_id"]
    return out


def named_mark(values, waypoint):
    out = dict(zip(MARK_FIELDS, values[:12]))
    if waypoint:
        out["category"] = values[12]
    else:
        out["sync"] = named_sync(values[12])
        out["category"] = values[13]
    return out


def named_route(values):
    name, look, wps, description, following, sync, category, geofence, exclusion = values
    return {"name": name, "color": look[0], "line_width": look[1], "line_style": look[2],
            "waypoints": [named_mark(w[0], True) for w in (wps or [])], "description": description,
            "following": following, "sync": named_sync(sync), "category": category,
            "geofence_alarm": geofence, "exclusion_alarm": exclusion}


def named_track(values):
    name, color, width, sections, description, style, sync, category = values
    return {"name": name, "color": color, "line_width": width, "line_style": style,
            "sections": [sec[0][0] for sec in (sections or [])], "description": description,
            "sync": named_sync(sync), "category": category}


def read_overlays(kind, path):
    """The records of a marks or routes file, by field name; the template
    record last."""
    if kind == "marks":
        result = read_ovtf(MARKS_FILE, path, MARKS_MAGIC)
        body = result["values"][0]
        records = [named_mark(m[0], False) for m in (body[0] or [])]
        template = named_mark(body[1], False)
    elif kind == "tracks":
        result = read_ovtf(TRACKS_FILE, path, TRACKS_MAGIC)
        body = result["values"][0]
        records = [named_track(t[0]) for t in (body[0] or [])]
        template = named_track(body[1])
    else:
        result = read_ovtf(ROUTES_FILE, path, ROUTES_MAGIC)
        body = result["values"][0]
        records = [named_route(r[0]) for r in (body[0] or [])]
        template = named_route(body[1])
    return {"records": records, "template": template, "skipped": result["skipped"], "end": result["end"]}


def read_outline(path, max_depth=200):
    """The outline tree; reading stops with Failed past `max_depth` levels."""
    with open(path, "rb") as f:
        r = Reader(f.read())
    if len(r.data) < 4 or struct.unpack("<I", r.take(4))[0] != SIGNATURE:
        raise Failed("no signature")

    def node(depth, bound):
        if depth > max_depth:
            raise Failed("deeper than %d levels" % max_depth)
        start = r.pos
        if start >= bound or r.data[start] != MARKER:
            raise Failed("no section at %d" % start)
        r.pos += 1
        length = struct.unpack("<I", r.take(4))[0]
        if length < 5 or start + length > bound:
            raise Failed("damaged section length %d" % length)
        end = start + length
        out = {"label": "", "children": []}
        if r.pos < end:
            n = r.i32()
            if n < 0 or n > MAX_STRING or r.pos + n > end:
                raise Failed("label length %d" % n)
            out["label"] = r.take(n).decode("utf-8", "surrogateescape")
        if r.pos < end:
            count = r.i32()
            if count < 0 or count > 10000000:
                raise Failed("child count %d" % count)
            for _ in range(count):
                out["children"].append(node(depth + 1, end))
        r.pos = end
        return out

    tree = node(1, len(r.data))
    if r.pos != len(r.data):
        raise Failed("bytes after the outline")
    return tree


def outline_bytes(tree):
    label = tree.get("label", "").encode("utf-8")
    body = struct.pack("<i", len(label)) + label + struct.pack("<i", len(tree.get("children", [])))
    for child in tree.get("children", []):
        body += outline_bytes(child)
    return struct.pack("<BI", MARKER, 5 + len(body)) + body


def write_outline(tree, path):
    with open(path, "wb") as f:
        f.write(struct.pack("<I", SIGNATURE) + outline_bytes(tree))


def write_outline_deep(path, levels):
    """A chain of `levels` outlines "L" inside each other, written without
    recursion."""
    label = b"L"
    per = 1 + 4 + 4 + len(label) + 4
    with open(path, "wb") as f:
        f.write(struct.pack("<I", SIGNATURE))
        for i in range(levels):
            f.write(struct.pack("<BIi", MARKER, per * (levels - i), len(label)) + label +
                    struct.pack("<i", 1 if i + 1 < levels else 0))


def main(argv):
    command = argv[1]
    try:
        if command == "read-ovtf":
            result = read_ovtf(json.loads(argv[2]), argv[3], int(argv[4], 0) if len(argv) > 4 else 0)
        elif command == "write-ovtf":
            write_ovtf(json.loads(argv[2]), json.loads(argv[3]), argv[4], int(argv[5], 0) if len(argv) > 5 else 0)
            result = {"written": True}
        elif command == "read-overlays":
            result = read_overlays(argv[2], argv[3])
        elif command == "read-outline":
            result = read_outline(argv[2])
        elif command == "write-outline":
            write_outline(json.loads(argv[2]), argv[3])
            result = {"written": True}
        elif command == "write-outline-deep":
            write_outline_deep(argv[2], int(argv[3]))
            result = {"written": True}
        elif command == "read-ini":
            result = read_ini(argv[2])
        elif command == "read-page-layout":
            result = read_page_layout(argv[2])
        elif command == "read-typed":
            result = read_typed(json.loads(argv[2]), argv[3])
        elif command == "write-typed":
            write_typed(json.loads(argv[2]), json.loads(argv[3]), argv[4])
            result = {"written": True}
        else:
            raise SystemExit("unknown command " + command)
    except Failed as e:
        result = {"failed": str(e)}
    json.dump(result, sys.stdout, sort_keys=True)
    print()


if __name__ == "__main__":
    main(sys.argv)
