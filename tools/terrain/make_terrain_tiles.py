#!/usr/bin/python3
"""Makes the terrain tiles the program ships: height tiles ("terrarium") and
normal tiles ("normal") of the Web Mercator pyramid, as the elevation tile
server serves them, over the demo chart's area plus one tile round it at
levels 1 to 9, and over the Jacksboro DEM's area plus one tile at levels 1
to 11 (the level of its 3-second spacing).

    tools/terrain/make_terrain_tiles.py [--etopo FILE] [--jacksboro FILE]
                                        [--out FOLDER]

Heights come from ETOPO5 (Debian's ferret-datasets: etopo5.cdf, variable ROSE,
a 5-minute grid of land heights and sea-floor depths in metres, longitudes 0
to 360), and within the Jacksboro DEM (python-matplotlib-data's
jacksboro_fault_dem.npz, a 3-second grid of Tennessee in metres whose
"ymin" is its north edge) from that DEM; warped with GDAL (bilinear) to each
tile. Sample (x, y) of a tile is
the height at the north-west corner of pixel (x, y) of the level's world
image, which is how the program's look-up reads it. Height tiles use the
Terrarium encoding (R * 256 + G - 32768 + B / 256 metres, here in whole
metres, ETOPO5's own precision); normal tiles hold
the unit normal of the surface from the heights at the tile's ground spacing,
x east in red, y north in green, z up in blue, each as 128 + 128 * component.

The PNG files are written by this script (zlib level 9, no metadata), so the
same input gives the same bytes: the tests remake them and compare.
"""

import argparse
import math
import os
import struct
import sys
import zlib

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()

ETOPO5 = "/usr/share/ferret-vis/data/etopo5.cdf"
JACKSBORO = "/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz"
JACKSBORO_LEVELS = range(1, 12)
DEMO_LEVELS = range(1, 10)
HALF_WORLD = math.pi * 6378137.0
# The demo chart: west, south, east and its width and height in pixels (a
# Mercator map), from which its north edge follows.
DEMO_WEST, DEMO_SOUTH, DEMO_EAST, DEMO_WPX, DEMO_HPX = -2.05, 50.45, -0.65, 4096, 3072


def mercator_y(lat):
    return math.log(math.tan(math.pi / 4 + math.radians(lat) / 2))


def demo_area():
    y = mercator_y(DEMO_SOUTH) + math.radians(DEMO_EAST - DEMO_WEST) * DEMO_HPX / DEMO_WPX
    north = math.degrees(2 * math.atan(math.exp(y)) - math.pi / 2)
    return DEMO_WEST, DEMO_SOUTH, DEMO_EAST, north


def tile_of(level, lat, lon):
    n = 1 << level
    column = int(math.floor((lon + 180.0) / 360.0 * n))
    row = int(math.floor((1 - math.asinh(math.tan(math.radians(lat))) / math.pi) / 2 * n))
    return min(max(column, 0), n - 1), min(max(row, 0), n - 1)


def pixel_lat(level, y):
    size = 256.0 * (1 << level)
    return math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * y / size))))


def jacksboro(npz):
    """The Jacksboro DEM as a dataset, and its west, south, east, north."""
    dem = np.load(npz)
    heights = dem["elevation"].astype(np.float32)
    west, east = float(dem["xmin"]), float(dem["xmax"])
    # The file's "ymin" is the north edge and row 0 the northern row.
    north, south = float(dem["ymin"]), float(dem["ymax"])
    rows, columns = heights.shape
    ds = gdal.GetDriverByName("MEM").Create("", columns, rows, 1, gdal.GDT_Float32)
    ds.SetGeoTransform([west, (east - west) / columns, 0, north, 0, -(north - south) / rows])
    srs = osr.SpatialReference()
    srs.SetFromUserInput("+proj=longlat +datum=WGS84 +no_defs")
    ds.SetProjection(srs.ExportToWkt())
    band = ds.GetRasterBand(1)
    band.SetNoDataValue(-32768)
    band.WriteArray(heights)
    return ds, (west, south, east, north)


def source(etopo):
    """ETOPO5 as a dataset whose longitudes run from west to east across both
    0 and 180 degrees: the file's columns run from 0 to 360 degrees east, so
    they are put in order from 180 W on and repeated for a degree beyond
    180 W and 180 E, where the tiles' edges and margins reach. Rows within
    the Mercator limit only: the poles have no Mercator y."""
    nodes = gdal.Open('NETCDF:"%s":ROSE' % etopo).ReadAsArray()
    # GDAL gives the rows from the north: node (i, j) is at i / 12 degrees
    # east and 90 - j / 12 north.
    assert nodes.shape == (2161, 4320), nodes.shape
    top = (90 - 86) * 12
    columns = np.arange(-181 * 12, 181 * 12 + 1)
    grid = np.ascontiguousarray(nodes[top:nodes.shape[0] - top, columns % 4320], dtype=np.float32)
    step = 1.0 / 12
    ds = gdal.GetDriverByName("MEM").Create("", grid.shape[1], grid.shape[0], 1, gdal.GDT_Float32)
    ds.SetGeoTransform([(columns[0] - 0.5) * step, step, 0, 90 - (top - 0.5) * step, 0, -step])
    srs = osr.SpatialReference()
    srs.SetFromUserInput("+proj=longlat +datum=WGS84 +no_defs")
    ds.SetProjection(srs.ExportToWkt())
    ds.GetRasterBand(1).WriteArray(grid)
    return ds


def warp_heights(sources, level, column, row, margin):
    """The heights at the pixel corners of a tile, with `margin` extra
    samples round it: an array of (256 + 2 * margin) squared. Each is the
    bilinear interpolation of the four source nodes round the sample's own
    position. Left to itself, GDAL guesses from each source's window how many
    source cells a tile's pixel spans and widens the kernel to average them:
    over a whole-world tile at the low levels, and wherever the DEM covers
    part of a tile, that smoothed heights by tens to thousands of metres. A
    scale of 1 keeps the kernel to the four nodes; the transformation is
    exact rather than approximated along each row."""
    size = 256.0 * (1 << level)
    metres = 2 * HALF_WORLD / size
    count = 256 + 2 * margin
    # Corner (x, y) is the centre of the warped raster's pixel (x, y).
    x0 = (column * 256 - margin - 0.5) * metres - HALF_WORLD
    y0 = HALF_WORLD - (row * 256 - margin - 0.5) * metres
    out = gdal.Warp("", sources, format="MEM", dstSRS="EPSG:3857", width=count, height=count,
                    outputBounds=[x0, y0 - count * metres, x0 + count * metres, y0],
                    resampleAlg="bilinear", outputType=gdal.GDT_Float64, errorThreshold=0,
                    warpOptions=["XSCALE=1", "YSCALE=1"], multithread=False)
    return out.GetRasterBand(1).ReadAsArray().astype(np.float64)


def terrarium(heights):
    # Whole metres: ETOPO5's own precision, and tiles a tenth the size.
    t = np.rint(heights + 32768.0) * 256.0
    t = np.clip(t, 0, 0xFFFFFF).astype(np.int64)
    rgb = np.empty(heights.shape + (3,), dtype=np.uint8)
    rgb[..., 0] = t >> 16
    rgb[..., 1] = (t >> 8) & 0xFF
    rgb[..., 2] = t & 0xFF
    return rgb


def normals(level, row, heights):
    """Unit normals of a tile from heights with one sample round it; the
    ground spacing of a sample row follows its latitude."""
    size = 256.0 * (1 << level)
    spacing = 2 * HALF_WORLD / size
    lats = np.array([pixel_lat(level, row * 256 + y) for y in range(256)])
    ground = spacing * np.cos(np.radians(lats))[:, None]
    dx = (heights[1:-1, 2:] - heights[1:-1, :-2]) / (2 * ground)
    dn = (heights[:-2, 1:-1] - heights[2:, 1:-1]) / (2 * ground)
    nx, ny, nz = -dx, -dn, np.ones_like(dx)
    length = np.sqrt(nx * nx + ny * ny + nz * nz)
    rgb = np.empty((256, 256, 3), dtype=np.uint8)
    for k, c in enumerate((nx, ny, nz)):
        rgb[..., k] = np.clip(np.rint(128 + 128 * c / length), 0, 255).astype(np.uint8)
    return rgb


def png(rgb):
    height, width, _ = rgb.shape
    raw = b"".join(b"\x00" + rgb[y].tobytes() for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def tiles(area, levels):
    west, south, east, north = area
    for level in levels:
        c0, r0 = tile_of(level, north, west)
        c1, r1 = tile_of(level, south, east)
        last = (1 << level) - 1
        for row in range(max(r0 - 1, 0), min(r1 + 1, last) + 1):
            for column in range(max(c0 - 1, 0), min(c1 + 1, last) + 1):
                yield level, row, column


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--etopo", default=ETOPO5)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                       "..", "..", "resources", "elev"))
    parser.add_argument("--jacksboro", default=JACKSBORO)
    args = parser.parse_args()
    dem, dem_area = jacksboro(args.jacksboro)
    # ETOPO5 everywhere, the DEM over it where it has heights.
    sources = [source(args.etopo), dem]
    wanted = sorted(set(tiles(demo_area(), DEMO_LEVELS)) | set(tiles(dem_area, JACKSBORO_LEVELS)))
    count = 0
    for level, row, column in wanted:
        heights = warp_heights(sources, level, column, row, 1)
        name = "%d/%d/%d.png" % (level, column, row)
        write(os.path.join(args.out, "terrarium", name), png(terrarium(heights[1:-1, 1:-1])))
        write(os.path.join(args.out, "normal", name), png(normals(level, row, heights)))
        count += 1
    print("%d height and %d normal tiles in %s" % (count, count, os.path.normpath(args.out)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
