#!/bin/bash
# Makes the topographic chart of the Jacksboro DEM that ships beside the demo
# chart: hypsometric colours under GDAL hill shading (gdaldem), contours every
# 20 m with a heavier one every 100 m (gdal_contour), quantised to 128
# colours and made a ZTL by the chart maker.
#
#   tools/terrain/make_jacksboro_chart.sh <ov-chartmaker> [chart file] [image copy]
#
# Needs GDAL (gdal-bin, python3-gdal), numpy, ImageMagick and the DEM from
# python-matplotlib-data. The same inputs give the same bytes.
set -euo pipefail
# The control points and the outline are data: awk and the GDAL tools
# write their numbers with '.' whatever the locale of the shell it was
# started from.
export LC_ALL=C
HERE=$(dirname "$(realpath "$0")")
MAKER=$(realpath "$1")
CHART=$(realpath "${2:-$HERE/../../resources/elev/charts/jacksboro_topo.ztl}")
COPY=${3:+$(realpath "$3")}
DEM=/usr/share/matplotlib/mpl-data/sample_data/jacksboro_fault_dem.npz
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
export GDAL_PAM_ENABLED=NO

# The DEM (its "ymin" is the north edge) at four times its 3-second spacing,
# and its corners.
/usr/bin/python3 - "$DEM" <<'PY'
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
d = np.load(sys.argv[1])
h = d["elevation"].astype(np.float32)
west, east, north, south = (float(d[k]) for k in ("xmin", "xmax", "ymin", "ymax"))
rows, cols = h.shape
ds = gdal.GetDriverByName("GTiff").Create("dem.tif", cols, rows, 1, gdal.GDT_Float32)
ds.SetGeoTransform([west, (east - west) / cols, 0, north, 0, -(north - south) / rows])
ds.SetProjection("EPSG:4326")
ds.GetRasterBand(1).WriteArray(h)
ds = None
gdal.Warp("fine.tif", "dem.tif", width=cols * 4, height=rows * 4, resampleAlg="cubicspline")
with open("corners", "w") as f:
    f.write("%r %r %r %r %d %d\n" % (west, south, east, north, cols * 4, rows * 4))
PY
read -r west south east north wpx hpx < corners

# Colours from the valley floors to the ridge tops, shaded from the
# north-west; metres per degree of longitude at the middle latitude.
cat > colours.txt <<'TXT'
200 122 166 96
350 168 196 118
500 214 214 150
650 222 196 140
800 196 160 118
950 170 136 108
1100 236 232 226
TXT
gdaldem color-relief -q fine.tif colours.txt relief.tif
gdaldem hillshade -q -s 89500 -z 2 -az 315 -alt 45 fine.tif shade.tif
gdal_contour -q -a metres -i 20 fine.tif contours.gpkg
/usr/bin/python3 <<'PY'
import numpy as np
from osgeo import gdal, ogr
gdal.UseExceptions()
relief = gdal.Open("relief.tif").ReadAsArray().astype(np.float64)
shade = gdal.Open("shade.tif").ReadAsArray().astype(np.float64)
shade[shade == 0] = 181  # the border gdaldem leaves unshaded
rgb = relief * (0.35 + 0.65 * shade / 255.0)
ref = gdal.Open("fine.tif")
for step, colour in ((20, (120, 90, 60)), (100, (80, 50, 30))):
    lines = gdal.GetDriverByName("MEM").Create("", ref.RasterXSize, ref.RasterYSize, 1, gdal.GDT_Byte)
    lines.SetGeoTransform(ref.GetGeoTransform())
    lines.SetProjection(ref.GetProjection())
    gdal.Rasterize(lines, "contours.gpkg", burnValues=[1], where="CAST(metres AS INTEGER) %% %d = 0" % step)
    mask = lines.ReadAsArray() > 0
    for k in range(3):
        rgb[k][mask] = colour[k]
out = gdal.GetDriverByName("MEM").Create("", ref.RasterXSize, ref.RasterYSize, 3, gdal.GDT_Byte)
for k in range(3):
    out.GetRasterBand(k + 1).WriteArray(np.clip(np.rint(rgb[k]), 0, 255).astype(np.uint8))
gdal.Translate("map.png", out, format="PNG")
PY
convert map.png -dither None -colors 128 -strip -define png:exclude-chunks=date,time PNG8:jacksboro_topo.png

# Control points on an 11 x 11 grid and the border, in the image's
# latitude-longitude grid.
awk -v w="$west" -v s="$south" -v e="$east" -v n="$north" -v W="$wpx" -v H="$hpx" 'BEGIN {
    for (i = 0; i <= 10; i++) for (j = 0; j <= 10; j++) {
        x = W * i / 10; y = H * j / 10
        printf "%d %d %.10f %.10f\n", x, y, n - (n - s) * y / H, w + (e - w) * x / W
    }
}' > jacksboro_topo.points
awk -v w="$west" -v s="$south" -v e="$east" -v n="$north" 'BEGIN {
    printf "%.10f %.10f\n%.10f %.10f\n%.10f %.10f\n%.10f %.10f\n", n, w, n, e, s, e, s, w
}' > jacksboro_topo.outline
mkdir -p "$(dirname "$CHART")"
"$MAKER" --image jacksboro_topo.png --points jacksboro_topo.points --outline jacksboro_topo.outline \
    --out "$CHART" --title "Jacksboro Fault, Tennessee" --id "OV-TN-JACKSBORO" --edition "2026-12-15" \
    --copyright "Made from a 3-second DEM with GDAL" --scale "1:50000" --heights "metres" \
    --map-type "Topographic" --assoc "jacksboro_topo"
if [ -n "$COPY" ]; then cp jacksboro_topo.png "$COPY"; fi
echo "made $CHART"
