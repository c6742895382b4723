// ov-chartmaker: turns a georeferenced image of at most 128 colours into a
// single-file ZTL chart.
//
//   ov-chartmaker --image solent.png --points solent.points --out solent.ztl
//       --title "Solent" --outline solent.outline
//
// The points file holds control points "x y lat lon" (chart pixels, degrees),
// one a line; the georeference is a least-squares cubic fit of them both
// ways, refused when it misses a point by more than --max-residual pixels
// (unless --force). The outline file holds "lat lon" lines. Latitudes lie
// within ±90 and longitudes within ±180; a chart across the 180th meridian
// may instead give all its longitudes within 0..360. Texts are UTF-8 and must
// have a Latin-1 form. Each tile is stored in the smallest form unless
// --encoding forces one. Every option is checked before the image is read.
#include "chartmaker/CubicFit.h"
#include "chartmaker/Zt3Command.h"
#include "chartmaker/ZtlWriter.h"
#include "core/formatMessage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>
#include <unordered_map>
#include <vector>

using namespace chartmaker;

namespace {

// Default for --max-residual.
constexpr double kDefaultMaxResidual = 2.0; // pixels

// Returns exit status 1, so `return fail(...)` ends main with the message shown.
int fail(const QString &what)
{
    std::fprintf(stderr, "ov-chartmaker: %s\n", qPrintable(what));
    return 1;
}

// One line of numbers from a points or outline file.
struct NumberLine
{
    // The line number counted from 1, skipped lines included, so messages match what an editor
    // shows.
    int line = 0;
    std::vector<double> v;
};

// Reads the lines of `columns` numbers of the file given to --`option`;
// empty lines and lines starting with '#' are skipped. False with the file,
// the line and the reason in `error`.
bool readNumbers(const QCommandLineParser &parser, const char *option, int columns, std::vector<NumberLine> &rows,
                 QString &error)
{
    const QString path = parser.value(option);
    const QString where = QString("--%1 %2").arg(option, path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = where + ": cannot read it: " + file.errorString();
        return false;
    }
    int number = 0;
    while (!file.atEnd()) {
        // Trimmed first, so an indented '#' still marks a comment line.
        const QByteArray text = file.readLine().trimmed();
        ++number;
        if (text.isEmpty() || text.startsWith('#'))
            continue;
        std::istringstream s(text.toStdString());
        s.imbue(std::locale::classic()); // '.' whatever locale the program or a library set
        // Exactly `columns` values are read, in order.
        NumberLine row{number, std::vector<double>(size_t(columns))};
        for (auto &x : row.v)
            s >> x;
        // Fails when a value is missing or not a number, or when text follows the last value: "1 2
        // 3" fails for 4 columns, and so does "1 2 3 4 5".
        if (s.fail() || !(s >> std::ws).eof()) {
            error = QString("%1, line %2: \"%3\" is not %4 numbers").arg(where)
                        .arg(number)
                        .arg(QString::fromUtf8(text))
                        .arg(columns);
            return false;
        }
        rows.push_back(std::move(row));
    }
    // atEnd can also end the loop on a read error, so the error is checked here.
    if (file.error() != QFileDevice::NoError) {
        error = where + ": cannot read it: " + file.errorString();
        return false;
    }
    return true;
}

// Latitudes within ±90; longitudes within ±180, or all within 0..360 for a
// chart that continues east past the 180th meridian. `lat` and `lon` are the
// columns of the position. False with the file, the line and the reason.
bool checkPositions(const std::vector<NumberLine> &rows, size_t lat, size_t lon, const QString &where,
                    QString &error)
{
    // The first pass picks the longitude range. Longitudes over 180 with none below 0 give 0..360;
    // anything else gives -180..180. For example, 179.5 and 181 pass under 0..360, while 181
    // alongside -1 fails under -180..180.
    bool eastOf180 = false, west = false;
    for (const auto &r : rows) {
        eastOf180 = eastOf180 || r.v[lon] > 180;
        west = west || r.v[lon] < 0;
    }
    const double lonMin = eastOf180 && !west ? 0 : -180, lonMax = lonMin + 360;
    for (const auto &r : rows) {
        // Every number on the line must be finite, before any range check.
        for (double x : r.v)
            if (!std::isfinite(x)) {
                error = QString("%1, line %2: %3 is not a finite number").arg(where).arg(r.line).arg(x);
                return false;
            }
        QString reason;
        if (!(r.v[lat] >= -90 && r.v[lat] <= 90))
            reason = QString("latitude %1 is outside -90..90").arg(r.v[lat], 0, 'g', 10);
        else if (!(r.v[lon] >= lonMin && r.v[lon] <= lonMax))
            reason = QString("longitude %1 is outside -180..180%2")
                         .arg(r.v[lon], 0, 'g', 10)
                         .arg(west ? " (the file has longitudes west of 0, so none may pass 180)" : "");
        if (!reason.isEmpty()) {
            error = QString("%1, line %2: %3").arg(where).arg(r.line).arg(reason);
            return false;
        }
    }
    return true;
}

// An unset option leaves `out` at its default. Base 0 accepts "0x10" as 16 and "010" as 8.
bool readNumberOption(const QCommandLineParser &parser, const char *option, uint32_t &out, QString &error)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    out = parser.value(option).toUInt(&ok, 0);
    if (!ok)
        error = QString("--%1: \"%2\" is not a number (decimal, 0x hexadecimal or 0 octal, below 2^32)")
                    .arg(option, parser.value(option));
    return ok;
}

// Every option that needs no file: texts, forms, numbers and the shift.
bool readOptions(const QCommandLineParser &parser, ZtlChart &chart, double &maxResidual, QString &error)
{
    // These three options are needed before anything else is checked.
    for (const char *option : {"image", "points", "out"})
        if (!parser.isSet(option)) {
            error = QString("--%1 is required (--image, --points and --out are)").arg(option);
            return false;
        }

    if (parser.isSet("shift")) {
        // Exactly two comma-separated parts are needed. The flags stay false otherwise, so a
        // malformed value is caught by the check below.
        const QStringList parts = parser.value("shift").split(',');
        bool okLat = false, okLon = false;
        if (parts.size() == 2) {
            chart.latShift = parts[0].toDouble(&okLat);
            chart.lonShift = parts[1].toDouble(&okLon);
        }
        if (!okLat || !okLon || !std::isfinite(chart.latShift) || !std::isfinite(chart.lonShift)) {
            error = QString("--shift: \"%1\" is not dlat,dlon in degrees").arg(parser.value("shift"));
            return false;
        }
        chart.hasShift = true;
    }

    // Unset text options stay empty, and writeZtl records an empty text as offset 0.
    const std::pair<const char *, std::string *> texts[] = {
        {"title", &chart.titleFirst}, {"title2", &chart.titleSecond}, {"id", &chart.identifier},
        {"edition", &chart.edition},  {"revision", &chart.revision},  {"copyright", &chart.copyright},
        {"scale", &chart.scaleText},  {"depths", &chart.depthUnits},  {"heights", &chart.heightUnits},
        {"name", &chart.name},        {"map-type", &chart.mapType},   {"assoc", &chart.assocName},
        {"download-address", &chart.downloadAddress}};
    for (const auto &[option, field] : texts)
        if (parser.isSet(option) && !utf8ToLatin1(parser.value(option).toStdString(), *field)) {
            error = QString("--%1: \"%2\" has a character without a Latin-1 form").arg(option, parser.value(option));
            return false;
        }

    // The same names as encodingName prints.
    const std::pair<const char *, TileEncoding> forms[] = {{"smallest", TileEncoding::Smallest},
                                                           {"fill", TileEncoding::Fill},
                                                           {"huffman", TileEncoding::Huffman},
                                                           {"run-length", TileEncoding::RunLength},
                                                           {"packed", TileEncoding::Packed}};
    if (parser.isSet("encoding")) {
        const std::string wanted = parser.value("encoding").toStdString();
        const auto it = std::find_if(std::begin(forms), std::end(forms),
                                     [&](const auto &f) { return wanted == f.first; });
        if (it == std::end(forms)) {
            error = QString("--encoding: unknown form \"%1\" (smallest, fill, huffman, run-length or packed)")
                        .arg(parser.value("encoding"));
            return false;
        }
        chart.encoding = it->second;
    }
    // readNumberOption fills `error` itself on failure.
    if (!readNumberOption(parser, "flags", chart.flags, error) ||
        !readNumberOption(parser, "version-word", chart.version, error))
        return false;

    maxResidual = kDefaultMaxResidual;
    if (parser.isSet("max-residual")) {
        bool ok = false;
        maxResidual = parser.value("max-residual").toDouble(&ok);
        // The negated comparison also rejects NaN.
        if (!ok || !(maxResidual > 0) || !std::isfinite(maxResidual)) {
            error = QString("--max-residual: \"%1\" is not a positive number of pixels")
                        .arg(parser.value("max-residual"));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Makes a ZTL chart from a georeferenced image of at most 128 colours.");
    parser.addHelpOption();
    const QList<QCommandLineOption> options = {
        {"image", "Image (PNG) of at most 128 colours.", "file"},
        {"points", "Control points: x y lat lon per line.", "file"},
        {"out", "The chart file to write.", "file"},
        {"outline", "Outline points: lat lon per line.", "file"},
        {"title", "Title (first choice).", "text"},
        {"title2", "Title (second choice).", "text"},
        {"id", "Chart identifier.", "text"},
        {"edition", "Edition date text.", "text"},
        {"revision", "Revision date text.", "text"},
        {"copyright", "Copyright notice.", "text"},
        {"scale", "Scale text.", "text"},
        {"depths", "Depth units.", "text"},
        {"heights", "Height units.", "text"},
        {"name", "Name string.", "text"},
        {"map-type", "Map type text.", "text"},
        {"assoc", "Name of the associated data.", "text"},
        {"download-address", "Chunk server address.", "text"},
        {"shift", "Datum shift \"dlat,dlon\" in degrees added to positions of the georeference.", "shift"},
        {"encoding", "smallest (default), fill, huffman, run-length or packed.", "form"},
        {"flags", "Header flags word.", "number"},
        {"version-word", "Version word (revision | kind << 24).", "number"},
        {"stats", "Print the number of tiles in each stored form."},
        {"max-residual",
         QString("The most pixels by which the fit may miss a control point (default %1).").arg(kDefaultMaxResidual),
         "pixels"},
        {"force", "Write the chart even when the fit misses a control point by more than --max-residual."},
    };
    parser.addOptions(options);
    // Must come before process(), or the parser would reject the --zt3 options.
    addZt3Options(parser);
    parser.process(app);

    // Options first, then the files: a mistake in either shows before any
    // work is done.
    ZtlChart chart;
    double maxResidual = 0;
    Zt3Options zt3;
    QString error;
    if (!readOptions(parser, chart, maxResidual, error) || !readZt3Options(parser, zt3, error))
        return fail(error);

    const QString pointsWhere = "--points " + parser.value("points");
    std::vector<NumberLine> rows;
    // Points are x, y, lat, lon, so lat and lon are columns 2 and 3.
    if (!readNumbers(parser, "points", 4, rows, error) || !checkPositions(rows, 2, 3, pointsWhere, error))
        return fail(error);
    // Each cubic has ten coefficients, so fewer than ten points cannot determine it.
    if (rows.size() < 10)
        return fail(QString("%1: a cubic fit needs at least 10 control points, the file has %2")
                        .arg(pointsWhere)
                        .arg(rows.size()));
    std::vector<ControlPoint> points;
    for (const auto &r : rows)
        points.push_back({r.v[0], r.v[1], r.v[2] - chart.latShift, r.v[3] - chart.lonShift});

    if (parser.isSet("outline")) {
        std::vector<NumberLine> outline;
        if (!readNumbers(parser, "outline", 2, outline, error) ||
            !checkPositions(outline, 0, 1, "--outline " + parser.value("outline"), error))
            return fail(error);
        // Stored in the chart's own datum, like the georeference.
        for (const auto &r : outline)
            chart.outline.emplace_back(r.v[0] - chart.latShift, r.v[1] - chart.lonShift);
    }

    QImageReader reader(parser.value("image"));
    QImage image = reader.read();
    if (image.isNull())
        return fail(QString("--image %1: cannot read it: %2").arg(parser.value("image"), reader.errorString()));
    // RGB32 gives one 32-bit word per pixel; the mask below drops the top byte.
    image = image.convertToFormat(QImage::Format_RGB32);

    // Each pixel's palette index, palette entries in order of first
    // appearance. Charts are long runs of one colour: a pixel like the one
    // before it needs no look-up.
    std::unordered_map<uint32_t, unsigned char> index;
    std::vector<unsigned char> indexed(size_t(image.width()) * size_t(image.height()));
    int used = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
        unsigned char *out = indexed.data() + size_t(y) * size_t(image.width());
        uint32_t last = 0;
        unsigned char lastIndex = 0;
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t rgb = line[x] & 0xFFFFFF;
            // x == 0 forces a look-up at the start of each row, because `last` is reset per row.
            if (x == 0 || rgb != last) {
                auto it = index.find(rgb);
                if (it == index.end()) {
                    // Refused when a 129th distinct colour appears.
                    if (used == 128)
                        return fail(
                            QString("--image %1: the image has more than 128 colours").arg(parser.value("image")));
                    it = index.emplace(rgb, static_cast<unsigned char>(used)).first;
                    chart.palette[size_t(used++)] = rgb;
                }
                last = rgb;
                lastIndex = it->second;
            }
            out[x] = lastIndex;
        }
    }
    // Unused slots repeat entry 0. The blend table searches only the first `used` entries, so a
    // mix never maps to an unused slot.
    for (int i = used; i < 128; ++i)
        chart.palette[size_t(i)] = chart.palette[0];
    chart.blend = nearestMixTable(chart.palette, used);

    // Rounded up to whole tiles: an image 1000 pixels wide gives 16 tiles, 1024 pixels, with 24
    // padding columns.
    chart.widthTiles = (image.width() + 63) / 64;
    chart.heightTiles = (image.height() + 63) / 64;
    const int width = chart.widthTiles * 64, height = chart.heightTiles * 64;
    chart.pixels.resize(size_t(width) * size_t(height));
    // Edge pixels are repeated into the padding of a partial last tile.
    for (int y = 0; y < height; ++y) {
        // Rows below the image repeat its last row, and columns to the right repeat each row's
        // last pixel.
        const unsigned char *in = indexed.data() + size_t(std::min(y, image.height() - 1)) * size_t(image.width());
        unsigned char *out = chart.pixels.data() + size_t(y) * size_t(width);
        std::copy(in, in + image.width(), out);
        std::fill(out + image.width(), out + width, in[image.width() - 1]);
    }

    FitResiduals fit;
    if (!fitGeoreference(points, chart.georef, fit))
        return fail(pointsWhere + ": the control points do not determine a cubic georeference "
                                  "(they need to spread over the chart, not lie on a few lines)");
    std::fputs(stringprintf("ov-chartmaker: %d x %d tiles, %d colours, cubic fit within %.4f px and %.2e degrees\n",
                            chart.widthTiles, chart.heightTiles, used, fit.maxPixelError, fit.maxDegreeError)
                   .c_str(),
               stderr);
    // The negated comparison treats a NaN residual as a miss.
    if (!(fit.worstPixels <= maxResidual)) {
        // `points` was built from `rows` in the same order, so the worst point's index finds its
        // line here.
        const NumberLine &worst = rows[fit.worstPoint];
        const QString miss = QString("%1, line %2 (%3 %4 %5 %6): the fit misses this point by %7 pixels, more than "
                                     "--max-residual %8")
                                 .arg(pointsWhere)
                                 .arg(worst.line)
                                 .arg(worst.v[0], 0, 'g', 12)
                                 .arg(worst.v[1], 0, 'g', 12)
                                 .arg(worst.v[2], 0, 'g', 12)
                                 .arg(worst.v[3], 0, 'g', 12)
                                 .arg(fit.worstPixels, 0, 'f', 2)
                                 .arg(maxResidual);
        if (!parser.isSet("force"))
            return fail(miss + "; check the point, or give --force to write the chart anyway");
        std::fprintf(stderr, "ov-chartmaker: warning: %s; written anyway (--force)\n", qPrintable(miss));
    }

    // With --zt3, the chunked pair is written instead of the plain chart, and --stats prints
    // nothing.
    if (zt3Requested(parser))
        return writeChunkedChart(parser, chart, zt3, error) ? 0 : fail(error);

    std::vector<unsigned char> bytes;
    ZtlStats stats;
    // The pixel size was set to match above, so this failure can only come from the 32-bit offset
    // limit.
    if (!writeZtl(chart, bytes, &stats))
        return fail("cannot lay out the chart: it passes the 4 GiB a chart file can address");
    QSaveFile out(parser.value("out"));
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()) ||
        !out.commit())
        return fail(QString("--out %1: cannot write it: %2").arg(parser.value("out"), out.errorString()));
    // Printed only after the file is committed, one line per form that occurs.
    if (parser.isSet("stats"))
        for (const auto &[form, count] : stats.tiles)
            std::printf("%s %d tiles, %d stored\n", encodingName(form), count, stats.stored[form]);
    return 0;
}
