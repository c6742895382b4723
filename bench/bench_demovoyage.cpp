// The demo voyage (resources/data/solent_demo_voyage.nmea: 45 minutes of
// own-ship fixes, instruments and twenty AIS stations) replayed through the
// "Simulation File" connection at the fastest rate it allows: one second of
// data a replay tick, the ticks back to back. The measure is the GUI thread's
// CPU time per second of data (target <= 5 ms), the median of 5 whole
// voyages:
// - ChartShown: the main window at 1920 x 1080 on the chart page, locked on
//   the boat, and every second's frame shown before the next second;
// - PageHidden: the same replay with the window hidden, as the reference of
//   what the replay, the decoders, the own ship and the AIS targets cost
//   without drawing.
// Run it on a real window: QT_QPA_PLATFORM=xcb under Xvfb.
#include "app/OrvaneAppModel.h"
#include "app/Startup.h"
#include "charts/ZentileView.h"
#include "core/Heartbeat.h"
#include "input/AISTargetManager.h"
#include "input/DataConnection.h"
#include "input/NMEASimulation.h"
#include "input/OverlayGPSPosition.h"
#include "views/DisplayViewPage.h"
#include "views/DisplayViewZentile.h"

#include "MainWindowBench.h"

#include <benchmark/benchmark.h>

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <algorithm>
#include <ctime>
#include <vector>

#include "BenchMain.h"

namespace {

constexpr int kVoyageSeconds = 2700;


CNMEASimulation *replay() { return dynamic_cast<CNMEASimulation *>(CDataConnection::theConnection); }

// The main window with the replay of the voyage as its connection.
bool ensureWindow()
{
    if (g_window)
        return replay() && replay()->file;
    CDataConnection::gps_connection_type = 74;
    CNMEASimulation::filename = std::string(ORVANTA_SOURCE_DIR) + "/resources/data/solent_demo_voyage.nmea";
    if (!openMainWindow())
        return false;
    return waitForChartWindow() && replay() && replay()->file;
}

// One second of data: heartbeats until the replay's tick has published the
// next fix.
void stepSecond(CNMEASimulation *r)
{
    do
        CHeartbeat::TheHeartbeat.Pulse();
    while (r->countdown != CNMEASimulation::kTicks);
}

// The whole voyage from its start, five times; the median GUI-thread time
// per second of data.
void runVoyage(benchmark::State &state, bool shown)
{
    if (!ensureWindow()) {
        state.SkipWithError("no main window with the replay");
        return;
    }
    if (shown) {
        g_window->show();
        waitNextFrame(g_window);
    } else {
        g_window->hide();
    }
    std::vector<double> perSecond;
    for (auto _ : state) {
        state.PauseTiming();
        CNMEASimulation *r = replay();
        r->Close();
        the_CAISTargetManager.clear();
        r->Open();
        stepSecond(r);
        if (shown) {
            chartWindow()->onClickedLockGPS();
            waitNextFrame(g_window);
        }
        state.ResumeTiming();
        const double start = threadCpuMs();
        for (int s = 1; s < kVoyageSeconds; ++s) {
            if (shown)
                timedFrame(g_window, [r] { stepSecond(r); });
            else {
                stepSecond(r);
                QCoreApplication::processEvents();
            }
        }
        perSecond.push_back((threadCpuMs() - start) / (kVoyageSeconds - 1));
    }
    std::sort(perSecond.begin(), perSecond.end());
    state.counters["gui_ms_per_data_s_p50"] = perSecond[perSecond.size() / 2];
    state.counters["gui_ms_per_data_s_max"] = perSecond.back();
    state.counters["ais_targets"] = double(the_CAISTargetManager.targets.size());
}

void BM_ChartShown(benchmark::State &state) { runVoyage(state, true); }
BENCHMARK(BM_ChartShown)->Unit(benchmark::kSecond)->Iterations(5);

void BM_PageHidden(benchmark::State &state) { runVoyage(state, false); }
BENCHMARK(BM_PageHidden)->Unit(benchmark::kSecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) { return runMainWindowBenchmarks(argc, argv); }
