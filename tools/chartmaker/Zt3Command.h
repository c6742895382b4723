#pragma once
// The chart maker's chunked output: with --zt3 the chart is written as a
// chunked chart (header only) and its pixels as the chunk server's copy of
// the ZT3 store.
//
//   ov-chartmaker ... --out solent.ztl --zt3 solent.zt3 [--zt3-absent 3,4]
//       [--zt3-blank 7] [--zt3-bad-checksum 2]
#include "chartmaker/Zt3Writer.h"
#include "chartmaker/ZtlWriter.h"

#include <QCommandLineParser>

namespace chartmaker {

void addZt3Options(QCommandLineParser &parser);
bool zt3Requested(const QCommandLineParser &parser);
// Reads the --zt3-* options; false with the option and the reason in `error`.
bool readZt3Options(const QCommandLineParser &parser, Zt3Options &options, QString &error);
// Writes both files, or neither: false with the file and the reason in `error`.
bool writeChunkedChart(const QCommandLineParser &parser, const ZtlChart &chart, const Zt3Options &options,
                       QString &error);

} // namespace chartmaker
