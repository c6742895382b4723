"""The cloud sync service, emulated for the tests from the exchange's byte layouts.

It keeps each user's objects by kind and id (the records as they came, never
parsed) with the time of the request that brought them, and the icon files by
name. A request in mode 0 is answered with what was stored after the client's
last sync, as it stood before this request; the request's objects are stored,
except those whose id is among the objects being answered (another client
changed them first: the client gets that version and keeps its own edit as a
copy). Mode 2 is answered with everything stored once the request is in.
Tombstones are records like any other and are relayed the same way.

Byte layouts (little-endian; string = int32 count + bytes; section = 0xBE,
uint32 length counted from the marker, then its fields):
  request: uint32 0x73ACF249; A: uint32 0x2097BE28, int32 version, string user,
           string password, float64 last, float64 this, int32 mode;
           B: three object lists (marks, routes, tracks); C: int32 count, icons
  reply:   uint32 0x73ACF249; A: uint32 0x2097BE29, int32 1, int32 0; B; C
  object list: int32 count, then per object uint64 id and its record (one section)
  icon: string name, int32 size, size bytes
"""

import struct
import threading

SIGNATURE = 0x73ACF249
REQUEST_MAGIC = 0x2097BE28
REPLY_MAGIC = 0x2097BE29
PATH = "/cgi-bin/sync.cgi"
KINDS = ("marks", "routes", "tracks")
MAX_ICONS = 1000


class BadRequest(Exception):
    pass


class Reader:
    def __init__(self, data, pos=0, end=None):
        self.data = data
        self.pos = pos
        self.end = len(data) if end is None else end

    def take(self, n):
        if n < 0 or self.pos + n > self.end:
            raise BadRequest("short read at %d" % self.pos)
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def unpack(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize("<" + fmt)))[0]

    def string(self):
        n = self.unpack("i")
        if n < 0 or n > 1000000:
            raise BadRequest("string length %d" % n)
        return self.take(n).decode("utf-8", "replace")

    def section(self):
        """The next section as a reader of its fields; the whole section, header included, as bytes."""
        start = self.pos
        if self.take(1) != b"\xbe":
            raise BadRequest("no section at %d" % start)
        length = self.unpack("I")
        if length < 5 or start + length > self.end:
            raise BadRequest("section length %d at %d" % (length, start))
        self.pos = start + length
        return Reader(self.data, start + 5, start + length), self.data[start:start + length]


def parse_request(body):
    r = Reader(body)
    if r.unpack("I") != SIGNATURE:
        raise BadRequest("signature")
    a, _ = r.section()
    if a.unpack("I") != REQUEST_MAGIC:
        raise BadRequest("magic")
    req = {"version": a.unpack("i"), "user": a.string(), "password": a.string(),
           "last": a.unpack("d"), "this": a.unpack("d"), "mode": a.unpack("i")}
    b, _ = r.section()
    for kind in KINDS:
        objects = []
        for _ in range(b.unpack("i")):
            oid = b.unpack("Q")
            _, record = b.section()
            objects.append((oid, record))
        req[kind] = objects
    c, _ = r.section()
    icons = []
    for _ in range(c.unpack("i")):
        name = c.string()
        size = c.unpack("i")
        if size < 0 or size > 1000000:
            raise BadRequest("icon size %d" % size)
        icons.append((name, c.take(size)))
    req["icons"] = icons
    return req


def section(payload):
    return b"\xbe" + struct.pack("<I", len(payload) + 5) + payload


def string(text):
    raw = text.encode("utf-8")
    return struct.pack("<i", len(raw)) + raw


def build_reply(lists, icons):
    body = []
    for kind in KINDS:
        body.append(struct.pack("<i", len(lists[kind])))
        for oid, record in lists[kind]:
            body += [struct.pack("<Q", oid), record]
    tail = [struct.pack("<i", len(icons))]
    for name, data in icons:
        tail += [string(name), struct.pack("<i", len(data)), data]
    return (struct.pack("<I", SIGNATURE) + section(struct.pack("<Iii", REPLY_MAGIC, 1, 0)) +
            section(b"".join(body)) + section(b"".join(tail)))


class SyncService:
    def __init__(self):
        self.lock = threading.Lock()
        self.users = {}
        self.log = []

    def user(self, name, password):
        u = self.users.setdefault(name, {"password": password, "objects": {k: {} for k in KINDS}, "icons": {}})
        return u if u["password"] == password else None

    def handle(self, body):
        """(HTTP status, reply body) for one request."""
        try:
            req = parse_request(body)
        except (BadRequest, struct.error) as e:
            with self.lock:
                self.log.append({"error": str(e)})
            return 400, b""
        with self.lock:
            self.log.append({
                "user": req["user"], "password": req["password"], "last": req["last"], "this": req["this"],
                "mode": req["mode"], "version": req["version"],
                "icons": [{"name": n, "size": len(d)} for n, d in req["icons"]],
                **{k: [str(oid) for oid, _ in req[k]] for k in KINDS}})
            u = self.user(req["user"], req["password"])
            if u is None:
                return 403, b""
            last, stamp, mode = req["last"], req["this"], req["mode"]
            answer = {k: {oid: rec for oid, (rec, t) in u["objects"][k].items() if t > last} for k in KINDS}
            for kind in KINDS:
                for oid, record in req[kind]:
                    if mode == 2 or oid not in answer[kind]:
                        if mode == 2 and oid in u["objects"][kind]:
                            continue  # the cloud's version is what everyone has
                        u["objects"][kind][oid] = (record, stamp)
            sent_icons = {n for n, _ in req["icons"]}
            icon_answer = [(n, d) for n, (d, t) in sorted(u["icons"].items()) if t > last and n not in sent_icons]
            for name, data in req["icons"]:
                u["icons"][name] = (data, stamp)
            if mode == 2:
                lists = {k: sorted((oid, rec) for oid, (rec, _) in u["objects"][k].items()) for k in KINDS}
                icon_answer = [(n, d) for n, (d, _) in sorted(u["icons"].items())]
            else:
                lists = {k: sorted(answer[k].items()) for k in KINDS}
            return 200, build_reply(lists, icon_answer[:MAX_ICONS])

    def command(self, cmd):
        c = cmd.get("cmd")
        with self.lock:
            if c == "sync_log":
                return {"ok": True, "requests": list(self.log)}
            if c == "sync_store":
                u = self.users.get(cmd.get("user", ""))
                if u is None:
                    return {"ok": True, "store": None}
                return {"ok": True, "store": {
                    **{k: {str(oid): len(rec) for oid, (rec, _) in u["objects"][k].items()} for k in KINDS},
                    "icons": {n: len(d) for n, (d, _) in u["icons"].items()}}}
            if c == "sync_reset":
                self.users.clear()
                self.log.clear()
                return {"ok": True}
        return {"ok": False, "error": "unknown command"}
