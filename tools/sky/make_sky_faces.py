#!/usr/bin/python3
"""Makes the four faces of the 3D map's sky box, 256 x 256 JPEG each:

    skyT.jpg   top: the sky overhead, one light blue
    skyB.jpg   bottom: plain pale blue
    skyLR.jpg  right and left, and skyFB.jpg front and back: the sky fading
               from the overhead blue to white at the horizon, with thin
               clouds above it, then pale blue below

    tools/sky/make_sky_faces.py [--out FOLDER]

The side faces are periodic across their width and their top and bottom rows
equal the top and bottom faces, so the box joins at every edge. The images
are written as PPM and turned into JPEG by ImageMagick's convert.
"""

import argparse
import math
import os
import subprocess
import tempfile

SIZE = 256
OVERHEAD = (118, 166, 222)
HORIZON = (246, 249, 252)
BELOW = (206, 224, 240)


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def side_pixel(x, y, phase):
    half = SIZE // 2
    if y >= half:
        return mix(HORIZON, BELOW, min(1.0, (y - half) / (half * 0.25)))
    t = (y / half) ** 1.6
    colour = mix(OVERHEAD, HORIZON, t)
    # Thin clouds: streaks that repeat across the face's width.
    band = math.exp(-((y - 92) / 10.0) ** 2) + 0.6 * math.exp(-((y - 70) / 6.0) ** 2)
    wave = 0.5 + 0.5 * math.sin(2 * math.pi * (x / SIZE * 3 + phase) + 2 * math.sin(2 * math.pi * x / SIZE))
    cloud = max(0.0, min(1.0, band * wave * 0.8))
    return mix(colour, (255, 255, 255), cloud)


def write_face(path, pixel):
    with tempfile.NamedTemporaryFile(suffix=".ppm", delete=False) as f:
        f.write(b"P6 %d %d 255\n" % (SIZE, SIZE))
        for y in range(SIZE):
            f.write(bytes(c for x in range(SIZE) for c in pixel(x, y)))
        ppm = f.name
    try:
        subprocess.run(["convert", ppm, "-strip", "-quality", "90", path], check=True)
    finally:
        os.unlink(ppm)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "resources", "Images"))
    args = parser.parse_args()
    write_face(os.path.join(args.out, "skyT.jpg"), lambda x, y: OVERHEAD)
    write_face(os.path.join(args.out, "skyB.jpg"), lambda x, y: BELOW)
    write_face(os.path.join(args.out, "skyLR.jpg"), lambda x, y: side_pixel(x, y, 0.0))
    write_face(os.path.join(args.out, "skyFB.jpg"), lambda x, y: side_pixel(x, y, 0.37))


if __name__ == "__main__":
    main()
