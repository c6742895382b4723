"""The engagement event service as the rig plays it ("/cgi-bin/licapp.cgi",
beside the account service on the same path).

A request is a typed stream of exactly two little-endian int32s: the request
code 0x00010017 and the event code. The reader here checks both the code and
the length; a body that starts with the code but is not exactly one such
request is answered with HTTP 400 and logged as an error. Any other request
code is left to the account service. The service answers an empty body: the
program reads no reply.

Commands (the rig's JSON lines, {"cmd": "engagement", "op": ...}):
  log      -> {"ok": true, "log": [{"event": n} or {"error": text}, ...]}
  reset    forget the log
"""

import struct
import threading

PATH = "/cgi-bin/licapp.cgi"
EVENT = 0x00010017


class EngagementService:
    def __init__(self):
        self.lock = threading.Lock()
        self.log = []

    def command(self, cmd):
        op = cmd.get("op")
        with self.lock:
            if op == "log":
                return {"ok": True, "log": list(self.log)}
            if op == "reset":
                self.log = []
                return {"ok": True}
        return {"ok": False, "error": "unknown engagement op"}

    def answer(self, body):
        """b"" for an event, None for a malformed one, NotImplemented for a
        body that is no engagement request."""
        if len(body) < 4 or struct.unpack_from("<i", body, 0)[0] != EVENT:
            return NotImplemented
        with self.lock:
            if len(body) != 8:
                self.log.append({"error": "%d bytes, not 8" % len(body)})
                return None
            self.log.append({"event": struct.unpack_from("<i", body, 4)[0]})
        return b""
