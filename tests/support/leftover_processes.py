#!/usr/bin/env python3
"""Fails when a test of this build tree left a process running.

CTest gives every test of the tree ORVANTA_TEST_TREE=<tree> in its
environment, and whatever a test starts inherits it; this runs after the
tests and looks for processes that still carry it. Processes that are being
taken down get a few seconds to go; any that stay are listed and killed, so
that the next run starts clean.

    leftover_processes.py <build tree> [seconds to wait]
"""
import os
import signal
import sys
import time


def marked(tree):
    """The processes of this user, other than this one, whose environment
    names `tree` as their test tree: {pid: command line}."""
    mark = b"ORVANTA_TEST_TREE=" + os.fsencode(tree)
    me = os.getpid()
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == me:
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                env = f.read().split(b"\0")
            if mark not in env:
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            # Gone meanwhile, or another user's.
            continue
        found[int(entry)] = cmdline
    return found


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    tree = sys.argv[1]
    wait = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    deadline = time.monotonic() + wait
    left = marked(tree)
    while left and time.monotonic() < deadline:
        time.sleep(0.1)
        left = marked(tree)
    if not left:
        print("No process of the tests is left.")
        return 0
    print(f"{len(left)} process(es) started by the tests are still running:")
    for pid, cmdline in sorted(left.items()):
        print(f"  {pid}: {cmdline}")
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return 1


if __name__ == "__main__":
    sys.exit(main())
