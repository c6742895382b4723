/*
 * Handles the chart maker's chunked output on the command line. addZt3Options registers the --zt3
 * options and must run before the parser processes the arguments. readZt3Options turns the
 * chunk-number lists and the bad-checksum number into Zt3Options. writeChunkedChart then builds
 * the chunk store and the header-only chart fully in memory before opening either file.
 */
#include "chartmaker/Zt3Command.h"

#include "chartmaker/Zt3Writer.h"

#include <QSaveFile>

#include <cstdio>
#include <tuple>

namespace chartmaker {

namespace {

// Parses a comma-separated list of integers. Empty parts are skipped, so an unset option (empty
// value) gives an empty set and true. It returns false at the first part that is not an integer,
// and the set may already hold the parts before it.
bool numberSet(const QString &text, std::set<int> &out)
{
    for (const QString &part : text.split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        out.insert(part.trimmed().toInt(&ok));
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

void addZt3Options(QCommandLineParser &parser)
{
    parser.addOptions({
        {"zt3", "Write a chunked chart and the chunk server's copy of its ZT3 store here.", "file"},
        {"zt3-absent", "Chunk numbers left out of the store.", "list"},
        {"zt3-blank", "Chunk numbers stored as blank.", "list"},
        {"zt3-bad-checksum", "A chunk number stored with wrong level checksums.", "number"},
    });
}

bool zt3Requested(const QCommandLineParser &parser)
{
    return parser.isSet("zt3");
}

bool readZt3Options(const QCommandLineParser &parser, Zt3Options &options, QString &error)
{
    // Both list options are read the same way, each into its own set in `options`.
    for (const auto &[name, set] : {std::pair{"zt3-absent", &options.absent}, std::pair{"zt3-blank", &options.blank}})
        if (!numberSet(parser.value(name), *set)) {
            error = QString("--%1: \"%2\" is not a list of chunk numbers").arg(name, parser.value(name));
            return false;
        }
    if (parser.isSet("zt3-bad-checksum")) {
        bool ok = false;
        // When the option is unset, wrongChecksum keeps its default of -1, which matches no chunk
        // number.
        options.wrongChecksum = parser.value("zt3-bad-checksum").toInt(&ok);
        if (!ok) {
            error = QString("--zt3-bad-checksum: \"%1\" is not a chunk number").arg(parser.value("zt3-bad-checksum"));
            return false;
        }
    }
    return true;
}

bool writeChunkedChart(const QCommandLineParser &parser, const ZtlChart &chart, const Zt3Options &options,
                       QString &error)
{
    std::vector<unsigned char> store, ztl;
    Zt3Stats stats;
    // The store covers the whole padded tile grid, so its width and height are the tile counts
    // times 64.
    if (!writeZt3(chart.pixels, chart.widthTiles * 64, chart.heightTiles * 64, options, store, &stats)) {
        error = "cannot lay out the chunk store: a chunk does not fit the format";
        return false;
    }
    if (!writeChunkedZtl(chart, ztl)) {
        error = "cannot lay out the chart: it does not fit the format";
        return false;
    }
    // Both files or neither: each is written beside its place and renamed
    // over it once both have been written whole.
    QSaveFile chartFile(parser.value("out")), storeFile(parser.value("zt3"));
    // Both files are written fully before either is committed. A failed open or a short write
    // returns here, and QSaveFile drops an uncommitted file, so neither target is replaced then.
    for (const auto &[option, file, bytes] :
         {std::tuple{"out", &chartFile, &ztl}, std::tuple{"zt3", &storeFile, &store}})
        if (!file->open(QIODevice::WriteOnly) ||
            file->write(reinterpret_cast<const char *>(bytes->data()), qint64(bytes->size())) != qint64(bytes->size())) {
            error = QString("--%1 %2: cannot write it: %3").arg(option, parser.value(option), file->errorString());
            return false;
        }
    for (const auto &[option, file] : {std::pair{"out", &chartFile}, std::pair{"zt3", &storeFile}})
        if (!file->commit()) {
            error = QString("--%1 %2: cannot write it: %3").arg(option, parser.value(option), file->errorString());
            return false;
        }
    // The counts come from writeZt3's stats; positions are not printed.
    std::fprintf(stderr, "ov-chartmaker: %d chunks stored, %d blank, %d absent\n", stats.stored, stats.blank,
                 stats.absent);
    return true;
}

} // namespace chartmaker
