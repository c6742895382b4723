// NMEA input: line splitting, checksum and dispatch with the position feed
// and instrument listeners attached, over every capture of the shared test
// data concatenated; gpsd's decoder over the same bytes, timed in the same
// run, for a ratio.
#include "input/FeedRMC_to_GPSPosition.h"
#include "input/NMEAReader.h"
#include "input/NMEA_Instruments.h"
#include "input/OverlayGPSPosition.h"

#include "BenchMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

// Sums one field from each of six instrument sentence types, so that every dispatched sentence
// does some work whose result DoNotOptimize keeps.
struct Instruments : Listener<CNMEA_Instruments::MWV>, Listener<CNMEA_Instruments::VHW>,
                     Listener<CNMEA_Instruments::DPT>, Listener<CNMEA_Instruments::DBT>,
                     Listener<CNMEA_Instruments::MTW>, Listener<CNMEA_Instruments::XDR>
{
    double sum = 0;
    void OnUpdate(CNMEA_Instruments::MWV &s) override { sum += s.wind_speed; }
    void OnUpdate(CNMEA_Instruments::VHW &s) override { sum += s.speed; }
    void OnUpdate(CNMEA_Instruments::DPT &s) override { sum += s.depth; }
    void OnUpdate(CNMEA_Instruments::DBT &s) override { sum += s.depth; }
    void OnUpdate(CNMEA_Instruments::MTW &s) override { sum += s.temperature; }
    void OnUpdate(CNMEA_Instruments::XDR &s) override { sum += s.value1; }
};

// Uses ORVANTA_SHARED_DIR, or else the "shared" directory two levels above the executable's
// directory. Concatenates every *.nmea file under testdata/nmea and skips files that fail to open,
// so a missing directory gives an empty array.
QByteArray captures()
{
    QString shared = qEnvironmentVariable("ORVANTA_SHARED_DIR");
    if (shared.isEmpty())
        shared = QCoreApplication::applicationDirPath() + "/../../shared";
    QByteArray all;
    const QDir dir(shared + "/testdata/nmea");
    for (const QString &f : dir.entryList({"*.nmea"}, QDir::Files)) {
        QFile file(dir.filePath(f));
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

// Only '\n' is counted, so a final line with no newline is left out of the rate.
int countLines(const QByteArray &bytes) { return int(bytes.count('\n')); }

void BM_SplitAndDispatch(benchmark::State &state)
{
    // The static keeps the captures read only once, however many times the benchmark function is
    // run.
    static const QByteArray bytes = captures();
    if (bytes.isEmpty()) {
        state.SkipWithError("no captures (set ORVANTA_SHARED_DIR)");
        return;
    }
    Instruments instruments;
    const int lines = countLines(bytes);
    for (auto _ : state) {
        // A fresh reader on each pass means no partial line is carried from one pass into the
        // next.
        CNMEAReader reader;
        reader.feed(nullptr, bytes.constData(), size_t(bytes.size()));
    }
    // Items are lines times iterations, so the reported rate is lines per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * lines);
    benchmark::DoNotOptimize(instruments.sum);

    // The same bytes through gpsd's decoder, once, for the ratio; and once
    // with no input, so that its start-up can be taken out.
    if (QStandardPaths::findExecutable("gpsdecode").isEmpty())
        return;
    QTemporaryFile input;
    if (!input.open())
        return;
    input.write(bytes);
    input.flush();
    // Times gpsdecode from start to exit with its output discarded, so the process start-up is
    // included.
    auto decodeSeconds = [](const QString &file) {
        QProcess decode;
        decode.setStandardInputFile(file);
        decode.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        decode.start("gpsdecode", {"-j"});
        decode.waitForFinished(-1);
        return t.nsecsElapsed() / 1e9;
    };
    const double seconds = decodeSeconds(input.fileName());
    // With the null device as input, the decoder only starts and exits, so this time is its
    // start-up alone.
    const double startup = decodeSeconds(QProcess::nullDevice());
    state.counters["gpsdecode_lines_per_s"] = lines / seconds;
    // For example, 0.50 s with input and 0.02 s without gives the rate over 0.48 s. If start-up is
    // not shorter, this counter is left out.
    if (seconds > startup)
        state.counters["gpsdecode_lines_per_s_without_start"] = lines / (seconds - startup);
}
BENCHMARK(BM_SplitAndDispatch)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Turns off ov.nmea debug messages so they are not written during the feed.
    QLoggingCategory::setFilterRules("ov.nmea.debug=false");
    return runBenchmarks(argc, argv);
}
