#!/usr/bin/python3
"""Every built-in height tile against its sources, read on their own.

    check_terrain_heights.py <source tree>

Each sample of every height tile in resources/elev/terrarium is decoded from
the PNG by GDAL's PNG driver and compared with the height of its source at
the sample's own position (the north-west corner of its pixel in the level's
world image, turned into latitude and longitude by PROJ), interpolated
bilinearly between the four grid nodes round it:
- ETOPO5's nodes as GDAL's netCDF driver reads them (i / 12 degrees east of
  Greenwich, i = 0 to 4319, the column after 4319 being 0 again, and
  90 - j / 12 degrees north);
- within the Jacksboro DEM's bounds, the DEM's cell centres as numpy loads
  them (the outermost row and column stretched to the bounds).
A sample passes when it is within half a metre of its source, the rounding
to whole metres. The check says how many tiles and samples it compared, and
how many lie on each side of 0 and of 180 degrees.
"""
import glob
import os
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()

ETOPO5 = "/usr/share/ferret-vis/data/etopo5.cdf"
JACKSBORO = "/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz"
HALF_WORLD = 20037508.342789244
# Whole metres, and what float arithmetic adds to it.
TOLERANCE = 0.5 + 1e-6


def etopo5():
    band = gdal.Open('NETCDF:"%s":ROSE' % ETOPO5)
    nodes = band.ReadAsArray().astype(np.float64)
    # GDAL gives the rows from the north: row j at 90 - j / 12 degrees.
    assert nodes.shape == (2161, 4320), nodes.shape
    assert band.GetGeoTransform()[3] > 90 and band.GetGeoTransform()[5] < 0
    return nodes


def etopo5_at(nodes, lat, lon):
    x = np.mod(lon, 360.0) * 12
    y = (90.0 - lat) * 12
    i0 = np.floor(x).astype(np.int64)
    j0 = np.floor(y).astype(np.int64)
    fx, fy = x - i0, y - j0
    i0 %= 4320
    i1 = (i0 + 1) % 4320
    top = nodes[j0, i0] * (1 - fx) + nodes[j0, i1] * fx
    bottom = nodes[j0 + 1, i0] * (1 - fx) + nodes[j0 + 1, i1] * fx
    return top * (1 - fy) + bottom * fy


class Dem:
    def __init__(self):
        dem = np.load(JACKSBORO)
        self.heights = dem["elevation"].astype(np.float64)
        self.west, self.east = float(dem["xmin"]), float(dem["xmax"])
        # "ymin" is the north edge, row 0 the northern row.
        self.north, self.south = float(dem["ymin"]), float(dem["ymax"])
        rows, columns = self.heights.shape
        self.dx = (self.east - self.west) / columns
        self.dy = (self.north - self.south) / rows

    def inside(self, lat, lon):
        return (lon >= self.west) & (lon < self.east) & (lat <= self.north) & (lat > self.south)

    def at(self, lat, lon):
        rows, columns = self.heights.shape
        x = np.clip((lon - self.west) / self.dx - 0.5, 0, columns - 1)
        y = np.clip((self.north - lat) / self.dy - 0.5, 0, rows - 1)
        i0 = np.minimum(np.floor(x).astype(np.int64), columns - 2)
        j0 = np.minimum(np.floor(y).astype(np.int64), rows - 2)
        fx, fy = x - i0, y - j0
        h = self.heights
        top = h[j0, i0] * (1 - fx) + h[j0, i0 + 1] * fx
        bottom = h[j0 + 1, i0] * (1 - fx) + h[j0 + 1, i0 + 1] * fx
        return top * (1 - fy) + bottom * fy


def sample_positions(transform, level, column, row):
    """Latitude and longitude of the tile's 256 x 256 samples, by PROJ."""
    metres = 2 * HALF_WORLD / (256 << level)
    x = (column * 256 + np.arange(256)) * metres - HALF_WORLD
    y = HALF_WORLD - (row * 256 + np.arange(256)) * metres
    xs, ys = np.meshgrid(x, y)
    points = transform.TransformPoints(np.column_stack([xs.ravel(), ys.ravel()]))
    lonlat = np.array(points)[:, :2]
    return lonlat[:, 1].reshape(256, 256), lonlat[:, 0].reshape(256, 256)


def tile_heights(path):
    ds = gdal.Open(path)
    assert ds.GetDriver().ShortName == "PNG" and ds.RasterXSize == 256 and ds.RasterYSize == 256, path
    r, g, b = (ds.GetRasterBand(k).ReadAsArray().astype(np.float64) for k in (1, 2, 3))
    return r * 256 + g - 32768 + b / 256


def main():
    root = sys.argv[1]
    for path in (ETOPO5, JACKSBORO):
        if not os.path.exists(path):
            print("%s is missing: install ferret-datasets and python-matplotlib-data (scripts/packages.txt)" % path)
            return 1
    nodes = etopo5()
    dem = Dem()
    mercator, geographic = osr.SpatialReference(), osr.SpatialReference()
    mercator.ImportFromEPSG(3857)
    geographic.ImportFromEPSG(4326)
    geographic.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    transform = osr.CoordinateTransformation(mercator, geographic)

    folder = os.path.join(root, "resources", "elev", "terrarium")
    files = sorted(glob.glob(os.path.join(folder, "*", "*", "*.png")))
    tiles = samples = bad_tiles = bad_samples = on_dem = 0
    sides = {"west of 180 E": 0, "east of 180 W": 0, "west of 0": 0, "east of 0": 0}
    for path in files:
        level, column, row = (int(p) for p in os.path.relpath(path, folder)[:-4].split(os.sep))
        lat, lon = sample_positions(transform, level, column, row)
        source = etopo5_at(nodes, lat, lon)
        inside = dem.inside(lat, lon)
        if inside.any():
            source[inside] = dem.at(lat[inside], lon[inside])
            on_dem += int(inside.sum())
        error = np.abs(tile_heights(path) - source)
        off = error > TOLERANCE
        tiles += 1
        samples += error.size
        sides["west of 180 E"] += int((lon >= 179).sum())
        sides["east of 180 W"] += int((lon < -179).sum())
        sides["west of 0"] += int(((lon >= -1) & (lon < 0)).sum())
        sides["east of 0"] += int(((lon >= 0) & (lon < 1)).sum())
        if off.any():
            bad_tiles += 1
            bad_samples += int(off.sum())
            y, x = np.unravel_index(np.argmax(error), error.shape)
            print("FAIL: terrarium/%d/%d/%d.png: %d samples off, median %.1f m, worst %.1f m at sample %d,%d "
                  "(%.4f N %.4f E: %.1f m, the source %.1f m)"
                  % (level, column, row, off.sum(), np.median(error[off]), error[y, x], x, y, lat[y, x], lon[y, x],
                     tile_heights(path)[y, x], source[y, x]))
    print("compared %d samples of %d height tiles (%d on the Jacksboro DEM); samples within 1 degree %s"
          % (samples, tiles, on_dem, ", ".join("%s: %d" % kv for kv in sides.items())))
    failures = []
    if tiles != len(files) or tiles == 0 or samples != tiles * 65536:
        failures.append("compared %d tiles of %d" % (tiles, len(files)))
    if min(sides.values()) == 0 or on_dem == 0:
        failures.append("the tiles no longer reach both sides of 0 and 180 degrees and the DEM")
    if bad_tiles:
        failures.append("%d samples of %d tiles differ from their source by more than half a metre"
                        % (bad_samples, bad_tiles))
    for text in failures:
        print("FAIL: " + text)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
