"""The account service as the rig plays it ("/cgi-bin/licapp.cgi").

Requests and replies are typed streams: little-endian int32s, single bytes,
and strings as an int32 byte count followed by one 16-bit unit per byte of
the UTF-8 text, sign-extended (0x80..0xFF go as 0xFF80..0xFFFF). The reader
here checks every unit, so a request the program wrote wrongly is answered
with HTTP 400 instead of a reply.

Requests:
  sign-in check (code 0x00010008): user, password, int32 0
      -> int32 status; status 0 is followed by int32, int32, string, int32
         (reserved) and the user name as the service spells it
  account creation (code 10): user ID, password, full name, company,
      e-mail, byte news opt-in, int32 0, string language
      -> int32 code

Answers, from the accounts the service holds:
  check: 0 known user with its password, 4 unknown user, 5 wrong password;
  creation: 0 created, 2 user name taken, 3 password shorter than 4,
      13 e-mail address in use, 14 e-mail address without a dot after its '@'.
User names are matched without regard to case; the reply spells the name as
the account was made.

The service is off until its first command: the same path also serves
fixture files to other tests.

Commands (the rig's JSON lines, {"cmd": "account", "op": ...}):
  on                               answer requests from now on
  add: user, password[, email]     make an account
  force: reply (int, or null to stop), short (bool), spelling (str)
                                   answer every later request with this
                                   status (a check's 0 naming the user as
                                   spelling, else as asked), or with a
                                   reply cut before it
  log                              -> {"ok": true, "log": [decoded requests]}
  reset                            forget accounts, forcing and log
"""

import struct
import threading

PATH = "/cgi-bin/licapp.cgi"
CHECK = 0x00010008
CREATE = 10
MAX_STRING = 100000


class BadRequest(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise BadRequest("request ends early at byte %d" % self.pos)
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def int32(self):
        return struct.unpack("<i", self.take(4))[0]

    def byte(self):
        return self.take(1)[0]

    def string(self):
        n = self.int32()
        if n < 0 or n > MAX_STRING:
            raise BadRequest("string length %d" % n)
        raw = bytearray()
        for (unit,) in struct.iter_unpack("<H", self.take(2 * n)):
            low = unit & 0xFF
            if unit >> 8 != (0xFF if low >= 0x80 else 0):
                raise BadRequest("unit 0x%04x is not a sign-extended byte" % unit)
            raw.append(low)
        return raw.decode("utf-8")

    def end(self):
        if self.pos != len(self.data):
            raise BadRequest("%d bytes after the request" % (len(self.data) - self.pos))


class Writer:
    def __init__(self):
        self.out = bytearray()

    def int32(self, v):
        self.out += struct.pack("<i", v)
        return self

    def string(self, text):
        raw = text.encode("utf-8")
        self.int32(len(raw))
        for b in raw:
            self.out += struct.pack("<H", b | (0xFF00 if b >= 0x80 else 0))
        return self


class AccountService:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

        self.enabled = False

    def reset(self):
        self.accounts = {}  # folded user -> {"user", "password", "email"}
        self.forced = None
        self.short = False
        self.spelling = None
        self.log = []

    def command(self, cmd):
        op = cmd.get("op")
        with self.lock:
            self.enabled = True
            if op == "on":
                return {"ok": True}
            if op == "add":
                user = str(cmd["user"])
                self.accounts[user.casefold()] = {
                    "user": user, "password": str(cmd["password"]), "email": str(cmd.get("email", ""))}
                return {"ok": True}
            if op == "force":
                self.forced = cmd.get("reply")
                self.short = bool(cmd.get("short"))
                self.spelling = cmd.get("spelling")
                return {"ok": True}
            if op == "log":
                return {"ok": True, "log": list(self.log)}
            if op == "reset":
                self.reset()
                return {"ok": True}
        return {"ok": False, "error": "unknown account op"}

    def answer(self, body):
        """The reply body, None for a request that is not well formed, or
        NotImplemented while the service is off."""
        if not self.enabled:
            return NotImplemented
        try:
            request = self.decode(body)
        except (BadRequest, UnicodeDecodeError) as e:
            with self.lock:
                self.log.append({"error": str(e)})
            return None
        with self.lock:
            self.log.append(request)
            if self.short:
                return b"\x01\x00"
            if self.forced is not None:
                reply = Writer().int32(int(self.forced))
                if self.forced == 0 and request["request"] == "check":
                    name = request["user"] if self.spelling is None else self.spelling
                    reply.int32(0).int32(0).string("").int32(0).string(name)
                return bytes(reply.out)
            if request["request"] == "check":
                return self.check(request)
            return self.create(request)

    @staticmethod
    def decode(body):
        r = Reader(body)
        code = r.int32()
        if code == CHECK:
            req = {"request": "check", "user": r.string(), "password": r.string(), "reserved": r.int32()}
        elif code == CREATE:
            req = {"request": "create", "user": r.string(), "password": r.string(), "full_name": r.string(),
                   "company": r.string(), "email": r.string(), "opt_in": r.byte(), "reserved": r.int32(),
                   "language": r.string()}
        else:
            raise BadRequest("request code %d" % code)
        r.end()
        return req

    def check(self, req):
        account = self.accounts.get(req["user"].casefold())
        if account is None:
            return bytes(Writer().int32(4).out)
        if account["password"] != req["password"]:
            return bytes(Writer().int32(5).out)
        w = Writer().int32(0).int32(17).int32(0).string("reserved").int32(1).string(account["user"])
        return bytes(w.out)

    def create(self, req):
        email = req["email"]
        if req["user"].casefold() in self.accounts:
            code = 2
        elif len(req["password"]) < 4:
            code = 3
        elif any(a["email"].casefold() == email.casefold() for a in self.accounts.values() if a["email"]):
            code = 13
        elif "." not in email.partition("@")[2]:
            code = 14
        else:
            code = 0
            self.accounts[req["user"].casefold()] = {
                "user": req["user"], "password": req["password"], "email": email}
        return bytes(Writer().int32(code).out)
