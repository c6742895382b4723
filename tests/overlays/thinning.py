#!/usr/bin/env python3
"""Replays the thinning of track sections from the rule alone and compares.

  thinning.py FILE   FILE: JSON {"tolerance": t, "sections": [{"xy": [[x, y], ...], "kept": [i, ...]}]}

A point P between A and B may go when |P - A|^2 <= t, or when it projects
onto the segment A-B (0 <= (B - A).(P - A) <= |B - A|^2) and its squared
distance from the line, ((B - A) x (P - A))^2 / |B - A|^2, is at most t.
One pass walks k = 0, 2, 4, ... while k <= n - 3: keeps in[k], drops in[k+1]
when it is on the line in[k]..in[k+2]; the tail from the last even k + 2 is
kept. Passes repeat until one drops nothing. Prints JSON {"ok": bool, ...}.
"""
import json
import sys


def on_line(p, a, b, t):
    px, py = p[0] - a[0], p[1] - a[1]
    if px * px + py * py <= t:
        return True
    bx, by = b[0] - a[0], b[1] - a[1]
    length2 = bx * bx + by * by
    dot = bx * px + by * py
    if dot < 0 or dot > length2 or length2 == 0:
        return False
    cross = bx * py - by * px
    return cross * cross / length2 <= t


def one_pass(v, xy, t):
    out = []
    n = len(v)
    k = 0
    while k <= n - 3:
        out.append(v[k])
        if not on_line(xy[v[k + 1]], xy[v[k]], xy[v[k + 2]], t):
            out.append(v[k + 1])
        k += 2
    out.extend(v[k:])
    return out


def thin(xy, t):
    v = list(range(len(xy)))
    while True:
        w = one_pass(v, xy, t)
        if len(w) == len(v):
            return v
        v = w


def main(path):
    with open(path) as f:
        data = json.load(f)
    t = data["tolerance"]
    for i, s in enumerate(data["sections"]):
        expected = thin(s["xy"], t)
        if expected != s["kept"]:
            print(json.dumps({"ok": False, "section": i, "expected": expected, "kept": s["kept"]}))
            return
        if expected[0] != 0 or expected[-1] != len(s["xy"]) - 1:
            print(json.dumps({"ok": False, "section": i, "ends": expected}))
            return
    print(json.dumps({"ok": True}))


if __name__ == "__main__":
    main(sys.argv[1])
