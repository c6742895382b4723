#!/usr/bin/env python3
"""Where a start goes: the program and the same build's bare Material window
started in turn, each line of their standard error stamped with the time
since the process was started, and the median of each phase printed.

Each process runs on a profile of its own that one uncounted first start
fills (shader caches warm, the program's charts installed), with Qt's scene
graph logging on. The phases, as far as each process has them:

    first line    the first message (libraries loaded, the application made)
    rhi           the scene graph chose its graphics back end (first window)
    render loop   the render loop is made (the graphics driver probed)
    expose        the program's window was first exposed (its first layout)
    chart open    the first map view's chart opened
    layout        the first layout pass ended
    sync          the first frame's scene synchronised
    first frame   the first frame was rendered and swapped
    end           "first complete chart frame" (the program) or "first
                  frame" (the bare window)

Run it under the display to measure (Xvfb with a window manager) and with
the cores to use, e.g.

    taskset -c 2-7 tools/startup_phases.py build-bench/orvanta \\
        build-bench/bench/bare_window --runs 5

QT_QUICK_BACKEND=software in the environment measures the software scene
graph. --line-times prints each process's stamped lines of the last run.
"""
import argparse
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

RULES = "ov.*.debug=true;qt.scenegraph.general=true;qt.scenegraph.time.renderloop=true"

PHASES = [
    ("first line", lambda l: True),
    ("rhi", lambda l: "Using QRhi" in l or "software" in l and "qt.scenegraph.general" in l),
    ("render loop", lambda l: "render loop" in l and "qt.scenegraph.general" in l),
    ("expose", lambda l: "first expose" in l),
    ("chart open", lambda l: "chart opened in a map view" in l),
    ("layout", lambda l: "layout pass:" in l),
    ("sync", lambda l: "polishAndSync: start" in l or "syncAndRender: start" in l),
    ("first frame", lambda l: re.search(r"frame rendered in [1-9]", l) is not None),
    ("end", lambda l: "first complete chart frame" in l or l.rstrip().endswith("first frame")),
]


def start(argv, end_line, home, limit_s=30.0):
    """Runs argv until its standard error holds end_line; returns the lines,
    each with the milliseconds since the start, and the time of the end line
    (None when it did not come)."""
    env = dict(os.environ)
    env.update({
        "QT_LOGGING_RULES": RULES,
        "QT_MESSAGE_PATTERN": "%{category}: %{message}",
        "ORVANTA_INSTANCE_KEY": "startup-phases",
    })
    for name in ("HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
        env[name] = os.path.join(home, name)
    for name in ("MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR"):
        env.pop(name, None)
    if env.get("DISPLAY") or env.get("WAYLAND_DISPLAY"):
        env.pop("QT_QPA_PLATFORM", None)
    t0 = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    lines, pending, end = [], b"", None
    try:
        while end is None and time.monotonic() - t0 < limit_s:
            ready, _, _ = select.select([process.stderr], [], [], 0.2)
            if not ready:
                if process.poll() is not None:
                    break
                continue
            chunk = os.read(process.stderr.fileno(), 65536)
            if not chunk:
                break
            now = (time.monotonic() - t0) * 1000
            pending += chunk
            while b"\n" in pending:
                raw, pending = pending.split(b"\n", 1)
                line = raw.decode(errors="replace")
                lines.append((now, line))
                if end is None and end_line in line:
                    end = now
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return lines, end


def phases(lines):
    found = {}
    for name, test in PHASES:
        hit = next((t for t, l in lines if test(l)), None)
        if hit is not None:
            found[name] = hit
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("bare_window")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--line-times", action="store_true")
    args = parser.parse_args()

    kinds = [
        ("program", [args.program], "first complete chart frame"),
        ("material window", [args.bare_window, "material"], "first frame"),
    ]
    homes = {name: tempfile.mkdtemp(prefix="phases-") for name, _, _ in kinds}
    results = {name: [] for name, _, _ in kinds}
    last = {}
    try:
        for name, argv, end_line in kinds:
            if start(argv, end_line, homes[name])[1] is None:
                sys.exit(f"{name}: no \"{end_line}\" within 30 s")
        for run in range(args.runs):
            order = kinds if run % 2 == 0 else list(reversed(kinds))
            for name, argv, end_line in order:
                lines, end = start(argv, end_line, homes[name])
                if end is None:
                    sys.exit(f"{name}: no \"{end_line}\" within 30 s")
                results[name].append(phases(lines))
                last[name] = lines
    finally:
        for home in homes.values():
            shutil.rmtree(home, ignore_errors=True)

    print(f"medians of {args.runs} alternating starts, ms from the process start")
    print(f"{'phase':14s}" + "".join(f"{name:>18s}" for name, _, _ in kinds))
    for phase, _ in PHASES:
        cells = []
        for name, _, _ in kinds:
            values = [r[phase] for r in results[name] if phase in r]
            cells.append(f"{statistics.median(values):18.1f}" if len(values) == args.runs else f"{'-':>18s}")
        print(f"{phase:14s}" + "".join(cells))
    if args.line_times:
        for name, lines in last.items():
            print(f"\n{name}, last start:")
            for t, l in lines:
                print(f"{t:9.1f}  {l}")


if __name__ == "__main__":
    main()
