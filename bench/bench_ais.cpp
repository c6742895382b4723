// AIS input: framing, assembly and decoding of every AIS capture of the
// shared test data; and 2,000 live targets (class A every 2 to 10 s, class B
// every 30 s) with the once-a-second closest-approach pass, in GUI-thread
// time per second of data. gpsd's decoder over the same sentences, timed in
// the same run, for a ratio.
#include "input/AISTargetManager.h"
#include "input/NMEAReader.h"
#include "input/NMEA_AIS.h"

#include "BenchMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Counts each VDM and VDO update it receives whose message_type is nonzero; BM_FrameAssembleDecode
// takes the rise of `complete` over one pass as that pass's message count.
struct Messages : Listener<CNEMA_AIS::VDM>, Listener<CNEMA_AIS::VDO>
{
    int64_t complete = 0;
    void OnUpdate(CNEMA_AIS::VDM &m) override { complete += m.message_type != 0; }
    void OnUpdate(CNEMA_AIS::VDO &m) override { complete += m.message_type != 0; }
};

QString sharedDir()
{
    // An empty or unset ORVANTA_SHARED_DIR falls back to "shared" two folders above the
    // executable's folder.
    QString shared = qEnvironmentVariable("ORVANTA_SHARED_DIR");
    return shared.isEmpty() ? QCoreApplication::applicationDirPath() + "/../../shared" : shared;
}

// Every AIS capture without its comment lines.
QByteArray captures()
{
    QByteArray all;
    const QDir dir(sharedDir() + "/testdata/ais");
    for (const QString &f : dir.entryList(QDir::Files)) {
        // Only capture files are joined; files that cannot be opened are skipped, and an empty
        // result makes the decode benchmark skip itself.
        if (f.endsWith(".json") || f.endsWith(".csv") || f.endsWith(".chk") || f.endsWith("stderr.txt"))
            continue;
        QFile file(dir.filePath(f));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (!line.isEmpty() && !line.startsWith('#'))
                all += line + '\n';
        }
    }
    return all;
}

// Seconds gpsdecode takes over `bytes`; negative without it.
double gpsdecodeSeconds(const QByteArray &bytes)
{
    // The timing covers the whole gpsdecode process, its start-up included, and waits without a
    // limit. The input is flushed first because the child reads the temporary file by name.
    if (QStandardPaths::findExecutable("gpsdecode").isEmpty())
        return -1;
    QTemporaryFile input;
    if (!input.open())
        return -1;
    input.write(bytes);
    input.flush();
    QProcess decode;
    decode.setStandardInputFile(input.fileName());
    decode.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    decode.start("gpsdecode", {"-j"});
    decode.waitForFinished(-1);
    return t.nsecsElapsed() / 1e9;
}

void BM_FrameAssembleDecode(benchmark::State &state)
{
    // Static, so the captures are read once per program and the file reading stays out of every
    // run.
    static const QByteArray bytes = captures();
    if (bytes.isEmpty()) {
        state.SkipWithError("no captures (set ORVANTA_SHARED_DIR)");
        return;
    }
    Messages messages;
    int64_t perPass = 0;
    for (auto _ : state) {
        const int64_t before = messages.complete;
        // A fresh reader each pass, so no half-assembled sentence carries over from the previous
        // pass.
        CNMEAReader reader;
        reader.feed(nullptr, bytes.constData(), size_t(bytes.size()));
        perPass = messages.complete - before;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * perPass);
    // gpsdecode runs after the timed loop, so its time is not in this benchmark's own time.
    const double seconds = gpsdecodeSeconds(bytes);
    if (seconds > 0)
        state.counters["gpsdecode_messages_per_s"] = double(perPass) / seconds;
}
BENCHMARK(BM_FrameAssembleDecode)->Unit(benchmark::kMillisecond);

// ---- live targets ----------------------------------------------------------

// A one-sentence AIS message of the given fields.
QByteArray sentence(const std::vector<std::pair<qint64, int>> &fields)
{
    // Each field's `width` low bits go in most significant first. The bits are padded to 168, so
    // the payload is 28 characters. Class A fields take 143 bits and class B fields take 139.
    std::vector<int> bits;
    for (const auto &[value, width] : fields)
        for (int i = width - 1; i >= 0; --i)
            bits.push_back(int((quint64(value) >> i) & 1));
    while (bits.size() < 168)
        bits.push_back(0);
    QByteArray payload;
    for (size_t i = 0; i < bits.size(); i += 6) {
        int v = 0;
        for (size_t k = 0; k < 6; ++k)
            v = v * 2 + bits[i + k];
        // Six-bit armouring: 0 to 39 map to '0' to 'W' and 40 to 63 map to '`' to 'w'; for example
        // 1 gives '1' and 40 gives '`'.
        payload += char(v < 40 ? v + 48 : v + 56);
    }
    QByteArray line = "!AIVDM,1,1,,A," + payload + ",0";
    // Leaves four bytes for compute_checksum to write into. Copying from constData() keeps only
    // the bytes up to the first NUL.
    line.resize(line.size() + 4);
    CNMEASentence::compute_checksum(line.data());
    return QByteArray(line.constData());
}

struct Traffic
{
    static constexpr int kSeconds = 60;
    // One list of lines for each of the 60 seconds of data; `all` holds the same lines in order
    // for gpsdecode.
    std::vector<std::vector<QByteArray>> lines{kSeconds}; // per second of data
    QByteArray all;
};

// 1,500 class A targets reporting every 2 to 10 s and 500 class B every
// 30 s, within 20 km of the own ship at 50°N 4°W, on straight courses.
const Traffic &traffic()
{
    static Traffic t = [] {
        Traffic t;
        QRandomGenerator random(4711);
        CSimpleGrid grid;
        grid.SetOrigin(50, -4);
        for (int k = 0; k < 2000; ++k) {
            const bool classA = k < 1500;
            // bounded(9) is 0 to 8, so class A periods run 2 to 10 s. The phase spreads first
            // reports over one period.
            const int period = classA ? 2 + int(random.bounded(9)) : 30;
            const int phase = int(random.bounded(period));
            // Start offsets lie in a square 40 km across around the grid origin. Course is in
            // tenths of a degree (0 to 3599), and speed is in tenths of a knot turned to metres
            // per second.
            const double x0 = random.bounded(40000.0) - 20000, y0 = random.bounded(40000.0) - 20000;
            const int course = int(random.bounded(3600));
            const int speed = int(random.bounded(200));
            const double v = speed * 0.1 * 0.5144445;
            const uint32_t mmsi = 200000000u + uint32_t(k);
            for (int s = phase; s < Traffic::kSeconds; s += period) {
                double lat = 0, lon = 0;
                grid.xy_to_latlon(x0 + v * std::sin(course * M_PI / 1800) * s,
                                  y0 + v * std::cos(course * M_PI / 1800) * s, lat, lon);
                // Positions in 1/10000 minute, for example 50° gives 30,000,000. They are masked
                // to the 27 and 28 bit two's-complement fields, so west longitudes stay negative.
                const qint64 la = qint64(std::llround(lat * 600000)) & 0x7ffffff;
                const qint64 lo = qint64(std::llround(lon * 600000)) & 0xfffffff;
                const QByteArray line =
                    classA ? sentence({{1, 6}, {0, 2}, {mmsi, 30}, {0, 4}, {0, 8}, {speed, 10}, {0, 1}, {lo, 28},
                                       {la, 27}, {course, 12}, {course / 10, 9}, {s % 60, 6}})
                           : sentence({{18, 6}, {0, 2}, {mmsi, 30}, {0, 8}, {speed, 10}, {0, 1}, {lo, 28},
                                       {la, 27}, {course, 12}, {511, 9}, {s % 60, 6}});
                t.lines[size_t(s)].push_back(line);
                t.all += line + '\n';
            }
        }
        return t;
    }();
    return t;
}

void BM_LiveTargets(benchmark::State &state)
{
    const Traffic &t = traffic();
    CAISTargetManager::enable_settings = true; // no settings save amid the timing
    CDataGPSPosition own;
    own.fix_status = 1;
    own.latitude = 50;
    own.longitude = -4;
    the_CAISTargetManager.OnUpdate(own);
    int64_t messages = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        the_CAISTargetManager.clear();
        messages = 0;
        const double start = CHeartbeat::Timestamp();
        for (int s = 0; s < Traffic::kSeconds; ++s) {
            CDataSource::timestamp_correction = s;
            for (const QByteArray &line : t.lines[size_t(s)]) {
                char buffer[128];
                // Copies the line and its NUL into a writable buffer; a line is 47 bytes, well
                // under 128.
                std::memcpy(buffer, line.constData(), size_t(line.size()) + 1);
                CNMEASentence::DispatchSentence(buffer, nullptr);
                ++messages;
            }
            // One closest-approach pass after each second's sentences, at that second's time from
            // the run's start.
            the_CAISTargetManager.recomputeAll(start + s);
        }
        CDataSource::timestamp_correction = 0;
    }
    // Wall time over all iterations, clear() included, per iteration and second of data; for
    // example 900 ms over 3 iterations gives 5 ms.
    state.counters["ms_per_second_of_data"] =
        clock.nsecsElapsed() / 1e6 / double(state.iterations()) / Traffic::kSeconds;
    state.counters["targets"] = double(the_CAISTargetManager.targets.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * messages);
    const double seconds = gpsdecodeSeconds(t.all);
    if (seconds > 0)
        state.counters["gpsdecode_ms_per_second_of_data"] = seconds * 1000 / Traffic::kSeconds;
    // Empties the manager so its targets do not carry into later benchmarks.
    the_CAISTargetManager.clear();
}
BENCHMARK(BM_LiveTargets)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Turns off the NMEA and AIS debug categories, so log output stays out of the timings.
    QLoggingCategory::setFilterRules("ov.nmea.debug=false\nov.ais.debug=false");
    return runBenchmarks(argc, argv);
}
