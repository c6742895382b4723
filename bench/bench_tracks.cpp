// Tracks: the tracks file saved and loaded with 1,000 tracks of 10,000
// points; a 100,000-point track saved at quit and in the background while it
// records; recording one fix into a 10,000-point track with a listener;
// thinning a track of 1,000,000 points; a panning 1920 x 1080 frame with
// 20,000 marks and 100 tracks of 10,000 points, mapped, drawn and
// hit-tested by a chart view while it scrolls.
//
// Targets: save and load <= 1 s each (the save includes fsync and the
// rename); a fix <= 10 us; the thinning <= 200 ms; the frame <= 8 ms. The
// frame has a reference beside it: the same tracks' thinned lines drawn by
// one plain polyline call a section. A 100,000-point track saved while it
// records costs the GUI thread <= 5 ms, beside the save at quit of the same
// file as the reference.
#include "core/GraphicsResolution.h"
#include "core/PersistantData.h"
#include "charts/ZentileView.h"
#include "overlays/MarkManager.h"
#include "overlays/TrackManager.h"

#include "BenchMain.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

// A random walk of `points` points from (lat, lon), steps of about 10 m.
COverlayTrack *walk(int points, QRandomGenerator &rng, double lat = 50, double lon = -1)
{
    auto *t = new COverlayTrack;
    double heading = rng.bounded(360.0);
    for (int i = 0; i < points; ++i) {
        heading += rng.bounded(40.0) - 20;
        lat += 10 * std::cos(heading * M_PI / 180) / 111200;
        lon += 10 * std::sin(heading * M_PI / 180) / 71500;
        t->addPoint(CTrackPoint{lat, lon, 1.7e9 + i, float(rng.bounded(100.0)), 0}, false);
    }
    return t;
}

void fillTracks(int tracks, int points)
{
    CTrackManager &m = g_track_manager;
    m.ClearAll();
    QRandomGenerator rng(11);
    for (int i = 0; i < tracks; ++i) {
        COverlayTrack *t = walk(points, rng, 50 + rng.bounded(1.0), -1 + rng.bounded(1.0));
        t->name = "Track " + std::to_string(i);
        m.push_back(t);
    }
}

void BM_SaveTracks(benchmark::State &state)
{
    fillTracks(1000, 10000);
    for (auto _ : state) {
        g_track_manager.changed = true;
        if (!g_track_manager.SaveIfNeeded())
            state.SkipWithError("save failed");
    }
    g_track_manager.ClearAll();
}
BENCHMARK(BM_SaveTracks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LoadTracks(benchmark::State &state)
{
    fillTracks(1000, 10000);
    g_track_manager.changed = true;
    g_track_manager.SaveIfNeeded();
    for (auto _ : state)
        if (!g_track_manager.LoadFromFile())
            state.SkipWithError("load failed");
    state.counters["tracks"] = double(g_track_manager.size());
    g_track_manager.ClearAll();
}
BENCHMARK(BM_LoadTracks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A voyage's track of 100,000 points (a day at a point every second or so),
// saved as the program saves it. The reference is the save at quit, all on
// the GUI thread (fsync and rename included). While the track records, the
// autosave costs the GUI thread only the serialising into memory and the
// hand-over ("gui"); the file writer's thread does the rest ("on disk": the
// whole save, until the file is in place).
void voyage()
{
    CTrackManager &m = g_track_manager;
    m.ClearAll();
    QRandomGenerator rng(17);
    COverlayTrack *t = walk(100000, rng);
    t->name = "Voyage";
    m.push_back(t);
}

void BM_SaveVoyage(benchmark::State &state)
{
    voyage();
    for (auto _ : state) {
        g_track_manager.changed = true;
        if (!g_track_manager.SaveIfNeeded())
            state.SkipWithError("save failed");
    }
    state.counters["points"] = double(g_track_manager.back()->getTotalPoints());
    state.counters["bytes"] = double(QFileInfo(QString::fromStdString(g_track_manager.tracksPath())).size());
    g_track_manager.ClearAll();
}
BENCHMARK(BM_SaveVoyage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void saveVoyageInBackground(benchmark::State &state, bool untilOnDisk)
{
    voyage();
    const std::string path = g_track_manager.tracksPath();
    for (auto _ : state) {
        g_track_manager.changed = true;
        g_track_manager.SaveInBackground();
        if (!untilOnDisk)
            state.PauseTiming();
        if (!CSerializable::FinishBackgroundSaves(path))
            state.SkipWithError("save failed");
        if (!untilOnDisk)
            state.ResumeTiming();
    }
    state.counters["points"] = double(g_track_manager.back()->getTotalPoints());
    // The results the writer posted, which no event loop here delivers.
    QCoreApplication::removePostedEvents(QCoreApplication::instance());
    g_track_manager.ClearAll();
}
void BM_SaveVoyageInBackground_gui(benchmark::State &state) { saveVoyageInBackground(state, false); }
void BM_SaveVoyageInBackground_onDisk(benchmark::State &state) { saveVoyageInBackground(state, true); }
BENCHMARK(BM_SaveVoyageInBackground_gui)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_SaveVoyageInBackground_onDisk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

struct Listening : Listener<COverlayTrack>
{
    double total = 0;
    void OnUpdate(COverlayTrack &track) override { total += track.distance; }
};

void BM_RecordFix(benchmark::State &state)
{
    CTrackManager &m = g_track_manager;
    m.ClearAll();
    QRandomGenerator rng(5);
    COverlayTrack *t = walk(10000, rng);
    m.push_back(t);
    CTrackManager::doRecordTrack = true;
    Listening listener;
    CDataGPSPosition fix;
    fix.fix_status = 1;
    fix.direction_source = CDataSpeedDirection::SOURCE_GPS;
    fix.gps_speed = fix.averaged_speed = 5;
    fix.dir_east = 1;
    fix.avg_north = 1;
    const CTrackPoint last = *t->lastPoint();
    fix.latitude = last.lat;
    fix.longitude = last.lon;
    fix.fix_time = last.time;
    int64_t n = 0;
    for (auto _ : state) {
        // To and fro, 55 m a fix, 30 s apart: every fix is stored.
        fix.latitude += (n++ / 1000) % 2 ? -0.0005 : 0.0005;
        fix.fix_time += 30;
        Listener<CDataGPSPosition>::Publish(fix);
    }
    CTrackManager::doRecordTrack = false;
    if (m.back()->getTotalPoints() != 10000 + int(state.iterations()))
        state.SkipWithError("a fix was not stored");
    state.counters["points"] = double(m.back()->getTotalPoints());
    m.ClearAll();
}
BENCHMARK(BM_RecordFix)->Unit(benchmark::kMicrosecond)->Iterations(200000);

void BM_CompactMillionPoints(benchmark::State &state)
{
    QRandomGenerator rng(9);
    COverlayTrack *source = walk(1000000, rng);
    for (auto _ : state) {
        state.PauseTiming();
        auto *t = new COverlayTrack;
        for (CTrackSection *s : source->sections) {
            auto *copy = new CTrackSection(t);
            copy->count = s->count;
            std::copy(s->points, s->points + s->count, copy->points);
            t->sections.push_back(copy);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(t->CompactData(2.0));
        state.PauseTiming();
        delete t;
        state.ResumeTiming();
    }
    delete source;
}
BENCHMARK(BM_CompactMillionPoints)->Unit(benchmark::kMillisecond)->UseRealTime();

// The image of a track: points as chart image pixels, 10 m a pixel.
void mapWalk(const COverlayTrack &t, std::vector<COverlayObject::CMapping> &out)
{
    for (CTrackSection *s : t.sections) {
        COverlayObject::CMapping mapping;
        mapping.object = s;
        for (int i = 0; i < s->count; ++i)
            mapping.image.push_back(FPoint{(s->points[i].lon + 1) * 7150, (51 - s->points[i].lat) * 11120});
        mapping.count = s->count;
        mapping.kind = COverlayObject::CMapping::HIT_POLYLINE;
        mapping.set_bounds();
        out.push_back(std::move(mapping));
    }
}

// The panning frame as the chart view draws it: 20,000 marks and the
// sections of 100 tracks in the view's mappings, the view scrolled 7 screen
// pixels a frame (to and fro, as a drag scrolls it), then the view's overlay
// drawing over a blank frame that stands for the chart. With `hitTests`,
// every mapping is also mapped and hit-tested each frame (the view itself
// hit-tests on a press or tap, not on every frame); with `whole`, every
// frame draws every object again (as after a change).
void panningFrame(benchmark::State &state, bool hitTests, bool whole)
{
    g_mark_manager.ClearAll();
    QRandomGenerator rng(3);
    CTrackManager &m = g_track_manager;
    m.ClearAll();
    {
        auto view = std::make_unique<CZentileView>(OV_HWND());
        view->setScreenRect(0, 0, 1920, 1080);
        view->setView(1, 2000, 4000); // a coarse level: two image pixels a screen pixel
        for (int i = 0; i < 20000; ++i) {
            auto *mark = new COverlayMark;
            mark->lat = 50;
            mark->lon = -1;
            mark->SetIcon(i % 2 ? "Flag" : "Dot", GraphicsColor(0.8f, 0.2f, 0.2f, 1));
            g_mark_manager.marks.push_back(mark);
            COverlayObject::CMapping &mapping = view->mappings()[mark->GetKey()];
            mapping.object = mark;
            mapping.image.push_back(FPoint{rng.bounded(7150.0), rng.bounded(11120.0)});
            mapping.count = 1;
            mapping.kind = COverlayObject::CMapping::HIT_POINTS;
            mapping.set_bounds();
        }
        std::vector<COverlayObject::CMapping> sections;
        for (int i = 0; i < 100; ++i) {
            COverlayTrack *t = walk(10000, rng, 50.1 + rng.bounded(0.8), -0.9 + rng.bounded(0.8));
            m.push_back(t);
            mapWalk(*t, sections);
        }
        for (auto &s : sections)
            view->mappings()[s.object->GetKey()] = std::move(s);
        std::map<uint32_t, COverlayObject::CMapping> &mappings = view->mappings();
        QImage frame(1920, 1080, QImage::Format_RGB32);
        int64_t n = 0;
        double redrawn = 0;
        for (auto _ : state) {
            double dx = (n++ / 100) % 2 ? 7 : -7, dy = 0;
            view->DoScroll(dx, dy);
            if (whole)
                view->invalidateOverlayLayer();
            int hits = 0;
            if (hitTests)
                for (auto &[key, mapping] : mappings)
                    if (mapping.map_to_screen(view->viewParams()))
                        hits += mapping.HitTest_mapped(960, 540, 81) ? 1 : 0;
            frame.fill(Qt::white);
            QPainter p(&frame);
            view->drawOverlays(&p);
            redrawn += double(view->overlayLayer().lastDrawnPixels());
            benchmark::DoNotOptimize(hits);
        }
        state.counters["redrawn_px"] = redrawn / double(std::max<int64_t>(state.iterations(), 1));
        int visible = 0;
        for (auto &[key, mapping] : mappings)
            visible += mapping.object->type() == COverlayObject::TRACK_SECTION &&
                               mapping.map_to_screen(view->viewParams())
                           ? 1
                           : 0;
        state.counters["sections_mapped"] = visible;
    }
    m.ClearAll();
    g_mark_manager.ClearAll();
}

void BM_PanningFrameMarksAndTracks(benchmark::State &state) { panningFrame(state, false, false); }
BENCHMARK(BM_PanningFrameMarksAndTracks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PanningFrameMarksAndTracksHitTestingAll(benchmark::State &state) { panningFrame(state, true, false); }
BENCHMARK(BM_PanningFrameMarksAndTracksHitTestingAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PanningFrameMarksAndTracksDrawnWhole(benchmark::State &state) { panningFrame(state, true, true); }
BENCHMARK(BM_PanningFrameMarksAndTracksDrawnWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference for the frame, run beside it so the machine's load can be told
// apart: the same panning view over the same tracks, each visible section's
// thinned line drawn by one plain antialiased polyline call in its track's
// pen, with no marks, no hit tests and no track code around the calls.
void BM_PanningSectionsByPlainPolylinesReference(benchmark::State &state)
{
    CTrackManager &m = g_track_manager;
    m.ClearAll();
    QRandomGenerator rng(3);
    for (int i = 0; i < 20000; ++i) { // the marks' share of the random numbers, as above
        (void)rng.bounded(7150.0);
        (void)rng.bounded(11120.0);
    }
    std::vector<COverlayObject::CMapping> sections;
    for (int i = 0; i < 100; ++i) {
        COverlayTrack *t = walk(10000, rng, 50.1 + rng.bounded(0.8), -0.9 + rng.bounded(0.8));
        m.push_back(t);
        mapWalk(*t, sections);
    }
    COverlayObject::CViewParams view;
    view.scale = 0.5;
    // The thinned points at this scale (panning keeps them).
    std::vector<std::vector<int>> kept;
    for (auto &mapping : sections) {
        mapping.screen.resize(mapping.image.size());
        for (size_t i = 0; i < mapping.image.size(); ++i)
            view.ImageToScreen(mapping.image[i].x, mapping.image[i].y, mapping.screen[i].x, mapping.screen[i].y);
        kept.push_back(thinnedForScreen(mapping.screen));
    }
    QImage frame(1920, 1080, QImage::Format_RGB32);
    double pan = 0;
    std::vector<QPointF> line;
    for (auto _ : state) {
        pan += 7;
        view.offset_x = 2000 + std::fmod(pan, 1500);
        view.offset_y = 4000;
        view.visible = FRect{view.offset_x, view.offset_y, view.offset_x + 1920 / view.scale,
                             view.offset_y + 1080 / view.scale};
        frame.fill(Qt::white);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        for (size_t s = 0; s < sections.size(); ++s) {
            auto &mapping = sections[s];
            mapping.move_screen();
            if (!mapping.map_to_screen(view))
                continue;
            const CLineAppearance &look = static_cast<const CTrackSection *>(mapping.object)->track->line_appearance;
            p.setPen(QPen(look.color.toQColor(), look.width * graphicsResolution, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            line.clear();
            for (int i : kept[s])
                line.emplace_back(mapping.screen[size_t(i)].x, mapping.screen[size_t(i)].y);
            p.drawPolyline(line.data(), int(line.size()));
        }
    }
    m.ClearAll();
}
BENCHMARK(BM_PanningSectionsByPlainPolylinesReference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    g_track_manager.folder = dir.path().toStdString();
    g_mark_manager.folder = dir.path().toStdString();
    PersistantData::LoadAll("bench_tracks");
    const int result = runBenchmarks(argc, argv);
    g_track_manager.ClearAll();
    return result;
}
