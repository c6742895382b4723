#!/usr/bin/env python3
"""Local HTTP and HTTPS test server for the network tests (standard library only).

Serves a fixture folder on 127.0.0.1 with GET, HEAD and byte ranges, records
every request, serves large "virtual" files whose bytes are computed from
their offset, and can be told to misbehave. It listens on free ports and
reports them; it never binds anything but 127.0.0.1.

Run as a child process: the first line on stdout is a JSON object
  {"http_port": N, "https_port": N, "ca_cert": PATH, "names": [...]}
then every JSON line on stdin is a command, answered by one JSON line:
  {"cmd": "fault", ...rule...}      add a fault rule (see Fault below)
  {"cmd": "virtual", "path": P, "size": N, "sliced": bool}
  {"cmd": "requests"}               -> {"ok": true, "requests": [...]}
  {"cmd": "release", "name": N}     let the requests held under that name go on
  {"cmd": "account", "op": ...}     the account service (see account_service.py)
  {"cmd": "engagement", "op": ...}  the engagement event service (see engagement_service.py)
  {"cmd": "clear"}                  forget rules and recorded requests, release every hold
  {"cmd": "sync_log"}               -> the decoded cloud sync requests (sync_service.py)
  {"cmd": "sync_store", "user": U}  -> what the sync service keeps for a user
  {"cmd": "sync_reset"}             forget every user of the sync service
  {"cmd": "quit"}
POSTs to /cgi-bin/sync.cgi reach the emulated cloud sync service (sync_service.py)
unless a fixture file lies at that path.
The server stops when stdin closes, so it never outlives its test.

The Python API is the Rig class (a context manager running the same server in
this process): Rig(root).fault(...), .virtual(...), .requests(), .url(path).
"""

import argparse
import base64
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import directions_service  # noqa: E402
import sync_service  # noqa: E402
import account_service  # noqa: E402
import engagement_service  # noqa: E402

SLICE = 1 << 31
BLOCK = 1 << 20


def virtual_byte(offset):
    """Byte at `offset` of every virtual file (offsets of the whole file)."""
    return (offset * 7 + (offset >> 20) * 13 + (offset >> 31) * 101) & 0xFF


def virtual_bytes(start, length):
    """virtual_byte over [start, start + length), built block by block."""
    out = bytearray()
    pos = start
    end = start + length
    while pos < end:
        block_end = min(end, (pos // BLOCK + 1) * BLOCK)
        base = ((pos >> 20) * 13 + (pos >> 31) * 101) & 0xFF
        pattern = bytes(((i * 7 + base) & 0xFF) for i in range(256))
        rot = pos & 0xFF
        n = block_end - pos
        seg = (pattern[rot:] + pattern[:rot]) * (n // 256 + 2)
        out += seg[:n]
        pos = block_end
    return bytes(out)


class Fault:
    """One rule. Matches a path exactly, or as a prefix when it ends in '*'.
    Fields (all optional):
      status: int           reply with this status and a short text body
      ignore_range: bool    answer a range request with 200 and the whole file
      bad_content_range: bool  answer 206 with a Content-Range for other bytes
      short_body: int       announce the full length, send this many bytes, close
      no_content_length: bool  send the body without Content-Length, then close
      stall: float          wait this many seconds before answering
      hold: str             wait until released by name (the "release" command)
      trickle: [n, s]       send the body n bytes at a time, s seconds apart
      drop: bool            close the connection without answering
      drop_after: int       send the headers and this many bytes, then close
      tamper: int           flip every bit of the body byte at this offset
      method: str           only for this method
      range_start: int      only for range requests that start at this byte
      range: str            only for requests with exactly this Range header
      count: int            apply this many times (default: always)
      directions: {...}     answer a POST as the directions service would
                            (see directions_service.py for the options)
    """

    def __init__(self, spec):
        self.spec = dict(spec)
        self.path = self.spec.pop("path", "*")
        self.count = self.spec.pop("count", -1)
        self.method = self.spec.pop("method", None)
        self.range_start = self.spec.pop("range_start", None)
        self.range = self.spec.pop("range", None)

    def matches(self, method, path, range_header):
        if self.count == 0:
            return False
        if self.method and self.method != method:
            return False
        if self.range_start is not None:
            if not (range_header or "").startswith("bytes=%d-" % self.range_start):
                return False
        if self.range is not None and (range_header or "") != self.range:
            return False
        bare = path.split("?", 1)[0]
        if self.path.endswith("*"):
            return bare.startswith(self.path[:-1])
        return bare == self.path


class RigState:
    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.lock = threading.Lock()
        self.faults = []
        self.records = []
        self.virtual = {}  # path -> (size, base offset)
        self.holds = {}  # name -> threading.Event
        self.sent = {}  # path -> body bytes written to clients
        self.stopping = threading.Event()
        self.sync = sync_service.SyncService()
        # The maker's web services the rig plays, by path.
        self.account = account_service.AccountService()
        self.engagement = engagement_service.EngagementService()
        self.services = {account_service.PATH: self.licapp}

    def licapp(self, body):
        # Engagement events and account requests share the service path.
        data = self.engagement.answer(body)
        return self.account.answer(body) if data is NotImplemented else data

    def hold(self, name):
        with self.lock:
            return self.holds.setdefault(name, threading.Event())

    def take_fault(self, method, path, range_header=None):
        with self.lock:
            for f in self.faults:
                if f.matches(method, path, range_header):
                    if f.count > 0:
                        f.count -= 1
                    return f.spec
        return {}

    def add_virtual(self, path, size, sliced):
        with self.lock:
            if not sliced:
                self.virtual[path] = (size, 0)
                return
            k = 0
            while k * SLICE < size or k == 0:
                name = path if k == 0 else "%s.%d" % (path, k)
                self.virtual[name] = (min(SLICE, size - k * SLICE), k * SLICE)
                k += 1

    def command(self, cmd):
        c = cmd.get("cmd")
        if str(c).startswith("sync_"):
            return self.sync.command(cmd)
        if c == "fault":
            spec = {k: v for k, v in cmd.items() if k != "cmd"}
            with self.lock:
                self.faults.insert(0, Fault(spec))
            return {"ok": True}
        if c == "virtual":
            self.add_virtual(cmd["path"], int(cmd["size"]), bool(cmd.get("sliced")))
            return {"ok": True}
        if c == "requests":
            with self.lock:
                return {"ok": True, "requests": list(self.records)}
        if c == "release":
            self.hold(str(cmd.get("name"))).set()
            return {"ok": True}
        if c == "sent":
            with self.lock:
                return {"ok": True, "bytes": self.sent.get(str(cmd.get("path")), 0)}
        if c == "account":
            return self.account.command(cmd)
        if c == "engagement":
            return self.engagement.command(cmd)
        if c == "clear":
            with self.lock:
                self.faults.clear()
                self.records.clear()
                self.sent.clear()
                for event in self.holds.values():
                    event.set()
                self.holds = {}
            return {"ok": True}
        return {"ok": False, "error": "unknown command"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "RigServer/1"

    def log_message(self, fmt, *args):
        pass

    def handle(self):
        try:
            # The TLS handshake runs here, in the connection's own thread: in
            # the listening thread a client that stalls it would hold up
            # every connection after it.
            if isinstance(self.connection, ssl.SSLSocket):
                self.connection.do_handshake()
            super().handle()
        except (ConnectionError, ssl.SSLError, OSError):
            pass

    @property
    def state(self):
        return self.server.rig_state

    def record(self, body):
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": base64.b64encode(body).decode(),
            "tls": isinstance(self.connection, ssl.SSLSocket),
        }
        with self.state.lock:
            self.state.records.append(entry)
        return entry

    def read_body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n > 0 else b""

    def do_GET(self):
        self.serve(self.read_body(), head=False)

    def do_HEAD(self):
        self.serve(self.read_body(), head=True)

    def do_POST(self):
        body = self.read_body()
        entry = self.record(body)
        fault = self.state.take_fault("POST", self.path)
        if self.apply_early_faults(fault):
            return
        target = self.local_path()
        if "status" in fault:
            return self.send_status(fault["status"])
        if "directions" in fault:
            # The directions service: the request as its reader sees it goes
            # into the record, the answer is made from it.
            try:
                mode, points = directions_service.read_request(body)
                decoded = {"mode": mode, "points": [list(p) for p in points]}
            except directions_service.BadRequest as e:
                decoded = {"error": str(e)}
            with self.state.lock:
                entry["directions"] = decoded
            data = directions_service.reply(body, fault["directions"])
            return self.send_body(200, data, fault, {"Content-Type": "text/xml"})
        service = self.state.services.get(self.path.split("?", 1)[0])
        data = service(body) if service else NotImplemented
        if data is None:
            return self.send_status(400)
        if data is not NotImplemented:
            return self.send_body(200, data, fault, {"Content-Type": "application/binary"})
        # A POST to an existing file answers with that file; otherwise it echoes the body.
        if target and os.path.isfile(target):
            with open(target, "rb") as f:
                data = f.read()
        elif self.path.split("?", 1)[0] == sync_service.PATH:
            code, data = self.state.sync.handle(body)
            if code != 200:
                return self.send_status(code)
        else:
            data = body
        self.send_body(200, data, fault, {"Content-Type": "application/binary"})

    def local_path(self):
        bare = self.path.split("?", 1)[0]
        rel = bare.lstrip("/")
        full = os.path.realpath(os.path.join(self.state.root, rel))
        if full != self.state.root and not full.startswith(self.state.root + os.sep):
            return None
        return full

    def apply_early_faults(self, fault):
        if fault.get("drop"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return True
        if "hold" in fault:
            event = self.state.hold(str(fault["hold"]))
            while not event.wait(0.05) and not self.state.stopping.is_set():
                pass
        stall = float(fault.get("stall", 0))
        end = time.monotonic() + stall
        while time.monotonic() < end and not self.state.stopping.is_set():
            time.sleep(0.02)
        return False

    def send_status(self, code):
        body = ("status %d\n" % code).encode()
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def parse_range(self, size):
        value = self.headers.get("Range")
        if not value or not value.startswith("bytes="):
            return None
        first, _, last = value[6:].partition("-")
        try:
            if first == "":
                start = max(0, size - int(last))
                end = size - 1
            else:
                start = int(first)
                end = int(last) if last else size - 1
        except ValueError:
            return None
        end = min(end, size - 1)
        if start > end:
            return "unsatisfiable"
        return start, end

    def serve(self, body, head):
        self.record(body)
        fault = self.state.take_fault(self.command, self.path, self.headers.get("Range"))
        if self.apply_early_faults(fault):
            return
        if "status" in fault:
            return self.send_status(fault["status"])
        bare = self.path.split("?", 1)[0]
        with self.state.lock:
            virtual = self.state.virtual.get(bare)
        if virtual:
            size, base = virtual
            reader = lambda start, n: virtual_bytes(base + start, n)
            fd = None
        else:
            target = self.local_path()
            if not target or not os.path.isfile(target):
                return self.send_status(404)
            fd = os.open(target, os.O_RDONLY)
            size = os.fstat(fd).st_size
            reader = lambda start, n: os.pread(fd, n, start)
        try:
            rng = None if fault.get("ignore_range") else self.parse_range(size)
            if rng == "unsatisfiable":
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            headers = {"Content-Type": "application/octet-stream", "Accept-Ranges": "bytes"}
            if rng:
                start, end = rng
                shown = (start + 1, end + 1) if fault.get("bad_content_range") else (start, end)
                headers["Content-Range"] = "bytes %d-%d/%d" % (shown[0], shown[1], size)
                self.send_stream(206, start, end - start + 1, reader, fd, fault, headers, head)
            else:
                self.send_stream(200, 0, size, reader, fd, fault, headers, head)
        finally:
            if fd is not None:
                os.close(fd)

    def count_sent(self, n):
        bare = self.path.split("?", 1)[0]
        with self.state.lock:
            self.state.sent[bare] = self.state.sent.get(bare, 0) + n

    def send_body(self, code, data, fault, headers):
        self.send_stream(code, 0, len(data), lambda s, n: data[s:s + n], None, fault, headers, False)

    def send_stream(self, code, start, length, reader, fd, fault, headers, head):
        self.send_response(code)
        for k, v in headers.items():
            self.send_header(k, v)
        if fault.get("no_content_length"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        if head:
            return
        if "tamper" in fault:
            at = start + int(fault["tamper"])
            plain = reader

            def reader(s, n):
                data = plain(s, n)
                if s <= at < s + n:
                    data = bytearray(data)
                    data[at - s] ^= 0xFF
                    data = bytes(data)
                return data

            fd = None
        limit = length
        for key in ("short_body", "drop_after"):
            if key in fault:
                limit = min(limit, int(fault[key]))
                self.close_connection = True
        chunk, delay = 1 << 20, 0.0
        if "trickle" in fault:
            chunk, delay = int(fault["trickle"][0]), float(fault["trickle"][1])
        pos = 0
        try:
            if fd is not None and not delay and not isinstance(self.connection, ssl.SSLSocket):
                self.wfile.flush()
                while pos < limit:
                    sent = os.sendfile(self.connection.fileno(), fd, start + pos, min(limit - pos, 1 << 24))
                    if sent <= 0:
                        break
                    pos += sent
                    self.count_sent(sent)
            else:
                while pos < limit and not self.state.stopping.is_set():
                    n = min(chunk, limit - pos)
                    self.wfile.write(reader(start + pos, n))
                    self.wfile.flush()
                    pos += n
                    self.count_sent(n)
                    if delay:
                        time.sleep(delay)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True
            return
        if limit < length:
            self.wfile.flush()
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class RigHTTPServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def make_certificates(workdir, names):
    """A test CA and a server certificate for 127.0.0.1, localhost and `names`."""
    ca_key = os.path.join(workdir, "ca.key")
    ca_crt = os.path.join(workdir, "ca.crt")
    key = os.path.join(workdir, "server.key")
    csr = os.path.join(workdir, "server.csr")
    crt = os.path.join(workdir, "server.crt")
    ext = os.path.join(workdir, "server.ext")
    run = lambda *a: subprocess.run(["openssl", *a], check=True, capture_output=True)
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", ca_key,
        "-out", ca_crt, "-days", "2", "-subj", "/CN=Rig Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out", csr,
        "-subj", "/CN=localhost")
    alt = ["DNS:localhost", "IP:127.0.0.1"] + ["DNS:" + n for n in names]
    with open(ext, "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n" % ",".join(alt))
    run("x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial", "-out", crt, "-days", "2",
        "-extfile", ext)
    return ca_crt, crt, key


class Rig:
    """The server in this process: `with Rig(root, names=[...]) as rig: ...`."""

    def __init__(self, root, names=(), workdir=None, address="127.0.0.1", http_port=0):
        self.state = RigState(root)
        self._own_workdir = workdir is None
        self.workdir = workdir or tempfile.mkdtemp(prefix="rig-")
        self.names = list(names)
        self.ca_cert, cert, key = make_certificates(self.workdir, self.names)
        self.http = RigHTTPServer((address, http_port), Handler)
        self.https = RigHTTPServer(("127.0.0.1", 0), Handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        self.https.socket = ctx.wrap_socket(self.https.socket, server_side=True, do_handshake_on_connect=False)
        for s in (self.http, self.https):
            s.rig_state = self.state
        self.threads = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
                        for s in (self.http, self.https)]
        for t in self.threads:
            t.start()

    @property
    def http_port(self):
        return self.http.server_address[1]

    @property
    def https_port(self):
        return self.https.server_address[1]

    def url(self, path, tls=False):
        return "%s://127.0.0.1:%d%s" % ("https" if tls else "http", self.https_port if tls else self.http_port, path)

    def fault(self, **rule):
        return self.state.command(dict(rule, cmd="fault"))

    def virtual(self, path, size, sliced=False):
        return self.state.command({"cmd": "virtual", "path": path, "size": size, "sliced": sliced})

    def requests(self):
        return self.state.command({"cmd": "requests"})["requests"]

    def release(self, name):
        return self.state.command({"cmd": "release", "name": name})

    def clear(self):
        return self.state.command({"cmd": "clear"})

    def close(self):
        self.state.stopping.set()
        for s in (self.http, self.https):
            s.shutdown()
            s.server_close()
        if self._own_workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", required=True, help="folder served at /")
    ap.add_argument("--names", default="", help="comma-separated extra DNS names for the server certificate")
    ap.add_argument("--address", default="127.0.0.1", help="loopback address the HTTP server listens on")
    ap.add_argument("--http-port", type=int, default=0, help="HTTP port (0: a free one)")
    args = ap.parse_args()
    rig = Rig(args.root, [n for n in args.names.split(",") if n], address=args.address, http_port=args.http_port)
    print(json.dumps({"http_port": rig.http_port, "https_port": rig.https_port, "ca_cert": rig.ca_cert,
                      "names": rig.names}), flush=True)
    try:
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            try:
                cmd = json.loads(line)
            except ValueError:
                print(json.dumps({"ok": False, "error": "bad json"}), flush=True)
                continue
            if cmd.get("cmd") == "quit":
                print(json.dumps({"ok": True}), flush=True)
                break
            print(json.dumps(rig.state.command(cmd)), flush=True)
    finally:
        rig.close()


if __name__ == "__main__":
    main()
