#include "chartmaker/Zt3Command.h"

#include "chartmaker/Zt3Writer.h"

#include <QFile>

#include <cstdio>

namespace chartmaker {

namespace {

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

bool writeFile(const QString &path, const std::vector<unsigned char> &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

int fail(const char *what)
{
    std::fprintf(stderr, "ov-chartmaker: %s\n", what);
    return 1;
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

int writeChunkedChart(const QCommandLineParser &parser, const ZtlChart &chart)
{
    Zt3Options options;
    if (!numberSet(parser.value("zt3-absent"), options.absent) || !numberSet(parser.value("zt3-blank"), options.blank))
        return fail("bad chunk list");
    if (parser.isSet("zt3-bad-checksum")) {
        bool ok = false;
        options.wrongChecksum = parser.value("zt3-bad-checksum").toInt(&ok);
        if (!ok)
            return fail("bad chunk number");
    }
    std::vector<unsigned char> store, ztl;
    Zt3Stats stats;
    if (!writeZt3(chart.pixels, chart.widthTiles * 64, chart.heightTiles * 64, options, store, &stats))
        return fail("cannot lay out the chunk store");
    if (!writeChunkedZtl(chart, ztl))
        return fail("cannot lay out the chart");
    if (!writeFile(parser.value("out"), ztl) || !writeFile(parser.value("zt3"), store))
        return fail("cannot write the chart");
    std::fprintf(stderr, "ov-chartmaker: %d chunks stored, %d blank, %d absent\n", stats.stored, stats.blank,
                 stats.absent);
    return 0;
}

} // namespace chartmaker
