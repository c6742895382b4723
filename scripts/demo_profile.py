#!/usr/bin/env python3
"""Prepares the program's profile "demo" (the program's -profile demo) to
replay a recorded voyage through the "Simulation File" connection.

    scripts/demo_profile.py <voyage file>

The settings are written in the program's own settings format ("Orvane.ini"
in the profile's data folder: "Section:name=escaped value" lines in key
order), and only before the profile's first start: a profile folder that
holds anything is somebody's, used or not, and is left as it is.
"""
import os
import sys
import tempfile

PROFILE = "demo"
ORGANISATION = "Orvane"
SIMULATION_FILE = 74  # the "Simulation File" connection's type id


def data_folder():
    """The folder the program's -profile demo keeps its data in (the
    per-user application data location: XDG_DATA_HOME, by default
    ~/.local/share, then organisation and profile)."""
    base = os.environ.get("XDG_DATA_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, ORGANISATION, PROFILE)


def escape(text):
    """The settings file's escaping: ASCII letters, digits and "$-_.!*'()"
    kept, space as '+', every other byte as '%' and two hex digits."""
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c.isascii() and (c.isalnum() or c in "$-_.!*'()"):
            out.append(c)
        elif c == " ":
            out.append("+")
        else:
            out.append("%%%02x" % byte)
    return "".join(out)


def settings_text(voyage):
    pairs = {
        "CDataConnection:gps_connection_type": "0x%x" % SIMULATION_FILE,
        "CNMEASimulation:filename": voyage,
    }
    return "".join("%s=%s\n" % (key, escape(pairs[key])) for key in sorted(pairs))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    voyage = os.path.abspath(sys.argv[1])
    if not os.path.isfile(voyage):
        print("demo_profile: no voyage file at %s" % voyage, file=sys.stderr)
        return 1
    folder = data_folder()
    if os.path.lexists(folder) and (not os.path.isdir(folder) or os.listdir(folder)):
        return 0
    os.makedirs(folder, mode=0o700, exist_ok=True)
    # A whole file or none: written aside, flushed, then renamed into place.
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=".Orvane.ini.")
    with os.fdopen(fd, "w", newline="\n") as f:
        f.write(settings_text(voyage))
        f.flush()
        os.fsync(f.fileno())
    os.rename(temporary, os.path.join(folder, "Orvane.ini"))
    print("demo_profile: the profile \"%s\" replays %s" % (PROFILE, voyage))
    return 0


if __name__ == "__main__":
    sys.exit(main())
