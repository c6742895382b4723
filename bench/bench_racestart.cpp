// The race start's cost on the position path and on the connection: one
// capture fix through the dispatcher with a start line, a start time and the
// thirteen start and axis items, against the same fix without race data;
// and a received start line (new values: saved; repeated: not) against a
// bare atomic write of the settings file, all in the same run.
#include "instruments/RaceStartItems.h"
#include "instruments/StartData.h"

#include "input/FeedRMC_to_GPSPosition.h"
#include "input/NMEASentence.h"
#include "input/OverlayGPSPosition.h"

#include "core/PersistantData.h"
#include "core/file_utils.h"
#include "core/platform_utils.h"

#include "BenchMain.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Text : CDisplayView::ITxtWindow
{
    void GetSize(int &w, int &h) override { w = h = 100; }
    void Move(double, double, double, double) override {}
    void SetLayer(int) override {}
    void Destroy() override { delete this; }
    OV_HWND hWnd() override { return OV_HWND(); }
    CDisplayView::ITxtWindow *CreateTextWindow(bool) override { return nullptr; }
    CDisplayView::IWindow *CreatePaintWindow(CDisplayView::CItemDraw &) override { return nullptr; }
    CDisplayView::IButtonWindow *CreateButtonWindow(CDisplayView::CItemButton &) override { return nullptr; }
    CDisplayView::IWindow *CreateImageWindow(const std::string &) override { return nullptr; }
    void SetTitleUnits(const std::string &t, const std::string &u) override { title = t + u; }
    void SetValue(const std::string &v) override { value = v; }
    std::string title, value;
};

struct Page : CDisplayView::IWindow
{
    void GetSize(int &w, int &h) override { w = h = 1000; }
    void Move(double, double, double, double) override {}
    void SetLayer(int) override {}
    void Destroy() override {}
    OV_HWND hWnd() override { return OV_HWND(); }
    CDisplayView::ITxtWindow *CreateTextWindow(bool) override { return new Text; }
    CDisplayView::IWindow *CreatePaintWindow(CDisplayView::CItemDraw &) override { return nullptr; }
    CDisplayView::IButtonWindow *CreateButtonWindow(CDisplayView::CItemButton &) override { return nullptr; }
    CDisplayView::IWindow *CreateImageWindow(const std::string &) override { return nullptr; }
};

// The thirteen items, as a page makes them.
struct Items
{
    Items()
    {
        for (int kind : {84, 89, 90, 91, 92, 93, 105, 106, 110, 107, 108, 109, 134}) {
            settings.emplace_back(dynamic_cast<CDisplayView::CItemSettings *>(CSerializable::Type::CreateId(kind)));
            items.emplace_back(settings.back()->CreateItem(page));
        }
    }
    Page page;
    std::vector<std::unique_ptr<CDisplayView::CItemSettings>> settings;
    std::vector<std::unique_ptr<CDisplayView::CItem>> items;
};

const char kFix[] = "$GPRMC,094737,A,5251.0093,N,00518.8170,E,5.6,230.5,200818,1.4,E,A*1F";

void dispatchFix()
{
    char line[sizeof kFix];
    std::memcpy(line, kFix, sizeof kFix);
    CNMEASentence::DispatchSentence(line, nullptr);
}

// Arg 0: no race data and no items; arg 1: line, start and the items;
// arg 2: the items without a line or a start.
void BM_CaptureFix(benchmark::State &state)
{
    std::unique_ptr<Items> items;
    theStartTime.time_of_start = 0;
    theStartLine = CDataStartLine();
    startdata::publish(theStartLine);
    if (state.range(0))
        items = std::make_unique<Items>();
    if (state.range(0) == 1) {
        // 300 m ahead of the fix, square to its course.
        theStartLine.setRight(52.849132, 5.309229);
        theStartLine.setLeft(52.847744, 5.311119);
        theStartLine.axis = 230;
        startdata::publish(theStartLine);
        // Five minutes after the fix: the early/late estimate runs too.
        theStartTime.time_of_start = CNMEASentence::GetDate("200818") + CNMEASentence::GetUTC("094737") + 300;
        startdata::publish(theStartTime);
    }
    for (auto _ : state)
        dispatchFix();
    benchmark::DoNotOptimize(theDistanceToStart.distance_to_line);
    theStartTime.time_of_start = 0;
}
BENCHMARK(BM_CaptureFix)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void receive(const char *body)
{
    char line[128];
    std::snprintf(line, sizeof line, "%s", body);
    CNMEASentence::compute_checksum(line);
    CNMEASentence::DispatchSentence(line, nullptr);
}

// Arg 1: new values every time (each is saved); arg 0: the same line again.
void BM_ReceivedStartLine(benchmark::State &state)
{
    const bool changing = state.range(0) != 0;
    bool flip = false;
    for (auto _ : state) {
        flip = changing ? !flip : flip;
        receive(flip ? "$POVI,SetStartLine,52.851500,5.309800,52.851000,5.312800"
                     : "$POVI,SetStartLine,52.851600,5.309800,52.851000,5.312800");
    }
}
BENCHMARK(BM_ReceivedStartLine)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The reference: the settings file written atomically as it stands.
void BM_AtomicSettingsWrite(benchmark::State &state)
{
    const std::string path = PersistantData::Filename();
    const std::string text = read_whole_file(path);
    for (auto _ : state)
        write_file_atomically(path + ".copy", text.data(), text.size());
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_AtomicSettingsWrite)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules("ov.nmea.debug=false");
    PersistantData::LoadAll("bench");
    installRaceStartKinds();
    startdata::saveTimer();
    startdata::saveLine();
    return runBenchmarks(argc, argv);
}
