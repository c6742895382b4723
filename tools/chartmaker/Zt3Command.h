#pragma once
// The chart maker's chunked output: with --zt3 the chart is written as a
// chunked chart (header only) and its pixels as the chunk server's copy of
// the ZT3 store.
//
//   ov-chartmaker ... --out solent.ztl --zt3 solent.zt3 [--zt3-absent 3,4]
//       [--zt3-blank 7] [--zt3-bad-checksum 2]
#include "chartmaker/ZtlWriter.h"

#include <QCommandLineParser>

namespace chartmaker {

void addZt3Options(QCommandLineParser &parser);
bool zt3Requested(const QCommandLineParser &parser);
// Writes both files; 0 on success, otherwise an exit code after a message.
int writeChunkedChart(const QCommandLineParser &parser, const ZtlChart &chart);

} // namespace chartmaker
